/*
 * Lua-callable functions that read their arguments from the stack, turn frames, fractions or an
 * options table into play options or a time in seconds, and pass them to the animation commands.
 * Self comes first in nearly every one and yields the object with its client, which may be null.
 * Short forms end in PlayCurrent, long forms in PlayNamedOrCurrent or JumpNamedOrCurrent, which
 * choose between a named animation and the current one. The return value is the number of Lua
 * results pushed, so returning 0 reads as nil in a script. The row tables near the end bind script
 * names to these functions, and registration hands them to the class.
 */
#include "lua/api/anim/lua_anim_methods.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_node.h"
#include "anim/tree/anm_player.h"
#include "cinematics/anim_syncs.h"
#include "cinematics/script_anims.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/anim/lua_anim_done_callbacks.h"
#include "lua/api/lua_anim_driver_class.h"
#include "lua/api/lua_level.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_box.h"

#include <cmath>
#include <lua.hpp>

namespace {

// Script frames count at a fixed 30 a second whatever the clip, so frame 45 is 1.5 seconds.
constexpr float kFrameSeconds = 1.0f / 30.0f;

// Built anew for each call and owns neither pointer; it must not be kept past the call.
struct Target {
    goGameObject* object;
    anmClient* client; // null: the object has no animation client
};

Target Self(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    return {object, anmClient_OfObject(object)};
}

// A number argument when present and not nil, else the default (luaL_checknumber's error for
// anything that is neither a number nor a numeric string).
float OptNumber(lua_State* L, int index, float fallback) {
    return lua_isnoneornil(L, index) ? fallback : static_cast<float>(luaL_checknumber(L, index));
}

// Any negative frame becomes exactly -1 instead of being scaled: -5 gives -1.0, not -0.17, while
// 60 gives 2.0. PlayAnimationToEnd uses the same -1 for forward play.
float FrameTime(lua_State* L, int index) {
    const lua_Integer frame = luaL_checkinteger(L, index);
    return frame < 0 ? -1.0f : static_cast<float>(frame) * kFrameSeconds;
}

// Yields 0 without a client, so the short percent and end forms can compute a stop time before
// PlayCurrent drops the call.
float LongestClip(anmClient* client) {
    return client != nullptr ? anmNode_MaxPlayerClipLength(&client->root) : 0.0f;
}

// The length of the named animation (its entry's), else the longest current clip.
float LengthOf(anmClient* client, const char* animation) {
    // A name needs a non-null client here, so callers test the client first. No set, an unknown
    // name or an empty entry all fall through to the longest current clip.
    if (animation != nullptr && client->set != nullptr) {
        anmAnimLocation where{};
        if (client->set->FindAnimLocation(&where, LuaAnimNameHash(animation)))
            if (const anmAnimEntry* entry = client->set->GetAnimationAt(where)) return entry->duration;
    }
    return LongestClip(client);
}

// The short forms: the current animation, after the commandable check.
int PlayCurrent(lua_State* L, const Target& self, const LuaAnimPlayOptions& options) {
    // Callers read their arguments before this test, so a wrong argument still raises its Lua
    // error on an object that has no client.
    if (self.client == nullptr) return 0;
    LuaAnimPlayCurrent(L, self.object, options);
    return 0;
}

// The long forms: the table's animation (the check left to the command), else the current one.
int PlayNamedOrCurrent(lua_State* L, const Target& self, const LuaAnimPlayOptions& options,
                       const char* animation) {
    if (self.client == nullptr) return 0;
    // A named play works on the client, while the current-animation play takes the object.
    if (animation != nullptr)
        LuaAnimPlayNamed(L, self.client, animation, options);
    else
        LuaAnimPlayCurrent(L, self.object, options);
    return 0;
}

int PlayAnimToFrame(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    // This form takes no tween argument, so the options keep their default; the time, percent and
    // end forms read one.
    o.stopTime = FrameTime(L, 2);
    o.rate = OptNumber(L, 3, 1.0f);
    return PlayCurrent(L, self, o);
}
int PlayAnimToTime(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    o.stopTime = static_cast<float>(luaL_checknumber(L, 2));
    o.rate = OptNumber(L, 3, 1.0f);
    o.tween = OptNumber(L, 4, -1.0f);
    return PlayCurrent(L, self, o);
}
int PlayAnimToPercent(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    // The "percent" is a fraction, and it is not clamped: with a 4 second longest clip, 0.5 stops
    // at 2.0 and 1.5 asks for 6.0.
    o.stopTime = static_cast<float>(luaL_checknumber(L, 2)) * LongestClip(self.client);
    o.rate = OptNumber(L, 3, 1.0f);
    o.tween = OptNumber(L, 4, -1.0f);
    return PlayCurrent(L, self, o);
}
int PlayAnimToEnd(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    o.rate = OptNumber(L, 2, 1.0f);
    o.tween = OptNumber(L, 3, -1.0f);
    // The sign of the rate picks which end to stop at, so the rate has to be read first. Forward
    // play stops at the longest clip's length; a zero or negative rate stops at 0.
    o.stopTime = o.rate > 0.0f ? LongestClip(self.client) : 0.0f;
    return PlayCurrent(L, self, o);
}
// One body serves both modes, and exactly one of the two flags ends up set.
template <bool Oscillate> int PlayAnimMode(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    o.rate = OptNumber(L, 2, 1.0f);
    o.tween = OptNumber(L, 3, -1.0f);
    o.oscillate = Oscillate;
    o.cycle = !Oscillate;
    return PlayCurrent(L, self, o);
}

int PlayAnimationToFrame(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    o.stopTime = FrameTime(L, 2);
    const char* animation = nullptr;
    // The reader never touches stopTime, so the value set above survives. Without a table the name
    // stays null and the current animation plays.
    LuaReadAnimOptionsTable(L, 3, &o, &animation);
    return PlayNamedOrCurrent(L, self, o, animation);
}
int PlayAnimationToTime(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    o.stopTime = static_cast<float>(luaL_checknumber(L, 2));
    const char* animation = nullptr;
    LuaReadAnimOptionsTable(L, 3, &o, &animation);
    return PlayNamedOrCurrent(L, self, o, animation);
}
int PlayAnimationToPercent(lua_State* L) {
    const Target self = Self(L);
    const float fraction = static_cast<float>(luaL_checknumber(L, 2));
    LuaAnimPlayOptions o;
    const char* animation = nullptr;
    LuaReadAnimOptionsTable(L, 3, &o, &animation);
    // LengthOf dereferences the client when the table names an animation, so this test has to come
    // before it.
    if (self.client == nullptr) return 0;
    // Uses the named animation's own length, which is why the table is read first: 0.25 of an 8
    // second entry stops at 2.0.
    o.stopTime = fraction * LengthOf(self.client, animation);
    return PlayNamedOrCurrent(L, self, o, animation);
}
int PlayAnimationToEnd(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    const char* animation = nullptr;
    LuaReadAnimOptionsTable(L, 2, &o, &animation);
    // Decided after the table is read because "Rate" may come from it. Forward play passes -1
    // here, where the short form passes a computed clip length; other rates stop at 0.
    o.stopTime = o.rate > 0.0f ? -1.0f : 0.0f;
    return PlayNamedOrCurrent(L, self, o, animation);
}
template <bool Oscillate> int PlayAnimationMode(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    const char* animation = nullptr;
    LuaReadAnimOptionsTable(L, 2, &o, &animation);
    // The mode comes from the method the script called; the options table has no field that
    // changes it.
    o.oscillate = Oscillate;
    o.cycle = !Oscillate;
    return PlayNamedOrCurrent(L, self, o, animation);
}

int JumpAnimToTime(lua_State* L) {
    const Target self = Self(L);
    LuaAnimJumpCurrentToTime(L, self.object, static_cast<float>(luaL_checknumber(L, 2)),
                             OptNumber(L, 3, -1.0f));
    return 0;
}
int JumpAnimToFrame(lua_State* L) {
    const Target self = Self(L);
    // Unlike FrameTime, a negative frame is scaled here and not folded to -1: frame -3 gives -0.1
    // seconds.
    const float time = static_cast<float>(luaL_checkinteger(L, 2)) * kFrameSeconds;
    LuaAnimJumpCurrentToTime(L, self.object, time, OptNumber(L, 3, -1.0f));
    return 0;
}
int JumpAnimToPercent(lua_State* L) {
    const Target self = Self(L);
    const float fraction = static_cast<float>(luaL_checknumber(L, 2));
    const float tween = OptNumber(L, 3, -1.0f);
    if (self.client == nullptr) return 0;
    LuaAnimJumpCurrentToTime(L, self.object, fraction * LongestClip(self.client), tween);
    // Reached only when there is a client, because of the return above.
    LuaAnimMarkSaveChange(self.object);
    return 0;
}
// The long jumps: the table's animation and tween, else the current animation.
int JumpNamedOrCurrent(lua_State* L, const Target& self, float time, int tableIndex) {
    // Only the name and the tween are used from these options; "Rate" and "Reset" in the table
    // have no effect on a jump.
    LuaAnimPlayOptions o;
    const char* animation = nullptr;
    LuaReadAnimOptionsTable(L, tableIndex, &o, &animation);
    if (animation != nullptr)
        LuaAnimJumpToTime(L, self.client, animation, time, o.tween);
    else
        LuaAnimJumpCurrentToTime(L, self.object, time, o.tween);
    return 0;
}
int JumpAnimationToTime(lua_State* L) {
    const Target self = Self(L);
    return JumpNamedOrCurrent(L, self, static_cast<float>(luaL_checknumber(L, 2)), 3);
}
int JumpAnimationToFrame(lua_State* L) {
    const Target self = Self(L);
    return JumpNamedOrCurrent(L, self, static_cast<float>(luaL_checkinteger(L, 2)) * kFrameSeconds, 3);
}
int JumpAnimationToPercent(lua_State* L) {
    const Target self = Self(L);
    const float fraction = static_cast<float>(luaL_checknumber(L, 2));
    if (self.client == nullptr) return 0;
    LuaAnimPlayOptions o;
    const char* animation = nullptr;
    // This first read only finds the name whose length scales the fraction; JumpNamedOrCurrent
    // reads the same table again for the tween. That works because the reader leaves the stack as
    // it found it, so index 3 is still the table.
    LuaReadAnimOptionsTable(L, 3, &o, &animation);
    JumpNamedOrCurrent(L, self, fraction * LengthOf(self.client, animation), 3);
    LuaAnimMarkSaveChange(self.object);
    return 0;
}
int SetAnimationAtFrame(lua_State* L) {
    const Target self = Self(L);
    const char* name = luaL_checkstring(L, 2);
    const float time = static_cast<float>(luaL_checkinteger(L, 3)) * kFrameSeconds;
    if (self.client == nullptr) return 0;
    // The jump puts the named animation at the requested time, and the zero rate then holds it
    // there. Frame 15 becomes 0.5 seconds.
    LuaAnimJumpToTime(L, self.client, name, time, -1.0f);
    LuaAnimSetRate(L, self.client, name, 0.0f);
    return 0;
}

int PauseAnim(lua_State* L) {
    LuaAnimPause(L, Self(L).object);
    return 0;
}
int UnpauseAnim(lua_State* L) {
    LuaAnimUnpause(L, Self(L).object);
    return 0;
}
// With a name, pausing sets that animation's rate to 0 and unpausing sets it to 1, so an earlier
// rate such as 2 does not come back. Without a name the object-wide pause or unpause runs instead.
template <bool Pause> int PauseAnimation(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    const char* animation = nullptr;
    LuaReadAnimOptionsTable(L, 2, &o, &animation);
    if (animation != nullptr)
        LuaAnimSetRate(L, self.client, animation, Pause ? 0.0f : 1.0f);
    else if (Pause)
        LuaAnimPause(L, self.object);
    else
        LuaAnimUnpause(L, self.object);
    return 0;
}
template <bool Freeze> int FreezeAnimation(lua_State* L) {
    const Target self = Self(L);
    // The name is a required plain string, not an options table; a missing one raises the Lua
    // error.
    LuaAnimFreeze(L, self.client, luaL_checkstring(L, 2), Freeze);
    return 0;
}

bool Refused(const goGameObject* object) {
    return LuaAnimRefusedKind(LuaGameObjectControllerKind(object));
}

int SetAnimRate(lua_State* L) {
    const Target self = Self(L);
    const float rate = static_cast<float>(luaL_checknumber(L, 2));
    // Comes before the refusal test, so an object without a client returns quietly even if another
    // system controls it.
    if (self.client == nullptr) return 0;
    if (Refused(self.object))
        luaL_error(L, "Can't set anim rate on game object %s - it is controlled by another system",
                   LuaAnimGoName(self.object));
    LuaAnimSetCurrentRate(self.client, rate);
    return 0;
}
int SetAnimationRate(lua_State* L) {
    const Target self = Self(L);
    const float rate = static_cast<float>(luaL_checknumber(L, 2));
    if (self.client == nullptr) return 0;
    // A third argument limits the change to that named animation, and the commandable check is not
    // made here. Without it, the check comes first and then the current rate is set.
    if (!lua_isnoneornil(L, 3)) {
        LuaAnimSetRate(L, self.client, luaL_checkstring(L, 3), rate);
        return 0;
    }
    LuaAnimCheckCommandable(L, self.object);
    LuaAnimSetCurrentRate(self.client, rate);
    return 0;
}

// "OnAnimDone" (force and repeat false) and "OnAnimationDone" (its table).
template <bool Long> int OnAnimDone(lua_State* L) {
    const Target self = Self(L);
    AnimCallbackTarget target;
    // The hook name is copied into the target, cut to 31 characters, so it does not depend on the
    // Lua string afterwards.
    target.SetHook(luaL_checkstring(L, 3));
    int32_t wadId = -1;
    // A game object is tried first, then a level; any other second argument raises an error naming
    // both accepted classes.
    if (goGameObject* other = LuaToGameObject(L, 2)) {
        target.id = GameObjectId_Of(other);
        target.kind = kAnimCallbackGameObject;
    } else if (LuaToLevelContext(L, 2) != nullptr && LuaToLevel(L, 2, &wadId)) {
        // Going through uint32_t keeps the upper half of the 64-bit id zero; an id of -1 would be
        // stored as 0x00000000FFFFFFFF instead of being sign-extended.
        target.id = uint32_t(wadId);
        target.kind = kAnimCallbackLevel;
    } else {
        static const LuaClassDesc* const kAccepted[] = {&g_LuaClassGameObject, &g_LuaClassLevel};
        LuaRaiseExpectedOneOfError(L, 2, kAccepted);
    }
    bool force = false;
    bool repeat = false;
    const char* animation = nullptr;
    // The short form never looks at a fourth argument, so its force and repeat stay false.
    if (Long && lua_istable(L, 4)) {
        LuaAnimPlayOptions unused;
        LuaReadAnimOptionsTable(L, 4, &unused, &animation);
        lua_getfield(L, 4, "Force");
        // Only a real boolean true counts. A value such as 1, which Lua treats as true in a
        // condition, leaves the flag false; "Repeat" follows the same rule.
        force = lua_isboolean(L, -1) && lua_toboolean(L, -1);
        lua_getfield(L, 4, "Repeat");
        repeat = lua_isboolean(L, -1) && lua_toboolean(L, -1);
        // Drops the two flag values just fetched. The animation name stays valid because the table
        // that holds it is still argument 4.
        lua_pop(L, 2);
        if (animation != nullptr) {
            LuaAnimAddDoneCallback(L, self.client, animation, target, force, repeat);
            return 0;
        }
    }
    // Reached by the short form and by tables without a name, whose "Force" and "Repeat" still
    // apply. The callback is bound to the animation that is current now, not to one started later.
    if (self.client != nullptr)
        LuaAnimAddDoneCallback(L, self.client, self.client->GetCurrentAnimName(), target, force, repeat);
    return 0;
}
int ClearAllAnimCallbacks(lua_State* L) {
    LuaAnimClearDoneCallbacks(Self(L).object);
    return 0;
}
int GetAnimationName(lua_State* L) {
    const Target self = Self(L);
    if (self.client == nullptr) return 0;
    const char* name = self.client->GetCurrentAnimName();
    // A client without a current name reports "default", while an object without a client returns
    // nothing, so scripts can tell the two apart.
    lua_pushstring(L, name != nullptr ? name : "default");
    return 1;
}
int GetPrimaryAnimationName(lua_State* L) {
    const Target self = Self(L);
    // Each missing step, whether client, player or name, leads to no result; there is no "default"
    // fallback here.
    anmPlayer* player = self.client != nullptr ? anmNode_FindFirstPlayer(&self.client->root) : nullptr;
    const char* name = player != nullptr ? player->GetName() : nullptr;
    if (name == nullptr) return 0;
    lua_pushstring(L, name);
    return 1;
}

// The "Anim*" attributes: nothing without a client; the primary player's time and clip length.
enum class AnimValue { kTime, kFrame, kLengthTime, kLengthFrames, kPercent };
template <AnimValue V> int AnimAttribute(lua_State* L) {
    const Target self = Self(L);
    if (self.client == nullptr) return 0;
    anmPlayer* player = anmNode_FindFirstPlayer(&self.client->root);
    // A client without a player is an error, whereas a missing client just gives nil. luaL_error
    // does not return, so the player is valid below.
    if (player == nullptr) luaL_error(L, "Missing anmPlayer for %s.", LuaAnimGoName(self.object));
    const double t = player->time;
    const double length = player->Duration();
    double value = 0.0;
    switch (V) {
    case AnimValue::kTime:
        value = t;
        break;
    case AnimValue::kFrame:
        // Rounds to the nearest frame: 0.49 seconds is 14.7 frames and reads as 15.
        value = std::floor(t * 30.0 + 0.5);
        break;
    case AnimValue::kLengthTime:
        value = length;
        break;
    case AnimValue::kLengthFrames:
        // Truncates where the current frame rounds: a clip of 1.99 seconds is 59.7 frames and
        // reads as 59, though a player at its end reports frame 60. Scripts comparing the two must
        // allow for that.
        value = static_cast<double>(static_cast<int64_t>(length * 30.0));
        break;
    case AnimValue::kPercent:
        value = length > 0.0 ? t / length : 0.0;
        break; // a zero-length clip: 0
    }
    lua_pushnumber(L, value);
    return 1;
}

// "StartAnim" and "StartAnimation" past the named play: the name also as the event's, flags 0,
// from time 0 with no stop.
bool PlayDirect(anmClient* client, const char* name, float rate, float tween) {
    anmPlayArgs args;
    args.client = client;
    args.animationName = name;
    args.eventName = name;
    args.rate = rate;
    args.blendTime = tween;
    // The result tells whether the play was accepted; both callers turn a false into a Lua error.
    return anmPlayArgs::Play(args);
}

int StartAnim(lua_State* L) {
    const Target self = Self(L);
    const char* name = luaL_checkstring(L, 2);
    // Tested before the client and for every name, so a controlled object raises an error here
    // even without a client. StartAnimation treats the same state differently.
    if (Refused(self.object))
        luaL_error(L, "Animation %s can't play on game object %s - it is controlled by another system", name,
                   LuaAnimGoName(self.object));
    const float tween = OptNumber(L, 3, -1.0f);
    // Ordinary names, the empty one included, take the named play. Names starting with '$' or '%'
    // skip it and go straight to the player arguments.
    if (name[0] != '$' && name[0] != '%') {
        if (self.client == nullptr) return 0;
        LuaAnimPlayOptions o;
        o.tween = tween;
        LuaAnimPlayNamed(L, self.client, name, o);
        return 0;
    }
    // On this path a missing client counts as a failed start and raises the error, while an
    // ordinary name returns quietly.
    if (self.client == nullptr || !PlayDirect(self.client, name, 1.0f, tween))
        luaL_error(L,
                   "Starting a missing animation from Lua, make sure you set the TriggeredByLua flag in the "
                   "creature editor for this animation: %s %s",
                   name, LuaAnimGoName(self.object));
    LuaAnimMarkSaveChange(self.object);
    return 0;
}

int StartAnimation(lua_State* L) {
    const Target self = Self(L);
    LuaAnimPlayOptions o;
    const char* name = nullptr;
    LuaReadAnimOptionsTable(L, 2, &o, &name);
    // The error leaves the function, so the name is non-null from here on. It is raised before any
    // look at the client.
    if (name == nullptr)
        luaL_error(L,
                   "Failed to play animation GO %s - StartAnimation requires an animation name in the "
                   "Animation Table",
                   LuaAnimGoName(self.object));
    // A refused object is not turned away here: the animation is tried directly with the table's
    // rate and tween, and only a failed play raises an error.
    if (Refused(self.object)) {
        if (self.client == nullptr || !PlayDirect(self.client, name, o.rate, o.tween))
            luaL_error(
                L,
                "Failed to play animation %s on GO %s. Animation may have been missing or have failed "
                "deferred validation.\t\t\t\tMake sure you set the TriggeredByLua flag in the creature "
                "editor, and make sure the animation is a material animation",
                name, LuaAnimGoName(self.object));
        LuaAnimMarkSaveChange(self.object);
        return 0;
    }
    if (self.client == nullptr) return 0;
    // Set after the table is read, so it overrides a "Reset" of true given by the script.
    o.reset = false; // a start plays on from where the players stand
    LuaAnimPlayNamed(L, self.client, name, o);
    return 0;
}

int GetAnimDriver(lua_State* L) {
    const Target self = Self(L);
    const char* name = luaL_checkstring(L, 2);
    // An inactive client gives no driver, just as a missing one does; the script gets nil.
    if (self.client == nullptr || !self.client->IsActive()) return 0;
    LuaPushAnimDriver(L, self.object, name);
    return 1;
}

// The settable "AnimSync": the object follows the synced one's animation at the rate; none (or
// nil) ends the sync.
int SetAnimSync(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // The stack height is tested first because the setter may be called with the object alone. A
    // null result is passed on as id 0.
    const goGameObject* synced = lua_gettop(L) >= 2 ? LuaToGameObject(L, 2) : nullptr;
    const float rate = OptNumber(L, 3, 1.0f);
    // Only the null controller kind is allowed, a separate test from Refused, which asks
    // LuaAnimRefusedKind.
    if (LuaGameObjectControllerKind(object) != kGoControllerNull)
        luaL_error(L, "Can't anim sync on game object %s - it is controlled by another system",
                   LuaAnimGoName(object));
    (void)AnimSync_Add(GameObjectId_Of(object), synced != nullptr ? GameObjectId_Of(synced) : 0,
                       goGameObject_GetPackageContext(object), rate);
    return 0;
}

// The strings are the names scripts call, so changing one breaks its callers. Several rows share a
// function: both ClearAll names run the same code, and the template arguments separate the pause
// and unpause or oscillate and cycle pairs.
constexpr LuaGameObjectRow kMethodRows[] = {
    {"PlayAnimToFrame", &PlayAnimToFrame},
    {"PlayAnimToTime", &PlayAnimToTime},
    {"PlayAnimToPercent", &PlayAnimToPercent},
    {"PlayAnimToEnd", &PlayAnimToEnd},
    {"PlayAnimOscillate", &PlayAnimMode<true>},
    {"PlayAnimCycle", &PlayAnimMode<false>},
    {"PlayAnimationToFrame", &PlayAnimationToFrame},
    {"PlayAnimationToTime", &PlayAnimationToTime},
    {"PlayAnimationToPercent", &PlayAnimationToPercent},
    {"PlayAnimationToEnd", &PlayAnimationToEnd},
    {"PlayAnimationOscillate", &PlayAnimationMode<true>},
    {"PlayAnimationCycle", &PlayAnimationMode<false>},
    {"JumpAnimToTime", &JumpAnimToTime},
    {"JumpAnimToFrame", &JumpAnimToFrame},
    {"JumpAnimToPercent", &JumpAnimToPercent},
    {"JumpAnimationToTime", &JumpAnimationToTime},
    {"JumpAnimationToFrame", &JumpAnimationToFrame},
    {"JumpAnimationToPercent", &JumpAnimationToPercent},
    {"SetAnimationAtFrame", &SetAnimationAtFrame},
    {"PauseAnim", &PauseAnim},
    {"UnpauseAnim", &UnpauseAnim},
    {"PauseAnimation", &PauseAnimation<true>},
    {"UnpauseAnimation", &PauseAnimation<false>},
    {"PauseAnimationAllowTween", &FreezeAnimation<true>},
    {"UnpauseAnimationAllowTween", &FreezeAnimation<false>},
    {"SetAnimRate", &SetAnimRate},
    {"SetAnimationRate", &SetAnimationRate},
    {"OnAnimDone", &OnAnimDone<false>},
    {"OnAnimationDone", &OnAnimDone<true>},
    {"ClearAllAnimCallbacks", &ClearAllAnimCallbacks},
    {"ClearAllAnimationCallbacks", &ClearAllAnimCallbacks},
    {"GetAnimationName", &GetAnimationName},
    {"GetPrimaryAnimationName", &GetPrimaryAnimationName},
    {"StartAnim", &StartAnim},
    {"StartAnimation", &StartAnimation},
    {"GetAnimDriver", &GetAnimDriver},
};

constexpr LuaGameObjectRow kSetterRows[] = {
    {"AnimSync", &SetAnimSync},
};

// These are read as attributes, not called, and each row is one instantiation of AnimAttribute.
constexpr LuaGameObjectRow kAttributeRows[] = {
    {"AnimTime", &AnimAttribute<AnimValue::kTime>},
    {"AnimFrame", &AnimAttribute<AnimValue::kFrame>},
    {"AnimLengthTime", &AnimAttribute<AnimValue::kLengthTime>},
    {"AnimLengthFrames", &AnimAttribute<AnimValue::kLengthFrames>},
    {"AnimPercent", &AnimAttribute<AnimValue::kPercent>},
};

// A numeric string reads as a number (lua_isnumber): not an animation name.
bool NumberLike(lua_State* L, int index) {
    // A string such as "12" counts as a number, so the options reader accepts it as a rate but
    // never as an animation name.
    return lua_type(L, index) == LUA_TNUMBER || (lua_type(L, index) == LUA_TSTRING && lua_isnumber(L, index));
}

} // namespace

