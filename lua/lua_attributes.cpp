// Attributes of handle, pointer and struct boxes, and structures filled from tables.
#include "lua/lua_attributes.h"

#include "core/reflection/field_access.h"
#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Nested tables deeper than this are refused rather than recursed into.
constexpr int32_t kLuaStructTableDepth = 32;

// Null without schema tables or for an index outside them, so callers may pass a type index
// unchecked but must handle null.
const dc::TypeDesc* TypeRecord(int32_t type) {
    const dc::SchemaTables* tables = Reflection_Tables();
    if (tables == nullptr || type < 0 || type >= tables->typeCount) return nullptr;
    return &tables->types[type];
}

// The field of a type by full-name hash: a binary search of the type's sorted name index.
const dc::FieldDesc* FindField(const dc::TypeDesc* type, uint64_t hash) {
    const dc::SchemaTables* tables = Reflection_Tables();
    if (tables == nullptr || type == nullptr || type->fieldIndex == nullptr || type->fieldCount <= 0)
        return nullptr;
    // Lower-bound search: it ends at the first entry whose hash is not below the wanted one. For
    // hashes 3, 7, 9 and a search for 7, the range shrinks to the first two entries' boundary and
    // stops on 7.
    const dc::FieldIndexEntry* first = type->fieldIndex;
    int32_t n = type->fieldCount;
    while (n > 0) {
        const int32_t half = n / 2;
        if (first[half].hash < hash) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    // The search may end one past the last entry, so the end is tested before the hash is read.
    if (first == type->fieldIndex + type->fieldCount || first->hash != hash) return nullptr;
    // The index entry holds a position in the field table shared by all types, not one relative to
    // this type.
    if (first->field < 0 || first->field >= tables->fieldCount) return nullptr;
    return &tables->fields[first->field];
}

// Integers from a Lua number: truncated toward zero, saturated at the 64-bit range (NaN: 0).
int64_t TruncateToInt(lua_Number n) {
    // NaN must go first: it fails both range tests below, and converting it to an integer is
    // undefined.
    if (std::isnan(n)) return 0;
    // As a double this limit is 2^63, one more than the largest int64_t, hence >= and not >. In
    // range, -2.7 becomes -2.
    if (n >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (n <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(n);
}

uint64_t TruncateToUInt(lua_Number n) {
    // Negative numbers go through the signed conversion and keep their bit pattern: -1 becomes
    // 2^64 - 1, and -0.5 becomes 0.
    if (n < 0) return static_cast<uint64_t>(TruncateToInt(n));
    if (std::isnan(n)) return 0;
    if (n >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(n);
}

// The resolved parts of a handle box at argument 1.
struct HandleTarget {
    goClient* owner;
    unsigned char* data;
    uint64_t offset;
};

// Turns the box into a client and a byte offset on every call, since the object may have gone
// since the box was made. The box's first word is the object id, its second the offset. luaL_error
// does not return, so a result always has an owner.
HandleTarget ResolveHandle(lua_State* L) {
    // Only a full userdata of a box's size is read: a light userdata may be any bits.
    const LuaUntagged box = LuaUntagUserdata(L, 1);
    if (box.body == nullptr || lua_rawlen(L, 1) < kLuaBoxSize) luaL_error(L, "null handle");
    const auto* body = static_cast<const LuaBoxBody*>(box.body);
    goClient* owner = GameObjectId_ResolveClient(body->word1);
    if (owner == nullptr) luaL_error(L, "dead handle");
    return {owner, nullptr, body->word2};
}

// Keeps the Lua string at `value` alive while the owner at `owner` lives:
// _DCSTRUCTPOINTERS[owner][offset] = value.
void KeepText(lua_State* L, int owner, int value, uint16_t offset) {
    // Both indices are used after further pushes, so the caller must pass absolute ones.
    luaL_checkstack(L, 5, "LuaSetAttribute");
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaStructPointersKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // Weak keys: an entry does not keep its owner alive, and once the owner is collected its
        // texts can go too.
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kLuaStructPointersKey);
    }
    lua_pushvalue(L, owner);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // Pushes owner and slot table again for the rawset, which leaves one copy of the slot
        // table on top for the store below.
        lua_pushvalue(L, owner);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    // One text per offset: a new assignment replaces the old text, and a nil value removes the
    // entry.
    lua_pushnumber(L, offset);
    lua_pushvalue(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

// The bytes after a struct box's tag, when the field lies inside them.
unsigned char* StructBytes(lua_State* L, const dc::FieldDesc* field, const LuaClassDesc* desc) {
    auto* body = static_cast<unsigned char*>(LuaCheckBox(L, 1, desc));
    const size_t length = lua_rawlen(L, 1);
    if (length < sizeof(uintptr_t) + size_t(field->offset) + field->size) return nullptr;
    return body + sizeof(uintptr_t);
}

// The asset's own record, so that its type and the bytes behind it can be checked.
bool AssetFits(const void* asset, int32_t type, size_t length) {
    // Finds the package whose data holds the address, then an entry that starts exactly there. The
    // first package holding the address decides the answer.
    for (WadPackage* package = WadPackage_First(); package != nullptr; package = package->next) {
        if (!package->HoldsAddress(asset)) continue;
        const uint64_t offset = uint64_t(static_cast<const uint8_t*>(asset) - package->data);
        const WadAssetEntry* entries = package->Entries();
        for (uint32_t i = 0; entries != nullptr && i < package->assetCount; ++i) {
            if (entries[i].offset < 0 || uint64_t(entries[i].offset) != offset) continue;
            // A type mismatch does not end the scan, as another entry may have the same offset.
            // The length is checked against the rest of the package: at offset 960 of 1000 bytes,
            // a 64-byte structure is refused.
            if (entries[i].typeIndex == type && package->dataSize - offset >= length) return true;
        }
        return false;
    }
    return false;
}

// A table key may also be a flat name ("TweenInLengthIn" for TweenIn::LengthIn). Flat names
// have no index, so this scan runs only for keys the full names miss.
const dc::FieldDesc* FindFlatField(const dc::TypeDesc* type, const char* name) {
    const dc::SchemaTables* tables = Reflection_Tables();
    if (tables == nullptr || type == nullptr || type->fieldCount <= 0) return nullptr;
    // A type's fields lie side by side in the shared table, starting at firstField.
    for (int32_t i = 0; i < type->fieldCount; ++i) {
        const dc::FieldDesc* field = &tables->fields[type->firstField + i];
        if (field->flatName != nullptr && std::strcmp(field->flatName, name) == 0) return field;
    }
    return nullptr;
}

// Walks the table with lua_next and stores each value in the field its key names, calling itself
// for nested tables. `table` and `owner` must be absolute indices, because the stack grows during
// the walk. `length` is what remains of the destination from `destination` on, and it bounds each
// store. Fields without a key in the table keep their bytes.
void ReadTable(void* destination, size_t length, int32_t type, lua_State* L, int table, int owner,
               int32_t depth) {
    const dc::TypeDesc* record = TypeRecord(type);
    // The depth limit also ends a table that contains itself. The outermost table has depth 0, and
    // tables too deep are skipped without an error.
    if (record == nullptr || depth > kLuaStructTableDepth) return;
    luaL_checkstack(L, 4, "LuaReadStructFromTable");
    auto* bytes = static_cast<unsigned char*>(destination);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        const int value = lua_gettop(L);
        // The key's type is checked without converting it, which would upset lua_next.
        if (lua_type(L, value - 1) != LUA_TSTRING)
            luaL_argerror(L, table,
                          lua_pushfstring(L, "string expected, got %s", luaL_typename(L, value - 1)));
        const char* key = lua_tostring(L, value - 1);
        // Full names are tried first, so a flat name counts only when no full name has the key's
        // hash.
        const dc::FieldDesc* field = FindField(record, StringHash64(key));
        if (field == nullptr) field = FindFlatField(record, key);
        const dc::FieldKind kind = field != nullptr ? field->Kind() : dc::kFK_Count;
        // Only a pointer's own 8 bytes are tested here, as they are about to be read. A structure
        // gets its bound through the remaining length passed down, and other kinds are tested
        // before the store below.
        const size_t width = kind == dc::kFK_Struct ? 0 : kind == dc::kFK_Pointer ? sizeof(void*) : 0;
        if (field != nullptr && size_t(field->offset) + width <= length) {
            if (kind == dc::kFK_Struct) {
                if (lua_istable(L, value))
                    ReadTable(bytes + field->offset, length - field->offset, field->aux, L, value, owner,
                              depth + 1);
            } else if (kind == dc::kFK_Pointer) {
                void* inner = Field_GetPointer(bytes, field);
                auto* at = static_cast<unsigned char*>(inner);
                // A pointer is followed only if it leads back into the memory being filled; null
                // or package data raises the error. In a nested call `bytes` is the nested
                // structure's start, so a pointer to anything before it is refused as well. With
                // 64 bytes and a pointer to byte 16, the nested read gets 48.
                if (at < bytes || at >= bytes + length)
                    luaL_error(L,
                               "read only attributes found trying to set %s from a lua table via a pointer",
                               field->name);
                if (lua_istable(L, value))
                    ReadTable(at, length - size_t(at - bytes), field->aux, L, value, owner, depth + 1);
            } else if (size_t(field->offset) + field->size > length ||
                       !LuaSetAttribute(L, owner, value, field, bytes)) {
                luaL_error(L, "unsupported attribute type trying to get %s from a lua table", field->name);
            }
        }
        // Drops the value and whatever was pushed above it but leaves the key, which lua_next
        // needs to go on.
        lua_settop(L, value - 1);
    }
}

} // namespace

const dc::FieldDesc* LuaFindClassAttribute(const LuaClassDesc* desc, uint64_t hash) {
    if (desc == nullptr || desc->m_typeIndex < 0) return nullptr;
    return FindField(TypeRecord(desc->m_typeIndex), hash);
}

const dc::FieldDesc* LuaFindTypeAttribute(int32_t type, uint64_t hash) {
    return FindField(TypeRecord(type), hash);
}

// The switch decides what Lua can read directly; for the other kinds the handle and pointer
// getters make boxes before they come here.
bool LuaPushFieldByKind(lua_State* L, const dc::FieldDesc* field, const void* base) {
    switch (field->Kind()) {
    case dc::kFK_Int:
        // Integers are narrowed to 32 bits first, and a double holds every such value exactly.
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(Field_GetInt(base, field))));
        return true;
    case dc::kFK_UInt:
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(Field_GetUInt(base, field))));
        return true;
    case dc::kFK_Float:
        lua_pushnumber(L, static_cast<lua_Number>(Field_GetFloat(base, field)));
        return true;
    case dc::kFK_CharArray: {
        // Up to the terminator, and never past the array.
        const char* chars = Field_GetString(base, field);
        lua_pushlstring(L, chars, strnlen(chars, field->size));
        return true;
    }
    case dc::kFK_Bool:
        lua_pushboolean(L, Field_TestBit(base, field) ? 1 : 0);
        return true;
    case dc::kFK_String:
        // lua_pushstring turns a null pointer into nil, so an unset text reads as nil.
        lua_pushstring(L, Field_GetString(base, field));
        return true;
    default:
        return false;
    }
}

