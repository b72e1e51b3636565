// Entity, event and hook natives: values read by name, the event being handled, the marker's
// multi-values, cancelled responses, script events by receiver and the package's Lua hooks.
// Each reads or changes its owner's state (the named-value resolver, the entity server, the
// level's Lua script); none keeps a copy.
#include "cinematics/script_references.h"
#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_events.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/soldier/creature_motion_queries.h"
#include "gameobjects/creatures/soldier/creature_turning.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/seams.h"
#include "lua/hooks/lua_global_client.h"
#include "lua/hooks/lua_hooks.h"
#include "save/game_state.h"
#include "script/entity/entity_actions.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"

#include <lua.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

EntityClient* EventHostEntity(const sliInterpreter* interp) {
    if (!Native_IsLevelHost(interp)) return nullptr;
    if (const bhvrExprContext* context = NativeContext(interp))
        return const_cast<EntityClient*>(static_cast<const EntityClient*>(context->entity));
    return Entity_CurrentEntity();
}

wadContext* EventHostPackage(const sliInterpreter* interp) {
    if (const bhvrExprContext* context = NativeContext(interp)) return context->package;
    return Entity_GetWadContext(Entity_CurrentEntity());
}

// The cell under the native's own type. A text answer must be a text cell (any other cell's
// bits would be read as an address); the caller owns a reference to it.
template <int32_t Type>
int32_t NEntityValue(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    uint64_t cell = 0;
    const char* name = NativeArgs(interp).String(0);
    const int32_t found = name != nullptr ? LevelScript_ResolveText(name, &cell) : kSliNotHandled;
    if (found == kSliNotHandled || (Type == kSliString && found != kSliString)) cell = 0;
    if (Type == kSliString && cell != 0)
        sliString_Retain(reinterpret_cast<char*>(static_cast<uintptr_t>(cell)));
    *result = cell;
    return Type;
}

uint64_t CurrentEventWord(const sliInterpreter* interp, int32_t i) {
    if (i < 0 || i > 2) return 0;
    if (Native_IsLevelHost(interp)) return Event_GetCurrentWord(i);
    // A behaviour event: its sender in word 0, then the three arguments.
    const bhvrExprContext* context = NativeContext(interp);
    if (context == nullptr || context->event == nullptr) return 0;
    uint64_t word = 0;
    std::memcpy(&word, context->event->data + 8 * (i + 1), sizeof word);
    return word;
}
template <int32_t Type> int32_t NEventField(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    *result = CurrentEventWord(interp, NativeArgs(interp).Int(0));
    return Type;
}
// Only a word the event was posted with as a text is read as one: any other word's bits would
// be taken for an address. The answer is a reference the caller owns.
int32_t NEventFieldString(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t i = NativeArgs(interp).Int(0);
    char* text = nullptr;
    if (i >= 0 && i <= 2 && Native_IsLevelHost(interp)) text = const_cast<char*>(Event_GetCurrentText(i));
    if (text == nullptr && i >= 0 && i <= 2 && CurrentEventWord(interp, i) != 0) {
        static bool logged = false;
        if (!logged)
            tb::DebugPrintf("EventFieldString: argument %d of the event is no text; a null string\n", int(i));
        logged = true;
    }
    sliString_Retain(text);
    *result = reinterpret_cast<uintptr_t>(text);
    return kSliString;
}
int32_t NEventID(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    if (Native_IsLevelHost(interp))
        return NativeIntResult(result, static_cast<int32_t>(Event_GetCurrentId()));
    const bhvrExprContext* context = NativeContext(interp);
    return NativeIntResult(result, context != nullptr && context->event != nullptr
                                       ? static_cast<int32_t>(bhvrEvent_Id(*context->event))
                                       : 0);
}

int32_t NMarkerID(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    const UIMarkerElement* marker = Entity_CurrentMarker();
    return NativeIntResult(result, marker != nullptr ? static_cast<int32_t>(marker->markerId) : -1);
}

