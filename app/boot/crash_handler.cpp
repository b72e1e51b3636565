/*
 * Prepares the process to report its first crash, and carries that report out. Installation hooks
 * runtime errors, raised Windows-style exceptions and fatal signals, all of which lead to
 * ExceptionHandler, and sets up the data area, the alternate stack, the memory reserve and the
 * reporter library beforehand. The handler takes a lock that is never released, frees the reserve,
 * prints the stack, fills the crash data through the registered callbacks, may notify the
 * reporter, and writes the data to a file last. The switches and callbacks are atomics because the
 * crash may come on another thread than the one that set them.
 */
#include "app/boot/crash_handler.h"

#include "app/boot/boot_options.h"
#include "app/boot/brx_client.h"
#include "app/boot/version.h"
#include "core/system/process.h"
#include "core/system/stack_walk.h"
#include "core/threads/spin_lock.h"
#include "platform/crash/crash_context.h"
#include "platform/crash/crash_file.h"
#include "platform/crash/proc_facts.h"
#include "platform/crash/system_info.h"
#include "shim/win32/exception.h"

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

using kdx::StructuredData::CrashWriterContext;
using kdx::StructuredData::StructuredWindowsData;

namespace {

// Sizes both the mmap and the munmap of the reserve, so the two must go on using the same
// constant.
constexpr uint64_t kReserveBytes = 128ull << 20;
constexpr uint64_t kCrashDataCapacity = 65536;
// Also sizes the stack text in ExceptionHandler, at 24 characters a frame.
constexpr int kStackFrames = 64;
constexpr size_t kAltStackSize = 128u << 10;
constexpr size_t kLocaleBytes = 85;
constexpr const char* kLibraryFolder = "."; // beside the executable, never the working folder
// SIGABRT is among them, so abort() and failed assertions are reported too.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct ExceptionNameRow {
    uint32_t code;
    const char* name;
};
constexpr ExceptionNameRow kExceptionNames[] = {
    {0x80000001u, "GUARD_PAGE"},
    {0x80000002u, "DATATYPE_MISALIGNMENT"},
    {0x80000003u, "BREAKPOINT"},
    {0x80000004u, "SINGLE_STEP"},
    {0xC0000005u, "ACCESS_VIOLATION"},
    {0xC0000006u, "IN_PAGE_ERROR"},
    {0xC0000008u, "INVALID_HANDLE"},
    {0xC000001Du, "ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "INVALID_DISPOSITION"},
    {0xC000008Cu, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "FLT_INEXACT_RESULT"},
    {0xC0000090u, "FLT_INVALID_OPERATION"},
    {0xC0000091u, "FLT_OVERFLOW"},
    {0xC0000092u, "FLT_STACK_CHECK"},
    {0xC0000093u, "FLT_UNDERFLOW"},
    {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "INT_OVERFLOW"},
    {0xC0000096u, "PRIV_INSTRUCTION"},
    {0xC00000FDu, "STACK_OVERFLOW"},
};

// Nothing here sets it back to 0: once disabled, the handler returns at once for the rest of the
// process.
std::atomic<uint8_t> g_disabled{0};
std::atomic<uint8_t> g_skipReport{0};
std::atomic<int32_t> g_crashLock{0}; // the thread id of the one crash handled, 0 before
std::atomic<CrashDataCallback> g_writeCallback{nullptr};
std::atomic<CrashDataPostCallback> g_postCallback{nullptr};
void* g_reserve = nullptr;
char g_exceptionName[512];

// The crash data's area is reserved up front: nothing is allocated when a crash comes.
alignas(16) uint8_t g_crashArea[kCrashDataCapacity];
// Laid over g_crashArea at installation. StructuredWindowsData writes through it during a crash
// and leaves in it the data and length that CrashFile_Write takes.
CrashWriterContext g_crashContext;
// The main thread's stack for the handler, so that a stack overflow can still be reported.
alignas(16) uint8_t g_altStack[kAltStackSize];

// The kernel's id is never 0 for a running thread, which lets 0 mean "no crash yet" in
// g_crashLock.
int32_t ThreadId() {
    return static_cast<int32_t>(syscall(SYS_gettid));
}

// Formats into a stack buffer and writes it straight to standard error (no stdio streams).
void CrashPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CrashPrintf(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, even when the text was cut to 2047 characters, so
    // only the sign is used and the print measures the text itself.
    if (length > 0) CrashHandler_Print(text);
}

// The parameter is an address in this process stored as an integer. Null becomes "" so that the
// result can go straight to a %s.
const char* TextParameter(const win32::EXCEPTION_RECORD* record, int index) {
    const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[index]);
    return text != nullptr ? text : "";
}

