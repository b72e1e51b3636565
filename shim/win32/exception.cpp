#include "shim/win32/exception.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace win32 {
namespace {

std::atomic<UnhandledExceptionFilter> g_filter{nullptr};

std::mutex g_boxLock;
MessageBoxRecord g_lastBox{};

void CopyText(char* out, size_t size, const char* text) {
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
    for (DWORD i = 0; i < record.NumberParameters; ++i) record.ExceptionInformation[i] = arguments[i];
    std::fprintf(stderr, "Unhandled exception 0x%08X\n", code);
    std::fflush(stderr);
    if (UnhandledExceptionFilter filter = g_filter.load()) filter(&record);
    std::abort();
}

int MessageBoxA(void*, const char* text, const char* caption, unsigned) {
    std::lock_guard guard(g_boxLock);
    CopyText(g_lastBox.text, sizeof(g_lastBox.text), text);
    CopyText(g_lastBox.caption, sizeof(g_lastBox.caption), caption);
    ++g_lastBox.count;
    std::fprintf(stderr, "%s: %s\n", g_lastBox.caption, g_lastBox.text);
    return IDOK;
}

MessageBoxRecord GetLastMessageBox() {
    std::lock_guard guard(g_boxLock);
    return g_lastBox;
}

} // namespace win32
