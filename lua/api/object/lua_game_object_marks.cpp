// The "GameObject" buff, marker, effect-channel and scale natives. Buffs and markers post their
// requests (lua_mark_requests.h); the effect channels change the render instance's parameters
// at once.
#include "anim/anm_skeleton.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_large_integer.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_methods.h"
#include "lua/api/object/lua_mark_requests.h"
#include "lua/api/object/lua_render_requests.h"
#include "lua/lua_api.h"
#include "resources/wad_context.h"

#include <cstring>

#include <utility>

namespace go_marks {

// Buffs

constexpr const char* kApplyNames[] = {"kApplyNone",
                                       "kApplySelf",
                                       "kApplyAll",
                                       "kApplyEnemiesOnly",
                                       "kApplyPlayerOnly",
                                       "kApplySonOnly",
                                       "kApplyPlayerAndSonOnly"};

// The string at the table's key; the string-expected argument error (index -1) for any other value.
const char* CheckStringField(lua_State* L, int table, const char* key) {
    // The string is left on the stack, which keeps the returned pointer valid while the native
    // runs. Callers pass the table by its absolute index, 2, so the values piling up above it do
    // no harm.
    lua_getfield(L, table, key);
    return luaL_checkstring(L, -1);
}

// A missing field or one that is not numeric reads as 0 instead of raising an error; a numeric
// string such as "2.5" counts as a number. The value is popped again, so the stack is unchanged.
float NumberField(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    const float value = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return value;
}

// Attribute and type of a buff table, with the method's message for an unknown attribute.
BuffRecord ReadBuffKeys(lua_State* L, goGameObject* object, const char* method) {
    BuffRecord record;
    record.target = GameObjectId_Of(object);
    const char* attribute = CheckStringField(L, 2, "Attribute");
    // Names are compared by their hash without regard to case. A negative index means the
    // attribute is unknown, and the error then leaves the native, so a returned record has a valid
    // attribute.
    record.attribute = BuffAttributes_Find(StringHash64NoCase(attribute));
    if (record.attribute < 0)
        luaL_error(L, "%s: Failed to find attribute %s in Attribute_Macros.dcs on %s!", method, attribute,
                   object->GetName());
    record.typeHash = StringHash64NoCase(CheckStringField(L, 2, "Type"));
    return record;
}

// Reads one parameter table into a record and posts it. Attribute, Type and ApplyTo must be
// strings; Range, Duration and the amount may be left out and are then 0. The amount sits under
// the key "AddBuff", the same word as the method.
int AddBuff(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (!lua_istable(L, 2))
        return luaL_error(L, "Expected parameter table as argument to gameObject:AddBuff!");
    BuffRecord record = ReadBuffKeys(L, object, "AddBuff");
    record.range = NumberField(L, 2, "Range");
    record.duration = NumberField(L, 2, "Duration");
    record.amount = NumberField(L, 2, "AddBuff");
    const uint64_t applyTo = StringHash64NoCase(CheckStringField(L, 2, "ApplyTo"));
    if (applyTo == 0)
        return luaL_error(L, "Expected parameter ApplyTo missing in AddBuff request for %s!",
                          object->GetName());
    // The value stored is the name's position in kApplyNames, so "kApplyAll" gives 2 and
    // reordering that list changes what requests carry. A name that matches none leaves applyTo as
    // the record was created.
    for (int32_t i = 0; i < int32_t(std::size(kApplyNames)); ++i)
        if (StringHash64NoCase(kApplyNames[i]) == applyTo) record.applyTo = i;
    LuaPushRequest(L, AddBuffRequest(record));
    return 0;
}

// Uses the same Attribute and Type keys as AddBuff to say which buff is meant; the remaining
// fields of the record keep their initial values.
int RemoveBuff(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (!lua_istable(L, 2))
        return luaL_error(L, "Expected parameter table as argument to gameObject:RemoveBuff!");
    LuaPushRequest(L, RemoveBuffRequest(ReadBuffKeys(L, object, "RemoveBuff")));
    return 0;
}

// Markers

// A string is hashed; anything else is read as an integer, widened with its sign.
uint64_t MarkerId(lua_State* L, int index) {
    // The exact type is tested because lua_isstring also accepts numbers, and a numeric id would
    // then be hashed as text. AddMarker, RemoveMarker and HasMarker all read ids through here, so
    // the same argument gives the same id in each.
    if (lua_type(L, index) == LUA_TSTRING) return StringHash64NoCase(lua_tostring(L, index));
    return static_cast<uint64_t>(LuaCheckInt64(L, index));
}

// Shared body of AddMarker and AddMarkerPointTest, which differ in the flag alone. A third
// argument that is missing or not numeric means joint 0.
int AddMarkerWith(lua_State* L, bool pointTest) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const uint64_t id = MarkerId(L, 2);
    int64_t joint = 0;
    if (lua_isnumber(L, 3)) {
        joint = LuaCheckInt64(L, 3);
        // The unsigned cast lets one comparison catch both ends: -1 becomes a huge value and fails
        // just as 65536 does. It also makes the later cast to 16 bits lossless.
        if (static_cast<uint64_t>(joint) > 65535)
            return luaL_error(L, "Joint Index (%d) is not valid, please check where you are getting it from.",
                              static_cast<int>(joint));
    }
    // Without a skeleton only joint 0 (the object itself) is there.
    const int64_t joints = object->skeleton != nullptr ? object->skeleton->jointCount : 1;
    if (joint >= joints)
        return luaL_error(
            L,
            "Joint Index (%d) is larger than object %s's total joint number. Are you getting the joint "
            "index from a different object?",
            static_cast<int>(joint), object->GetName());
    LuaPushRequest(L, AddMarkerRequest(object, static_cast<uint16_t>(joint), id, pointTest));
    return 0;
}

