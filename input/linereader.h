#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pellucine {

// The lines of a file or of standard input one at a time, as they arrive: a line is handed
// on as soon as its end is read, so a slow pipe's lines are not held back. Waiting for
// input asks a stop check every 100 ms. A line longer than longest bytes keeps its start
// and the rest is skipped, so memory stays bounded whatever the input.
class LineReader {
  public:
    enum class Status { Line, End, Stopped, Failed };

    explicit LineReader(std::size_t longest = std::size_t{1} << 16) : longest_(longest) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens name ("-" for standard input), which messages call label. False with the
    // reason in error.
    bool open(const std::string& name, const std::string& label, std::string& error);

    // The next line without its '\n' (a last line without one too); End after the last,
    // Stopped when stop said so while waiting, Failed with the reason in error.
    Status next(std::string& line, const std::function<bool()>& stop, std::string& error);

    // Whether the line next gave was cut at the longest.
    bool cut() const { return cut_; }
    // The size of a regular file; none for pipes and terminals.
    std::optional<std::uint64_t> size() const { return size_; }

  private:
    // Waits for input and reads what there is; false on Stopped or Failed (status says).
    bool fill(const std::function<bool()>& stop, Status& status, std::string& error);

    std::size_t longest_;
    int fd_ = -1;
    bool owned_ = false;
    bool ended_ = false;
    bool cut_ = false;
    std::string label_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::optional<std::uint64_t> size_;
};

}  // namespace pellucine
