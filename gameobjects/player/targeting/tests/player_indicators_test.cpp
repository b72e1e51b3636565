// The off-screen indicators as a table: four melee attackers, two and two, a close hostile at 10
// and 10.01, a visible attacker ahead and at 80°, and the player's "HideOffScreenIndicators".
#include "core/text/string_hash.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/targeting/player_indicators.h"
#include "gameobjects/player/targeting/tests/targeting_test_support.h"
#include "gameobjects/seams.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Degrees times this gives radians: 80° becomes about 1.396.
constexpr float kRad = 3.14159265f / 180.0f;

// The hook lambdas in SetUp capture nothing, so they reach the test's state through one static
// instance of this struct. A test fills in the inputs (markers, visible, pelvis), runs the update,
// and reads back what the hooks recorded (shown, pool, placedAt, acquired).
struct Stage {
    std::map<const goGameObject*, std::set<uint64_t>> markers;
    std::set<const goSoldier*> visible;
    // Nine distinct addresses handed out as object pointers. The hooks here use them as map keys
    // and do not look at the bytes behind them.
    unsigned char objects[9] = {};
    int acquired = 0;
    // The last value passed to setShown for an object, so it holds the state after the latest
    // update and not a history of calls.
    std::map<goGameObject*, bool> shown;
    std::map<goGameObject*, int> pool; // 0 plain, 1 danger, 2 ranged
    // The translation row of each placement, in call order.
    std::vector<Vec4> placedAt;
    // The joint hook of the pelvis test reads this when it is called, so a test can move the
    // pelvis between updates without installing the hook again.
    Vec4 pelvis = Vec4_Set(0, 0, 0, 1);
};
Stage& TheStage() {
    static Stage s;
    return s;
}

class IndicatorsTest : public targetingtest::TargetingWorld {
protected:
    void SetUp() override {
        TargetingWorld::SetUp();
        // The stage is static and outlives a single test, so it is reset here. Without this, the
        // count of acquired objects and the markers would carry over from the test before.
        TheStage() = Stage{};
        IndicatorObjectHooks o{};
        o.acquire = [](const char* name) {
            Stage& s = TheStage();
            auto* object = reinterpret_cast<goGameObject*>(&s.objects[s.acquired++]);
            // The pool is recorded when the object is acquired, because the later hooks receive
            // just the pointer and not the name. A name other than the two tested counts as plain.
            s.pool[object] = std::string(name) == "goindicatorDanger"   ? 1
                             : std::string(name) == "goindicatorRanged" ? 2
                                                                        : 0;
            return object;
        };
        o.live = [](goGameObject*) { return true; };
        o.setShown = [](goGameObject* object, bool on) { TheStage().shown[object] = on; };
        o.place = [](goGameObject*, const Mat44& m) { TheStage().placedAt.push_back(m.r[3]); };
        o.hudVisible = [] { return true; };
        o.inCombat = [](goSoldier*) { return true; };
        IndicatorObjectHooks_Install(&o);
        // Starts from the hooks already installed, so replacing sphereVisible leaves the rest of
        // that table as it was.
        TargetingHooks h = TargetingHooks_Installed();
        // The hook receives a bare sphere with no creature attached, so the soldier is found by
        // position: x and z within 1e-3. Height is ignored, as the sphere's centre need not sit at
        // the soldier's feet. Positions are read during the call, so a soldier in the visible set
        // stays visible after a test moves it.
        h.sphereVisible = [](Vec4 sphere) {
            for (const goSoldier* s : TheStage().visible) {
                Vec4 p;
                s->GetWorldPosition(&p);
                if (std::fabs(Vec4_GetX(p) - Vec4_GetX(sphere)) < 1e-3f &&
                    std::fabs(Vec4_GetZ(p) - Vec4_GetZ(sphere)) < 1e-3f)
                    return true;
            }
            return false;
        };
        TargetingHooks_Install(&h);
        CreatureQuerySeamHooks q{};
        q.hasMarker = [](goGameObject* object, uint64_t id) {
            auto it = TheStage().markers.find(object);
            // An object without an entry has no markers; find is used so that asking does not add
            // one.
            return it != TheStage().markers.end() && it->second.count(id) != 0;
        };
        CreatureQuerySeams_Install(&q);
    }
    void TearDown() override {
        CreatureQuerySeams_Install(nullptr);
        IndicatorObjectHooks_Install(nullptr);
        TargetingWorld::TearDown();
    }
    /// A hostile at the angle (degrees toward +X from the hero's facing, -Z) and distance, aiming at
    /// the hero; an attacker carries "Attacking" and its kind's marker.
    goSoldier* At(float degrees, float distance, const char* kind = nullptr) {
        // At 0° the foe stands at (0, -distance). At 150° and distance 3 it stands at about (1.5,
        // 2.6), behind the hero.
        goSoldier* s = Foe("foe", std::sin(degrees * kRad) * distance, -std::cos(degrees * kRad) * distance);
        TypedHandle hero = 0;
        hero_()->GetControllerHandle(&hero);
        s->moveSystem->target.handle = hero;
        // Without a kind the foe still aims at the hero but has no marker, which makes it a close
        // hostile and not an attacker.
        if (kind != nullptr) {
            TheStage().markers[s->gameObject] = {StringHash64NoCase("Attacking"), StringHash64NoCase(kind)};
        }
        return s;
    }
    goSoldier* hero_() { return hero; }
    /// Shown indicators of each pool.
    std::array<int, 3> Shown() {
        // Joins two records by object: setShown gave the state, acquire gave the pool. The result
        // is indexed by pool code, so {0, 2, 1} means no plain, two danger and one ranged.
        std::array<int, 3> n{};
        for (auto& [object, on] : TheStage().shown)
            if (on) ++n[static_cast<size_t>(TheStage().pool[object])];
        return n;
    }
};

