// Class metatables, namespaces, enum proxies and the text of boxes.
#include "lua/lua_class.h"

#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"
#include "lua/lua_attributes.h"
#include "lua/lua_box.h"

#include <cstdio>
#include <cstring>

namespace {

// Parent chains are static data; a cycle is a registration bug, so walks stop somewhere.
constexpr int32_t kLuaChainLimit = 64;

// Head and tail of an intrusive list threaded through each root's m_next and m_previous. Both are
// null while the list is empty, and the head is the one linked root whose m_previous is null.
constinit LuaNamespaceDesc* g_rootFirst = nullptr;
constinit LuaNamespaceDesc* g_rootLast = nullptr;

// The descriptor travels as a light userdata in the closure's first upvalue. A closure without one
// yields null, which the chain walks treat as an empty chain.
const LuaClassDesc* UpvalueClass(lua_State* L) {
    return static_cast<const LuaClassDesc*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// The function of the row with that name id; tables end at a zero id.
LuaClassFunction FindRow(const LuaClassFunctionEntry* rows, uint64_t hash) {
    if (rows == nullptr) return nullptr;
    // The terminator is tested before the match, so an id of zero is never found.
    for (; rows->hash != 0; ++rows)
        if (rows->hash == hash) return rows->function;
    return nullptr;
}

// The same for a table registration counted and sorted by id: a bisection over the counted
// rows. A table set without a count is scanned.
LuaClassFunction FindSortedRow(const LuaClassFunctionEntry* rows, uint32_t count, uint64_t hash) {
    // Without a count nothing promises sorted rows, so this path relies on the zero id at the
    // table's end; the bisection never reads a terminator.
    if (count == 0) return FindRow(rows, hash);
    uint32_t low = 0;
    uint32_t high = count;
    // Narrows to the first row whose id is not below the wanted one. For ids {10, 20, 30} and 20:
    // middle 1 sets high to 1, middle 0 sets low to 1, and row 1 matches. For 40, low ends at 3.
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (rows[middle].hash < hash)
            low = middle + 1;
        else
            high = middle;
    }
    // When every id is smaller, low equals count, so the bound has to be tested before the row is
    // read.
    return low < count && rows[low].hash == hash ? rows[low].function : nullptr;
}

// The name id of an index key: strings as they are, numbers in their string form (in place).
uint64_t KeyHash(lua_State* L, const char** name) {
    // Index 2 is the key in both __index and __newindex calls. The text handed back belongs to
    // that stack slot, so callers may use it only while the key stays on the stack.
    const int type = lua_type(L, 2);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) luaL_error(L, "only string indexes");
    *name = lua_tostring(L, 2);
    return StringHash64(*name);
}

void PushMetatableName(lua_State* L, const char* format, const char* name) {
    lua_pushfstring(L, format, name);
}

// On the metatable on top: __index and __newindex closures over `key`, the metatable hidden from
// scripts, and its identity text.
void SetGuardedAccess(lua_State* L, void* key, lua_CFunction index, lua_CFunction newIndex,
                      const char* identity, const char* name) {
    // Each value is pushed above the metatable and popped by lua_setfield, so the metatable is at
    // -2 for every set and on top again at the end.
    lua_pushlightuserdata(L, key);
    lua_pushcclosure(L, index, 1);
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, key);
    lua_pushcclosure(L, newIndex, 1);
    lua_setfield(L, -2, "__newindex");
    // False is enough to hide it: getmetatable returns this field instead of the metatable, and
    // setmetatable refuses when the field is anything but nil.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    PushMetatableName(L, identity, name);
    lua_setfield(L, -2, "__identity");
}

