// Attributes: the fields of a class's data type read and written from Lua through boxes,
// without a binding per field. A handle box names an object (or sub-object) and a byte offset
// into its data block and resolves both at every access; a pointer box holds a structure's
// address (read only); a struct box carries the structure's bytes after its tag. Tables fill
// structures field by field (the generated constructors use it).
//
//   if (const dc::FieldDesc* field = LuaFindClassAttribute(desc, StringHash64("Intensity")))
//       LuaGetHandleAttribute(L, field); // the box is argument 1
//
// Errors are Lua errors with fixed texts. VM thread (the game thread for handle boxes).
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
struct LuaClassDesc;
namespace dc {
struct FieldDesc;
struct TypeDesc;
} // namespace dc

/// The registry table that keeps texts assigned to pointer-to-text fields alive, keyed weakly
/// by the box or table that holds the structure.
constexpr char kLuaStructPointersKey[] = "_DCSTRUCTPOINTERS";

/// The field of the descriptor's data type with that name hash; null without a data type.
const dc::FieldDesc* LuaFindClassAttribute(const LuaClassDesc* desc, uint64_t hash);
/// The field of schema type `type` with that name hash; null for no such type or field.
const dc::FieldDesc* LuaFindTypeAttribute(int32_t type, uint64_t hash);

/// Pushes a field's value by its kind; false (nothing pushed) for kinds it cannot read (string
/// ids, structures, structure pointers and the containers).
bool LuaPushFieldByKind(lua_State* L, const dc::FieldDesc* field, const void* base);
/// Converts the value at `value` and stores it by kind (numbers, char arrays, string ids,
/// booleans); false for other kinds. Raises the standard argument errors of the checks.
bool LuaSetFieldByKind(lua_State* L, int value, const dc::FieldDesc* field, void* base);
/// As LuaSetFieldByKind; a pointer-to-text field with an owner (stack index, 0: none) points at
/// the Lua string, kept alive in _DCSTRUCTPOINTERS while the owner lives.
bool LuaSetAttribute(lua_State* L, int owner, int value, const dc::FieldDesc* field, void* base);

/// The box is argument 1 and the value argument 3; each getter pushes one value.
int LuaGetHandleAttribute(lua_State* L, const dc::FieldDesc* field);
void LuaSetHandleAttribute(lua_State* L, const dc::FieldDesc* field);
int LuaGetPointerAttribute(lua_State* L, const dc::FieldDesc* field, const LuaClassDesc* desc);
int LuaGetStructAttribute(lua_State* L, const dc::FieldDesc* field, const LuaClassDesc* desc);
void LuaSetStructAttribute(lua_State* L, const dc::FieldDesc* field, const LuaClassDesc* desc);

/// Fills `length` bytes of a structure of schema type `type` from the table at `table` (or
/// from its field `field` when given; a nil field changes nothing). Keys must be strings; keys
/// that name no field are skipped; nested tables fill nested structures. `owner` keeps texts.
void LuaReadStructFromTable(void* destination, size_t length, int32_t type, lua_State* L, int table,
                            const char* field, int owner);
/// Fills a structure from argument 1: a table as above (owner: the stack top at the call); a
/// name of a package asset of that type and at least `length` bytes, whose bytes are copied;
/// anything else leaves it unchanged.
void LuaReadStructArg(void* destination, size_t length, int32_t type, lua_State* L);
