// Class metatables and namespaces: what a script sees of a class descriptor. A box's class
// metatable (one per class and VM, kept in the registry under the descriptor) dispatches
// value.key to the getters, then the methods, along the base chain, then to the fields of the
// class's data type; value.key = x to the setters, then to the data type's fields. A namespace
// is an empty table whose metatable finds functions, enums, the base's members and nested
// namespaces (built into the table on first access). Enums are read through proxy tables.
//
//   LuaPushClassMetatable(L, &g_LuaClassLevel);       // built on first use
//   LuaRegisterCodeSideModule(&g_LuaClassEngine, L);  // _LOADED.engine and the global engine
//
// Descriptors are read-only once the Lua server is built; everything here runs on the VM's
// thread.
#pragma once

#include <cstdint>

struct lua_State;
struct LuaClassDesc;
struct LuaClassEnumEntry;
struct LuaNamespaceDesc;

constexpr uint32_t kLuaToStringCapacity = 256;

/// Pushes the class metatable of a descriptor, building it on first use.
void LuaPushClassMetatable(lua_State* L, const LuaClassDesc* desc);
inline void LuaPushRegisteredObject(lua_State* L, const LuaClassDesc* desc) {
    LuaPushClassMetatable(L, desc);
}
/// Builds the class metatable, stores it in the registry and leaves it on the stack:
/// "__index", "__newindex", "__metatable" false, "__identity" "Class <name>",
/// "__codesideluaclass", the raw entries, "__tostring" and "__tostring_debugger".
void LuaNewClassMetatable(const LuaClassDesc* desc, lua_State* L);

/// The metatable functions (the class ones take the descriptor as upvalue 1).
int LuaClassIndex(lua_State* L);
int LuaClassNewIndex(lua_State* L);
int LuaClassToString(lua_State* L);
int LuaClassToStringDebugger(lua_State* L);
int LuaModuleIndex(lua_State* L);
int LuaRefuseNewIndex(lua_State* L);
int LuaEnumIndex(lua_State* L);
int LuaEnumCall(lua_State* L);

/// Pushes an enum proxy: a fresh table whose (memoized) metatable reads element values by name
/// and names by value.
void LuaPushEnum(lua_State* L, const LuaClassEnumEntry* enumeration);

/// Builds a namespace table, runs the descriptor's manual registration on it, raw-sets it into
/// the table at `target` under the namespace's name and leaves it on the stack.
void LuaPushModuleTable(const LuaClassDesc* desc, lua_State* L, int target);
/// Calls the descriptor's manual registration (when it has one) with a copy of the stack top;
/// an error in it is raised as "Error in manual registration function for: <name> : <error>".
void LuaRunClassRegistration(const LuaClassDesc* desc, lua_State* L);
/// Builds a namespace into _LOADED and the global of its name; the stack is unchanged.
void LuaRegisterCodeSideModule(const LuaClassDesc* desc, lua_State* L);
/// Does that for every root namespace the Lua server linked, in link order.
void LuaRegisterCodeSideModules(lua_State* L);

/// The Lua server's list of root namespaces: appended in order, each once. Main thread, while
/// no VM runs.
void LuaRootNamespaces_Link(LuaNamespaceDesc* root);
void LuaRootNamespaces_UnlinkAll();
LuaNamespaceDesc* LuaRootNamespaces_First();

/// Text of a value by the first formatter along a descriptor chain that accepts it, else its
/// class or type name; false only when no text exists. `length` gets the text's length.
bool LuaDescribeArg(lua_State* L, int index, const LuaClassDesc* first, char* buffer, uint32_t capacity,
                    uint32_t* length, bool debugger = false);

constexpr uint32_t kLuaValuesTextSize = 2048;
/// The texts of stack values 1..count one after another, nothing between them ("<nil>", "true",
/// numbers with "%.3g", strings as they are, a table's "CLASSNAME" or "<table %p>", a box by its
/// class's formatters or name, "<function %p>" ...), cut at the buffer's end; returns the length.
uint32_t LuaValuesToText(lua_State* L, int count, char (&buffer)[kLuaValuesTextSize]);
