// The early boot: the first row of the program's own start-up, before the engine's main
// function. It gives the main thread its base allocation scope, makes standard error
// unbuffered, records the process start tick, asks the store client to start, sets up the
// save folder, applies the saved settings, creates the engine heaps and clears the crash
// metadata. Main thread, from the start-up table only.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "app/run_report.h"

struct AllocScope;

/// Runs the boot on its first call; every later call finds it done and does nothing (on this
/// host there is no console window to hide). Returns `bootObject`.
void* EarlyBoot(void* bootObject);
bool EarlyBoot_Done();
/// The main thread's base scope (the allocation-scope hook's context), null before the boot.
AllocScope* EarlyBoot_BaseScope();
/// True when the store client library started (never on this host).
bool EarlyBoot_StoreStarted();

constexpr size_t kSaveFolderSize = PATH_MAX;
/// The save folder to use instead of the default; set before start-up (command line, tests).
/// False when the path does not fit.
bool EarlyBoot_SetSaveFolder(const char* path);
/// The save folder the boot set up ("" before).
const char* EarlyBoot_SaveFolder();
/// The default: $XDG_DATA_HOME/Wyrmfall/Saved Games, else $HOME/.local/share/... False, with
/// `why` saying which, when neither names an absolute folder or the path does not fit.
bool EarlyBoot_DefaultSaveFolder(char* out, size_t size, const char** why);
/// Creates the folder and its parents; true when it exists and is writable, else false with
/// `why` saying what is in the way.
bool EarlyBoot_PrepareFolder(const char* path, const char** why);

/// The blocks allocated in "Root" and "Surfaces" right after the heaps were created: the level
/// that exit compares against.
HeapBlockCount EarlyBoot_RootBaseline();
HeapBlockCount EarlyBoot_SurfacesBaseline();
