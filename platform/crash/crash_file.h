// Crash files: the crash structured data kept on disc, in the crash directory ".crashdata"
// under the game's Saved Games folder, each file readable by its owner only. The directory is
// set up at start-up; writing a file is async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kCrashPathSize = 1024;

/// Finds (and makes, mode 0700) "<Saved Games>/Wyrmfall/.crashdata". False when Saved Games
/// cannot be had or the path does not fit. Main thread, not on a crash path.
bool CrashFile_SetUp();
/// The crash directory, "" before CrashFile_SetUp succeeded.
const char* CrashFile_Directory();

/// Writes the bytes to a new file "crash-<pid>-<n>.kdxfd" (mode 0600, never replacing a file,
/// never through a link) and copies its path to `path` when given. False when there is no
/// directory or the file cannot be written in full (what was written is removed).
bool CrashFile_Write(const void* bytes, uint64_t length, char* path, size_t pathSize);
