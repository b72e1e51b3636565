// A concussion's start effect on the effect fixture: placed where the concussion stands, turned
// by one draw of the program-wide generator when it is oriented along the spawn, and released
// with the concussion only when its life is linked to it.
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameplay/pickups/pickups_host.h"
#include "script/nodes/concussion_nodes.h"
#include "script/tests/effect_fixture.h"

#include <cmath>
#include <map>

namespace fxtest {
namespace {

// The description, its lists and its effect record in one block: the package view.
struct Package {
    // The host's view spans exactly this struct, so whatever the description points to, lists,
    // strings and effect record alike, must be a member here.
    dc::tConcussion record{};
    float radii[2] = {1.0f, 2.0f};
    float durations[1] = {0.5f};
    PlayFX fx{};
    dc::tConcussionPlane plane{};
    dc::tConcussionPlane::tPlane keys[2] = {{4, 4, 0, 0}, {4, 4, 0, 8}};
    float planeDurations[2] = {1.0f, 1.0f};
    char sound[16] = "Wave_Roll";
    char emitter[16] = "Front";
};
Package g_package;
// Answers findResident by name hash. The host callbacks capture nothing, so the state they use has
// to live at namespace scope.
std::map<uint64_t, const svrClientParm*> g_resident;
alignas(16) unsigned char g_block[sizeof(ConcussionInstanceData)];
int g_taken = 0, g_freed = 0;

class ConcussionEffectTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        ASSERT_TRUE(SCR_ConcussionScript_Register("SCR_ConcussionScript"));
        // The reset comes before the lists are set, since it clears the pointers they hold.
        g_package = Package{};
        g_resident.clear();
        g_taken = g_freed = 0;
        g_package.record.DataType = kConcussionDTRadius;
        g_package.record.Type = kConcussionTSphere;
        g_package.record.RadiusList.Set(g_package.radii, 2);
        g_package.record.DurationList.Set(g_package.durations, 1);
        g_package.record.LoopCnt = 1;
        g_package.fx = PlayFX_Default();
        g_package.fx.OffsetY = 1.0f;
        g_package.record.PlayFX = reinterpret_cast<dc::tPlayFX*>(&g_package.fx);
        // An emitter with a loop count of -1 is endless, so this effect does not finish by itself
        // and its end can be put down to the link.
        const Template& t = MakeTemplate("FX_Shock", {Emitter(-1, 1.0f, 1.0f)});
        g_package.fx.GOName = StringHash64NoCase("FX_Shock");
        g_resident[g_package.fx.GOName] = t.Parm();

        EffectPlayServices play{};
        play.findResident = [](uint64_t hash, wadContext** package) -> const svrClientParm* {
            *package = nullptr;
            auto it = g_resident.find(hash);
            return it != g_resident.end() ? it->second : nullptr;
        };
        EffectPlay_Install(&play);
        PickupsHost pickups{};
        pickups.viewOf = [](const void*) {
            const auto* begin = reinterpret_cast<const uint8_t*>(&g_package);
            return WadDataView{begin, begin + sizeof g_package};
        };
        PickupsHost_Install(pickups);
        ConcussionHost host{};
        host.timeStep = [](int32_t) { return 0.125f; };
        // One block serves the whole pool: a second request gets null until the first block is
        // back. With one taken and none freed, 1 > 0 refuses.
        host.takeBlock = []() -> void* {
            if (g_taken > g_freed) return nullptr;
            ++g_taken;
            return g_block;
        };
        host.freeBlock = [](void*) { ++g_freed; };
        ConcussionHost_Install(host);
        ConcussionNodes_Install();
    }
    void TearDown() override {
        // The nodes must end while the concussion host is still installed, because their block
        // goes back through its freeBlock. The base teardown, which drops the effect heap, comes
        // last.
        ScriptNode_DeactivateAllDetached();
        Release();
        ConcussionHost_Install(ConcussionHost{});
        PickupsHost_Install(PickupsHost{});
        EffectPlay_Install(nullptr);
        EffectTest::TearDown();
    }
    /// Spawns the concussion at (2, 0, 0) and answers its node.
    ConcussionScript* Spawn(const dc::tConcussionBase* description = &g_package.record) {
        ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
        spawn.concussion = description;
        spawn.position = Vec4_Set(2, 0, 0, 1);
        spawn.transform.r[3] = spawn.position;
        ConcussionScript_Spawn(spawn);
        ConcussionScript* found = nullptr;
        for (PtrListIter it = PtrListIter_Init(DetachedNodeList()); PtrListIter_NotEnd(&it);
             PtrListIter_Next(&it)) {
            auto* helper = static_cast<ms::script::DetachedHelper*>(
                ScriptNode_Helper(static_cast<goScript*>(PtrListIter_Item(&it))));
            // The detached list can hold effect monitors as well as concussions, so the cast picks
            // out the wanted kind. With several concussions the last in list order wins; with none
            // the answer is null.
            if (auto* node = dynamic_cast<ConcussionScript*>(helper)) found = node;
        }
        return found;
    }
    // Answers the identity when the monitor or its object is gone. Its translation of 0 then fails
    // the tests' check for x = 2, so a lost effect cannot pass for a placed one.
    static Mat44 WorldOf(const fxPlayHandle& handle) {
        EffectMonitor* monitor = EffectMonitor::Resolve(handle.monitor);
        Mat44 world = Mat44_Identity();
        if (monitor != nullptr && monitor->Object() != nullptr)
            monitor->Object()->transform.GetWorldMatrix(&world);
        return world;
    }
};

} // namespace

