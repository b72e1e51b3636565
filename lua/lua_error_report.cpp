/*
 * Turns the state of a failing or running Lua VM into text. LuaFormatCallStack does the central
 * work, writing into a fixed buffer the caller owns; the traceback, the current call stack, the
 * panic handler and the out-of-memory report build on it. LuaRunningStateScope keeps a per-thread
 * stack of entered states, which lets LuaCurrentCallStackText work without being handed one. On a
 * panic the text goes to the crash context first, then to the terminal, and last to the
 * replaceable stop function.
 */
#include "lua/lua_error_report.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_heap.h"
#include "lua/lua_neighbours.h"
#include "platform/crash/crash_context.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Larger than the traceback buffer so that a heading fits in front: the out-of-memory heading
// takes 38 characters, and with up to 1023 of traceback and the terminator that makes 1062.
constexpr size_t kReportSize = 1152;
constexpr size_t kTracebackSize = 1024;

void Append(char* buffer, size_t size, size_t* used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Keeps *used at size - 1 or below, so calls can be chained without checking each one. vsnprintf
// returns the length it wanted to write, hence the clamp: with size 10 and 6 used, an 8-character
// text stores 3 characters and *used becomes 9, not 14. Later calls then do nothing.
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
        // Leaves room for the newline and the terminator. The tail of a longer line is dropped,
        // since text advances by the full length and not by the part kept.
        const size_t kept = std::min(length, sizeof line - 2);
        std::memcpy(line, text, kept);
        line[kept] = '\n';
        line[kept + 1] = '\0';
        tb::WriteToTerminal(stdout, line);
        text += length + (end != nullptr ? 1 : 0);
    }
}

constexpr int32_t kRunningStatesKept = 16;
thread_local lua_State* t_runningStates[kRunningStatesKept];
// Counts all open scopes, including those beyond the states kept in the array.
thread_local int32_t t_runningDepth = 0;

void DefaultPanicStop(const char*) {
    // Flushes all open output streams first, because abort need not do so.
    std::fflush(nullptr);
    std::abort();
}
constinit LuaPanicStop g_panicStop = &DefaultPanicStop;

bool Full(size_t used, size_t size) {
    return used + 1 >= size;
}

// A named chunk shows its shortened name; a chunk loaded from a string (its source is the text
// itself) shows Lua's own short form instead of its code.
const char* ShownSource(const lua_Debug& ar) {
    if (ar.source != nullptr && (ar.source[0] == '@' || ar.source[0] == '='))
        return LuaShortSourcePath(ar.source);
    return ar.short_src;
}

// The deepest level that exists (-1 for none): levels 1, 2, 4 ... until one is missing, then a
// bisection between the last present and the first missing one.
int DeepestLevel(lua_State* L) {
    lua_Debug ar;
    if (lua_getstack(L, 0, &ar) == 0) return -1;
    int present = 0;
    int missing = 1;
    while (lua_getstack(L, missing, &ar) != 0) {
        present = missing;
        // Also keeps the doubling from overflowing an int.
        if (missing > (1 << 29)) return present; // no stack is that deep
        missing *= 2;
    }
    // Holds throughout: level present exists and level missing does not. With levels 0 to 6, the
    // doubling ends at present 4 and missing 8; the bisection finds 6 there and 7 not, and returns
    // 6.
    while (missing - present > 1) {
        const int middle = present + (missing - present) / 2;
        if (lua_getstack(L, middle, &ar) != 0)
            present = middle;
        else
            missing = middle;
    }
    return present;
}

void HashText(uint64_t* h, const char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) *h = detail::HashStep<uint64_t>(*h, static_cast<unsigned char>(*text));
}

} // namespace

// Returns a pointer into source, or a literal for null, so the result lives no longer than source
// does. "@c:/gameart/scripts/ai/boss.lua" gives "ai/boss.lua"; "gameart/main.lua" has no further
// component to skip and gives "main.lua". Without the marker only a leading '@' or '=' is removed.
const char* LuaShortSourcePath(const char* source) {
    if (source == nullptr) return "";
    const char* marker = std::strstr(source, "gameart\\");
    if (marker == nullptr) marker = std::strstr(source, "gameart/");
    if (marker != nullptr) {
        // Either spelling of the marker has the same length, so one strlen serves both.
        const char* rest = marker + std::strlen("gameart/");
        // One more component with the separator that ends it; the scan stops at the end.
        const char* at = rest;
        while (*at != '\0' && *at != '/' && *at != '\\') ++at;
        return *at != '\0' ? at + 1 : rest;
    }
    return source[0] == '@' || source[0] == '=' ? source + 1 : source;
}

