/*
 * Drives single concussion instances by hand and checks how they age, open hit windows, test
 * shapes, fire effects and place their sound. A host with a fixed time step stands in for the game
 * clock, and an instance is built over a record on the stack or in a global. The first shape
 * update evaluates time 0, and later ones each advance by the step. Tests of geometry and sound
 * skip that and write the shape buffers or bounds directly. The installed hosts are global state,
 * so each test that installs one puts an empty one back.
 */
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/pickups_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// An instance on the stack: what the pool would hand out, free at the world origin, facing -Z.
struct Instance {
    alignas(16) unsigned char storage[sizeof(ConcussionInstanceData)];
    ConcussionInstanceData* c;

    // The instance keeps a pointer to the description, which therefore has to outlive it. Total
    // and loops are passed separately so that a test can give values that do not agree with the
    // record.
    explicit Instance(const dc::tConcussionBase* d, float total, int16_t loops) {
        c = ConcussionInstance_Construct(storage);
        c->description = d;
        c->totalDuration = total;
        c->loopCount = loops;
    }
    // Destructs in place and frees nothing, because the storage is a member.
    ~Instance() { ConcussionInstance_Destruct(c); }
};

// The hook is a plain function and reads its step from here.
float g_step = 0.0f;
float Step(int32_t) {
    return g_step;
}

// Installs the step for the length of a scope. Declare it before any Instance so that it is
// destroyed after them. On exit it installs an empty host and not the previous one, so scopes
// cannot be nested.
struct HostScope {
    explicit HostScope(float step) {
        g_step = step;
        ConcussionHost host{};
        host.timeStep = &Step;
        ConcussionHost_Install(host);
    }
    ~HostScope() { ConcussionHost_Install(ConcussionHost{}); }
};

Vec4 P(float x, float y, float z) {
    return Vec4_Set(x, y, z, 1.0f);
}

} // namespace

TEST(ConcussionLife, LoopsEndAfterTheirDurationsAndEmptyListsEndAtOnce) {
    HostScope host(0.25f);
    float radii[] = {1.0f, 2.0f, 3.0f};
    float durations[] = {0.5f, 0.5f};
    dc::tConcussion d{};
    d.DataType = kConcussionDTRadius;
    d.Type = kConcussionTSphere;
    d.RadiusList.Set(radii, 3);
    d.DurationList.Set(durations, 2);
    d.LoopCnt = 2;
    Instance a(&d, 1.0f, 2);
    Concussion_UpdateShape(a.c, nullptr); // the start evaluation: no time passes
    EXPECT_EQ(a.c->time, 0.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(a.c->bounds), 1.0f);
    int frames = 0;
    // Two loops of 1 s make a life of 2 s. After eight steps of 0.25 s progress is exactly 1 and
    // the loop goes on; the ninth gives 2.25 / 2 = 1.125 and ends it. The limit of 100 keeps a
    // stalled clock from hanging the test.
    while (ConcussionInstance_Progress(*a.c) <= 1.0f && frames < 100) {
        Concussion_UpdateShape(a.c, nullptr);
        ++frames;
    }
    EXPECT_EQ(frames, 9) << "progress passes 1 on the frame after 2 s";
    EXPECT_EQ(ConcussionInstance_CycleIndex(*a.c), 1) << "capped at LoopCnt - 1";

    // No durations, no loops, or a NaN total: finished from the first update, nothing divides.
    const struct {
        float total;
        int16_t loops;
    } finished[] = {{0.0f, 2}, {1.0f, 0}, {1.0f, -3}, {NAN, 1}};
    // The comparison with 1 also fails for NaN, so these rows show that a zero, negative or NaN
    // life yields a real finished progress.
    for (const auto& f : finished) {
        Instance b(&d, f.total, f.loops);
        Concussion_UpdateShape(b.c, nullptr);
        EXPECT_GT(ConcussionInstance_Progress(*b.c), 1.0f) << f.total << " " << f.loops;
        EXPECT_EQ(ConcussionInstance_CycleIndex(*b.c), 0);
        EXPECT_FALSE(std::isnan(ConcussionInstance_CycleFraction(*b.c)));
    }
}