// The rows share one world and one set of indicators. Four melee attackers fill the three places
// and the fourth gets none. With two melee and two ranged, melee takes two places and ranged gets
// the one left. A close hostile counts at 10 but no longer at 10.01.
TEST_F(IndicatorsTest, AtMostThreeShowMeleeFirstThenRangedThenClose) {
    struct Case {
        int melee, ranged, closeAt10, closeFar;
        std::array<int, 3> shown; // plain, danger, ranged
    };
    for (const Case c : {Case{4, 0, 0, 0, {0, 3, 0}}, Case{2, 2, 0, 0, {0, 2, 1}},
                         Case{0, 0, 1, 0, {1, 0, 0}}, Case{0, 0, 0, 1, {0, 0, 0}}}) {
        for (goSoldier* s : attached_)
            if (s != hero) s->localTransform.r[3] = Vec4_Set(500.0f, 0.0f, 500.0f, 1.0f); // out of the way
        // The pool map and the acquired count are kept, unlike these three. The objects live on
        // from row to row, and Shown still needs to know which pool they came from.
        TheStage().shown.clear();
        TheStage().markers.clear();
        TheStage().visible.clear();
        std::vector<goSoldier*> made;
        // The distances 3, 4, 5 and so on keep the attackers of one kind from tying.
        for (int i = 0; i < c.melee; ++i) made.push_back(At(150.0f, 3.0f + i, "Melee"));
        for (int i = 0; i < c.ranged; ++i) made.push_back(At(-150.0f, 3.0f + i, "Ranged"));
        for (int i = 0; i < c.closeAt10; ++i) made.push_back(At(180.0f, 10.0f));
        for (int i = 0; i < c.closeFar; ++i) made.push_back(At(180.0f, 10.01f));
        Player_UpdateOffscreenIndicators(player.get());
        EXPECT_EQ(Shown(), c.shown) << c.melee << " " << c.ranged << " " << c.closeAt10 << " " << c.closeFar;
        for (goSoldier* s : made) s->brain->SetTeamOverride(1); // friends now: out of later cases
    }
}