// The luaL_check calls raise before anything is stored, so a value of the wrong type leaves the
// field unchanged. Booleans follow Lua truth: only nil and false store 0, and the number 0 stores
// 1.
bool LuaSetFieldByKind(lua_State* L, int value, const dc::FieldDesc* field, void* base) {
    switch (field->Kind()) {
    case dc::kFK_Int:
        Field_SetInt(base, field, TruncateToInt(luaL_checknumber(L, value)));
        return true;
    case dc::kFK_UInt:
        Field_SetUInt(base, field, TruncateToUInt(luaL_checknumber(L, value)));
        return true;
    case dc::kFK_Float:
        Field_SetFloat(base, field, static_cast<float>(luaL_checknumber(L, value)));
        return true;
    case dc::kFK_CharArray:
        Field_SetString(base, field, luaL_checkstring(L, value));
        return true;
    case dc::kFK_NameHash:
        // Only the hash is stored, case ignored, so the text cannot be read back from the field.
        Field_SetUInt(base, field, StringHash64NoCase(luaL_checkstring(L, value)));
        return true;
    case dc::kFK_Bool:
        Field_SetBit(base, field, lua_toboolean(L, value) ? 1u : 0u);
        return true;
    default:
        return false;
    }
}

bool LuaSetAttribute(lua_State* L, int owner, int value, const dc::FieldDesc* field, void* base) {
    // Without an owner nothing could keep the text alive, so a text field falls through to the
    // by-kind setter, which has no case for it and returns false.
    if (field->Kind() != dc::kFK_String || owner == 0) return LuaSetFieldByKind(L, value, field, base);
    // Made absolute before KeepText pushes anything, since a negative index would then name
    // another slot.
    owner = lua_absindex(L, owner);
    value = lua_absindex(L, value);
    const int type = lua_type(L, value);
    if (type == LUA_TNUMBER) lua_tostring(L, value); // in place: the field points at these bytes
    // The text is anchored before the field points at it, so a memory error raised in KeepText
    // leaves the pointer as it was. A value that is neither string nor number stores null.
    KeepText(L, owner, value, field->offset);
    Field_SetPointer(base, field,
                     type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, value) : nullptr);
    return true;
}