TEST(ConcussionLife, APillarRisesAlongItsYAxisAndKeepsItsStartRadius) {
    HostScope host(1.0f);
    float radii[] = {1.0f, 4.0f};
    float durations[] = {2.0f};
    dc::tConcussion d{};
    d.DataType = kConcussionDTRadius;
    d.Type = kConcussionTPillar;
    d.RadiusList.Set(radii, 2);
    d.DurationList.Set(durations, 1);
    Instance a(&d, 2.0f, 1);
    Concussion_UpdateShape(a.c, nullptr);
    Concussion_UpdateShape(a.c, nullptr); // t = 1: half the cycle
    // The height 2 is half of the last key, 4. The interpolated radius would be 2.5, and the
    // bounds keep the first key's 1 as their radius.
    EXPECT_FLOAT_EQ(Vec4_GetY(a.c->bounds), 2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(a.c->bounds), 1.0f);
}

TEST(ConcussionLife, EveryPartitionOpensANewHitWindowKeepingTheOwner) {
    HostScope host(0.125f);
    float radii[] = {1.0f, 5.0f};
    float durations[] = {1.0f};
    dc::tCollision collision{};
    collision.Partitions = 4;
    dc::tConcussion d{};
    d.DataType = kConcussionDTRadius;
    d.Type = kConcussionTDonut;
    d.RadiusList.Set(radii, 2);
    d.DurationList.Set(durations, 1);
    d.Collision = &collision;
    Instance a(&d, 1.0f, 1);
    // Made-up addresses that serve as identities in the hit list. There is no object behind them,
    // so nothing on this path may dereference them.
    goGameObject* owner = reinterpret_cast<goGameObject*>(0x1000);
    goGameObject* target = reinterpret_cast<goGameObject*>(0x2000);
    a.c->hitList[0] = owner;
    a.c->hitCount = 1;
    // Marks how many leading entries survive a new window; without it the cut would drop the owner
    // as well.
    a.c->ownerEntries = 1;
    Concussion_UpdateShape(a.c, nullptr);
    std::vector<int32_t> windows;
    // Seven steps of 0.125 run to 0.875, stopping before the segment ends. The quarters are
    // crossed at 0.25, 0.5 and 0.75, that is in the second, fourth and sixth frame.
    for (int frame = 0; frame < 7; ++frame) {
        a.c->hitList[a.c->hitCount++] = target; // hit in every frame it is allowed
        const int32_t before = a.c->hitWindow;
        Concussion_UpdateShape(a.c, nullptr);
        if (a.c->hitWindow != before) {
            windows.push_back(a.c->hitWindow);
            EXPECT_EQ(a.c->hitCount, 1) << "cut back to the owner";
            EXPECT_EQ(a.c->hitList[0], owner);
        } else {
            // Takes the entry out again, so the list holds just the owner when the next frame adds
            // the target.
            a.c->hitCount--; // the same window: it may not be hit again
        }
    }
    EXPECT_EQ(windows, (std::vector<int32_t>{1000, 2000, 3000})) << "quarters of the segment";
}

