#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A bar on standard error for long work: drawn only when enabled, standard error is a
// terminal and the work has taken about a second; shows the share done, the count, the
// rate and the time left, and is wiped when the bar ends.
class ProgressBar {
  public:
    // done is read from another thread while the bar lives; total is what done will reach.
    ProgressBar(const std::atomic<std::int64_t>& done, std::int64_t total, bool enabled);
    // The same with a short note after the time left ("best 0.69"), asked at each redraw
    // from the bar's thread; the line is cut to the terminal's usual width.
    ProgressBar(const std::atomic<std::int64_t>& done, std::int64_t total, bool enabled,
                std::function<std::string()> note);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

  private:
    std::thread startShowing();
    void show();
    void draw() const;

    const std::atomic<std::int64_t>& done;
    const std::int64_t total;
    const std::chrono::steady_clock::time_point start;
    const std::function<std::string()> note;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::thread worker;  // last: starts once the rest is set
};
