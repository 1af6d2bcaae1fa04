#pragma once

// The explorer's web server: the embedded page and a JSON API over the commands, for a
// browser on the same machine. Start reading at ExplorerServer; the routes and their
// parameters are in server.cpp's tables, the access rules in access.h, the limits in budget.h.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pellucine {

struct ServeSettings {
    std::string host = "127.0.0.1";       // the address bound
    std::vector<std::string> extraNames;  // Host names allowed beside the loopback ones
    int port = 8765;                      // 0 picks a free one
    std::string token;                    // empty: a fresh one
    std::string version;                  // what /api/version says
    unsigned threads = 0;                 // computing threads together; 0: the cores
    std::size_t waitingJobs = 16;         // work waiting for threads before 503
    std::size_t connectionThreads = 0;    // 0: twice the threads, at least 8
    std::size_t pendingConnections = 64;  // accepted connections waiting for a thread
    std::size_t bodyMost = std::size_t{16} << 20;
    std::size_t queryMost = 4096;
};

class ExplorerServer {
  public:
    explicit ExplorerServer(ServeSettings settings);
    ~ExplorerServer();
    ExplorerServer(const ExplorerServer&) = delete;
    ExplorerServer& operator=(const ExplorerServer&) = delete;

    // Binds the address; false with the reason (a port in use is named so).
    bool bind(std::string& error);
    // The port bound (the one picked where 0 was asked).
    int port() const;
    const std::string& token() const;
    // The page's address with the token, to print and open.
    std::string address() const;
    // Serves until stop(); bind first.
    void run();
    // Ends run() and every running job; safe from any thread.
    void stop();
    // The jobs whose work has not yet ended (waiting for threads or running).
    std::size_t jobsRunning() const;

  private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace pellucine
