// The straight-beam node in the running sample (the shared run "level", app/tests/sample_run.h):
// the level's "BEAM_ShrineDown" is also a script action naming "CR_BeamAttack", under which the
// start-up registers "SCR_BeamAttack". The node is spawned on a soldier made on "GO_Shrine" (from
// "CRT_Prop"; its controller and move system are stand-ins, the move system not being able to
// play the action itself); the script server's first start claims a beam from the shrine's root
// for the record, the frame's beam pass casts it onto "GO_PhysFloor", and the node's stop frees
// the slot.
#include "app/boot/boot_packages.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "resources/wad_context.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <new>

namespace beam_node_boot {
namespace {

constexpr int kTurn = 114;
constexpr uint32_t kFramesOfTheTurn = 30;
constexpr int kMostFramesToFree = 3;

struct NodeRun {
    bool done;
    bool recordFound, actionNamesTheNode, shrineFound, creatureRecordFound, typeRegistered;
    bool spawned;
    int32_t slotsBefore; // beams of the shrine before the node
    int32_t slot;        // the one its first start claimed, -1 none
    bool forTheRecord;   // a straight beam of the node's record
    float startError;    // from 1 m up and 15 m back of the shrine's root
    char contactName[32];
    int framesToFree; // frames after the stop until the slot was free (0: at once, -1: never)
};
NodeRun g_run{};

using apptest::ShrineSoldier;
ShrineSoldier* g_body = nullptr;
svrContextBase* g_context = nullptr;
ScriptMove g_move{};
ScriptNodeList g_list{};
const dc::tActionBeamAttack* g_attack = nullptr;
int g_frame = 0, g_stopFrame = 0;

int32_t ShrineSlots(int32_t* first) {
    int32_t n = 0;
    *first = -1;
    for (int32_t i = 0; i < kBeamSlots; ++i) {
        const BeamAttack* b = BeamAttack_Get(i);
        if (b == nullptr || g_body == nullptr || b->source != g_body->objectId) continue;
        if (n++ == 0) *first = i;
    }
    return n;
}

bool Start() {
    wadContext* level = apptest::SampleLevel();
    g_attack = level != nullptr ? static_cast<const dc::tActionBeamAttack*>(
                                      Wad_FindAssetByName("BEAM_ShrineDown", level, kBeamAttackDataType))
                                : nullptr;
    g_run.recordFound = g_attack != nullptr;
    const auto* action = reinterpret_cast<const ActionScript*>(g_attack);
    g_run.actionNamesTheNode = action != nullptr && action->Type == kTScript &&
                               action->ScriptName == StringHash64NoCase("CR_BeamAttack");
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.shrineFound = shrine != nullptr;
    const auto* data = level != nullptr ? static_cast<const dc::tCreature*>(BootPackages_FindAsset(
                                              level, "CRT_Prop", 850, sizeof(dc::tCreature)))
                                        : nullptr;
    g_run.creatureRecordFound = data != nullptr && data->Soldier != nullptr;
    g_run.typeRegistered = ScriptNodeType_Find(StringHash64NoCase("CR_BeamAttack")) != nullptr;
    g_context = ScriptNodes_ContextOfPackage(WadStream_PermContext());
    if (!g_run.actionNamesTheNode || !g_run.shrineFound || !g_run.creatureRecordFound || g_context == nullptr)
        return false;
    g_body = new ShrineSoldier(shrine, data);
    g_body->objectId = GameObjectId_Of(shrine);
    int32_t first;
    g_run.slotsBefore = ShrineSlots(&first);
    apptest::ShrineNodeAccess::Install(g_body, g_context);
    g_move.system = g_body->system;
    g_move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    PtrList_Init(&g_list);
    g_run.spawned = ScriptNodeList_Spawn(&g_list, &g_move, action->ScriptName, action, nullptr) != nullptr;
    return g_run.spawned;
}

// The beam the first start claimed, as the frame's pass left it.
void Look() {
    int32_t slot;
    if (ShrineSlots(&slot) != 1) return;
    g_run.slot = slot;
    const BeamAttack* b = BeamAttack_Get(slot);
    g_run.forTheRecord = b->kind == kBeamKindStraight && b->straight == g_attack;
    Mat44 root;
    g_body->shrine->transform.GetWorldMatrix(&root);
    const Vec4 expected = Mat44_Transform(Vec4_Set(0.0f, 1.0f, -15.0f, 1.0f), root);
    g_run.startError = Vec4_GetX(Vec4_Length3(Vec4_Sub(b->start, expected)));
    goGameObject* touched = b->contact.hit ? GameObjectId_Resolve(b->contact.object) : nullptr;
    std::snprintf(g_run.contactName, sizeof g_run.contactName, "%s",
                  touched != nullptr ? touched->GetName() : "(none)");
}

void End() {
    if (g_body != nullptr) {
        ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDestroyNow);
        apptest::ShrineNodeAccess::Uninstall();
        delete g_body;
        g_body = nullptr;
    }
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (apptest::FramesOfTurn(kTurn) < 1) return;
    ++g_frame;
    if (g_frame == 1) {
        g_run.slot = -1;
        g_run.framesToFree = -1;
        if (!Start()) End();
        return;
    }
    if (g_frame == 2) {
        Look();
        // The node's stop: the beam it was given goes with it.
        ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDeactivateOnly);
        g_stopFrame = g_frame;
    }
    if (g_run.slot >= 0 && BeamAttack_Get(g_run.slot) == nullptr) {
        g_run.framesToFree = g_frame - g_stopFrame;
        return End();
    }
    if (g_frame - g_stopFrame >= kMostFramesToFree) End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "beam node", kTurn,
     [] {
         g_run = NodeRun{};
         g_frame = g_stopFrame = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done) End();
         record.Put("beamNode.run", g_run);
     }});

TEST(BeamNodeBoot, TheShrinesBeamActionClaimsItsBeamAtTheNodesFirstStartAndFreesItAtItsStop) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const NodeRun run = record.Get<NodeRun>("beamNode.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.recordFound) << "BEAM_ShrineDown (type 639) in the level's package";
    ASSERT_TRUE(run.actionNamesTheNode) << "a script action naming CR_BeamAttack";
    ASSERT_TRUE(run.typeRegistered) << "the start-up registers SCR_BeamAttack under CR_BeamAttack";
    ASSERT_TRUE(run.shrineFound);
    ASSERT_TRUE(run.creatureRecordFound);
    ASSERT_TRUE(run.spawned);
    EXPECT_EQ(run.slotsBefore, 0);
    ASSERT_GE(run.slot, 0) << "the first start claimed one beam of the shrine";
    EXPECT_TRUE(run.forTheRecord);
    EXPECT_LT(run.startError, 1e-3f) << "1 m up and 15 m back of the shrine's root";
    EXPECT_STREQ(run.contactName, "GO_PhysFloor") << "the frame's beam pass cast it";
    EXPECT_GE(run.framesToFree, 0) << "the stop freed the slot";
    EXPECT_LE(run.framesToFree, 1);
}

} // namespace
} // namespace beam_node_boot
