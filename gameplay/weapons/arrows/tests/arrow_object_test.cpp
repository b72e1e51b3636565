/*
 * Flies arrows through a small in-memory world and checks what they did from the calls that world
 * recorded. The fixture installs a table of callbacks, builds an arrow from a shared record and
 * steps it at 30 Hz, while spawns, placements, hits, damage and events come back through the
 * callbacks into namespace-level lists. Many tests are tables: for a row, SetUp resets the lists,
 * the record's basics and the world, the row's settings go in, the arrow flies, and the lists are
 * compared. SetUp also puts the plain callbacks back, so row settings and a test's own callbacks
 * have to follow it. The push and stick-frame maths are called directly, without a world.
 */
#include "gameplay/weapons/arrows/arrow.h"
#include "gameplay/weapons/arrows/tests/arrow_package.h"

#include "gameobjects/creatures/hits/hit_types.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace arrows {
namespace {

// Surface records as the collision data stores them: part id byte 0, flags 4..7, kind byte 8.
struct Surface {
    // Zero-filled, so bytes the constructor does not write read as zero, and aligned to 8 so the
    // record can be read through wider types.
    alignas(8) uint8_t bytes[40] = {};
    Surface(uint8_t part, uint32_t flags, uint8_t kind = 0) {
        bytes[0] = part;
        // Copied bytewise because the array holds uint8_t; the flags land in the machine's own
        // byte order, as a 32-bit read at offset 4 expects.
        std::memcpy(bytes + 4, &flags, sizeof flags);
        bytes[8] = kind;
    }
};
// The surface a Creature gets unless a test gives it another: part 0 with the hittable flag.
// Without that flag a creature's shape lets the arrow by, as the "shell" row of the surface test
// shows.
const Surface kHurt(0, kArrowSurfaceHittablePart);

// A small world: a floor at y = 0 (the bare world, id 0), spherical creatures, walls at
// z = const, and the objects the arrows spawn.
struct Object {
    // The name hash handed to spawn, kept so a test can compare it with a hash of the expected
    // name.
    uint64_t name;
    ArrowFrame frame;
    float opacity = 1;
    int32_t timeGroup = 0;
    uint64_t parent = 0;
    int32_t placed = 0; // matrices written
    int32_t joint = -1;
    // Records whether attach was given a frame at all. The local frame has a default value either
    // way, so it could not tell the two cases apart by itself.
    bool hasLocal = false;
    ArrowFrame local;
    bool released = false;
    // Stays at -1 until the object is released, then holds the fade time passed to release.
    float fade = -1;
};
// The tables fill this by position in braces, so a new field belongs at the end, with a default,
// or existing rows change meaning.
struct Creature {
    uint64_t id;
    F3 centre;
    float radius;
    int32_t joint = -1; // struck joint of its skeleton
    // Borrowed, not owned: the surface record has to outlive the flights that may strike this
    // creature.
    const uint8_t* surface = kHurt.bytes;
};
struct Wall {
    uint64_t id;
    float z;
    const uint8_t* surface = nullptr;
};
// The two ids change roles with the kind of call. For a creature hit the receiver is the creature
// and the other is the shooter; for a world hit the receiver is the shooter and the other is the
// object struck, 0 for the bare floor. The point is filled in for world hits alone.
struct HitCall {
    bool world;
    uint64_t receiver, other;
    F3 point;
};

// Keyed by id, and ids are handed out in rising order, so walking the map visits objects in the
// order they were spawned. References into it stay valid while later objects are added, until
// SetUp clears it.
std::map<uint64_t, Object> g_objects;
std::vector<Wall> g_walls;
std::vector<HitCall> g_calls;
std::vector<Creature> g_creatures;

/// The creatures "OnHitByArrow" was called on, in order.
std::vector<uint64_t> CreaturesHit() {
    // Keeps the receivers that are in g_creatures at the moment of asking, so it has to be read
    // before the creatures are cleared or replaced. Repeats are kept, which lets a test notice a
    // creature told twice.
    std::vector<uint64_t> hit;
    for (const HitCall& call : g_calls)
        if (!call.world && std::any_of(g_creatures.begin(), g_creatures.end(),
                                       [&](const Creature& c) { return c.id == call.receiver; }))
            hit.push_back(call.receiver);
    return hit;
}
std::vector<std::string> g_effects; // damage, payloads and level events, in order
std::vector<uint64_t> g_spared;
// Starts far above the small ids the tests choose and is not reset by SetUp, so a spawned object
// cannot share an id with a creature, a wall or an object of an earlier row. The joint test relies
// on this when it treats ids from 1000 up as spawned objects.
uint64_t g_nextId = 1000;
// Zero means that no one is a player; playerControlled checks for id 0 so that an absent id does
// not match it.
uint64_t g_player = 0;
std::map<uint64_t, uint32_t> g_defence; // creature -> kArrowDefence* bits
std::map<uint64_t, uint32_t> g_groups;  // object -> hit group
std::vector<uint64_t> g_sheetCreatures;
std::vector<std::string> g_reports;
std::vector<uint64_t> g_damageParts; // the part word of each 10019
// What the shooter is attached to, as parentOf reports it; 0 for nothing.
uint64_t g_parent = 0;
constexpr uint64_t kShooter = 7;
constexpr uint64_t kTarget = 8;
F3 g_targetAt{0, 2, 10};
// The state reported for kTarget. The homing test uses 1 for a creature that is followed and 3 for
// one that may not be targeted.
int32_t g_targetState = 1;

// The collision client of each object: only its address is handed on.
char g_collidables[128];

// Answers a sweep with the straight segment between the two points; the unnamed float and id play
// no part. Candidates come out floor first, then walls, then creatures, not sorted by distance, so
// choosing the nearest is left to the arrow. The shooter's own sphere is reported like the rest.
// The return value is the number of entries written.
int32_t Sweep(F3 from, F3 to, float, uint64_t, bool ignoreCreatures, ArrowCandidate* out, int32_t capacity) {
    int32_t n = 0;
    const F3 d = to - from;
    // Drops a hit once the buffer is full or when t lies outside the segment, so writes stay
    // within capacity. The collision client is picked by id modulo 128, which gives ids below 128
    // an address of their own; the bare world has id 0 and gets null.
    auto add = [&](float t, uint64_t object, uint64_t creature, F3 normal, int32_t joint = -1,
                   const uint8_t* surface = nullptr) {
        if (n < capacity && t >= 0 && t <= 1)
            out[n++] = {from + d * t, normal, t,       object,
                        creature,     joint,  surface, object != 0 ? &g_collidables[object % 128] : nullptr};
    };
    // Starting exactly on the floor counts and ending on it does not, so a landing belongs to the
    // step that goes below zero. Going from y = 0.3 to y = -0.1 gives t = 0.3 / 0.4 = 0.75.
    if (from.y >= 0 && to.y < 0) add(from.y / (from.y - to.y), 0, 0, {0, 1, 0});
    // The product is negative when the two ends lie on opposite sides of the wall, which also
    // means d.z is not zero in the division. A step from z = 6.0 to 6.667 meets a wall at 6.3 at t
    // = 0.45.
    for (const Wall& w : g_walls)
        if ((from.z - w.z) * (to.z - w.z) < 0) add((w.z - from.z) / d.z, w.id, 0, {0, 0, -1}, -1, w.surface);
    if (!ignoreCreatures) {
        for (const Creature& c : g_creatures) {
            // Nearest point of the segment to the centre, inside the sphere counts.
            const float len2 = Dot(d, d);
            // Projects the centre onto the segment and clamps to its ends; a step of no length is
            // taken as its start point, which avoids dividing by zero. For a centre at z = 4.33
            // and a step from 4.0 to 4.667, t is about 0.5 and the distance is 0.
            const float t = len2 > 0 ? std::clamp(Dot(c.centre - from, d) / len2, 0.0f, 1.0f) : 0.0f;
            if (Length(from + d * t - c.centre) <= c.radius)
                add(t, c.id, c.id, {0, 0, -1}, c.joint, c.surface);
        }
    }
    return n;
}

// Holds the arrow record and its single movement as members, so both outlive the arrows a test
// body makes from them.
struct ArrowObjectTest : ::testing::Test {
    dc::tArrow arrow{};
    dc::tProjectileMovement movement{};
    // The record's movement list is set from this array, whose entry points at the member above,
    // so a test changes the flight by writing to that member.
    dc::tArrowMovement* list[1] = {&movement};

