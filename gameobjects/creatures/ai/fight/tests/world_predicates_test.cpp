// The predicates that ask the world: the navigation mesh, the main view and the spawn pools.
#include "gameobjects/creatures/ai/fight/tests/fight_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using fighttest::Instr;
using fighttest::World;

namespace {

// A navigation mesh of the test's choosing: every point lies on it (at a set height offset) unless
// listed as off it; paths are the corners the test gives.
struct NavDouble {
    // Matched by exact float equality, so an entry must repeat the coordinates a creature was
    // added with; a nearby value would not take the point off the mesh.
    std::vector<std::vector<float>> offMesh; // positions with no mesh point near
    float heightOffset = 0.0f;
    std::vector<std::array<float, 3>> path;
    float lastExtents[3] = {};
    int32_t paths = 0;
    // The hooks are plain functions without captures, so they reach the double through this one
    // static pointer. Only one double can be current at a time, and a hook that runs after its
    // destructor would dereference null.
    static NavDouble*& Current() {
        static NavDouble* n = nullptr;
        return n;
    }
    explicit NavDouble(World&) {
        Current() = this;
        // Starting from the installed set and replacing just two entries keeps the other hooks as
        // they were; installing a fresh struct would drop them.
        AIPredHooks h = AIPredHooks_Installed();
        h.navNearest = [](const float p[3], const float ext[3], AINavPoint* out) {
            NavDouble* n = Current();
            // Recorded before the off-mesh check, so a lookup that fails still shows how wide the
            // search was.
            std::copy(ext, ext + 3, n->lastExtents);
            for (const auto& off : n->offMesh)
                if (off[0] == p[0] && off[1] == p[1] && off[2] == p[2]) return false;
            *out = {{p[0], p[1] + n->heightOffset, p[2]}, 1, nullptr};
            return true;
        };
        h.navPath = [](const AINavPoint&, const AINavPoint&, float(*corners)[3], int32_t capacity) {
            NavDouble* n = Current();
            ++n->paths;
            // The caller's buffer holds only `capacity` corners, so a longer path is cut to fit
            // rather than written past its end.
            const int32_t count = std::min(int32_t(n->path.size()), capacity);
            for (int32_t i = 0; i < count; ++i)
                for (int k = 0; k < 3; ++k) corners[i][k] = n->path[i][k];
            return count;
        };
        AIPredHooks_Install(&h);
    }
    ~NavDouble() { Current() = nullptr; }
};

// The creatures stand 10 apart. A corner at x 3.4 gives two legs of about 6.05, 12.09 in all, and
// still passes; one at 3.9 gives about 12.68 and fails. The path must also end near the target: a
// gap of 0.15 is accepted and one of 0.3 is not.
TEST(AIWorldPredicates, PathIsDirectWantsAFullPathAboutAsLongAsTheLine) {
    World w;
    NavDouble nav(w);
    const TypedHandle self = w.Add(0, 0, 0);
    TypedHandle target = w.Add(0, 0, -10);
    struct Case {
        const char* what;
        std::vector<std::array<float, 3>> path;
        bool direct;
    } cases[] = {
        {"straight", {{0, 0, 0}, {0, 0, -10}}, true},
        {"a single corner", {{0, 0, -10}}, false},
        {"no path", {}, false},
        {"cut short 0.3 before the target", {{0, 0, 0}, {0, 0, -9.7f}}, false},
        {"ends 0.15 beside it", {{0, 0, 0}, {0.15f, 0, -10}}, true},
        {"a detour 2.1 longer", {{0, 0, 0}, {3.4f, 0, -5}, {0, 0, -10}}, true},
        {"a detour 2.7 longer", {{0, 0, 0}, {3.9f, 0, -5}, {0, 0, -10}}, false},
    };
    // Each case is checked twice, by the direct call and through a condition instruction, so both
    // routes must give the same answer.
    for (const Case& c : cases) {
        nav.path = c.path;
        EXPECT_EQ(AIPred_PathIsDirect(w.S(self), w.S(target)), c.direct) << c.what;
        Instr direct(108, kAIOpEq, 1.0f);
        EXPECT_EQ(bhvrExpr_EvalCondition(direct.get(), w.S(self), &target), c.direct) << c.what;
    }
    // Without a mesh point for either creature no path is asked for.
    nav.path = {{0, 0, 0}, {0, 0, -10}};
    // The cases above raised this count, so it is cleared before checking that a failed lookup
    // asks for no path. The path is set to the straight one, which leaves the missing mesh point
    // as the only cause of failure.
    nav.paths = 0;
    nav.offMesh = {{0, 0, -10}};
    EXPECT_FALSE(AIPred_PathIsDirect(w.S(self), w.S(target)));
    nav.offMesh = {{0, 0, 0}};
    EXPECT_FALSE(AIPred_PathIsDirect(w.S(self), w.S(target)));
    EXPECT_EQ(nav.paths, 0);
    EXPECT_EQ(nav.lastExtents[0], 10.0f);
    // No creature was added under this handle, so the condition has to fail without a target to
    // measure to.
    TypedHandle gone = 99;
    Instr direct(108, kAIOpEq, 1.0f);
    EXPECT_FALSE(bhvrExpr_EvalCondition(direct.get(), w.S(self), &gone));
}

TEST(AIWorldPredicates, TargetOnNavMeshLooksInAThinColumn) {
    World w;
    NavDouble nav(w);
    const TypedHandle self = w.Add(0, 0, 0);
    TypedHandle target = w.Add(4, 2, 0);
    Instr onMesh(72, kAIOpEq, 1.0f);
    // The search reaches 10 up and down, so a point is found for each offset; its height is then
    // judged separately. For the target at y 2, mesh at 1.55 passes and mesh at 2.55 fails.
    for (auto [offset, holds] : {std::pair{0.0f, true}, {-0.45f, true}, {0.55f, false}}) {
        nav.heightOffset = offset;
        EXPECT_EQ(bhvrExpr_EvalCondition(onMesh.get(), w.S(self), &target), holds) << offset;
    }
    EXPECT_EQ(nav.lastExtents[0], 0.2f);
    EXPECT_EQ(nav.lastExtents[1], 10.0f);
    EXPECT_EQ(nav.lastExtents[2], 0.2f);
    // Back to 0 so that the height cannot be what fails the next check.
    nav.heightOffset = 0.0f;
    nav.offMesh = {{4, 2, 0}};
    EXPECT_FALSE(bhvrExpr_EvalCondition(onMesh.get(), w.S(self), &target));
}

// The main view of the test: points with |x| and |y| in the view's frame; culled behind z 0.
struct ViewDouble {
    bool hasView = true;
    float lastPoint[3] = {};
    float lastRadius = 0.0f;
    // The timer hook hands out this field's address, so the predicate's own writes land here and
    // the test can preset or read them.
    float timer = 0.0f;
    bool hasCameraPoint = true;
    static ViewDouble*& Current() {
        static ViewDouble* v = nullptr;
        return v;
    }
    explicit ViewDouble(World&) {
        Current() = this;
        AIPredHooks h = AIPredHooks_Installed();
        // Dividing by 10 makes limits easy to work out: x 2 lands at 0.2 and x 6 at 0.6. Without a
        // view the outputs stay unwritten, so the caller must look at the result first.
        h.projectToScreen = [](const float p[3], bool* culled, float* nx, float* ny) {
            ViewDouble* v = Current();
            std::copy(p, p + 3, v->lastPoint);
            if (!v->hasView) return false;
            *culled = p[2] > 0.0f;
            *nx = p[0] / 10.0f, *ny = p[1] / 10.0f;
            return true;
        };
        h.sphereVisible = [](const float c[3], float r) {
            ViewDouble* v = Current();
            std::copy(c, c + 3, v->lastPoint);
            v->lastRadius = r;
            return c[2] <= 0.0f;
        };
        // This adds to what `out` already holds, so the caller must fill in the position before
        // calling.
        h.cameraTargetPoint = [](goSoldier*, float out[3]) {
            if (!Current()->hasCameraPoint) return false;
            out[1] += 1.5f; // above the position it was given
            return true;
        };
        // Only x is written, and only for hash 7; y and z keep the caller's values.
        h.jointPosition = [](goSoldier*, uint64_t hash, float out[3]) {
            if (hash != 7) return false;
            out[0] = 9.0f; // a joint far to the side
            return true;
        };
        h.onScreenTimer = [](goSoldier*) { return &Current()->timer; };
        h.frameStep = [] { return 0.25f; };
        AIPredHooks_Install(&h);
    }
    ~ViewDouble() { Current() = nullptr; }
};

TEST(AIWorldPredicates, OnScreenTimerGrowsInsideTheLimitsAndResetsOutside) {
    World w;
    ViewDouble view(w);
    const TypedHandle self = w.Add(2, 3, -5);
    TypedHandle none = 0;
    // Limits |x| 0.5, |y| 0.5; holds after more than 0.6 s on screen.
    Instr timer(31, kAIOpEq, 1.0f);
    timer.At<float>(16, 0.6f).At<float>(20, 0.5f).At<float>(24, 0.5f);
    const bool expected[] = {false, false, true}; // 0.25, 0.5, 0.75
    // Each evaluation adds one frame step of 0.25, so the number and order of calls are what moves
    // time forward here.
    for (bool holds : expected) EXPECT_EQ(bhvrExpr_EvalCondition(timer.get(), w.S(self), &none), holds);
    EXPECT_FLOAT_EQ(view.timer, 0.75f);
    struct Reset {
        const char* what;
        // Each row breaks one limit: 6 projects to 0.6, -6 to -0.6, which shows the magnitude
        // counts, and the last keeps 0.2 and 0.3 but is culled.
        float x, y, z;
    } resets[] = {{"past |x|", 6, 3, -5}, {"past |y|", 2, -6, -5}, {"culled", 2, 3, 5}};
    for (const Reset& r : resets) {
        // Far above the 0.6 needed, so a false result comes from the reset and not from too little
        // time.
        view.timer = 5.0f;
        w[self].facts.world[3][0] = r.x, w[self].facts.world[3][1] = r.y, w[self].facts.world[3][2] = r.z;
        EXPECT_FALSE(bhvrExpr_EvalCondition(timer.get(), w.S(self), &none)) << r.what;
        EXPECT_EQ(view.timer, 0.0f) << r.what;
    }
    // Without a main view the timer goes back to 0 and the test fails.
    w[self].facts.world[3][0] = 2, w[self].facts.world[3][1] = 3, w[self].facts.world[3][2] = -5;
    view.timer = 5.0f;
    view.hasView = false;
    EXPECT_FALSE(bhvrExpr_EvalCondition(timer.get(), w.S(self), &none));
    EXPECT_EQ(view.timer, 0.0f);
    // The point is the named joint's, when the creature has it: this one lies off screen.
    view.hasView = true;
    view.timer = 5.0f;
    // The joint's x of 9 projects to 0.9, past the 0.5 limit, although the creature's own position
    // is on screen.
    timer.At<uint64_t>(8, 7);
    EXPECT_FALSE(bhvrExpr_EvalCondition(timer.get(), w.S(self), &none));
    EXPECT_EQ(view.lastPoint[0], 9.0f);
    EXPECT_EQ(view.timer, 0.0f);
}

TEST(AIWorldPredicates, TargetOnScreenTestsAUnitSphereAtItsCameraPoint) {
    World w;
    ViewDouble view(w);
    const TypedHandle self = w.Add(0, 0, 0);
    TypedHandle target = w.Add(1, 0, -4);
    Instr onScreen(49, kAIOpEq, 1.0f);
    EXPECT_TRUE(bhvrExpr_EvalCondition(onScreen.get(), w.S(self), &target));
    EXPECT_EQ(view.lastRadius, 1.0f);
    EXPECT_EQ(view.lastPoint[1], 1.5f); // the camera-target point, not the position
    view.hasCameraPoint = false;
    EXPECT_TRUE(bhvrExpr_EvalCondition(onScreen.get(), w.S(self), &target));
    EXPECT_EQ(view.lastPoint[0], 1.0f);
    w[target].facts.world[3][2] = 4.0f; // behind the camera
    EXPECT_FALSE(bhvrExpr_EvalCondition(onScreen.get(), w.S(self), &target));
    TypedHandle gone = 99;
    EXPECT_FALSE(bhvrExpr_EvalCondition(onScreen.get(), w.S(self), &gone));
}

TEST(AIWorldPredicates, SpawnPoolCountAtLeastAsksByTheClientHash) {
    World w;
    const TypedHandle self = w.Add(0, 0, 0);
    TypedHandle none = 0;
    // Static so that the hook, which captures nothing, can still use them.
    static uint64_t s_asked = 0;
    static int32_t s_count = 0;
    AIPredHooks h = AIPredHooks_Installed();
    h.spawnPoolCount = [](goSoldier*, uint64_t hash) {
        s_asked = hash;
        return s_count;
    };
    AIPredHooks_Install(&h);
    Instr atLeast(60, kAIOpEq, 1.0f);
    atLeast.At<int32_t>(8, 3).At<uint64_t>(16, 0xABCDull);
    // A count equal to the minimum of 3 is enough.
    for (auto [count, holds] : {std::pair{3, true}, {5, true}, {2, false}, {-1, false}}) {
        s_count = count;
        EXPECT_EQ(bhvrExpr_EvalCondition(atLeast.get(), w.S(self), &none), holds) << count;
    }
    EXPECT_EQ(s_asked, 0xABCDull);
    // A zero minimum still needs a pool.
    atLeast.At<int32_t>(8, 0);
    s_count = -1;
    EXPECT_FALSE(bhvrExpr_EvalCondition(atLeast.get(), w.S(self), &none));
}

} // namespace