// The same visible attacker is tried at 0° and then at 80°, so the angle alone turns its indicator
// on.
TEST_F(IndicatorsTest, AVisibleAttackerIsShownOnlyBeyondSeventyDegrees) {
    goSoldier* ahead = At(0.0f, 4.0f, "Melee");
    TheStage().visible.insert(ahead);
    Player_UpdateOffscreenIndicators(player.get());
    EXPECT_EQ(Shown(), (std::array<int, 3>{0, 0, 0}));
    // At 80° and distance 4 this is about (3.94, -0.69). The attacker stays in the visible set,
    // because that set holds pointers.
    ahead->localTransform.r[3] =
        Vec4_Set(std::sin(80.0f * kRad) * 4.0f, 0.0f, -std::cos(80.0f * kRad) * 4.0f, 1.0f);
    Player_UpdateOffscreenIndicators(player.get());
    EXPECT_EQ(Shown(), (std::array<int, 3>{0, 1, 0})) << "visible, but 80° off the view";
    // The player's marker hides all nine.
    TheStage().markers[hero->gameObject] = {StringHash64NoCase("HideOffScreenIndicators")};
    // The attacker still stands at 80° and still carries its markers, so the drop from one
    // indicator to none comes from the player's marker.
    Player_UpdateOffscreenIndicators(player.get());
    EXPECT_EQ(Shown(), (std::array<int, 3>{0, 0, 0}));
    // Three updates have run by now, so a count of nine also shows that hiding and showing reuse
    // the same objects.
    EXPECT_EQ(TheStage().acquired, 9) << "nine objects, made once";
}

TEST_F(IndicatorsTest, TheIndicatorHangsAtTheHerosPelvisButNeverBelowTheLiftAboveItsFeet) {
    At(150.0f, 3.0f, "Melee");
    Player_UpdateOffscreenIndicators(player.get());
    ASSERT_EQ(TheStage().placedAt.size(), 1u);
    // The placement with no skeleton on the hero is the baseline; the rows below are checked as
    // shifts from it, which keeps the indicator's own offset out of the numbers.
    const Vec4 withoutJoint = TheStage().placedAt[0];

    // A stand-in skeleton whose only joint is "JOPelvis1"; its world matrix is the stage's.
    alignas(16) static unsigned char skeletonBytes[16];
    // The bytes carry no skeleton data. The pointer just has to be non-null, and the two joint
    // hooks below ignore it.
    hero->gameObject->skeleton = reinterpret_cast<anmSkeleton*>(skeletonBytes);
    const goObjectSeamHooks saved = goObjectSeams_Installed();
    goObjectSeamHooks joints = saved;
    // A search that continues after a found joint gets -1, so a caller looping over matches stops
    // after joint 0.
    joints.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t after) {
        return after < 0 && hash == StringHash64NoCase("JOPelvis1") ? 0 : -1;
    };
    goObjectSeams_Install(&joints);
    goAnimationOps anim{};
    anim.skeletonGetJointWorldMatrix = [](const anmSkeleton*, int32_t, Mat44* out) {
        *out = Mat44_Identity();
        out->r[3] = TheStage().pelvis;
    };
    goSeams_InstallAnimation(&anim);
    struct Case {
        Vec4 pelvis;
        Vec4 shift; // of the placement from the one without the joint
    };
    // In the first row a pelvis at 1.2 raises the indicator by 0.45, which puts the baseline
    // height at 0.75. In the second row the pelvis at 0.2 lies below that, so the height stays at
    // the baseline while x still follows the pelvis by 0.3.
    for (const Case c : {Case{Vec4_Set(0.3f, 1.2f, -0.1f, 1), Vec4_Set(0.3f, 0.45f, -0.1f, 0)},
                         Case{Vec4_Set(0.3f, 0.2f, 0.0f, 1), Vec4_Set(0.3f, 0.0f, 0.0f, 0)}}) {
        TheStage().pelvis = c.pelvis;
        // Emptied so that the size check and element 0 refer to this row's update.
        TheStage().placedAt.clear();
        Player_UpdateOffscreenIndicators(player.get());
        ASSERT_EQ(TheStage().placedAt.size(), 1u);
        const Vec4 d = Vec4_Sub(TheStage().placedAt[0], withoutJoint);
        EXPECT_NEAR(Vec4_GetX(d), Vec4_GetX(c.shift), 1e-4f) << Vec4_GetY(c.pelvis);
        EXPECT_NEAR(Vec4_GetY(d), Vec4_GetY(c.shift), 1e-4f) << Vec4_GetY(c.pelvis);
        EXPECT_NEAR(Vec4_GetZ(d), Vec4_GetZ(c.shift), 1e-4f) << Vec4_GetY(c.pelvis);
    }
    // The joint hooks and the skeleton pointer go together: the pointer makes sense just to those
    // hooks, so it is cleared once they are gone.
    goSeams_InstallAnimation(nullptr);
    goObjectSeams_Install(&saved);
    hero->gameObject->skeleton = nullptr;
}

} // namespace
