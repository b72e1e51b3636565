/*
 * Runs tables of named steps front to back, noting each one before it starts; both runners and
 * outside callers go through the same atomically swapped hook.
 */
#include "app/boot/step_list.h"

#include "app/boot/quit_signals.h"

#include <atomic>

namespace {

std::atomic<StepTraceHook> g_traceHook{nullptr};

} // namespace

StepTraceHook StepTrace_SetHook(StepTraceHook hook) {
    return g_traceHook.exchange(hook);
}

void StepTrace_Note(const char* list, const char* step) {
    QuitSignals_NoteStep(); // a shutdown that moves on is not stalled
    // Loaded once into a local, so a hook removed between the test and the call cannot turn it
    // into a call through null.
    if (StepTraceHook hook = g_traceHook.load(std::memory_order_acquire)) hook(list, step);
}

void StepList_Run(const char* list, const AppStep* steps, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        StepTrace_Note(list, steps[i].name);
        steps[i].run();
    }
}

bool StepList_RunChecked(const char* list, const AppCheckedStep* steps, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        StepTrace_Note(list, steps[i].name);
        if (!steps[i].run()) return false;
    }
    return true;
}
