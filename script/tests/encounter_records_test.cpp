/*
 * Checks the encounter system's plain records one at a time, with no queue or running encounter
 * behind them. Most cases fill a record with leftover values, call the method that starts, assigns
 * or resets it, and then check which fields were overwritten and which were deliberately kept. The
 * flag bytes matter most, as their upper bits must survive reuse while the lower ones are rebuilt.
 * Names are cut to fit their arrays, and a wave takes its start time from the encounter it is
 * given.
 */
#include "script/encounter/encounter_records.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Compared word for word, so rewording the fallback text means changing it here too.
constexpr const char* kNotDefined = "EncounterState Not defined. See StringFromEncounterState() to fix";

TEST(EncounterRecords, StateAndCategoryTexts) {
    const struct {
        int value;
        const char* text;
    } states[] = {{0, "Uninitialized"},
                  {1, kNotDefined},
                  {2, "Active_InCombat"},
                  {3, "Paused"},
                  {4, "Finished_Successfully"},
                  {5, "Finished_FromUnloading"},
                  {6, "Finished_PlayerKilledByOtherEncounter"},
                  {7, "Finished_KilledPlayer"},
                  {8, "Finished_Reported"},
                  {9, kNotDefined},
                  {-1, kNotDefined},
                  {10, kNotDefined},
                  {-128, kNotDefined}};
    // Values 1 and 9 share the fallback with those far outside the range, so a state without a
    // text of its own gives a readable string and not null.
    for (const auto& row : states)
        EXPECT_STREQ(StringFromEncounterState(static_cast<EncounterState>(row.value)), row.text) << row.value;
    EXPECT_STREQ(StringFromEncounterCategory(1), "PlayerDefense");
    for (int category : {0, 2, 255})
        EXPECT_STREQ(StringFromEncounterCategory(uint8_t(category)), "InvalidCategory");
}

TEST(EncounterRecords, StartKeepsHighFlagsCutsTheNameAndHashesAllOfIt) {
    EncounterRecord record;
    // Simulates a reused slot: the three upper bits must survive Start, while the leftover
    // zone-exit, queued-spawn and repopulation flags must go. The last argument, false here,
    // decides repopulation.
    record.flags =
        0xe0 | kEncounterLeashZoneExitTriggered | kEncounterHasQueuedSpawn | kEncounterRepopulation;
    const std::string name(70, 'a');
    int owner = 0;
    record.Start(name.c_str(), 0x21, &owner, EncounterState::Active_OutOfCombat, false);
    EXPECT_EQ(record.flags, 0xe0 | kEncounterInUse | kEncounterPlayerInLeashZone);
    EXPECT_EQ(std::strlen(record.name), 63u);
    EXPECT_EQ(record.nameHash, StringHash64NoCase(name.c_str())) << "the hash covers all 70 characters";
    EXPECT_NE(record.nameHash, StringHash64NoCase(std::string(63, 'a').c_str()));
    EXPECT_EQ(record.owner, &owner);
    EXPECT_EQ(record.category, 0x21);
    EXPECT_EQ(record.state, EncounterState::Active_OutOfCombat);
    EXPECT_EQ(record.memberCount, 0);
    EXPECT_EQ(record.combatMoveCount2, 0);
    EXPECT_EQ(record.currentWave, 0);
    EXPECT_EQ(record.lodRange[2], 0.0f);
    EXPECT_NE(record.startTime, -1);
    EXPECT_STREQ(record.leashZoneName, "");

    EncounterRecord upper;
    upper.Start(std::string(70, 'A').c_str(), 1, nullptr, EncounterState::Active_InCombat, true);
    EXPECT_EQ(upper.nameHash, record.nameHash) << "names differing in case match";
    EXPECT_EQ(upper.flags & kEncounterRepopulation, kEncounterRepopulation);

    // Unused is not the same as zeroed: currentWave goes to -1 and the category to 255, whereas
    // Start set the wave to 0.
    record.Reset();
    EXPECT_EQ(record.flags, 0xe0 | kEncounterPlayerInLeashZone) << "bits 5-7 stay, bit 2 set";
    EXPECT_EQ(record.startTime, -1);
    EXPECT_EQ(record.nameHash, 0u);
    EXPECT_STREQ(record.name, "Uninitialized");
    EXPECT_EQ(record.timeActive, -1.0f);
    EXPECT_EQ(record.currentWave, -1);
    EXPECT_EQ(record.arrowHitCount, 0xffff);
    EXPECT_EQ(record.category, 255);
    EXPECT_EQ(record.inCombatCount, 255);
    EXPECT_EQ(record.lodLevel, 0);
    EXPECT_EQ(record.state, EncounterState::Uninitialized);
}

TEST(EncounterRecords, MemberWaveRepopulationAndDamageRecords) {
    EncounterRecord encounter;
    // Stands for the encounter's clock, which the waves below copy as their start time.
    encounter.timeActive = 12.5f;
    EncounterMember member;
    member.damageStateIndex = 7;
    member.flags = 0xc0 | kEncounterMemberDead | kEncounterMemberQueuedSpawn;
    member.Assign(42, -2, 3, &encounter, std::string(45, 'n').c_str());
    EXPECT_EQ(std::strlen(member.name), 39u);
    EXPECT_EQ(member.damageStateIndex, 7) << "Assign keeps the damage-state link";
    EXPECT_EQ(member.flags, 0xc0 | kEncounterMemberInUse);
    EXPECT_EQ(member.damageTotal, 0.0f);
    // The creature id outlives Reset, so it cannot show whether a slot is taken. The in-use flag
    // can, as it is cleared and only 0xc0 remains.
    member.Reset();
    EXPECT_EQ(member.creature, 42u);
    EXPECT_STREQ(member.name, "None");
    EXPECT_EQ(member.damageStateIndex, 255);
    EXPECT_EQ(member.flags, 0xc0);

    // A wave value of 0 is a real value; only -1 adds the unset flag.
    for (int16_t value : {int16_t(-1), int16_t(0)}) {
        EncounterWave wave;
        wave.Assign(2, &encounter, value);
        EXPECT_EQ(wave.startTime, 12.5f);
        EXPECT_EQ(wave.killed, 0);
        EXPECT_EQ(wave.flags,
                  value == -1 ? (kEncounterWaveInUse | kEncounterWaveValueUnset) : kEncounterWaveInUse);
    }

    RepopulationRecord memory;
    memory.levelId = 3;
    EXPECT_EQ(memory.IsFree(), 0);
    memory.Reset();
    EXPECT_EQ(memory.IsFree(), 1);

    EncounterDamageStateRecord state;
    state.liveCount = 4;
    state.visibleParts[17] = ~0ull;
    state.Reset();
    EXPECT_EQ(state.visibleParts[17], 0u);
    EXPECT_EQ(state.liveCount, 0);
    EXPECT_EQ(state.position[3], 1.0f);

    EncounterDamageReport report;
    // Damage is the first number minus the second: 30 - (-5) = 35. A negative second value is not
    // clamped to zero, which would give 30.
    report.Fill({{11, 12}, 30.0f, -5.0f}, 99);
    EXPECT_EQ(report.damage, 35.0f);
    EXPECT_EQ(report.attacker[0], 11u);
    EXPECT_EQ(report.attacker[1], 12u);
    EXPECT_EQ(report.victim, 99u);
}

} // namespace
