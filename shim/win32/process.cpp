/*
 * Answers Win32 process calls with Linux ones: getpid, the /proc/self/exe link, process_vm_readv
 * and _exit, plus a fixed table of error texts. Calls that take a process handle accept the
 * current process's handle alone and refuse others before reading a path or memory. Results go
 * straight into the caller's buffers, with fixed stack or constant storage in between. A failing
 * call leaves its cause in SetLastError and returns FALSE or 0.
 */
#include "shim/win32/process.h"

#include "shim/win32/text_conversion.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <sys/uio.h>
#include <unistd.h>

namespace win32 {

namespace {

struct MessageText {
    DWORD code;
    const char* text;
};

// The texts Windows gives for the error codes this layer reports.
constexpr MessageText kMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {50, "The request is not supported.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {203, "The system could not find the environment option that was entered.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {288, "Attempt to release mutex not owned by caller.\r\n"},
    {298, "Too many posts were made to a semaphore.\r\n"},
    {299, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed.\r\n"},
    {487, "Attempt to access invalid address.\r\n"},
    {998, "Invalid access to memory location.\r\n"},
    {1004, "Invalid flags.\r\n"},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1150, "The specified program requires a newer version of Windows.\r\n"},
    {1812, "The specified image file did not contain a resource section.\r\n"},
    {1813, "The specified resource type cannot be found in the image file.\r\n"},
    {4390, "The file or directory is not a reparse point.\r\n"},
};

bool IsCurrentProcess(HANDLE process) {
    return process == GetCurrentProcess();
}

// Plain copy for systems that refuse process_vm_readv on oneself; it can fault.
__attribute__((no_sanitize("address"))) void CopyDirect(const void* address, void* buffer, size_t size) {
    // The volatile reads keep the compiler from turning this loop into a memcpy call, which
    // AddressSanitizer would check in spite of the attribute on this function.
    const volatile unsigned char* from = static_cast<const volatile unsigned char*>(address);
    unsigned char* to = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
}

} // namespace

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

BOOL QueryFullProcessImageNameA(HANDLE process, DWORD flags, char* name, DWORD* size) {
    if (!IsCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (flags != 0 || name == nullptr || size == nullptr || *size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // readlink adds no NUL and cuts a long path without an error, so a result that fills the whole
    // array may be truncated and is refused.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The NUL needs room too: a 10-character path needs a *size of at least 11. On this failure
    // *size keeps the value the caller gave.
    if (static_cast<DWORD>(length) + 1 > *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(name, path, static_cast<size_t>(length));
    name[length] = '\0';
    *size = static_cast<DWORD>(length);
    return TRUE;
}

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, char* buffer, DWORD size, void*) {
    if ((flags & ~(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS)) != 0 ||
        (flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const MessageText& message : kMessages) {
        if (message.code != messageId) continue;
        size_t length = std::strlen(message.text);
        // The copy includes the NUL but the returned length does not: "Access is denied.\r\n" has
        // 19 characters, so it needs a size of 20 and returns 19.
        if (length + 1 > size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, message.text, length + 1);
        return static_cast<DWORD>(length);
    }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}

BOOL ReadProcessMemory(HANDLE process, const void* address, void* buffer, size_t size, size_t* bytesRead) {
    // Cleared before any check, so a refused handle or a failed read reports 0 bytes.
    if (bytesRead != nullptr) *bytesRead = 0;
    if (!IsCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (size == 0) return TRUE;
    iovec local{buffer, size};
    iovec remote{const_cast<void*>(address), size};
    // The kernel does the copying, so an unreadable address comes back as an error or a short
    // count instead of raising a signal in this thread.
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
        // Sandboxes may forbid the call; fall back to a plain read (which can fault).
        CopyDirect(address, buffer, size);
        got = static_cast<ssize_t>(size);
    }
    if (got < 0) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    if (bytesRead != nullptr) *bytesRead = static_cast<size_t>(got);
    // A short read is a failure, but its count has already been stored, so the caller can tell how
    // much of the buffer is filled.
    if (static_cast<size_t>(got) != size) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    return TRUE;
}

int ExitStatusFor(DWORD exitCode) {
    int status = static_cast<int>(exitCode & 0xFF);
    // Code 256 has a low byte of 0 and becomes 1, 0x1FF becomes 255, and 0 stays 0.
    return exitCode != 0 && status == 0 ? 1 : status;
}

void ExitProcess(DWORD exitCode) {
    // _exit skips atexit handlers and static destructors and does not flush stdio buffers, so
    // output still held there is lost.
    _exit(ExitStatusFor(exitCode));
}

} // namespace win32