TEST(ConcussionShapes, ShapesAsATable) {
    HostScope host(0.0f);
    float sphereRadii[] = {2.0f, 3.0f};
    float one[] = {1.0f};
    dc::tConcussion ring{};
    ring.DataType = kConcussionDTRadius;
    ring.RadiusList.Set(sphereRadii, 2);
    ring.DurationList.Set(one, 1);
    ring.DonutHeight = 1.0f;
    ring.PieAngle = 90.0f;
    struct Case {
        uint8_t type;
        Vec4 centre;
        float radius;
        bool hit;
        const char* what;
    };
    // The pie of 90 degrees reaches 45 to each side of -Z, so 40 degrees is in and 50 is out. The
    // donut refuses a centre at height 2.5 because even its lower edge, 2.5 - 0.5 = 2, is above 1.
    // The pie rows use radius 0, which leaves the point itself to decide.
    const Case cases[] = {
        {kConcussionTSphere, P(3.4f, 0, 0), 0.5f, true, "a sphere 2 -> 3 reaches 3.4 - 0.5"},
        {kConcussionTSphere, P(3.6f, 0, 0), 0.5f, false, "but not 3.6 - 0.5"},
        {kConcussionTSphere, P(0, 2.5f, 0), 0.5f, true, "a sphere has no height limit"},
        {kConcussionTDonut, P(0, 2.5f, 0), 0.5f, false, "a donut does: above DonutHeight"},
        {kConcussionTDonut, P(2.5f, 0.5f, 0), 0.5f, true, "inside the ring front and its height"},
        {kConcussionTPie, P(3.0f * std::sin(0.698f), 0, -3.0f * std::cos(0.698f)), 0, true, "40 deg off -Z"},
        {kConcussionTPie, P(3.0f * std::sin(0.873f), 0, -3.0f * std::cos(0.873f)), 0, false, "50 deg off -Z"},
        {7, P(2.5f, 0, 0), 0.5f, false, "a type outside the enumeration hits nothing"},
    };
    for (const Case& k : cases) {
        ring.Type = k.type;
        Instance a(&ring, 1.0f, 1);
        // Previous radius 2 (buffer of the last frame), current 3.
        a.c->warmUp = 0;
        // Selects shapes[1] as the current buffer; with the constructed state left alone the two
        // radii below would not form a sweep.
        a.c->bufferIndex = 1;
        a.c->shapes[0].radius.radius = 2.0f;
        a.c->shapes[1].radius.radius = 3.0f;
        Vec4 direction;
        EXPECT_EQ(Concussion_TestShape(k.centre, k.centre, k.radius, ring, *a.c, &direction), k.hit)
            << k.what;
    }

    // A plane that moved 5 units this frame sweeps the space between its two quads.
    dc::tConcussionPlane::tPlane planes[] = {{4, 4, 0, 0}, {4, 4, 0, 10}};
    dc::tConcussionPlane plane{};
    plane.DataType = kConcussionDTPlane;
    plane.PlaneList.Set(planes, 2);
    plane.DurationList.Set(one, 1);
    Instance p(&plane, 1.0f, 1);
    p.c->warmUp = 0;
    p.c->bufferIndex = 1;
    // The positions are written into both buffers directly, 2 before and 7 now, so the keys of the
    // record do not take part in the result.
    p.c->shapes[0].plane = combat::CPlane();
    p.c->shapes[0].plane.Width = p.c->shapes[0].plane.Height = 4.0f;
    p.c->shapes[0].plane.Position = 2.0f;
    p.c->shapes[1].plane.Width = p.c->shapes[1].plane.Height = 4.0f;
    p.c->shapes[1].plane.Position = 7.0f;
    Vec4 direction;
    // Facing -Z, the quads stand at z = -2 and z = -7 and reach 2 to each side. A point at z =
    // -4.5 touches neither, so the hit comes from the swept space between them.
    EXPECT_TRUE(Concussion_TestShape(P(0, 0, -4.5f), P(0, 0, -4.5f), 0, plane, *p.c, &direction));
    EXPECT_NEAR(Vec4_GetZ(direction), -1.0f, 1e-6f) << "the plane's out direction";
    EXPECT_FALSE(Concussion_TestShape(P(0, 0, -8.0f), P(0, 0, -8.0f), 0, plane, *p.c, &direction))
        << "beyond the current quad";
    // Same depth as the hit above, but x = 3 is beyond the half width of 2.
    EXPECT_FALSE(Concussion_TestShape(P(3, 0, -4.5f), P(3, 0, -4.5f), 0, plane, *p.c, &direction))
        << "beside the quads";

    // A block with no depth never hits.
    dc::tConcussionBlock block{};
    block.DataType = kConcussionDTBlock;
    Instance b(&block, 1.0f, 1);
    b.c->shapes[0].block.Width = b.c->shapes[0].block.Height = 2.0f;
    b.c->shapes[0].block.Depth = 2.0f;
    EXPECT_TRUE(Concussion_TestShape(P(0, 0, 0.5f), P(0, 0, 0.5f), 0, block, *b.c, &direction));
    b.c->shapes[0].block.Depth = 0.0f;
    // The depth was changed behind the instance's back, so it has to be told before the shape is
    // tested again.
    ConcussionInstance_ShapeChanged(b.c);
    EXPECT_FALSE(Concussion_TestShape(P(0, 0, 0), P(0, 0, 0), 0, block, *b.c, &direction));
}