// Reads a field of the object's data block. Plain kinds are pushed as values; structures and
// pointers come back as boxes, so a chain of field accesses resolves the object anew at each step.
int LuaGetHandleAttribute(lua_State* L, const dc::FieldDesc* field) {
    const HandleTarget target = ResolveHandle(L);
    auto* data = static_cast<unsigned char*>(target.owner->GetData());
    if (data == nullptr) return luaL_error(L, "no attributes?");
    unsigned char* base = data + target.offset;
    const dc::FieldKind kind = field->Kind();
    if (kind == dc::kFK_Struct) {
        const dc::TypeDesc* inner = TypeRecord(field->aux);
        // The new box names the same object with the offsets added: a box at 32 and a field at 16
        // give 48.
        LuaPushHandleBox(L, target.owner, target.offset + field->offset,
                         inner != nullptr ? inner->handleLuaClass : nullptr);
        return 1;
    }
    if (kind == dc::kFK_Pointer) {
        const dc::TypeDesc* inner = TypeRecord(field->aux);
        void* pointer = Field_GetPointer(base, field);
        // A pointer into the object's own memory becomes a handle box, its offset counted from the
        // start of the data block, so it is resolved again at each use. Other pointers are boxed
        // as plain addresses.
        if (pointer != nullptr && target.owner->OwnsAddress(pointer))
            LuaPushHandleBox(L, target.owner, uint64_t(static_cast<unsigned char*>(pointer) - data),
                             inner != nullptr ? inner->handleLuaClass : nullptr);
        else
            BoxAndMemoizePointer(L, pointer, inner != nullptr ? inner->pointerLuaClass : nullptr);
        return 1;
    }
    if (!LuaPushFieldByKind(L, field, base))
        return luaL_error(L, "unsupported attribute type trying to get %s from a dc handle", field->name);
    return 1;
}

