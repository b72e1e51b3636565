/*
 * Reads the program's own version resource once and answers version queries from the copy, and
 * turns Win32 error codes into text. Starts are counted: init() fills the shared state, the
 * accessors call it themselves when the count is zero, and the last shutdown() makes the next
 * query read again. A failed start still counts, so a raised count does not mean that data is
 * there; the pointer to the fixed file information tells that. The executable's resource has to be
 * attached before the first start that is to find it.
 */
#include "app/boot/version.h"

#include "core/system/process.h"
#include "shim/win32/exception.h"
#include "shim/win32/process.h"
#include "shim/win32/version.h"

#include <cstdio>
#include <cstring>

namespace {

// The upper limit for the version resource; init() refuses a larger one and does not read it in
// part.
constexpr size_t kVersionBlockSize = 16384;
constexpr size_t kValueSize = 1024;

// The program's file version: build x 10,000 + revision is the code change list its boot
// options name, so official builds of this version reach the crash reporter.
constexpr win32::DWORD kFileVersionMS = (WYRM_VERSION_MAJOR << 16) | WYRM_VERSION_MINOR;
constexpr win32::DWORD kFileVersionLS = (WYRM_VERSION_PATCH << 16) | WYRM_VERSION_TWEAK;

// The fixed-information pointer points into the block, so it is valid only as long as the block is
// left alone. It is null until a start has succeeded completely.
struct VersionState {
    int32_t references;
    alignas(16) uint8_t block[kVersionBlockSize];
    const win32::VS_FIXEDFILEINFO* fixed;
    win32::UINT fixedLength;
    win32::WORD language;
    win32::WORD codePage;
    char versionString[64];
    char value[kValueSize];
};
constinit VersionState g_ver = {};
// One buffer for all callers of FormatLastError: the next call overwrites the text, so it must be
// used or copied first.
constinit char g_lastError[1024] = {};

// The module's path, as its version resource is looked up.
const char* ModuleFileName() {
    return Process_GetImagePath(nullptr);
}

// True as soon as the count is raised, even by a start that failed. That is why callers go on to
// test the fixed-information pointer.
bool Ready() {
    return g_ver.references > 0 || ver::init();
}

} // namespace

namespace ver {

bool init() {
    // The count goes up before anything can fail, so each call needs its own shutdown(), whatever
    // it returned. After a failure the pointer is still null, and a further call tries the whole
    // sequence again.
    if (g_ver.references++ > 0 && g_ver.fixed != nullptr) return true;
    if (!Os_IsWindows10OrGreater()) {
        win32::MessageBoxA(nullptr, "You need at least Windows 10.", "Version Not Supported", win32::MB_OK);
        return false;
    }
    const char* file = ModuleFileName();
    if (file == nullptr) {
        std::fprintf(stderr, "ver::init(): Failed to get the module filename. %s\n", FormatLastError(0));
        return false;
    }
    win32::DWORD handle = 0;
    const win32::DWORD size = win32::GetFileVersionInfoSizeA(file, &handle);
    if (size == 0 || size > kVersionBlockSize ||
        !win32::GetFileVersionInfoA(file, handle, kVersionBlockSize, g_ver.block)) {
        std::fprintf(stderr, "ver::init(): Failed to get the module version info for %s, %s\n", file,
                     FormatLastError(0));
        return false;
    }
    void* fixed = nullptr;
    if (!win32::VerQueryValueA(g_ver.block, "\\", &fixed, &g_ver.fixedLength) ||
        g_ver.fixedLength < sizeof(win32::VS_FIXEDFILEINFO)) {
        std::fprintf(stderr, "ver::init(): Failed to get fixed file info for %s: %s\n", file,
                     FormatLastError(0));
        return false;
    }
    void* translation = nullptr;
    win32::UINT translationLength = 0;
    // The translation is a list of pairs of 16-bit language and code page. At least one pair, 4
    // bytes, is needed, and the first one is used.
    if (!win32::VerQueryValueA(g_ver.block, "\\VarFileInfo\\Translation", &translation, &translationLength) ||
        translationLength < 4) {
        std::fprintf(stderr, "ver::init(): Failed to get the translation info for %s: %s\n", file,
                     FormatLastError(0));
        return false;
    }
    std::memcpy(&g_ver.language, translation, 2);
    std::memcpy(&g_ver.codePage, static_cast<uint8_t*>(translation) + 2, 2);
    // Set only after every query has succeeded, and before the version string is made, because the
    // accessors called there read through it. They do not start again, since the count is already
    // above zero.
    g_ver.fixed = static_cast<const win32::VS_FIXEDFILEINFO*>(fixed);
    std::snprintf(g_ver.versionString, sizeof g_ver.versionString, "#%d.%d", getMajorVersion(),
                  getMinorVersion());
    return true;
}

// The count stops at zero, so surplus calls do no harm and a loop until zero ends. Dropping the
// pointer is what forces the next start to read the resource again.
int32_t shutdown() {
    if (--g_ver.references <= 0) {
        g_ver.references = 0;
        g_ver.fixed = nullptr;
    }
    return g_ver.references;
}

const char* getVersionValue() {
    if (g_ver.references == 0 && !init()) return "<failed to initialize resource system>";
    if (g_ver.fixed == nullptr) return "<failed to get version value>";
    char query[128];
    // For language 0x0409 and code page 1200 this gives "\StringFileInfo\040904b0\ProductName".
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", g_ver.language, g_ver.codePage,
                  "ProductName");
    void* value = nullptr;
    win32::UINT length = 0;
    if (!win32::VerQueryValueA(g_ver.block, query, &value, &length)) {
        std::fprintf(stderr, "ver::getVersionValue: Failed to get the module version info. %s.\n",
                     FormatLastError(0));
        return "<failed to get version number>";
    }
    // The length bounds the read, and a long value is cut to the buffer. The caller gets a shared
    // buffer that the next call fills again.
    std::snprintf(g_ver.value, sizeof g_ver.value, "%.*s", static_cast<int>(length),
                  static_cast<const char*>(value));
    return g_ver.value;
}