// Cuts the name to size - 1 characters, terminates it and returns the length written. A null or
// zero-sized buffer is left untouched.
size_t LuaFormatSourceName(char* out, size_t size, const char* source) {
    if (out == nullptr || size == 0) return 0;
    const char* shown = LuaShortSourcePath(source);
    size_t n = 0;
    for (; shown[n] != '\0' && n + 1 < size; ++n) out[n] = shown[n] == '\\' ? '/' : shown[n];
    out[n] = '\0';
    return n;
}

// Hashes the contents of the strings and not their addresses, so equal stacks give equal values
// wherever Lua placed the text. Null entries give 0, as does a count of 0.
uint64_t LuaCallStackRecord::Hash(const LuaCallStackRecord& record) {
    uint64_t h = 0;
    for (int32_t i = 0; record.entries != nullptr && i < record.count; ++i) {
        const lua_Debug& e = record.entries[i];
        HashText(&h, e.name);
        HashText(&h, e.namewhat);
        HashText(&h, e.what);
        HashText(&h, e.source);
        // Unsigned, so the -1 of a function without line information shifts cleanly. Taking the
        // bytes low end first makes the result independent of the machine's byte order.
        const uint32_t line = static_cast<uint32_t>(e.currentline);
        for (int b = 0; b < 4; ++b)
            h = detail::HashStep<uint64_t>(h, static_cast<unsigned char>(line >> (8 * b)));
    }
    return h;
}

size_t LuaFormatCallStack(lua_State* L, char* out, size_t capacity, const char* separator,
                          LuaCallStackRecord* record) {
    // The record's count is read as the capacity of entries and then reused for the number filled
    // in. It is zeroed ahead of the early returns, so a failed call leaves an empty record.
    const int32_t room = record != nullptr ? record->count : 0;
    if (record != nullptr) record->count = 0;
    if (out == nullptr || capacity == 0) return 0;
    out[0] = '\0';
    if (L == nullptr) return 0;
    if (separator == nullptr) separator = "";
    size_t used = 0;
    const int last = DeepestLevel(L);
    lua_Debug ar;
    for (int level = 0; level <= last && !Full(used, capacity); ++level) {
        if (last > kLuaCallStackWhole && level == kLuaCallStackEnds) {
            Append(out, capacity, &used, "%s  ...", separator);
            // Jumps to the last levels of a deep stack. If kLuaCallStackEnds were 10 and the
            // deepest level 30, levels 0 to 9 would be shown, then 21 to 30. The skipped levels
            // are missing from the record too.
            level = last - (kLuaCallStackEnds - 1);
        }
        // "S", "l", "n" and "t" read what exists; "f" and "L" would push or allocate.
        if (lua_getstack(L, level, &ar) == 0 || lua_getinfo(L, "Slnt", &ar) == 0) break;
        // The copied entry still points at strings owned by the Lua state, so it must be used
        // before that state runs on.
        if (record != nullptr && record->count < room) record->entries[record->count++] = ar;
        const char* source = ShownSource(ar);
        Append(out, capacity, &used, "%s  %s:", separator, source);
        if (ar.currentline > 0) Append(out, capacity, &used, "%d:", ar.currentline);
        Append(out, capacity, &used, " in ");
        // An empty namewhat means Lua found no name for the function; the kind of function then
        // decides the wording. A named one reads like "ai/boss.lua:42: in function 'Update'".
        if (ar.namewhat != nullptr && *ar.namewhat != '\0')
            Append(out, capacity, &used, "function '%s'", ar.name != nullptr ? ar.name : "?");
        else if (ar.what != nullptr && *ar.what == 'm')
            Append(out, capacity, &used, "main chunk");
        else if (ar.what != nullptr && *ar.what == 'C')
            Append(out, capacity, &used, "[C function]");
        else
            Append(out, capacity, &used, "function <%s:%d>", source, ar.linedefined);
        if (ar.istailcall != 0) Append(out, capacity, &used, "%s  (...tail calls...)", separator);
    }
    return used;
}