void LuaSetHandleAttribute(lua_State* L, const dc::FieldDesc* field) {
    const HandleTarget target = ResolveHandle(L);
    // Only writes make this test; the getter needs no more than a block from GetData.
    if (!target.owner->HasData()) luaL_error(L, "attributes are not mutable");
    auto* data = static_cast<unsigned char*>(target.owner->GetData());
    if (data == nullptr) luaL_error(L, "no attributes?");
    unsigned char* base = data + target.offset;
    if (field->Kind() == dc::kFK_String) {
        // Every access makes a new handle box, so a box cannot keep the text: the data block's
        // owned-string registry holds a copy until the field changes or the block goes.
        if (lua_isstring(L, 3)) {
            // lua_isstring also accepts numbers, which lua_tostring turns into text.
            Field_SetString(base, field, lua_tostring(L, 3));
        } else {
            // Any other value, nil included, clears the field: the pointer is nulled first, then
            // the copy held for this slot is released, so the field never points at released text.
            Field_SetPointer(base, field, nullptr);
            Field_ReleaseOwnedStrings(base + field->offset, sizeof(void*));
        }
        return;
    }
    // Text fields were handled above, so this call stores nothing in the owner table.
    if (!LuaSetAttribute(L, 1, 3, field, base))
        luaL_error(L, "unsupported attribute type trying to set %s from a dc handle", field->name);
}