void WriteExceptionKeys(StructuredWindowsData& data, const win32::EXCEPTION_RECORD* record, int32_t level) {
    data.SetInt32("tb_pcdx_memglbl_LowMem", level);
    // Only the low 16 bits are compared, so the upper half of the code does not matter. Parameters
    // 0 to 2 are the result code, the error text and the location, hence the demand for at least
    // three.
    if (record != nullptr && (record->ExceptionCode & 0xFFFF) == kExceptionD3D11Low &&
        record->NumberParameters >= 3) {
        char hr[16];
        std::snprintf(hr, sizeof hr, "0x%08x", static_cast<uint32_t>(record->ExceptionInformation[0]));
        data.SetString("tb_exception_dx11_hr", hr);
        data.SetString("tb_exception_dx11_err", TextParameter(record, 1));
        data.SetString("tb_exception_dx11_loc", TextParameter(record, 2));
    } else {
        // The same three keys are written for other crashes too, with neutral values, so a reader
        // of the data finds them either way.
        data.SetString("tb_exception_dx11_hr", "0x00000000");
        data.SetString("tb_exception_dx11_err", "S_OK");
        data.SetString("tb_exception_dx11_loc", "none");
    }
}

// Available commit memory: what is free of memory and swap.
uint64_t AvailableBytes(bool* known) {
    ProcMemoryFigures memory{};
    *known = ProcFacts_ReadMemory(&memory);
    // Kilobytes become bytes: 1000 free and 24 of swap give 1024 << 10 = 1048576. A 0 with `known`
    // false means that nothing could be read, not that memory has run out.
    return *known ? (memory.availableKb + memory.swapFreeKb) << 10 : 0;
}

// Without this, the raise at the end of CrashSignal would enter CrashSignal again instead of
// ending the process.
void RestoreDefaultSignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// A fatal signal: its context becomes the exception's, and after the handler the signal is
// raised again with its default action, which ends the process.
void CrashSignal(int signal, siginfo_t* info, void* ucontext) {
    win32::CONTEXT context;
    win32::EXCEPTION_RECORD record;
    win32::ContextFromSignal(ucontext, &context);
    win32::ExceptionRecordFromSignal(signal, info, ucontext, &record);
    // Both records live in this stack frame, so the pointers hold only while ExceptionHandler
    // runs.
    const win32::EXCEPTION_POINTERS pointers{&record, &context};
    ExceptionHandler(&pointers);
    RestoreDefaultSignal(signal);
    // The signal is blocked while its own handler runs, so this one stays pending and takes effect
    // when the handler returns.
    raise(signal);
}

// An exception raised through the Windows layer: the context is the raiser's.
win32::LONG RaisedException(const win32::EXCEPTION_RECORD* record) {
    ucontext_t ucontext;
    // Records this function's own frame; the calls that led here lie further out on the same
    // stack.
    getcontext(&ucontext);
    win32::CONTEXT context;
    win32::ContextFromSignal(&ucontext, &context);
    const win32::EXCEPTION_POINTERS pointers{const_cast<win32::EXCEPTION_RECORD*>(record), &context};
    return ExceptionHandler(&pointers);
}

