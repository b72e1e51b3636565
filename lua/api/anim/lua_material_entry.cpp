/*
 * Gives Lua a handle to one material parameter, with a "Value" that can be read and set, and
 * equality by material and index. A handle holds an id and an index, so using it resolves the
 * material again before any data is touched. Reading looks up the parameter's layout in the
 * definition, checks it against the constant block and converts the bytes by the kind in the
 * type's low four bits. Writing converts the Lua value into a local buffer and then passes it to
 * the material; a kind 8 entry takes a texture name and sets a texture slot instead.
 */
#include "lua/api/anim/lua_material_entry.h"

#include "core/system/byte_order.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_vector.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "render/ren/materials/ren_material.h"
#include "render/textures/texture_server.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

namespace {

constexpr uint32_t kConversionAsFloat = 4; // a high nibble of 4 writes one float
constexpr uint32_t kBlockFloats = 5;
constexpr uint32_t kBlockMinBytes = 12;

constexpr const char* kEntryKindNames[] = {"kTextureSwizzle", "kTextureMode",    "kTexture1D",
                                           "kTexture2D",      "kTexture2DArray", "kTexture3D",
                                           "kTextureCube",    "kSamplerState"};
constexpr uint8_t kFirstTextureKind = 5;
constexpr uint8_t kLastNamedKind = 12;

// The kind indexes the array unchecked, so it must lie in 5 to 12, which both callers test first.
// Kind 8, for example, gives index 3, "kTexture2D".
const char* EntryKindName(uint8_t kind) {
    return kEntryKindNames[kind - kFirstTextureKind];
}

renMaterial* EntryMaterial(uint64_t id) {
    // Resolving the id on each use turns a handle to a vanished material into null instead of a
    // stale pointer. The tests below must come before the cast, since an id can resolve to another
    // type of client.
    goClient* client = id != 0 ? GameObjectId_ResolveClient(id) : nullptr;
    // A slot taken over by another kind of client names no material.
    if (client == nullptr || client->IsContext() || client->ServerId() != kMaterialServerId ||
        client->Kind() != kRenRecordMaterial)
        return nullptr;
    return static_cast<renMaterial*>(client);
}

// The parameter's bytes as the material holds them now: this frame's copy, else the current block.
const uint8_t* EntryBytes(renMaterial* material, const MaterialEntryLayout& layout) {
    // The acquire load orders the reads of the copy's contents after the read of its pointer; a
    // plain load would give no such order against a thread that publishes the copy.
    const renMaterialConstantBlock* copy =
        std::atomic_ref<renMaterialConstantBlock*>(material->frameCopy).load(std::memory_order_acquire);
    const renMaterialConstantBlock* block = copy != nullptr ? copy : material->currentBlock;
    // With no block there is nothing to read, and ReadValue then returns no values rather than
    // raising an error.
    if (block == nullptr || block->constants == nullptr) return nullptr;
    return static_cast<const uint8_t*>(block->constants) + layout.offset;
}

float EntryFloat(const uint8_t* bytes, uint32_t i) {
    float value;
    // Copied rather than cast, because the offset comes from data and need not be aligned for a
    // float.
    std::memcpy(&value, bytes + 4 * i, sizeof value);
    return value;
}

void PushEntryFloats(lua_State* L, const uint8_t* bytes, uint32_t first, bool withZ) {
    // Without Z the third float is not read at all, which matters for an 8-byte entry whose next
    // bytes belong to something else.
    const float xyz[3] = {EntryFloat(bytes, first), EntryFloat(bytes, first + 1),
                          withZ ? EntryFloat(bytes, first + 2) : 0.0f};
    LuaPushVector(L, xyz);
}

// An entry and its layout, or a Lua error for an index outside the table.
struct CheckedEntry {
    LuaMaterialEntryRef ref;
    MaterialEntryLayout layout;
};

CheckedEntry EntryOf(lua_State* L, const LuaMaterialEntryRef& ref) {
    CheckedEntry c{ref, {}};
    // This also fails for a null definition, so callers may use Definition() untested afterwards.
    // The material pointer itself must not be null.
    if (!MaterialEntry_Layout(c.ref.material->Definition(), c.ref.entry, &c.layout))
        luaL_error(L, "Material entry %d is no parameter of material '%s'", int(c.ref.entry),
                   c.ref.material->name);
    return c;
}

int ReadValue(lua_State* L, const LuaMaterialEntryRef& ref) {
    const CheckedEntry c = EntryOf(L, ref);
    const uint8_t kind = c.layout.type & 0xF;
    const uint32_t size = c.layout.size;
    if (kind >= kFirstTextureKind && kind <= kLastNamedKind)
        return luaL_error(L, "Querying material entry of type '%s' is not supported", EntryKindName(kind));
    // What each kind reads: a smaller entry would be read past its end.
    const uint32_t needs = kind == 1 ? 4 : kind == 2 ? 12 : kind == 4 ? kBlockMinBytes : 4;
    if (kind <= 4 && size < needs) return luaL_error(L, "Unexpected material entry size %d", int(size));
    // The sum is made in 32 bits, so a 16-bit offset plus the size cannot wrap. An offset of 60
    // with size 8 in a block of 64 bytes gives 68 and is refused.
    if (uint32_t{c.layout.offset} + size > c.ref.material->Definition()->constantSize)
        return luaL_error(L, "Material entry %d lies outside the parameters of material '%s'",
                          int(c.ref.entry), c.ref.material->name);
    const uint8_t* bytes = EntryBytes(c.ref.material, c.layout);
    if (bytes == nullptr) return 0;
    switch (kind) {
    case 0:
        // Any set bit counts as true, so both an integer 1 and the 1.0 that WriteValue stores read
        // back as true.
        lua_pushboolean(L, LoadLe32(bytes) != 0);
        return 1;
    case 1:
        if (size == 4) {
            lua_pushnumber(L, EntryFloat(bytes, 0));
            return 1;
        }
        // Two, three or four floats come back as a vector: two get a Z of 0, and the fourth of
        // four is left out.
        if (size != 8 && size != 12 && size != 16)
            return luaL_error(L, "Unexpected material entry size %d", int(size));
        PushEntryFloats(L, bytes, 0, size != 8);
        return 1;
    case 2:
        PushEntryFloats(L, bytes, 0, true);
        return 1;
    case 3:
        lua_pushinteger(L, static_cast<int32_t>(LoadLe32(bytes)));
        return 1;
    case 4:
        lua_createtable(L, 2, 0);
        PushEntryFloats(L, bytes, 0, true);
        lua_rawseti(L, -2, 1);
        // The second vector is the last three floats of the entry. Size 24 starts it at float 3,
        // right behind the first; size 20 starts it at float 2, so the two share one float; size
        // 12 starts it at 0 and gives the same vector twice. The minimum of 12 bytes keeps this
        // subtraction from wrapping.
        PushEntryFloats(L, bytes, size / 4 - 3, true);
        lua_rawseti(L, -2, 2);
        return 1;
    default:
        // Kinds 13 to 15 name nothing known: no value.
        return 0;
    }
}

void ReadEntryVector(lua_State* L, float out[3]) {
    LuaCheckVector(L, 2, out);
}

int EntrySetTexture(lua_State* L, const CheckedEntry& c) {
    // A number is let through because lua_tostring converts it to text, in place at index 2; other
    // types raise the usual type error.
    if (lua_type(L, 2) != LUA_TSTRING && lua_type(L, 2) != LUA_TNUMBER) luaL_checktype(L, 2, LUA_TSTRING);
    const char* name = lua_tostring(L, 2);
    renMaterial* material = c.ref.material;
    // The texture is looked up in the package of the object that owns the material, so the same
    // name can mean different textures on different objects.
    wadContext* package =
        material->owner != nullptr ? goGameObject_GetPackageContext(material->owner) : nullptr;
    void* found = package != nullptr ? wadContext::LookupByName(package, name) : nullptr;
    const renTexture* texture = renTexture_FromParm(static_cast<const svrClientParm*>(found));
    if (texture == nullptr)
        return luaL_error(L, "Couldn't find texture '%s' in wad context '%s'", name,
                          package != nullptr && package->ChunkName() != nullptr ? package->ChunkName()
                                                                                : "<null>");
    // An entry that no binding declares gives -1, and the material is then left as it was without
    // an error.
    const int32_t slot = MaterialEntry_TextureSlot(material->Definition(), c.ref.entry);
    if (slot >= 0) material->SetTexture(slot, &texture->bound);
    return 0;
}

int WriteValue(lua_State* L, const LuaMaterialEntryRef& ref) {
    const CheckedEntry c = EntryOf(L, ref);
    const uint8_t kind = c.layout.type & 0xF;
    // The high nibble of the type overrides the stored size: type 0x41 is kind 1 written as a
    // single float, whatever size the table gives.
    const uint32_t size = (c.layout.type >> 4) == kConversionAsFloat ? 4 : c.layout.size;
    if (kind == 8) return EntrySetTexture(L, c);
    if (kind >= kFirstTextureKind && kind <= kLastNamedKind)
        return luaL_error(L, "Setting material entry of type '%s' is not supported", EntryKindName(kind));
    // Everything is converted before the material is touched.
    float values[kBlockFloats] = {};
    uint32_t length = 0;
    switch (kind) {
    case 0:
        // The parameter path stores a boolean from a float's truth: 1.0 rather than the bits of
        // 1, which a denormals-are-zero mode would read as false.
        values[0] = lua_toboolean(L, 2) ? 1.0f : 0.0f;
        length = 4;
        break;
    case 1:
        if (size == 4) {
            // lua_tonumber gives 0 for a value that is no number, so a wrong type here stores 0
            // instead of raising an error.
            values[0] = static_cast<float>(lua_tonumber(L, 2));
            length = 4;
            break;
        }
        if (size != 8 && size != 12 && size != 16)
            return luaL_error(L, "Unexpected material entry size %d", int(size));
        ReadEntryVector(L, values);
        if (size == 8) values[2] = 0.0f;
        length = size; // the fourth float of 16 stays 0
        break;
    case 2:
        ReadEntryVector(L, values);
        length = 12;
        break;
    case 3: {
        const auto integer = static_cast<int32_t>(lua_tointeger(L, 2));
        // The integer's bits travel unchanged inside the float buffer; assigning it as a float
        // would store a different pattern from the one ReadValue loads.
        std::memcpy(values, &integer, 4);
        length = 4;
        break;
    }
    case 4:
        luaL_checktype(L, 2, LUA_TTABLE);
        if (size < kBlockMinBytes) return luaL_error(L, "Unexpected material entry size %d", int(size));
        // Takes a flat list of numbers at indices 1 to 5. A missing or non-numeric element becomes
        // 0.
        for (uint32_t i = 0; i < kBlockFloats; ++i) {
            lua_rawgeti(L, 2, int(i) + 1);
            values[i] = static_cast<float>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        // Capped by both the buffer and the entry: size 12 passes 12 bytes on, and size 24 passes
        // the 20 that were filled.
        length = std::min<uint32_t>(kBlockFloats * 4, size);
        break;
    default:
        length = 0; // kinds 13 to 15: nothing is converted
        break;
    }
    c.ref.material->SetParameter(c.ref.entry, values, length);
    return 0;
}

int EntryGetValue(lua_State* L) {
    return ReadValue(L, LuaCheckMaterialEntry(L, 1));
}

int EntrySetValue(lua_State* L) {
    return WriteValue(L, LuaCheckMaterialEntry(L, 1));
}

int EntryEqual(lua_State* L) {
    const LuaMaterialEntryRef a = LuaCheckMaterialEntry(L, 1);
    const LuaMaterialEntryRef b = LuaCheckMaterialEntry(L, 2);
    // Both handles were resolved just above, so comparing pointers is enough; if either material
    // is gone, the comparison raises an error instead of answering false.
    lua_pushboolean(L, a.material == b.material && a.entry == b.entry);
    return 1;
}

bool EntryText(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    LuaMaterialEntryRef ref;
    if (!LuaToMaterialEntry(L, index, &ref) || buffer == nullptr || capacity == 0) return false;
    // snprintf returns the length the full text would have, here 19, even when it was cut. With a
    // capacity of 8 the length must therefore be limited to 7, the characters really in the
    // buffer.
    const int n = std::snprintf(buffer, capacity, "%s %s", "<unknown>", "<unknown>");
    *length = n < 0 ? 0 : std::min<uint32_t>(uint32_t(n), capacity - 1);
    return true;
}

constinit LuaClassFunctionEntry g_entryGetters[] = {
    {StringHash64("Value"), "Value", &EntryGetValue},
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_entrySetters[] = {
    {StringHash64("Value"), "Value", &EntrySetValue},
    {0, nullptr, nullptr},
};
constexpr LuaClassMetamethodEntry kEntryMetamethods[] = {
    {"__eq", &EntryEqual},
    {nullptr, nullptr},
};
constinit bool g_entryReady = false;

} // namespace

void LuaMaterialEntryClassInit() {
    // The flag is a plain bool, so calls must not overlap on several threads.
    if (g_entryReady) return;
    g_entryReady = true;
    LuaClass_AttachRows(&g_LuaClassMaterialEntry, kLuaRowsGetters, g_entryGetters);
    LuaClass_AttachRows(&g_LuaClassMaterialEntry, kLuaRowsSetters, g_entrySetters);
    g_LuaClassMaterialEntry.m_metamethods = kEntryMetamethods;
    g_LuaClassMaterialEntry.m_toString = &EntryText;
    g_LuaClassMaterialEntry.m_toStringDebugger = &EntryText;
}

const LuaClassDesc* LuaMaterialEntryClass() {
    return &g_LuaClassMaterialEntry;
}

void LuaPushMaterialEntry(lua_State* L, renMaterial* material, int32_t entry) {
    if (material == nullptr || entry < 0 || GameObjectId_OfClient(material) == 0) {
        lua_pushnil(L);
        return;
    }
    // Negative indices were turned away above because the cast would make -1 a huge unsigned
    // number.
    LuaPushHandleBox(L, material, static_cast<uint64_t>(entry), &g_LuaClassMaterialEntry);
}

bool LuaToMaterialEntry(lua_State* L, int index, LuaMaterialEntryRef* out) {
    // The tag and the size are both checked before the body is read, so a foreign or shorter
    // userdata is not taken for a box.
    if (!LuaCheckTag(L, index, &g_LuaClassMaterialEntry) || lua_rawlen(L, index) < kLuaBoxSize) return false;
    const auto* body = static_cast<const LuaBoxBody*>(LuaUntagUserdata(L, index).body);
    renMaterial* material = EntryMaterial(body->word1);
    // The index is stored in 64 bits; the limit keeps the cast to int32_t below from changing its
    // value.
    if (material == nullptr || body->word2 > uint64_t(INT32_MAX)) return false;
    *out = {material, static_cast<int32_t>(body->word2)};
    return true;
}

LuaMaterialEntryRef LuaCheckMaterialEntry(lua_State* L, int index) {
    LuaMaterialEntryRef ref{};
    // Relies on the raise not returning; otherwise callers would get a null material and
    // dereference it.
    if (!LuaToMaterialEntry(L, index, &ref)) LuaRaiseUnboxError(L, index, &g_LuaClassMaterialEntry);
    return ref;
}

int LuaMaterialEntry_Read(lua_State* L, renMaterial* material, int32_t entry) {
    // Skips the handle and its checks, so the caller must supply a live, non-null material.
    return ReadValue(L, {material, entry});
}

void LuaMaterialEntry_Write(lua_State* L, renMaterial* material, int32_t entry) {
    WriteValue(L, {material, entry});
}

bool MaterialEntry_Layout(const renMaterialClientParm* definition, int32_t entry, MaterialEntryLayout* out) {
    if (definition == nullptr || definition->parameters == nullptr || entry < 0 ||
        uint32_t(entry) >= definition->parameterCount)
        return false;
    // The parameters form one byte array of fixed-size records, so the index times the record size
    // finds the record; the range check above keeps it inside.
    const uint8_t* at = definition->parameters + uint32_t(entry) * kMatParameterBytes;
    *out = {at[kMatParamFormat], at[kMatParamStoredSize], LoadLe16(at + kMatParamOffset)};
    return true;
}

int32_t MaterialEntry_TextureSlot(const renMaterialClientParm* definition, int32_t entry) {
    if (definition == nullptr || definition->bindings == nullptr || entry < 0) return -1;
    // Bits 3 to 15 of a binding's first word hold the declaring entry. A word of 0x2B shifted
    // right by 3 is 5, so it belongs to entry 5, and the low three bits play no part. The
    // binding's position in the array is the slot.
    for (uint32_t i = 0; i < definition->bindingCount; ++i)
        if (((LoadLe32(definition->bindings + i * kMatBindingBytes) >> 3) & 0x1FFF) == uint32_t(entry))
            return static_cast<int32_t>(i);
    return -1;
}