TEST(ConcussionShapes, PointInHexahedronCountsFacesAndRefusesDegenerateOnes) {
    // Both quads list their corners in the same order, so equal indices are joined by an edge. The
    // result is a cube from -1 to 1.
    const Vec4 near[4] = {P(-1, -1, 1), P(-1, 1, 1), P(1, 1, 1), P(1, -1, 1)};
    const Vec4 far[4] = {P(-1, -1, -1), P(-1, 1, -1), P(1, 1, -1), P(1, -1, -1)};
    EXPECT_TRUE(Concussion_PointInHexahedron(near, far, P(0, 0, 0)));
    EXPECT_TRUE(Concussion_PointInHexahedron(near, far, P(1, 0, 0))) << "on a face";
    EXPECT_TRUE(Concussion_PointInHexahedron(near, far, P(1, 1, 1))) << "on a corner";
    for (const Vec4& outside : {P(1.01f, 0, 0), P(0, -1.01f, 0), P(0, 0, 1.01f), P(0, 0, -1.01f)})
        EXPECT_FALSE(Concussion_PointInHexahedron(near, far, outside));
    // Four equal corners span no plane. The solid would be a pyramid that does contain the origin,
    // so the refusal comes from the face and not from the position.
    const Vec4 flat[4] = {P(0, 0, 1), P(0, 0, 1), P(0, 0, 1), P(0, 0, 1)};
    EXPECT_FALSE(Concussion_PointInHexahedron(flat, far, P(0, 0, 0))) << "a degenerate face";
    // One NaN corner is enough to refuse the solid, even with the point in the middle.
    const Vec4 nan[4] = {P(NAN, 0, 0), P(-1, 1, 1), P(1, 1, 1), P(1, -1, 1)};
    EXPECT_FALSE(Concussion_PointInHexahedron(nan, far, P(0, 0, 0)));
}

TEST(ConcussionRecords, ARecordOutsideItsPackageIsRefused) {
    // The record is otherwise well formed, with a known type and a duration, so its location is
    // what gets it refused.
    float one[] = {1.0f};
    dc::tConcussion d{};
    d.DataType = kConcussionDTRadius;
    d.DurationList.Set(one, 1);
    // No package holds a stack record: refused, logged, never read past.
    EXPECT_FALSE(Concussion_DescriptionReadable(&d));
    EXPECT_FALSE(Concussion_DescriptionReadable(nullptr));
}

namespace {
// A description with its lists in one block, the package view its reads are checked against.
struct Timed {
    // Record, lists, triggers and effect sit in one object so that a single address range covers
    // whatever the description points to.
    dc::tConcussion record{};
    float radii[1] = {1.0f};
    float durations[1] = {1.0f};
    dc::tTimedMFXTrigger triggers[2]{};
    dc::tConcussionEffect effect{};
    dc::tConcussionEffect* effects[1] = {&effect};
};
// Global because the host hooks below capture nothing and have to reach the records and the logs.
Timed g_timed;
std::vector<float> g_fired;
std::vector<std::string> g_blendCalls;
} // namespace

