#include "output/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace pellucine {

namespace {

constexpr int kSlots = 8;
constexpr std::size_t kPathBytes = 4096;

// Read by the signal handler: only lock-free atomics and fixed storage.
std::atomic<bool> g_slotUsed[kSlots];   // the handler may remove the path
std::atomic<bool> g_slotTaken[kSlots];  // the slot belongs to a file
char g_slotPath[kSlots][kPathBytes];
std::atomic<int> g_scopes{0};
std::atomic<bool> g_requested{false};
// The self-pipe: the handler writes a byte that no one reads, so the read end stays readable.
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};

void removeTemporaries() {
    for (int i = 0; i < kSlots; ++i) {
        if (g_slotUsed[i].load()) {
            unlink(g_slotPath[i]);
        }
    }
}

extern "C" void onSignal(int) {
    if (g_scopes.load() > 0 && !g_requested.exchange(true)) {
        const int saved = errno;
        if (const int wake = g_wakeWrite.load(); wake >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = write(wake, &byte, 1);
        }
        errno = saved;
        return;
    }
    removeTemporaries();
    _exit(130);
}

}  // namespace

void installInterruptHandlers() {
    int ends[2];
    if (g_wakeRead.load() < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeWrite.store(ends[1]);
        g_wakeRead.store(ends[0]);
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal, &action, nullptr);
    }
}

bool interruptRequested() {
    return g_requested.load();
}

const std::atomic<bool>& interruptFlag() {
    return g_requested;
}

int interruptDescriptor() {
    return g_wakeRead.load();
}

InterruptScope::InterruptScope() {
    g_scopes.fetch_add(1);
}

InterruptScope::~InterruptScope() {
    g_scopes.fetch_sub(1);
}

int registerTemporary(const char* path) {
    if (std::strlen(path) >= kPathBytes) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (!g_slotTaken[i].exchange(true)) {
            std::strcpy(g_slotPath[i], path);
            g_slotUsed[i].store(true);
            return i;
        }
    }
    return -1;
}

void unregisterTemporary(int slot) {
    if (slot < 0 || slot >= kSlots) {
        return;
    }
    // The handler stops reading the path before the slot can be given again.
    g_slotUsed[slot].store(false);
    g_slotTaken[slot].store(false);
}

}  // namespace pellucine