size_t LuaFormatTraceback(lua_State* L, char* buffer, size_t size, const char* separator) {
    return LuaFormatCallStack(L, buffer, size, separator, nullptr);
}

// The depth grows even when the array is full, so that the destructor's decrement always matches.
// Scopes must therefore close in reverse order on the thread that opened them.
LuaRunningStateScope::LuaRunningStateScope(lua_State* L) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    TB_ASSERT(hooks.stateParked == nullptr || !hooks.stateParked(L),
              "Lua state %p entered while its creature's spawn is parked", static_cast<void*>(L));
    if (t_runningDepth < kRunningStatesKept) t_runningStates[t_runningDepth] = L;
    ++t_runningDepth;
}

LuaRunningStateScope::~LuaRunningStateScope() {
    --t_runningDepth;
}

size_t LuaCurrentCallStackText(char* out, size_t size, const char* separator) {
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    if (t_runningDepth <= 0) return 0;
    // Beyond 16 nested scopes the innermost state was not stored, so the last one kept is used:
    // depth 20 reads index 15.
    const int32_t top = t_runningDepth <= kRunningStatesKept ? t_runningDepth - 1 : kRunningStatesKept - 1;
    return LuaFormatCallStack(t_runningStates[top], out, size, separator, nullptr);
}

// Null brings the default back, so g_panicStop is never null. The previous function is returned so
// that a caller can restore it.
LuaPanicStop LuaSetPanicStop(LuaPanicStop stop) {
    const LuaPanicStop previous = g_panicStop;
    g_panicStop = stop != nullptr ? stop : &DefaultPanicStop;
    return previous;
}

int LuaPanicHandler(lua_State* L) {
    const LuaClientBase* client = LuaClientBase::FromState(L);
    // Strings and numbers have a text (a number converted in its stack slot); nothing else does.
    const int type = lua_type(L, -1);
    const char* message = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, -1) : "";
    if (message == nullptr) message = "";
    const char* name = client != nullptr ? client->DisplayName() : "?";
    char text[kLuaPanicTextSize];
    size_t used = 0;
    // Limited to the header's share of the buffer, so a very long message can't crowd out the call
    // stack.
    Append(text, kLuaPanicHeaderSize, &used, "Running VM %s: Unrecoverable Lua error\n%s\n", name, message);
    const size_t header = used;
    lua_Debug entries[kLuaPanicCaptureEntries];
    LuaCallStackRecord record{entries, kLuaPanicCaptureEntries};
    used += LuaFormatCallStack(L, text + used, sizeof text - used, "\n", &record);
    // Done before any printing and before the stop function, which may not return.
    CrashContext_SetLuaCallstack(LuaCallStackRecord::Hash(record), text);
    // The name and the message are the script's: each reaches the terminal as one line with its
    // control bytes shown escaped, and the call stack line by line after them.
    char line[kReportSize];
    std::snprintf(line, sizeof line, "Running VM %s: Unrecoverable Lua error\n", name);
    tb::WriteToTerminal(stdout, line);
    std::snprintf(line, sizeof line, "%s\n", message);
    tb::WriteToTerminal(stdout, line);
    PrintLines(text + header);
    std::fflush(stdout);
    // The text is a local buffer, valid only during this call. Should a replacement stop function
    // return, Lua itself aborts after the panic handler.
    g_panicStop(text);
    return 0;
}

// Works from stack buffers and a stack walk that asks Lua for no memory, since the heap is
// exhausted. The client must not be null; without a heap the sizes are reported as 0.
void LuaReportOutOfMemory(const LuaClientBase* client, size_t oldSize, size_t newSize) {
    char traceback[kTracebackSize];
    LuaFormatTraceback(client->state, traceback, sizeof traceback, "\n");
    char report[kReportSize];
    std::snprintf(report, sizeof report, "Lua out of memory -- stack traceback:\n%s", traceback);
    PrintLines(report);
    const LuaHeap* heap = client->heap;
    const float megabytes = static_cast<float>(heap != nullptr ? heap->size : 0) * (1.0f / 1048576.0f);
    // Reuses the report buffer, whose first text has been printed by now. An oldSize of 0 means a
    // new block and reads "allocate"; anything else reads "realloc".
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