    // Runs before each test and is called again by the tests for each table row. It resets the
    // lists and the fields written below; other record fields, such as Flags, Payload, Collision
    // or HomingAmount, keep what the last row left, so a row has to set those it depends on.
    void SetUp() override {
        g_objects.clear();
        g_creatures.clear();
        g_walls.clear();
        g_calls.clear();
        g_effects.clear();
        g_spared.clear();
        g_defence.clear();
        g_groups.clear();
        g_sheetCreatures.clear();
        g_reports.clear();
        g_damageParts.clear();
        g_parent = 0;
        g_player = 0;
        g_targetAt = {0, 2, 10};
        g_targetState = 1;
        // The defaults give a shot at 20 units a second that falls under gravity. At 30 Hz that is
        // about 0.667 a step, and the tests place creatures and walls to suit this step.
        arrow.StuckTime = 5;
        arrow.FadeTime = 0.25f;
        arrow.ArrowGOName = "TPL_Bolt";
        arrow.TrailGOName = "";
        movement.Type = kProjectile;
        movement.LifeSpan = 10;
        movement.Velocity = 20;
        movement.MaxVelocity = 1000;
        movement.Gravity = 9.8f;
        arrow.MovementList.Set(list, 1);

        ArrowWorld world;
        // The callbacks capture nothing and work on the namespace-level lists; tests that need
        // more state of their own share it through statics.
        world.spawn = [](uint64_t name, const ArrowFrame& frame) {
            const uint64_t id = g_nextId++;
            g_objects[id] = Object{name, frame};
            return id;
        };
        world.release = [](uint64_t id, float fade) {
            g_objects[id].released = true;
            g_objects[id].fade = fade;
        };
        // A null frame means that only the opacity changes. Counting just the calls with a frame
        // lets a test tell a fading arrow from one that is still being moved.
        world.place = [](uint64_t id, const ArrowFrame* frame, float opacity) {
            if (frame != nullptr) {
                g_objects[id].frame = *frame;
                ++g_objects[id].placed;
            }
            g_objects[id].opacity = opacity;
        };
        // Writes the position alone and leaves the axes as the caller had them. The shooter stands
        // at (0, 2, 0), so a shot at y = 2 with no gravity flies level and does not meet the
        // floor. Returning false says that the object has no frame.
        world.objectFrame = [](uint64_t id, ArrowFrame* out) {
            if (id == kTarget) {
                out->p = g_targetAt;
                return true;
            }
            if (id != kShooter && id != g_player) return false;
            out->p = {0, 2, 0};
            return true;
        };
        world.creatureState = [](uint64_t id) { return id == kTarget ? g_targetState : 0; };
        world.playerControlled = [](uint64_t id) { return id != 0 && id == g_player; };
        world.setTimeGroup = [](uint64_t id, int32_t group) { g_objects[id].timeGroup = group; };
        world.sweep = &Sweep;
        // Stores the parent, the joint and, if given, the local frame, without moving the object.
        // A test has to combine the joint's frame with the local one itself to learn where the
        // arrow hangs.
        world.attach = [](uint64_t object, uint64_t to, int32_t joint, const ArrowFrame* local) {
            Object& o = g_objects[object];
            o.parent = to;
            o.joint = joint;
            o.hasLocal = local != nullptr;
            if (local != nullptr) o.local = *local;
        };
        world.attachedTo = [](uint64_t object) { return g_objects[object].parent; };
        // Passes the struck creature as receiver and the shooter as the other; the world hook
        // below has them the other way round.
        world.hitByArrow = [](uint64_t hit, uint64_t shooter, uint64_t, const dc::tArrow*) {
            g_calls.push_back({false, hit, shooter, {}});
        };
        world.hitWorld = [](uint64_t shooter, uint64_t object, F3 point, const dc::tArrow*) {
            g_calls.push_back({true, shooter, object, point});
        };
        world.creatureSpared = [](uint64_t id, const dc::tArrow*) {
            return std::find(g_spared.begin(), g_spared.end(), id) != g_spared.end();
        };
        // Takes the record's damage from a health of 100, so a damage of 25 leaves 75. These two
        // numbers come back in the texts of the level events, as in "10019 50 25 75".
        world.damageCreature = [](uint64_t id, uint64_t, const dc::tArrow* a, int32_t, float* damage,
                                  float* health) {
            *damage = a->Collision.Damage.Get();
            *health = 100 - *damage;
            g_effects.push_back("damage " + std::to_string(id));
            return true;
        };
        // Names the payload by its TargetJointId, which the tests use as a label to tell the hit
        // payload from the sheet payload. Creature 0 marks a payload that was delivered on no
        // creature.
        world.deliverPayload = [](const dc::tPayload* payload, uint64_t, uint64_t creature, uint64_t,
                                  const ArrowFrame&, bool) {
            g_effects.push_back("payload " + std::to_string(payload->TargetJointId) + " on " +
                                std::to_string(creature));
        };
        // The first two arguments carry floats as bit patterns in their low 32 bits, so they are
        // copied back into floats before printing. A queued event is written without numbers. For
        // the damage event the third argument is kept apart, as the part struck.
        world.levelEvent = [](int32_t event, uint64_t object, uint64_t a, uint64_t b, uint64_t c,
                              bool queued) {
            if (event == kArrowEventDamage) g_damageParts.push_back(c);
            float first = 0, second = 0;
            const auto u = uint32_t(a), v = uint32_t(b);
            std::memcpy(&first, &u, 4);
            std::memcpy(&second, &v, 4);
            std::string text = std::to_string(event) + " " + std::to_string(object);
            text += queued ? " queued" : " " + std::to_string(int(first)) + " " + std::to_string(int(second));
            g_effects.push_back(text);
        };
        world.sheetForArrows = [](uint64_t id) {
            return std::find(g_sheetCreatures.begin(), g_sheetCreatures.end(), id) != g_sheetCreatures.end();
        };
        // Gives a parent to the shooter alone; other ids have none.
        world.parentOf = [](uint64_t id) { return id == kShooter ? g_parent : uint64_t{0}; };
        // Returns the defence bits set for the creature, or 0 for a creature that does not defend
        // itself.
        world.defend = [](uint64_t id, uint64_t, const dc::tArrow*, int32_t, uint32_t, F3) {
            const auto it = g_defence.find(id);
            return it != g_defence.end() ? it->second : 0u;
        };
        // Group 0 stands for a creature in no group, which is also what an unlisted id gets.
        world.hitGroup = [](uint64_t id) {
            const auto it = g_groups.find(id);
            return it != g_groups.end() ? it->second : 0u;
        };
        // Writes kind, creature, shooter and whole damage, so "11 50 7 25" is outcome 11 for
        // creature 50, shot by 7, with 25 damage.
        world.reportOutcome = [](int32_t kind, uint64_t creature, uint64_t shooter, float damage) {
            g_reports.push_back(std::to_string(kind) + " " + std::to_string(creature) + " " +
                                std::to_string(shooter) + " " + std::to_string(int(damage)));
        };
        ArrowWorld_Install(&world);
    }
    // Arrows held by a test body are destroyed when the body returns, before this runs, so their
    // releases still reach the recording world.
    void TearDown() override { ArrowWorld_Install(nullptr); }

