#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

namespace {

constexpr int kBarWidth = 30;
constexpr int kLineWidth = 79;

// "1h02m", "3m07s", "12s".
void formatDuration(char* out, std::size_t size, double seconds) {
    const double clamped = std::clamp(seconds, 0.0, 359999.0);
    const auto whole = static_cast<long>(clamped);
    if (whole >= 3600) {
        std::snprintf(out, size, "%ldh%02ldm", whole / 3600, whole / 60 % 60);
    } else if (whole >= 60) {
        std::snprintf(out, size, "%ldm%02lds", whole / 60, whole % 60);
    } else {
        std::snprintf(out, size, "%lds", whole);
    }
}

// "870", "12.5k", "3.1M": a rate short enough for the line.
void formatRate(char* out, std::size_t size, double rate) {
    static constexpr struct {
        double scale;
        const char* suffix;
    } kUnits[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}};
    for (const auto& unit : kUnits) {
        if (rate >= unit.scale) {
            std::snprintf(out, size, "%.1f%s", rate / unit.scale, unit.suffix);
            return;
        }
    }
    std::snprintf(out, size, "%.0f", rate);
}

}  // namespace

ProgressBar::ProgressBar(const std::atomic<std::int64_t>& done, std::int64_t total, bool enabled)
    : ProgressBar(done, total, enabled, nullptr) {}

ProgressBar::ProgressBar(const std::atomic<std::int64_t>& done, std::int64_t total, bool enabled,
                         std::function<std::string()> note)
    : done(done),
      total(total > 0 ? total : 1),
      start(std::chrono::steady_clock::now()),
      note(std::move(note)),
      finished(!enabled || isatty(STDERR_FILENO) != 1),
      worker(startShowing()) {}

std::thread ProgressBar::startShowing() {
    // No thread for a bar that is never drawn: a second thread makes every write(2) of a
    // run that writes line by line take the file's position lock.
    if (finished) {
        return {};
    }
    try {
        return std::thread([this] { show(); });
    } catch (const std::system_error&) {
        return {};  // a refused thread costs the bar, not the work
    }
}

ProgressBar::~ProgressBar() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    wake.notify_one();
    if (worker.joinable()) {
        worker.join();
    }
}

void ProgressBar::show() {
    std::unique_lock<std::mutex> lock(mutex);
    if (wake.wait_for(lock, std::chrono::seconds(1), [this] { return finished; })) {
        return;
    }
    do {
        draw();
    } while (!wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return finished; }));
    std::fprintf(stderr, "\r%*s\r", kLineWidth, "");
    std::fflush(stderr);
}

void ProgressBar::draw() const {
    const std::int64_t count =
        std::clamp<std::int64_t>(done.load(std::memory_order_relaxed), 0, total);
    const double share = static_cast<double>(count) / static_cast<double>(total);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = seconds > 0 ? static_cast<double>(count) / seconds : 0;
    char left[32] = "?";
    if (rate > 0) {
        formatDuration(left, sizeof left, static_cast<double>(total - count) / rate);
    }
    char rateText[32];
    formatRate(rateText, sizeof rateText, rate);
    // A note takes the room of part of the bar.
    const int width = note ? kBarWidth - 10 : kBarWidth;
    char bar[kBarWidth + 1];
    const int filled = static_cast<int>(share * width);
    for (int i = 0; i < width; ++i) {
        bar[i] = i < filled ? '#' : '-';
    }
    bar[width] = '\0';
    char line[256];
    std::snprintf(line, sizeof line, "[%s] %3d%% %lld/%lld %s/s %s left ", bar,
                  static_cast<int>(share * 100), static_cast<long long>(count),
                  static_cast<long long>(total), rateText, left);
    std::string text = line;
    if (note) {
        text += note();
        text += ' ';
    }
    // A line longer than the terminal would wrap, and each redraw would add a line.
    text.resize(std::min<std::size_t>(text.size(), kLineWidth));
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
}
