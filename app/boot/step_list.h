// Ordered step lists: start-up, game initialisation, the frame and shutdown are tables of named
// steps run in a fixed order; the order is the contract. A trace hook sees each step before it
// runs (tests record the order; nothing else depends on it). Main thread.
//
//   constexpr AppStep kSteps[] = {{"Engine_StartScheduler", &StartScheduler}, ...};
//   StepList_Run("engine", kSteps, std::size(kSteps));
#pragma once

#include <cstddef>

struct AppStep {
    const char* name;
    void (*run)();
};

/// A step that can fail: a false answer ends the list.
struct AppCheckedStep {
    const char* name;
    bool (*run)();
};

/// Called with the list's name and the step's name before the step runs, and for seam calls
/// (list "seam"). Main thread, or whichever thread makes a traced call.
using StepTraceHook = void (*)(const char* list, const char* step);

/// Installs the hook (null: none) and returns the previous one. Main thread.
StepTraceHook StepTrace_SetHook(StepTraceHook hook);
/// Tells the hook, if one is installed.
void StepTrace_Note(const char* list, const char* step);

/// Runs every step in order.
void StepList_Run(const char* list, const AppStep* steps, size_t count);
/// Runs the steps in order until one answers false; returns false then, else true.
bool StepList_RunChecked(const char* list, const AppCheckedStep* steps, size_t count);
