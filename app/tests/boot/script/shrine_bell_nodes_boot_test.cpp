// The interaction nodes in the running sample (the shared run "level", app/tests/sample_run.h): the
// level's "MOV_ShrineBell" container holds an SCR_QueueEnvironmentEvent ("ShrineBell", value 3) and
// an SCR_DisableIndividualInteractTags ("Shrine"). Both are spawned on a soldier made on "GO_Shrine"
// itself (from "CRT_Prop", whose record has a soldier part), so the soldier list holds it and the
// frame's environment-event dispatch reaches the shrine's own script, whose "OnEnvironmentEvent"
// prints and keeps the name. The creature's controller and move system are stand-ins (the move
// system is not built); the nodes and the queue are the game's.
#include "app/boot/boot_packages.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/combat_status.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/interact_tags.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace shrine_bell_nodes_boot {
namespace {

constexpr int kTurn = 70;
constexpr uint32_t kFramesOfTheTurn = 30;
// Start runs on counted frame 1 and End on frame 5, so the shrine is checked on frames 2 to 5,
// four times in all.
constexpr int kFramesWaited = 4;

// Results gathered over several frames and handed to the test through the record. Text is held in
// char arrays, so the struct copies as plain bytes and points at nothing in the level.
struct BellRun {
    bool done;
    bool containerFound, shrineFound, recordFound, built, typesRegistered;
    uint32_t eventCount;
    int spawned;
    char before[64];   // the shrine's kept event before the nodes
    char heard[64];    // and after
    int framesToHeard; // frames after the spawn until the shrine had it (0: never)
    bool shrineBlocked, otherBlocked, allDisabled;
    bool blockedAfterEnable;
    int activeAtEnd;
};
BellRun g_run{};

using apptest::ShrineSoldier;
ShrineSoldier* g_body = nullptr;
svrContextBase* g_context = nullptr;
// The move and the list outlive Start because the nodes spawned there stay in the list until End,
// several frames later.
ScriptMove g_move{};
ScriptNodeList g_list{};
int g_frame = 0;

std::string Kept(goGameObject* shrine) {
    return apptest::SubObjectScriptValue(shrine, "shrineEnvironmentEvent");
}

// strncpy writes no terminator when the source fills the count, so the last byte is set by hand: a
// 70-character text keeps its first 63.
void Copy(char (&to)[64], const std::string& from) {
    std::strncpy(to, from.c_str(), sizeof to - 1);
    to[sizeof to - 1] = '\0';
}

// Looks everything up, then builds the soldier and spawns the nodes. Each lookup leaves its own
// flag, so the test can tell which one failed.
bool Start() {
    wadContext* level = apptest::SampleLevel();
    const auto* container = level != nullptr ? static_cast<const ActionContainer*>(Wad_FindAssetByName(
                                                   "MOV_ShrineBell", level, kAssetKindActionContainer))
                                             : nullptr;
    g_run.containerFound = container != nullptr && container->Type == kTContainer;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.shrineFound = shrine != nullptr;
    const auto* data = level != nullptr ? static_cast<const dc::tCreature*>(BootPackages_FindAsset(
                                              level, "CRT_Prop", 850, sizeof(dc::tCreature)))
                                        : nullptr;
    g_run.recordFound = data != nullptr && data->Soldier != nullptr;
    g_run.typesRegistered =
        ScriptNodeType_Find(StringHash64NoCase("SCR_QueueEnvironmentEvent")) != nullptr &&
        ScriptNodeType_Find(StringHash64NoCase("SCR_DisableIndividualInteractTags")) != nullptr;
    g_context = ScriptNodes_ContextOfPackage(WadStream_PermContext());
    // Nothing has been built up to here, so a false return leaves nothing for End to take down. A
    // missing node type doesn't stop the start; the test checks that flag itself.
    if (!g_run.containerFound || !g_run.shrineFound || !g_run.recordFound || g_context == nullptr)
        return false;
    // Must be read before the spawn: Observe recognises the event as a change from this text.
    Copy(g_run.before, Kept(shrine));
    g_body = new ShrineSoldier(shrine, data);
    g_body->objectId = GameObjectId_Of(shrine);
    g_run.built = g_body->soldier->gameObject == shrine;
    apptest::ShrineNodeAccess::Install(g_body, g_context);
    g_move.system = g_body->system;
    g_move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    PtrList_Init(&g_list);
    g_run.eventCount = container->ActionCount;
    // At most four actions are tried, while eventCount keeps the container's full count: with six
    // actions it would read 6 and the last two would be skipped.
    for (uint32_t i = 0; i < container->ActionCount && i < 4; ++i) {
        // Only Type is read through this cast until the check below passes, since another kind of
        // action need not have a ScriptName.
        const auto* event = reinterpret_cast<const ActionScript*>(container->ActionList[i]);
        if (event->Type != kTScript) continue;
        if (ScriptNodeList_Spawn(&g_list, &g_move, event->ScriptName, event, container) != nullptr)
            ++g_run.spawned;
    }
    return true;
}

// Reached from Observe after the wait, or from the record step when the turn ran out first. The
// tag filter is read before the nodes are destroyed, so the flags show it with the nodes still in
// the list.
void End() {
    g_run.shrineBlocked = InteractTags_IsBlocked(StringHash64NoCase("Shrine"));
    // A tag the level's node does not name, to show that the block is limited to "Shrine".
    g_run.otherBlocked = InteractTags_IsBlocked(StringHash64NoCase("Lever"));
    g_run.allDisabled = InteractTags_AllDisabled();
    if (g_body != nullptr) {
        // The nodes go first, while the soldier and its move system still exist. The count below
        // reads that system's list, so it has to come before the delete.
        ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDestroyNow);
        g_run.activeAtEnd = PtrList_Count(&g_body->system->activeScriptNodes);
        apptest::ShrineNodeAccess::Uninstall();
        delete g_body;
        g_body = nullptr;
    }
    // The run's later parts find the filter as it was.
    InteractTags_Enable("Shrine");
    g_run.blockedAfterEnable = InteractTags_IsBlocked(StringHash64NoCase("Shrine"));
    g_run.done = true;
}