void LuaReadAnimOptionsTable(lua_State* L, int index, LuaAnimPlayOptions* options, const char** animation) {
    // Any other value, nil included, leaves the options and the name untouched, which makes the
    // table optional for callers.
    if (!lua_istable(L, index)) return;
    // Each lua_getfield below pushes a value, so a relative index would drift: -1 would mean the
    // fetched "Animation" value by the second lookup.
    index = lua_absindex(L, index);
    lua_getfield(L, index, "Animation");
    if (lua_type(L, -1) == LUA_TSTRING && !NumberLike(L, -1)) *animation = lua_tostring(L, -1);
    lua_getfield(L, index, "Rate");
    // A missing or unreadable field keeps the caller's default and raises no error; "Tween"
    // behaves the same way.
    if (NumberLike(L, -1)) options->rate = static_cast<float>(lua_tonumber(L, -1));
    lua_getfield(L, index, "Tween");
    if (NumberLike(L, -1)) options->tween = static_cast<float>(lua_tonumber(L, -1));
    lua_getfield(L, index, "Reset");
    // Can only switch the flag on; a "Reset" of false does not clear a default that is already
    // true.
    if (lua_isboolean(L, -1) && lua_toboolean(L, -1)) options->reset = true;
    // Matches the four lookups above. A new field needs the count raised, or callers that use
    // fixed indices and read twice would leave values behind.
    lua_pop(L, 4); // the table keeps the name's string alive
}

void LuaAnimMethods_Register() {
    // The row kind decides how a script reaches the entry: methods are called, getters are read
    // and setters are assigned to. The arrays have static storage, so they outlive this call.
    LuaGameObjectClass_AddRows(kLuaRowsMethods, kMethodRows);
    LuaGameObjectClass_AddRows(kLuaRowsGetters, kAttributeRows);
    LuaGameObjectClass_AddRows(kLuaRowsSetters, kSetterRows);
}
