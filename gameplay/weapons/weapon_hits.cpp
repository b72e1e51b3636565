#include "gameplay/weapons/weapon_hits.h"

#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"

namespace {
constexpr uint64_t kResponseDefault = StringHash64NoCase("RS_DEFAULT");
constexpr uint64_t kResponseAll = StringHash64NoCase("ALL");
constexpr uint64_t kResponseIgnore = StringHash64NoCase("Ignore");
} // namespace

WeaponHitFacts WeaponHit_Gather(const goGameObject* target, const WeaponStrike* strike, uint32_t partFlags,
                                const dc::tThrowModeData* mode, uint32_t headShotMask) {
    WeaponHitFacts f{};
    f.hasRecord = strike != nullptr;
    if (!f.hasRecord) return f;
    f.hitCreature = target != nullptr && target->controller != nullptr &&
                    target->controller->kind == kGoControllerCreature;
    f.partFlags = partFlags;
    if (mode != nullptr && mode->Collision != nullptr) {
        f.hasCollision = true;
        f.hitFlags = mode->Collision->HitFlags;
        f.context = mode->Collision->Context;
    }
    f.precision = strike->precision != 0;
    f.blocked = strike->blocked != 0;
    // A game without a head-shot mask has no head shots (an empty mask is in every word).
    f.headShot = headShotMask != 0 && (partFlags & headShotMask) == headShotMask;
    f.throwName = mode != nullptr ? (mode->ThrowName != nullptr ? mode->ThrowName : "") : nullptr;
    return f;
}

void LuaPushWeaponHitTable(lua_State* L, const WeaponHitFacts& f) {
    lua_createtable(L, 0, 8);
    if (!f.hasRecord) return;
    lua_pushnumber(L, f.hitCreature ? 1 : 0);
    lua_setfield(L, -2, "HitCreature");
    lua_pushnumber(L, f.partFlags);
    lua_setfield(L, -2, "PartFlags");
    if (f.hasCollision) {
        LuaPushLargeInteger(L, f.hitFlags);
        lua_setfield(L, -2, "HitFlags");
        LuaPushLargeInteger(L, f.context);
        lua_setfield(L, -2, "Context");
    }
    lua_pushnumber(L, f.precision ? 1 : 0);
    lua_setfield(L, -2, "IsPrecision");
    lua_pushnumber(L, f.blocked ? 1 : 0);
    lua_setfield(L, -2, "IsBlocked");
    lua_pushnumber(L, f.headShot ? 1 : 0);
    lua_setfield(L, -2, "IsHeadShot");
    if (f.throwName != nullptr) {
        lua_pushstring(L, f.throwName);
        lua_setfield(L, -2, "ThrowName");
    }
}

bool ShouldPassThrough(uint64_t responseSet, const dc::tThrowModeData* mode, const dc::tGlobal* global) {
    if (mode == nullptr || global == nullptr || responseSet == kResponseDefault) return false;
    const auto& map = global->ThrowableResponseMap;
    const auto* surface = static_cast<const dc::tThrowableResponseSurface*>(
        EytzingerFindPointer(map.Slots(), responseSet, static_cast<int32_t>(map.SlotCount())));
    if (surface == nullptr || surface->ResponseOverrides.Data() == nullptr) return false;
    for (uint32_t i = 0; i < surface->ResponseOverrides.Count(); ++i) {
        const dc::tThrowableResponseOverride* entry = surface->ResponseOverrides.Data()[i];
        if (entry == nullptr) continue;
        if (entry->Original == mode->OnHitWorldAction || entry->Original == kResponseAll)
            return entry->Override == kResponseIgnore;
    }
    return false;
}