TEST(ConcussionLife, TimedTriggersFireInTheirFrameAndEachEffectStartsAndIsReleasedOnce) {
    g_timed = Timed{};
    // The assignment copied a pointer into the temporary, so the entry is aimed at the global's
    // own effect before the list is set.
    g_timed.effects[0] = &g_timed.effect;
    dc::tConcussion& d = g_timed.record;
    d.DataType = kConcussionDTRadius;
    d.Type = kConcussionTSphere;
    d.RadiusList.Set(g_timed.radii, 1);
    d.DurationList.Set(g_timed.durations, 1);
    d.TimedMFXTriggerList.Set(g_timed.triggers, 2);
    d.EffectList.Set(g_timed.effects, 1);
    // Both triggers are identical apart from their time, so the log differs only by when they
    // fire.
    for (int i = 0; i < 2; ++i) {
        dc::tMFXTrigger& t = g_timed.triggers[i].MFXTrigger;
        t.CollisionRayLength = 2.0f;
        t.CollideWithEnvironment = 1;
        t.FXName = 9;
        t.CollisionRayDirection = 7; // world down
    }
    g_timed.triggers[0].TriggerTime = 0.0f;
    g_timed.triggers[1].TriggerTime = 1.0f; // exactly the end: never
    g_timed.effect.On = 0.5f;
    g_timed.effect.Off = 0.75f;
    PickupsHost pickups{};
    pickups.viewOf = [](const void*) {
        const auto* begin = reinterpret_cast<const uint8_t*>(&g_timed);
        return WadDataView{begin, begin + sizeof g_timed};
    };
    PickupsHost_Install(pickups);
    g_fired.clear();
    g_blendCalls.clear();
    ConcussionHost host{};
    host.timeStep = [](int32_t) { return 0.25f; };
    host.fireMfx = [](const ConcussionMfxRay& ray, goSoldier*) {
        // Logs the height of the ray's end, or -99 if the trigger is not one of those prepared
        // above, which would then fail the comparison.
        g_fired.push_back(ray.trigger->FXName == 9 ? Vec4_GetY(ray.to) : -99.0f);
        EXPECT_EQ(ray.mask, 0x10002u) << "environment only";
    };
    host.startBlend = [](const dc::tConcussionEffect&, goSoldier*, wadContext*) -> uint64_t {
        g_blendCalls.push_back("start");
        // A recognisable handle: the log must later show this same number being released.
        return 5;
    };
    host.releaseBlend = [](uint64_t handle) { g_blendCalls.push_back("release " + std::to_string(handle)); };
    ConcussionHost_Install(host);
    Instance a(&d, 1.0f, 1);
    // One handle per effect slot, kept by the caller between frames; 0 means that nothing is live
    // in the slot.
    uint64_t blends[kConcussionMaxEffects] = {};
    Concussion_UpdateShape(a.c, nullptr);
    std::vector<int> firedPerFrame;
    // The fifth frame spans 1.0 to 1.25 and so brackets the second trigger's time. It shows that a
    // trigger at the end is left out, not merely unreached.
    for (int frame = 0; frame < 5; ++frame) {
        // The shape update comes first because the effects and triggers read the time span it has
        // just set.
        Concussion_UpdateShape(a.c, nullptr);
        Concussion_UpdateEffects(a.c, nullptr, blends);
        const size_t before = g_fired.size();
        Concussion_FireDueTriggers(a.c, nullptr);
        firedPerFrame.push_back(int(g_fired.size() - before));
    }
    EXPECT_EQ(firedPerFrame, (std::vector<int>{1, 0, 0, 0, 0}))
        << "0 <= 0 < 0.25 on the first frame; the end, 1.0, never";
    EXPECT_EQ(g_fired, std::vector<float>{-2.0f}) << "two units down from the origin";
    // Progress 0.25, 0.5, 0.75, 1.0, 1.25 (previous 1.0): started once at half the life, released
    // once at 0.75, never started again.
    EXPECT_EQ(g_blendCalls, (std::vector<std::string>{"start", "release 5"}));
    // What is still live when the node stops is released there, once.
    g_blendCalls.clear();
    // Uses a second slot although the description has one effect, so the release has to go by the
    // handles in the array.
    blends[1] = 7;
    Concussion_ReleaseEffects(blends);
    // The second call must find the slot already emptied; a handle left in place would be released
    // twice.
    Concussion_ReleaseEffects(blends);
    EXPECT_EQ(g_blendCalls, (std::vector<std::string>{"release 7"}));
    ConcussionHost_Install(ConcussionHost{});
    PickupsHost_Install(PickupsHost{});
}