// Namespace lookup into the namespace table at index 1; pushes one value when found.
bool ModuleLookup(lua_State* L, const LuaClassDesc* desc, uint64_t hash, int32_t depth) {
    // Search order decides which member hides which: own functions, own enums, everything the base
    // offers, and last the own nested namespaces. A base member therefore wins over a nested
    // namespace of the same name. The depth bound ends the recursion if the base chain loops.
    if (desc == nullptr || depth > kLuaChainLimit) return false;
    LuaClassFunction function = FindSortedRow(desc->m_staticFunctions, desc->m_staticFunctionCount, hash);
    if (function == nullptr)
        function = FindSortedRow(desc->m_moreStaticFunctions, desc->m_moreStaticFunctionCount, hash);
    if (function != nullptr) {
        lua_pushcfunction(L, function);
        return true;
    }
    if (desc->m_enums != nullptr) {
        for (const LuaClassEnumEntry* e = desc->m_enums; e->hash != 0; ++e) {
            if (e->hash != hash) continue;
            LuaPushEnum(L, e);
            return true;
        }
    }
    // The base is searched with the same stack, so a nested namespace found there is built into
    // the table at index 1, the one the script indexed, not into a table of the base.
    if (ModuleLookup(L, desc->m_base, hash, depth + 1)) return true;
    if (desc->m_nestedClasses != nullptr) {
        for (LuaClassDesc* const* child = desc->m_nestedClasses; *child != nullptr; ++child) {
            if ((*child)->m_nameHash != hash) continue;
            // The raw set inside stores the child in the indexed table, so later reads find it
            // without calling __index. Functions and enums are not stored and are looked up on
            // each access.
            LuaPushModuleTable(*child, L, 1);
            return true;
        }
    }
    return false;
}

// Runs a registration function on the value on top (a copy is passed); an error in it is
// raised again with the class's name in front.
void CallRegistration(const LuaClassDesc* desc, lua_State* L) {
    // On success the stack is as before: the protected call consumes the function and the copied
    // value and returns nothing.
    if (desc->m_registerFunction == nullptr) return;
    lua_pushcfunction(L, desc->m_registerFunction);
    lua_pushvalue(L, -2);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        // An error object need not be a string; a table, for example, has no text here, and its
        // type name is reported instead.
        const char* text = lua_tostring(L, -1);
        luaL_error(L, "Error in manual registration function for: %s : %s", desc->m_name,
                   text != nullptr ? text : luaL_typename(L, -1));
    }
}

int ToStringWith(lua_State* L, bool debugger) {
    char buffer[kLuaToStringCapacity];
    uint32_t length = 0;
    // No text means no results. Otherwise lua_pushlstring copies the bytes, so the local buffer
    // may go out of scope.
    if (!LuaDescribeArg(L, 1, UpvalueClass(L), buffer, sizeof(buffer), &length, debugger)) return 0;
    lua_pushlstring(L, buffer, length);
    return 1;
}

} // namespace

// Classes

void LuaPushClassMetatable(lua_State* L, const LuaClassDesc* desc) {
    // The descriptor's address is the registry key, so two descriptors with equal names still get
    // separate metatables. Both paths leave exactly one value pushed.
    lua_rawgetp(L, LUA_REGISTRYINDEX, desc);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    LuaNewClassMetatable(desc, L);
}

void LuaNewClassMetatable(const LuaClassDesc* desc, lua_State* L) {
    int rawCount = 0;
    // A null function ends the table. Entries without a name are counted too, which only makes the
    // size hint larger.
    if (desc->m_metamethods != nullptr)
        for (const LuaClassMetamethodEntry* m = desc->m_metamethods; m->function != nullptr; ++m) ++rawCount;
    luaL_checkstack(L, 4, "LuaNewClassMetatable");
    // Seven fields are set for every class besides the raw entries, so three raw entries give room
    // for ten.
    lua_createtable(L, 0, rawCount + 7);
    // The registry takes the copy; the original stays on top to be filled in and returned.
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, desc);
    void* key = const_cast<LuaClassDesc*>(desc);
    // Set before the raw entries, so a raw "__index" or "__newindex" of the class replaces the
    // dispatch here.
    SetGuardedAccess(L, key, &LuaClassIndex, &LuaClassNewIndex, "Class %s", desc->m_name);
    // Lets other code get from a userdata's metatable back to its descriptor, as LuaValuesToText
    // does.
    lua_pushlightuserdata(L, key);
    lua_setfield(L, -2, "__codesideluaclass");
    for (int i = 0; i < rawCount; ++i) {
        const LuaClassMetamethodEntry& m = desc->m_metamethods[i];
        if (m.name == nullptr || m.name[0] == '\0') continue;
        lua_pushcfunction(L, m.function);
        lua_setfield(L, -2, m.name);
    }
    // After the raw entries: a raw "__tostring" is replaced.
    lua_pushlightuserdata(L, key);
    lua_pushcclosure(L, &LuaClassToString, 1);
    lua_setfield(L, -2, "__tostring");
    lua_pushlightuserdata(L, key);
    lua_pushcclosure(L, &LuaClassToStringDebugger, 1);
    lua_setfield(L, -2, "__tostring_debugger");
}

