// The running sample (the shared run "level", app/tests/sample_run.h): the pickup database bound to the
// permanent package's "GBL_Global" finds the sample's pickups, slots, attributes and difficulties by name;
// a creature controller made in the level's package for its "GO_Shrine" takes a slot table from the
// level's "Inventory" pool, and a pickup is assigned, deactivated, activated and removed in it, each step
// read back through the table's searches; the player counters clamp and move their linked counter; a
// second controller for the shrine takes "RuneOfHaste", whose 1 s timer moves it to stage 1.
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/player_counters.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "sound/sound_globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace pickups_boot {
namespace {

// The order is fixed: UseTheShrinesTable takes the Axe from ids[0], RuneOfHaste from ids[4] and
// RuneOfStone from ids[5], and the first test's expected ids, slots and cooldowns run parallel to
// this list.
constexpr const char* kPickupNames[] = {"Axe",         "Bow",         "Banner",   "Relic",
                                        "RuneOfHaste", "RuneOfStone", "Explosive"};
// Listed in slot id order, since the test expects the name at index i to resolve to slot i.
constexpr const char* kSlotNames[] = {"MPObjective", "Allegiance", "SecondaryWeapon", "PrimaryWeapon"};
// Must equal the length of kPickupNames: it sizes the result arrays and bounds the loops that
// index the names.
constexpr int kPickups = 7;
constexpr int kSlots = 4;

// Everything the part observes, filled over several frames and then put in the record for the five
// tests. Names are copied into char arrays, so nothing here points into the level's or the
// database's memory.
struct PickupRun {
    bool done;
    // The database
    bool bound;
    int32_t pickupCount, slotCount, attributeCount, difficultyCount, heapCount;
    int32_t ids[kPickups];
    // -1 is a pickup without a fixed slot; -2 means the name gave no valid id, so the two cases
    // stay apart.
    int32_t fixedSlots[kPickups];
    int32_t slotIds[kSlots];
    int32_t explosive, primary, secondary, allegiance, objective;
    int32_t stageCounts[kPickups];
    // By pickup, then stage. -1 marks a stage without a record, as 0 is a real cooldown (the
    // Banner's).
    float cooldowns[kPickups][2];
    int32_t newGamePlusAttribute;
    bool difficultiesNamed;
    char heapName[32];
    char axePackage[16];
    // The slot table of the shrine's controller
    bool shrineFound, tableMade;
    // The names of table slots 0, 21, 42 and 63.
    char slotRecordNames[4][32];
    int32_t axeSlot, axeStage, runeSlot, secondRuneSlot, freeSlot;
    bool activeAssigned, activeAfterDeactivate, activeAfterWrongStage, activeAfterActivate;
    bool heldAfterWrongStageRemoval, heldAfterRemoval;
    uint32_t emptyWord;
    uint64_t emptyGiver;
    bool emptyAfterClear;
    // The global data's hashed lists and the sound globals
    int32_t listsFound, listKeys;
    bool soundFromPackage;
    float speedOfSound, slowMoMaxSlew;
    int16_t pitchOffset;
    int32_t micIds[3];
    // The player counters of "GBL_Global"
    int32_t counterCount, renownInitial, killsSet, renownAfterKills, shrinesClamped;
    bool unknownCounterFound;
    // The timer pickup ("RuneOfHaste": stage 0 has a 1 s timer and a kPETimer trigger to stage 1)
    bool timerInstanceMade;
    // Holds the first eight; later events are still forwarded but not kept.
    int32_t itemEvents[8]; // the UI event ids heard, in order
    int32_t itemEventCount;
    float secondsToStage1; // game time from the activation to the move; -1 never
    int32_t stageAfter;
};
PickupRun g_run{};

// Has to run before UseTheShrinesTable, which assigns pickups by the ids resolved here. Each
// lookup by id is guarded with PickupDb_IsValidId, so a name the database lacks leaves a marker
// value for the test to report.
void ReadTheDatabase() {
    PickupRun& r = g_run;
    r.bound = PickupDb_IsBound();
    r.pickupCount = PickupDb_GetPickupCount();
    r.slotCount = PickupDb_GetSlotCount();
    r.attributeCount = PickupDb_GetAttributeCount();
    r.difficultyCount = PickupDb_GetDifficultyCount();
    r.heapCount = PickupDb_GetSlotHeapCount();
    for (int i = 0; i < kPickups; ++i) {
        const int32_t id = r.ids[i] = PickupDb_FindIndexByName(kPickupNames[i]);
        r.fixedSlots[i] = PickupDb_IsValidId(id) ? PickupDb_GetSlot(id) : -2;
        r.stageCounts[i] = PickupDb_IsValidId(id) ? PickupDb_GetStageCount(id) : -1;
        for (int stage = 0; stage < 2; ++stage) {
            const dc::tPickupStage* record = PickupDb_IsValidId(id) ? PickupDb_GetStage(id, stage) : nullptr;
            // The cooldown is a scalable value rather than a plain float, so it goes through
            // AttributeScale_Apply; both other arguments are null, so no creature's attributes are
            // supplied to it.
            r.cooldowns[i][stage] =
                record != nullptr ? AttributeScale_Apply(nullptr, &record->Cooldown, nullptr) : -1;
        }
    }
    for (int i = 0; i < kSlots; ++i) r.slotIds[i] = PickupDb_FindSlotIdByName(kSlotNames[i]);
    r.explosive = PickupDb_ExplosiveId();
    r.primary = PickupDb_PrimaryWeaponSlot();
    r.secondary = PickupDb_SecondaryWeaponSlot();
    r.allegiance = PickupDb_AllegianceSlot();
    r.objective = PickupDb_MPObjectiveSlot();
    r.newGamePlusAttribute = PickupDb_FindAttributeIndex(StringHash64NoCase("NewGamePlusAttrib"));
    r.difficultiesNamed = PickupDb_GetDifficultyName(0) == StringHash64NoCase("Normal") &&
                          PickupDb_GetDifficultyName(1) == StringHash64NoCase("Hard");
    if (const HeapZone* heap = PickupDb_GetSlotHeap(3))
        std::snprintf(r.heapName, sizeof r.heapName, "%s", heap->name);
    if (PickupDb_IsValidId(r.ids[0]))
        if (const char* wad = PickupDb_GetStageRequiredWad(r.ids[0], 0))
            std::snprintf(r.axePackage, sizeof r.axePackage, "%s", wad);
    // Returns how many keys could be found again and writes the number of keys there are to
    // listKeys. The test wants the two equal, and checks listKeys by itself so that empty lists
    // can't pass as 0 == 0.
    r.listsFound = GlobalGameData::CountFindableLists(&r.listKeys);
    // Find tells whether a package supplies the sound globals; Current gives a usable record
    // either way, so the fields below can be read even when Find returned null.
    r.soundFromPackage = SoundGlobals_Find() != nullptr;
    const dc::tSoundGlobals& sound = SoundGlobals_Current();
    r.speedOfSound = sound.SpeedOfSound;
    r.slowMoMaxSlew = sound.SlowMoMaxSlew;
    r.pitchOffset = sound.UnderwaterPitchOffset;
    r.micIds[0] = sound.MicStaticCamera.ID, r.micIds[1] = sound.MicDynamicCamera.ID,
    r.micIds[2] = sound.MicCSCamera.ID;
    r.counterCount = PlayerCounters_Count();
    const uint64_t kills = StringHash64NoCase("Kills"), renown = StringHash64NoCase("Renown");
    // Read before Kills is set, because setting Kills also moves Renown.
    r.renownInitial = PlayerCounters_Get(renown);
    PlayerCounters_Set(kills, 30);
    r.killsSet = PlayerCounters_Get(kills);
    r.renownAfterKills = PlayerCounters_Get(renown);
    // 9 is deliberately above the counter's maximum of 5, so the value read back shows the clamp.
    PlayerCounters_Set(StringHash64NoCase("ShrinesFound"), 9);
    r.shrinesClamped = PlayerCounters_Get(StringHash64NoCase("ShrinesFound"));
    int32_t value = 0;
    // Only the return value is kept: it has to be false for a name that no counter has.
    r.unknownCounterFound = PlayerCounters_Find(StringHash64NoCase("Nobody"), &value);
}

// Runs the whole life of a slot table within one call: assign, deactivate, activate, remove,
// clear. Each result is read straight after its step, since the next step changes the table.
// GO_Shrine itself is only looked up; the controller is given no creature here, so it can be
// deleted without detaching one first.
void UseTheShrinesTable() {
    PickupRun& r = g_run;
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    r.shrineFound = apptest::SampleLevelObject("GO_Shrine") != nullptr;
    if (level == nullptr) return;
    // Made while the level is the current package: its slot table comes from the level's pool.
    wads->PushContext(level);
    // The constructor takes the slot table from the current package's pool, so it must run between
    // the push and the pop. The pop follows at once, leaving the rest of the frame with the
    // context it had.
    auto* controller = new goCreatureController;
    wads->PopContext();
    Inventory* table = controller->inventory;
    r.tableMade = table != nullptr;
    if (table != nullptr) {
        // A stride of 21 samples the table from end to end: i = 0, 1, 2, 3 gives slots 0, 21, 42
        // and 63, the last one.
        for (int i = 0; i < 4; ++i)
            std::snprintf(r.slotRecordNames[i], sizeof r.slotRecordNames[i], "%s", table->slots[i * 21].name);
        const int32_t axe = r.ids[0], haste = r.ids[4], stone = r.ids[5];
        // The order of the assignments decides the slots. The Axe goes to its fixed slot 3; the
        // runes have none and take the highest free slot in turn, so RuneOfHaste gets 63,
        // RuneOfStone 62, and 61 is the next free one.
        PickupSlots_AssignPickup(table, axe, 1, nullptr, kPickupReasonGame);
        PickupSlots_AssignPickup(table, haste, 0, nullptr, kPickupReasonGame);
        PickupSlots_AssignPickup(table, stone, 1, nullptr, kPickupReasonGame);
        r.axeSlot = PickupSlots_FindSlotOfPickup(table, axe);
        r.axeStage = PickupSlots_GetPickupStage(table, axe);
        r.runeSlot = PickupSlots_FindSlotOfPickup(table, haste);
        r.secondRuneSlot = PickupSlots_FindSlotOfPickupAtStage(table, stone, 1);
        r.freeSlot = PickupSlots_FindFreeSlot(table);
        r.activeAssigned = PickupSlots_IsPickupActive(table, axe);
        PickupSlots_DeactivatePickup(table, axe, 1);
        r.activeAfterDeactivate = PickupSlots_IsPickupActive(table, axe);
        // Tried while the Axe is inactive, so a wrong stage that was accepted would show as
        // active. The Axe is held at stage 1 and this names stage 0, which must change nothing.
        PickupSlots_ActivatePickup(table, axe, 0);
        r.activeAfterWrongStage = PickupSlots_IsPickupActive(table, axe);
        PickupSlots_ActivatePickup(table, axe, 1);
        r.activeAfterActivate = PickupSlots_IsPickupActive(table, axe);
        PickupSlots_Refresh(table); // the slot objects make their instances; no package loads
        // The same wrong-stage check for removal: naming stage 0 must leave the pickup held at
        // stage 1. The next removal names the right stage.
        PickupSlots_RemovePickup(table, axe, 0);
        r.heldAfterWrongStageRemoval = PickupSlots_HasPickupAtStage(table, axe, 1);
        PickupSlots_RemovePickup(table, axe, 1);
        r.heldAfterRemoval = PickupSlots_HasPickup(table, axe);
        // Read by the slot number saved earlier, because a removed pickup can no longer be found
        // by searching for it.
        const PickupSlotEntry entry = PickupSlots_GetEntry(table, r.axeSlot);
        r.emptyWord = entry.word;
        r.emptyGiver = entry.giver;
        PickupSlots_ClearAll(table);
        // With the table empty the search for a free slot starts at the top again and yields the
        // last index; the two runes are checked by name as well.
        r.emptyAfterClear = PickupSlots_FindFreeSlot(table) == kInventorySlots - 1 &&
                            !PickupSlots_HasPickup(table, haste) && !PickupSlots_HasPickup(table, stone);
    }
    delete controller;
}

// The timer pickup on a second controller for the shrine: its UI events are heard through the
// instances' host (the one installed, forwarded to), its time is the game's.
struct TimerPhase {
    // Owned by this phase: made in StartTheTimerPickup and deleted by the step that finishes it.
    // HearUiEvent also compares against it to pick out its own events.
    goCreatureController* controller = nullptr;
    // The host found at the start, kept so that events can be forwarded to it and so that it can
    // be put back.
    pickup::InstanceHost installed{};
    float elapsed = 0.0f;
    bool started = false, finished = false;
};
TimerPhase g_timer;

// Stands in for the host's uiEvent while the phase runs. Other controllers raise events through
// the same host, so only those of the phase's controller are recorded, but every event is passed
// on, and the rest of the game hears what it would have heard.
void HearUiEvent(goCreatureController* controller, int32_t id, uint64_t a, uint64_t b, uint64_t c) {
    PickupRun& r = g_run;
    if (controller == g_timer.controller && r.itemEventCount < 8) r.itemEvents[r.itemEventCount++] = id;
    if (g_timer.installed.uiEvent != nullptr) g_timer.installed.uiEvent(controller, id, a, b, c);
}

// Sets up the one-second timer and returns with it running; StepTheTimerPickup then advances it
// frame by frame. Any early return leaves started false, which Observe takes as the end of the
// part.
void StartTheTimerPickup() {
    PickupRun& r = g_run;
    // Set ahead of the early returns: the zeroed record would otherwise read as a move at time 0.
    r.secondsToStage1 = -1.0f;
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    if (level == nullptr || apptest::SampleLevelObject("GO_Shrine") == nullptr) return;
    wads->PushContext(level);
    g_timer.controller = new goCreatureController;
    wads->PopContext();
    Inventory* table = g_timer.controller->inventory;
    if (table == nullptr) return;
    g_timer.installed = pickup::Instance_Host();
    // A copy with one member replaced, so the other callbacks, frameStep among them, keep working.
    pickup::InstanceHost listening = g_timer.installed;
    listening.uiEvent = &HearUiEvent;
    // Has to be in place before the Refresh below, which raises the acquiring, acquired and
    // activated events that the test expects first.
    pickup::Instance_SetHost(listening);
    const int32_t haste = PickupDb_FindIndexByName("RuneOfHaste");
    PickupSlots_AssignPickup(table, haste, 0, nullptr, kPickupReasonGame);
    PickupSlots_Refresh(table); // the slot object makes, acquires and activates the instance
    r.timerInstanceMade = PickupSlots_FindInstanceSlot(table, haste, 0) >= 0;
    g_timer.started = true;
}

/// One frame of the timer pickup: its instances, then its table, as the controllers' update does.
void StepTheTimerPickup() {
    PickupRun& r = g_run;
    Inventory* table = g_timer.controller != nullptr ? g_timer.controller->inventory : nullptr;
    const int32_t haste = PickupDb_FindIndexByName("RuneOfHaste");
    if (table != nullptr) {
        pickup::PickupSlots_UpdateInstances(table);
        PickupSlots_Refresh(table);
        // Added after the update, so the frame in which the stage changes is counted. The measured
        // time can therefore pass one second by up to a frame.
        g_timer.elapsed +=
            pickup::Instance_Host().frameStep != nullptr ? pickup::Instance_Host().frameStep() : 0.0f;
        r.stageAfter = PickupSlots_GetPickupStage(table, haste);
        // The test for a negative value keeps the first time only.
        if (r.stageAfter == 1 && r.secondsToStage1 < 0.0f) r.secondsToStage1 = g_timer.elapsed;
    }
    // Ends when there is no table, when the move was seen, or after more than 3 s of game time. In
    // the last case secondsToStage1 stays -1 and the test's lower bound fails.
    if (table == nullptr || r.secondsToStage1 >= 0.0f || g_timer.elapsed > 3.0f) {
        // The installed host goes back before the controller is deleted, so events raised during
        // the teardown reach it directly and not through HearUiEvent.
        pickup::Instance_SetHost(g_timer.installed);
        delete g_timer.controller;
        g_timer.controller = nullptr;
        g_timer.finished = true;
    }
}

// Reads and writes only tables of its own: it disturbs no other part.
constexpr int kTurn = 0;
constexpr uint32_t kFramesAfterLevel = 2;

// Called for the steps of the frame lists. The first call that passes both checks does the
// database, the table and the timer's start in one go; each later one advances the timer by a
// frame until it finishes.
void Observe(const char* list, const char* step) {
    // Lets a single named step of the frame list through, so that the timer pickup isn't updated
    // again at the other steps.
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0 || g_run.done)
        return;
    if (GameFlow_State().levelStarted == 0 || apptest::FramesOfTurn(kTurn) < kFramesAfterLevel) return;
    if (!g_timer.started) {
        ReadTheDatabase();
        UseTheShrinesTable();
        StartTheTimerPickup();
        // A timer that couldn't start still ends the part, so the run goes on and the tests can
        // report the fields already gathered.
        if (!g_timer.started) g_run.done = true;
        return;
    }
    StepTheTimerPickup();
    g_run.done = g_timer.finished;
}

