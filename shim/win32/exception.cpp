/*
 * Keeps the process-wide failure handlers and ends the process once the matching one has run.
 * Handlers sit in atomics, so they can be swapped while another thread raises a failure, and each
 * setter returns the previous one for restoring later. Message boxes are only recorded and
 * printed, with a mutex guarding the record.
 */
#include "shim/win32/exception.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <unistd.h>

namespace win32 {
namespace {

std::atomic<UnhandledExceptionFilter> g_filter{nullptr};
std::atomic<PurecallHandler> g_purecallHandler{nullptr};
std::atomic<InvalidParameterHandler> g_invalidParameterHandler{nullptr};

std::mutex g_boxLock;
MessageBoxRecord g_lastBox{};

void CopyText(char* out, size_t size, const char* text) {
    // `size` must be at least 1, since one byte is kept for the terminator. Longer text is cut and
    // null becomes empty.
    size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
    if (length > 0) std::memcpy(out, text, length);
    out[length] = '\0';
}

} // namespace

UnhandledExceptionFilter SetUnhandledExceptionFilter(UnhandledExceptionFilter filter) {
    return g_filter.exchange(filter);
}

void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments, const uintptr_t* arguments) {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = code;
    record.ExceptionFlags = flags;
    record.NumberParameters =
        numberOfArguments < EXCEPTION_MAXIMUM_PARAMETERS ? numberOfArguments : EXCEPTION_MAXIMUM_PARAMETERS;
    // `arguments` must hold at least the clamped count of values; it is not read when that count
    // is 0.
    for (DWORD i = 0; i < record.NumberParameters; ++i) record.ExceptionInformation[i] = arguments[i];
    std::fprintf(stderr, "Unhandled exception 0x%08X\n", code);
    std::fflush(stderr);
    // The filter's result is ignored: even if it returns, the process aborts.
    if (UnhandledExceptionFilter filter = g_filter.load()) filter(&record);
    std::abort();
}

PurecallHandler SetPurecallHandler(PurecallHandler handler) {
    return g_purecallHandler.exchange(handler);
}

InvalidParameterHandler SetInvalidParameterHandler(InvalidParameterHandler handler) {
    return g_invalidParameterHandler.exchange(handler);
}

void InvalidParameter(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                      unsigned line) {
    if (InvalidParameterHandler handler = g_invalidParameterHandler.load())
        handler(expression, function, file, line, 0);
    std::abort();
}

int MessageBoxA(void*, const char* text, const char* caption, unsigned) {
    std::lock_guard guard(g_boxLock);
    CopyText(g_lastBox.text, sizeof(g_lastBox.text), text);
    CopyText(g_lastBox.caption, sizeof(g_lastBox.caption), caption);
    ++g_lastBox.count;
    std::fprintf(stderr, "%s: %s\n", g_lastBox.caption, g_lastBox.text);
    // Nobody is asked, so the caller goes on at once as if OK had been pressed.
    return IDOK;
}

MessageBoxRecord GetLastMessageBox() {
    std::lock_guard guard(g_boxLock);
    // The copy is made before the guard releases the lock, so text and count belong to the same
    // box.
    return g_lastBox;
}

} // namespace win32

// Every vtable slot of a pure virtual function points here, so a call through one made while
// the object is being built or destroyed lands in the installed handler.
extern "C" void __cxa_pure_virtual() {
    if (win32::PurecallHandler handler = win32::g_purecallHandler.load()) handler();
    constexpr char kText[] = "pure virtual method called\n";
    // Writes straight to the descriptor, bypassing stdio's buffers and locks; the - 1 leaves out
    // the terminating NUL.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
    std::terminate();
}