// std::terminate ends up here, for example after a C++ exception that nobody catches.
void OnTerminate() {
    CrashHandler_RuntimeError("Exception handling process was aborted abnormally\n", kExceptionTerminate);
}

// Only functions with a throw() list (older C++) can still reach it.
[[maybe_unused]] void OnUnexpected() {
    CrashHandler_RuntimeError("A function threw an exception that is not in its throw() specifier\n",
                              kExceptionUnexpected);
}

void OnPureCall() {
    CrashHandler_RuntimeError(
        "A pure virtual function call was performed (virtual function call in ctor or dtor)\n",
        kExceptionPureCall);
}

// The arguments are ignored, so each invalid parameter is reported with the same fixed text.
void OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
    CrashHandler_RuntimeError("A C runtime function was passed an invalid parameter\n",
                              kExceptionInvalidParameter);
}

void InstallRuntimeHandlers() {
    std::set_terminate(&OnTerminate);
#if __cplusplus <= 202002L // gone from the library after C++20
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::set_unexpected(&OnUnexpected);
#pragma GCC diagnostic pop
#endif
    win32::SetPurecallHandler(&OnPureCall);
    win32::SetInvalidParameterHandler(&OnInvalidParameter);
}

// Given to the reporter as its crash callback; it prints without stdio, like the rest of the crash
// path.
bool OnCrashReported() {
    CrashHandler_Print("Oh no, we crashed!\n");
    return true;
}

void InstallSignalHandlers() {
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    // An alternate stack belongs to the calling thread alone. Handlers on other threads run on
    // their ordinary stacks, although SA_ONSTACK is set for the whole process.
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &CrashSignal;
    // SA_SIGINFO gives CrashSignal its three arguments, and the context it converts is the third.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals) sigaction(signal, &action, nullptr);
}

// Committed up front, so that a crash short of memory can give it back.
void TakeReserve() {
    // A repeated installation keeps the block it already has.
    if (g_reserve != nullptr) return;
    void* block = mmap(nullptr, kReserveBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The reserve is optional: g_reserve stays null and the handler then has nothing to give back.
    if (block == MAP_FAILED) return;
    // Writing to the pages is what makes the kernel back them with memory; the mapping alone only
    // sets address space aside.
    std::memset(block, 0, kReserveBytes);
    g_reserve = block;
}

// Letters, digits, dots, hyphens and colons pass, so a port may follow the name. "host:8443" is
// accepted and "host/path" is not, which keeps the text from changing the path built after it. The
// cast is needed because isalnum is undefined for negative characters.
bool IsHostText(const char* text) {
    if (text == nullptr || text[0] == '\0') return false;
    for (const char* c = text; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '.' && *c != '-' && *c != ':')
            return false;
    return true;
}

// Accepts the usual GUID text without braces: hexadecimal groups of 8, 4, 4, 4 and 12 digits, with
// hyphens at indexes 8, 13, 18 and 23.
bool IsKeyText(const char* key) {
    if (key == nullptr || std::strlen(key) != 36) return false;
    for (int i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? key[i] != '-' : !std::isxdigit(static_cast<unsigned char>(key[i]))) return false;
    }
    return true;
}

void ReadUploadSettings(CrashUploadSettings* settings) {
    *settings = CrashUploadSettings{};
    if (const char* host = std::getenv("WYRM_CRASH_UPLOAD_HOST"); host != nullptr)
        std::snprintf(settings->host, sizeof settings->host, "%s", host);
    const char* keys = std::getenv("WYRM_CRASH_UPLOAD_KEYS");
    // Two keys of 36 characters and the slash between them make 73. Anything else leaves the keys
    // as initialised. The memcpy calls copy no terminator, so the strings rely on the
    // initialisation above to end them.
    if (keys != nullptr && std::strlen(keys) == 73 && keys[36] == '/') {
        std::memcpy(settings->keys[0], keys, 36);
        std::memcpy(settings->keys[1], keys + 37, 36);
    }
}

} // namespace

