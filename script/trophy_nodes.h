// The two script nodes that count progress towards trophies from move data: SCR_IncTrophy adds
// one to a trophy's counter, SCR_FlagTrophy sets one of its flags; either awards the trophy when
// its count or its flags are complete. Each does its work at its first start and is then
// finished. The script-node framework that registers and runs them is not built yet: these are
// their definition records and first-start steps. Main thread.
//
//   ActionIncTrophy definition{};
//   definition.Trophy = 12;
//   definition.Threshold = 3;
//   SCR_IncTrophy::OnFirstStart(definition);   // the third run awards trophy 12
#pragma once

#include <cstddef>
#include <cstdint>

/// The fields every script-node definition starts with (the framework's).
constexpr uint32_t kActionScriptBytes = 24;

struct ActionIncTrophy {
    uint8_t actionScript[kActionScriptBytes];
    uint32_t Trophy;    // 0..49
    uint32_t Threshold; // the count that awards it
};
static_assert(offsetof(ActionIncTrophy, Trophy) == 24 && offsetof(ActionIncTrophy, Threshold) == 28);

struct ActionFlagTrophy {
    uint8_t actionScript[kActionScriptBytes];
    uint32_t Trophy;     // 0..49
    uint32_t FlagNumber; // the flag this node sets, from 1
    uint32_t MaxFlags;   // the flags that complete the trophy
};
static_assert(offsetof(ActionFlagTrophy, FlagNumber) == 28 && offsetof(ActionFlagTrophy, MaxFlags) == 32);

class SCR_IncTrophy {
public:
    /// The counter of `Trophy` goes up by one (16 bits, wrapping); reaching `Threshold` awards it.
    /// Nothing while trophies are not tracked or for an id past 49. True: the node is finished.
    static bool OnFirstStart(const ActionIncTrophy& definition);
};

class SCR_FlagTrophy {
public:
    /// Flag `FlagNumber` of `Trophy` is set; flags 1..`MaxFlags` all set award it. A flag or a
    /// count the 16-bit store cannot hold (flag 0 or past 16, count 0 or past 16) sets nothing
    /// and is logged. True: the node is finished.
    static bool OnFirstStart(const ActionFlagTrophy& definition);
};