// Appends behind the values earlier calls of the same evaluation stored (the collector caps
// at its capacity), so a property may give its ids over several calls.
int32_t NSetMultiVal(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    EntityClient* entity = Entity_CurrentEntity();
    EntityMarkerCollector* collector = entity != nullptr ? entity->collector : nullptr;
    if (collector == nullptr) return NativeIntResult(result, 0);
    for (int32_t k = 0; k < a.Count(); ++k)
        EntityMarkerCollector_Append(collector, a.Raw(k), static_cast<uint32_t>(a.Tag(k)));
    *result = collector->count == 1 ? collector->ids[0] : static_cast<uint32_t>(-1);
    return kSliInt;
}

int32_t NCurrStateName(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const bhvrClient* machine = Native_BehaviourClient(interp);
    const char* name = machine != nullptr ? machine->GetCurrentStateName() : nullptr;
    *result = reinterpret_cast<uintptr_t>(name);
    return kSliString;
}

int32_t NCancelDelay(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    EntityClient* host = EventHostEntity(interp);
    if (host == nullptr) return kSliInt;
    const char* name = NativeArgs(interp).String(0);
    const EntityContext* context = Entity_GetContext(host);
    const char* package = context != nullptr ? Entity_PackageName(context->ownerPackage) : nullptr;
    // Without a package name the search would take any package's entity of that name.
    EntityClient* target = name != nullptr && package != nullptr ? Entity_FindByName(name, package) : nullptr;
    if (target != nullptr)
        Entity_CancelDelayed(target);
    else
        Entity_DebugPrint(host, 2, "CancelDelay (\"%s\") - not found", name != nullptr ? name : "");
    return kSliInt;
}

int32_t NSendEvent(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const char* receiver = a.String(0);
    if (receiver == nullptr) return kSliInt;
    const auto text = [&](int32_t k) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a.String(k)));
    };
    // The level's events keep their own copies of the texts: the arguments' strings may be gone
    // before a response reads them.
    if (strcasecmp(receiver, "Entity") == 0) {
        if (Entity_EventsEnabled())
            Event_PostTexts(static_cast<uint16_t>(a.Int(1)), a.String(2), a.String(3), a.String(4), nullptr,
                            -1);
        return kSliInt;
    }
    goGameObject* sender = nullptr;
    if (const bhvrClient* machine = Native_BehaviourClient(interp))
        sender = machine->owner;
    else if (const EntityClient* entity = EventHostEntity(interp))
        sender = entity->owner;
    LevelScript_SendEvent(receiver, static_cast<uint16_t>(a.Int(1)), text(2), text(3), text(4),
                          reinterpret_cast<uintptr_t>(sender));
    return kSliInt;
}

void CallHookWithNumber(const sliInterpreter* interp, wadContext* package, bool scoped) {
    const NativeArgs a(interp);
    const char* hook = a.String(0);
    if (hook == nullptr || package == nullptr) return;
    const double value = a.Float(1, 0.0f);
    LuaCallLevelHookWith(
        package, hook, [](lua_State* L, const void* v) { lua_pushnumber(L, *static_cast<const double*>(v)); },
        &value, scoped);
}
int32_t NLuaLevelHook(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    CallHookWithNumber(interp, EventHostPackage(interp), false);
    return kSliInt;
}
// The package the player's data come from; the caller's while there is no player.
int32_t NLuaPlayerLevelHook(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const goPlayer* player = goPlayer_Current();
    wadContext* package =
        player != nullptr && player->creature != nullptr ? player->creature->objectDataContext : nullptr;
    CallHookWithNumber(interp, package != nullptr ? package : EventHostPackage(interp), false);
    return kSliInt;
}
// The immediate scope lets the requests the hook makes run before the native returns.
int32_t NSendLuaEvent(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    CallHookWithNumber(interp, LuaGlobalClient_Package(), true);
    return kSliInt;
}