// Names the band by its upper bound in MiB: 200 MiB free gives 256, exactly 128 MiB also gives
// 256, and 512 MiB or more gives 0. ExceptionHandler treats 128 as out of memory.
int32_t CrashHandler_LowMemoryLevel(uint64_t availableBytes) {
    if (availableBytes < (128ull << 20)) return 128;
    if (availableBytes < (256ull << 20)) return 256;
    if (availableBytes < (512ull << 20)) return 512;
    return 0;
}

// Turns a POSIX locale name into the hyphenated form: "de_DE.UTF-8" stops at the dot and gives
// "de-DE". A null language, "C" and "POSIX" give an empty name.
void CrashHandler_LocaleName(const char* language, char* out, size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    if (language == nullptr || std::strcmp(language, "C") == 0 || std::strcmp(language, "POSIX") == 0) return;
    size_t length = 0;
    for (; language[length] != '\0' && language[length] != '.' && language[length] != '@'; ++length) {
        const char c = language[length];
        // One byte is kept for the terminator, so "de-DE" needs a size of 6. A name that breaks
        // off here is emptied as a whole, never left half copied.
        if (length + 1 >= size || (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')) {
            out[0] = '\0'; // not a locale name, or one that does not fit
            return;
        }
        out[length] = c == '_' ? '-' : c;
    }
    out[length] = '\0';
}

const char* ExceptionName(uint32_t code) {
    for (const ExceptionNameRow& row : kExceptionNames)
        if (row.code == code) return row.name;
    // Codes outside the table share one static buffer, so the text of one such code lasts only
    // until the next is formatted.
    return FormatWin32Error(g_exceptionName, sizeof g_exceptionName, code);
}

// True with an empty address means that uploading is not configured; false means that the address
// did not fit or `size` is 0. In a buffer of at least one byte the result is either the whole
// address or "".
bool CrashUpload_Address(const CrashUploadSettings& settings, char* address, size_t size) {
    if (size == 0) return false;
    address[0] = '\0';
    if (!IsHostText(settings.host) || !IsKeyText(settings.keys[0]) || !IsKeyText(settings.keys[1]))
        return true;
    const int length = std::snprintf(address, size, "https://%s/crashrecorder/rest/recv/upload/v1/%s/%s",
                                     settings.host, settings.keys[0], settings.keys[1]);
    // snprintf returns the length it wanted, so a value of `size` or more means that the address
    // was cut.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        address[0] = '\0';
        return false;
    }
    return true;
}

