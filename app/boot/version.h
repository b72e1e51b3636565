// The version gate and the executable's version information (`ver`), and the text of Win32
// error codes for the messages of the Windows layer. Program entry runs ver::init before the
// engine; every accessor initialises the module on first use. Main thread.
//
//   if (!ver::init()) return 0;              // the gate's box was shown, or no version information
//   int32_t build = ver::getBuildNumber();   // build x 10,000 + revision
#pragma once

#include <cstddef>
#include <cstdint>

namespace ver {

/// Ready (true), or false after the "Version Not Supported" box on Windows older than 10, or
/// after a message on standard error when the executable's version information cannot be read.
bool init();
/// Lowers the reference count; at 0 the version information is forgotten. The count left.
int32_t shutdown();
/// The "ProductName" value, or "<failed to initialize resource system>", "<failed to get
/// version value>", "<failed to get version number>".
const char* getVersionValue();
/// The file version's major part: 0 when initialisation fails, -1 without version information.
int32_t getMajorVersion();
/// The minor part: -1 when initialisation fails or without version information.
int32_t getMinorVersion();
/// build x 10,000 + revision; 4,572,935 without version information.
int32_t getBuildNumber();
/// "#<major>.<minor>", "" before the version is known.
const char* getVersionString();

} // namespace ver

constexpr int32_t kUnknownBuildNumber = 4572935;

/// Attaches the program's version resource (its file version and "ProductName") to the
/// executable; on this host a program's resource is given at entry rather than read from the
/// file. Program entry, before ver::init.
void Version_AttachExecutableResource();

/// A Win32 error with its text.
struct Win32ErrorRecord {
    char message[252];
    uint32_t code;
};
static_assert(sizeof(Win32ErrorRecord) == 256);

/// The system's text for `code` in `buffer` (line break cut), or "EBUF (0x%08x) (size=%d)" when
/// it does not fit, or "Error code 0x%08x" when there is none; always terminated. Returns buffer.
char* FormatWin32Error(char* buffer, size_t size, uint32_t code);
/// The same into one process-wide 1,024-character buffer; code 0 takes the thread's last error.
const char* FormatLastError(uint32_t code);
void Win32Error_FromCode(Win32ErrorRecord* record, uint32_t code);
void Win32Error_FromLast(Win32ErrorRecord* record);
