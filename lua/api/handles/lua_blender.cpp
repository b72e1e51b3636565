/*
 * Turns script calls into post-effect blends and gives the script a box that holds just the
 * blend's id. The start forms share one argument reader and one start routine and differ only in
 * hold mode. Submit and field access look the id up again each time, so a handle to an ended blend
 * acts as dead instead of reaching old memory. Reading a field tries the method rows by hash
 * first, then the reflected fields of the blend's effect type. Registration attaches the static
 * rows and the two field-access functions once per process.
 */
#include "lua/api/handles/lua_blender.h"

#include "core/reflection/field_access.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_attributes.h"
#include "lua/lua_blend_handle.h"
#include "lua/lua_box.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/blend/fx_blend_entry.h"
#include "render/fx/blend/fx_blender.h"

namespace {

// Hold modes of the three starts.
constexpr int32_t kModeTrigger = kHold_Timed;
constexpr int32_t kModeStart = kHold_Forever;
constexpr int32_t kModeSubmit = kHold_WhileFed;

// A number counts as a name because Lua can turn it into text. Nil, booleans and tables do not, so
// callers can treat the name as optional and try the same argument as something else.
bool IsNameValue(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// The table field at the top, popped; a present Name must be text (numbers become text).
void TakeNameField(lua_State* L, int table, char (&name)[kFxBlendNameSize], bool* hasName) {
    lua_getfield(L, table, "Name");
    if (!lua_isnil(L, -1)) {
        // The error blames the argument that holds the table, not the popped field: Start({Name =
        // {}}) reports argument 1.
        if (!IsNameValue(L, -1)) luaL_argerror(L, table, "Expected string for Name");
        // The text is copied before the pop, after which Lua may collect the string. lua_tostring
        // converts a number in its stack slot, so the script's table keeps the number.
        fxBlend_CopyName(name, lua_tostring(L, -1));
        *hasName = true;
    }
    lua_pop(L, 1);
}

// What a start call asked for, with defaults for what it left out. The options index is meaningful
// only while the same call's arguments stay on the Lua stack.
struct StartArgs {
    char name[kFxBlendNameSize] = {};
    bool hasName = false;
    float weight = 1.0f;
    goGameObject* object = nullptr;
    int options = 0; // the stack index of the options table, 0: none
};

// Walks the arguments in a fixed order, each one optional: name, weight, options table. The name
// is tried first, so in Start(0.5, {Name = 'Exposure'}) the 0.5 is taken as a name, the table
// replaces it, and the weight stays 1.
StartArgs ReadStartArgs(lua_State* L) {
    StartArgs args;
    int i = 1;
    if (IsNameValue(L, i)) {
        fxBlend_CopyName(args.name, lua_tostring(L, i));
        args.hasName = true;
        ++i;
    }
    // Text that reads as a number passes too: '0.125' gives 0.125.
    if (lua_isnumber(L, i)) {
        args.weight = float(lua_tonumber(L, i));
        ++i;
    }
    if (lua_istable(L, i)) {
        args.options = i;
        TakeNameField(L, i, args.name, &args.hasName);
        // Read after the positional weight, so the table wins: Start('Exposure', 0.5, {Weight =
        // '0.75'}) gives 0.75.
        lua_getfield(L, i, "Weight");
        if (!lua_isnil(L, -1)) {
            if (!lua_isnumber(L, -1)) luaL_argerror(L, i, "Expected number for Weight");
            args.weight = float(lua_tonumber(L, -1));
        }
        lua_pop(L, 1);
        lua_getfield(L, i, "GameObject");
        if (!lua_isnil(L, -1)) {
            if (!lua_isuserdata(L, -1)) luaL_argerror(L, i, "Expected an actual game object for GameObject");
            args.object = LuaToGameObject(L, lua_gettop(L));
        }
        lua_pop(L, 1);
    }
    // Checked last, because the name may come from either the first argument or the table.
    if (!args.hasName) luaL_argerror(L, 1, "Expected Name for effect");
    return args;
}

// A handle is pushed even when nothing started: an unknown effect name leaves the id at 0, and the
// script gets a dead handle instead of an error. The options table must still be on the stack at
// its index when the blend starts.
int StartNew(lua_State* L, int32_t mode) {
    const StartArgs args = ReadStartArgs(L);
    fxBlenderTarget target;
    target.Init(args.name, nullptr, nullptr, args.object, nullptr, L);
    fxBlendId id = 0;
    fxBlend_Start(&id, target, mode, nullptr, args.options, kFxTag_LuaBlender);
    // The first weight goes in through the call that Submit also feeds with, so a blend begun at
    // 0.25 and fed 0.5 before the next update holds 0.75.
    if (id != 0) fxBlend_AddWeight(id, args.weight);
    LuaBlendHandle_Push(L, id);
    return 1;
}

int Start(lua_State* L) {
    return StartNew(L, kModeStart);
}

int Trigger(lua_State* L) {
    return StartNew(L, kModeTrigger);
}

// With a handle first it feeds that blend for this frame; else it starts a new submitted blend.
int Submit(lua_State* L) {
    uint64_t id = 0;
    if (!LuaBlendHandle_Read(L, 1, &id)) return StartNew(L, kModeSubmit);
    // Read before the liveness test, so a weight of the wrong type raises an error for a dead
    // blend as well. A missing or nil weight is 1.
    const float weight = lua_isnoneornil(L, 2) ? 1.0f : float(luaL_checknumber(L, 2));
    if (fxBlend_IsLive(id)) {
        fxBlend_AddWeight(id, weight);
    } else {
        // The returned handle then holds id 0, which tells the script that the feed did not land.
        id = 0;
    }
    LuaBlendHandle_Push(L, id);
    return 1;
}

// With a handle it stops that one blend; without one it finds the blender through the named
// effect's record and stops by target.
int Stop(lua_State* L) {
    uint64_t id = 0;
    const bool withHandle = LuaBlendHandle_Read(L, 1, &id);
    // Blender.Stop(b, {Time = 1}) and b:Stop({Time = 1}) both put the box at 1 and the table at 2.
    int i = withHandle ? 2 : 1;
    char name[kFxBlendNameSize] = {};
    bool hasName = false;
    if (IsNameValue(L, i)) {
        fxBlend_CopyName(name, lua_tostring(L, i));
        hasName = true;
        ++i;
    }
    // Time starts negative, so a call without a table passes no tween.
    dc::tTween tween{-1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    if (lua_istable(L, i)) {
        TakeNameField(L, i, name, &hasName);
        LuaReadStructFromTable(&tween, sizeof tween, dc::TypeNumberOf<dc::tTween>::value, L, i, nullptr, i);
    }
    // A negative time keeps each blend's own blend-out.
    const dc::tTween* tweenOut = tween.Time >= 0.0f ? &tween : nullptr;
    if (withHandle) {
        // A handle from a failed start has id 0, and stopping it does nothing.
        if (id != 0) fxBlend_Stop(id, tweenOut);
        return 0;
    }
    if (!hasName) luaL_argerror(L, 1, "Expected Name or handle for game.Blender.Stop");
    fxBlenderTarget target;
    target.Init(name, nullptr, nullptr, nullptr, nullptr, L);
    const dc::tEffectParm* record = target.refs.record;
    // An unknown effect has nothing running, so this is not an error.
    if (record == nullptr) return 0;
    // Bit 1 of the view mask picks view 1, otherwise view 0: a mask of 3 looks in view 1 only.
    if (fxBlender* blender = fxBlender_Find(int32_t(record->Type), (record->ViewMask & 2u) != 0 ? 1 : 0))
        blender->StopByTarget(target, tweenOut);
    return 0;
}

#define WYRM_BLENDER_ROW(name, function) {StringHash64(name), name, function}
LuaClassFunctionEntry g_blenderFunctions[] = {
    WYRM_BLENDER_ROW("Start", &Start),
    WYRM_BLENDER_ROW("Trigger", &Trigger),
    WYRM_BLENDER_ROW("Submit", &Submit),
    WYRM_BLENDER_ROW("Stop", &Stop),
    {0, nullptr, nullptr},
};
// Submit and Stop serve both tables, since method syntax passes the box as argument 1, where both
// look for it first.
LuaClassFunctionEntry g_blenderMethods[] = {
    WYRM_BLENDER_ROW("Submit", &Submit),
    WYRM_BLENDER_ROW("Stop", &Stop),
    {0, nullptr, nullptr},
};
#undef WYRM_BLENDER_ROW

// The key at argument 2 and its hash over the exact bytes: parameter names keep their case.
uint64_t FieldKey(lua_State* L, const char** key) {
    // A number key is accepted and hashed as its text; own[true] is refused. The returned pointer
    // is good while argument 2 stays on the stack.
    if (!IsNameValue(L, 2)) luaL_error(L, "only string indexes");
    *key = lua_tostring(L, 2);
    return StringHash64(*key);
}

// Compares hashes only and ends at the row with a null function. Start and Trigger are not in this
// table, so on a handle they are looked up as fields.
LuaClassFunction FindMethod(uint64_t hash) {
    for (const LuaClassFunctionEntry* row = g_blenderMethods; row->function != nullptr; ++row)
        if (row->hash == hash) return row->function;
    return nullptr;
}

// For use within one call, as the state can go at the blender's next update. Test the state, since
// it can be null while the blender is set.
struct LiveBlend {
    fxBlender* blender;
    blender::State* state;
};

// The blend of the handle at argument 1 (which must be a Blender box); null state when dead.
LiveBlend HandleBlend(lua_State* L) {
    uint64_t id = 0;
    if (!LuaBlendHandle_Read(L, 1, &id)) LuaRaiseUnboxError(L, 1, &g_LuaClassBlender);
    // This must come before the id is decoded: an old id whose slot was reused still names a valid
    // channel and view.
    if (!fxBlend_IsLive(id)) return {nullptr, nullptr};
    fxBlender* blender = fxBlender_Find(int32_t(fxBlendId_Channel(id)), int32_t(fxBlendId_View(id)));
    return {blender, blender != nullptr ? blender->GetState(id) : nullptr};
}

// Used for error texts, where a type without a descriptor or a name must still print.
const char* TypeName(int32_t type) {
    const dc::TypeDesc* desc = dc::TypeByNumber(type);
    return desc != nullptr && desc->name != nullptr ? desc->name : "<unknown>";
}

// Methods are found before the box is unboxed, so handle.Stop can be fetched from a dead handle
// too, and a method hides a field of the same name.
int Index(lua_State* L) {
    const char* key = nullptr;
    const uint64_t hash = FieldKey(L, &key);
    if (LuaClassFunction method = FindMethod(hash)) {
        lua_pushcfunction(L, method);
        return 1;
    }
    const LiveBlend blend = HandleBlend(L);
    // No results read as nil in the script.
    if (blend.state == nullptr) return 0;
    const int32_t type = blend.blender->GetTypeId();
    const dc::FieldDesc* field = LuaFindTypeAttribute(type, hash);
    if (field == nullptr)
        return luaL_error(L, "missing attribute trying to get %s from a blender effect of type %s", key,
                          TypeName(type));
    const dc::tEffectParm* params = blend.state->GetParams();
    if (params == nullptr) return 0;
    if (!LuaPushFieldByKind(L, field, params))
        return luaL_error(L, "unsupported attribute type trying to get %s from a blender effect of type %s",
                          field->name, TypeName(type));
    return 1;
}

// Writes need the blend's own parameters, while Index also reads those of a constant blend. That
// test comes before the field lookup, so a misspelled field on a constant blend is reported as a
// constant blend.
int NewIndex(lua_State* L) {
    const char* key = nullptr;
    const uint64_t hash = FieldKey(L, &key);
    const LiveBlend blend = HandleBlend(L);
    if (blend.state == nullptr) return 0;
    const int32_t type = blend.blender->GetTypeId();
    dc::tEffectParm* params = blend.state->WritableParams();
    if (params == nullptr)
        return luaL_error(L, "trying to set %s on a constant blender effect of type %s", key, TypeName(type));
    const dc::FieldDesc* field = LuaFindTypeAttribute(type, hash);
    if (field == nullptr)
        return luaL_error(L, "missing attribute trying to set %s from a blender effect of type %s", key,
                          TypeName(type));
    // The blend stays in its blender's channel whatever a script writes.
    const uint32_t channel = params->Type;
    if (field->Kind() == dc::kFK_String) {
        // A copy the registry owns until the state goes: the Lua string may be collected first.
        Field_SetString(params, field, luaL_checkstring(L, 3));
    } else if (!LuaSetFieldByKind(L, 3, field, params)) {
        return luaL_error(L, "unsupported attribute type trying to set %s from a blender effect of type %s",
                          field->name, TypeName(type));
    }
    params->Type = channel;
    return 0;
}

bool g_blenderRegistered = false;

} // namespace

// Later calls do nothing. The rows are static tables, so the class can keep pointing at them.
void LuaBlender_Register() {
    if (g_blenderRegistered) return;
    g_blenderRegistered = true;
    LuaClass_AttachRows(&g_LuaClassBlender, kLuaRowsFunctions, g_blenderFunctions);
    LuaClass_AttachRows(&g_LuaClassBlender, kLuaRowsMethods, g_blenderMethods);
    LuaBlendHandle_SetFieldAccess(&Index, &NewIndex);
}