// Initialised at program start, which joins the part to the shared run before any test executes.
// The tests below touch no game state; they only read the record.
const bool kJoined =
    apptest::JoinSampleRun({"level", "pickups", kTurn,
                            [] {
                                g_run = PickupRun{};
                                // Clears started as well, so Observe begins again from the
                                // database step.
                                g_timer = TimerPhase{};
                            },
                            &Observe, [] { return g_run.done; },
                            [](apptest::SampleRecord& record) { record.Put("pickups.run", g_run); }});

TEST(PickupsBoot, TheSampleDatabaseFindsItsPickupsSlotsAndAttributesByName) {
    WYRM_SAMPLE_RUN(record, "level");
    const PickupRun r = record.Get<PickupRun>("pickups.run");
    ASSERT_TRUE(r.done) << "the start level never came up";
    ASSERT_TRUE(r.bound) << "GBL_Global is bound as the permanent package connects";
    EXPECT_EQ(r.pickupCount, 14) << "the highest id, 13, + 1";
    EXPECT_EQ(r.slotCount, 4);
    EXPECT_EQ(r.attributeCount, 8);
    EXPECT_EQ(r.newGamePlusAttribute, 7);
    EXPECT_EQ(r.difficultyCount, 2);
    EXPECT_TRUE(r.difficultiesNamed);
    // The seven named pickups have ids 7 to 13, which is why the count above is 14: it covers the
    // ids below 7 too.
    const int32_t ids[kPickups] = {7, 8, 9, 10, 11, 12, 13};
    const int32_t fixed[kPickups] = {3, 2, 1, 0, -1, -1, -1};
    const float cooldowns[kPickups][2] = {{2, 1.5f}, {3, 2.5f}, {0, 0}, {10, 8}, {30, 20}, {45, 30}, {5, 4}};
    for (int i = 0; i < kPickups; ++i) {
        SCOPED_TRACE(kPickupNames[i]);
        EXPECT_EQ(r.ids[i], ids[i]);
        EXPECT_EQ(r.fixedSlots[i], fixed[i]);
        EXPECT_EQ(r.stageCounts[i], 2);
        EXPECT_FLOAT_EQ(r.cooldowns[i][0], cooldowns[i][0]);
        EXPECT_FLOAT_EQ(r.cooldowns[i][1], cooldowns[i][1]);
    }
    for (int i = 0; i < kSlots; ++i) EXPECT_EQ(r.slotIds[i], i) << kSlotNames[i];
    EXPECT_EQ(r.explosive, 13);
    EXPECT_EQ(r.primary, 3);
    EXPECT_EQ(r.secondary, 2);
    EXPECT_EQ(r.allegiance, 1);
    EXPECT_EQ(r.objective, 0);
    EXPECT_STREQ(r.axePackage, "R_Axe") << "the stage names none: the pickup's own";
    EXPECT_EQ(r.heapCount, 1);
    EXPECT_STREQ(r.heapName, "PrimaryWeapon") << "slot 3's heap is named after its slot";
}

