// "TriggerEffect" / "SubmitEffect" and "StopEffect": full-screen post effects through the
// parameter blenders.
#include "lua/api/audio/lua_fx_slots.h"

#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"
#include "lua/lua_blend_handle.h"
#include "lua/lua_class.h"
#include "render/fx/blend/fx_blend.h"

#include <cstring>
#include <iterator>

namespace {

constexpr uint64_t kBlendScriptName = 0x46580e6baad62b05ull;
constexpr int32_t kBlendPriority = int32_t(0x80000001u);
constexpr uint8_t kBlendType = 29;

void CheckTable(lua_State* L) {
    if (!lua_istable(L, 1)) luaL_argerror(L, 1, "Expected parameter table");
}

// A field that is neither absent nor nil must be a number.
float Number(lua_State* L, const char* key, float fallback) {
    lua_getfield(L, 1, key);
    const float value = lua_isnil(L, -1) ? fallback : float(luaL_checknumber(L, lua_gettop(L)));
    lua_pop(L, 1);
    return value;
}

const char* EffectNameField(lua_State* L) {
    lua_getfield(L, 1, "EffectName");
    const char* name = luaL_checkstring(L, lua_gettop(L));
    lua_pop(L, 1); // the table still holds the string
    return name;
}

dc::tTween Tween(lua_State* L, const char* time, const char* easeIn, const char* easeOut) {
    dc::tTween tween{};
    tween.Time = Number(L, time, 0.0f);
    tween.EaseIn = Number(L, easeIn, 0.0f);
    tween.EaseOut = Number(L, easeOut, 0.0f);
    tween.LengthIn = 1.0f;
    tween.LengthOut = 1.0f;
    return tween;
}

int TriggerEffect(lua_State* L) {
    CheckTable(L);
    const char* name = EffectNameField(L);
    lua_getfield(L, 1, "Duration");
    const float duration = float(luaL_checknumber(L, lua_gettop(L)));
    lua_pop(L, 1);
    const float weight = Number(L, "Weight", 1.0f);
    dc::tActionEffect record{};
    record.Type = kBlendType;
    record.Off.Set(1.0f);
    record.ScriptName = kBlendScriptName;
    record.TweenIn = Tween(L, "TweenInTime", "TweenInEaseIn", "TweenInEaseOut");
    record.TweenOut = Tween(L, "TweenOutTime", "TweenOutEaseIn", "TweenOutEaseOut");
    record.Duration = duration;
    record.Weight = 1.0f;
    record.Priority = kBlendPriority;

    fxBlenderTarget target;
    target.Init(name, nullptr, nullptr, nullptr, nullptr, L);
    const dc::tEffectParm* effect = target.refs.record;
    if (effect == nullptr) return luaL_error(L, "Missing effect %s", name);
    // An effect of kind 11 with a length of its own keeps it; the rest of the asked duration
    // becomes the tween-out.
    constexpr uint32_t kOwnLengthKind = 11;
    if (effect->Type == kOwnLengthKind && effect->Duration >= 0.0f) {
        if (effect->Duration < record.Duration) record.TweenOut.Time = record.Duration - effect->Duration;
        record.Duration = -1.0f;
    }
    LuaBlendHandle_Push(L, LuaFx_StartBlend(target, record, weight));
    return 1;
}

int StopEffect(lua_State* L) {
    CheckTable(L);
    const char* name = EffectNameField(L);
    const dc::tTween tweenOut = Tween(L, "TweenOutTime", "TweenOutEaseIn", "TweenOutEaseOut");
    fxBlenderTarget target;
    target.Init(name, nullptr, nullptr, nullptr, nullptr, L);
    const dc::tEffectParm* record = target.refs.record;
    if (record == nullptr) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // A negative tween-out leaves each instance its own.
    for (int32_t view = 0; view < kFxBlendViews; ++view)
        if (fxBlender* blender = fxBlender_Find(int32_t(record->Type), view))
            blender->StopByTarget(target, tweenOut.Time >= 0.0f ? &tweenOut : nullptr);
    lua_pushboolean(L, 1);
    return 1;
}

constinit LuaClassFunctionEntry g_blendRows[] = {
    {StringHash64("TriggerEffect"), "TriggerEffect", &TriggerEffect},
    {StringHash64("SubmitEffect"), "SubmitEffect", &TriggerEffect},
    {StringHash64("StopEffect"), "StopEffect", &StopEffect},
};

} // namespace

uint64_t LuaFx_StartBlend(const fxBlenderTarget& target, const dc::tActionEffect& record, float weight) {
    const dc::tEffectParm* effect = target.refs.record;
    if (effect == nullptr) return 0;
    const int32_t view = (effect->ViewMask & 2u) != 0 ? 1 : 0;
    fxBlender* blender = fxBlender_Find(int32_t(effect->Type), view);
    const bool running =
        blender != nullptr && blender->FindActive(effect, target.refs.ownerClient) != nullptr;
    // A running blend of the effect is reused rather than a second one started.
    dc::tActionEffect reuse = record;
    reuse.IgnoreRepeats = 1;
    fxBlendId id = 0;
    fxBlend_StartOrReuse(&id, target, &reuse, kFxTag_LuaBlender);
    if (!fxBlend_IsLive(id)) return 0;
    if (running) {
        // Restarted: its duration (a negative one the effect's own), its counters from the start,
        // held while it has a duration, else ending.
        const float duration = record.Duration < 0.0f ? effect->Duration : record.Duration;
        for (fxBlendEntry* e = blender->activeHead; e != nullptr; e = e->next) {
            if (e->state == nullptr || e->state->id != id) continue;
            e->duration = duration;
            e->tweenInElapsed = 0.0f;
            e->holdElapsed = 0.0f;
            e->phase = duration >= 0.0f ? kPhase_Hold : kPhase_FadeOut;
        }
    }
    fxBlend_AddWeight(id, weight);
    return id;
}

std::span<const LuaClassFunctionEntry> LuaFx_BlendRows() {
    return g_blendRows;
}
