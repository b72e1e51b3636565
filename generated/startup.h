// The ordered start-up table: everything the program's statics need beyond what the compiler
// lays down runs from here, first thing in main, in one fixed order on the main thread.
// Nothing relies on the order of static initialisers across files. What a row creates for the
// whole process registers its exit action (app/boot/exit_list.h); they run in reverse order.
#pragma once

#include <cstddef>

struct StartupStep {
    const char* name;
    void (*run)();
};

/// The table, in the order it runs.
const StartupStep* Startup_Steps(size_t* count);

/// Runs the table once (traced as list "startup"), then the per-thread initialiser for the
/// main thread. Returns false when it had already run.
bool Startup_Run();