int LuaClassIndex(lua_State* L) {
    const LuaClassDesc* desc = UpvalueClass(L);
    const char* name = nullptr;
    const uint64_t hash = KeyHash(L, &name);
    int32_t depth = 0;
    // Getters and methods are both tried on one class before moving to its base, so a derived
    // method hides a base getter of the same name.
    for (const LuaClassDesc* at = desc; at != nullptr && depth <= kLuaChainLimit; at = at->m_base, ++depth) {
        if (LuaClassFunction getter = FindSortedRow(at->m_getters, at->m_getterCount, hash)) {
            // Drops the key and slides the getter under the box, so the getter runs with the box
            // as its only argument and its single result is the value read.
            lua_settop(L, 1);
            lua_pushcfunction(L, getter);
            lua_insert(L, 1);
            lua_call(L, 1, 1);
            return 1;
        }
        // A method is handed back uncalled; in box:name(...) Lua itself then calls it with the box
        // as first argument.
        if (LuaClassFunction method = FindSortedRow(at->m_methods, at->m_methodCount, hash)) {
            lua_pushcfunction(L, method);
            return 1;
        }
    }
    // Reached only when no class in the chain has a getter or method of that name, so even a base
    // accessor hides a data field. The kind of the most derived class picks how the field is read.
    if (const dc::FieldDesc* field = LuaFindClassAttribute(desc, hash)) {
        switch (desc->m_kind) {
        case kLuaClassDcHandle:
            return LuaGetHandleAttribute(L, field);
        case kLuaClassDcPointer:
            return LuaGetPointerAttribute(L, field, desc);
        case kLuaClassDcStruct:
            return LuaGetStructAttribute(L, field, desc);
        default:
            break;
        }
    }
    // Reading an unknown member gives nil, whereas writing one raises an error.
    lua_pushnil(L);
    return 1;
}

int LuaClassNewIndex(lua_State* L) {
    const LuaClassDesc* desc = UpvalueClass(L);
    const char* name = nullptr;
    const uint64_t hash = KeyHash(L, &name);
    int32_t depth = 0;
    // Only setters are searched: a name that has just a getter or a method goes on to the data
    // fields and then to the error.
    for (const LuaClassDesc* at = desc; at != nullptr && depth <= kLuaChainLimit; at = at->m_base, ++depth) {
        if (LuaClassFunction setter = FindSortedRow(at->m_setters, at->m_setterCount, hash)) {
            // The setter gets (box, value) without the key. The originals stay at indexes 1 to 3,
            // which also keeps the name's text alive for the error below.
            lua_pushcfunction(L, setter);
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 3);
            lua_call(L, 2, 0);
            return 0;
        }
    }
    if (const dc::FieldDesc* field = LuaFindClassAttribute(desc, hash)) {
        // Pointer boxes have no attribute writes: they fall through to the refusal.
        if (desc->m_kind == kLuaClassDcHandle) {
            LuaSetHandleAttribute(L, field);
            return 0;
        }
        if (desc->m_kind == kLuaClassDcStruct) {
            LuaSetStructAttribute(L, field, desc);
            return 0;
        }
    }
    return luaL_error(L, "cannot set member '%s'", name);
}