// Reads through the address in the box's first word. LuaCheckBox tests the box against the class
// descriptor before that address is used.
int LuaGetPointerAttribute(lua_State* L, const dc::FieldDesc* field, const LuaClassDesc* desc) {
    auto* body = static_cast<const LuaBoxBody*>(LuaCheckBox(L, 1, desc));
    auto* pointer = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(body->word1));
    const dc::FieldKind kind = field->Kind();
    if (kind == dc::kFK_Struct || kind == dc::kFK_Pointer) {
        const dc::TypeDesc* inner = TypeRecord(field->aux);
        // An embedded structure is boxed by its own address, a pointer field by the address it
        // holds.
        void* target = kind == dc::kFK_Struct ? pointer + field->offset : Field_GetPointer(pointer, field);
        // A field's box dies with the package of the record it was read from.
        BoxAndMemoizePackagePointer(L, target, inner != nullptr ? inner->pointerLuaClass : nullptr,
                                    LuaPointerBoxPackage(L, pointer, desc));
        return 1;
    }
    if (!LuaPushFieldByKind(L, field, pointer))
        return luaL_error(L, "unsupported attribute type trying to get %s from a dc pointer", field->name);
    return 1;
}

// Only plain kinds work here: no box is made for a structure or pointer field, so reading one
// raises the error.
int LuaGetStructAttribute(lua_State* L, const dc::FieldDesc* field, const LuaClassDesc* desc) {
    unsigned char* bytes = StructBytes(L, field, desc);
    if (bytes == nullptr || !LuaPushFieldByKind(L, field, bytes))
        return luaL_error(L, "unsupported attribute type trying to get %s from a dc struct", field->name);
    return 1;
}

// Writes to the bytes inside the box itself. The box is also the owner, so a text assigned here is
// kept by the box whose field points at it.
void LuaSetStructAttribute(lua_State* L, const dc::FieldDesc* field, const LuaClassDesc* desc) {
    unsigned char* bytes = StructBytes(L, field, desc);
    if (bytes == nullptr || !LuaSetAttribute(L, 1, 3, field, bytes))
        luaL_error(L, "unsupported attribute type trying to set %s for a dc struct", field->name);
}

void LuaReadStructFromTable(void* destination, size_t length, int32_t type, lua_State* L, int table,
                            const char* field, int owner) {
    // Fixed before lua_getfield pushes a value, which would shift relative indices. Owner 0 means
    // none and must stay 0.
    table = lua_absindex(L, table);
    if (owner != 0) owner = lua_absindex(L, owner);
    const int top = lua_gettop(L);
    if (field != nullptr) {
        lua_getfield(L, table, field);
        if (lua_isnil(L, -1)) {
            lua_settop(L, top);
            return;
        }
        table = lua_gettop(L);
    }
    // A value that is not a table is ignored without an error. The stack height is restored on
    // each normal return.
    if (lua_istable(L, table)) ReadTable(destination, length, type, L, table, owner, 0);
    lua_settop(L, top);
}

void LuaReadStructArg(void* destination, size_t length, int32_t type, lua_State* L) {
    const int kind = lua_type(L, 1);
    if (kind == LUA_TTABLE) {
        LuaReadStructFromTable(destination, length, type, L, 1, nullptr, lua_gettop(L));
        return;
    }
    // For a number, lua_tostring below converts argument 1 in place, so the caller finds a string
    // there afterwards.
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) return;
    // Package data: only an asset of this type with all the bytes behind it is copied.
    const void* asset = Wad_FindAssetByName(lua_tostring(L, 1), nullptr, type);
    if (asset != nullptr && AssetFits(asset, type, length)) std::memcpy(destination, asset, length);
}