// g_frame advances only on calls that pass both checks, so it counts level frames within this
// turn, not calls.
void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (apptest::FramesOfTurn(kTurn) < 1) return;
    ++g_frame;
    if (g_frame == 1) {
        if (!Start()) g_run.done = true;
        return;
    }
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    const std::string kept = Kept(shrine);
    // Zero means not heard yet, so only the first change is kept. A change seen on counted frame 2
    // gives 2 - 1 = 1.
    if (g_run.framesToHeard == 0 && kept != g_run.before) {
        g_run.framesToHeard = g_frame - 1;
        Copy(g_run.heard, kept);
    }
    if (g_frame > kFramesWaited) End();
}

// The initialiser does the joining; the four functions reset the state, observe, tell when the
// turn is over and write the record.
const bool kJoined = apptest::JoinSampleRun(
    {"level", "shrine bell nodes", kTurn,
     [] {
         g_run = BellRun{};
         g_frame = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         // The turn can also end on its frame limit, with the soldier still standing; End then
         // takes it down and fills the last fields before they are recorded.
         if (!g_run.done) End();
         record.Put("shrineBellNodes.run", g_run);
     }});

TEST(ShrineBellNodesBoot, TheLevelsNodesRingTheShrineThroughTheQueueAndBlockItsTag) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const BellRun run = record.Get<BellRun>("shrineBellNodes.run");
    // The ASSERT lines leave the test at the first missing precondition, so the EXPECT lines below
    // don't judge fields that were never filled.
    ASSERT_TRUE(run.done) << "the start level never came up";
    ASSERT_TRUE(run.typesRegistered) << "the start-up registers both node types";
    ASSERT_TRUE(run.containerFound) << "MOV_ShrineBell is in the level's data package";
    ASSERT_TRUE(run.shrineFound);
    ASSERT_TRUE(run.recordFound) << "CRT_Prop with its soldier part";
    ASSERT_TRUE(run.built);
    EXPECT_EQ(run.eventCount, 2u);
    EXPECT_EQ(run.spawned, 2);
    EXPECT_STREQ(run.before, "") << "nothing reached the shrine before";
    EXPECT_STREQ(run.heard, "ShrineBell 3") << "the shrine's OnEnvironmentEvent kept the name and value";
    EXPECT_EQ(run.framesToHeard, 1) << "delivered by the frame's dispatch, seen in the next frame";
    EXPECT_TRUE(run.shrineBlocked);
    EXPECT_FALSE(run.otherBlocked);
    EXPECT_FALSE(run.allDisabled);
    EXPECT_EQ(run.activeAtEnd, 0) << "both nodes left the creature's list";
    EXPECT_FALSE(run.blockedAfterEnable) << "the filter is left as the run had it";
}

} // namespace
} // namespace shrine_bell_nodes_boot