int LuaClassToString(lua_State* L) {
    return ToStringWith(L, false);
}

int LuaClassToStringDebugger(lua_State* L) {
    return ToStringWith(L, true);
}

bool LuaDescribeArg(lua_State* L, int index, const LuaClassDesc* first, char* buffer, uint32_t capacity,
                    uint32_t* length, bool debugger) {
    *length = 0;
    // A zero capacity would make the capacity - 1 below wrap around.
    if (buffer == nullptr || capacity == 0) return false;
    // Formatters and the name lookup get a fixed position, so a relative index stays right if they
    // push values.
    index = lua_absindex(L, index);
    int32_t depth = 0;
    // Derived formatters come first, and one that returns false passes the value on to its base. A
    // null first class goes straight to the name fallback.
    for (const LuaClassDesc* at = first; at != nullptr && depth <= kLuaChainLimit; at = at->m_base, ++depth) {
        auto* format = debugger ? at->m_toStringDebugger : at->m_toString;
        if (format == nullptr) continue;
        buffer[0] = '\0';
        uint32_t written = 0;
        if (format(L, index, buffer, capacity, &written)) {
            // A formatter's length never reaches past its buffer.
            *length = written < capacity ? written : capacity - 1;
            // With capacity 256 and a reported length of 300, the length becomes 255 and the
            // terminator lands in the last byte.
            buffer[*length] = '\0';
            return true;
        }
    }
    const char* name = LuaGetArgTypeName(L, index);
    if (name == nullptr) return false;
    // snprintf returns the length the full name needs, not what fitted, hence the clamp after it.
    const int n = std::snprintf(buffer, capacity, "%s", name);
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

namespace {

// The length snprintf wrote into a buffer of `size`: nothing on failure, at most size - 1.
size_t Fitted(int written, size_t size) {
    // For a 64-byte buffer, 70 gives 63, 20 stays 20 and -1 gives 0.
    return written < 0 ? 0 : (static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1);
}

} // namespace

uint32_t LuaValuesToText(lua_State* L, int count, char (&buffer)[kLuaValuesTextSize]) {
    // Holds throughout: used is at most kLuaValuesTextSize - 1, and buffer[used] is the
    // terminator.
    uint32_t used = 0;
    buffer[0] = '\0';
    const auto append = [&](const char* text, size_t length) {
        // One byte is kept back for the terminator. With 2040 bytes used there is room for 7, so a
        // text of 10 is cut to 7.
        const size_t room = kLuaValuesTextSize - 1 - used;
        if (length > room) length = room;
        std::memcpy(buffer + used, text, length);
        used += static_cast<uint32_t>(length);
        buffer[used] = '\0';
    };
    char piece[64];
    for (int i = 1; i <= count && used < kLuaValuesTextSize - 1; ++i) {
        const void* address = lua_topointer(L, i);
        switch (lua_type(L, i)) {
        case LUA_TBOOLEAN:
            append(lua_toboolean(L, i) ? "true" : "false", lua_toboolean(L, i) ? 4 : 5);
            break;
        case LUA_TNUMBER:
            // The snprintf in the argument list has filled piece before append starts copying.
            // Three significant digits turn 3.14159 into "3.14" and 1234567 into "1.23e+06".
            append(piece,
                   Fitted(std::snprintf(piece, sizeof piece, "%.3g", lua_tonumber(L, i)), sizeof piece));
            break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            // Copied by length, so zero bytes inside a string are kept and the returned length
            // counts them.
            append(text, length);
            break;
        }
        case LUA_TTABLE: {
            if (const char* name = LuaGetClassName(L, i))
                append(name, std::strlen(name));
            else
                append(piece,
                       Fitted(std::snprintf(piece, sizeof piece, "<table %p>", address), sizeof piece));
            break;
        }
        case LUA_TFUNCTION:
            append(piece, Fitted(std::snprintf(piece, sizeof piece, "<function %p>", address), sizeof piece));
            break;
        case LUA_TTHREAD:
            append(piece, Fitted(std::snprintf(piece, sizeof piece, "<thread %p>", address), sizeof piece));
            break;
        case LUA_TLIGHTUSERDATA:
            append(piece, Fitted(std::snprintf(piece, sizeof piece, "<userdata %p>", address), sizeof piece));
            break;
        case LUA_TUSERDATA: {
            const LuaClassDesc* desc = nullptr;
            // lua_getmetatable pushes nothing when there is no metatable, so the two pops belong
            // inside this branch. The descriptor pointer stays usable after them, since a light
            // userdata is just the address.
            if (lua_getmetatable(L, i)) {
                lua_getfield(L, -1, "__codesideluaclass");
                if (lua_type(L, -1) == LUA_TLIGHTUSERDATA)
                    desc = static_cast<const LuaClassDesc*>(lua_touserdata(L, -1));
                lua_pop(L, 2);
            }
            uint32_t length = 0;
            // Writes straight into the tail of the buffer. The loop condition leaves at least two
            // bytes there, and the returned length excludes the terminator, so used keeps its
            // limit.
            if (!LuaDescribeArg(L, i, desc, buffer + used, kLuaValuesTextSize - used, &length))
                append(piece,
                       Fitted(std::snprintf(piece, sizeof piece, "<userdata %p>", address), sizeof piece));
            else
                used += length;
            break;
        }
        default:
            // Also taken for positions beyond the stack top, so a count larger than the number of
            // values prints "<nil>" for the rest.
            append("<nil>", 5);
            break;
        }
    }
    return used;
}

