/*
 * Tells object scripts about weapon and arrow hits, and casts the weapon rays. The senders go
 * through CallObjectHook, which finds the receiver's script client, pushes the arguments and calls
 * the named hook. ReportWeaponHit gathers the facts of a strike once and passes them to the owner,
 * the target and the weapon in turn. During a ray cast a callback decides from the surface's
 * response set whether the weapon passes through, and may queue the target on the throwable;
 * ReportPassThroughs later sends hooks for that queue and empties it.
 */
#include "gameplay/weapons/weapon_hits.h"

#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "framework/script/data_type_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/weapons/throwable_base.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cstring>

namespace {
// The three names are hashed at compile time and compared with hashes in the data: the first as a
// surface's response set, the second as an override's Original, the third as its Override.
constexpr uint64_t kResponseDefault = StringHash64NoCase("RS_DEFAULT");
constexpr uint64_t kResponseAll = StringHash64NoCase("ALL");
constexpr uint64_t kResponseIgnore = StringHash64NoCase("Ignore");

/// The hook on the object's script with the values pushRest pushes (`extra` of them).
template <class Push> bool CallObjectHook(goGameObject* object, const char* name, int extra, Push&& pushRest) {
    if (object == nullptr) return false;
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(object, &subObject);
    // False from this function means the hook was not called; true says only that the call was
    // made, not how the script ran.
    if (client == nullptr || !LuaObjectScriptMayRun(client)) return false;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    // Nothing has been pushed yet, so this exit needs no stack restore. The four extra slots leave
    // room beyond the caller's own values.
    if (!lua_checkstack(L, extra + 4)) return false;
    // A sub-object's method gets its Level and the object from the call itself.
    if (subObject == nullptr && !LuaPushHookWithGameObject(client, object, name)) {
        // Drops whatever the failed push left, so the caller's stack is as it was.
        lua_settop(L, top);
        return false;
    }
    // Must be alive before the arguments are pushed and until the hook has returned.
    ScopedLuaRequestQueueImmediate scope(client);
    // pushRest has to push exactly `extra` values, since that count goes to the call:
    // SendWeaponEvent passes 4 and pushes two objects and two strings.
    pushRest(L);
    LuaCallHook(client, subObject, name, extra, top);
    return true;
}

goGameObject* OwnerObjectOf(const attachment::tThrowableBase* throwable) {
    goCreature* owner = throwable != nullptr ? throwable->Owner() : nullptr;
    return owner != nullptr ? owner->gameObject : nullptr;
}

const dc::tThrowModeData* ModeOf(const attachment::tThrowableBase* throwable) {
    return throwable != nullptr ? static_cast<const dc::tThrowModeData*>(throwable->throwModeData) : nullptr;
}

} // namespace

WeaponHitFacts WeaponHit_Gather(const goGameObject* target, const WeaponStrike* strike, uint32_t partFlags,
                                const dc::tThrowModeData* mode, uint32_t headShotMask) {
    // Starts all false, zero and null, so without a strike the script gets an empty table.
    WeaponHitFacts f{};
    f.hasRecord = strike != nullptr;
    if (!f.hasRecord) return f;
    f.hitCreature = target != nullptr && target->controller != nullptr &&
                    target->controller->kind == kGoControllerCreature;
    f.partFlags = partFlags;
    // hasCollision is kept apart from the values, so a missing collision record is not mistaken
    // for one whose flags are 0.
    if (mode != nullptr && mode->Collision != nullptr) {
        f.hasCollision = true;
        f.hitFlags = mode->Collision->HitFlags;
        f.context = mode->Collision->Context;
    }
    f.precision = strike->precision != 0;
    f.blocked = strike->blocked != 0;
    // A game without a head-shot mask has no head shots (an empty mask is in every word).
    f.headShot = headShotMask != 0 && (partFlags & headShotMask) == headShotMask;
    // Null without a mode, which leaves ThrowName out of the table; an empty string for a mode
    // without a name. The pointer is borrowed from the mode data, so the facts must not outlive
    // it.
    f.throwName = mode != nullptr ? (mode->ThrowName != nullptr ? mode->ThrowName : "") : nullptr;
    return f;
}