    // Overwrites the shooter, the target point and the record in the given description and leaves
    // the rest, so a test can pass an emitter, a target or a report request through desc.
    std::unique_ptr<Impl> Shoot(F3 target, uint64_t shooter = kShooter, ArrowEmitDesc desc = {}) {
        desc.shooter = shooter;
        desc.hasTargetPoint = true;
        desc.targetPoint = target;
        desc.arrow = &arrow;
        return std::make_unique<Impl>(desc);
    }
    /// Steps at 30 Hz until the arrow sticks or is removed; the steps taken.
    static int FlyUntilDone(Impl* a, int budget = 600) {
        // Ends on either outcome, so the caller has to check whether the arrow stuck or was
        // removed. The budget of 600 steps is 20 seconds of flight and keeps an arrow that does
        // neither from looping for ever.
        int steps = 0;
        while (steps < budget && !a->Flight().stuck && !a->Removed()) {
            a->Update(nullptr, 1.0f / 30);
            ++steps;
        }
        return steps;
    }
};

// Follows one arrow from launch to release, so the order matters: the first update launches it,
// the flight ends on the floor, the stuck time fades it out, and destroying it releases its
// object.
TEST_F(ArrowObjectTest, AShotAtTheFloorSticksTellsTheShooterFadesAndGoesAfterItsStuckTime) {
    auto a = Shoot({0, 0, 10});
    ASSERT_NE(a->Object(), 0u);
    EXPECT_EQ(Arrow_LiveCount(), 1);
    // The record spells the name "TPL_Bolt"; comparing it with the lower-case hash shows that the
    // name is hashed without regard to case.
    EXPECT_EQ(g_objects[a->Object()].name, StringHash64NoCase("tpl_bolt"));
    a->Update(nullptr, 1.0f / 30);
    EXPECT_FLOAT_EQ(g_objects[a->Object()].frame.p.z, 0) << "the first step launches without moving";
    EXPECT_GT(a->GetVelocity()[2], 0);

    FlyUntilDone(a.get());
    ASSERT_TRUE(a->Flight().stuck);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(g_calls[0].world);
    EXPECT_EQ(g_calls[0].receiver, kShooter);
    EXPECT_EQ(g_calls[0].other, 0u) << "the bare world: nil";
    EXPECT_NEAR(g_calls[0].point.y, 0, 1e-4);
    EXPECT_NEAR(g_calls[0].point.z, 10, 1.0) << "the ballistic arc lands on the aimed point";
    EXPECT_NEAR(g_objects[a->Object()].frame.p.y, 0, 1e-4) << "placed where it stuck";

    // 75 steps are 2.5 of the 5 seconds of stuck time, and the opacity falls evenly from 1, so
    // about 0.5 is left. The 80 steps after it cover 2.67 seconds, enough for the remaining 2.5.
    for (int i = 0; i < 75; ++i) a->Update(nullptr, 1.0f / 30);
    EXPECT_NEAR(g_objects[a->Object()].opacity, 0.5f, 0.02f) << "halfway through its stuck time";
    EXPECT_FALSE(a->Removed());
    for (int i = 0; i < 80 && !a->Removed(); ++i) a->Update(nullptr, 1.0f / 30);
    EXPECT_TRUE(a->Removed());
    EXPECT_EQ(g_calls.size(), 1u) << "a stuck arrow hits nothing more";

    // The id is taken now because the arrow is gone after the reset, while the object's record
    // stays in g_objects.
    const uint64_t object = a->Object();
    a.reset();
    EXPECT_TRUE(g_objects[object].released);
    EXPECT_FLOAT_EQ(g_objects[object].fade, 0.25f) << "released with the record's fade time";
    EXPECT_EQ(Arrow_LiveCount(), 0);
}

TEST_F(ArrowObjectTest, TheTrailIsOptionalAndEndsWithTheFlight) {
    auto bare = Shoot({0, 0, 10});
    EXPECT_EQ(bare->Trail(), 0u) << "an empty trail name spawns nothing";
    EXPECT_EQ(g_objects.size(), 1u);
    bare.reset();

    arrow.TrailGOName = "TPL_Trail";
    auto a = Shoot({0, 0, 10});
    // Kept before the flight, since Trail() answers 0 once the flight has ended and the released
    // object could not be looked up through it.
    const uint64_t trail = a->Trail();
    ASSERT_NE(trail, 0u);
    FlyUntilDone(a.get());
    ASSERT_TRUE(a->Flight().stuck);
    EXPECT_EQ(a->Trail(), 0u);
    EXPECT_TRUE(g_objects[trail].released);
    EXPECT_FLOAT_EQ(g_objects[trail].fade, 1.0f) << "the trail fades over a second once the flight ends";
}

TEST_F(ArrowObjectTest, APlayersArrowRunsInTimeGroupTwo) {
    // Set before the shots, because the world decides by this id who is a player and where that
    // player stands.
    g_player = 9;
    auto player = Shoot({0, 0, 10}, g_player);
    auto other = Shoot({0, 0, 10});
    EXPECT_EQ(g_objects[player->Object()].timeGroup, 2);
    EXPECT_EQ(g_objects[other->Object()].timeGroup, 0);
}

// Crosses the record's flags with what lies on the path. Sweep hands over the shooter's own sphere
// too, so the second row passes only if the arrow leaves its shooter out by itself.
TEST_F(ArrowObjectTest, WhatTheArrowSticksIn) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<Creature> creatures;
        std::vector<Wall> walls;
        uint64_t stuckIn; // ~0: never sticks
        std::vector<uint64_t> creaturesHit;
    };
    // Shot level along z from (0, 2, 0) toward a point high enough to pass the walls.
    const std::vector<Case> cases = {
        {"a creature before a wall: the creature", 0, {{50, {0, 2, 4.33f}, 0.2f}}, {{60, 6.3f}}, 50, {50}},
        {"the shooter itself is never hit", 0, {{kShooter, {0, 2, 1}, 0.5f}}, {{60, 6.3f}}, 60, {}},
        {"piercing creatures: on to the wall",
         kFPierceCreature,
         {{50, {0, 2, 4.33f}, 0.2f}},
         {{60, 6.3f}},
         60,
         {50}},
        {"ignoring creatures: the wall", kFIgnoreCreature, {{50, {0, 2, 4.33f}, 0.2f}}, {{60, 6.3f}}, 60, {}},
        {"railshot: every creature, never stuck",
         kFRailshot,
         {{50, {0, 2, 4.33f}, 0.2f}, {51, {0, 2, 8.33f}, 0.2f}},
         {},
         ~uint64_t{0},
         {50, 51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        arrow.Flags = c.flags;
        // Without gravity the shot stays at y = 2. One second of life at speed 20 covers 20 units,
        // past both creatures and the wall at 6.3, so an arrow that does not stick runs out of
        // life well inside the step budget.
        movement.Gravity = 0;
        movement.LifeSpan = 1;
        g_creatures = c.creatures;
        g_walls = c.walls;
        auto a = Shoot({0, 2, 20});
        FlyUntilDone(a.get());
        EXPECT_EQ(CreaturesHit(), c.creaturesHit);
        if (c.stuckIn == ~uint64_t{0}) {
            EXPECT_FALSE(a->Flight().stuck);
            EXPECT_TRUE(a->Removed()) << "its life ran out";
        } else {
            ASSERT_TRUE(a->Flight().stuck);
            EXPECT_EQ(g_objects[a->Object()].parent, c.stuckIn);
        }
    }
}

// Pins the order of payload, damage and level events, not just their presence, because g_effects
// collects them in a single list. A payload "on 0" is the end payload, which comes when the arrow
// goes and not at the hit.
TEST_F(ArrowObjectTest, WhatAHitDoesToCreaturesAndWhatTheLevelHears) {
    dc::tPayload onHit{}, onSheet{};
    // The two labels let the expected texts say which payload was delivered: 1 for the hit
    // payload, 2 for the sheet payload.
    onHit.TargetJointId = 1;
    onSheet.TargetJointId = 2;
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<Creature> creatures;
        bool playerShot, spared, sheetPayload;
        V effects;
    };
    const Creature first{50, {0, 2, 4.33f}, 0.2f}, second{51, {0, 2, 8.33f}, 0.2f};
    const std::vector<Case> cases = {
        {"a creature: payload, damage, then the damage event",
         0,
         {first},
         false,
         false,
         false,
         {"payload 1 on 50", "damage 50", "10019 50 25 75"}},
        {"a player's shot: the arrow event too",
         0,
         {first},
         true,
         false,
         false,
         {"payload 1 on 50", "damage 50", "10019 50 25 75", "10003 50 25 75"}},
        {"an invulnerable creature: nothing taken, the arrow event queued, the end payload later",
         0,
         {first},
         false,
         true,
         false,
         {"10003 50 queued", "payload 1 on 0"}},
        {"railshot: each creature its payload and damage",
         kFRailshot,
         {first, second},
         false,
         false,
         false,
         {"payload 1 on 50", "damage 50", "10019 50 25 75", "payload 1 on 51", "damage 51", "10019 51 25 75",
          "10003 60 queued"}},
        {"no payload on creatures",
         kFPayloadNotOnCreature,
         {first},
         false,
         false,
         false,
         {"damage 50", "10019 50 25 75"}},
        {"a wall: the queued arrow event, and the sheet payload once the stuck time is over",
         0,
         {},
         false,
         false,
         true,
         {"10003 60 queued", "payload 2 on 0"}},
        {"the end payload is the hit payload without a sheet one",
         0,
         {},
         false,
         false,
         false,
         {"10003 60 queued", "payload 1 on 0"}},
        {"no payload on sheets", kFPayloadNotOnSheet, {}, false, false, false, {"10003 60 queued"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        arrow.Flags = c.flags;
        arrow.Collision.Damage.Set(25);
        arrow.Payload = &onHit;
        arrow.PayloadForSheetContact = c.sheetPayload ? &onSheet : nullptr;
        // Shortened so that the whole life fits the loop below: 0.6 seconds to the wall at z = 12
        // and half a second stuck come to some 33 steps, well under 120.
        arrow.StuckTime = 0.5f;
        movement.Gravity = 0;
        movement.LifeSpan = 1;
        g_creatures = c.creatures;
        g_walls = {{60, 12.0f}};
        // Has to come after SetUp, which clears both the player and the spared list.
        if (c.playerShot) g_player = kShooter;
        if (c.spared) g_spared = {50};
        auto a = Shoot({0, 2, 20});
        for (int i = 0; i < 120 && !a->Removed(); ++i) a->Update(nullptr, 1.0f / 30);
        EXPECT_TRUE(a->Removed());
        EXPECT_EQ(g_effects, c.effects);
    }
}

TEST_F(ArrowObjectTest, AHomingArrowFollowsItsTargetUnlessItMayNotBeTargeted) {
    movement.Gravity = 0;
    movement.LifeSpan = 2;
    movement.HomingAmount = 0.5f;
    // Where each arrow crosses the target's depth once the target stepped 3 m aside.
    auto crossing = [&](int32_t state) {
        // Puts the target back at (0, 2, 10) before the second shot. The homing amount set above
        // is kept, since SetUp does not write that field.
        SetUp();
        g_targetState = state;
        // Gives a target and no target point, unlike Shoot, so the arrow's aim comes from the
        // target object.
        ArrowEmitDesc desc;
        desc.shooter = kShooter;
        desc.target = kTarget;
        desc.arrow = &arrow;
        Impl a(desc);
        for (int i = 0; i < 120 && a.Flight().display.p.z < 10; ++i) {
            // The target steps aside after the arrow has been launched and has flown a few steps.
            // An arrow that does not follow keeps to x = 0, while a homing one has to end up near
            // x = 3.
            if (i == 3) g_targetAt = {3, 2, 10};
            a.Update(nullptr, 1.0f / 30);
        }
        return a.Flight().display.p.x;
    };
    EXPECT_NEAR(crossing(1), 3, 1.0) << "a live creature is followed";
    EXPECT_NEAR(crossing(3), 0, 0.01) << "an untargetable one is not";
}

// Checks the aim point from three sides: when the arrow is built, after the target has moved, and
// when the joint cannot be resolved.
TEST_F(ArrowObjectTest, ATargetJointCarriesTheOffsetInItsOwnFrame) {
    ArrowWorld world = ArrowWorld_Current();
    // Joint 1 of the target: one up from the target, turned a quarter about y (x along -z).
    world.jointFrame = [](uint64_t id, uint64_t, int32_t joint, ArrowFrame* out) {
        if (id != kTarget || joint != 1) return false;
        *out = ArrowFrame{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, g_targetAt + F3{0, 1, 0}};
        return true;
    };
    // The changed callbacks are installed before the arrow is built, because the aim point is read
    // straight after construction.
    ArrowWorld_Install(&world);
    ArrowEmitDesc desc;
    desc.shooter = kShooter;
    desc.target = kTarget;
    // Two along the joint's x axis, which points along -z. The joint stands at (0, 3, 10), so the
    // aim is (0, 3, 8); once the target moves to z = 20 it becomes z = 18.
    desc.targetOffset = {2, 0, 0};
    desc.arrow = &arrow;
    desc.targetJoint = 1;
    Impl onJoint(desc);
    const F3 aimed = onJoint.Flight().targetPoint;
    EXPECT_NEAR(aimed.x, 0, 1e-5);
    EXPECT_NEAR(aimed.y, 3, 1e-5);
    EXPECT_NEAR(aimed.z, 8, 1e-5) << "the offset along the joint's x";
    g_targetAt = {0, 2, 20};
    onJoint.Update(nullptr, 1.0f / 30);
    EXPECT_NEAR(onJoint.Flight().targetPoint.z, 18, 1e-5) << "and it follows the joint";

    desc.targetJoint = 7; // a joint the world cannot give: the object's position plus the offset
    // The offset now counts along the world's axes from the target at (0, 2, 20), which gives (2,
    // 2, 20).
    Impl onObject(desc);
    EXPECT_NEAR(onObject.Flight().targetPoint.x, 2, 1e-5);
    EXPECT_NEAR(onObject.Flight().targetPoint.z, 20, 1e-5);
}

// Sets up an arrow in wall 60, an arrow in wall 61 and one in the air, so the request has to pick
// by what an arrow hangs on and not by its being stuck.
TEST_F(ArrowObjectTest, RemovingTheArrowsOfAnObjectSparesTheOthers) {
    // Both walls lie within the step from 6.0 to 6.667, so a single sweep meets both and the arrow
    // sticks in the nearer one. Wall 60 is then taken away so that the next arrow reaches 61.
    g_walls = {{60, 6.3f}, {61, 6.5f}};
    movement.Gravity = 0;
    auto inWall = Shoot({0, 2, 20});
    FlyUntilDone(inWall.get());
    ASSERT_TRUE(inWall->Flight().stuck);
    g_walls = {{61, 6.5f}};
    auto inOther = Shoot({0, 2, 20});
    FlyUntilDone(inOther.get());
    ASSERT_EQ(g_objects[inOther->Object()].parent, 61u);
    g_walls.clear();
    auto flying = Shoot({0, 2, 20});
    flying->Update(nullptr, 1.0f / 30);

    RemoveArrowsRequest request;
    request.object = 60;
    RequestContext context;
    request.Execute(&context);
    EXPECT_TRUE(inWall->Removed());
    EXPECT_FALSE(inOther->Removed());
    EXPECT_FALSE(flying->Removed());
}

TEST_F(ArrowObjectTest, AnArrowWhoseVisualObjectWentIsRemoved) {
    ArrowWorld world = ArrowWorld_Current();
    // Resolving the visual object to null stands for an object that has been destroyed from
    // outside. The first update is enough for the arrow to notice.
    world.resolve = [](uint64_t) -> goGameObject* { return nullptr; };
    ArrowWorld_Install(&world);
    auto a = Shoot({0, 0, 10});
    a->Update(nullptr, 1.0f / 30);
    EXPECT_TRUE(a->Removed());
}

// Goes through the ways a shot can lack a place for its arrow: no package at all, a request
// without a heap, a package without an arrow pool, and the target's heap without a target. Each
// has to stop before anything is spawned, so g_objects stays empty throughout.
TEST_F(ArrowObjectTest, ShotsThatHaveNoHeapOrNoTargetHeapFireNothing) {
    dc::tArrowEmitter emitter{};
    dc::tArrowEmitter_tEmit emit{};
    emit.Arrow = &arrow;
    emitter.EmitList.Set(&emit, 1);
    EXPECT_EQ(ArrowEmitter_Fire(&emitter, nullptr, kShooter, 0, -1), 0);
    EXPECT_TRUE(g_objects.empty()) << "nothing was spawned";

    EmitArrowRequest request;
    request.shooter = kShooter;
    request.arrow = &arrow;
    RequestContext context;
    request.Execute(&context);
    EXPECT_TRUE(g_objects.empty()) << "a request without a heap";

    // A package that asked for no arrow pool makes no arrow.
    ArrowPackage noPool(0);
    emitter.Flags = 0;
    EXPECT_EQ(ArrowEmitter_Fire(&emitter, noPool.Context(), kShooter, 0, -1), 0);
    EXPECT_TRUE(g_objects.empty()) << "a package without an arrow pool";

    ArrowPackage package(1);
    // The given package does have a pool, so firing nothing here shows that it is not used in
    // place of the target's.
    emitter.Flags = kFUseTargetGameObjectHeap;
    EXPECT_EQ(ArrowEmitter_Fire(&emitter, package.Context(), kShooter, 0, -1), 0);
    EXPECT_TRUE(g_objects.empty()) << "the target's heap with no target";
    EXPECT_EQ(Arrow_LiveCount(), 0);
}

// A shot's origin by the emitter's flags, its package from the origin's creature (or the
// target's), and its muzzle effects: the previous shot's released once, before this one's.
TEST_F(ArrowObjectTest, AShotStartsFromTheOriginItsFlagsPickInItsCreaturesPackage) {
    // Static because the callbacks below capture nothing. Their values outlast a row, so the loop
    // clears them itself; SetUp knows nothing of them.
    static std::vector<uint64_t> s_shooters;
    static std::vector<std::string> s_calls;
    static wadContext* s_spawnHeap = nullptr;
    static wadContext* s_targetHeap = nullptr;
    ArrowWorld world = ArrowWorld_Current();
    // 7 rides the creature object 70 (its parent, g_parent); 7's synchronised partner is 71.
    world.creatureObjectOf = [](uint64_t id) -> uint64_t {
        return id == kShooter || id == 70 ? 70 : id == 71 ? 71 : 0;
    };
    world.syncPartnerOf = [](uint64_t id) -> uint64_t { return id == kShooter ? 71 : 0; };
    // Writes down the heap code and the creature asked about, then hands back the package the shot
    // was given, so the shot goes ahead.
    world.spawnHeap = [](int32_t code, uint64_t creature, wadContext* given) {
        s_calls.push_back("heap " + std::to_string(code) + " " + std::to_string(creature));
        return s_spawnHeap != nullptr ? s_spawnHeap : given;
    };
    world.objectHeap = [](uint64_t id) {
        s_calls.push_back("target heap " + std::to_string(id));
        return s_targetHeap;
    };
    world.emissionEffects = [](uint64_t creature, const dc::tPlayFXList*, bool release) {
        s_calls.push_back("effects " + std::to_string(creature) + (release ? " release" : ""));
    };
    // Called for each arrow because the emitter consumes a token, so the list shows whom the
    // arrows take as their shooter and how many there were.
    world.takeToken = [](uint64_t shooter, uint64_t, uint64_t) { s_shooters.push_back(shooter); };
    dc::tPlayFXList fx{};
    dc::tArrowEmitter_tEmit emits[3] = {};
    emits[0].Arrow = emits[1].Arrow = &arrow;
    // Entries 0 and 1 make arrows and entry 2 has effects alone, which is why a row expects two
    // objects. Entries 0 and 2 share the list, yet a shot expects one release and one play, in
    // that order.
    emits[0].EmitFXList = emits[2].EmitFXList = &fx; // the last one only plays its effects
    dc::tArrowEmitter emitter{};
    emitter.ConsumeToken = 99; // so each arrow names its shooter
    emitter.Heap = 1028;
    emitter.EmitList.Set(emits, 3);
    ArrowPackage package(1);
    struct Case {
        const char* what;
        uint8_t flags;
        uint64_t parent;
        uint64_t shooter;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"no flag: the shooter", 0, 0, kShooter, {"heap 1028 70", "effects 70 release", "effects 70"}},
        {"the rider's creature",
         kFOriginatesFromRider,
         0,
         70,
         {"heap 1028 70", "effects 70 release", "effects 70"}},
        {"the synchronised partner",
         kFOriginatesFromSynchPartner,
         0,
         71,
         {"heap 1028 71", "effects 71 release", "effects 71"}},
        {"the attach parent", kFOriginatesFromParent, 72, 72, {}},
        {"no attach parent: the shooter",
         kFOriginatesFromParent,
         0,
         kShooter,
         {"heap 1028 70", "effects 70 release", "effects 70"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // SetUp has just installed the plain callbacks, so the test's own go back in for each row.
        ArrowWorld_Install(&world);
        s_shooters.clear();
        s_calls.clear();
        s_spawnHeap = nullptr;
        g_parent = c.parent;
        emitter.Flags = c.flags;
        // No script server here: the arrows are made and let go, their objects stay recorded.
        (void)ArrowEmitter_Fire(&emitter, package.Context(), kShooter, 0, -1);
        EXPECT_EQ(g_objects.size(), 2u);
        EXPECT_EQ(s_shooters, (std::vector<uint64_t>{c.shooter, c.shooter}));
        EXPECT_EQ(s_calls, c.calls) << "a parent without a creature: no heap code, no effects";
    }

    // The creature's package answers nothing: no shot. The target's package: the given one is not
    // asked, and no target fires nothing.
    SetUp();
    ArrowWorld_Install(&world);
    // From here on the shooter's package is refused. The shot from the target's package further
    // down still succeeds, which shows that this callback has no say there.
    world.spawnHeap = [](int32_t, uint64_t, wadContext*) -> wadContext* { return nullptr; };
    ArrowWorld_Install(&world);
    s_calls.clear();
    emitter.Flags = 0;
    (void)ArrowEmitter_Fire(&emitter, package.Context(), kShooter, 0, -1);
    EXPECT_TRUE(g_objects.empty());
    EXPECT_TRUE(s_calls.empty()) << "no muzzle effects for a shot not fired";
    emitter.Flags = kFUseTargetGameObjectHeap;
    // The package now comes from the target while the one passed in is null, so the two objects
    // can only have been made in the target's.
    s_targetHeap = package.Context();
    (void)ArrowEmitter_Fire(&emitter, nullptr, kShooter, 50, -1);
    EXPECT_EQ(g_objects.size(), 2u) << "in the target's package";
    EXPECT_EQ(s_calls, (std::vector<std::string>{"target heap 50", "effects 70 release", "effects 70"}));
    s_targetHeap = nullptr;
    // Emptied because the two objects of the shot before are still recorded and would hide whether
    // this one spawned anything. The package passed in is a working one and still may not be used
    // for a target that has none.
    g_objects.clear();
    (void)ArrowEmitter_Fire(&emitter, package.Context(), kShooter, 50, -1);
    EXPECT_TRUE(g_objects.empty()) << "a target without one";
}

TEST_F(ArrowObjectTest, EachEmitEntryStartsAtItsOwnOffset) {
    dc::tArrowEmitter emitter{};
    emitter.MuzzleRadius = 0.5f;
    dc::tArrowEmitter_tEmit emits[3] = {};
    for (int i = 0; i < 3; ++i) {
        emits[i].Arrow = &arrow;
        emits[i].EmitOffset.X.Set(float(i));
        // Entry i starts at offset i along x. Just the last has a scale: 2 times the muzzle radius
        // 0.5 adds 1 on both x and y, so from the shooter at (0, 2) it starts at x = 2 + 1 = 3 and
        // y = 2 + 1 = 3.
        emits[i].Scale = i == 2 ? 2.0f : 0.0f;
    }
    emitter.EmitList.Set(emits, 3);
    // No script server here: each arrow is built in the package's pool and spawns its object,
    // then is let go, its block back in the pool: one block serves the three.
    ArrowPackage package(1);
    ArrowEmitter_Fire(&emitter, package.Context(), kShooter, 0, -1);
    ASSERT_EQ(g_objects.size(), 3u);
    std::vector<F3> starts;
    // The map is ordered by id and ids rise with each spawn, so starts[i] belongs to entry i.
    for (const auto& [id, object] : g_objects) starts.push_back(object.frame.p);
    EXPECT_FLOAT_EQ(starts[0].x, 0);
    EXPECT_FLOAT_EQ(starts[1].x, 1);
    EXPECT_FLOAT_EQ(starts[2].x, 3) << "offset 2 and Scale x MuzzleRadius along x";
    EXPECT_FLOAT_EQ(starts[2].y, 3) << "and along y";
    EXPECT_EQ(Arrow_LiveCount(), 0) << "without a script object no arrow is kept";
}

// Checks which creatures an arrow flies past without touching. A creature passed by must leave no
// trace in the hit lists, and the arrow has to stick in the next thing along the line.
TEST_F(ArrowObjectTest, WhatTheArrowPassesBy) {
    struct Case {
        const char* what;
        uint32_t collisionFlags, emitterFlags;
        uint64_t target, player, parent, sheetCreature;
        uint64_t stuckIn;
        std::vector<uint64_t> creaturesHit, worldHits;
    };
    // Level along z: creature 50, then 51, then the wall 60.
    const std::vector<Case> cases = {
        {"nothing asked: the first creature", 0, 0, 0, 0, 0, 0, 50, {50}, {}},
        {"only the target: the first passes", eHitFlags::kFOnlyHitTarget, 0, 51, 0, 0, 0, 51, {51}, {}},
        {"only AI: the player passes", eHitFlags::kFOnlyHitAI, 0, 0, 50, 0, 0, 51, {51}, {}},
        {"only players: the AI passes", eHitFlags::kFOnlyHitPlayer, 0, 0, 51, 0, 0, 51, {51}, {}},
        {"only the environment: every creature passes",
         eHitFlags::kFOnlyHitEnvironment,
         0,
         0,
         0,
         0,
         0,
         60,
         {},
         {60}},
        {"not the parent: what the shooter rides passes", 0, kFDoNotHitParent, 0, 0, 50, 0, 51, {51}, {}},
        {"the parent is hit unless the emitter says so", 0, 0, 0, 0, 50, 0, 50, {50}, {}},
        {"a creature that is a sheet for arrows: stuck in like a wall (and told)",
         0,
         0,
         0,
         0,
         0,
         50,
         50,
         {50},
         {50}},
    };
    dc::tArrowEmitter emitter{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        arrow.Collision.Flags = c.collisionFlags;
        arrow.Collision.Damage.Set(25);
        movement.Gravity = 0;
        movement.LifeSpan = 1;
        g_creatures = {{50, {0, 2, 4.33f}, 0.2f}, {51, {0, 2, 8.33f}, 0.2f}};
        g_walls = {{60, 12.0f}};
        g_player = c.player;
        g_parent = c.parent;
        if (c.sheetCreature != 0) g_sheetCreatures = {c.sheetCreature};
        emitter.Flags = c.emitterFlags;
        ArrowEmitDesc desc;
        desc.emitter = &emitter;
        // The shot still flies at the point given to Shoot; the target id matters to the row that
        // may hit nothing but its target.
        desc.target = c.target;
        auto a = Shoot({0, 2, 20}, kShooter, desc);
        FlyUntilDone(a.get());
        std::vector<uint64_t> world;
        // World calls carry the struck object in the other id. The sheet creature is the one case
        // where a creature shows up here as well as in CreaturesHit.
        for (const HitCall& call : g_calls)
            if (call.world) world.push_back(call.other);
        EXPECT_EQ(CreaturesHit(), c.creaturesHit);
        EXPECT_EQ(world, c.worldHits);
        ASSERT_TRUE(a->Flight().stuck);
        EXPECT_EQ(g_objects[a->Object()].parent, c.stuckIn);
        if (c.sheetCreature != 0)
            EXPECT_EQ(std::count(g_effects.begin(), g_effects.end(), "damage 50"), 0)
                << "a sheet takes no damage";
    }
}

// Covers a creature that defends itself. A block ends the flight at the creature and a parry lets
// the arrow fly on, but both still do damage, without the damage event or the payload on the
// creature.
TEST_F(ArrowObjectTest, ADefenceStopsTheArrowOrSendsItOn) {
    dc::tPayload onHit{};
    onHit.TargetJointId = 1;
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        uint32_t defence, flags, collisionFlags;
        bool stoppedAtTheCreature;
        uint64_t stuckIn;
        V effects;
    };
    const uint32_t blocked = kArrowDefenceBlocked, parried = kArrowDefenceParried;
    const std::vector<Case> cases = {
        {"blocked: stopped dead, damage without events, the end payload where it stopped",
         blocked,
         0,
         0,
         true,
         0,
         {"damage 50", "payload 1 on 0"}},
        {"blocked, no payload on a block", blocked, kFPayloadNotOnBlock, 0, true, 0, {"damage 50"}},
        {"blocked and parried: the no-block rule does not hold",
         blocked | parried,
         kFPayloadNotOnBlock,
         0,
         true,
         0,
         {"damage 50", "payload 1 on 0"}},
        {"parried: damage, then on to the wall past the parrier",
         parried,
         0,
         0,
         false,
         60,
         {"damage 50", "10003 60 queued", "payload 1 on 0"}},
        {"unblockable: a plain hit",
         blocked,
         0,
         eHitFlags::kFUnblockable,
         false,
         50,
         {"payload 1 on 50", "damage 50", "10019 50 25 75"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        arrow.Flags = c.flags;
        arrow.Collision.Flags = c.collisionFlags;
        arrow.Collision.Damage.Set(25);
        arrow.Payload = &onHit;
        arrow.StuckTime = 0.5f;
        movement.Gravity = 0;
        movement.LifeSpan = 1;
        g_creatures = {{50, {0, 2, 4.33f}, 0.2f}};
        g_walls = {{60, 12.0f}};
        g_defence[50] = c.defence;
        auto a = Shoot({0, 2, 20});
        int steps = 0;
        for (; steps < 120 && !a->Removed(); ++steps) {
            a->Update(nullptr, 1.0f / 30);
            // Checked on each step while the arrow is stuck, since it is removed before the loop
            // ends. A blocked arrow has no parent to compare here and is checked after the loop.
            if (a->Flight().stuck && c.stuckIn != 0) {
                EXPECT_EQ(g_objects[a->Object()].parent, c.stuckIn);
            }
        }
        EXPECT_TRUE(a->Removed());
        EXPECT_EQ(g_effects, c.effects);
        if (c.stoppedAtTheCreature) {
            // The creature is met on the eighth update: one to launch and seven of about 0.667 to
            // pass 4.33. Waiting out the stuck time of 0.5 seconds would add 15 steps, so ending
            // below 12 means that the arrow did not wait.
            EXPECT_LT(steps, 12) << "removed at once, not after the stuck time";
            EXPECT_NEAR(a->Flight().stuckPoint.z, 4.33f, 0.25f);
            EXPECT_EQ(Length(a->Flight().velocity), 0.0f);
            EXPECT_EQ(g_objects[a->Object()].parent, 0u) << "a blocked arrow hangs on nothing";
            EXPECT_TRUE(g_calls.empty()) << "no hook for a defended hit";
        }
    }
}

// The railshot flag keeps the arrow from sticking, so one flight meets the whole line of creatures
// and the skipped ones show up as gaps in the list.
TEST_F(ArrowObjectTest, AHitGroupIsHitOnceUntilFourOtherGroupsFollow) {
    arrow.Flags = kFRailshot;
    movement.Gravity = 0;
    movement.LifeSpan = 1;
    // Mid-step along the flight (0.667 m a step) so each creature meets one sweep.
    const std::vector<std::pair<uint64_t, uint32_t>> line = {{50, 1}, {51, 1}, {52, 2}, {53, 3},
                                                             {54, 4}, {55, 5}, {56, 1}, {57, 0}};
    for (size_t i = 0; i < line.size(); ++i) {
        // Centres lie at half steps, from about 2.33 to 11.67, each two steps from the last. The
        // neighbouring steps end 0.33 away from a centre, more than the radius of 0.2, so a
        // repeated sweep cannot blur the group rule.
        g_creatures.push_back({line[i].first, {0, 2, 0.6667f * (3.5f + 2 * float(i))}, 0.2f});
        if (line[i].second != 0) g_groups[line[i].first] = line[i].second;
    }
    auto a = Shoot({0, 2, 20});
    FlyUntilDone(a.get());
    EXPECT_EQ(CreaturesHit(), (std::vector<uint64_t>{50, 52, 53, 54, 55, 56, 57}));
}

// A report is made at the hit for a creature, or as a miss with creature 0 and damage 0 when the
// arrow goes without such a hit.
TEST_F(ArrowObjectTest, AnAskedOutcomeIsReportedForCreatureHitsOnly) {
    struct Case {
        const char* what;
        bool report;
        std::vector<Creature> creatures;
        std::vector<std::string> reports;
    };
    const std::vector<Case> cases = {
        {"a creature hit, with the damage done", true, {{50, {0, 2, 4.33f}, 0.2f}}, {"11 50 7 25"}},
        {"not asked", false, {{50, {0, 2, 4.33f}, 0.2f}}, {}},
        {"a wall hit: a miss as the arrow goes", true, {}, {"11 0 7 0"}},
        {"a sheet creature: a miss too", true, {{51, {0, 2, 4.33f}, 0.2f}}, {"11 0 7 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        arrow.Collision.Damage.Set(25);
        movement.Gravity = 0;
        movement.LifeSpan = 1;
        g_creatures = c.creatures;
        g_walls = {{60, 12.0f}};
        ArrowEmitDesc desc;
        // Set in all rows, but it matters in the last one alone, where the creature in the way is
        // 51.
        g_sheetCreatures = {51};
        desc.reportOutcome = c.report;
        auto a = Shoot({0, 2, 20}, kShooter, desc);
        FlyUntilDone(a.get());
        // Destroyed before the comparison because a miss is reported as the arrow goes; reading
        // the list earlier would leave out the wall and sheet rows.
        a.reset(); // a creature hit once reported is not reported again as a miss
        EXPECT_EQ(g_reports, c.reports);
    }
}

// Calls the push maths directly, so no world or arrow is needed.
TEST(ArrowPush, ForceAndTorqueByLocomotionAndMass) {
    dc::tCollision collision{};
    collision.GroundImpulse.Away.Set(4);
    collision.GroundImpulse.Up.Set(2);
    collision.GroundImpulse.Right.Set(6);
    collision.AirImpulse.Away.Set(1);
    struct Case {
        const char* what;
        int32_t locomotion;
        float mass;
        bool pushed;
        F3 force, torque;
    };
    // Velocity along +z, the hit one metre above the body's centre.
    const std::vector<Case> cases = {
        {"on the ground: the ground impulse over the mass", 1, 2, true, {-3, 1, 12}, {12, 0, 3}},
        {"in the air: the air impulse", 4, 2, true, {0, 0, 10.5f}, {10.5f, 0, 0}},
        {"standing still: the velocity alone", 0, 2, true, {0, 0, 10}, {10, 0, 0}},
        {"beyond the air states: the velocity alone", 7, 2, true, {0, 0, 10}, {10, 0, 0}},
        {"a massless body is not pushed", 1, 0, false, {}, {}},
        {"nor a negative mass", 1, -1, false, {}, {}},
        {"nor a NaN one", 1, std::nanf(""), false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        F3 force, torque;
        ASSERT_EQ(
            ArrowHit_Push(collision, c.locomotion, {0, 0, 10}, c.mass, {0, 1, 5}, {0, 0, 5}, &force, &torque),
            c.pushed);
        // A refused push promises nothing about force and torque, so they are not read.
        if (!c.pushed) continue;
        EXPECT_NEAR(force.x, c.force.x, 1e-4f);
        EXPECT_NEAR(force.y, c.force.y, 1e-4f);
        EXPECT_NEAR(force.z, c.force.z, 1e-4f);
        EXPECT_NEAR(torque.x, c.torque.x, 1e-4f);
        EXPECT_NEAR(torque.y, c.torque.y, 1e-4f);
        EXPECT_NEAR(torque.z, c.torque.z, 1e-4f);
    }
}

// Runs the same shot at the same wall twice; only the shooter's locomotion state differs between
// them, -1 and then 1.
TEST_F(ArrowObjectTest, AHitPushesTheBodyOnlyForAShooterThatMoves) {
    static int32_t s_locomotion = -1;
    static std::vector<uint64_t> s_pushed;
    ArrowWorld world = ArrowWorld_Current();
    world.locomotionState = [](uint64_t) { return s_locomotion; };
    // Answers for wall 60 alone, and only if the pointer is the one Sweep gave for it. This shows
    // that the collision client travels unchanged from the sweep to the push.
    world.rigidBody = [](uint64_t object, const void* collidable, float* mass, F3* position) {
        if (object != 60 || collidable != &g_collidables[60]) return false;
        *mass = 2;
        *position = {0, 2, 12.5f};
        return true;
    };
    world.applyForce = [](uint64_t object, const void* collidable, F3 force, F3, F3 at) {
        EXPECT_EQ(collidable, &g_collidables[60]) << "the body behind the shape struck";
        EXPECT_GT(force.z, 0.0f) << "along the flight";
        EXPECT_NEAR(at.z, 12.0f, 1e-4f) << "at the hit point";
        s_pushed.push_back(object);
    };
    ArrowWorld_Install(&world);
    for (const int32_t locomotion : {-1, 1}) {
        SCOPED_TRACE(locomotion);
        s_locomotion = locomotion;
        s_pushed.clear();
        movement.Gravity = 0;
        movement.LifeSpan = 1;
        // Assigned and not appended, because this loop does not call SetUp and a second wall would
        // otherwise pile up.
        g_walls = {{60, 12.0f}};
        auto a = Shoot({0, 2, 20});
        FlyUntilDone(a.get());
        ASSERT_TRUE(a->Flight().stuck);
        EXPECT_EQ(s_pushed, locomotion < 0 ? std::vector<uint64_t>{} : std::vector<uint64_t>{60});
    }
}

// Follows the impact callback, which gets the struck object, whether hit effects apply, how the
// hit was defended and, when the arrow ends there, the record's collision effect.
TEST_F(ArrowObjectTest, WhatImpactEachHitPlays) {
    static std::vector<std::string> s_impacts;
    ArrowWorld world = ArrowWorld_Current();
    world.impact = [](const ArrowImpact& i, const dc::tArrow*) {
        // Parried is tested before blocked, so a hit with both bits is written as parried, which
        // is what the last row expects.
        s_impacts.push_back(std::to_string(i.hitObject) + (i.applyEffects ? " effects" : " none") +
                            (i.parried   ? " parried"
                             : i.blocked ? " blocked"
                                         : " plain") +
                            (i.collisionFx != nullptr ? " fx" : ""));
    };
    ArrowWorld_Install(&world);
    dc::tPlayFX fx{};
    struct Case {
        const char* what;
        uint32_t flags, collisionFlags, defence;
        bool creature;
        std::vector<std::string> impacts;
    };
    const std::vector<Case> cases = {
        {"a wall: effects and the stuck effect", 0, 0, 0, false, {"60 effects plain fx"}},
        {"no hit effects: the stuck effect alone",
         0,
         eHitFlags::kFDontApplyHitEffects,
         0,
         false,
         {"60 none plain fx"}},
        {"no hit effects through a creature: nothing until it sticks",
         kFPierceCreature,
         eHitFlags::kFDontApplyHitEffects,
         0,
         true,
         {"60 none plain fx"}},
        {"a creature passed through: effects without the stuck one",
         kFPierceCreature,
         0,
         0,
         true,
         {"50 effects plain", "60 effects plain fx"}},
        {"blocked: the blocked effects, stuck", 0, 0, kArrowDefenceBlocked, true, {"50 effects blocked fx"}},
        {"parried: nothing at the parry, the wall's effects",
         0,
         0,
         kArrowDefenceParried,
         true,
         {"60 effects plain fx"}},
        {"blocked and parried: the parried effects, stuck",
         0,
         0,
         kArrowDefenceBlocked | kArrowDefenceParried,
         true,
         {"50 effects parried fx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Put back after SetUp, which would otherwise leave the impact callback unset and the list
        // empty.
        ArrowWorld_Install(&world);
        s_impacts.clear();
        arrow.Flags = c.flags;
        arrow.Collision.Flags = c.collisionFlags;
        arrow.CollisionFX = &fx;
        movement.Gravity = 0;
        movement.LifeSpan = 1;
        if (c.creature) g_creatures = {{50, {0, 2, 4.33f}, 0.2f}};
        g_walls = {{60, 12.0f}};
        g_defence[50] = c.defence;
        auto a = Shoot({0, 2, 20});
        // Stops as soon as the arrow sticks or is removed; 60 steps are two seconds, twice its
        // life span.
        for (int i = 0; i < 60 && !a->Removed() && !a->Flight().stuck; ++i) a->Update(nullptr, 1.0f / 30);
        EXPECT_EQ(s_impacts, c.impacts);
    }
}

// The stuck effect plays once where the arrow sticks (not where it passes through or is
// parried), faces away from the surface, and stops when the arrow goes.
TEST_F(ArrowObjectTest, AStuckArrowPlaysItsCollisionFxUntilItGoes) {
    struct Played {
        const dc::tPlayFX* fx;
        uint64_t object;
        ArrowFrame at;
    };
    static std::vector<Played> s_played;
    static std::vector<uint64_t> s_stopped;
    ArrowWorld world = ArrowWorld_Current();
    world.playCollisionFx = [](const dc::tPlayFX* fx, uint64_t object, const ArrowFrame& at) -> uint64_t {
        s_played.push_back({fx, object, at});
        // Taken after the push, so the first effect of a row gets token 701. The end of the loop
        // expects that same token to be stopped.
        return 700 + s_played.size();
    };
    world.stopEffect = [](uint64_t token) { s_stopped.push_back(token); };
    const auto near = [](F3 a, F3 b) {
        EXPECT_NEAR(a.x, b.x, 1e-4);
        EXPECT_NEAR(a.y, b.y, 1e-4);
        EXPECT_NEAR(a.z, b.z, 1e-4);
    };
    dc::tPlayFX fx{};
    struct Case {
        const char* what;
        bool withFx;
        uint32_t flags, defence;
        bool creature;
    };
    const Case cases[] = {
        {"a wall", true, 0, 0, false},
        {"no CollisionFX", false, 0, 0, false},
        {"through a creature into the wall", true, kFPierceCreature, 0, true},
        {"parried, then the wall", true, 0, kArrowDefenceParried, true},
        {"blocked by the creature", true, 0, kArrowDefenceBlocked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ArrowWorld_Install(&world);
        s_played.clear();
        s_stopped.clear();
        arrow.Flags = c.flags;
        arrow.CollisionFX = c.withFx ? &fx : nullptr;
        movement.Gravity = 0;
        movement.LifeSpan = 1;
        if (c.creature) g_creatures = {{50, {0, 2, 4.33f}, 0.2f}};
        g_walls = {{60, 12.0f}};
        g_defence[50] = c.defence;
        auto a = Shoot({0, 2, 20});
        for (int i = 0; i < 60 && !a->Removed() && !a->Flight().stuck; ++i) a->Update(nullptr, 1.0f / 30);
        ASSERT_TRUE(a->Flight().stuck);
        // Without a collision effect there is no token, so destroying the arrow must not stop
        // anything either.
        if (!c.withFx) {
            EXPECT_TRUE(s_played.empty());
            a.reset();
            EXPECT_TRUE(s_stopped.empty());
            continue;
        }
        ASSERT_EQ(s_played.size(), 1u) << "once, where it sticks";
        EXPECT_EQ(s_played[0].fx, &fx);
        EXPECT_EQ(s_played[0].object, a->Object());
        near(s_played[0].at.p, a->Flight().stuckPoint);
        // The effect's z axis has to equal the unit surface normal. Its x axis is free to turn
        // about that normal, so it is only checked for being at right angles to it.
        const F3 n = Normalized(a->Flight().stuckNormal);
        near(s_played[0].at.z, n);
        EXPECT_NEAR(Dot(s_played[0].at.x, s_played[0].at.z), 0, 1e-5);
        // The loop may also end because the arrow is marked as removed. Even then the effect has
        // to keep playing; it is the destruction of the arrow that stops it.
        for (int i = 0; i < 30 && !a->Removed(); ++i) a->Update(nullptr, 1.0f / 30);
        EXPECT_TRUE(s_stopped.empty()) << "it plays while the arrow is there";
        a.reset();
        EXPECT_EQ(s_stopped, (std::vector<uint64_t>{701})) << "and stops when it goes";
    }
}

// Turns a direction from the frame's space into the space around it, including any scale in the
// axes. The frame's position is left out, so points need it added.
F3 Along(const ArrowFrame& f, F3 v) {
    return f.x * v.x + f.y * v.y + f.z * v.z;
}
// Gives the frame that a child with this local frame has in the parent's surroundings. The tests
// use it to undo the local frame the arrow computed and compare the result in world space.
ArrowFrame Compose(const ArrowFrame& parent, const ArrowFrame& local) {
    return {Along(parent, local.x), Along(parent, local.y), Along(parent, local.z),
            parent.p + Along(parent, local.p)};
}
void ExpectNear(F3 a, F3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

// The local frame is checked by composing it with the joint again: the stick point has to land on
// the hit point and the arrow has to keep its direction and size, whatever the joint's turn and
// scale.
TEST(ArrowStick, TheModelsStickPointLandsOnTheHitPointInTheJointsSpace) {
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    ArrowFrame tilted; // the arrow pointing down and forward
    tilted.z = Normalized(F3{0, -1, 1});
    tilted.y = Normalized(F3{0, 1, 1});
    tilted.x = Cross(tilted.y, tilted.z);
    // The arrow's own position is far from the hit, so a result that depends on it would fail.
    // With offset (0, 0, -0.5) and an unturned joint, the origin lies at the hit plus half the z
    // axis, about (2, 0.146, -0.646).
    tilted.p = {5, 5, 5};
    ArrowFrame turned; // a joint turned about y, scaled by 2 and away from the origin
    // With axes of length 2, transposing the axes alone does not undo the joint; the inverse has
    // to take out the scale as well.
    turned.x = F3{c, 0, -s} * 2;
    turned.y = F3{0, 2, 0};
    turned.z = F3{s, 0, c} * 2;
    turned.p = {1, -2, 3};
    ArrowFrame flat; // no volume: no inverse
    // One axis of zero length makes the determinant zero, so no local frame exists and the
    // function has to return false.
    flat.z = {};
    struct Case {
        const char* what;
        ArrowFrame arrow;
        F3 offset;
        ArrowFrame joint;
        bool ok;
    };
    const Case cases[] = {
        {"at the origin of an unturned joint", ArrowFrame{}, {}, ArrowFrame{}, true},
        {"a stick point behind the tip, tilted arrow", tilted, {0, 0, -0.5f}, ArrowFrame{}, true},
        {"a turned, scaled and moved joint", tilted, {0.1f, 0.2f, -0.5f}, turned, true},
        {"a flat joint frame", tilted, {0, 0, -0.5f}, flat, false},
    };
    const F3 hit{2, 0.5f, -1};
    for (const Case& k : cases) {
        ArrowFrame local;
        ASSERT_EQ(ArrowStick_LocalFrame(k.arrow, hit, k.offset, k.joint, &local), k.ok) << k.what;
        if (!k.ok) continue;
        const ArrowFrame world = Compose(k.joint, local);
        ExpectNear(world.p + Along(world, k.offset), hit, k.what);
        ExpectNear(world.z, k.arrow.z, k.what);
        ExpectNear(world.x, k.arrow.x, k.what);
    }
}

// Checks the choice of joint and both ways of staying in place. An arrow hung on a joint gets a
// local frame and is no longer placed, while one hung on the object itself goes on being placed by
// the arrow.
TEST_F(ArrowObjectTest, AStuckArrowHangsOnTheJointWhereItStruck) {
    static int32_t s_foundJoint = -1, s_containing = -1, s_asked = 0;
    static bool s_skeleton = true;
    static const F3 kFound{0.05f, 2.1f, 4.2f};
    static const F3 kStick{0, 0, -0.5f}; // the model's stick point, half a unit behind its origin
    const auto jointOf = [](int32_t j) {
        ArrowFrame f; // turned a quarter about y, one step along x per joint
        f.x = {0, 0, -1};
        f.z = {1, 0, 0};
        f.p = F3{0.1f * float(j), 2, 4.33f};
        return f;
    };
    ArrowWorld world = ArrowWorld_Current();
    world.objectFrame = [](uint64_t id, ArrowFrame* out) {
        // Ids from 1000 up are the spawned arrow objects, which answer with the frame last
        // recorded for them. The count check comes before operator[], which would otherwise add an
        // entry for an unknown id.
        if (id >= 1000 && g_objects.count(id) != 0) {
            *out = g_objects[id].frame;
            return true;
        }
        if (id != kShooter) return false;
        out->p = {0, 2, 0};
        return true;
    };
    // A static function pointer, because the callback below captures nothing and so cannot reach
    // the local lambda; the plus sign turns that lambda into a pointer.
    static ArrowFrame (*s_jointOf)(int32_t) = +jointOf;
    // Serves two questions: the arrow model's stick point, asked by name hash, and a joint of
    // creature 50, asked by index with hash 0. With s_skeleton off the second has no answer.
    world.jointFrame = [](uint64_t id, uint64_t hash, int32_t index, ArrowFrame* out) {
        if (id >= 1000 && g_objects.count(id) != 0 && hash == StringHash64NoCase("Stick")) {
            const ArrowFrame& f = g_objects[id].frame;
            *out = f;
            out->p = f.p + Along(f, kStick);
            return true;
        }
        if (id != 50 || !s_skeleton || hash != 0 || index < 0) return false;
        *out = s_jointOf(index);
        return true;
    };
    world.creatureHitPoint = [](uint64_t, F3, F3* point, int32_t* joint) {
        ++s_asked;
        *point = kFound;
        *joint = s_foundJoint;
        return s_foundJoint >= 0;
    };
    // Answers only for the expected search depth, so a search with another number of levels falls
    // through to the struck joint and fails the row.
    world.jointContaining = [](uint64_t, F3, int32_t, int32_t levels) {
        return levels == kArrowStickSearchLevels ? s_containing : -1;
    };
    struct Case {
        const char* what;
        int32_t struck, found, containing;
        bool skeleton;
        int32_t joint; // hung on, -1: the object itself
        bool atFound;  // stuck at the creature's hit point rather than the swept one
    };
    // The joint is chosen in order: the one that comes with the creature's own hit point, then the
    // one containing the struck point, then the one the sweep reported. The numbers 5, 3 and 2
    // differ so that the result shows which source was used.
    const Case cases[] = {
        {"the creature's hit point and its joint", 2, 5, 3, true, 5, true},
        {"no hit point: the skeleton's joint holding the point", 2, -1, 3, true, 3, false},
        {"neither answers: the struck joint", 2, -1, -1, true, 2, false},
        {"no struck joint: on the object, nothing asked", -1, 5, 3, true, -1, false},
        {"no skeleton: on the object", 2, 5, 3, false, -1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        ArrowWorld_Install(&world);
        s_foundJoint = k.found;
        s_containing = k.containing;
        s_skeleton = k.skeleton;
        s_asked = 0;
        arrow.StickPointJoint = StringHash64NoCase("Stick");
        movement.Gravity = 0;
        Creature target{50, {0, 2, 4.33f}, 0.2f};
        // Sweep passes this joint on in its candidate, which is how the struck joint reaches the
        // arrow.
        target.joint = k.struck;
        g_creatures = {target};
        auto a = Shoot({0, 2, 20});
        FlyUntilDone(a.get());
        ASSERT_TRUE(a->Flight().stuck);
        // Stays valid through the updates below, since a std::map does not move its entries, and
        // shows their later values.
        const Object& o = g_objects[a->Object()];
        EXPECT_EQ(o.parent, 50u);
        EXPECT_EQ(o.joint, k.joint);
        // The creature is asked for its hit point once, and not at all when there is no struck
        // joint or no skeleton to hang on.
        EXPECT_EQ(s_asked, k.struck >= 0 && k.skeleton ? 1 : 0);
        const F3 point = a->Flight().stuckPoint;
        if (k.atFound)
            ExpectNear(point, kFound, "stuck at the creature's hit point");
        else
            ExpectNear(point, {0, 2, 4.33f}, "stuck where the sweep met it");
        const int32_t placed = o.placed;
        const float opacity = o.opacity;
        // Compares against values taken before these steps: opacity must fall in both cases, while
        // the count of placements must stand still for a hung arrow and grow for one that is not.
        for (int i = 0; i < 5; ++i) a->Update(nullptr, 1.0f / 30);
        EXPECT_LT(o.opacity, opacity) << "it fades, hung or not";
        if (k.joint < 0) {
            EXPECT_FALSE(o.hasLocal) << "no frame of the object to hang it in";
            ExpectNear(o.frame.p + Along(o.frame, kStick), point,
                       "placed with its stick point on the hit point");
            EXPECT_GT(o.placed, placed) << "not hung: the arrow keeps placing it";
            continue;
        }
        ASSERT_TRUE(o.hasLocal);
        EXPECT_EQ(o.placed, placed) << "hung: its matrix is left to what it hangs on";
        // The joint's frame combined with the stored local one gives the arrow's place in the
        // world. Its stick point has to be at the hit, and its axes have to match the last frame
        // placed in flight.
        const ArrowFrame hung = Compose(jointOf(k.joint), o.local);
        ExpectNear(hung.p + Along(hung, kStick), point, "hung with its stick point on the hit point");
        ExpectNear(hung.z, o.frame.z, "hung turned as it flew");
        ExpectNear(hung.x, o.frame.x, "hung turned as it flew");
        EXPECT_NEAR(std::fabs(hung.z.z), 1, 1e-4) << "along its flight";
    }
}

TEST_F(ArrowObjectTest, TheDamageEventNamesThePartStruck) {
    // The value 200 does not fit a signed byte, so it shows that the part id is widened without a
    // sign.
    for (const uint8_t part : {0, 3, 200}) {
        SetUp();
        movement.Gravity = 0;
        // The creature keeps just a pointer to these bytes, so the record is declared ahead of the
        // arrow and lives as long as it.
        const Surface surface(part, 0x1);
        Creature target{50, {0, 2, 4.33f}, 0.2f};
        target.surface = surface.bytes;
        g_creatures = {target};
        auto a = Shoot({0, 2, 20});
        FlyUntilDone(a.get());
        EXPECT_EQ(g_damageParts, std::vector<uint64_t>{uint64_t(part)}) << part;
    }
}

} // namespace
} // namespace arrows

namespace arrows {
namespace {

// Shot level along z: creature 50 at 4.33, walls beyond it. What the struck shape's surface
// record, the creature's part table and its hit response make of each hit.
TEST_F(ArrowObjectTest, TheSurfacePartMaskAndResponseDecideWhatAHitDoes) {
    static uint32_t s_mask = kArrowDefaultPartMask, s_defendMask = 0;
    static int32_t s_response = kArrowResponseAnySide;
    static bool s_enabled = true;
    static std::vector<std::string> s_told;
    ArrowWorld world = ArrowWorld_Current();
    // Only part 4 gets the row's mask, so the rows check that the part id read from the surface is
    // the one used for the lookup.
    world.partMask = [](uint64_t, int32_t part) { return part == 4 ? s_mask : kArrowDefaultPartMask; };
    world.hitResponse = [](uint64_t, uint64_t, const dc::tArrow*, uint32_t, F3, bool* enabled) {
        *enabled = s_enabled;
        return s_response;
    };
    // Records the mask handed to the defence and defends nothing, so the remaining outcome comes
    // from surface, mask and response alone.
    world.defend = [](uint64_t, uint64_t, const dc::tArrow*, int32_t, uint32_t mask, F3) {
        s_defendMask = mask;
        return 0u;
    };
    world.impact = [](const ArrowImpact& i, const dc::tArrow*) {
        // These three callbacks write into one list, so their order is tested too: controller hit,
        // impact, mark.
        s_told.push_back("impact " + std::to_string(i.hitObject));
    };
    world.controllerHit = [](uint64_t object, F3, F3, const void*) {
        s_told.push_back("hit " + std::to_string(object));
    };
    world.markStruck = [](uint64_t object) { s_told.push_back("mark " + std::to_string(object)); };
    const Surface plain(4, kArrowSurfaceHittablePart), shell(4, 0), noStick(0, 0, kArrowSurfaceKindNoStick),
        neverPierced(0, kArrowSurfaceNeverPierced), quiet(0, kArrowSurfaceNoEffects);
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        uint32_t flags;
        const uint8_t* creature; // its surface; null: no creature
        std::vector<Wall> walls;
        uint32_t mask;
        int32_t response;
        bool enabled;
        uint64_t stuckIn;
        V effects, told;
    };
    // Three things can let the arrow by without a trace or with less than a full hit. A shape that
    // is no hurt volume and a response that is off leave nothing at the creature. A hit from
    // outside the angle does damage and marks the creature, but brings neither an impact nor a
    // damage event.
    const std::vector<Case> cases = {
        {"a hurt volume: damage, the creature told, its part's mask to the defence",
         0,
         plain.bytes,
         {{60, 12}},
         3,
         0,
         true,
         50,
         {"damage 50", "10019 50 25 75"},
         {"hit 50", "impact 50", "mark 50"}},
        {"a creature shape that is no hurt volume lets the arrow by",
         0,
         shell.bytes,
         {{60, 12}},
         3,
         0,
         true,
         60,
         {"10003 60 queued"},
         {"hit 60", "impact 60", "mark 60"}},
        {"a no-stick surface: on through it",
         0,
         nullptr,
         {{60, 12, noStick.bytes}, {61, 14}},
         3,
         0,
         true,
         61,
         {"10003 60 queued", "10003 61 queued"},
         {"hit 60", "impact 60", "mark 60", "hit 61", "impact 61", "mark 61"}},
        {"piercing the environment stops at a surface never pierced",
         kFPierceEnvironment,
         nullptr,
         {{60, 12}, {61, 14, neverPierced.bytes}},
         3,
         0,
         true,
         61,
         {"10003 60 queued", "10003 61 queued"},
         {"hit 60", "impact 60", "mark 60", "hit 61", "impact 61", "mark 61"}},
        {"a surface without impact effects",
         0,
         nullptr,
         {{60, 12, quiet.bytes}},
         3,
         0,
         true,
         60,
         {"10003 60 queued"},
         {"hit 60", "mark 60"}},
        {"a part without the damage bit is armour: no damage, the queued arrow event",
         0,
         plain.bytes,
         {{60, 12}},
         1,
         0,
         true,
         50,
         {"10003 50 queued"},
         {"hit 50", "impact 50", "mark 50"}},
        {"from outside the response's angle: damage only, then on to the wall",
         0,
         plain.bytes,
         {{60, 12}},
         3,
         kArrowResponseOutside,
         true,
         60,
         {"damage 50", "10003 60 queued"},
         {"hit 50", "mark 50", "hit 60", "impact 60", "mark 60"}},
        {"from inside it: a plain hit",
         0,
         plain.bytes,
         {{60, 12}},
         3,
         kArrowResponseInside,
         true,
         50,
         {"damage 50", "10019 50 25 75"},
         {"hit 50", "impact 50", "mark 50"}},
        {"a response that is off lets the arrow by",
         0,
         plain.bytes,
         {{60, 12}},
         3,
         0,
         false,
         60,
         {"10003 60 queued"},
         {"hit 60", "impact 60", "mark 60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ArrowWorld_Install(&world);
        s_mask = c.mask;
        s_response = c.response;
        s_enabled = c.enabled;
        s_defendMask = 0;
        s_told.clear();
        arrow.Flags = c.flags;
        arrow.Collision.Damage.Set(25);
        movement.Gravity = 0;
        // Two seconds of flight cover 40 units, enough for the rows that go through the first wall
        // to reach the one at 14.
        movement.LifeSpan = 2;
        if (c.creature != nullptr) g_creatures = {{50, {0, 2, 4.33f}, 0.2f, -1, c.creature}};
        g_walls = c.walls;
        auto a = Shoot({0, 2, 20});
        FlyUntilDone(a.get());
        ASSERT_TRUE(a->Flight().stuck);
        EXPECT_EQ(g_objects[a->Object()].parent, c.stuckIn);
        EXPECT_EQ(g_effects, c.effects);
        EXPECT_EQ(s_told, c.told);
        // The defence mask is compared only where the creature was actually struck; in the other
        // rows the defence may not have been asked, and the mask would still be 0.
        const bool struckCreature = c.stuckIn == 50 || c.response == kArrowResponseOutside;
        EXPECT_EQ(CreaturesHit(), (c.stuckIn == 50 ? std::vector<uint64_t>{50} : std::vector<uint64_t>{}))
            << "\"OnHitByArrow\" unless from outside the angle";
        if (struckCreature) EXPECT_EQ(s_defendMask, c.mask);
    }
}

} // namespace
} // namespace arrows

namespace arrows {
namespace {

std::vector<std::string> g_sounds;

// Adds the sound callbacks to the world installed at that moment, so it has to be called after
// SetUp. It does not empty g_sounds, and neither does SetUp, so the tests clear the list
// themselves.
void InstallSounds() {
    ArrowWorld world = ArrowWorld_Current();
    world.playerPosition = [](F3* out) {
        *out = {0, 5, -30}; // 30 m behind the shooter, level with nothing
        return true;
    };
    world.postSyncedSound = [](uint64_t, uint64_t emitter, uint64_t event, float delay) {
        // The two digits are 1 when the emitter and event hashes match "bow" and "twang" in
        // whatever case the record spells them. The delay follows in hundredths of a second.
        g_sounds.push_back("synced " + std::to_string(emitter == StringHash64NoCase("bow")) +
                           std::to_string(event == StringHash64NoCase("twang")) + " " +
                           std::to_string(int(std::lround(delay * 100))));
    };
    world.postSound = [](uint64_t, uint64_t, uint64_t event, int32_t loop) {
        g_sounds.push_back("post " + std::to_string(event) + " " + std::to_string(loop));
    };
    world.skipNextPost = [](uint64_t, uint64_t, uint64_t event) {
        g_sounds.push_back("skip " + std::to_string(event));
    };
    world.stopSounds = [](uint64_t) { g_sounds.push_back("stop"); };
    ArrowWorld_Install(&world);
}

TEST_F(ArrowObjectTest, TheSyncedSoundIsLateByTheTimeTheArrowTakesToReachThePlayer) {
    struct Case {
        const char* what;
        const char *sound, *emitter;
        F3 target;
        std::vector<std::string> sounds;
    };
    const std::vector<Case> cases = {
        {"level at 20 m/s, the player 30 m off: 1.5 s late", "TWANG", "Bow", {0, 2, 20}, {"synced 11 150"}},
        {"no emitter named", "twang", "", {0, 2, 20}, {}},
        {"no sound named", "", "bow", {0, 2, 20}, {}},
        {"straight up: no horizontal speed", "twang", "bow", {0, 30, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        InstallSounds();
        g_sounds.clear();
        arrow.SyncedSound = c.sound;
        arrow.SyncedSoundEmitter = c.emitter;
        movement.Gravity = 0;
        movement.LifeSpan = 0.5f;
        auto a = Shoot(c.target);
        for (int i = 0; i < 30 && !a->Removed(); ++i) a->Update(nullptr, 1.0f / 30);
        EXPECT_EQ(g_sounds, c.sounds) << "posted once, at the launch";
    }
}

TEST_F(ArrowObjectTest, SoundWindowsFollowTheLifeAndStopWhenTheArrowSticks) {
    InstallSounds();
    g_sounds.clear();
    dc::tActionSound once{};
    once.Name = 1;
    once.On.Set(0.25f);
    once.Off.Set(0.5f);
    dc::tActionSoundWindow loop{};
    loop.Name = 2;
    loop.Off.Set(1.0f);
    arrow.SoundAction = &once;
    arrow.SoundWindowAction = &loop;
    movement.Gravity = 0;
    movement.LifeSpan = 2;
    // Reached after 30 / 20 = 1.5 seconds, later than the first sound's end and earlier than the
    // end of the life, so the window sound is still open at the hit.
    g_walls = {{60, 30}};
    auto a = Shoot({0, 2, 40});
    std::vector<std::pair<std::string, float>> at;
    for (int i = 0; i < 90 && !a->Flight().stuck; ++i) {
        const size_t before = g_sounds.size();
        a->Update(nullptr, 1.0f / 30);
        // Pairs each new sound with the arrow's age after the update that caused it, so the time
        // it was posted can be checked as well as the order.
        for (size_t k = before; k < g_sounds.size(); ++k) at.emplace_back(g_sounds[k], a->Flight().age);
    }
    ASSERT_TRUE(a->Flight().stuck) << "in the wall 1.5 s out";
    ASSERT_EQ(g_sounds, (std::vector<std::string>{"post 2 1", "post 1 0", "skip 1", "skip 2", "stop"}));
    EXPECT_NEAR(at[1].second, 0.5f, 0.02f) << "a quarter of the two seconds";
    EXPECT_NEAR(at[2].second, 1.0f, 0.02f) << "half of them";
    for (int i = 0; i < 10; ++i) a->Update(nullptr, 1.0f / 30);
    EXPECT_EQ(g_sounds.size(), 5u) << "nothing more once stopped";
}

} // namespace
} // namespace arrows