// The marker's creature: the marker with the id given first (any package) when the id is not
// negative, else the current one; the soldier bound to its object or up its parents.
const UIMarkerElement* NativeMarker(const NativeArgs& a, int32_t markerArg) {
    if (a.Count() > markerArg && a.Tag(markerArg) != kSliString) {
        const int32_t id = a.Int(markerArg, -1);
        if (id >= 0) return Marker_FindById(static_cast<uint64_t>(id), nullptr);
    }
    return Entity_CurrentMarker();
}
goSoldier* NativeMarkerSoldier(const UIMarkerElement* marker) {
    if (marker == nullptr || marker->object == nullptr) return nullptr;
    return dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(marker->object));
}

// Names split at ";", ",", space and tab, each (at most 127 characters; a longer one ends the
// native) turning its mood's bits on or off in turn on the current marker's creature.
constexpr size_t kMoodNameMax = 127;
int32_t NSetMoodActive(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const char* moods = a.String(0);
    const bool on = a.Bool(1);
    goSoldier* soldier = NativeMarkerSoldier(Entity_CurrentMarker());
    const LevelNativeFlowHooks& hooks = LevelNatives_FlowHooks();
    if (moods == nullptr || soldier == nullptr) return kSliInt;
    if (hooks.moodMask == nullptr) {
        LevelNatives_ReportUnbuilt(eLevelNativeFamily::kEntityEvents);
        return kSliInt;
    }
    const auto separator = [](char c) { return c == ';' || c == ',' || c == ' ' || c == '\t'; };
    for (const char* p = moods; *p != '\0';) {
        if (separator(*p)) {
            ++p;
            continue;
        }
        char name[kMoodNameMax + 1];
        size_t n = 0;
        while (p[n] != '\0' && !separator(p[n])) {
            if (n == kMoodNameMax) return kSliInt;
            name[n] = p[n];
            ++n;
        }
        name[n] = '\0';
        p += n;
        const uint32_t mask = hooks.moodMask(StringHash64NoCase(name));
        if (mask != 0) goSoldier_SetMood(soldier, on ? soldier->moodMask | mask : soldier->moodMask & ~mask);
    }
    return kSliInt;
}

// ([marker id], meter): the meter of that name (64-bit hash, no case) of the marker's creature,
// its value or its maximum; 0.0 when the marker, the creature or the meter is missing.
template <bool Maximum>
int32_t NCreatureMeter(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const bool markerGiven = a.Count() >= 2;
    const char* meterName = a.String(markerGiven ? 1 : 0);
    goSoldier* soldier = NativeMarkerSoldier(markerGiven ? NativeMarker(a, 0) : Entity_CurrentMarker());
    const ms::CreatureMeter* meter = soldier != nullptr && meterName != nullptr
                                         ? soldier->FindMeter(StringHash64NoCase(meterName))
                                         : nullptr;
    // An unmatched search answers the first free record, which has no definition.
    if (meter == nullptr || meter->definition == nullptr) return NativeFloatResult(result, 0.0f);
    return NativeFloatResult(result, Maximum ? meter->GetMax() : meter->value);
}

int32_t NIsInVehicle(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const goSoldier* soldier = NativeMarkerSoldier(NativeMarker(NativeArgs(interp), 0));
    return NativeIntResult(result, soldier != nullptr && Vehicle_FindByRider(soldier) != nullptr ? 1 : 0);
}
int32_t NFieldStrength(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const UIMarkerElement* marker =
        Native_IsLevelHost(interp) ? NativeMarker(NativeArgs(interp), 0) : nullptr;
    return NativeFloatResult(result, marker != nullptr ? marker->zoneValue : 0.0f);
}

