#include "core/system/process.h"

#include "shim/win32/job_object.h"
#include "shim/win32/process.h"
#include "shim/win32/text_conversion.h"
#include "shim/win32/version.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr size_t kLibraryPathBytes = 1024;
constexpr const char* kInvalidPath = "Invalid 'libraryPath' parameter";
constexpr const char* kLoadFailed = "LoadLibrary() failed to load 'brx-client.dll'";

constexpr const char* kEntryPointNames[] = {"brx_start_handler", "brx_notify_handler",
                                            "brx_add_memory_region", "brx_add_user_data",
                                            "brx_cancel_handler"};

char g_systemErrorText[512];

// The image caches: filled once by the first successful query of the current process.
enum CacheState : int { kEmpty, kFilling, kReady };
struct ImageCache {
    std::atomic<int> state{kEmpty};
};
ImageCache g_pathCache;
char g_imagePath[8192];
ImageCache g_nameCache;
char g_imageName[260];

DisplayMonitorList g_monitors;

bool IsAbsolute(const char* path) {
    return path[0] == '/' || path[0] == '\\';
}

// The folder of the executable, with a trailing '/'; false when it cannot be read.
bool ExecutableFolder(char* out, size_t size) {
    char path[4096];
    win32::DWORD length = sizeof(path);
    if (!win32::QueryFullProcessImageNameA(win32::GetCurrentProcess(), 0, path, &length)) return false;
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return false;
    size_t folderLength = static_cast<size_t>(slash - path) + 1;
    if (folderLength + 1 > size) return false;
    std::memcpy(out, path, folderLength);
    out[folderLength] = '\0';
    return true;
}

// `path` taken from the executable's folder when relative; false when it does not fit.
bool ResolveAgainstExecutable(const char* path, char* out, size_t size) {
    size_t length = std::strlen(path);
    if (IsAbsolute(path)) {
        if (length + 1 > size) return false;
        std::memcpy(out, path, length + 1);
        return true;
    }
    if (!ExecutableFolder(out, size)) return false;
    size_t folderLength = std::strlen(out);
    if (folderLength + length + 1 > size) return false;
    std::memcpy(out + folderLength, path, length + 1);
    return true;
}

bool IsCurrentProcess(win32::HANDLE process) {
    return process == nullptr || process == win32::GetCurrentProcess();
}

// Runs `fill` once; true when the cache holds its value. A caller that finds another
// thread filling gets false rather than waiting on a thread that may never finish (a crash
// path).
template <class Fill> bool FillOnce(ImageCache& cache, Fill fill) {
    int expected = kEmpty;
    if (cache.state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
        bool ok = fill();
        cache.state.store(ok ? kReady : kEmpty, std::memory_order_release);
        return ok;
    }
    return expected == kReady;
}

} // namespace

bool Os_IsWindows10OrGreater() {
    win32::OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = 10;
    info.dwMinorVersion = 0;
    info.wServicePackMajor = 0;
    win32::ULONGLONG mask = 0;
    mask = win32::VerSetConditionMask(mask, win32::VER_MAJORVERSION, win32::VER_GREATER_EQUAL);
    mask = win32::VerSetConditionMask(mask, win32::VER_MINORVERSION, win32::VER_GREATER_EQUAL);
    mask = win32::VerSetConditionMask(mask, win32::VER_SERVICEPACKMAJOR, win32::VER_GREATER_EQUAL);
    return win32::VerifyVersionInfoW(
               &info, win32::VER_MAJORVERSION | win32::VER_MINORVERSION | win32::VER_SERVICEPACKMAJOR,
               mask) != 0;
}

char16_t* Utf8ToUtf16(const char* text, char16_t (&out)[kUtf16TextUnits]) {
    out[0] = 0;
    if (text == nullptr) return out;
    if (win32::MultiByteToWideChar(win32::CP_UTF8, 0, text, -1, out, kUtf16TextUnits) == 0) out[0] = 0;
    return out;
}

char* Utf16ToUtf8(const char16_t* text, char (&out)[kUtf8TextBytes]) {
    out[0] = '\0';
    if (text == nullptr) return out;
    if (win32::WideCharToMultiByte(win32::CP_UTF8, 0, text, -1, out, kUtf8TextBytes, nullptr, nullptr) == 0) {
        out[0] = '\0';
    }
    return out;
}

BrxLibrary& BrxLibrary::Get() {
    static BrxLibrary instance = [] {
        std::atexit([] { BrxLibrary::Get().Release(); });
        return BrxLibrary{};
    }();
    return instance;
}

BrxResult BrxLibrary::LoadFromDirectory(const char* directory) {
    // Room for the separator, the 14 characters of the name and the terminator.
    size_t length = directory != nullptr ? std::strlen(directory) : 0;
    if (length == 0 || length + 16 > kLibraryPathBytes) return BrxResult{false, kInvalidPath};
    char path[kLibraryPathBytes];
    if (!ResolveAgainstExecutable(directory, path, sizeof(path))) return BrxResult{false, kInvalidPath};
    size_t resolved = std::strlen(path);
    if (resolved + 16 > kLibraryPathBytes) return BrxResult{false, kInvalidPath};
    path[resolved] = '\\';
    std::memcpy(path + resolved + 1, kLibraryName, std::strlen(kLibraryName) + 1);
    keepLoaded_ = true;
    if (!LoadResolved(path)) return BrxResult{false, kLoadFailed};
    return BrxResult{true, ""};
}