void CrashHandler_Print(const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        // write may take only part of the text, so the loop sends the rest. An error or a zero
        // ends it, so a closed standard error cannot hold up the crash path.
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void CrashHandler_RuntimeError(const char* text, uint32_t code) {
    // Writes out what stdio still buffers first, since a process ended by a signal does not flush
    // its streams.
    std::fflush(nullptr);
    CrashHandler_Print(text);
    // The text's address travels as the only exception parameter, so the text must stay valid
    // while the exception is handled. The callers here pass literals.
    const uintptr_t parameter = reinterpret_cast<uintptr_t>(text);
    win32::RaiseException(code, win32::EXCEPTION_NONCONTINUABLE, 1, &parameter);
}

void CrashHandler_Disable() {
    g_disabled.store(1);
}

void CrashHandler_SetSkipReport(bool skip) {
    g_skipReport.store(skip ? 1 : 0);
}

bool CrashHandler_GetSkipReport() {
    return g_skipReport.load() != 0;
}

// Either callback may be null: ExceptionHandler tests each one before it calls it.
void CrashData_SetCallbacks(CrashDataCallback write, CrashDataPostCallback after) {
    g_writeCallback.store(write);
    g_postCallback.store(after);
}

void CrashData_InstallCallbacks() {
    CrashData_SetCallbacks(&CrashData_Write, &CrashData_WriteNothing);
}

void BrxClient_Install() {
    InstallRuntimeHandlers();
    win32::SetUnhandledExceptionFilter(&RaisedException);
    InstallSignalHandlers();
    TakeReserve();
    // Must be done before crash data can be recorded, since the handler only writes into this
    // context and does not set it up.
    kdx::StructuredData::CrashWriterContext_Init(&g_crashContext, g_crashArea, sizeof g_crashArea);
    if (!CrashFile_SetUp())
        std::fprintf(stderr, "crash data cannot be kept: no crash folder under Saved Games\n");
    SystemInfo_Capture();

    std::fprintf(stderr, "brxLibraryPath: %s\n", kLibraryFolder);
    char locale[kLocaleBytes] = {};
    const char* language = std::getenv("LC_ALL");
    // LC_ALL outranks LANG, and an empty value counts as unset. With neither variable, the null
    // pointer gives an empty locale.
    if (language == nullptr || language[0] == '\0') language = std::getenv("LANG");
    CrashHandler_LocaleName(language, locale, sizeof locale);
    CrashUploadSettings settings;
    ReadUploadSettings(&settings);
    char uploadAddress[512];
    // The answer needs no check, because a failure also leaves the address empty.
    CrashUpload_Address(settings, uploadAddress, sizeof uploadAddress);

    // Loaded once per process.
    BrxResult result = BrxLibrary::Get().IsLoaded() ? BrxResult{true, ""}
                                                    : BrxLibrary::Get().LoadFromDirectory(kLibraryFolder);
    if (result.ok) {
        const char* const attachments[] = {"./settings.ini", ""};
        result = BrxClient::startHandler(
            BrxStartArguments{kLibraryFolder, CrashFile_Directory(), uploadAddress, locale, "Wyrmfall",
                              "./exec/PC_ICON_256.png", attachments, &OnCrashReported});
    }
    // Not fatal: the handlers installed above still print the crash and write the data file
    // without the reporter.
    if (!result.ok) std::fprintf(stderr, "BrxClient::startHandler: %s\n", result.message);
}

// Returns 0 on each path that returns, leaving the end of the process to the caller: CrashSignal
// raises its signal again, and RaisedException passes the 0 on.
int32_t ExceptionHandler(const win32::EXCEPTION_POINTERS* exceptionPointers) {
    if (g_disabled.load() != 0) return 0;
    Crash_MarkProcessCrashing();
    const int32_t self = ThreadId();
    int32_t holder = 0;
    // Only the change from 0 succeeds, and it is never undone. On failure the exchange stores the
    // current owner in `holder`, which tells a crash inside the handler from one on another
    // thread. The other thread must not return, or its own signal could end the process while the
    // first report is still being written.
    if (!g_crashLock.compare_exchange_strong(holder, self)) {
        if (holder == self) return 0; // a crash inside the handler: let the process end
        for (;;) CpuPause();          // only the first crash is reported
    }
    const win32::EXCEPTION_RECORD* record =
        exceptionPointers != nullptr ? exceptionPointers->ExceptionRecord : nullptr;
    // A crash without a record counts as code 0. The later test for kExceptionD3DDebug reads the
    // record without a null check and relies on that constant not being 0.
    const uint32_t code = record != nullptr ? record->ExceptionCode : 0;

    bool known = false;
    const uint64_t available = AvailableBytes(&known);
    // Unreadable figures count as level 0, so a failed read does not bring up the out-of-memory
    // dialog.
    const int32_t level = known ? CrashHandler_LowMemoryLevel(available) : 0;
    CrashPrintf("\n[ExceptionHandler] tb_pcdx_memglbl_LowMem: %d  Avail: %.0f mb\n", level,
                static_cast<double>(available) / (1024.0 * 1024.0));
    // Freed after the figures were taken, so the level describes memory as the crash found it, and
    // before the dialog, stack walk and callbacks that may need some.
    if (g_reserve != nullptr) {
        CrashHandler_Print("\n[ExceptionHandler] free reserve\n");
        munmap(g_reserve, kReserveBytes);
        g_reserve = nullptr;
    }
    if ((code & 0xFFFF) == kExceptionOutOfMemoryLow || level == 128) {
        CrashHandler_Print("\n[ExceptionHandler] show oom dialog\n");
        win32::MessageBoxA(nullptr, "Not enough available memory", "Wyr: Out of Memory",
                           win32::MB_OK | win32::MB_TOPMOST);
    }

    // The stack text: one return address a line.
    uint64_t frames[kStackFrames];
    const int32_t count = CaptureStackFromException(frames, kStackFrames, exceptionPointers);
    // A line takes 21 characters: two spaces, "0x", 16 digits and the newline. All 64 frames need
    // 1344 of the 1536 bytes, so the size test in the loop drops none.
    char stack[kStackFrames * 24] = {};
    size_t used = 0;
    for (int32_t i = 0; i < count && used + 24 < sizeof stack; ++i)
        used += static_cast<size_t>(std::snprintf(stack + used, sizeof stack - used, "  0x%016llx\n",
                                                  static_cast<unsigned long long>(frames[i])));
    CrashHandler_Print("\n\n!!!\n\n");
    // The stack's 1344 characters, a name of up to 511 and the 41 around them make 1896, which
    // fits the buffer in CrashPrintf. More frames or a longer name buffer would need a larger one
    // there.
    CrashPrintf("Application Crashed here (0x%08x) %s:\n\n%s", code, ExceptionName(code), stack);
    if (code == kExceptionD3DDebug && record->NumberParameters >= 3) {
        // Parameter 0 holds the severity itself, while 1 and 2 are addresses, of the message id
        // and of the text.
        const auto* messageId = reinterpret_cast<const uint32_t*>(record->ExceptionInformation[1]);
        CrashPrintf("\nD3D exception: %s (severity %u, message id %u)\n", TextParameter(record, 2),
                    static_cast<uint32_t>(record->ExceptionInformation[0]),
                    messageId != nullptr ? *messageId : 0u);
    }

    {
        // Lives only to the end of this block, where closing it hands the data over.
        // CrashFile_Write has to stay outside the block, since it reads what was handed over.
        StructuredWindowsData data(&g_crashContext);
        WriteExceptionKeys(data, record, level);
        if (CrashDataCallback write = g_writeCallback.load()) {
            write(&data);
            CrashPrintf("g_StructuredData data_start 0x%zx bytes_used %zd max_size %zd\n",
                        reinterpret_cast<size_t>(g_crashContext.dataStart),
                        static_cast<ssize_t>(g_crashContext.used.load()),
                        static_cast<ssize_t>(g_crashContext.capacity));
        }
        if (CrashDataPostCallback after = g_postCallback.load()) after();
        // Only a build whose number is the boot options' change list is an official one.
        if (g_skipReport.load() == 0 && ver::getBuildNumber() == BootOptions_Get().build.codeChangelist) {
            const BrxResult notified = BrxClient::notifyHandler(exceptionPointers);
            if (!notified.ok) CrashPrintf("oops: %s\n", notified.message);
        }
    } // closed and handed over

    char path[kCrashPathSize];
    // Runs for each crash that gets this far, also when reports are skipped or the build number
    // differs, because that test guards only the notification.
    if (CrashFile_Write(g_crashContext.handedData.load(), g_crashContext.handedLength.load(), path,
                        sizeof path))
        CrashPrintf("[ExceptionHandler] crash data: %s\n", path);
    else
        CrashHandler_Print("[ExceptionHandler] the crash data could not be kept\n");
    return 0;
}
