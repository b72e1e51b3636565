// A concussion's start effect in the running game (the shared run "level", app/tests/sample_run.h):
// the sample's "CON_SampleShock" (a sphere of one 0.02 s cycle whose life is linked to its
// start effect, the level's lamp template "TPL_Lamp", 1.5 above it) is spawned well below the
// floor. Its node plays the effect through the game's lookup in the level's package and places it
// on the concussion; once the concussion has ended the effect is released. Also the reticle's cast
// parameters take the companion's object from the streaming's companion, and its joint and segment
// answers read the hero's skeleton and the collision world past the hero.
#include "app/boot/boot_packages.h"
#include "app/streaming/companion.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/vec4_ops.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_ptr_list.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/reticle.h"
#include "resources/wad_context.h"
#include "script/effects/effect_monitor.h"
#include "script/nodes/concussion_nodes.h"
#include "script/script_node.h"

#include <gtest/gtest.h>

#include <cstring>

namespace concussion_effect_boot {
namespace {

constexpr int kTurn = 119;
constexpr uint32_t kFramesOfTheTurn = 30;
const Vec4 kWhere = Vec4_Set(0.0f, -40.0f, 0.0f, 1.0f);

struct ShockRun {
    bool done;
    bool found;          // the description in the level's package
    bool spawned;        // its node and instance
    bool played;         // the node's start effect resolved to a monitor with an object
    float effectAt[3];   // that object's world position at the spawn
    bool ended;          // the instance left the list
    bool released;       // the effect's monitor gone after the end
    int framesToRelease; // frames from the end to the release
    bool companionSpawned;
    bool companionPassed; // the reticle host's companion is the companion creature's object
    bool hero;
    bool spineFound;     // the host's joint of the hero's "Spine"
    int16_t spine;       // its index
    float spineFromHero; // its distance from the hero's position
    bool spineAsPlayer;  // the player's joint of that index is the same point
    bool unknownJoint;   // a name the skeleton lacks was found
    bool groundHit;      // a segment down through the hero
    float groundBelow;   // how far below the hero's position it hit
    bool skyHit;         // a segment through nothing high above
};
ShockRun g_run{};
bool g_started = false;
ConcussionInstanceData* g_instance = nullptr;
TypedHandle g_monitor = 0;

ConcussionScript* NodeOf(const ConcussionInstanceData* instance) {
    for (PtrListIter it = PtrListIter_Init(DetachedNodeList()); PtrListIter_NotEnd(&it);
         PtrListIter_Next(&it)) {
        auto* helper = static_cast<ms::script::HelperBase*>(
            ScriptNode_Helper(static_cast<goScript*>(PtrListIter_Item(&it))));
        auto* node = dynamic_cast<ConcussionScript*>(helper);
        if (node != nullptr && node->instance == instance) return node;
    }
    return nullptr;
}

bool Live() {
    for (ConcussionInstanceData* c = ConcussionInstanceList_First(); c != nullptr; c = c->next)
        if (c == g_instance) return true;
    return false;
}

void Start() {
    g_started = true;
    goSoldier* companion = Companion_Creature();
    g_run.companionSpawned = companion != nullptr && companion->gameObject != nullptr;
    const ReticleHost& reticle = ReticleHost_Get();
    g_run.companionPassed =
        reticle.companionObject != nullptr &&
        reticle.companionObject() == (g_run.companionSpawned ? companion->gameObject : nullptr);

    // The reticle's skeleton and segment answers on the hero.
    goPlayer* player = goPlayer_Current();
    goSoldier* hero = player != nullptr ? player->creature : nullptr;
    g_run.hero = hero != nullptr && hero->gameObject != nullptr;
    if (g_run.hero) {
        Vec4 at;
        hero->GetWorldPosition(&at);
        Mat44 spine;
        g_run.spineFound = reticle.creatureJoint != nullptr &&
                           reticle.creatureJoint(hero, StringHash64NoCase("Spine"), &spine, &g_run.spine);
        g_run.spineFromHero = Vec4_GetX(Vec4_Length3(Vec4_Sub(spine.r[3], Vec4_WithW(at, 0.0f))));
        const Vec4 joint = reticle.playerJoint != nullptr ? reticle.playerJoint(g_run.spine) : Vec4_UnitW();
        g_run.spineAsPlayer = Vec4_GetX(Vec4_Length3(Vec4_Sub(joint, spine.r[3]))) < 1e-4f;
        Mat44 ignored;
        int16_t index = -1;
        g_run.unknownJoint =
            reticle.creatureJoint != nullptr &&
            reticle.creatureJoint(hero, StringHash64NoCase("NoSuchJointAnywhere"), &ignored, &index);
        Vec4 hit;
        const Vec4 above = Vec4_Add(at, Vec4_Set(0.0f, 5.0f, 0.0f, 0.0f));
        const Vec4 below = Vec4_Sub(at, Vec4_Set(0.0f, 5.0f, 0.0f, 0.0f));
        g_run.groundHit = reticle.segmentCast != nullptr && reticle.segmentCast(above, below, &hit);
        g_run.groundBelow = Vec4_GetY(at) - Vec4_GetY(hit);
        g_run.skyHit = reticle.segmentCast != nullptr &&
                       reticle.segmentCast(Vec4_Set(0, 1000, 0, 1), Vec4_Set(0, 900, 0, 1), &hit);
    }

    wadContext* level = apptest::SampleLevel();
    const auto* description =
        level != nullptr ? static_cast<const dc::tConcussionBase*>(
                               BootPackages_FindAsset(level, "CON_SampleShock", 198, sizeof(dc::tConcussion)))
                         : nullptr;
    g_run.found = description != nullptr;
    if (!g_run.found) {
        g_run.done = true;
        return;
    }
    ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
    spawn.transform.r[3] = kWhere;
    spawn.position = kWhere;
    spawn.package = level;
    spawn.concussion = description;
    ConcussionScript_Spawn(spawn);
    for (ConcussionInstanceData* c = ConcussionInstanceList_First(); c != nullptr; c = c->next)
        if (c->description == description) g_instance = c;
    ConcussionScript* node = g_instance != nullptr ? NodeOf(g_instance) : nullptr;
    g_run.spawned = node != nullptr;
    if (!g_run.spawned) {
        g_run.done = true;
        return;
    }
    g_monitor = node->effect.monitor;
    EffectMonitor* monitor = EffectMonitor::Resolve(g_monitor);
    g_run.played = monitor != nullptr && monitor->Object() != nullptr;
    if (g_run.played) {
        Mat44 world;
        monitor->Object()->transform.GetWorldMatrix(&world);
        g_run.effectAt[0] = Vec4_GetX(world.r[3]);
        g_run.effectAt[1] = Vec4_GetY(world.r[3]);
        g_run.effectAt[2] = Vec4_GetZ(world.r[3]);
    }
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || apptest::WaitingForTheLevel()) return;
    if (!g_started) {
        if (std::strcmp(step, "KickCrossFrameGroups") == 0) Start();
        return;
    }
    if (std::strcmp(step, "DispatchRawInput") != 0) return;
    if (!g_run.ended) {
        g_run.ended = !Live();
        if (!g_run.ended) return;
    }
    if (EffectMonitor::Resolve(g_monitor) == nullptr) {
        g_run.released = true;
        g_run.done = true;
        return;
    }
    ++g_run.framesToRelease;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "concussion effect", kTurn,
     [] {
         g_run = ShockRun{};
         g_started = false;
         g_instance = nullptr;
         g_monitor = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("concussion.effect", g_run); }});

} // namespace

