/*
 * Turns script animation commands into work on an animation client by two routes. Freeze and rate
 * changes look up the name in the client's set and write straight into the matching players, while
 * play, jump and pause fill an anmPlayArgs and start a play. Commands that take a Lua state raise
 * on a failed lookup, check or play, so the save change is noted only after a play succeeded. The
 * jump and play forms for an object find its client, check the controller kind and go on with the
 * current animation's name. A done callback must be registered before the play, whose flags depend
 * on it.
 */
#include "lua/api/anim/lua_anim_commands.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "anim/tree/anm_node.h"
#include "anim/tree/anm_player.h"
#include "cinematics/script_anims.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_save_marks.h"
#include "lua/api/anim/lua_anim_done_callbacks.h"
#include "lua/api/object/lua_game_object.h"

#include <cmath>
#include <lua.hpp>

namespace {

constexpr int32_t kCommandPlayers = 512;
// Set in a player's flags while savedRate holds the rate to go back to.
constexpr uint32_t kFrozenBit = 0x80000000u;
constexpr const char kTriggeredHint[] =
    "Is the TriggeredByLua flag set on this animation in the Creature Editor?";

// The name's location; raises `message` (with the name and the object's name) when the set has
// no such animation.
int32_t LocationOrRaise(lua_State* L, anmClient* client, const char* name, const char* message) {
    // A null set and an unknown name take the same error path. The message needs exactly three %s,
    // for the animation, the object and the hint, in that order. luaL_error does not return, so
    // the last line sees only a location that was found.
    anmAnimLocation where{};
    if (client->set == nullptr || !client->set->FindAnimLocation(&where, LuaAnimNameHash(name)))
        luaL_error(L, message, name != nullptr ? name : "", LuaAnimGoName(client->gameObject),
                   kTriggeredHint);
    return static_cast<int32_t>(where.Packed());
}

void CheckNamedCommandable(lua_State* L, anmClient* client, int32_t location) {
    LuaAnimCheckNamedCommandable(L, client, location);
}

// Calls visit for each non-null player of the location. The count starts at 0 and the loop is
// bounded by both count and capacity, so a count above 512 cannot lead past the array; players
// beyond it are not visited.
template <typename Visit> void ForEachPlayer(anmClient* client, int32_t location, Visit visit) {
    anmPlayer* players[kCommandPlayers];
    int32_t count = 0;
    client->FindAnimPlayers(location, -1, players, kCommandPlayers, &count);
    for (int32_t i = 0; i < count && i < kCommandPlayers; ++i)
        if (players[i] != nullptr) visit(players[i]);
}

// Shared by play, jump and pause. The stop time travels as seekTime, and a negative stop means
// none. A false result is left to the caller, which raises with its own text.
bool Play(lua_State* L, anmClient* client, const char* name, uint32_t flags, float rate, float start,
          float stop, float tween) {
    anmPlayArgs args;
    (void)L; // no listener: the done callbacks come through the table
    args.client = client;
    // Play reads 0x1000 as "fire no Lua callbacks": a repeating done callback must still fire.
    args.flags = flags & ~kAnmPlayNoLuaCallbacks;
    args.animationName = name;
    args.rate = rate;
    args.startTime = start;
    args.seekTime = stop;
    args.seekBlend = -1.0f;
    args.blendTime = tween;
    return anmPlayArgs::Play(args);
}

} // namespace

bool LuaAnimRefusedKind(int32_t kind) {
    return kind == kGoControllerCreature || kind == kGoControllerEffect || kind == kGoControllerWildlife;
}

