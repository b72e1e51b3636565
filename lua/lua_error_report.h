// Reports of a VM that cannot go on: the panic handler (an error no lua_pcall caught) and the
// out-of-memory report of a client heap. Neither allocates from the VM: both run when its heap
// may be exhausted.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
class LuaClientBase;

/// Writes the state's call stack, one frame per line joined by `separator`, into the buffer
/// (always terminated, cut when full); the length written. Allocates nothing.
size_t LuaFormatTraceback(lua_State* L, char* buffer, size_t size, const char* separator);

/// The panic function of every client VM: prints "Running VM %s: Unrecoverable Lua error\n%s\n"
/// with the client's name, the message and a traceback, keeps the text for the crash report,
/// flushes the standard output and stops the program.
int LuaPanicHandler(lua_State* L);

/// The two out-of-memory reports of a failed allocation, on the standard output: the traceback
/// of the client's VM, then the package, the heap's size, free bytes and largest block, and what
/// was tried ("realloc" when `oldSize` is not 0, else "allocate") with the size asked.
void LuaReportOutOfMemory(const LuaClientBase* client, size_t oldSize, size_t newSize);