TEST_F(ConcussionEffectTest, TheStartEffectStandsOnTheConcussionAndEndsWithItOnlyWhenLinked) {
    for (const bool linked : {false, true}) {
        g_package.record.Flags = linked ? kConcussionFLinkDuration : 0;
        ConcussionScript* node = Spawn();
        ASSERT_NE(node, nullptr);
        // Copied, because the node goes away with its concussion and the handle is needed after
        // that.
        const fxPlayHandle effect = node->effect;
        ASSERT_NE(EffectMonitor::Resolve(effect.monitor), nullptr) << linked;
        const Mat44 world = WorldOf(effect);
        EXPECT_NEAR(Mat44_Get(world, 3, 0), 2.0f, 1e-5f) << "where the concussion stands";
        EXPECT_NEAR(Mat44_Get(world, 3, 1), 1.0f, 1e-5f) << "with the record's offset";
        // The single duration of 0.5 s takes four steps of 0.125 s plus the closing frames. The
        // cap of 10 turns a concussion that does not end into a failure instead of a hang.
        for (int frame = 0; frame < 10 && ConcussionInstanceList_Count() > 0; ++frame) Tick();
        ASSERT_EQ(ConcussionInstanceList_Count(), 0);
        // A released monitor ends on a later tick, so the linked effect gets one more frame before
        // it is looked up.
        Tick();
        EXPECT_EQ(EffectMonitor::Resolve(effect.monitor) != nullptr, !linked)
            << (linked ? "a linked effect ends with its concussion" : "an unlinked one plays on");
        ScriptNode_DeactivateAllDetached();
        Release();
    }
}

TEST_F(ConcussionEffectTest, AnEffectAlongTheSpawnTurnsByOneDrawOfTheGenerator) {
    g_package.record.Flags = kConcussionOrientFXAlongCollision | kConcussionRandomFXOrientation;
    // A fixed seed and a copy of the state let the test draw the same value as the spawn. The copy
    // must be taken before the spawn moves the global generator on.
    Ranmar_Init(Ranmar_Global(), 1802, 9373);
    RanmarState expected = *Ranmar_Global();
    const float turn = Ranmar::Next(&expected) * 6.2831855f;
    ConcussionScript* node = Spawn();
    ASSERT_NE(node, nullptr);
    // After the spawn both generators should stand one draw in, so their next values match. No
    // draw would set the first value against the second, two draws the third against the second.
    EXPECT_EQ(Ranmar::Next(Ranmar_Global()), Ranmar::Next(&expected)) << "exactly one value drawn";
    const Mat44 world = WorldOf(node->effect);
    // A turn by angle a about Y gives row 0 as (cos a, 0, sin a) and leaves the Y axis alone, so
    // the sign in column 2 also fixes the direction of the turn.
    EXPECT_NEAR(Mat44_Get(world, 0, 0), std::cos(turn), 1e-5f);
    EXPECT_NEAR(Mat44_Get(world, 0, 2), std::sin(turn), 1e-5f) << "turned about world Y";
    EXPECT_NEAR(Mat44_Get(world, 1, 1), 1.0f, 1e-5f);
    EXPECT_NEAR(Mat44_Get(world, 3, 0), 2.0f, 1e-5f) << "still where the concussion stands";
    EXPECT_NEAR(Mat44_Get(world, 3, 1), 1.0f, 1e-5f);
}

TEST_F(ConcussionEffectTest, APlaneSoundGoesOnTheStartEffectTimedToReachThePlayer) {
    dc::tConcussionPlane& plane = g_package.plane;
    plane.DataType = kConcussionDTPlane;
    plane.PlaneList.Set(g_package.keys, 2);
    plane.DurationList.Set(g_package.planeDurations, 2);
    plane.LoopCnt = 1;
    plane.PlayFX = reinterpret_cast<dc::tPlayFX*>(&g_package.fx);
    plane.SyncedSound = g_package.sound;
    plane.SyncedSoundEmitter = g_package.emitter;
    ConcussionScript* node = Spawn(&plane);
    ASSERT_NE(node, nullptr);
    EffectMonitor* monitor = EffectMonitor::Resolve(node->effect.monitor);
    ASSERT_NE(monitor, nullptr);
    goGameObject* effect = monitor->Object();
    // The last key's 8 over 2 s: 4 a second, so 12 away it arrives in 3 s.
    const Vec4 player = Vec4_Set(2, 0, -12, 1);
    ConcussionPlaneSound plan{};
    ASSERT_TRUE(Concussion_PlanPlaneSound(node->instance, effect, &player, &plan));
    EXPECT_EQ(plan.owner, effect) << "the start effect's emitter";
    EXPECT_EQ(plan.emitter, StringHash64NoCase("Front"));
    EXPECT_EQ(plan.event, StringHash64NoCase("Wave_Roll"));
    EXPECT_FLOAT_EQ(plan.arrival, 3.0f);
    ASSERT_TRUE(Concussion_PlanPlaneSound(node->instance, effect, nullptr, &plan));
    EXPECT_EQ(plan.arrival, -1.0f) << "no player, no time";
    EXPECT_FALSE(Concussion_PlanPlaneSound(node->instance, nullptr, &player, &plan))
        << "no effect and no source creature: nothing to post it on";
    // The name is cleared after the spawn, so the refusal shows that the plan reads the
    // description when it is called.
    plane.SyncedSound = nullptr;
    EXPECT_FALSE(Concussion_PlanPlaneSound(node->instance, effect, &player, &plan)) << "no sound named";
}

} // namespace fxtest