// Null and empty names skip the hash function and give 0. Case is ignored, so "Walk" and "walk"
// find the same animation.
uint64_t LuaAnimNameHash(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

// The result is never null, so it can go straight into a %s of an error text.
const char* LuaAnimGoName(const goGameObject* object) {
    const char* name = object != nullptr ? object->GetName() : nullptr;
    return name != nullptr ? name : "<null>";
}

// Forwards at rate 1 with stop 1 and current time 3, the stop is already behind, which gives 0x8 |
// 0x2 = 0xA without reset. Backwards at rate -2 with the same times, the stop still lies ahead,
// which gives 0x8 | 0x1 = 0x9. A negative stop or a rate of 0 skips the comparison, but cycle can
// still set 0x2.
uint32_t LuaAnimPlayFlags(const LuaAnimPlayOptions& options, float currentTime, bool hasCallback,
                          bool repeat) {
    uint32_t flags = 0;
    if (!options.reset) flags |= 0x8;
    if (options.stopTime >= 0.0f && ((options.rate > 0.0f && options.stopTime < currentTime) ||
                                     (options.rate < 0.0f && options.stopTime > currentTime)))
        flags |= 0x2;
    if (options.rate < 0.0f) flags |= 0x1;
    if (options.cycle) flags |= 0x2;
    if (options.oscillate) flags |= 0x4;
    // Repeat counts only together with a callback. Play strips the 0x1000 part again, so 0x1800
    // reaches the player code as 0x800.
    if (hasCallback) flags |= repeat ? 0x1800 : 0x800;
    return flags;
}

void LuaRaiseAnimCommandRefused(lua_State* L, goGameObject* object) {
    luaL_error(L, "Can't run animation commands on GameObject '%s', as it's a '%s'", LuaAnimGoName(object),
               goGameObjectController_KindName(LuaGameObjectControllerKind(object)));
    // luaL_error is declared as returning int although it never returns; this line lets the
    // function keep its noreturn promise to the compiler.
    __builtin_unreachable();
}

// Judges the controller kind alone: the deferred-validation tag is not looked at, so a refused
// kind raises here whatever its animation carries. A null object passes.
void LuaAnimCheckCommandable(lua_State* L, goGameObject* object) {
    if (object != nullptr && LuaAnimRefusedKind(LuaGameObjectControllerKind(object)))
        LuaRaiseAnimCommandRefused(L, object);
}

bool LuaAnimPassesDeferredValidation(const anmClient* client, int32_t location) {
    if (client == nullptr || client->set == nullptr || location < 0) return false;
    // Undoes the packing: 0x00020005 gives group 5 and entry 2. Negative locations were turned
    // away above, before the cast to unsigned.
    const anmAnimLocation where{uint16_t(uint32_t(location) & 0xFFFFu), uint16_t(uint32_t(location) >> 16)};
    const anmAnimEntry* entry = client->set->GetAnimationAt(where);
    const void* block = anmPlayer_FindNodeData(client->set, entry, "AnimTagBlindData");
    if (block == nullptr) return false;
    int32_t count = 0;
    const anmTag* tags = anmEvent_TagRecords(block, &count);
    // Tag types are the hashes of their lower-case names ("notransitiontag"); the folded hash of
    // the name is taken as well.
    constexpr uint32_t kTag = StringHash32("passdeferredvalidation");
    constexpr uint32_t kTagFolded = StringHash32NoCase("PassDeferredValidation");
    constexpr int32_t kMaxTags = 1000; // as many as the players link
    // A null tag array ends the loop at once, and tags past the first 1000 are not examined.
    for (int32_t i = 0; tags != nullptr && i < count && i < kMaxTags; ++i)
        if (tags[i].type == kTag || tags[i].type == kTagFolded) return true;
    return false;
}

void LuaAnimCheckNamedCommandable(lua_State* L, anmClient* client, int32_t location) {
    goGameObject* object = client != nullptr ? client->gameObject : nullptr;
    // The conditions run from cheap to costly: the tag search happens only for a refused kind. A
    // client without an object is let through.
    if (object != nullptr && LuaAnimRefusedKind(LuaGameObjectControllerKind(object)) &&
        !LuaAnimPassesDeferredValidation(client, location))
        LuaRaiseAnimCommandRefused(L, object);
}

void LuaAnimMarkSaveChange(goGameObject* object) {
    if (object != nullptr) GoSave_MarkChanged(object, 0x1u | 0x4u, 0); // change kinds 1 and 4
}

void LuaAnimFreeze(lua_State* L, anmClient* client, const char* name, bool freeze) {
    if (client == nullptr || !client->IsActive()) return; // an inactive client plays nothing
    const int32_t location = LocationOrRaise(
        L, client, name,
        "Tried to freeze animation %s on GameObject '%s', but the animation doesn't exist. %s");
    // The exemption depends on the animation's own tags, so the location has to be known first. A
    // missing animation is therefore reported before a refusal.
    CheckNamedCommandable(L, client, location);
    ForEachPlayer(client, location, [&](anmPlayer* p) {
        if (freeze) {
            p->flags |= kFrozenBit;
            // The rate has to be saved before it is zeroed. A player running at 1.5 ends with
            // savedRate 1.5 and rate 0, and unfreezing puts 1.5 back.
            p->savedRate = p->rate;
            p->rate = 0.0f;
        } else if ((p->flags & kFrozenBit) != 0) {
            // Only a frozen player gets its saved rate back: a running one keeps going.
            p->flags &= ~kFrozenBit;
            p->rate = p->savedRate;
        }
    });
}

void LuaAnimSetRate(lua_State* L, anmClient* client, const char* name, float rate) {
    if (client == nullptr || !client->IsActive()) return; // an inactive client plays nothing
    const int32_t location = LocationOrRaise(
        L, client, name,
        "Tried to set rate for animation %s on GameObject '%s', but the animation doesn't exist. %s");
    CheckNamedCommandable(L, client, location);
    ForEachPlayer(client, location, [&](anmPlayer* p) { p->rate = rate; });
}

// The target time goes in as the start time, at rate 1 and without a stop. There is no lookup
// beforehand: a missing animation shows as a failed play. The controller kind is not checked here;
// LuaAnimJumpCurrentToTime does that before it calls.
void LuaAnimJumpToTime(lua_State* L, anmClient* client, const char* name, float time, float tween) {
    if (client == nullptr) return;
    if (!Play(L, client, name, 0x400, 1.0f, time, -1.0f, tween))
        luaL_error(L,
                   "Tried to jump-to-frame current animation on GameObject '%s', but the animation doesn't "
                   "exist. %s",
                   LuaAnimGoName(client->gameObject), kTriggeredHint);
    LuaAnimMarkSaveChange(client->gameObject);
}

void LuaAnimPlayNamed(lua_State* L, anmClient* client, const char* name, const LuaAnimPlayOptions& options) {
    if (client == nullptr) return;
    const char* missing = "Tried to play named animation '%s' on GameObject '%s', but it doesn't exist. %s";
    const int32_t location = LocationOrRaise(L, client, name, missing);
    // The pointer leads into the callback table, whose entries move on a removal, so it is read
    // only for the flags, before the play starts.
    const AnimDoneCallback* callback = AnimDoneCallbacks_Find(AnimDoneCallbacks_KeyOf(client, location));
    // The largest time among the players under the client's root, not just those of the named
    // animation; the stop time is compared with it.
    const float current = anmNode_MaxPlayerTime(&client->root);
    const uint32_t flags =
        LuaAnimPlayFlags(options, current, callback != nullptr, callback != nullptr && callback->repeat);
    // The direction is already in flag 0x1, so the rate goes in without its sign: -2 becomes rate
    // 2 with 0x1 set.
    if (!Play(L, client, name, flags, std::fabs(options.rate), 0.0f, options.stopTime, options.tween))
        luaL_error(L, missing, name, LuaAnimGoName(client->gameObject), kTriggeredHint);
    LuaAnimMarkSaveChange(client->gameObject);
}

namespace {

// A pause is a play without a name, in which 0x10 pauses and 0x20 resumes. An object without a
// client returns before the kind check, so it raises nothing even for a refused kind.
void PauseOrUnpause(lua_State* L, goGameObject* object, uint32_t flags) {
    anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
    if (client == nullptr) return;
    LuaAnimCheckCommandable(L, object);
    if (!Play(L, client, nullptr, flags, 1.0f, 0.0f, -1.0f, -1.0f))
        luaL_error(L, "Tried to pause an animation on GameObject '%s' that doesn't exist. %s",
                   LuaAnimGoName(object), kTriggeredHint);
    LuaAnimMarkSaveChange(object);
}

} // namespace

void LuaAnimPause(lua_State* L, goGameObject* object) {
    PauseOrUnpause(L, object, 0x10);
}

void LuaAnimUnpause(lua_State* L, goGameObject* object) {
    PauseOrUnpause(L, object, 0x20);
}

void LuaAnimJumpCurrentToTime(lua_State* L, goGameObject* object, float time, float tween) {
    anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
    if (client == nullptr) return;
    LuaAnimCheckCommandable(L, object);
    LuaAnimJumpToTime(L, client, client->GetCurrentAnimName(), time, tween);
}

void LuaAnimPlayCurrent(lua_State* L, goGameObject* object, const LuaAnimPlayOptions& options) {
    anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
    if (client == nullptr) return;
    LuaAnimCheckCommandable(L, object);
    LuaAnimPlayNamed(L, client, client->GetCurrentAnimName(), options);
}

// Has no Lua state and so cannot raise: a missing client, set or animation leaves everything as it
// was. It checks no controller kind and notes no save change.
void LuaAnimSetCurrentRate(anmClient* client, float rate) {
    if (client == nullptr || client->set == nullptr) return;
    anmAnimLocation where{};
    if (!client->set->FindAnimLocation(&where, LuaAnimNameHash(client->GetCurrentAnimName()))) return;
    ForEachPlayer(client, static_cast<int32_t>(where.Packed()), [&](anmPlayer* p) { p->rate = rate; });
}