TEST(ConcussionEffectBoot, TheStartEffectStandsOnTheConcussionAndGoesWithItsLinkedLife) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ShockRun run = record.Get<ShockRun>("concussion.effect");
    ASSERT_TRUE(run.found) << "\"CON_SampleShock\" in the level's package";
    ASSERT_TRUE(run.spawned);
    ASSERT_TRUE(run.played) << "\"TPL_Lamp\" found and played";
    EXPECT_NEAR(run.effectAt[0], 0.0f, 1e-4f);
    EXPECT_NEAR(run.effectAt[1], -38.5f, 1e-4f) << "1.5 above the concussion";
    EXPECT_NEAR(run.effectAt[2], 0.0f, 1e-4f);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.released) << "the linked effect goes with its concussion";
    EXPECT_LE(run.framesToRelease, 2);
    EXPECT_TRUE(run.companionPassed) << (run.companionSpawned ? "the companion's object" : "none");
    ASSERT_TRUE(run.hero);
    ASSERT_TRUE(run.spineFound) << "the hero's \"Spine\"";
    EXPECT_GE(run.spine, 0);
    EXPECT_LT(run.spineFromHero, 2.5f) << "a joint of the hero's own skeleton";
    EXPECT_TRUE(run.spineAsPlayer);
    EXPECT_FALSE(run.unknownJoint);
    ASSERT_TRUE(run.groundHit) << "the ground under the hero";
    EXPECT_GT(run.groundBelow, -0.5f) << "past the hero's own body";
    EXPECT_LT(run.groundBelow, 2.0f);
    EXPECT_FALSE(run.skyHit);
}
} // namespace concussion_effect_boot
