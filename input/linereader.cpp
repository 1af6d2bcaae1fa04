#include "input/linereader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellucine {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
constexpr int kWaitMilliseconds = 100;

}  // namespace

LineReader::~LineReader() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

bool LineReader::open(const std::string& name, const std::string& label, std::string& error) {
    label_ = label;
    if (name == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot read " + label_ + ": " + std::strerror(errno);
            return false;
        }
        owned_ = true;
    }
    struct stat status {};
    if (::fstat(fd_, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = "cannot read " + label_ + ": it is a folder";
            return false;
        }
        if (S_ISREG(status.st_mode)) {
            size_ = static_cast<std::uint64_t>(status.st_size);
        }
    }
    buffer_.resize(kBufferBytes);
    return true;
}

bool LineReader::fill(const std::function<bool()>& stop, Status& status, std::string& error) {
    for (;;) {
        if (stop && stop()) {
            status = Status::Stopped;
            return false;
        }
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kWaitMilliseconds);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        // A descriptor poll cannot watch (some files) is read directly.
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got < 0) {
            error = "cannot read " + label_ + ": " + std::strerror(errno);
            status = Status::Failed;
            return false;
        }
        begin_ = 0;
        end_ = static_cast<std::size_t>(got);
        ended_ = got == 0;
        return true;
    }
}

LineReader::Status LineReader::next(std::string& line, const std::function<bool()>& stop,
                                    std::string& error) {
    line.clear();
    cut_ = false;
    if (fd_ < 0) {
        error = "no input is open";
        return Status::Failed;
    }
    for (;;) {
        const char* first = buffer_.data() + begin_;
        const char* last = buffer_.data() + end_;
        const char* newline = std::find(first, last, '\n');
        const std::size_t room = longest_ - std::min(longest_, line.size());
        const std::size_t take = std::min(static_cast<std::size_t>(newline - first), room);
        line.append(first, take);
        cut_ = cut_ || take < static_cast<std::size_t>(newline - first);
        begin_ = static_cast<std::size_t>(newline - buffer_.data());
        if (newline != last) {
            ++begin_;
            return Status::Line;
        }
        if (ended_) {
            return line.empty() && !cut_ ? Status::End : Status::Line;
        }
        Status status = Status::Line;
        if (!fill(stop, status, error)) {
            return status;
        }
    }
}

}  // namespace pellucine
