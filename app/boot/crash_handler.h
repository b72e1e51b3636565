// Crash handling: the handlers for fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), for
// exceptions raised through the Windows layer and for the run time's errors, a 128 MiB
// memory reserve given back at a crash, and the crash-reporter client. ExceptionHandler reports
// the memory situation, writes the crash structured data (kept as a crash file under Saved
// Games), and hands an official build's crash to the crash reporter. The quit signals are not
// handled here. Install on the main thread at program entry; the handler runs on the crashing
// thread, and only the first crash is handled.
//
//   BrxClient_Install();                      // program entry, before the version gate
//   CrashData_InstallCallbacks();             // game initialisation
#pragma once

#include "core/system/structured_data.h"
#include "shim/win32/unwind.h"

#include <cstddef>
#include <cstdint>

/// The crash-data callbacks: the first adds the crash metadata to the open structured data, the
/// second takes no argument.
using CrashDataCallback = void (*)(kdx::StructuredData::StructuredData* data);
using CrashDataPostCallback = void (*)();

/// Installs the handlers, takes the memory reserve, sets up the crash directory and the system
/// facts, loads the crash-reporter library from the executable's folder and starts it. A failure
/// is written to standard error and the game goes on.
void BrxClient_Install();

/// The handler: always answers 0 (continue search), after which the process ends.
int32_t ExceptionHandler(const win32::EXCEPTION_POINTERS* exceptionPointers);

/// BrxClient_Install installs the run time's handlers: terminate (0xE000BAD0), unexpected
/// (0xE000BAD1), pure virtual call (0xE000BAD2) and invalid parameter (0xE000BAD3), each of which
/// ends in CrashHandler_RuntimeError with its text.
///
/// The run-time error handlers' common end: writes `text` to standard error (flushing every
/// stream) and raises the non-continuable exception `code` with one parameter.
[[noreturn]] void CrashHandler_RuntimeError(const char* text, uint32_t code);
/// Writes `text` to standard error without raising. Async-signal-safe.
void CrashHandler_Print(const char* text);

void CrashHandler_Disable();
void CrashHandler_SetSkipReport(bool skip);
bool CrashHandler_GetSkipReport();
/// Installs CrashData_Write and CrashData_WriteNothing. Game initialisation.
void CrashData_InstallCallbacks();
void CrashData_SetCallbacks(CrashDataCallback write, CrashDataPostCallback after);

/// The crash-upload settings, empty by default (nothing is uploaded): the service's host and
/// its two keys, each a 36-character GUID text. Read from WYRM_CRASH_UPLOAD_HOST and
/// WYRM_CRASH_UPLOAD_KEYS ("<key>/<key>") at install. Never written out.
struct CrashUploadSettings {
    char host[256];
    char keys[2][37];
};
/// The upload address "https://<host>/crashrecorder/rest/recv/upload/v1/<key>/<key>", or "" when
/// a setting is missing or malformed. False when `size` cannot hold it.
bool CrashUpload_Address(const CrashUploadSettings& settings, char* address, size_t size);

/// The locale name the crash reporter is given, from the user's locale setting ("pt_BR.UTF-8"
/// gives "pt-BR"); empty for none, for "C" and "POSIX", and for a text that is no locale name or
/// does not fit `size`.
void CrashHandler_LocaleName(const char* language, char* out, size_t size);

/// 128 below 128 MiB of available memory, 256 below 256 MiB, 512 below 512 MiB, else 0.
int32_t CrashHandler_LowMemoryLevel(uint64_t availableBytes);
/// The name of an exception code ("ACCESS_VIOLATION" ...), else the system's text for it.
const char* ExceptionName(uint32_t code);

constexpr uint32_t kExceptionOutOfMemoryLow = 0xBEEF;
constexpr uint32_t kExceptionD3D11Low = 0x0D11;
constexpr uint32_t kExceptionD3DDebug = 0x87A;
constexpr uint32_t kExceptionTerminate = 0xE000BAD0;
constexpr uint32_t kExceptionUnexpected = 0xE000BAD1;
constexpr uint32_t kExceptionPureCall = 0xE000BAD2;
constexpr uint32_t kExceptionInvalidParameter = 0xE000BAD3;