// The target is "entity" or "package:entity" (package part at most 31 characters, repeated
// colons skipped); without a package part the calling entity's package, else every package.
constexpr size_t kGotoPackageMax = 31;
void Entity_Goto(const sliInterpreter* interp, goSoldier* creature, UIMarkerElement* marker) {
    const NativeArgs a(interp);
    const char* target = a.String(0);
    if (creature == nullptr || target == nullptr) return;
    const bool relative = a.Bool(1, true);
    EntityClient* caller = Entity_CurrentEntity();
    const char* name = target;
    char package[kGotoPackageMax + 1] = {};
    const char* packageName = nullptr;
    if (const char* colon = std::strchr(target, ':')) {
        const size_t n = static_cast<size_t>(colon - target);
        std::memcpy(package, target, n < kGotoPackageMax ? n : kGotoPackageMax);
        packageName = package;
        name = colon;
        while (*name == ':') ++name;
    } else if (caller != nullptr) {
        const EntityContext* context = Entity_GetContext(caller);
        packageName = context != nullptr ? Entity_PackageName(context->ownerPackage) : nullptr;
    }
    EntityClient* found = Entity_FindByName(name, packageName);
    if (found != nullptr) {
        const bool snap = LevelScript_CallBool(found, "SnapRotation", true);
        if (found->owner != nullptr) {
            Mat44 world;
            found->owner->transform.GetWorldMatrix(&world);
            creature->TeleportRelative(world, snap, relative);
        }
        Entity_ScheduleDelayed(found, marker != nullptr ? marker : Entity_CurrentMarker(), Entity_GetClock());
    }
    if (caller != nullptr) {
        char line[192];
        std::snprintf(line, sizeof line, "Goto (\"%s\") - %s", name,
                      found != nullptr ? "succeeded" : "not found");
        Entity_DebugPrint(caller, 2, "%s", line);
    }
}
int32_t NGoto(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const goPlayer* player = goPlayer_Current();
    const LevelNativeFlowHooks& hooks = LevelNatives_FlowHooks();
    if (player == nullptr || hooks.playerAlive == nullptr || !hooks.playerAlive()) return kSliInt;
    Entity_Goto(interp, player->creature, nullptr);
    return kSliInt;
}
int32_t NSonGoto(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const LevelNativeFlowHooks& hooks = LevelNatives_FlowHooks();
    Entity_Goto(interp, hooks.companion != nullptr ? hooks.companion() : nullptr, nullptr);
    return kSliInt;
}

// The player creature's natives.

/// The team the game gives "no player".
constexpr int32_t kNoPlayerTeam = 9;

int32_t NGetTeam(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    const goPlayer* player = goPlayer_Current();
    return NativeIntResult(result, player != nullptr ? int32_t(player->GetTeam()) : kNoPlayerTeam);
}
template <bool Off> int32_t NCinematicMoves(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    if (goPlayer* player = goPlayer_Current()) {
        if (Off)
            player->playerFlags |= kPlayerFlagCinematicMovesOff;
        else
            player->playerFlags &= ~kPlayerFlagCinematicMovesOff;
    }
    return kSliInt;
}
/// Codes with both bits of one of these set ask a question instead of naming a kind.
constexpr uint32_t kPlayerIsInvulnerable = 0x40000001u;
constexpr uint32_t kPlayerIsUnanswered = 0x40000002u;
int32_t NPlayerIs(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const goPlayer* player = goPlayer_Current();
    const uint32_t code = static_cast<uint32_t>(NativeArgs(interp).Int(0));
    bool is = false;
    if (player != nullptr) {
        if ((code & kPlayerIsInvulnerable) == kPlayerIsInvulnerable)
            is = player->creature != nullptr && goSoldier_IsInvulnerable(player->creature);
        else if ((code & kPlayerIsUnanswered) == kPlayerIsUnanswered)
            is = false;
        else if (static_cast<int32_t>(code) < 0)
            is = (code & player->playerFlags & 0x7FFFFFFFu) != 0;
        else
            is = player->creature != nullptr && code == static_cast<uint32_t>(player->creature->kind);
    }
    *result = is ? 1 : 0;
    return kSliBool;
}
int32_t NKillPlayerVelocity(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    goPlayer* player = goPlayer_Current();
    if (player != nullptr && player->creature != nullptr) player->creature->StopMotion();
    return kSliInt;
}
int32_t NIdle(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const bool playerIdle = a.Bool(0);
    const bool aiIdle = a.Bool(1, playerIdle);
    const bool levelHost = Native_IsLevelHost(interp);
    if (levelHost) {
        char line[64];
        std::snprintf(line, sizeof line,
                      "======== Player Idle: %s  AI Idle: %s ========", playerIdle ? "true" : "false",
                      aiIdle ? "true" : "false");
        Entity_DebugPrint(EventHostEntity(interp), 2, "%s", line);
    }
    const int32_t reason = levelHost ? (a.Bool(2) ? 2 : 0) : 3;
    const LevelNativeFlowHooks& hooks = LevelNatives_FlowHooks();
    if (goPlayer_Current() != nullptr) {
        if (hooks.setPlayerIdle != nullptr)
            hooks.setPlayerIdle(reason, playerIdle);
        else
            LevelNatives_ReportUnbuilt(eLevelNativeFamily::kEntityEvents);
    }
    IdleFlags_Set(reason, aiIdle); // the any-reason flag follows
    return kSliInt;
}