// Leaves exactly one value on the stack, the table, which callers count as one argument.
void LuaPushWeaponHitTable(lua_State* L, const WeaponHitFacts& f) {
    // Room for the eight fields a full record sets; fewer are set without a collision record or a
    // throw name.
    lua_createtable(L, 0, 8);
    if (!f.hasRecord) return;
    // Truth values go out as 1 or 0. Lua treats 0 as true, so a script has to compare with 1 and
    // not just test the field.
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

// True only when the surface's overrides turn this mode's world-hit action into Ignore. Missing
// data of any kind means the weapon does not pass.
bool ShouldPassThrough(uint64_t responseSet, const dc::tThrowModeData* mode, const dc::tGlobal* global) {
    if (mode == nullptr || global == nullptr || responseSet == kResponseDefault) return false;
    const auto& map = global->ThrowableResponseMap;
    const auto* surface = static_cast<const dc::tThrowableResponseSurface*>(
        EytzingerFindPointer(map.Slots(), responseSet, static_cast<int32_t>(map.SlotCount())));
    if (surface == nullptr || surface->ResponseOverrides.Data() == nullptr) return false;
    // The first matching entry decides, so order matters. With the mode's own action mapped to
    // something else and then ALL mapped to Ignore, the answer is false; with the two swapped it
    // is true.
    for (uint32_t i = 0; i < surface->ResponseOverrides.Count(); ++i) {
        const dc::tThrowableResponseOverride* entry = surface->ResponseOverrides.Data()[i];
        if (entry == nullptr) continue;
        if (entry->Original == mode->OnHitWorldAction || entry->Original == kResponseAll)
            return entry->Override == kResponseIgnore;
    }
    return false;
}

bool SendWeaponEvent(goGameObject* target, const char* hook, goGameObject* owner, goGameObject* weapon,
                     const char* text1, const char* text2) {
    return CallObjectHook(target, hook, 4, [&](lua_State* L) {
        LuaPushGameObjectOrNil(L, owner);
        LuaPushGameObjectOrNil(L, weapon);
        // lua_pushstring turns a null pointer into nil, so null texts are replaced to make sure
        // the hook receives strings.
        lua_pushstring(L, text1 != nullptr ? text1 : "");
        lua_pushstring(L, text2 != nullptr ? text2 : "");
    });
}

namespace {
/// The record's box in the receiver's own state (nil without a record or a class).
void PushArrowRecord(lua_State* L, const dc::tArrow* arrow) {
    // The cast is there because the box takes a mutable pointer; nothing here writes to the
    // record.
    BoxAndMemoizePointer(L, const_cast<dc::tArrow*>(arrow), LuaDataTypes_Find("tArrow", kLuaClassDcPointer));
}
} // namespace

bool SendOnHitByArrow(goGameObject* hit, goGameObject* shooter, goGameObject* arrowObject,
                      const dc::tArrow* arrow) {
    return CallObjectHook(hit, "OnHitByArrow", 3, [&](lua_State* L) {
        LuaPushGameObjectOrNil(L, shooter);
        LuaPushGameObjectOrNil(L, arrowObject);
        PushArrowRecord(L, arrow);
    });
}

// The shooter is the receiver here, so the arguments name the object hit, not the shooter. Of the
// position only x, y and z reach the script.
bool SendOnArrowHitWorld(goGameObject* shooter, goGameObject* hit, Vec4 position, const dc::tArrow* arrow) {
    return CallObjectHook(shooter, "OnArrowHitWorld", 3, [&](lua_State* L) {
        LuaPushGameObjectOrNil(L, hit);
        const float xyz[3] = {Vec4_GetX(position), Vec4_GetY(position), Vec4_GetZ(position)};
        LuaPushVector(L, xyz);
        PushArrowRecord(L, arrow);
    });
}

bool SendWeaponEmbedHook(goGameObject* host, const char* hook, goGameObject* owner, goGameObject* weapon) {
    return CallObjectHook(host, hook, 2, [&](lua_State* L) {
        LuaPushGameObjectOrNil(L, owner);
        LuaPushGameObjectOrNil(L, weapon);
    });
}

bool SendOnHitByWeapon(goGameObject* weapon, goGameObject* owner, goGameObject* target,
                       const dc::tThrowModeData* mode) {
    const dc::tCollision* collision = mode != nullptr ? mode->Collision : nullptr;
    return CallObjectHook(target, "OnHitByWeapon", 4, [&](lua_State* L) {
        LuaPushGameObjectOrNil(L, weapon);
        LuaPushGameObjectOrNil(L, owner);
        // Without a collision record both values are sent as 0, so the argument count stays at
        // four; the hit table leaves the fields out instead.
        LuaPushLargeInteger(L, collision != nullptr ? collision->HitFlags : 0);
        LuaPushLargeInteger(L, collision != nullptr ? collision->Context : 0);
    });
}

bool SendOnWeaponHitGameObject(goGameObject* weapon, goGameObject* owner, goGameObject* target,
                               const WeaponHitFacts& facts) {
    return CallObjectHook(owner, "OnWeaponHitGameObject", 3, [&](lua_State* L) {
        LuaPushGameObjectOrNil(L, weapon);
        LuaPushGameObjectOrNil(L, target);
        LuaPushWeaponHitTable(L, facts);
    });
}

bool SendOnHitGameObject(goGameObject* weapon, goGameObject* owner, goGameObject* target,
                         const WeaponHitFacts& facts) {
    return CallObjectHook(weapon, "OnHitGameObject", 3, [&](lua_State* L) {
        LuaPushGameObjectOrNil(L, owner);
        LuaPushGameObjectOrNil(L, target);
        LuaPushWeaponHitTable(L, facts);
    });
}

void ReportWeaponHit(attachment::tThrowableBase* throwable, goGameObject* target, const WeaponStrike* strike,
                     uint32_t partFlags) {
    goGameObject* owner = OwnerObjectOf(throwable);
    // An owner without a script client silences all three hooks, the target's and the weapon's
    // too. A null throwable also stops here, as it has no owner object, which makes the later use
    // of throwable->object valid.
    if (target == nullptr || owner == nullptr || LuaFindGameObjectClient(owner, nullptr) == nullptr) return;
    const dc::tGlobal* global = PickupDb_Global();
    const uint32_t headMask = global != nullptr ? static_cast<uint32_t>(global->HeadPartFlag) : 0;
    const dc::tThrowModeData* mode = ModeOf(throwable);
    // Facts, mode and weapon are all read before the first hook, so the three receivers hear about
    // the same strike even if a script changes the throwable in between.
    const WeaponHitFacts facts = WeaponHit_Gather(target, strike, partFlags, mode, headMask);
    goGameObject* weapon = throwable->object;
    SendOnWeaponHitGameObject(weapon, owner, target, facts);
    SendOnHitByWeapon(weapon, owner, target, mode);
    SendOnHitGameObject(weapon, owner, target, facts);
}

void ReportPassThroughs(attachment::tThrowableBase* throwable) {
    if (throwable == nullptr) return;
    goGameObject* owner = OwnerObjectOf(throwable);
    const int32_t count = throwable->passThroughCount < attachment::kPassThroughCapacity
                              ? throwable->passThroughCount
                              : attachment::kPassThroughCapacity;
    for (int32_t i = 0; i < count; ++i) {
        // A copy, so the entry stays the same while the hooks below run script code.
        const attachment::PassThrough entry = throwable->passThroughs[i];
        // The queue holds ids, not pointers: a target that no longer resolves is skipped.
        goGameObject* target = entry.target != 0 ? GameObjectId_ResolveWhole(entry.target) : nullptr;
        const float threshold = throwable->passThroughThreshold;
        // A negative threshold lets every entry through; otherwise only those at or before it
        // count. With 0.5 an entry at 0.3 is reported and one at 0.7 is dropped; with -1 both are
        // reported.
        if (target == nullptr || !(threshold < 0.0f || threshold >= entry.fraction)) continue;
        const auto* data = static_cast<const dc::tThrowModeData*>(entry.throwModeData);
        const char* name = data != nullptr && data->ThrowName != nullptr ? data->ThrowName : "??";
        SendWeaponEvent(target, "OnTargetPassedThrough", owner, throwable->object, "", name);
        SendOnHitByWeapon(throwable->object, owner, target, ModeOf(throwable));
        // A target just reported as passed through must not also remain the pending creature hit.
        if (throwable->GetPendingHitObject() == target) (void)throwable->ClearPendingCreatureHit();
    }
    // Every slot is reset, not just the used ones, and entries skipped above are lost: they are
    // not kept for a later call.
    for (attachment::PassThrough& p : throwable->passThroughs) p = attachment::PassThrough{0, nullptr, -1.0f};
    throwable->passThroughCount = 0;
}

namespace {

constexpr uint32_t kRayFlaggedSurface = 0x10002;
constexpr size_t kWorld0ResponseOffset = 24; // ThrowableResponse in a world-0 surface record

// Lives on the stack of WeaponRayCastWith and reaches the callback through the filter's userData,
// so it is valid only during that cast.
struct RayContext {
    attachment::tThrowableBase* throwable;
    const dc::tGlobal* global;
};

// The bytes are copied because the record is untyped and its alignment is not known here. Null
// attributes give set 0.
uint64_t ResponseSetOf(const uint8_t* attributes) {
    uint64_t set = 0;
    // World 0's surface records are 40 bytes: the response set lies within every one.
    if (attributes != nullptr) std::memcpy(&set, attributes + kWorld0ResponseOffset, sizeof set);
    return set;
}

// Answers 1 when the weapon passes through the surface and 0 when the hit stands; a missing
// context, throwable or hit counts as standing.
int PassThroughCallback(const collision::QueryFilter* filter, collision::QueryHit* hit, int, const collision::QueryFilter*) {
    const auto* context = static_cast<const RayContext*>(filter->userData);
    if (context == nullptr || context->throwable == nullptr || hit == nullptr) return 0;
    const dc::tThrowModeData* mode = ModeOf(context->throwable);
    if (!ShouldPassThrough(ResponseSetOf(hit->attributes), mode, context->global)) return 0;
    // Recording is separate from passing: with it off, or with no client or object id, the ray
    // still goes through but no target is queued.
    if (context->throwable->recordPassThroughs != 0 && hit->client != nullptr) {
        const uint64_t target = GameObjectId_Of(hit->client->owner);
        // The fraction is stored for the threshold test in ReportPassThroughs. Whether the entry
        // was taken is ignored, as the ray passes either way.
        if (target != 0) (void)context->throwable->AddPassThrough({target, mode, hit->fraction});
    }
    return 1;
}

} // namespace

bool WeaponRay_Segment(Vec4 from, Vec4 to, const collision::QueryFilter* filter, collision::QueryHit* hit,
                       collision::CastStats* stats) {
    float a[4], b[4];
    std::memcpy(a, &from, sizeof a);
    std::memcpy(b, &to, sizeof b);
    // Both ends are points, so w is forced to 1 whatever the caller left there.
    a[3] = b[3] = 1.0f;
    hit->Clear();
    // The largest float, so that without a hit the fraction also fails the test below.
    hit->fraction = 3.4028235e38f;
    collision::CastClosest(a, b, false, 0, 0, 0, filter, hit, 0, stats);
    // A hit exactly at the end point, fraction 1, still counts; one without a client does not, so
    // callers may use hit->client after true.
    return hit->client != nullptr && hit->fraction <= 1.0f;
}

bool WeaponRayCastWith(Vec4 from, Vec4 to, goCreature* owner, goGameObject* weapon, bool ignoreOwner,
                       WeaponRayHit* out, attachment::tThrowableBase* throwable, const dc::tGlobal* global) {
    if (out == nullptr) return false;
    *out = WeaponRayHit{nullptr, 0, Vec4_Set(0, 1, 0, 0), Vec4_WithW(to, 1.0f), -1.0f, -1, 0, 0, 0};
    RayContext context{throwable, global};
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = ignoreOwner ? kWeaponRayIgnoreOwner : kWeaponRayIgnoreWeapon;
    // Only one object can be excluded: the owner's or the weapon's, never both. With ignoreOwner
    // set and no owner, nothing is excluded.
    filter.ExcludeGameObject = ignoreOwner ? (owner != nullptr ? owner->gameObject : nullptr) : weapon;
    filter.hitCallback = &PassThroughCallback;
    filter.userData = &context;
    collision::QueryHit hit;
    // On a miss `out` keeps the values set at the top: the position is the end point `to`, the
    // fraction -1 and the hit mark 0.
    if (!WeaponRay_Segment(from, to, &filter, &hit)) return false;
    out->client = hit.client;
    out->object = GameObjectId_Of(hit.client->owner);
    out->normal = Vec4_Set(hit.normal[0], hit.normal[1], hit.normal[2], 0.0f);
    out->position = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1.0f);
    out->fraction = hit.fraction;
    out->part = static_cast<int16_t>(hit.nodeIndex);
    out->shape = hit.shapeIndex;
    out->hit = 1;
    // Both bits of the mask are needed: flags of 0x10003 count, 0x10000 or 0x2 alone do not.
    out->flagged = (collision::AttributeFlags(hit.attributes) & kRayFlaggedSurface) == kRayFlaggedSurface ? 1 : 0;
    return true;
}

bool WeaponRayCast(Vec4 from, Vec4 to, goCreature* owner, goGameObject* weapon, bool ignoreOwner, WeaponRayHit* out,
                   attachment::tThrowableBase* throwable) {
    // The global record is fetched anew for each cast. If it is null the ray still runs, but no
    // surface is passed through.
    return WeaponRayCastWith(from, to, owner, weapon, ignoreOwner, out, throwable, PickupDb_Global());
}