// Namespaces

int LuaModuleIndex(lua_State* L) {
    const char* name = nullptr;
    const uint64_t hash = KeyHash(L, &name);
    // Lua calls this only for keys the namespace table lacks. A successful lookup has pushed
    // exactly one value, so either way there is one result.
    if (!ModuleLookup(L, UpvalueClass(L), hash, 0)) lua_pushnil(L);
    return 1;
}

int LuaRefuseNewIndex(lua_State* L) {
    // A key that is neither string nor number is named by its type: ns[{}] = 1 reports 'table'.
    const char* name = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2)
                                                                                      : luaL_typename(L, 2);
    return luaL_error(L, "cannot set member '%s'", name);
}

void LuaPushModuleTable(const LuaClassDesc* desc, lua_State* L, int target) {
    // Fixed before anything is pushed, because a relative target such as the -1 from
    // LuaRegisterCodeSideModule would soon mean another value.
    target = lua_absindex(L, target);
    luaL_checkstack(L, 6, "LuaPushModuleTable");
    lua_newtable(L);
    lua_pushstring(L, desc->m_name);
    // Namespace metatables are not shared: each namespace table gets its own.
    lua_createtable(L, 0, 4);
    SetGuardedAccess(L, const_cast<LuaClassDesc*>(desc), &LuaModuleIndex, &LuaRefuseNewIndex, "Namespace %s",
                     desc->m_name);
    // The stack is table, name, metatable, so -3 is the new namespace table.
    lua_setmetatable(L, -3);
    lua_pop(L, 1); // the name
    // The metatable is already attached and refuses new keys, so a registration function has to
    // add members with raw sets. If it raises, the namespace is not entered into the target.
    CallRegistration(desc, L);
    lua_pushstring(L, desc->m_name);
    lua_pushvalue(L, -2);
    // Raw because the target can itself be a namespace table, as with nested ones, and its
    // __newindex would refuse the entry.
    lua_rawset(L, target);
}

void LuaRunClassRegistration(const LuaClassDesc* desc, lua_State* L) {
    if (desc != nullptr) CallRegistration(desc, L);
}

void LuaRegisterCodeSideModule(const LuaClassDesc* desc, lua_State* L) {
    if (desc == nullptr) return;
    const int top = lua_gettop(L);
    // Creates the table if the registry lacks it. Standard Lua keeps package.loaded under this
    // key, so require finds the namespace by name.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
    LuaPushModuleTable(desc, L, -1);
    lua_setglobal(L, desc->m_name);
    // lua_setglobal has popped the namespace; this drops the _LOADED table as well.
    lua_settop(L, top);
}