TEST(ConcussionSound, TheSyncedSoundFollowsTheListenerAlongTheRingOrThePlaneFront) {
    HostScope host(0.0f);
    float one[] = {1.0f};
    dc::tConcussion ring{};
    ring.DataType = kConcussionDTRadius;
    ring.Type = kConcussionTSphere;
    ring.DurationList.Set(one, 1);
    Instance r(&ring, 1.0f, 1);
    // Centre in x, y, z and radius in w, written directly because no update runs in this test.
    r.c->bounds = Vec4_Set(0, 0, 0, 3);
    r.c->shapes[0].radius.radius = 3.0f;
    dc::tConcussionPlane plane{};
    plane.DataType = kConcussionDTPlane;
    plane.DurationList.Set(one, 1);
    Instance p(&plane, 1.0f, 1);
    // The front stands 5 ahead (-Z), 4 wide along X.
    p.c->bounds = Vec4_Set(0, 0, -5, 2);
    // A width of 4 matches the 2 in the bounds: the front reaches from x = -2 to x = 2.
    p.c->shapes[0].plane.Width = 4.0f;
    p.c->shapes[0].plane.Position = 5.0f;
    dc::tConcussionBlock block{};
    block.DataType = kConcussionDTBlock;
    Instance b(&block, 1.0f, 1);
    struct Case {
        ConcussionInstanceData* c;
        Vec4 listener;
        bool moved;
        Vec4 at;
        const char* what;
    };
    // For the ring, the direction to the listener is scaled to the radius, so (10, 0, 0) gives (3,
    // 0, 0); at the centre there is no direction and the centre itself is the answer. For the
    // plane, x is clamped to the front, so -30 becomes -2, the height is the listener's and z
    // stays at the front.
    const Case cases[] = {
        {r.c, P(10, 0, 0), true, P(3, 0, 0), "on the ring toward the listener"},
        {r.c, P(0, 0, 0), true, P(0, 0, 0), "a listener at the centre hears it there"},
        {p.c, P(1, 7, 20), true, P(1, 7, -5), "the front's point beside the listener, at its height"},
        {p.c, P(-30, 0, 0), true, P(-2, 0, -5), "clamped to the front's end"},
        {b.c, P(1, 0, 0), false, P(0, 0, 0), "a block has no synced position"},
    };
    for (const Case& k : cases) {
        Vec4 at = Vec4_Zero();
        // The return value tells whether a position was written, so a row without one skips the
        // comparison.
        ASSERT_EQ(Concussion_SyncedSoundPoint(k.c, k.listener, &at), k.moved) << k.what;
        if (!k.moved) continue;
        EXPECT_NEAR(Vec4_GetX(at), Vec4_GetX(k.at), 1e-5f) << k.what;
        EXPECT_NEAR(Vec4_GetY(at), Vec4_GetY(k.at), 1e-5f) << k.what;
        EXPECT_NEAR(Vec4_GetZ(at), Vec4_GetZ(k.at), 1e-5f) << k.what;
    }
}

TEST(ConcussionSound, APlaneSoundTravelsAtItsLastPositionOverItsLife) {
    float durations[] = {1.0f, 1.0f};
    dc::tConcussionPlane::tPlane keys[] = {{4, 4, 0, 0}, {4, 4, 0, 3}, {4, 4, 0, 8}};
    // Only the last position, 8, enters the speed; the 3 in between has no influence.
    char sound[] = "Wave_Roll";
    char emitter[] = "Front";
    char empty[] = "";
    struct Case {
        uint8_t kind;
        char* sound;
        char* emitter;
        float total;
        float scale;
        float speed;
        const char* what;
    };
    // Speed is last position * scale / life: 8 * 1 / 2 = 4, and 8 * 0.5 / 2 = 2. A scale of -1
    // would give -4 and is reported as 0, so a caller can read 0 as no travelling sound.
    const Case cases[] = {
        {kConcussionDTPlane, sound, emitter, 2.0f, 1.0f, 4.0f, "the last key's 8 over 2 s"},
        {kConcussionDTPlane, sound, emitter, 2.0f, 0.5f, 2.0f, "scaled by the modify scale"},
        {kConcussionDTPlane, sound, emitter, 0.0f, 1.0f, 0.0f, "no life: no sound, no division"},
        {kConcussionDTPlane, sound, emitter, NAN, 1.0f, 0.0f, "a NaN life"},
        {kConcussionDTPlane, sound, emitter, 2.0f, -1.0f, 0.0f, "a plane moving back"},
        {kConcussionDTPlane, empty, emitter, 2.0f, 1.0f, 0.0f, "no sound named"},
        {kConcussionDTPlane, sound, nullptr, 2.0f, 1.0f, 0.0f, "no emitter named"},
        {kConcussionDTRadius, sound, emitter, 2.0f, 1.0f, 0.0f, "only a plane"},
    };
    for (const Case& k : cases) {
        dc::tConcussionPlane d{};
        // The kind is set freely on a plane record, so the last row shows that DataType decides
        // and not the type of the record.
        d.DataType = k.kind;
        d.DurationList.Set(durations, 2);
        d.PlaneList.Set(keys, 3);
        d.SyncedSound = k.sound;
        d.SyncedSoundEmitter = k.emitter;
        // The life comes from the row and not from the two durations of 1 s, which lets the zero
        // and NaN cases use the same record.
        Instance a(&d, k.total, 1);
        a.c->modifyScale = k.scale;
        EXPECT_FLOAT_EQ(Concussion_PlaneSoundSpeed(*a.c), k.speed) << k.what;
    }
}
