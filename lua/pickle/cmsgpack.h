// The cmsgpack module: MessagePack encoding of Lua values over msgpack-c, with lua-cmsgpack's
// semantics. pack(...) encodes each argument and concatenates them (a table whose keys are
// exactly 1..n becomes an array, any other a map; integral numbers take the smallest integer
// form; other numbers float32 when that is exact, else float64; tables nested deeper than 16
// encode as nil; a pack that would walk more than kCmsgpackMaxPackTables tables or write more
// than the VM's heap holds raises an error). unpack(s) returns every object of the string (str
// and bin as strings, arrays as 1-based tables, map pairs whose key decodes to nil or NaN
// dropped); malformed input raises "Missing bytes in input." or "Bad data format in input.".
// The input is checked whole before msgpack-c decodes it: every count against the bytes left,
// nesting to 32 containers.
#pragma once

struct lua_State;

constexpr char kCmsgpackModuleName[] = "cmsgpack";
/// Tables nested deeper are packed as nil.
constexpr int kCmsgpackMaxPackNesting = 16;
/// Tables one pack walks at most (a table held in several places counts each time): a table
/// that holds itself in many places would otherwise be walked exponentially often.
constexpr int kCmsgpackMaxPackTables = 1 << 20;
/// Containers nested deeper make the input malformed (msgpack-c's own limit).
constexpr int kCmsgpackMaxUnpackNesting = 32;

/// The module's pack as a C function, for engine code that must not go through the global (a
/// script may replace it).
int Cmsgpack_Pack(lua_State* L);
/// Opens the module (pack, unpack) and leaves its table on the stack.
int luaopen_cmsgpack(lua_State* L);

/// Whether `size` bytes hold a sequence of complete, well-formed objects; `*count` gets how many.
/// Allocates nothing.
bool Cmsgpack_Check(const void* data, unsigned long size, unsigned long* count, const char** error);