TEST(PickupsBoot, AShrineControllersSlotTableAssignsActivatesAndRemovesASamplePickup) {
    WYRM_SAMPLE_RUN(record, "level");
    const PickupRun r = record.Get<PickupRun>("pickups.run");
    ASSERT_TRUE(r.done) << "the start level never came up";
    EXPECT_TRUE(r.shrineFound);
    ASSERT_TRUE(r.tableMade) << "the level's Inventory pool gives the controller its table";
    EXPECT_STREQ(r.slotRecordNames[0], "MPObjective") << "the slot objects are named from the database";
    EXPECT_STREQ(r.slotRecordNames[1], "Unnamed") << "slot 21 has no definition";
    EXPECT_EQ(r.axeSlot, 3) << "the Axe's fixed slot";
    EXPECT_EQ(r.axeStage, 1);
    EXPECT_EQ(r.runeSlot, 63) << "no fixed slot: the highest free one";
    EXPECT_EQ(r.secondRuneSlot, 62);
    EXPECT_EQ(r.freeSlot, 61);
    EXPECT_TRUE(r.activeAssigned) << "not player-triggered: assigned activated";
    EXPECT_FALSE(r.activeAfterDeactivate);
    EXPECT_FALSE(r.activeAfterWrongStage) << "held at stage 1, not 0";
    EXPECT_TRUE(r.activeAfterActivate);
    EXPECT_TRUE(r.heldAfterWrongStageRemoval);
    EXPECT_FALSE(r.heldAfterRemoval);
    EXPECT_EQ(r.emptyWord, kPickupSlotEmpty);
    EXPECT_EQ(r.emptyGiver, 0u);
    EXPECT_TRUE(r.emptyAfterClear);
}