const sliNativeEntry g_entityBodies[] = {
    {"EntityBool", &NEntityValue<kSliBool>, "b_s", 0},
    {"EntityInt", &NEntityValue<kSliInt>, "i_s", 0},
    {"EntityFloat", &NEntityValue<kSliFloat>, "f_s", 0},
    {"EntityString", &NEntityValue<kSliString>, "s_s", 0},
    {"EventField", &NEventField<kSliInt>, "i_i", 0},
    {"EventFieldBool", &NEventField<kSliBool>, "b_i", 0},
    {"EventFieldFloat", &NEventField<kSliFloat>, "f_i", 0},
    {"EventFieldString", &NEventFieldString, "s_i", 0},
    {"EventID", &NEventID, "i", 0},
    {"MarkerID", &NMarkerID, "i", 0},
    {"SetMultiVal", &NSetMultiVal, "i_i...", 0},
    {"CurrStateName", &NCurrStateName, "s", 0},
    {"CancelDelay", &NCancelDelay, "i_s", 0},
    {"GetTeam", &NGetTeam, "i", 0},
    {"CSMovesOn", &NCinematicMoves<false>, "i", 0},
    {"CSMovesOff", &NCinematicMoves<true>, "i", 0},
    {"KillPlayerVelocity", &NKillPlayerVelocity, "i", 0},
    {"Idle", &NIdle, "i_b...", 0},
    {"SendEvent", &NSendEvent, "i_si...", 0},
    {"LuaLevelHook", &NLuaLevelHook, "i_s...", 0},
    {"LuaPlayerLevelHook", &NLuaPlayerLevelHook, "i_s...", 0},
    {"SendLuaEvent", &NSendLuaEvent, "i_s...", 0},
    {"IsInVehicle", &NIsInVehicle, "i_i", 0},
    {"FieldStrength", &NFieldStrength, "f_...", 0},
    {"PlayerIs", &NPlayerIs, "b_i", 0},
    {"SetMoodActive", &NSetMoodActive, "i_sb", 0},
    {"Goto", &NGoto, "i_s...", 0},
    {"GetCreatureMeter", &NCreatureMeter<false>, "f_is", 0},
    {"GetCreatureMeterMax", &NCreatureMeter<true>, "f_is", 0},
    {"SonGoto", &NSonGoto, "i_s...", 0},
};

} // namespace

const sliNativeEntry* LevelNatives_EntityBodies(size_t* count) {
    *count = std::size(g_entityBodies);
    return g_entityBodies;
}
