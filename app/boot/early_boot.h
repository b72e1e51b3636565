// The early boot: the first row of the program's own start-up, before the engine's main
// function. It gives the main thread its base allocation scope, makes standard error
// unbuffered, records the process start tick, asks the store client to start, sets up the
// save folder, applies the saved settings, creates the engine heaps and clears the crash
// metadata. Main thread, from the start-up table only.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "app/boot/run_report.h"

struct AllocScope;

/// Runs the boot on its first call; every later call finds it done and does nothing (on this
/// host there is no console window to hide). Returns `bootObject`.
void* EarlyBoot(void* bootObject);
bool EarlyBoot_Done();
/// The main thread's base scope (the allocation-scope hook's context), null before the boot.
AllocScope* EarlyBoot_BaseScope();

constexpr size_t kSaveFolderSize = PATH_MAX;
/// The Saved Games folder to use instead of $XDG_DATA_HOME/Wyrmfall; set before start-up
/// (command line, tests). False when the path does not fit.
bool EarlyBoot_SetSaveFolder(const char* path);

/// The blocks allocated in "Root" and "Surfaces" right after the heaps were created: the level
/// that exit compares against.
HeapBlockCount EarlyBoot_RootBaseline();
HeapBlockCount EarlyBoot_SurfacesBaseline();
