#include "app/quit_signals.h"

#include "app/engine_main.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");
constinit bool g_installed = false;

// Only async-signal-safe work: atomic stores and write(2).
void OnQuitSignal(int number) {
    // Already ending: tools such as timeout deliver the signal to the child and its group.
    int expected = 0;
    if (!g_received.compare_exchange_strong(expected, number)) return;
    Engine_RequestQuit(0);
    static constexpr char kText[] = "wyrmfall: asked to end; finishing the frame and shutting down\n";
    const ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)written;
}

} // namespace

void QuitSignals_Install() {
    if (g_installed) return;
    g_installed = true;
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // waits and reads carry on; the loop sees the quit code
    for (int number : kQuitSignals) sigaction(number, &action, nullptr);
}

int QuitSignals_Received() {
    return g_received.load();
}
