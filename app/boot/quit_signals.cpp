#include "app/boot/quit_signals.h"

#include "app/boot/engine_main.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_received{0};
std::atomic<int64_t> g_receivedAtMs{0};
std::atomic<int64_t> g_lastFrameMs{0}; // 0: not in the main loop
std::atomic<int64_t> g_stallMs{kQuitSignalStallMs};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");
static_assert(std::atomic<int64_t>::is_always_lock_free, "read and written from a signal handler");
constinit bool g_installed = false;

// clock_gettime is async-signal-safe; never 0, which marks "no frame".
int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
}

void Say(const char* text, size_t length) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
}

[[noreturn]] void EndNow(int number, bool stalled) {
    static constexpr char kStalled[] =
        "wyrmfall: asked to end while the frame has not advanced for seconds; ending at once\n";
    static constexpr char kAgain[] = "wyrmfall: asked to end again; ending at once without the shutdown\n";
    if (stalled)
        Say(kStalled, sizeof kStalled - 1);
    else
        Say(kAgain, sizeof kAgain - 1);
    _exit(128 + number);
}

// Only async-signal-safe work: atomic loads and stores, clock_gettime, write(2) and _exit(2).
void OnQuitSignal(int number) {
    const int64_t now = NowMs();
    int expected = 0;
    if (!g_received.compare_exchange_strong(expected, number)) {
        if (expected == number && now - g_receivedAtMs.load() < kQuitSignalEchoMs) return;
        EndNow(number, false);
    }
    g_receivedAtMs.store(now);
    const int64_t lastFrame = g_lastFrameMs.load();
    if (lastFrame != 0 && now - lastFrame >= g_stallMs.load()) EndNow(number, true);
    Engine_RequestQuit(0);
    static constexpr char kText[] = "wyrmfall: asked to end; finishing the frame and shutting down\n";
    Say(kText, sizeof kText - 1);
}

} // namespace

void QuitSignals_Install() {
    if (g_installed) return;
    g_installed = true;
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a repeat waits for the first to have recorded itself.
    for (int number : kQuitSignals) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART; // waits and reads carry on; the loop sees the quit code
    for (int number : kQuitSignals) sigaction(number, &action, nullptr);
}

int QuitSignals_Received() {
    return g_received.load();
}

void QuitSignals_NoteFrame(int64_t stallMs) {
    g_stallMs.store(stallMs, std::memory_order_relaxed);
    g_lastFrameMs.store(NowMs(), std::memory_order_relaxed);
}

void QuitSignals_LeaveLoop() {
    g_lastFrameMs.store(0, std::memory_order_relaxed);
}