void LuaRegisterCodeSideModules(lua_State* L) {
    for (LuaNamespaceDesc* root = g_rootFirst; root != nullptr; root = root->m_next)
        LuaRegisterCodeSideModule(root, L);
}

void LuaRootNamespaces_Link(LuaNamespaceDesc* root) {
    // A linked root has a predecessor unless it is the head, so these two tests together catch a
    // second link of the same root.
    if (root == nullptr || root == g_rootFirst || root->m_previous != nullptr) return;
    root->m_next = nullptr;
    root->m_previous = g_rootLast;
    if (g_rootLast != nullptr)
        g_rootLast->m_next = root;
    else
        g_rootFirst = root;
    g_rootLast = root;
}

void LuaRootNamespaces_UnlinkAll() {
    for (LuaNamespaceDesc* root = g_rootFirst; root != nullptr;) {
        // Read before the links are cleared, or the walk would end after the first root.
        LuaNamespaceDesc* next = root->m_next;
        // A leftover m_previous would make LuaRootNamespaces_Link take the root for linked and
        // ignore it.
        root->m_next = root->m_previous = nullptr;
        root = next;
    }
    g_rootFirst = g_rootLast = nullptr;
}

LuaNamespaceDesc* LuaRootNamespaces_First() {
    return g_rootFirst;
}

// Enums

void LuaPushEnum(lua_State* L, const LuaClassEnumEntry* enumeration) {
    luaL_checkstack(L, 4, "LuaPushEnum");
    // The proxy stays empty, so reads and writes of elements go to the metatable. Each push makes
    // a new table, so two proxies of one enum are not equal; only the metatable is shared.
    lua_newtable(L);
    lua_rawgetp(L, LUA_REGISTRYINDEX, enumeration);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 4);
        void* key = const_cast<LuaClassEnumEntry*>(enumeration);
        lua_pushlightuserdata(L, key);
        lua_pushcclosure(L, &LuaEnumIndex, 1);
        lua_setfield(L, -2, "__index");
        // Needs no upvalue: the refusal uses nothing but the key.
        lua_pushcfunction(L, &LuaRefuseNewIndex);
        lua_setfield(L, -2, "__newindex");
        lua_pushlightuserdata(L, key);
        lua_pushcclosure(L, &LuaEnumCall, 1);
        lua_setfield(L, -2, "__call");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, enumeration);
    }
    lua_setmetatable(L, -2);
}

int LuaEnumIndex(lua_State* L) {
    const auto* e = static_cast<const LuaClassEnumEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
    const char* name = luaL_checkstring(L, 2);
    if (e->names != nullptr) {
        for (int32_t i = 0; e->names[i] != nullptr; ++i) {
            if (std::strcmp(e->names[i], name) != 0) continue;
            // The value is narrowed to a signed 32-bit number first, so 0xFFFFFFFF reads as -1.
            lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(e->values[i])));
            return 1;
        }
    }
    // Unlike a class member, a misspelled element raises instead of reading as nil.
    return luaL_error(L, "enum element '%s' does not exist", name);
}

int LuaEnumCall(lua_State* L) {
    const auto* e = static_cast<const LuaClassEnumEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Through __call the proxy itself is argument 1, so the number in E(3) is argument 2.
    const lua_Integer value = luaL_checkinteger(L, 2);
    if (e->names != nullptr) {
        for (int32_t i = 0; e->names[i] != nullptr; ++i) {
            // Scripts see the low 32 bits as a signed number, so that is what a value names.
            if (static_cast<int32_t>(e->values[i]) != static_cast<int32_t>(value)) continue;
            // When several elements share a value, the first one in the table gives the name.
            lua_pushstring(L, e->names[i]);
            return 1;
        }
    }
    // An unknown value returns no results, so a script assigning the call gets nil and no error.
    return 0;
}
