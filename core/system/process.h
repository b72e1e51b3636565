// Process and operating-system helpers: the Windows-version gate, UTF-8/UTF-16
// conversions for system calls, the crash-reporter library holder, the fatal system-error
// exit, job objects, the process's image path, name and id, and the monitor list.
#pragma once

#include "shim/win32/module.h"
#include "shim/win32/monitor.h"
#include "shim/win32/types.h"

#include <cstdint>

/// True when the system reports Windows 10.0 or later. Any thread.
bool Os_IsWindows10OrGreater();

constexpr int kUtf16TextUnits = 1024; ///< Utf8ToUtf16's output, terminator included
constexpr int kUtf8TextBytes = 85;    ///< Utf16ToUtf8's output (a locale name), terminator included

/// Converts NUL-terminated UTF-8 into `out`; an input that does not fit (or a null one)
/// gives the empty text, never a cut one. Malformed sequences read as U+FFFD. Returns out.
/// Any thread; no allocation.
char16_t* Utf8ToUtf16(const char* text, char16_t (&out)[kUtf16TextUnits]);

/// Converts NUL-terminated UTF-16 into `out`, the same way. Returns out.
char* Utf16ToUtf8(const char16_t* text, char (&out)[kUtf8TextBytes]);

/// The outcome of a crash-reporter library operation; `message` is "" when ok.
struct BrxResult {
    bool ok;
    const char* message;
};

/// Holds the crash-reporter client library ("brx-client.dll", on Linux
/// "libbrx-client.so"). One per process through Get(); loading and lookups are for program
/// entry and the crash path on the main thread and are not locked. A loaded library stays
/// loaded until the process ends.
class BrxLibrary {
public:
    static constexpr const char* kLibraryName = "brx-client.dll";

    /// The process-wide holder, created on first use (thread-safe); its release runs at exit.
    static BrxLibrary& Get();

    /// Loads the library from `directory`. A relative directory is taken from the
    /// executable's folder, never from the working directory. Fails with "Invalid
    /// 'libraryPath' parameter" (holder untouched) for an empty directory or one whose path
    /// would not fit 1024 bytes, and "LoadLibrary() failed to load 'brx-client.dll'".
    BrxResult LoadFromDirectory(const char* directory);
    /// Loads the library file at `path` (relative paths are taken from the executable's
    /// folder too). Returns whether it is loaded.
    bool Load(const char* path);
    bool IsLoaded() const { return module_ != nullptr; }
    /// An exported function of the loaded library, null when absent. The five client entry
    /// points are looked up once at load, so asking for them takes no loader lock (crash
    /// path); other names ask the loader.
    win32::FARPROC GetProcAddress(const char* name) const;

    bool KeepLoaded() const { return keepLoaded_; }
    win32::HMODULE Module() const { return module_; }
    /// The exit-time release: frees the library unless it is to be kept loaded.
    void Release();

    BrxLibrary() = default;

private:
    bool LoadResolved(const char* path);

    static constexpr int kEntryPointCount = 5;
    bool keepLoaded_ = false;
    win32::HMODULE module_ = nullptr;
    win32::FARPROC entryPoints_[kEntryPointCount] = {};
};

/// Writes "ProcessErrorExit(%s): error 0x%x: %s\n" (message, the last error, its system text)
/// to standard error and ends the process with the last error as its exit code, or 1 when
/// the last error is 0: a fatal exit never reports success. Only right after a system call
/// that failed: any later call may have left another last error.
[[noreturn]] void ProcessErrorExit(const char* message);
/// The same with the code the caller gives (a failure of the engine's own, not of the last
/// system call): the text and exit code are that code's whatever the last error holds.
[[noreturn]] void ProcessErrorExit(const char* message, win32::DWORD code);

/// A job object, or null: Linux has none to offer (the call fails as Windows reports it).
win32::HANDLE Process_CreateJob(const char* name, uint32_t limitFlags);
bool Process_AssignToJob(win32::HANDLE job, win32::HANDLE process);

/// The full path of the executable, or null. Only the current process (null or the
/// current-process pseudo handle) can be asked, and only its path is cached. Any thread;
/// async-signal-safe.
const char* Process_GetImagePath(win32::HANDLE process);
/// The executable's file name without directory and extension, cached like the path.
const char* Process_GetImageName(win32::HANDLE process);
/// The process id. Async-signal-safe.
int32_t Process_GetId();

/// Marks the process and the calling thread as crashing (the crash handler's first step).
/// Async-signal-safe.
void Crash_MarkProcessCrashing();
bool Crash_ProcessCrashing();
bool Crash_ThreadCrashing();

/// The monitors recorded by Display_EnumMonitorProc. Main thread only.
struct DisplayMonitorList {
    static constexpr uint32_t kCapacity = 16;
    win32::HMONITOR monitors[kCapacity];
    uint32_t count;
};
DisplayMonitorList& Display_GetMonitorList();

/// The EnumDisplayMonitors callback: records the monitor and answers TRUE, or answers FALSE
/// (ending the enumeration) once 16 are recorded. The caller clears the count first.
win32::BOOL Display_EnumMonitorProc(win32::HMONITOR monitor, win32::HDC deviceContext, win32::RECT* rectangle,
                                    win32::LPARAM userValue);
