/*
 * Maps the Win32 and run-time library environment calls onto getenv, setenv and unsetenv, turning
 * failures into a last error or, for PutEnvironmentString, into -1 alone.
 */
#include "shim/win32/environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace win32 {

DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size) {
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    size_t length = std::strlen(value);
    // The terminator needs room too: "abc" with size 3 returns 4 and copies nothing, while size 4
    // copies it and returns 3.
    if (buffer == nullptr || length >= size) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, value, length + 1);
    return static_cast<DWORD>(length);
}

BOOL SetEnvironmentVariableA(const char* name, const char* value) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int result = value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    if (result != 0) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

int PutEnvironmentString(const char* text) {
    const char* equals = text != nullptr ? std::strchr(text, '=') : nullptr;
    if (equals == nullptr || equals == text) return -1;
    // setenv needs a terminated name, so the part before the first '=' is copied out. Later ones
    // belong to the value: "A=b=c" sets A to "b=c".
    std::string name(text, equals);
    // "NAME=" removes the variable, as the run-time library does.
    int result = equals[1] == '\0' ? unsetenv(name.c_str()) : setenv(name.c_str(), equals + 1, 1);
    return result == 0 ? 0 : -1;
}

} // namespace win32