int AddMarker(lua_State* L) {
    return AddMarkerWith(L, false);
}

int AddMarkerPointTest(lua_State* L) {
    return AddMarkerWith(L, true);
}

// Without a second argument the request carries id 0.
int RemoveMarker(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const uint64_t id = lua_isnoneornil(L, 2) ? 0 : MarkerId(L, 2);
    LuaPushRequest(L, RemoveMarkerRequest(object, id));
    return 0;
}

int HasMarker(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    lua_pushboolean(L, LuaMarker_Has(object, MarkerId(L, 2)) ? 1 : 0);
    return 1;
}

int DebugMarkerIDs(lua_State*) {
    return 0;
}

// Effect channels: eight groups of 32 parameters of the render instance, slots 1 to 32

constexpr int32_t kChannelSlots = 32;

// The comparison with 0 has to stay in this form: NaN fails it and takes the last branch, whereas
// testing v < 0 first would let NaN through into the parameters.
float Clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN gives 0
}

// One body for the sixteen Set and Add natives: the group picks the channel, kAdd whether the
// value replaces or is added to the current one. An added negative value lowers the channel.
template <int kGroup, bool kAdd> int Channel(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const int64_t slot = LuaCheckInt64(L, 2);
    // Checked before the table is touched, since slot 33 would land in the next group's first
    // parameter.
    if (slot < 1 || slot > kChannelSlots) return luaL_argerror(L, 2, "effect slot must be 1 to 32");
    const float value = static_cast<float>(luaL_checknumber(L, 3));
    goClient* model = object->FirstClient(kGoClientTypeModel);
    float* table = model != nullptr ? mdlClient_GetParamTable(model) : nullptr;
    // An object with no model, or a model with no parameter table, is skipped without an error.
    if (table == nullptr) return 0;
    // Slots count from 1, the array from 0: AddBlood on slot 5 changes table[2 * 32 + 4], which is
    // entry 68. The highest is 7 * 32 + 31 = 255.
    float& parameter = table[kGroup * kChannelSlots + (slot - 1)];
    // The sum is clamped, not the added value: 0.75 plus 0.5 is stored as 1.
    parameter = Clamp01(kAdd ? parameter + value : value);
    return 0;
}

// Scale

int SetScale(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1); // a stale box queues a request that does nothing
    LuaPushRequest(L, LuaGameObjectSetScaleRequest(object, static_cast<float>(luaL_checknumber(L, 2))));
    return 0;
}

// Works like SetScale, including the lookup that raises no error for the object; a second argument
// that is not a number still does.
int SetEmissiveScale(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    LuaPushRequest(L,
                   LuaGameObjectSetEmissiveScaleRequest(object, static_cast<float>(luaL_checknumber(L, 2))));
    return 0;
}

// A named asset of the object's package: the flag's 64-bit mask.
int HasHitFlag(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const uint64_t flags = static_cast<uint64_t>(LuaCheckLargeInteger(L, 3));
    const void* asset = Wad_FindAssetByName(name, goGameObject_GetPackageContext(object), 0);
    if (asset == nullptr) return luaL_error(L, "invalid hit flag name");
    uint64_t mask;
    // Copies the first eight bytes of the asset, which avoids assuming that the asset is aligned
    // for a 64-bit read.
    std::memcpy(&mask, asset, sizeof mask);
    // One shared bit is enough: flags 6 with mask 4 give true, flags 3 with mask 4 give false.
    lua_pushboolean(L, (flags & mask) != 0 ? 1 : 0);
    return 1;
}

// The number in each Channel row is the group's place in the parameter table, so the Set and Add
// rows of one effect must use the same number.
constexpr LuaGameObjectRow kMarkMethods[] = {
    {"HasHitFlag", &HasHitFlag},
    {"AddBuff", &AddBuff},
    {"RemoveBuff", &RemoveBuff},
    {"AddMarker", &AddMarker},
    {"AddMarkerPointTest", &AddMarkerPointTest},
    {"RemoveMarker", &RemoveMarker},
    {"HasMarker", &HasMarker},
    {"SetMud", &Channel<0, false>},
    {"SetSnow", &Channel<1, false>},
    {"SetBlood", &Channel<2, false>},
    {"SetFire", &Channel<3, false>},
    {"SetFrost", &Channel<4, false>},
    {"SetWetness", &Channel<5, false>},
    {"SetPoison", &Channel<6, false>},
    {"SetCurse", &Channel<7, false>},
    {"AddMud", &Channel<0, true>},
    {"AddSnow", &Channel<1, true>},
    {"AddBlood", &Channel<2, true>},
    {"AddFire", &Channel<3, true>},
    {"AddFrost", &Channel<4, true>},
    {"AddWetness", &Channel<5, true>},
    {"AddPoison", &Channel<6, true>},
    {"AddCurse", &Channel<7, true>},
    {"SetScale", &SetScale},
    {"SetEmissiveScale", &SetEmissiveScale},
};

constexpr LuaGameObjectRow kMarkAttributes[] = {
    {"DebugMarkerIDs", &DebugMarkerIDs},
};

} // namespace go_marks

// Hands out a view of the static table, not a copy, so whoever keeps the span needs no storage of
// its own.
std::span<const LuaGameObjectRow> LuaGameObject_MarkMethodRows() {
    return go_marks::kMarkMethods;
}

std::span<const LuaGameObjectRow> LuaGameObject_MarkAttributeRows() {
    return go_marks::kMarkAttributes;
}
