/*
 * Reads integers from the process environment and writes formatted values to it, working in fixed
 * stack buffers.
 */
#include "core/threads/environment.h"

#include "shim/win32/environment.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t Env_GetInt(const char* name) {
    char buffer[64];
    win32::DWORD length = win32::GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    // On success the length excludes the NUL; when the buffer is too small it is the size needed,
    // NUL included. 63 characters give 63 and pass, 64 give 65 and yield 0.
    if (length == 0 || length >= sizeof(buffer)) return 0;
    return std::atoi(buffer);
}

bool Env_SetFormatted(const char* name, const char* format, ...) {
    char text[4096];
    int prefix = std::snprintf(text, sizeof(text), "%s=", name);
    if (prefix < 0 || static_cast<size_t>(prefix) >= sizeof(text)) return false;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + prefix, sizeof(text) - prefix, format, args);
    va_end(args);
    text[sizeof(text) - 1] = '\0';
    // One buffer serves both calls: for the name "PATH" the prefix is 5, so text + 5 is the value
    // alone and text the whole "PATH=value".
    bool accepted = win32::SetEnvironmentVariableA(name, text + prefix) != win32::FALSE;
    win32::PutEnvironmentString(text);
    return accepted;
}
