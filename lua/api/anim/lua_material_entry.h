// "MaterialEntry": a script's handle to one parameter of one of an object's materials, {the
// material's sub-object id, the parameter's entry index}, made anew for each push. "Value" reads
// the parameter's current value and writes a new one through the material's parameter path;
// a texture entry takes a texture name of the object's package. A box whose material went away
// is no MaterialEntry: every use raises the unbox error. VM thread (the game thread).
//
//   LuaPushMaterialEntry(L, material, material->FindParameterByName("$material.cst_Tint"));
//   -- local tint = shrine:GetMaterialEntry("MTL_Shrine", "$material.cst_Tint"); tint.Value = Vector.New(1,
//   0, 0)
#pragma once

#include <cstdint>

struct lua_State;
struct LuaClassDesc;
class renMaterial;
struct renMaterialClientParm;

/// Attaches the "Value" rows, "__eq" and the text form to the class; once is enough.
void LuaMaterialEntryClassInit();
const LuaClassDesc* LuaMaterialEntryClass();

/// Pushes a new box for the material's id and the index; nil for a null material, a negative
/// index or a material without an id.
void LuaPushMaterialEntry(lua_State* L, renMaterial* material, int32_t entry);

struct LuaMaterialEntryRef {
    renMaterial* material;
    int32_t entry;
};
/// The box's material and index when the value is a MaterialEntry whose material still resolves;
/// false otherwise.
bool LuaToMaterialEntry(lua_State* L, int index, LuaMaterialEntryRef* out);
/// As LuaToMaterialEntry, or the unbox error for the index.
LuaMaterialEntryRef LuaCheckMaterialEntry(lua_State* L, int index);

/// "Value" of an entry: pushes the parameter's current value and answers the count (0 for the
/// unknown kinds 13 to 15); Lua errors for the refused kinds and sizes.
int LuaMaterialEntry_Read(lua_State* L, renMaterial* material, int32_t entry);
/// Setting "Value" from the value at stack index 2; every check raises before the material is
/// written.
void LuaMaterialEntry_Write(lua_State* L, renMaterial* material, int32_t entry);

/// One parameter's descriptor as the definition's table holds it: the type (kind in the low four
/// bits), the size byte and the value's offset in the constant block.
struct MaterialEntryLayout {
    uint8_t type;
    uint8_t size;
    uint16_t offset;
};
/// False for an index outside the table (where the value lies is the reader's to check).
bool MaterialEntry_Layout(const renMaterialClientParm* definition, int32_t entry, MaterialEntryLayout* out);
/// The position of the first texture binding whose declaring entry is `entry`, or -1.
int32_t MaterialEntry_TextureSlot(const renMaterialClientParm* definition, int32_t entry);
