/*
 * Turns termination signals into an orderly quit, with a forced end when the program no longer
 * moves. The first signal records itself, requests the quit and starts a one-second alarm; each
 * alarm compares the time of the last noted progress with the stall limit. The main loop and the
 * shutdown feed that time through the Note and Leave functions. Handlers and normal code share
 * only lock-free atomics.
 */
#include "app/boot/quit_signals.h"

#include "app/boot/engine_main.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Leaves 0 once, by the exchange in OnQuitSignal, and so keeps the first signal's number.
std::atomic<int> g_received{0};
std::atomic<int64_t> g_receivedAtMs{0};
std::atomic<int64_t> g_progressMs{0}; // the last frame or shutdown step; 0: start-up
std::atomic<int64_t> g_stallMs{kQuitSignalStallMs};
std::atomic<bool> g_shuttingDown{false};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");
static_assert(std::atomic<int64_t>::is_always_lock_free, "read and written from a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read and written from a signal handler");
constinit bool g_installed = false;

// clock_gettime is async-signal-safe; never 0, which marks "no frame".
int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345,678,901 ns give 12,346: 12,000 + 345 + 1.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
}

void Say(const char* text, size_t length) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
}

[[noreturn]] void EndNow(int number, bool stalled) {
    static constexpr char kStalled[] =
        "wyrmfall: asked to end while the frame has not advanced for seconds; ending at once\n";
    static constexpr char kShutdownStalled[] =
        "wyrmfall: asked to end while the shutdown has not advanced for seconds; ending at once\n";
    static constexpr char kAgain[] = "wyrmfall: asked to end again; ending at once without the shutdown\n";
    if (!stalled)
        Say(kAgain, sizeof kAgain - 1);
    else if (g_shuttingDown.load())
        Say(kShutdownStalled, sizeof kShutdownStalled - 1);
    else
        Say(kStalled, sizeof kStalled - 1);
    // _exit skips exit handlers and destructors, which could wait on whatever is stuck. SIGTERM
    // (15) gives status 143.
    _exit(128 + number);
}

// With progress at 10,000 and a limit of 5,000, 15,000 is the first stalled moment.
bool Stalled(int64_t now) {
    const int64_t progress = g_progressMs.load();
    return progress != 0 && now - progress >= g_stallMs.load();
}

// Once a second after a quit signal: the loop or the shutdown must still be moving.
void OnWatch(int) {
    // The alarm can land between a failed call and its caller's look at errno.
    const int saved = errno;
    if (Stalled(NowMs())) EndNow(g_received.load(), true);
    // alarm fires once, so each look arms the next.
    alarm(1);
    errno = saved;
}

// Only async-signal-safe work: atomic loads and stores, clock_gettime, alarm(2), write(2) and
// _exit(2).
void OnQuitSignal(int number) {
    const int64_t now = NowMs();
    int expected = 0;
    // On failure `expected` receives the first signal's number.
    if (!g_received.compare_exchange_strong(expected, number)) {
        // A second SIGTERM after 100 ms is dropped; a SIGINT at the same moment ends the process.
        if (expected == number && now - g_receivedAtMs.load() < kQuitSignalEchoMs) return;
        EndNow(number, false);
    }
    g_receivedAtMs.store(now);
    // A loop already stuck would not see the quit request.
    if (Stalled(now)) EndNow(number, true);
    Engine_RequestQuit(0);
    alarm(1);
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
    sigaddset(&action.sa_mask, SIGALRM);
    action.sa_flags = SA_RESTART; // waits and reads carry on; the loop sees the quit code
    for (int number : kQuitSignals) sigaction(number, &action, nullptr);
    // Reuses the mask and flags set above.
    action.sa_handler = &OnWatch;
    sigaction(SIGALRM, &action, nullptr);
}

int QuitSignals_Received() {
    return g_received.load();
}

void QuitSignals_NoteFrame(int64_t stallMs) {
    g_shuttingDown.store(false, std::memory_order_relaxed);
    g_stallMs.store(stallMs, std::memory_order_relaxed);
    g_progressMs.store(NowMs(), std::memory_order_relaxed);
}

void QuitSignals_LeaveLoop(int64_t stallMs) {
    g_shuttingDown.store(true);
    g_stallMs.store(stallMs, std::memory_order_relaxed);
    g_progressMs.store(NowMs(), std::memory_order_relaxed);
}

// Ignored before the loop is left, so start-up steps leave the progress time at 0 and unwatched.
void QuitSignals_NoteStep() {
    if (g_shuttingDown.load(std::memory_order_relaxed))
        g_progressMs.store(NowMs(), std::memory_order_relaxed);
}