// Gives 0 when the start made by this call fails, but -1 when an earlier failed start left the
// count raised.
int32_t getMajorVersion() {
    if (!Ready()) return 0;
    return g_ver.fixed != nullptr ? static_cast<int32_t>(g_ver.fixed->dwFileVersionMS >> 16) : -1;
}

int32_t getMinorVersion() {
    if (!Ready() || g_ver.fixed == nullptr) return -1;
    return static_cast<int32_t>(g_ver.fixed->dwFileVersionMS & 0xFFFF);
}

// The high half is the build and the low half the revision: 3 and 4 give 30004.
int32_t getBuildNumber() {
    if (!Ready() || g_ver.fixed == nullptr) return kUnknownBuildNumber;
    return static_cast<int32_t>(g_ver.fixed->dwFileVersionLS >> 16) * 10000 +
           static_cast<int32_t>(g_ver.fixed->dwFileVersionLS & 0xFFFF);
}

// The result of the start is not checked: before any has succeeded the text is empty.
const char* getVersionString() {
    Ready();
    return g_ver.versionString;
}

} // namespace ver

void Version_AttachExecutableResource() {
    win32::VersionResource resource{};
    resource.fixed.dwSignature = win32::VS_FFI_SIGNATURE;
    resource.fixed.dwStrucVersion = win32::VS_FFI_STRUCVERSION;
    resource.fixed.dwFileVersionMS = resource.fixed.dwProductVersionMS = kFileVersionMS;
    resource.fixed.dwFileVersionLS = resource.fixed.dwProductVersionLS = kFileVersionLS;
    resource.language = 0x0409; // U.S. English
    resource.codePage = 1200;   // Unicode
    resource.strings[0] = {"ProductName", "Wyrmfall"};
    resource.strings[1] = {"FileVersion", WYRM_VERSION_TEXT};
    resource.stringCount = 2;
    // Attached under the path that init() looks up; with any other path the resource would not be
    // found.
    win32::SetFileVersionResource(ModuleFileName(), &resource);
}

// Leaves a terminated text for any non-empty buffer. Without a system message it falls back to the
// code in hexadecimal, with an "EBUF" mark when the buffer was too small for the message.
char* FormatWin32Error(char* buffer, size_t size, uint32_t code) {
    if (buffer == nullptr || size == 0) return buffer;
    std::memset(buffer, 0, size);
    const win32::DWORD length =
        win32::FormatMessageA(win32::FORMAT_MESSAGE_FROM_SYSTEM | win32::FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, code, 0, buffer, static_cast<win32::DWORD>(size), nullptr);
    if (length == 0) {
        if (win32::GetLastError() == win32::ERROR_INSUFFICIENT_BUFFER)
            std::snprintf(buffer, size, "EBUF (0x%08x) (size=%d)", code, static_cast<int>(size));
        else
            std::snprintf(buffer, size, "Error code 0x%08x", code);
    } else if (length > 1) {
        // System messages end in a carriage return and a line feed. "Access is denied." has 17
        // characters and a length of 19, so the terminator goes to index 17.
        buffer[length - 2] = '\0'; // the line break
    }
    buffer[size - 1] = '\0';
    return buffer;
}

// A code of 0 stands for the calling thread's last error, so call it before anything else can
// replace that value.
const char* FormatLastError(uint32_t code) {
    return FormatWin32Error(g_lastError, sizeof g_lastError, code != 0 ? code : win32::GetLastError());
}

void Win32Error_FromCode(Win32ErrorRecord* record, uint32_t code) {
    record->code = code;
    FormatWin32Error(record->message, sizeof record->message, code);
}

void Win32Error_FromLast(Win32ErrorRecord* record) {
    Win32Error_FromCode(record, win32::GetLastError());
}
