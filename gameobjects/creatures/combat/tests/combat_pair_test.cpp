/*
 * Checks combat hits from the sweep of two spheres up to the damage on a health meter. Hand-filled
 * clients and records give the pair test its volumes, masks and counts, and an accepted contact
 * lands in the attacker's hit slot picked by the victim's index. The creature fixture adds
 * soldiers, move systems and an open attack window for the tests where creature rules decide.
 * Later tests resolve queued wall spots and run a pass over records or queued hits. Proxies, hooks
 * and queues live outside the fixture objects, so what a test installs or fills must be cleared
 * before the next one.
 */
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/combat/combat_overrides.h"
#include "gameobjects/creatures/combat/combat_window.h"
#include "gameobjects/creatures/combat/wall_sync.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/locomotion/probes.h"
#include "gameplay/movement/sync_move.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include <tuple>
#include <vector>

namespace gotest {
namespace {

constexpr float kPi = 3.14159265f;

// Turns about +y for row vectors, with the translation in the last row. At 90 degrees c is 0 and s
// is 1, so the point (0, 0, -1) goes to (-1, 0, 0); a positive angle swings a blade that points
// along -z towards -x.
Mat44 Yaw(float degrees, Vec4 at = Vec4_Set(0, 0, 0, 1)) {
    const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
    return Mat44_FromRows(Vec4_Set(c, 0, -s, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(s, 0, c, 0), at);
}

/// A client filled directly: spheres in its frame, with the two transforms.
struct FixtureClient {
    // The constructor points this view at the arrays below it, so a copied or moved fixture would
    // still refer to the arrays of the old one. The arrays have room for 8 spheres and Add does
    // not check the count.
    CombatClient view{};
    float previous[8][4] = {};
    float current[8][4] = {};
    uint32_t flags[8] = {};
    uint8_t bytes[8] = {};
    uint64_t ids[8] = {};
    Vec4 directions[8] = {};

    FixtureClient(goGameObject* object, const Mat44& before, const Mat44& now) {
        view.object = object;
        view.previousTransform = before;
        view.currentTransform = now;
        view.previousSpheres = previous;
        view.currentSpheres = current;
        view.surfaceFlags = flags;
        view.surfaceBytes = bytes;
        view.surfaceIds = ids;
        view.referenceDirections = directions;
        // With all bits set, no sphere is ruled out by the client's own masks; which ones attack
        // is left to the mask given to the record.
        view.activeMask = view.hurtMask = ~uint64_t{0};
    }
    // Appends a sphere and returns its index. The same centre goes into both frames, so motion
    // comes from the two transforms unless a test rewrites the previous centre afterwards.
    int Add(Vec4 centre, float radius, uint32_t surfaceFlags, uint64_t id = 0) {
        const int i = int(view.shapeCount++);
        for (float(*s)[4] : {previous, current}) {
            s[i][0] = Vec4_GetX(centre);
            s[i][1] = Vec4_GetY(centre);
            s[i][2] = Vec4_GetZ(centre);
            s[i][3] = radius;
        }
        flags[i] = surfaceFlags;
        // The byte names the sphere in a hit: index 0 gives 10, index 1 gives 11.
        bytes[i] = uint8_t(10 + i);
        ids[i] = id;
        // The bound holds every sphere.
        float r = 0.0f;
        for (uint32_t k = 0; k < view.shapeCount; ++k)
            r = std::max(r, std::sqrt(current[k][0] * current[k][0] + current[k][1] * current[k][1] +
                                      current[k][2] * current[k][2]) +
                                current[k][3]);
        // Both bounds are centred on the client's origin and come from the current centres alone.
        // A sphere at x = 3 with radius 0.2 gives 3.2. The next Add overwrites them, so a test
        // that wants its own bound sets it after the last Add.
        view.previousBound = view.currentBound = Vec4_Set(0, 0, 0, r);
        return i;
    }
};

/// A record over fixture clients, with one hit slot for a victim of index 0.
struct FixtureRecord {
    std::unique_ptr<CombatCollisionRecord> record{new CombatCollisionRecord};
    CombatHit slot{};
    FixtureRecord() { record->Start(); }
    CombatCollisionRecord* operator->() { return record.get(); }
    CombatCollisionRecord* get() { return record.get(); }
    // Registers a client as an attacker and does by hand what a pass would have prepared: counts,
    // the right to attack and the slot array. The count is the number of set bits, so a mask of 0
    // leaves the total at 0 even though the client is listed.
    void Attacks(FixtureClient* client, uint64_t mask) {
        const int i = record->clientCount++;
        record->clients[i] = &client->view;
        record->attackMasks[i] = mask;
        record->attackCounts[i] = __builtin_popcountll(mask);
        record->attackTotal += record->attackCounts[i];
        record->hitSlots = &slot;
        record->hitSlotCount = 1;
        record->canAttack = 1;
    }
    void Hurts(FixtureClient* client) {
        const int i = record->clientCount++;
        record->clients[i] = &client->view;
        // One is enough to mark the client as hurtable; a body with two spheres is entered with
        // the same count.
        record->hurtCounts[i] = 1;
        ++record->hurtTotal;
        // Index into the attacker's hit slots, which hold a single entry here, so 0 is the one
        // index that fits.
        record->victimIndex = 0;
    }
};

class CombatPair : public CreatureWorld {
protected:
    // The base world has to exist before the pools are made. Clearing the proxies and setting the
    // pass delta gives the tests the same start whatever ran before.
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier", "tFlyingSystem"}, 4);
        CombatOwnerProxies_Reset();
        CombatWindow_SetPassDelta(1.0f / 60.0f);
    }
    // Order matters: the soldiers lose their pointers to the move systems before those are
    // destroyed, and the world that holds the soldiers goes last.
    void TearDown() override {
        for (goSoldier* s : soldiers_) TypedHandle_Release(s->handle);
        for (auto& m : moves_) m->owner->moveSystem = nullptr;
        moves_.clear();
        CombatOwnerProxies_Reset();
        CreatureWorld::TearDown();
    }
    // Makes a soldier whose move system is owned by moves_; the soldier itself holds a plain
    // pointer to it. TearDown releases the handles gathered in soldiers_.
    goSoldier* Soldier(const char* name, const Mat44& placement = Mat44_Identity()) {
        goSoldier* s = MakeSoldier(name, nullptr, placement);
        moves_.emplace_back(new ms::MoveSystem(s));
        s->moveSystem = moves_.back().get();
        s->LoadBanterFacts(0);
        soldiers_.push_back(s);
        return s;
    }
    /// A running move with one attack window over the whole move.
    void Swinging(goSoldier* s, dc::tCollision* window) {
        window->On.Set(0.0f);
        window->Off.Set(1.0f);
        windowList_.push_back(window);
        // Set again after the push, because a growing vector may move its storage and leave the
        // earlier pointer dangling.
        move_.CollisionList.Set(windowList_.data(), uint32_t(windowList_.size()));
        info_.move = &move_;
        info_.progress = 0.5f;
        info_.duration = 1.0f;
        info_.rate = 1.0f;
        s->moveSystem->activeList.items[0] = &info_;
        s->moveSystem->activeList.count = 1;
    }

    testsupport::ThreadFrameStack frameStack{1u << 20};
    // The frame length comes first, followed by the part of the frame to test, here the whole of
    // it from 0 to 1.
    CombatInterval interval{1.0f / 60.0f, 0.0f, 1.0f, 0};
    std::vector<goSoldier*> soldiers_;
    std::vector<std::unique_ptr<ms::MoveSystem>> moves_;
    std::vector<dc::tCollision*> windowList_;
    dc::tMove move_{};
    ms::ActiveMoveInfo info_{};
};

TEST(SweptSpheres, TimeOfImpactCases) {
    const Vec4 o = Vec4_Set(0, 0, 0, 1);
    struct Case {
        const char* what;
        Vec4 a0, a1, b0, b1;
        // The expected value is the fraction of the frame at first touch, or -1 for no contact.
        // Head on, the centre travels 4 units from -2 and touches at -1, where the distance equals
        // the radii's sum of 1: 1 / 4 = 0.25. Two spheres that both move by 2 keep their distance
        // of 2 and never touch. A NaN position must give -1 too, not a NaN time.
        float ra, rb, expected;
    } cases[] = {
        {"overlapping at the start", o, o, Vec4_Set(0.5f, 0, 0, 1), Vec4_Set(0.5f, 0, 0, 1), 0.5f, 0.5f,
         0.0f},
        {"head on", Vec4_Set(-2, 0, 0, 1), Vec4_Set(2, 0, 0, 1), o, o, 0.5f, 0.5f, 0.25f},
        {"passing wide", Vec4_Set(-2, 0, 0, 1), Vec4_Set(2, 0, 0, 1), Vec4_Set(0, 3, 0, 1),
         Vec4_Set(0, 3, 0, 1), 0.5f, 0.5f, -1.0f},
        {"stopping short", Vec4_Set(-4, 0, 0, 1), Vec4_Set(-2, 0, 0, 1), o, o, 0.5f, 0.5f, -1.0f},
        {"no relative motion", Vec4_Set(-2, 0, 0, 1), Vec4_Set(0, 0, 0, 1), o, Vec4_Set(2, 0, 0, 1), 0.5f,
         0.5f, -1.0f},
        {"NaN", Vec4_Set(NAN, 0, 0, 1), Vec4_Set(2, 0, 0, 1), o, o, 0.5f, 0.5f, -1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SweptSpheres_TimeOfImpact(c.a0, c.a1, c.b0, c.b1, c.ra, c.rb), c.expected, 1e-5f)
            << c.what;
}

// Both the frame's reach and the widening are measured in move progress. A 1/20 s frame of a
// one-second move covers 0.05, so the window's end at 0.53 is widened to 0.58: progress 0.56 is
// inside and 0.6 is not. A 1/60 s frame from 0.5 reaches about 0.517, past the start at 0.51, and
// so opens the window without widening.
TEST(CombatWindow, LongFramesWidenUnlessTheWindowForbidsIt) {
    // A window of 0.02 of a one-second move, wholly inside a 1/20 s frame that starts before it.
    dc::tCollision window{};
    window.On.Set(0.51f);
    window.Off.Set(0.53f);
    ms::ActiveMoveInfo move{};
    move.progress = 0.5f;
    move.duration = 1.0f;
    move.rate = 1.0f;
    struct Case {
        float delta, progress;
        uint32_t flags;
        bool open;
    } cases[] = {
        {1.0f / 20.0f, 0.5f, 0, true},      // spans the window
        {1.0f / 20.0f, 0.56f, 0, true},     // after it: widened by delta / duration
        {1.0f / 20.0f, 0.56f, 0x40, false}, // flag 0x40: no widening
        {1.0f / 20.0f, 0.6f, 0, false},     // past the widening
        {1.0f / 60.0f, 0.56f, 0, false},    // a short frame is never widened
        {1.0f / 60.0f, 0.5f, 0, true},
    };
    for (const Case& c : cases) {
        window.Flags = c.flags;
        move.progress = c.progress;
        EXPECT_EQ(CombatWindow_IsOpen(window, CombatMoveClock_Of(move, c.delta), c.delta), c.open)
            << c.delta << " " << c.progress << " " << c.flags;
    }
    // A move of duration 0 would divide by zero; with the floor the result is 0.05 / 0.01 = 5.
    EXPECT_FLOAT_EQ(CombatWindow_Tolerance(0.05f, 0.0f, 0), 0.05f / 0.01f) << "duration floored at 0.01";
}

TEST_F(CombatPair, TheEarliestOfSeveralContactsReachesTheSlot) {
    // A sphere moving along +x past two hurt spheres: the nearer one is touched first.
    FixtureClient blade(nullptr, Mat44_Identity(), Mat44_Identity());
    blade.previous[0][0] = -3.0f;
    blade.Add(Vec4_Set(3, 0, 0, 1), 0.2f, kCombatSurfaceAttack);
    // Add has just written 3 into both frames, so the start of the sweep has to be put back here.
    blade.previous[0][0] = -3.0f;
    blade.view.previousBound = blade.view.currentBound = Vec4_Set(0, 0, 0, 3.5f);
    FixtureClient body(nullptr, Mat44_Identity(), Mat44_Identity());
    body.Add(Vec4_Set(1.5f, 0, 0, 1), 0.2f, kCombatSurfaceHurt);
    // The nearer sphere is added second, so a test that kept the first contact by index would
    // report byte 10 and fail. Touching this one takes 1.1 of the 6 units of travel, a time of
    // about 0.183; the sphere at +1.5 comes at 4.1 / 6, about 0.683.
    body.Add(Vec4_Set(-1.5f, 0, 0, 1), 0.2f, kCombatSurfaceHurt);
    FixtureRecord attacker, victim;
    CombatRegistryEntry entry{nullptr};
    attacker->registryEntry = &entry;
    attacker.Attacks(&blade, 1);
    victim.Hurts(&body);
    // TestPair takes no stack argument, so the offset is read before and after the call to see
    // that it released what it took from the thread's frame stack.
    const int32_t offset = frameStack.stack.offset;
    CombatCollisionRecord::TestPair(attacker.get(), victim.get(), interval);
    EXPECT_EQ(frameStack.stack.offset, offset) << "the contacts went with the bookmark";
    ASSERT_EQ(attacker.slot.used, 1);
    EXPECT_EQ(attacker.slot.victimSurfaceByte, 11) << "the sphere at -1.5";
    EXPECT_NEAR(attacker.slot.contactTime, (1.5f - 0.4f) / 6.0f, 1e-4f);
    // At the touch the blade's centre is at -1.9, and its radius of 0.2 puts the contact point at
    // -1.7, on the near side of the body's sphere.
    EXPECT_NEAR(Vec4_GetX(attacker.slot.point), -1.5f - 0.4f + 0.2f, 1e-4f);
    EXPECT_GT(Vec4_GetX(attacker.slot.relativeVelocity), 0.0f);
}

TEST_F(CombatPair, TheBroadPhaseWidensOnLongFramesOnly) {
    // Bounds 1 apart beyond the sum of their radii (2 and 1): only 1.5 × 2 + 1 reaches.
    FixtureClient blade(nullptr, Mat44_Identity(), Mat44_Identity());
    blade.Add(Vec4_Set(0, 0, 0, 1), 0.1f, kCombatSurfaceAttack);
    blade.view.previousBound = blade.view.currentBound = Vec4_Set(0, 0, 0, 2.0f);
    FixtureClient body(nullptr, Mat44_Identity(), Mat44_Identity());
    body.Add(Vec4_Set(0, 0, 0, 1), 0.1f, kCombatSurfaceHurt);
    // Centres 3.5 apart: a short frame compares that with 2 + 1 = 3 and drops the pair, a long one
    // with 3 + 1 = 4 and goes on to the spheres.
    body.view.previousTransform = body.view.currentTransform = Yaw(0, Vec4_Set(3.5f, 0, 0, 1));
    body.view.previousBound = body.view.currentBound = Vec4_Set(0, 0, 0, 1.0f);
    FixtureRecord attacker, victim;
    attacker.Attacks(&blade, 1);
    victim.Hurts(&body);
    int32_t counter = 0;
    CombatHit* head = nullptr;
    for (float frame : {1.0f / 60.0f, 1.0f / 20.0f}) {
        counter = 0;
        const CombatInterval i{frame, 0.0f, 1.0f, 0};
        // The spheres themselves never meet: the narrow phase is not widened.
        EXPECT_EQ(CombatClient_SweepPair(&blade.view, &body.view, attacker.get(), victim.get(), i, &head,
                                         &frameStack.stack, 1, &counter),
                  0);
    }
    // A sphere at the body's edge shows the broad phase let the long frame through.
    blade.Add(Vec4_Set(3.35f, 0, 0, 1), 0.1f, kCombatSurfaceAttack);
    // Add has grown the bound to 3.45, which would let the short frame through as well. Putting 2
    // back leaves a sphere outside its bound, so the result depends on the widening alone. The
    // spheres are 0.15 apart and their radii add up to 0.2, so they touch as soon as they are
    // compared.
    blade.view.previousBound = blade.view.currentBound = Vec4_Set(0, 0, 0, 2.0f);
    int32_t found[2];
    int n = 0;
    for (float frame : {1.0f / 60.0f, 1.0f / 20.0f}) {
        counter = 0;
        const CombatInterval i{frame, 0.0f, 1.0f, 0};
        found[n++] = CombatClient_SweepPair(&blade.view, &body.view, attacker.get(), victim.get(), i, &head,
                                            &frameStack.stack, 2, &counter);
    }
    EXPECT_EQ(found[0], 0) << "3.5 apart, 2 + 1 short";
    EXPECT_EQ(found[1], 1);
}

// The chord passes the pivot at cos(half angle). At 46 degrees that is about 0.921, which leaves
// 0.064 to a body at 0.985, more than the radii's sum of 0.04; the arc passes within 0.015. At 44
// degrees the arc would be as close, but the swing is below the limit and stays straight. At 180
// degrees the chord runs through the pivot itself, a full unit from the body.
TEST_F(CombatPair, FastSwingsPastFortyFiveDegreesFollowTheCurve) {
    // A blade one unit from its pivot swung about +y; a body on the arc's bisector, just outside
    // the chord: the straight sweep misses it and the curve finds it.
    struct Case {
        float degrees;
        float bodyDistance;
        float radius;
        bool curved;
    } cases[] = {
        {44.0f, 0.985f, 0.02f, false},
        {46.0f, 0.985f, 0.02f, true},
        {90.0f, 0.93f, 0.05f, true},
        {180.0f, 1.0f, 0.1f, true},
    };
    for (const Case& c : cases) {
        FixtureClient blade(nullptr, Mat44_Identity(), Yaw(c.degrees));
        blade.Add(Vec4_Set(0, 0, -1, 1), c.radius, kCombatSurfaceAttack);
        // At 180 degrees the two transforms alone fit a turn either way; the body at (-1, 0, 0)
        // lies on the side this direction points to.
        blade.directions[0] = Vec4_Set(-1, 0, 0, 0); // the swing's way at the start
        FixtureClient body(nullptr, Mat44_Identity(), Mat44_Identity());
        const float half = c.degrees * 0.5f * kPi / 180.0f;
        // Turning (0, 0, -1) by half the swing gives (-sin, 0, -cos), which puts the body on the
        // bisector of the arc.
        body.Add(Vec4_Set(-std::sin(half) * c.bodyDistance, 0, -std::cos(half) * c.bodyDistance, 1), c.radius,
                 kCombatSurfaceHurt);
        body.view.previousBound = body.view.currentBound = Vec4_Set(0, 0, 0, 2.0f);
        for (int matched = 0; matched < 2; ++matched) {
            // Fresh records for each run: a slot used by the previous run would refuse another
            // hit.
            FixtureRecord attacker, victim;
            attacker.Attacks(&blade, 1);
            // The curve is followed only when the window is matched, so the same swing without it
            // must miss even at 180 degrees.
            attacker->windowMatched = uint8_t(matched);
            victim.Hurts(&body);
            CombatCollisionRecord::TestPair(attacker.get(), victim.get(), interval);
            EXPECT_EQ(attacker.slot.used != 0, matched != 0 && c.curved)
                << c.degrees << " degrees, window matched " << matched;
            if (attacker.slot.used != 0) {
                // A time strictly between 0 and 1 shows that the contact was found on the way and
                // not at either end pose.
                EXPECT_GT(attacker.slot.contactTime, 0.0f);
                EXPECT_LT(attacker.slot.contactTime, 1.0f);
            }
        }
    }
}

TEST_F(CombatPair, ParentAndChildClientsAreNeverTested) {
    goGameObject* holder = Make("Holder");
    goGameObject* sword = Make("Sword");
    sword->transform.node.parent = holder;
    FixtureClient blade(sword, Mat44_Identity(), Mat44_Identity());
    blade.Add(Vec4_Set(0, 0, 0, 1), 0.5f, kCombatSurfaceAttack);
    FixtureClient body(holder, Mat44_Identity(), Mat44_Identity());
    body.Add(Vec4_Set(0, 0, 0, 1), 0.5f, kCombatSurfaceHurt);
    // Both directions are tried, the child striking its parent and the parent striking its child.
    // The spheres coincide, so the link between the objects is all that stops a hit.
    for (int swap = 0; swap < 2; ++swap) {
        blade.view.object = swap ? holder : sword;
        body.view.object = swap ? sword : holder;
        FixtureRecord attacker, victim;
        attacker.Attacks(&blade, 1);
        victim.Hurts(&body);
        CombatCollisionRecord::TestPair(attacker.get(), victim.get(), interval);
        EXPECT_EQ(attacker.slot.used, 0) << swap;
    }
    // With the link cut, the same geometry must hit; otherwise the loop above would prove nothing.
    // The objects are put back too, since the last round left them swapped.
    sword->transform.node.parent = nullptr;
    blade.view.object = sword;
    body.view.object = holder;
    FixtureRecord attacker, victim;
    attacker.Attacks(&blade, 1);
    victim.Hurts(&body);
    CombatCollisionRecord::TestPair(attacker.get(), victim.get(), interval);
    EXPECT_EQ(attacker.slot.used, 1) << "unrelated objects";
}

TEST_F(CombatPair, IndicesPastTheMasksAreNoVolumes) {
    FixtureClient blade(nullptr, Mat44_Identity(), Mat44_Identity());
    blade.Add(Vec4_Set(0, 0, 0, 1), 0.5f, kCombatSurfaceAttack);
    blade.view.shapeCount = 200; // a count past the masks reads no further than 64
    FixtureClient body(nullptr, Mat44_Identity(), Mat44_Identity());
    // The spheres coincide and carry attack and hurt flags, so the flags on a surface are not
    // enough: the record's attack mask decides whether a sphere may strike.
    body.Add(Vec4_Set(0, 0, 0, 1), 0.5f, kCombatSurfaceHurt | kCombatSurfaceAttack);
    body.view.shapeCount = 1;
    blade.view.shapeCount = 1;
    FixtureRecord attacker, victim;
    attacker.Attacks(&blade, 0); // no bit: nothing attacks
    victim.Hurts(&body);
    CombatCollisionRecord::TestPair(attacker.get(), victim.get(), interval);
    EXPECT_EQ(attacker.slot.used, 0);
}

// Starts from a pair that is accepted, then changes one condition at a time and restores it, so
// that each refusal has a single cause.
TEST_F(CombatPair, AcceptanceFollowsTheCreatureRules) {
    goSoldier* hero = Soldier("Hero");
    goSoldier* prop = Soldier("Prop", Yaw(0, Vec4_Set(0.5f, 0, 0, 1)));
    dc::tCollision window{};
    window.PartFlags = 0x8;
    window.Flags = kFHitFriendly | kFHitFriendlyForceDamage; // no faction table: a friendly pair
    Swinging(hero, &window);
    // The hero's blade sphere (id 4) is a right-hand volume; the prop's body (id 7) is back only.
    dc::tCollisionSphere bladeSphere{}, bodySphere{};
    // The ID ties this definition to the client's sphere added with id 4 below; the part flags of
    // a hit are found through that link, as are the prop's through id 7.
    bladeSphere.ID = 4;
    bladeSphere.PartFlags = 0x8;
    bodySphere.ID = 7;
    bodySphere.PartFlags = kCombatVolumeBackOnly;
    dc::tCollisionSphere* heroSpheres[] = {&bladeSphere};
    dc::tCollisionSphere* propSpheres[] = {&bodySphere};
    dc::tCombat heroSet{}, propSet{};
    heroSet.CollisionSphereList.Set(heroSpheres, 1);
    propSet.CollisionSphereList.Set(propSpheres, 1);
    hero->moveSystem->moveSet = &heroSet;
    prop->moveSystem->moveSet = &propSet;

    FixtureClient blade(hero->gameObject, Mat44_Identity(), Yaw(0, Vec4_Set(1, 0, 0, 1)));
    blade.Add(Vec4_Set(0, 0, 0, 1), 0.3f, kCombatSurfaceAttack, 4);
    FixtureClient body(prop->gameObject, Yaw(0, Vec4_Set(0.5f, 0, 0, 1)), Yaw(0, Vec4_Set(0.5f, 0, 0, 1)));
    body.Add(Vec4_Set(0, 0, 0, 1), 0.3f, kCombatSurfaceHurt, 7);
    // Builds new records on each call, so the slot starts unused, and returns the slot by value
    // because the records die with the call. The clients, window and soldiers are captured by
    // reference, so changes made between calls take effect.
    auto run = [&] {
        FixtureRecord attacker, victim;
        attacker->owner = hero;
        attacker.Attacks(&blade, 1);
        victim->owner = prop;
        victim.Hurts(&body);
        CombatCollisionRecord::TestPair(attacker.get(), victim.get(), interval);
        return attacker.slot;
    };
    CombatHit hit = run();
    ASSERT_EQ(hit.used, 1) << "both face -z: the hero stands behind the prop";
    EXPECT_EQ(hit.contact.collision, &window);
    EXPECT_EQ(hit.contact.victimCreature, prop);
    EXPECT_EQ(hit.attacker.creature, hero);
    EXPECT_EQ(hit.attacker.volumeFlags, 0x8u);
    EXPECT_EQ(hit.victimVolumeFlags, uint32_t(kCombatVolumeBackOnly));

    // Turns the prop's object but not the client's transforms. The spheres still touch exactly as
    // before, so only the acceptance rule can refuse the hit.
    prop->gameObject->transform.SetWorldMatrix(Yaw(180, Vec4_Set(0.5f, 0, 0, 1)));
    EXPECT_EQ(run().used, 0) << "a back-only volume struck from the front";
    prop->gameObject->transform.SetWorldMatrix(Yaw(0, Vec4_Set(0.5f, 0, 0, 1)));

    // The window's part flags are 0x8, and 0x4 & 0x8 is 0, so no open window covers the sphere.
    bladeSphere.PartFlags = 0x4;
    EXPECT_EQ(run().used, 0) << "no window reaches a left-hand volume";
    bladeSphere.PartFlags = 0x8;

    window.Flags = 0;
    EXPECT_EQ(run().used, 0) << "a friendly pair without the friendly flags";
    window.Flags = kFHitFriendly | kFHitFriendlyForceDamage;

    // An attacker under a damage owner is credited as the owner, whose windows decide.
    goSoldier* boss = Soldier("Boss");
    // The hero's own window is still open here, yet the hit is refused, because the windows are
    // looked up on the damage owner.
    hero->SetDamageOwner(boss);
    EXPECT_EQ(run().used, 0) << "the owner runs no attack";
    // The copied list refers to the same running move, so the boss now has the hero's open window,
    // and the line below gives it the sphere set that holds id 4.
    boss->moveSystem->activeList = hero->moveSystem->activeList;
    boss->moveSystem->moveSet = &heroSet;
    EXPECT_EQ(run().used, 1);
    hero->SetDamageOwner(nullptr);
}

TEST_F(CombatPair, OwnerProxiesStandForTheirCreature) {
    goSoldier* hero = Soldier("Hero");
    goGameObject* axe = Make("Axe");
    EXPECT_EQ(CombatOwner_Resolve(axe), axe);
    ASSERT_TRUE(CombatOwnerProxies_Add(axe, hero->gameObject));
    EXPECT_EQ(CombatOwner_Resolve(axe), hero->gameObject);
    CombatParticipant p;
    // Given just the object, the participant finds its creature through the proxy's owner but
    // keeps the axe as the object that struck.
    CombatParticipant_Init(&p, nullptr, axe, nullptr, kCombatPrimitiveSubShape);
    EXPECT_EQ(p.creature, hero);
    EXPECT_EQ(p.object, axe);
    // Starts at 1 because the axe already holds one entry. The loop fills the list exactly, and
    // the refused add after it must leave the count unchanged. The rocks stay registered until
    // TearDown resets the list.
    for (int i = 1; i < kCombatOwnerProxyCapacity; ++i)
        EXPECT_TRUE(CombatOwnerProxies_Add(Make("Rock"), nullptr));
    EXPECT_FALSE(CombatOwnerProxies_Add(Make("Rock"), nullptr)) << "the seventeenth";
    EXPECT_EQ(CombatOwnerProxies_Count(), kCombatOwnerProxyCapacity);
    EXPECT_TRUE(CombatOwnerProxies_Remove(axe));
    EXPECT_FALSE(CombatOwnerProxies_Find(axe));
    EXPECT_EQ(CombatOwner_Resolve(axe), axe);
}

// A registration is identified by function and context together: the same function is added five
// times, and a removal with an unknown context fails without touching the others.
TEST_F(CombatPair, CallbackListsHoldFiveAndSwapOnRemove) {
    goSoldier* hero = Soldier("Hero");
    CombatHitCallbacks& lists = hero->combatHitCallbacks;
    static int calls[6];
    // The context points into calls, so subtracting the array's start gives the index of the
    // counter to raise. A lambda without captures is needed for the function pointer, and it can
    // reach calls because that array is static.
    auto f = reinterpret_cast<CombatHitCallbacks::Function>(
        +[](CombatHit*, int32_t, void* c) { ++calls[static_cast<int*>(c) - calls]; });
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(lists.Add(kCombatContactFilters, f, &calls[i]));
    EXPECT_FALSE(lists.Add(kCombatContactFilters, f, &calls[5])) << "the sixth";
    EXPECT_FALSE(lists.Remove(kCombatContactFilters, f, &calls[5]));
    EXPECT_TRUE(lists.Remove(kCombatContactFilters, f, &calls[1]));
    EXPECT_EQ(lists.contexts[kCombatContactFilters][1], &calls[4]) << "the last moved into its place";
    // The callbacks run even with a null contact list and a count of 0. Four are left after the
    // removal, so the counters add up to 4 and the removed one stays at 0.
    CombatHitCallbacks_FilterContacts(hero, nullptr, 0);
    EXPECT_EQ(calls[0] + calls[1] + calls[2] + calls[3] + calls[4], 4);
    EXPECT_EQ(calls[1], 0);
    lists.Reset();
    EXPECT_EQ(lists.counts[0], 0);
}

TEST(CombatHits, TheClosestIsTheFirstOfTheSmallestValidTime) {
    CombatHit hits[4]{};
    const float times[] = {0.5f, 0.2f, 0.2f, 0.1f};
    for (int i = 0; i < 4; ++i) {
        hits[i].contactTime = times[i];
        hits[i].valid = i != 3;
    }
    EXPECT_EQ(CombatHit_FindClosest(hits, 4), &hits[1]);
    EXPECT_EQ(CombatHit_FindClosest(hits, 0), nullptr);
}

TEST_F(CombatPair, CanHitFollowsTheSidesAndTheSlot) {
    goSoldier* a = Soldier("A");
    goSoldier* b = Soldier("B");
    FixtureRecord attacker, victim;
    attacker->owner = a;
    attacker->hitSlots = &attacker.slot;
    attacker->hitSlotCount = 1;
    victim->owner = b;
    victim->victimIndex = 0;
    EXPECT_FALSE(attacker->CanHit(*victim.get())) << "no faction table: a friendly pair";
    // Lets the attacker hit its own side, which is how a pair without a faction table counts.
    attacker->hitsFriendly = 1;
    EXPECT_TRUE(attacker->CanHit(*victim.get()));
    attacker.slot.used = 1;
    EXPECT_FALSE(attacker->CanHit(*victim.get())) << "one hit per victim a frame";
    attacker.slot.used = 0;
    // A victim without an owner has no side to compare, so it can be hit even with the friendly
    // flag cleared again.
    victim->owner = nullptr;
    attacker->hitsFriendly = 0;
    EXPECT_TRUE(attacker->CanHit(*victim.get())) << "a victim without owner";
    // A negative index means the victim has no slot in the attacker's array, so there is nowhere
    // to store a hit.
    victim->victimIndex = -1;
    EXPECT_FALSE(attacker->CanHit(*victim.get()));
}

TEST_F(CombatPair, StanceOverridesFallBackOnlyWhenUnset) {
    goSoldier* s = Soldier("Stance");
    dc::tCombatStance stance{};
    stance.DefaultAttackerCombatFaceImpulseRedirectPercent = 0.25f;
    stance.DefaultAttackerCombatFaceImpulseRedirectRandomRange = 0.5f;
    stance.DefaultVictimResistCombatFaceImpulseRedirect = 1;
    stance.DefaultCanBouncePendulum = 1;
    stance.DefaultCanHitPendulum = 1;
    s->moveSystem->stance = &stance;
    EXPECT_FLOAT_EQ(goSoldier_GetAttackerCombatFaceImpulseRedirectPercent(s), 0.25f);
    EXPECT_FLOAT_EQ(goSoldier_GetAttackerCombatFaceImpulseRedirectRandomRange(s), 0.5f);
    EXPECT_TRUE(goSoldier_GetCanHitPendulum(s));
    // 0 is a real value, 255 reads true.
    goSoldier_SetRedirectPercentOverride(s, 0.0f);
    goSoldier_SetVictimResistOverride(s, 0);
    goSoldier_SetCanBouncePendulumOverride(s, 0);
    goSoldier_SetCanHitPendulumOverride(s, 255);
    // With the stance's default at 0, the true result below can come only from the override of
    // 255; once that is cleared, the same getter returns false.
    stance.DefaultCanHitPendulum = 0;
    EXPECT_FLOAT_EQ(goSoldier_GetAttackerCombatFaceImpulseRedirectPercent(s), 0.0f);
    EXPECT_FALSE(goSoldier_GetVictimResistCombatFaceImpulseRedirect(s));
    EXPECT_FALSE(goSoldier_GetCanBouncePendulum(s));
    EXPECT_TRUE(goSoldier_GetCanHitPendulum(s));
    goSoldier_ClearRedirectPercentOverride(s);
    goSoldier_ClearVictimResistOverride(s);
    goSoldier_ClearCanBouncePendulumOverride(s);
    goSoldier_ClearCanHitPendulumOverride(s);
    EXPECT_FLOAT_EQ(goSoldier_GetAttackerCombatFaceImpulseRedirectPercent(s), 0.25f);
    EXPECT_TRUE(goSoldier_GetVictimResistCombatFaceImpulseRedirect(s));
    EXPECT_TRUE(goSoldier_GetCanBouncePendulum(s));
    EXPECT_FALSE(goSoldier_GetCanHitPendulum(s));
    // The stance is a local of this test, so the move system must let go of it before it goes out
    // of scope.
    s->moveSystem->stance = nullptr;
    EXPECT_FALSE(goSoldier_HasDrivingController(s->gameObject)) << "no controller";
}

TEST_F(CombatPair, WallSyncSpotsGoToTheFirstAndResetsComeLast) {
    goSoldier* a = Soldier("A");
    goSoldier* b = Soldier("B");
    goSoldier* c = Soldier("C", Yaw(0, Vec4_Set(10, 0, 0, 1)));
    // The radius a standing creature takes up when a spot is compared with its position.
    for (goSoldier* s : {a, b, c}) s->stance.radius = 0.5f;
    auto handle = [](goSoldier* s) {
        TypedHandle h = 0;
        s->GetControllerHandle(&h);
        return h;
    };
    // Spots at z = 5, away from the creatures (a and b at the origin, c at x = 10).
    auto probe = [](float x, float radius, float z = 5.0f) {
        return WallSyncProbe{Vec4_Set(x, 0, z, 1), Vec4_Set(-1, 0, 0, 0), 7, 1.0f, radius, 2, 0};
    };
    // a and b on one spot: a was first. c's spot is 1 from a's, the sum of the radii: free.
    ASSERT_TRUE(WallSyncProbe_Queue(probe(0.0f, 0.5f), handle(a)));
    ASSERT_TRUE(WallSyncProbe_Queue(probe(0.2f, 0.5f), handle(b)));
    ASSERT_TRUE(WallSyncProbe_Queue(probe(1.0f, 0.5f), handle(c)));
    // The spots of a and b are 0.2 apart, less than the radii's sum of 1, so the earlier probe
    // wins. The spot of c is 0.8 from that of b and still free, so a refused spot does not block
    // the ones queued after it.
    WallSyncProbe_ResolveAll();
    EXPECT_EQ(a->wallSyncFree, 1);
    EXPECT_EQ(b->wallSyncFree, 0);
    EXPECT_EQ(c->wallSyncFree, 1) << "touching exactly at the sum of the radii";
    EXPECT_EQ(a->wallSyncValue, 7u);
    EXPECT_EQ(a->wallSyncSide, 2);
    EXPECT_EQ(WallSyncProbe_QueuedProbes(), 0);

    // A spot on another creature is taken; a reset in the same frame wins over the probe.
    ASSERT_TRUE(WallSyncProbe_Queue(probe(10.2f, 0.5f, 0.0f), handle(a)));
    WallSyncProbe_ResolveAll();
    EXPECT_EQ(a->wallSyncFree, 0) << "c stands there";
    ASSERT_TRUE(WallSyncProbe_Queue(probe(0.0f, 0.5f), handle(b)));
    // The probe alone would have left value 7 and a normal of (-1, 0, 0). After the reset the
    // value is 0 and the normal points along +z.
    ASSERT_TRUE(WallSyncProbe_QueueReset(handle(b)));
    WallSyncProbe_ResolveAll();
    EXPECT_EQ(b->wallSyncValue, 0u);
    EXPECT_EQ(Vec4_GetZ(b->wallSyncNormal), 1.0f);
}

TEST_F(CombatPair, WallSyncPartnersNeverBlockAndTheMoveCodesHitsAreResolvedWithTheQueue) {
    goSoldier* a = Soldier("A");
    goSoldier* partner = Soldier("Partner", Yaw(0, Vec4_Set(0, 0, 5, 1)));
    goSoldier* b = Soldier("B", Yaw(0, Vec4_Set(20, 0, 0, 1)));
    for (goSoldier* s : {a, partner, b}) s->stance.radius = 0.5f;
    TypedHandle ha = 0, hb = 0;
    a->GetControllerHandle(&ha);
    b->GetControllerHandle(&hb);
    const WallSyncProbe onPartner{Vec4_Set(0, 0, 5, 1), Vec4_UnitZ(), 3, 1.0f, 0.5f, 1, 0};
    ASSERT_TRUE(WallSyncProbe_Queue(onPartner, ha));
    WallSyncProbe_ResolveAll();
    EXPECT_EQ(a->wallSyncFree, 0) << "a stranger stands there";
    ms::SyncMove record(GameObjectId_Of(a->gameObject));
    // One entry naming the partner is what exempts it; the spot and both radii are the same as in
    // the refused probe above.
    record.entries[0].handle = GameObjectId_Of(partner->gameObject);
    record.count = 1;
    ASSERT_TRUE(ms::SyncMove_Bind(a, &record));
    ASSERT_TRUE(WallSyncProbe_Queue(onPartner, ha));
    WallSyncProbe_ResolveAll();
    EXPECT_EQ(a->wallSyncFree, 1) << "the synchronised-move partner does not block";
    // The bound record is a local, so it is unbound before it goes out of scope.
    ms::SyncMove_Bind(a, nullptr);

    // The move code's hit (its own list) joins the queue behind the probe queued first, which
    // takes the spot; the list is emptied.
    ms::Probes_InstallRay(
        [](Vec4 from, Vec4, uint32_t, uint32_t, uint64_t, goGameObject*, ms::ProbeHit* hit) {
            hit->point = Vec4_Set(Vec4_GetX(from), 0, Vec4_GetZ(from) - 2.0f, 1);
            hit->normal = Vec4_UnitZ();
            hit->distance = 2.0f;
            return true;
        });
    ms::WallProbeResult hit;
    ASSERT_EQ(ms::Soldier_ProbeWall(b, 3.0f, 1.0f, ms::kWallProbeForwards, 0.7f, &hit), 1);
    ms::Probes_InstallRay(nullptr);
    ASSERT_TRUE(WallSyncProbe_Queue(WallSyncProbe{hit.point, hit.normal, 9, 2.0f, 0.5f, 1, 0}, ha));
    // Joins the move code's list to the queue and resolves both together. The probe of a aims at
    // the same point and is ahead, so b is refused, but its distance, side and position are
    // written all the same.
    WallProbeResults_Apply();
    EXPECT_EQ(a->wallSyncFree, 1);
    EXPECT_EQ(b->wallSyncFree, 0) << "a was queued first";
    EXPECT_FLOAT_EQ(b->wallSyncDistance, 2.0f);
    EXPECT_EQ(b->wallSyncSide, 1);
    EXPECT_FLOAT_EQ(Vec4_GetZ(b->wallSyncPosition), -2.0f);
    EXPECT_EQ(ms::WallProbeResults_Count(), 0);
    EXPECT_EQ(WallSyncProbe_QueuedProbes(), 0);
}

// Each thread offers 6 probes: one thread gets all 6 in, two offer 12 and eight offer 48, and in
// both cases 10 are accepted. Which thread wins a slot is left open; only the totals are fixed.
TEST_F(CombatPair, WallSyncProducersOnManyThreadsClaimTenSlots) {
    goSoldier* a = Soldier("A");
    TypedHandle h = 0;
    a->GetControllerHandle(&h);
    for (int threads : {1, 2, 4, 8}) {
        // Each std::thread frees its own state as it ends, into the test's unlocked heap.
        std::atomic<int> accepted{0};
        std::vector<std::thread> producers;
        for (int t = 0; t < threads; ++t)
            producers.emplace_back([&] {
                for (int i = 0; i < 6; ++i)
                    if (WallSyncProbe_Queue(
                            WallSyncProbe{Vec4_Set(float(i), 0, 0, 1), Vec4_UnitZ(), 1, 0, 0.1f, 1, 0}, h))
                        accepted.fetch_add(1);
            });
        // All producers must have ended before the counts are compared and the queue is resolved,
        // or a late probe would change the totals.
        for (std::thread& p : producers) p.join();
        EXPECT_EQ(accepted.load(), std::min(10, 6 * threads))
            << threads << " threads: the eleventh is refused";
        EXPECT_EQ(WallSyncProbe_QueuedProbes(), std::min(10, 6 * threads));
        // Empties the queue for the next round, which would otherwise start with its slots taken.
        WallSyncProbe_ResolveAll();
        EXPECT_EQ(WallSyncProbe_QueuedProbes(), 0);
    }
}

// Takes two creatures through the steps of a pass by hand: start, fill and accept the records,
// give out hit slots, test the pairs, then apply the hits. Damage of 25 must turn the prop's 100
// into 75 once, although the pairs are tested twice.
TEST_F(CombatPair, ThePassAppliesEachFoundHitOnceThroughTheHitPipeline) {
    ms::MeterHooks meters{};
    // Returns the base value unchanged, so the meter's maximum is exactly 100 and the expected
    // health needs no modifiers.
    meters.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
    ms::MeterHooks_Install(&meters);
    dc::tMeterBase health{};
    health.Max.Base = 100.0f;
    goSoldier* hero = Soldier("Hero");
    goSoldier* prop = Soldier("Prop", Yaw(0, Vec4_Set(0.5f, 0, 0, 1)));
    for (goSoldier* s : {hero, prop}) {
        s->meterRecords[0].definition = &health;
        s->meterRecords[0].value = 100.0f;
        // Registers each soldier for death handling; the entries are removed by controller handle
        // at the end of the test.
        s->InitDeathRecord([](goSoldier*, bool*) { return true; });
    }
    dc::tCollision window{};
    window.PartFlags = 0x8;
    window.Flags = kFHitFriendly | kFHitFriendlyForceDamage;
    window.Damage.Set(25.0f);
    Swinging(hero, &window);
    dc::tCollisionSphere blade{};
    blade.ID = 4;
    blade.PartFlags = 0x8;
    dc::tCollisionSphere* spheres[] = {&blade};
    dc::tCombat set{};
    set.CollisionSphereList.Set(spheres, 1);
    hero->moveSystem->moveSet = &set;
    // Both take part as attackers and victims; only the hero's window is open.
    FixtureClient heroBody(hero->gameObject, Mat44_Identity(), Yaw(0, Vec4_Set(1, 0, 0, 1)));
    heroBody.Add(Vec4_Set(0, 0, 0, 1), 0.3f, kCombatSurfaceAttack, 4);
    FixtureClient propBody(prop->gameObject, Yaw(0, Vec4_Set(0.5f, 0, 0, 1)),
                           Yaw(0, Vec4_Set(0.5f, 0, 0, 1)));
    propBody.Add(Vec4_Set(0, 0, 0, 1), 0.3f, kCombatSurfaceHurt, 7);
    // The struck sphere's surface (id 7) and the window's events make the hit's material effect.
    const uint8_t propSurface[8] = {7};
    const uint8_t* propSurfaces[] = {propSurface};
    propBody.view.surfaces = propSurfaces;
    window.MFXSwitches.SwitchList[0] = 700;
    static std::vector<HitMaterialRequest> effects;
    effects.clear();
    // Starts from the installed set and replaces one hook, so the other neighbours behave as
    // before.
    HitNeighbours neighbours = HitNeighbours_Get();
    neighbours.queueMaterialEffect = [](const HitMaterialRequest& r) { effects.push_back(r); };
    HitNeighbours_Install(&neighbours);
    static int dealt, taken;
    // The counters are static because the callbacks capture nothing, and are cleared here so that
    // a repeated run starts at zero.
    dealt = taken = 0;
    auto onDealt = +[](const CombatHit*, const HitResult*, void*) { ++dealt; };
    auto onTaken = +[](const CombatHit*, const HitResult*, void*) { ++taken; };
    ASSERT_TRUE(hero->combatHitCallbacks.Add(
        kCombatHitsDealt, reinterpret_cast<CombatHitCallbacks::Function>(onDealt), nullptr));
    ASSERT_TRUE(prop->combatHitCallbacks.Add(
        kCombatHitsTaken, reinterpret_cast<CombatHitCallbacks::Function>(onTaken), nullptr));

    CombatCollisionManager pass;
    pass.Reset();
    const int32_t offset = frameStack.stack.offset;
    // The record is set up from its creature first; clients, masks and totals come next, and
    // acceptance last, because it sorts the record into attackers and hurtables by what it then
    // holds. The hero has no hurt volume and the prop no attack, so each counts on one side only.
    for (auto [soldier, client, attacks] :
         {std::tuple{hero, &heroBody, true}, std::tuple{prop, &propBody, false}}) {
        CombatCollisionRecord* r = pass.StartRecord(&frameStack.stack);
        ASSERT_NE(r, nullptr);
        CombatCollisionRecord_InitForCreature(r, soldier, 1.0f / 60.0f);
        r->clients[0] = &client->view;
        r->clientCount = 1;
        if (attacks) {
            r->attackMasks[0] = 1;
            r->attackCounts[0] = r->attackTotal = 1;
        } else {
            r->hurtCounts[0] = r->hurtTotal = 1;
        }
        pass.AcceptRecord(&frameStack.stack, r, false);
    }
    ASSERT_EQ(pass.recordCount, 2);
    EXPECT_EQ(pass.attackerCount, 1) << "the prop runs no move: it cannot attack";
    EXPECT_EQ(pass.hurtableCount, 1);
    for (int32_t i = 0; i < pass.recordCount; ++i) {
        CombatCollisionRecord* r = pass.records[i];
        if (r->wantsHitSlots == 0) continue;
        // One slot is enough for the single hurtable record. Nothing constructs a CombatHit in
        // this block, so the used mark has to be cleared by hand before the pair test reads it.
        r->hitSlots = static_cast<CombatHit*>(CombatFrame_Alloc(&frameStack.stack, sizeof(CombatHit), 16));
        r->hitSlots[0].used = 0;
        r->hitSlotCount = 1;
    }
    pass.TestAll(1.0f / 60.0f);
    pass.TestAll(1.0f / 60.0f); // the slot is used: no second contact this frame
    // The contacts so far sit in the slots; health, callbacks and material effects change here.
    pass.DispatchHits();
    EXPECT_EQ(pass.hitsApplied, 1);
    EXPECT_FLOAT_EQ(prop->meterRecords[0].value, 75.0f);
    EXPECT_FLOAT_EQ(hero->meterRecords[0].value, 100.0f);
    EXPECT_EQ(dealt, 1);
    EXPECT_EQ(taken, 1);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].surfaceId, 7u);
    EXPECT_EQ(effects[0].tags[0], 700);
    EXPECT_EQ(effects[0].tags[1], 525);
    EXPECT_EQ(effects[0].tags[2], 551);
    EXPECT_EQ(effects[0].surfaceObjectId, GameObjectId_Of(prop->gameObject));
    // Takes the test's hook out again so that later hits do not write to this test's list.
    neighbours.queueMaterialEffect = nullptr;
    HitNeighbours_Install(&neighbours);
    // Gives back the records and hit slots taken since the offset was saved; the pass must not be
    // used after this.
    frameStack.stack.offset = offset;
    for (goSoldier* s : {hero, prop}) {
        TypedHandle key = 0;
        s->GetControllerHandle(&key);
        CreatureDeath_Remove(key);
    }
    ms::MeterHooks_Install(nullptr);
}

// Hits found outside the pair tests (a concussion's) wait in the pass's queue: its hit tests run
// inside the pass, each queued hit reaches the struck creature once through the hit pipeline, a
// hit queued between passes waits for the next, and a full queue refuses the rest.
TEST_F(CombatPair, QueuedHitsAreAppliedOnceByThePassAndTheQueueIsBounded) {
    ms::MeterHooks meters{};
    meters.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
    ms::MeterHooks_Install(&meters);
    dc::tMeterBase health{};
    health.Max.Base = 100.0f;
    goSoldier* prop = Soldier("Prop", Yaw(0, Vec4_Set(0.5f, 0, 0, 1)));
    prop->meterRecords[0].definition = &health;
    prop->meterRecords[0].value = 100.0f;
    prop->InitDeathRecord([](goSoldier*, bool*) { return true; });
    // The hook and the callback below capture nothing, so what they use is static. The values are
    // assigned afresh because a static keeps its contents when the test is repeated.
    static dc::tCollision window{};
    window = dc::tCollision{};
    window.Damage.Set(25.0f);
    static CombatHit hit{};
    hit = CombatHit{};
    hit.contact.collision = &window;
    hit.contact.victimCreature = prop;
    hit.contact.definitionIndex = -1;
    hit.victim.owner = hit.victim.object = prop->gameObject;
    hit.victim.creature = prop;
    hit.point = Vec4_Set(0.5f, 1, 0, 1);
    hit.normal = Vec4_Set(-1, 0, 0, 0);
    hit.used = 1;
    static int taken;
    static goSoldier* attacker;
    taken = 0;
    // Set to a real soldier first, so the null found after the pass must have been written by the
    // callback.
    attacker = prop;
    auto onTaken = +[](const CombatHit* h, const HitResult*, void*) {
        ++taken;
        attacker = h->attacker.creature;
    };
    ASSERT_TRUE(prop->combatHitCallbacks.Add(
        kCombatHitsTaken, reinterpret_cast<CombatHitCallbacks::Function>(onTaken), nullptr));

    CombatCollisionManager pass;
    pass.Reset();
    static int tests;
    tests = 0;
    // Called from inside Update, so the hit it pushes is applied by that same pass and the queue
    // is empty again when Update returns.
    pass.queueHitTests = +[] {
        ++tests;
        ASSERT_TRUE(CombatHitQueue_Push(hit));
    };
    pass.Update(1.0f / 60.0f);
    EXPECT_EQ(tests, 1);
    EXPECT_EQ(taken, 1) << "one queued hit, heard once";
    EXPECT_EQ(attacker, nullptr) << "no creature made it";
    EXPECT_FLOAT_EQ(prop->meterRecords[0].value, 75.0f);
    EXPECT_EQ(CombatHitQueue_Count(), 0) << "the pass empties its queue";

    // With the hook gone, the second pass can apply nothing but the hit pushed between the passes,
    // which takes the meter from 75 to 50.
    pass.queueHitTests = nullptr;
    ASSERT_TRUE(CombatHitQueue_Push(hit)); // between passes
    EXPECT_EQ(taken, 1) << "nothing is applied before the pass";
    pass.Update(1.0f / 60.0f);
    EXPECT_EQ(taken, 2);
    EXPECT_FLOAT_EQ(prop->meterRecords[0].value, 50.0f);

    for (int32_t i = 0; i < kCombatHitQueueCapacity; ++i) ASSERT_TRUE(CombatHitQueue_Push(hit)) << i;
    EXPECT_FALSE(CombatHitQueue_Push(hit)) << "the queue holds " << kCombatHitQueueCapacity;
    EXPECT_EQ(CombatHitQueue_Count(), kCombatHitQueueCapacity);
    // Reset discards the waiting hits instead of applying them, which also leaves the queue empty
    // for other tests.
    pass.Reset();
    EXPECT_EQ(CombatHitQueue_Count(), 0) << "a level change drops what waits";
    TypedHandle key = 0;
    prop->GetControllerHandle(&key);
    CreatureDeath_Remove(key);
    ms::MeterHooks_Install(nullptr);
}

} // namespace
} // namespace gotest
