// Reports of a VM that cannot go on and the call stacks they show: the panic handler (an error
// no lua_pcall caught), the out-of-memory report of a client heap, and the call-stack text of a
// state with its capture for crash reports. Nothing here allocates from a VM: these run when
// its heap may be exhausted. The VM's own thread.
//
//   char text[1024];
//   LuaFormatCallStack(L, text, sizeof text, "\n", nullptr); // "\n  ai/x.lua:12: in function 'Go'"...
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
struct lua_Debug;
class LuaClientBase;

/// Levels past this are listed as the first and last kLuaCallStackEnds with "  ..." between.
constexpr int32_t kLuaCallStackWhole = 22;
constexpr int32_t kLuaCallStackEnds = 11;
/// The panic report: a 2048-byte text whose header takes at most 512 bytes, and a capture of
/// 32 activations.
constexpr size_t kLuaPanicTextSize = 2048;
constexpr size_t kLuaPanicHeaderSize = 512;
constexpr int32_t kLuaPanicCaptureEntries = 32;

/// A caller-owned capture of activation records ("Slnt"): on entry `count` is the capacity of
/// `entries`, on return the number stored. The texts the entries point to belong to the state:
/// use them before it runs again.
struct LuaCallStackRecord {
    lua_Debug* entries;
    int32_t count;

    /// The capture's hash: per entry its name, name-what, what and source texts (a missing one
    /// skipped), then its current line's four bytes lowest first, through the name-hash step
    /// from 0. An empty capture hashes to 0.
    static uint64_t Hash(const LuaCallStackRecord& record);
};

/// The part of a chunk's source name call stacks show: what follows "gameart\" (else
/// "gameart/") and one more path component with its separator; without a marker the name with
/// a leading '@' or '=' dropped. A pointer into `source` (null gives "").
const char* LuaShortSourcePath(const char* source);
/// LuaShortSourcePath of the source into out with every '\' turned into '/'; the length.
size_t LuaFormatSourceName(char* out, size_t size, const char* source);

/// Writes the state's call stack into out (at most `capacity` bytes, terminated), each line
/// starting with `separator`: "  <source>:[<line>:] in <function 'name' | main chunk |
/// [C function] | function <source:line>>", then "  (...tail calls...)" on a line of its own
/// after a tail call. Past 22 levels only the first and last 11 are listed, with "  ..." between.
/// With a record, up to its capacity of activations is captured too. The length written.
size_t LuaFormatCallStack(lua_State* L, char* out, size_t capacity, const char* separator,
                          LuaCallStackRecord* record);
/// The same through LuaFormatCallStack without a capture (the out-of-memory report's form).
size_t LuaFormatTraceback(lua_State* L, char* buffer, size_t size, const char* separator);

/// The states running Lua on this thread, innermost last: the host's entry points (hook and
/// method calls) keep it, and assert that the state is not a parked spawn's (LuaNeighbourHooks::
/// stateParked). [Limit: 16 deep are remembered; deeper entries are counted only]
class LuaRunningStateScope {
public:
    explicit LuaRunningStateScope(lua_State* L);
    ~LuaRunningStateScope();
    LuaRunningStateScope(const LuaRunningStateScope&) = delete;
    LuaRunningStateScope& operator=(const LuaRunningStateScope&) = delete;
};
/// The call stack of the state running innermost on this thread (an empty text and 0 when the
/// thread runs no Lua).
size_t LuaCurrentCallStackText(char* out, size_t size, const char* separator);

/// What the panic handler does last: the default flushes and aborts (the crash handler takes
/// over); tests install one that records and returns, and the handler then returns 0.
using LuaPanicStop = void (*)(const char* text);
/// Installs the stop (null restores the default); the previous one.
LuaPanicStop LuaSetPanicStop(LuaPanicStop stop);

/// The panic function of every client VM: "Running VM %s: Unrecoverable Lua error\n%s\n" with
/// the client's name and the error text (a 512-byte header), then the call stack with a
/// 32-entry capture, into 2048 bytes; the capture's hash and the text go to the crash data; the
/// text is printed on the standard output (control bytes shown escaped), which is flushed; then
/// the stop. Returns 0 only when the stop returns.
int LuaPanicHandler(lua_State* L);

/// The two out-of-memory reports of a failed allocation, on the standard output: the traceback
/// of the client's VM, then the package, the heap's size, free bytes and largest block, and what
/// was tried ("realloc" when `oldSize` is not 0, else "allocate") with the size asked.
void LuaReportOutOfMemory(const LuaClientBase* client, size_t oldSize, size_t newSize);