bool BrxLibrary::Load(const char* path) {
    keepLoaded_ = true;
    char resolved[kLibraryPathBytes];
    if (path == nullptr || path[0] == '\0' || !ResolveAgainstExecutable(path, resolved, sizeof(resolved))) {
        module_ = nullptr;
        return false;
    }
    return LoadResolved(resolved);
}

bool BrxLibrary::LoadResolved(const char* path) {
    char16_t wide[kUtf16TextUnits];
    Utf8ToUtf16(path, wide);
    module_ = wide[0] != 0 ? win32::LoadLibraryW(wide) : nullptr;
    for (int i = 0; i < kEntryPointCount; ++i) {
        entryPoints_[i] = module_ != nullptr ? win32::GetProcAddress(module_, kEntryPointNames[i]) : nullptr;
    }
    return module_ != nullptr;
}

win32::FARPROC BrxLibrary::GetProcAddress(const char* name) const {
    if (module_ == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < kEntryPointCount; ++i) {
        if (std::strcmp(name, kEntryPointNames[i]) == 0) return entryPoints_[i];
    }
    return win32::GetProcAddress(module_, name);
}

void BrxLibrary::Release() {
    if (keepLoaded_ || module_ == nullptr) return;
    win32::FreeLibrary(module_);
    module_ = nullptr;
    for (win32::FARPROC& entry : entryPoints_) entry = nullptr;
}

void ProcessErrorExit(const char* message) {
    ProcessErrorExit(message, win32::GetLastError());
}

void ProcessErrorExit(const char* message, win32::DWORD code) {
    if (win32::FormatMessageA(win32::FORMAT_MESSAGE_FROM_SYSTEM | win32::FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, code, 0, g_systemErrorText, sizeof(g_systemErrorText), nullptr) == 0) {
        g_systemErrorText[0] = '\0';
    }
    std::fprintf(stderr, "ProcessErrorExit(%s): error 0x%x: %s\n", message != nullptr ? message : "", code,
                 g_systemErrorText);
    std::fflush(stderr);
    win32::ExitProcess(code != 0 ? code : 1);
}

win32::HANDLE Process_CreateJob(const char* name, uint32_t limitFlags) {
    win32::HANDLE job = win32::CreateJobObjectA(nullptr, name);
    if (job != nullptr && limitFlags != 0) {
        // A zeroed extended-limit record with the basic limit flags; the result is not used.
        struct {
            int64_t perProcessUserTimeLimit, perJobUserTimeLimit;
            uint32_t limitFlags;
            uint8_t rest[140];
        } limits{};
        limits.limitFlags = limitFlags;
        win32::SetInformationJobObject(job, win32::JobObjectExtendedLimitInformation, &limits,
                                       sizeof(limits));
    }
    return job;
}

bool Process_AssignToJob(win32::HANDLE job, win32::HANDLE process) {
    return win32::AssignProcessToJobObject(job, process) != 0;
}

const char* Process_GetImagePath(win32::HANDLE process) {
    if (!IsCurrentProcess(process)) return nullptr;
    bool ready = FillOnce(g_pathCache, [] {
        win32::DWORD size = sizeof(g_imagePath);
        return win32::QueryFullProcessImageNameA(win32::GetCurrentProcess(), 0, g_imagePath, &size) != 0;
    });
    return ready ? g_imagePath : nullptr;
}

const char* Process_GetImageName(win32::HANDLE process) {
    if (!IsCurrentProcess(process)) return nullptr;
    bool ready = FillOnce(g_nameCache, [] {
        char path[4096];
        win32::DWORD size = sizeof(path);
        if (!win32::QueryFullProcessImageNameA(win32::GetCurrentProcess(), 0, path, &size)) return false;
        const char* name = path;
        for (const char* p = path; *p != '\0'; ++p) {
            if (*p == '/' || *p == '\\') name = p + 1;
        }
        const char* dot = std::strrchr(name, '.');
        size_t length = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
        if (length >= sizeof(g_imageName)) length = sizeof(g_imageName) - 1;
        std::memcpy(g_imageName, name, length);
        g_imageName[length] = '\0';
        return true;
    });
    return ready ? g_imageName : nullptr;
}

int32_t Process_GetId() {
    return static_cast<int32_t>(win32::GetCurrentProcessId());
}

DisplayMonitorList& Display_GetMonitorList() {
    return g_monitors;
}

win32::BOOL Display_EnumMonitorProc(win32::HMONITOR monitor, win32::HDC, win32::RECT*, win32::LPARAM) {
    if (g_monitors.count >= DisplayMonitorList::kCapacity) return win32::FALSE;
    g_monitors.monitors[g_monitors.count++] = monitor;
    return win32::TRUE;
}

namespace {
std::atomic<int32_t> g_processCrashing{0};
thread_local bool t_threadCrashing = false;
} // namespace

void Crash_MarkProcessCrashing() {
    g_processCrashing.exchange(1);
    t_threadCrashing = true;
}

bool Crash_ProcessCrashing() {
    return g_processCrashing.load() != 0;
}

bool Crash_ThreadCrashing() {
    return t_threadCrashing;
}