TEST(PickupsBoot, TheGlobalListsAreSearchTreesAndTheSoundGlobalsAreTheDefaults) {
    WYRM_SAMPLE_RUN(record, "level");
    const PickupRun r = record.Get<PickupRun>("pickups.run");
    ASSERT_TRUE(r.done) << "the start level never came up";
    EXPECT_EQ(r.listKeys, 5)
        << "the sample's three throwable response surfaces, its prop type and its traverse link type";
    EXPECT_EQ(r.listsFound, r.listKeys) << "every key of every list table is found through FindHashedList";
    EXPECT_FALSE(r.soundFromPackage) << "the sample has no SND_Globals";
    EXPECT_FLOAT_EQ(r.speedOfSound, 340.0f);
    EXPECT_FLOAT_EQ(r.slowMoMaxSlew, 1020.0f);
    EXPECT_EQ(r.pitchOffset, -1524);
    for (int32_t id : r.micIds) EXPECT_EQ(id, 24);
}

TEST(PickupsBoot, TheShrinesTimerPickupMovesToItsNextStageAfterOneSecond) {
    WYRM_SAMPLE_RUN(record, "level");
    const PickupRun r = record.Get<PickupRun>("pickups.run");
    ASSERT_TRUE(r.done) << "the start level never came up";
    ASSERT_TRUE(r.timerInstanceMade) << "the slot object makes the instance of its entry";
    // More than three is accepted, since the move to stage 1 may raise events of its own; only the
    // first three and their order are checked.
    ASSERT_GE(r.itemEventCount, 3);
    EXPECT_EQ(r.itemEvents[0], pickup::kEvtItemAcquiring);
    EXPECT_EQ(r.itemEvents[1], pickup::kEvtItemAcquired);
    EXPECT_EQ(r.itemEvents[2], pickup::kEvtItemActivated);
    EXPECT_EQ(r.stageAfter, 1) << "the kPETimer trigger moved the pickup";
    // Slightly under one second, to allow for frame steps that don't add up to it exactly.
    EXPECT_GE(r.secondsToStage1, 0.95f);
    EXPECT_LE(r.secondsToStage1, 1.2f) << "one second of game time, within a frame or two";
}

TEST(PickupsBoot, TheSampleCountersClampAndMoveTheirLinkedCounter) {
    WYRM_SAMPLE_RUN(record, "level");
    const PickupRun r = record.Get<PickupRun>("pickups.run");
    ASSERT_TRUE(r.done) << "the start level never came up";
    EXPECT_EQ(r.counterCount, 3) << "Kills, ShrinesFound and Renown";
    EXPECT_EQ(r.renownInitial, 10);
    EXPECT_EQ(r.killsSet, 30);
    // Kills names Renown as its child (the same 30) and as its scaled link of 5 (150 more).
    EXPECT_EQ(r.renownAfterKills, 190);
    EXPECT_EQ(r.shrinesClamped, 5) << "ShrinesFound's Max";
    EXPECT_FALSE(r.unknownCounterFound);
}

} // namespace
} // namespace pickups_boot
