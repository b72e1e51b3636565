#include "lua/lua_error_report.h"

#include "core/system/debug_output.h"
#include "lua/lua_api.h"
#include "lua/lua_client_base.h"
#include "lua/lua_heap.h"
#include "lua/lua_neighbours.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kReportSize = 1152;
constexpr size_t kTracebackSize = 1024;

void Append(char* buffer, size_t size, size_t* used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void Append(char* buffer, size_t size, size_t* used, const char* format, ...) {
    if (*used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + *used, size - *used, format, args);
    va_end(args);
    if (n > 0) *used = std::min(size - 1, *used + static_cast<size_t>(n));
}

// Writes text the report built line by line through the terminal writer, so names and messages
// from scripts and packages reach the terminal with their control bytes shown escaped.
void PrintLines(const char* text) {
    char line[kReportSize + 2];
    while (*text != '\0') {
        const char* end = std::strchr(text, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
        const size_t kept = std::min(length, sizeof line - 2);
        std::memcpy(line, text, kept);
        line[kept] = '\n';
        line[kept + 1] = '\0';
        tb::WriteToTerminal(stdout, line);
        text += length + (end != nullptr ? 1 : 0);
    }
}

} // namespace

size_t LuaFormatTraceback(lua_State* L, char* buffer, size_t size, const char* separator) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    size_t used = 0;
    if (L == nullptr) return 0;
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
        // "S", "l" and "n" read what exists; "f" and "L" would push or allocate.
        if (lua_getinfo(L, "Sln", &ar) == 0) break;
        if (level > 0) Append(buffer, size, &used, "%s", separator);
        if (ar.currentline > 0)
            Append(buffer, size, &used, "%s:%d: ", ar.short_src, ar.currentline);
        else
            Append(buffer, size, &used, "%s: ", ar.short_src);
        if (ar.namewhat != nullptr && *ar.namewhat != '\0')
            Append(buffer, size, &used, "in %s '%s'", ar.namewhat, ar.name != nullptr ? ar.name : "?");
        else if (ar.what != nullptr && *ar.what == 'm')
            Append(buffer, size, &used, "in main chunk");
        else if (ar.what != nullptr && *ar.what == 'C')
            Append(buffer, size, &used, "in a C function");
        else
            Append(buffer, size, &used, "in function <%s:%d>", ar.short_src, ar.linedefined);
    }
    return used;
}

int LuaPanicHandler(lua_State* L) {
    const LuaClientBase* client = LuaClientBase::FromState(L);
    const char* message =
        lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
    char text[kReportSize + kTracebackSize];
    size_t used = 0;
    Append(text, sizeof text, &used, "Running VM %s: Unrecoverable Lua error\n%s\n",
           client != nullptr ? client->DisplayName() : "?", message);
    char traceback[kTracebackSize];
    LuaFormatTraceback(L, traceback, sizeof traceback, "\n");
    Append(text, sizeof text, &used, "stack traceback:\n%s\n", traceback);
    // The message is the script's: one line, whatever it holds.
    char line[kReportSize];
    std::snprintf(line, sizeof line, "Running VM %s: Unrecoverable Lua error\n",
                  client != nullptr ? client->DisplayName() : "?");
    tb::WriteToTerminal(stdout, line);
    std::snprintf(line, sizeof line, "%s\n", message);
    tb::WriteToTerminal(stdout, line);
    tb::WriteToTerminal(stdout, "stack traceback:\n");
    PrintLines(traceback);
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.recordError != nullptr) hooks.recordError(text);
    std::fflush(stdout);
    std::abort();
}

void LuaReportOutOfMemory(const LuaClientBase* client, size_t oldSize, size_t newSize) {
    char traceback[kTracebackSize];
    LuaFormatTraceback(client->state, traceback, sizeof traceback, "\n");
    char report[kReportSize];
    std::snprintf(report, sizeof report, "Lua out of memory -- stack traceback:\n%s", traceback);
    PrintLines(report);
    const LuaHeap* heap = client->heap;
    const float megabytes = static_cast<float>(heap != nullptr ? heap->size : 0) * (1.0f / 1048576.0f);
    std::snprintf(
        report, sizeof report,
        "Lua out of memory for WAD '%s'. Heap size is %0.2f MB.\n(%d bytes free / %d largest block. "
        "Tried to %s %zu bytes.)\nPlease increase the heap size or reduce Lua memory usage.",
        client->DisplayName(), static_cast<double>(megabytes),
        static_cast<int>(heap != nullptr ? heap->FreeBytes() : 0),
        static_cast<int>(heap != nullptr ? heap->TopSize() : 0), oldSize != 0 ? "realloc" : "allocate",
        newSize);
    PrintLines(report);
}
