// The team, trophy and puppeteer nodes: SCR_InheritTeam holds the move system's inherit-team
// flag while it runs, SCR_SetTeam sets a creature's team for good or for its span,
// SCR_IncTrophy and SCR_FlagTrophy count progress towards trophies from move data (while
// trophies are tracked), and SCR_SetPuppeteerApproachStopComplete clears a creature's pending
// approach stop. All are move-bound helpers registered by ScriptNodeRegistry_RegisterAll.
// Main thread.
//
//   ActionIncTrophy definition{};
//   definition.Trophy = 12;
//   definition.Threshold = 3;
//   SCR_IncTrophy::Apply(definition);   // the third run awards trophy 12
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

/// The fields every script-node definition starts with (the framework's).
constexpr uint32_t kActionScriptBytes = sizeof(ActionScript);
/// The puppeteer's approach-stop-pending bit of a creature's puppeteer flag byte.
constexpr uint8_t kPuppeteerApproachStopPending = 0x8;

struct ActionSetTeam {
    ActionScript head;
    uint8_t Team; // eTeams: 0..8, 9 no team, 10 unset
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionSetTeam, Team) == 24 && sizeof(ActionSetTeam) == 32);
#pragma GCC diagnostic pop

struct ActionIncTrophy {
    ActionScript head;
    uint32_t Trophy;    // 0..49
    uint32_t Threshold; // the count that awards it
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionIncTrophy, Trophy) == 24 && offsetof(ActionIncTrophy, Threshold) == 28 &&
              sizeof(ActionIncTrophy) == 32);
#pragma GCC diagnostic pop

struct ActionFlagTrophy {
    ActionScript head;
    uint32_t Trophy;     // 0..49
    uint32_t FlagNumber; // the flag this node sets, from 1
    uint32_t MaxFlags;   // the flags that complete the trophy
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionFlagTrophy, FlagNumber) == 28 && offsetof(ActionFlagTrophy, MaxFlags) == 32 &&
              sizeof(ActionFlagTrophy) == 40);
#pragma GCC diagnostic pop

class SCR_InheritTeam : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

class SCR_SetTeam : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override { OnExecute(creature); }
    /// Without kFUser1 the base team for good (finished); with it the override, every frame.
    void OnExecute(goSoldier* creature) override;
    /// The override goes back to unset (kFUser1).
    void OnDeactivate(goSoldier* creature) override;
};

class SCR_IncTrophy : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    /// The counter of `Trophy` goes up by one (16 bits, wrapping); reaching `Threshold` awards it.
    /// Nothing while trophies are not tracked or for an id past 49.
    static void Apply(const ActionIncTrophy& definition);
};

class SCR_FlagTrophy : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    /// Flag `FlagNumber` of `Trophy` is set; flags 1..`MaxFlags` all set award it. Flag 0 stands
    /// for bit 31, which the 16-bit store drops; counts past 16 never complete.
    static void Apply(const ActionFlagTrophy& definition);
};

class SCR_SetPuppeteerApproachStopComplete : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
