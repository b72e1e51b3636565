// The script class list: every class descriptor scripts can reach (namespaces, engine classes,
// the component data types' struct, handle and pointer faces), in registration order. A
// descriptor's position in the list is its type id, which must fit in 10 bits because the
// binding layer keys boxed pointers by it. The list does not own its descriptors.
//
//   static LuaClassDesc s_gameObject("GameObject");   // registers: s_gameObject.m_typeId
//   const LuaClassDesc* found = LuaClass_FindByHash(StringHash64("GameObject"));
//
// Registration runs on the thread that runs start-up; afterwards the list is only read and
// any thread may read it without a lock.
#pragma once

#include "core/text/string_hash.h"

#include <cstdint>

struct lua_State;

constexpr int32_t kLuaClassListCapacity = 1024;
constexpr int32_t kLuaClassNameSize = 64;

enum eLuaClassKind : int32_t {
    kLuaClassPlain = 0,
    kLuaClassDcHandle = 1,
    kLuaClassDcPointer = 2,
    kLuaClassDcStruct = 3,
};

using LuaClassFunction = int (*)(lua_State*);

// LuaMethodEntry: a row of a sorted method table.
/// One entry of a function table; a zero hash ends the table.
struct LuaClassFunctionEntry {
    uint64_t hash;
    const char* name;
    LuaClassFunction function;
};

/// An enumeration published with a class; a zero hash ends the table.
struct LuaClassEnumEntry {
    uint64_t hash;
    const char* const* names;
    const int64_t* values;
};

// LuaMetaMethodEntry: a row of a metamethod list (it ends at a null function).
struct LuaClassMetamethodEntry {
    const char* name;
    LuaClassFunction function;
};

struct LuaClassDesc;

/// The tag of the constant-initialised constructor: names and hashes are filled in when
/// building, and the descriptor is entered later with LuaClass_Register.
struct LuaClassDescUnregistered {};

struct LuaClassDesc {
    uint64_t m_nameHash = 0;
    const LuaClassFunctionEntry* m_staticFunctions = nullptr;
    const LuaClassFunctionEntry* m_methods = nullptr;
    const LuaClassFunctionEntry* m_getters = nullptr;
    const LuaClassFunctionEntry* m_setters = nullptr;
    const LuaClassFunctionEntry* m_moreStaticFunctions = nullptr;
    const LuaClassEnumEntry* m_enums = nullptr;
    const LuaClassMetamethodEntry* m_metamethods = nullptr;
    LuaClassDesc* const* m_nestedClasses = nullptr; // null-terminated
    const LuaClassDesc* m_base = nullptr;
    uint32_t m_staticFunctionCount = 0;
    uint32_t m_methodCount = 0;
    uint32_t m_getterCount = 0;
    uint32_t m_setterCount = 0;
    uint32_t m_moreStaticFunctionCount = 0;
    char m_name[kLuaClassNameSize] = {};
    uint8_t m_notPicklable = 0; // its values must never be pickled
    int (*m_registerFunction)(lua_State*) = nullptr;
    /// Pushes onto the target state the value equivalent to the box at `index`; false: nothing.
    bool (*m_transfer)(lua_State* source, int index, lua_State* target) = nullptr;
    /// Writes the box at `index` into at most `capacity` bytes (`*written`); false: it cannot.
    bool (*m_pickle)(lua_State* L, int index, void* buffer, uint32_t capacity, uint32_t* written) = nullptr;
    /// Pushes the value rebuilt from pickled bytes (untrusted: check them); false: nothing pushed.
    bool (*m_unpickle)(lua_State* L, const void* data, uint32_t length) = nullptr;
    /// Releases what the box at `index` refers to, at VM teardown.
    void (*m_cleanup)(lua_State* L, int index) = nullptr;
    /// Text of the box at `index` for tostring (at most `capacity` bytes with the terminator,
    /// length in *length); false: this class has none for it.
    bool (*m_toString)(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) = nullptr;
    /// The same for the script debugger.
    bool (*m_toStringDebugger)(lua_State* L, int index, char* buffer, uint32_t capacity,
                               uint32_t* length) = nullptr;
    int32_t m_typeIndex = -1;
    int32_t m_typeId = -1;
    int32_t m_kind = kLuaClassPlain;

    constexpr LuaClassDesc() = default;
    /// Names the descriptor (hash and copy of the name, cut to 63 characters) and registers it.
    explicit LuaClassDesc(const char* name);
    /// Names the descriptor without registering it; usable in constant initialisation.
    constexpr LuaClassDesc(const char* name, LuaClassDescUnregistered) : m_nameHash(StringHash64(name)) {
        for (int32_t i = 0; i < kLuaClassNameSize - 1 && name[i] != '\0'; ++i) m_name[i] = name[i];
    }
    LuaClassDesc(const LuaClassDesc&) = delete;
    LuaClassDesc& operator=(const LuaClassDesc&) = delete;
};

/// A root namespace ("engine", "tweaks", "game"): the Lua server links it into its list of
/// root namespaces, whose tables every VM gets in _LOADED and as globals.
struct LuaNamespaceDesc : LuaClassDesc {
    LuaNamespaceDesc* m_next = nullptr;
    LuaNamespaceDesc* m_previous = nullptr;

    constexpr LuaNamespaceDesc(const char* name, LuaClassDescUnregistered tag) : LuaClassDesc(name, tag) {}
};

/// A class of named flags ("GroundType", "CollisionType"): the names and their values.
struct LuaFlagsClassDesc : LuaClassDesc {
    const char* const* m_flagNames = nullptr; // null-terminated
    const int64_t* m_flagValues = nullptr;
    int32_t m_flagCount = 0;

    constexpr LuaFlagsClassDesc(const char* name, LuaClassDescUnregistered tag) : LuaClassDesc(name, tag) {}
};

extern LuaClassDesc* g_LuaClassList[kLuaClassListCapacity];
extern int32_t g_LuaClassCount;

/// Enters a named descriptor at the end of the list: its type id becomes its position, its
/// five counts 0, its schema type index -1 and its kind plain. A full list is our own bug: it
/// asserts and the descriptor stays out (type id -1).
void LuaClass_Register(LuaClassDesc* desc);
/// The descriptor of a type id, or null outside [0, g_LuaClassCount).
LuaClassDesc* LuaClass_FromTypeId(int32_t typeId);
/// The first descriptor in list order with the case-sensitive 64-bit name hash, or null.
LuaClassDesc* LuaClass_FindByHash(uint64_t hash);

/// Which row table of a descriptor LuaClass_AttachRows fills.
enum eLuaClassRows : uint8_t {
    kLuaRowsFunctions,
    kLuaRowsMethods,
    kLuaRowsGetters,
    kLuaRowsSetters,
    kLuaRowsMoreFunctions,
};

/// Attaches a row table: counts the rows up to the terminator (no function and no hash or no
/// name; a named row without a function is counted and answers no lookup), sorts them by name
/// hash in place (the terminator stays last) and stores the table and its count. For the
/// registration that runs when the Lua server is built, before any VM exists.
void LuaClass_AttachRows(LuaClassDesc* desc, eLuaClassRows which, LuaClassFunctionEntry* rows);
/// Sets the class a failed lookup continues in; the class takes its base's kind.
void LuaClass_SetBase(LuaClassDesc* desc, const LuaClassDesc* base);
