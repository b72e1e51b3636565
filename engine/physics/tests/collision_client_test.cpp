// Collision clients in the set-up's worlds: standalone bodies placed at their object, triggers,
// the keyframed snap, zero time steps, and contact reports walked eight at a time.
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_server.h"
#include "engine/physics/physics_server.h"
#include "engine/physics/rigid_body_client.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "engine/physics/tests/physics_test_support.h"

#include "anim/tree/tests/matrix_array_fixture.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/threads/tests/job_test_support.h"
#include "framework/schema/schema.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/typed_handle.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace {

using physics::PhysicsWorld;
using physicstest::Box;
using physicstest::RecordSpec;
using physicstest::WriteCollisionRecord;

class CollisionClients : public physicstest::CollisionWorldTest {
protected:
    // Despite the name it takes shapes of every type. The other fields keep their defaults, so a
    // client made from it stands alone, bound to no rigid body, unless the test sets the flag as
    // RigidBodies::Body does.
    static RecordSpec Boxes(std::vector<physicstest::ShapeSpec> shapes) {
        RecordSpec spec;
        spec.shapes = std::move(shapes);
        return spec;
    }
};

TEST_F(CollisionClients, AStandaloneBodyEntersFixedAtItsObjectAndLeavesCleanly) {
    CollisionClient* one = Client(Boxes({Box(1, 2, 3)}), Object(4, 5, 6));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->worldShapeArray, nullptr) << "a single shape is copied whole";
    ASSERT_TRUE(one->AddToWorld());
    EXPECT_EQ(one->GetMotionKind(), kMotionKindFixed);
    const KnmRigidState& s = *one->State();
    EXPECT_EQ(s.m_motionType, kKnmMotionTypeFixed);
    EXPECT_EQ(s.m_position.m_local.y, 5.0f);
    EXPECT_EQ(s.m_categoryBits, 0x2u);
    Vec4 lo, hi;
    // The box's half extents (1, 2, 3) around the object at (4, 5, 6) give x from 4 - 1 = 3 and z
    // up to 6 + 3 = 9. Both corners are points, with 1 in the last lane.
    one->GetWorldAabb(&lo, &hi);
    EXPECT_FLOAT_EQ(Vec4_GetLane(lo, 0), 3.0f);
    EXPECT_FLOAT_EQ(Vec4_GetLane(hi, 2), 9.0f);
    EXPECT_EQ(Vec4_GetLane(lo, 3), 1.0f);
    EXPECT_EQ(Vec4_GetLane(hi, 3), 1.0f);
    EXPECT_EQ(CollisionClient_ShapeKind(one), 1) << "a box first";
    EXPECT_EQ(
        CollisionClient_ShapeKind(Client(Boxes({physicstest::Sphere(1), Box(1, 1, 1)}), Object(0, 0, 0))), 0);
    EXPECT_EQ(CollisionClient_ShapeKind(one->owner), -1) << "not a collision client";

    // The offset is local to the object. With the object at the origin the shape's world matrix,
    // whose fourth row is the translation, has to show the same 2.
    physicstest::ShapeSpec offset = Box(0.5f, 0.5f, 0.5f);
    offset.position[0] = 2.0f;
    CollisionClient* two = Client(Boxes({Box(1, 1, 1), offset}), Object(0, 0, 0));
    ASSERT_TRUE(two->AddToWorld());
    // With more than one shape the client needs an array of its own, and its world collidable has
    // to point at that array and not at the one in the loaded data.
    ASSERT_NE(two->worldShapeArray, nullptr);
    EXPECT_EQ(two->GetWorldCollidable()->m_shapeBase, two->worldShapeArray);
    Mat44 m;
    two->GetShapeWorldMatrix(&m, 1);
    EXPECT_FLOAT_EQ(Vec4_GetLane(m.r[3], 0), 2.0f);

    // The index is saved first because leaving the world sets the client's own to -1, and the
    // check that the world freed that slot still needs it.
    const uint32_t id = static_cast<uint32_t>(one->BodyIndex());
    one->RemoveFromWorld();
    EXPECT_FALSE(one->InWorld());
    EXPECT_EQ(one->BodyIndex(), -1);
    EXPECT_EQ(one->GetMotionKind(), 0u);
    EXPECT_TRUE((*one->GetWorld())->IsRigidStateFree(id));
}

// Each shape reads the record it names; an index outside the shapes reads nothing.
TEST_F(CollisionClients, AShapesSurfaceFlagsComeFromTheRecordItNames) {
    // The shapes name the records crosswise: the sphere is shape 0 with record 1, the box shape 1
    // with record 0. A lookup that used the shape index as the record index would return the two
    // values swapped.
    RecordSpec spec = Boxes({physicstest::Sphere(1, 1), Box(1, 1, 1, 0)});
    spec.groundTypes = {0x200, 0x5};
    CollisionClient* client = Client(spec, Object(0, 0, 0));
    ASSERT_NE(client, nullptr);
    const struct {
        int32_t shape;
        uint32_t flags;
    } rows[] = {{0, 0x5}, {1, 0x200}, {-1, 0}, {2, 0}, {127, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(CollisionClient_ShapeSurfaceFlags(client, row.shape), row.flags) << row.shape;
    EXPECT_EQ(CollisionClient_ShapeSurfaceFlags(nullptr, 0), 0u);
}

// A shape's bounding sphere sits where its node puts it, with or without a world.
TEST_F(CollisionClients, AShapesBoundingSphereFollowsItsNodeAndHoldsTheWholeShape) {
    physicstest::ShapeSpec ball = physicstest::Sphere(0.5f);
    ball.position[0] = 1.0f;
    // The client is not added to a world here, so the spheres have to come from the object's
    // transform. Shape 0 lies at x = 4 + 1 = 5; the box is centred on the object, and its radius
    // is the half diagonal, √(1 + 4 + 4) = 3.
    CollisionClient* client = Client(Boxes({ball, Box(1, 2, 2)}), Object(4, 5, 6));
    ASSERT_NE(client, nullptr);
    const struct {
        uint32_t shape;
        bool found;
        float x, radius;
    } rows[] = {{0, true, 5.0f, 0.5f}, {1, true, 4.0f, 3.0f}, {2, false, 0, 0}};
    for (const auto& row : rows) {
        Vec4 sphere = Vec4_Zero();
        ASSERT_EQ(client->GetShapeBoundingSphere(row.shape, &sphere), row.found) << row.shape;
        // For a shape that does not exist the call reports false, and the output is not looked at.
        if (!row.found) continue;
        EXPECT_FLOAT_EQ(Vec4_GetLane(sphere, 0), row.x) << row.shape;
        EXPECT_FLOAT_EQ(Vec4_GetLane(sphere, 1), 5.0f) << row.shape;
        EXPECT_FLOAT_EQ(Vec4_GetLane(sphere, 2), 6.0f) << row.shape;
        EXPECT_FLOAT_EQ(Vec4_GetLane(sphere, 3), row.radius) << row.shape;
    }
}

TEST_F(CollisionClients, ATriggerShapeEntersAsTypeFourKindSixteenAndKeepsIt) {
    physicstest::ShapeSpec trigger = Box(1, 1, 1);
    // The category in the shape's record is enough to make this client a trigger on entry. The
    // second client below has an ordinary box and becomes one through MakeTrigger after it has
    // entered.
    trigger.category = kCollisionTriggerCategory;
    CollisionClient* c = Client(Boxes({trigger}), Object(0, 0, 0));
    ASSERT_TRUE(c->AddToWorld());
    EXPECT_EQ(c->State()->m_motionType, kKnmMotionTypeFixed2);
    EXPECT_EQ(c->GetMotionKind(), kMotionKindTrigger);
    // An update works out the motion of a client anew, so the kind is checked on both sides of it:
    // a trigger must not fall back to an ordinary fixed body.
    c->Update();
    EXPECT_EQ(c->GetMotionKind(), kMotionKindTrigger);

    CollisionClient* made = Client(Boxes({Box(1, 1, 1)}), Object(0, 0, 0));
    ASSERT_TRUE(made->AddToWorld());
    made->MakeTrigger(7, 8, true, false, true);
    EXPECT_EQ(made->GetMotionKind(), kMotionKindTrigger);
    // Of the three switches passed, the first and the last are on, which leaves two bits set in
    // the option field, 0x10 and 0x40.
    EXPECT_EQ(made->collisionState & kCollisionTriggerOptions, 0x50);
}

TEST_F(CollisionClients, AKeyframedBodySnapsWithinATenThousandthAndDrivesBeyond) {
    goGameObject* object = Object(1, 0, 0);
    CollisionClient* c = Client(Boxes({Box(1, 1, 1)}), object);
    ASSERT_TRUE(c->AddToWorld());
    KnmRigidState& s = *c->State();
    // The body's motion type and the client's kind are kept in two places, so the test sets both
    // to keyframed before it moves the node.
    s.m_motionType = kKnmMotionTypeKeyframe;
    c->SetMotionKind(kMotionKindKeyframe);
    // 0.00005 from the node at x = 1, half the snapping distance: the body is put on the node
    // exactly and both velocities stay zero.
    s.m_position.m_local = {1.00005f, 0, 0};
    // The same rotation with the sign flipped counts as unchanged.
    s.m_orientation = {_mm_setr_ps(0, 0, 0, -1)};
    c->MoveToNode(false, 0.1f, false);
    EXPECT_EQ(s.m_position.m_local.x, 1.0f);
    EXPECT_EQ(s.m_linearVelocity.x, 0.0f);
    EXPECT_EQ(s.m_angularVelocity.y, 0.0f);

    // Now the gap is 0.1, far over the snapping distance. The body stays where it is and gets the
    // velocity that closes the gap in one step: 0.1 / 0.1 s = 1.
    s.m_position.m_local = {0.9f, 0, 0};
    c->MoveToNode(false, 0.1f, false);
    EXPECT_EQ(s.m_position.m_local.x, 0.9f) << "driven, not placed";
    EXPECT_NEAR(s.m_linearVelocity.x, 1.0f, 1e-4f);
}

TEST_F(CollisionClients, AZeroTimeStepMovesNothingAndKeepsTheFirstUpdatePending) {
    goGameObject* object = Object(0, 0, 0);
    CollisionClient* c = Client(Boxes({Box(1, 1, 1)}), object);
    ASSERT_TRUE(c->AddToWorld());
    // The object moves after the body has entered at x = 0, so the body's position tells whether
    // an update has taken the new place over.
    Mat44 moved = Mat44_Identity();
    moved.r[3] = Vec4_Set(3, 0, 0, 1);
    object->SetWorldMatrix(moved);
    // The step length is looked up by the object's time group, in a table outside the client. At 0
    // the update has to leave the pending flag set, or the first real step would no longer count
    // as the first.
    TimeGroupSteps[object->timeGroup] = 0.0f;
    c->Update();
    EXPECT_EQ(c->State()->m_position.m_local.x, 0.0f);
    EXPECT_NE(c->optionFlags & kCollisionFirstUpdatePending, 0);
    TimeGroupSteps[object->timeGroup] = 1.0f / 60.0f;
    c->Update();
    // With its first update still pending the body is placed on the node at once, the whole 3
    // units, instead of being driven there.
    EXPECT_FLOAT_EQ(c->State()->m_position.m_local.x, 3.0f);
    EXPECT_EQ(c->optionFlags & kCollisionFirstUpdatePending, 0);
}

TEST_F(CollisionClients, ContactsComeEightAtATimeInPairAndPointOrderWithNothingRepeated) {
    // The floor's half height of 1 puts its top face at y = 1. The boxes start at 1.45 with half
    // size 0.5, so their undersides are at 0.95 and one step is enough to produce contacts.
    CollisionClient* floor = Client(Boxes({Box(20, 1, 20)}), Object(0, 0, 0));
    ASSERT_TRUE(floor->AddToWorld());
    const physics::PhysicsWorldHandle world = floor->GetWorld();
    KnmCollidable box{};
    box.m_maxShapes = 1;
    box.AddShape(physicstest::BoxShape(0.5f));
    box.Finish();
    // Twelve bodies in a grid of four by three, 3 units apart, so that they touch the floor and
    // not each other: body 7 lands at x = 9, z = 3.
    for (int i = 0; i < 12; ++i) {
        KnmRigidState s;
        s.Reset();
        s.m_motionType = kKnmMotionTypeActive;
        s.m_flags = kKnmStateFlagRestAllowed;
        s.m_categoryBits = s.m_collidesWithBits = 0xFFFF;
        s.m_position.m_local = {3.0f * static_cast<float>(i % 4), 1.45f, 3.0f * static_cast<float>(i / 4)};
        s.m_maxLinearVelocity = 100.0f;
        s.m_maxAngularVelocity = 100.0f;
        KnmRigidBody b{};
        b.m_mass = 1.0f;
        b.m_inertia = KnmMatrix3_FromColumns({0.2f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f});
        ASSERT_NE(PhysicsWorld::AddBody(world, s, b, box), physics::kInvalidBodyId);
    }
    PhysicsWorld::Step(world, 1.0f / 60.0f, 1);

    // The reference list, read straight from the world's contact records in their own order. The
    // floor may be either body of a pair, so the other one is chosen by comparing with self.
    std::vector<std::pair<uint32_t, uint32_t>> expected; // (other body, point)
    const uint32_t self = static_cast<uint32_t>(floor->BodyIndex());
    for (const physics::ContactCacheRecord* r = PhysicsWorld::FirstContactOfBody(world, self); r != nullptr;
         r = PhysicsWorld::NextContactOfBody(world, r, self))
        for (uint32_t p = 0; p < r->numPoints; ++p)
            expected.push_back({r->bodyA == self ? r->bodyB : r->bodyA, p});
    // Eight reports fit in one call, so with fewer points the cursor would not be tested across
    // calls.
    ASSERT_GT(expected.size(), 8u);

    // A zeroed cursor starts at the first contact. It must be the same object in each call, as it
    // holds the place where the last batch stopped, which can be in the middle of a pair.
    ContactCursor cursor{};
    ContactReport reports[8];
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    std::vector<uint32_t> counts;
    // The point number is rebuilt here from the order of the reports: it counts up while the other
    // body stays the same and starts again at 0 when it changes. Others 5, 5, 5, 6 give points 0,
    // 1, 2, 0. The start value matches no body, and both variables live outside the loop so that a
    // pair split between batches counts on.
    uint32_t lastOther = 0xFFFFFFFF, point = 0;
    while (uint32_t n = floor->GetContacts(reports, &cursor)) {
        counts.push_back(n);
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(reports[i].thisBody, self);
            // The contacts lie on a horizontal face, so the normal is mostly vertical; its sign
            // depends on which body of the pair it points away from, hence the absolute value.
            EXPECT_GT(std::fabs(reports[i].normal[1]), 0.5f);
            point = reports[i].otherBody == lastOther ? point + 1 : 0;
            lastOther = reports[i].otherBody;
            seen.push_back({reports[i].otherBody, point});
        }
    }
    // Comparing whole lists catches a skipped point, a repeated one and a changed order alike,
    // also at the seam between two batches.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(counts.front(), 8u);
    EXPECT_TRUE(cursor.done);
    // A finished cursor stays finished: another call reports nothing and does not start over.
    EXPECT_EQ(floor->GetContacts(reports, &cursor), 0u);
}

} // namespace

namespace {

// Clients that change partition in one frame are moved in table order, whichever job saw them
// and whenever it ran: the table ends in one order at every job count.
TEST_F(CollisionClients, TheTableEndsInOneOrderWhateverTheJobCount) {
    collision::Server server;
    CollisionClientTable& table = server.Table();
    std::vector<CollisionClient*> clients;
    // Without an object and outside a world these clients have nothing to move, which leaves the
    // order of the table as the one thing that can differ between runs.
    for (int i = 0; i < 160; ++i) clients.push_back(Client(Boxes({Box(1, 1, 1)}), nullptr));
    std::vector<std::vector<CollisionClient*>> orders;
    for (uint32_t jobs : {1u, 2u, 3u, 5u, 9u}) {
        while (table.count != 0) table.Remove(table.items[0]);
        // The window's start is part of the result, so each run begins from 0; otherwise it would
        // go on from where the last job count left it.
        table.rotation = 0;
        for (size_t i = 0; i < clients.size(); ++i) {
            // Kinds are set again before each Add because the previous run changed them, and Add
            // places a client by its kind. Every third one is fixed: 54 of 160, with 106 on the
            // moving side.
            clients[i]->SetMotionKind(i % 3 == 0 ? kMotionKindFixed : kMotionKindKeyframe);
            ASSERT_TRUE(table.Add(clients[i]));
        }
        // Every fifth client changes kind, in both partitions and inside the window.
        for (size_t i = 0; i < clients.size(); i += 5)
            clients[i]->SetMotionKind(clients[i]->GetMotionKind() == kMotionKindFixed ? kMotionKindKeyframe
                                                                                      : kMotionKindFixed);
        server.UpdateClients(jobs);
        // The pointers can be compared between runs because the same 160 clients are used
        // throughout.
        orders.emplace_back(table.items, table.items + table.count);
        for (uint32_t i = 0; i < table.boundary; ++i)
            EXPECT_NE(table.items[i]->GetMotionKind(), kMotionKindFixed);
    }
    // The first run, with one job, is the reference for the others. The check inside the loop is
    // needed as well, since runs could agree with each other and still have a fixed client on the
    // moving side.
    for (size_t k = 1; k < orders.size(); ++k) EXPECT_EQ(orders[k], orders[0]) << k;
    while (table.count != 0) table.Remove(table.items[0]);
}

// The table's partitions and the fixed clients' window, with clients that stay out of the
// world (their update does nothing, so only the table's walk is seen).
TEST_F(CollisionClients, FixedClientsAreUpdatedAHundredAFrameInAWindowThatAdvancesByAHundredAndJ) {
    collision::Server server;
    CollisionClientTable& table = server.Table();
    // Remembers the order in which the clients were added, as the table itself is reordered by the
    // moves below.
    std::vector<CollisionClient*> fixed;
    for (int i = 0; i < 250; ++i) {
        CollisionClient* c = Client(Boxes({Box(1, 1, 1)}), nullptr);
        c->SetMotionKind(kMotionKindFixed);
        ASSERT_TRUE(table.Add(c));
        fixed.push_back(c);
    }
    EXPECT_EQ(table.boundary, 0u);
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        // With 3 jobs the window holds 100 clients but its start advances by 103, wrapping at the
        // 250 fixed ones: 103, 206, then 309 - 250 = 59.
        server.UpdateClients(3);
        EXPECT_EQ(server.UpdatedLastFrame(), 100u);
        EXPECT_EQ(table.rotation, frame * 103u % 250u) << frame;
    }

    // A moving client takes the boundary slot; the fixed client there moves to the end.
    CollisionClient* moving = Client(Boxes({Box(1, 1, 1)}), nullptr);
    moving->SetMotionKind(kMotionKindKeyframe);
    // Read before the Add: the boundary is 0, so slot 0 is the one the moving client will take.
    // Its former holder goes to slot 250, the old count.
    CollisionClient* atBoundary = table.items[0];
    ASSERT_TRUE(table.Add(moving));
    EXPECT_EQ(moving->TableIndex(), 0u);
    EXPECT_EQ(table.boundary, 1u);
    EXPECT_EQ(atBoundary->TableIndex(), 250u);
    EXPECT_EQ(table.items[250], atBoundary);

    // Across and back: the moving client becomes the first fixed one, then the last moving one.
    table.MoveAcrossBoundary(moving);
    // The client was the last moving one, in slot 0 with the boundary at 1, so lowering the
    // boundary is enough to put it on the fixed side and its slot stays the same.
    EXPECT_EQ(table.boundary, 0u);
    EXPECT_EQ(moving->TableIndex(), 0u);
    // In the other direction a client from the middle has to come to slot 0 before the boundary
    // rises over it. The client that was there is displaced, and its stored index has to follow.
    table.MoveAcrossBoundary(fixed[100]);
    EXPECT_EQ(table.boundary, 1u);
    EXPECT_EQ(fixed[100]->TableIndex(), 0u);
    EXPECT_EQ(table.items[moving->TableIndex()], moving);

    // Removing keeps every stored index true; the last client moves nothing but the counts.
    table.Remove(fixed[100]);
    EXPECT_EQ(fixed[100]->TableIndex(), 0xFFFFFFFFu);
    // The removed client was on the moving side, so both numbers drop: the boundary from 1 to 0
    // and the count from 251 to 250.
    EXPECT_EQ(table.boundary, 0u);
    EXPECT_EQ(table.count, 250u);
    CollisionClient* last = table.items[table.count - 1];
    table.Remove(last);
    EXPECT_EQ(table.count, 249u);
    // Each client stores its own slot, and Remove and the moves rely on that number. One stale
    // index would make a later removal take out the wrong client.
    for (uint32_t i = 0; i < table.count; ++i) ASSERT_EQ(table.items[i]->TableIndex(), i);
    while (table.count != 0) table.Remove(table.items[0]);
}

// A context made active puts its enabled clients into the world and the table; a client with
// collision switched off goes back to the inactive list, out of both.
TEST_F(CollisionClients, AnActiveContextEntersItsEnabledClientsAndSendsTheOthersBack) {
    collision::Server server;
    server.Register();
    svrMultiClientParm parm{};
    parm.typeWord = kCollisionServerId | kSvrContextBit;
    auto* context = static_cast<collision::Context*>(server.NewContext(&parm, nullptr));
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(server.InitContext(context, nullptr));
    const std::vector<uint8_t> bytes = WriteCollisionRecord(Boxes({Box(1, 1, 1)}));
    // Load fills raw memory, so nothing is constructed here. The block comes from the global
    // allocator and goes back to it at the end, after Release has freed what the description
    // itself owns.
    auto* data = static_cast<CollisionClientData*>(Mem_GlobalAlloc(sizeof(CollisionClientData), 16));
    ASSERT_NE(CollisionClientData::Load(data, bytes.data(), bytes.size()), nullptr);
    goGameObject* object = Object(0, 2, 0);
    auto* on =
        static_cast<CollisionClient*>(static_cast<goClient*>(context->AddClientToContext(data, object)));
    // Both clients are made from the same data and the same object, so the collision switch is the
    // one difference between them.
    auto* off =
        static_cast<CollisionClient*>(static_cast<goClient*>(context->AddClientToContext(data, object)));
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    // Switched off before the context is active. The inactive context accepts the client all the
    // same; whether it may enter is asked when the context becomes active.
    off->SetCollisionEnabled(false);
    EXPECT_TRUE(context->ActivateClient(on));
    EXPECT_TRUE(context->ActivateClient(off)) << "an inactive context takes every client";
    ASSERT_TRUE(server.Activate(context));
    EXPECT_TRUE(on->InWorld());
    EXPECT_EQ(server.Table().count, 1u);
    EXPECT_FALSE(off->InWorld());
    EXPECT_FALSE(off->IsActive());
    EXPECT_EQ(context->activeClientCount, 1u);
    // From now on the context is active, and the refusal comes at the request itself instead of at
    // the activation of the whole context.
    EXPECT_FALSE(context->CanActivateClient(off));

    ASSERT_TRUE(server.Deactivate(context));
    EXPECT_FALSE(on->InWorld());
    EXPECT_EQ(server.Table().count, 0u);
    // The contexts and their clients go first, because both clients use the shared description
    // that is released next.
    server.DestroyAllContexts();
    data->Release();
    Mem_GlobalFree(data);
}

} // namespace

namespace {

using physics::RigidBodyClient;

// A rigid body client on node 0 of an object, from a record of the test's own.
struct BodyParm {
    dc::tPhysicsRigidBody record{};
    dc::ClientBase::ClientParmBase parm{};
    // The damping and friction values are the same for all tests; mass and flags are what they
    // vary. The check is an EXPECT because gtest's fatal assertions cannot be used in a
    // constructor.
    explicit BodyParm(float mass, uint8_t flags = 0) {
        dc::InstallSchema();
        record.Mass = mass;
        record.RotationalMass = {1, 1, 1};
        record.Friction = 0.5f;
        record.LinearDamping = 1.0f;
        record.AngularDamping = 1.0f;
        record.Flags = flags;
        EXPECT_TRUE(
            dc::InitTypeParm(&parm, physics::kPhysicsServerId | (physics::kRigidBodySubKind << kSvrKindShift),
                             "body", &record, 95));
        parm.animChannelFirst = 0; // node 0 of its object
    }
};

class RigidBodies : public CollisionClients {
protected:
    // Bodies leave their world and are destroyed before the base class takes down what they stand
    // on. Some tests have already deactivated a body, so Deactivate must also work on one that is
    // out of the world.
    void TearDown() override {
        for (RigidBodyClient* rb : bodies_) {
            rb->Deactivate();
            RigidBodyClient::Destroy(rb);
        }
        CollisionClients::TearDown();
    }
    // The object's rigid body and the collision client bound to it (a unit box).
    RigidBodyClient* Body(BodyParm& parm, goGameObject* object, bool withCollision = true) {
        // The collision client is made first and not returned: tests reach it through
        // FindCollisionClient on the rigid body. Without one the body cannot enter the world,
        // which the last test of this fixture uses.
        if (withCollision) {
            RecordSpec spec = Boxes({Box(0.5f, 0.5f, 0.5f)});
            spec.flags = 1; // bound to rigid body 0
            Client(spec, object);
        }
        RigidBodyClient* rb = RigidBodyClient::Create(&parm.parm, object);
        bodies_.push_back(rb);
        return rb;
    }
    std::vector<RigidBodyClient*> bodies_;
};

TEST_F(RigidBodies, APendingForceOfAQuarterSecondActsATenthATenthAndAHalfTenthThenFreesItsSlot) {
    BodyParm parm(1.0f);
    RigidBodyClient* rb = Body(parm, Object(0, 0, 0));
    ASSERT_TRUE(rb->Activate());
    // A body that has just entered is still fixed until its queued kind request is applied, so the
    // motion type is set by hand to let the force move it.
    rb->State()->m_motionType = kKnmMotionTypeActive;
    physics::PendingForce push{{1, 0, 0, 0}, {0, 0, 0, 1}, 0.25f, 7, 0, 0};
    ASSERT_TRUE(rb->AddOrMergeForce(push, true, false));
    // Speed gained is force times the time it acted, at mass 1: 0.1, 0.1 again, then the 0.05 s
    // that remain of the 0.25 s. The fourth step must add nothing.
    const float expected[] = {0.1f, 0.2f, 0.25f, 0.25f};
    const float durations[] = {0.15f, 0.05f, 0.0f};
    for (int step = 0; step < 4; ++step) {
        rb->ApplyPendingForces(0.1f);
        EXPECT_NEAR(rb->State()->m_linearVelocity.x, expected[step], 1e-6f) << step;
        if (step < 3) {
            const bool freed = step == 2;
            // The first force went into the last of the slots, number 3. It is freed in the same
            // step that uses up its time, so the remaining duration is compared just for the first
            // two steps.
            EXPECT_EQ(rb->pendingForces[3].IsUsed(), !freed) << step;
            if (!freed) EXPECT_NEAR(rb->pendingForces[3].duration, durations[step], 1e-6f);
        }
    }
    // A known id extends its force; a negative duration lasts and scales by the step.
    physics::PendingForce lasting{{0, 2, 0, 0}, {0, 0, 0, 1}, -1.0f, 8, 0, 0};
    ASSERT_TRUE(rb->AddOrMergeForce(lasting, true, false));
    // The same id a second time adds the durations, -1 + -1 = -2, and leaves the force itself at
    // 2. Three steps of 0.5 s then give 2 × 1.5 = 3; a doubled force would give 6.
    ASSERT_TRUE(rb->AddOrMergeForce(lasting, true, false));
    EXPECT_EQ(rb->pendingForces[3].duration, -2.0f) << "merged, not a second slot";
    EXPECT_FALSE(rb->pendingForces[2].IsUsed());
    for (int step = 0; step < 3; ++step) rb->ApplyPendingForces(0.5f);
    EXPECT_NEAR(rb->State()->m_linearVelocity.y, 3.0f, 1e-5f);
    // Such a force does not run out by itself, so it has to be removed by its id. After the merge
    // there is a single slot, and the second removal finds nothing.
    EXPECT_TRUE(rb->RemoveForce(8));
    EXPECT_FALSE(rb->RemoveForce(8));

    // A zero duration is one whole impulse, whatever the step, then its slot is free.
    physics::PendingForce kick{{0, 0, 3, 0}, {0, 0, 0, 1}, 0.0f, 9, 0, 0};
    // The step is 0.5 s, so scaling by it would give 1.5 instead of 3, and keeping the slot would
    // give 6 after the second step.
    ASSERT_TRUE(rb->AddOrMergeForce(kick, true, false));
    for (int step = 0; step < 2; ++step) {
        rb->ApplyPendingForces(0.5f);
        EXPECT_NEAR(rb->State()->m_linearVelocity.z, 3.0f, 1e-5f) << step;
    }
    EXPECT_FALSE(rb->RemoveForce(9)) << "applied once";
}

TEST_F(RigidBodies, MassDecidesTheKindAndHeldBodiesAreFixedThroughTheObject) {
    BodyParm massless(0.0f), heavy(2.0f);
    RigidBodyClient* fixed = Body(massless, Object(0, 0, 0));
    goGameObject* object = Object(5, 0, 0);
    RigidBodyClient* moving = Body(heavy, object);
    ASSERT_TRUE(fixed->Activate());
    ASSERT_TRUE(moving->Activate());
    CollisionClient* shapes = moving->FindCollisionClient();
    ASSERT_NE(shapes, nullptr);
    // The body touches nothing until its collision client enters: collision-driven, it is fixed.
    EXPECT_EQ(moving->State()->m_categoryBits, 0u);
    EXPECT_EQ(shapes->GetMotionKind(), kMotionKindFixed);
    // When the collision client enters, it joins the body that the rigid body client already made
    // instead of making another. The category bits then come from its shapes, and the kind is
    // decided by the mass.
    ASSERT_TRUE(shapes->AddToWorld());
    ASSERT_TRUE(fixed->FindCollisionClient()->AddToWorld());
    EXPECT_EQ(shapes->BodyIndex(), moving->bodyIndex) << "one body, shared";
    EXPECT_EQ(moving->State()->m_categoryBits, 0x2u);
    EXPECT_EQ(fixed->ComputeMotionKind(fixed->State()), kMotionKindFixed) << "mass 0, not animated";
    EXPECT_EQ(moving->ComputeMotionKind(moving->State()), kMotionKindActive);
    EXPECT_EQ(shapes->GetMotionKind(), kMotionKindActive);

    // The call is made on the object and has to reach both clients: the rigid body gets the held
    // flag, the collision client the kind that goes with it. Letting go works the kind out anew
    // from the mass.
    goGameObject_SetBodiesHeld(object, true);
    EXPECT_NE(moving->clientFlags & physics::kBodyHeld, 0);
    EXPECT_EQ(phyBody_StateFlags(moving) & (physics::kBodyInWorld | physics::kBodyHeld),
              physics::kBodyInWorld | physics::kBodyHeld);
    EXPECT_EQ(shapes->GetMotionKind(), kMotionKindFixed);
    goGameObject_SetBodiesHeld(object, false);
    EXPECT_EQ(shapes->GetMotionKind(), kMotionKindActive);

    // Leaving, the collision client keeps the body, fixed, while it is still in the world.
    const int32_t body = moving->bodyIndex;
    // The rigid body client goes first and the shapes stay. The index was saved beforehand so that
    // the test can tell that the body itself was handed over, not replaced.
    moving->Deactivate();
    EXPECT_FALSE(moving->InWorld());
    EXPECT_EQ(shapes->BodyIndex(), body);
    EXPECT_EQ(shapes->GetMotionKind(), kMotionKindFixed);
}

// A box dropped onto a fixed floor box falls under the clients' gravity and comes to rest on it.
TEST_F(RigidBodies, ABoxDroppedOnAFloorComesToRestOnIt) {
    // Half height 0.5 around y = -0.5 puts the top face at 0, so the unit box should end with its
    // centre at 0.5. It starts at 1.5, a fall of 1 unit.
    CollisionClient* floor = Client(Boxes({Box(6, 0.5f, 6)}), Object(0, -0.5f, 0));
    ASSERT_TRUE(floor->AddToWorld());
    BodyParm parm(1.0f);
    RigidBodyClient* rb = Body(parm, Object(0.5f, 1.5f, 0));
    ASSERT_TRUE(rb->Activate());
    ASSERT_TRUE(rb->FindCollisionClient()->AddToWorld());
    const physics::PhysicsWorldHandle world = physics::GetWorld(0);
    const float dt = 1.0f / 60.0f;
    // 240 frames of 1/60 s are 4 s, enough to fall and settle. The order matters: Update applies
    // the queued kind, without which the body is still fixed, PreStep adds gravity, and Step then
    // moves it.
    for (int frame = 0; frame < 240; ++frame) {
        FrameRegion_Swap();
        physics::PhysicsWorld::Update(world, dt);
        rb->PreStep(dt, true);
        physics::PhysicsWorld::Step(world, dt, 1);
    }
    const KnmRigidState& s = *rb->State();
    EXPECT_NEAR(s.GetWorldPosition().y, 0.5f, 0.02f) << "resting on the floor's top face";
    EXPECT_LT(std::fabs(s.m_linearVelocity.y), 0.05f);
}

// At exit the worlds are freed before the packages whose clients still hold bodies in them.
TEST_F(RigidBodies, ClientsLeaveWorldsThatAreAlreadyReleased) {
    BodyParm parm(1.0f);
    RigidBodyClient* rb = Body(parm, Object(0, 2, 0));
    ASSERT_TRUE(rb->Activate());
    CollisionClient* shapes = rb->FindCollisionClient();
    ASSERT_TRUE(shapes->AddToWorld());
    physics::ReleaseWorlds();
    // From here on both clients still hold the index of a body whose world is gone. Leaving must
    // clear their own state without touching that world; the fixture deactivates the body once
    // more after the test.
    rb->Deactivate();
    shapes->RemoveFromWorld();
    EXPECT_FALSE(rb->InWorld());
    EXPECT_FALSE(shapes->InWorld());
}

// The gameplay operations write the body's records, and the objects' body calls reach them.
TEST_F(RigidBodies, GameplayOperationsAndTheObjectsBodyCallsReachTheBody) {
    BodyParm parm(2.0f);
    RigidBodyClient* rb = Body(parm, Object(1, 2, 3));
    // Out of the world: a start velocity and a wake-up wait for the entry.
    rb->SetStartVelocity(Vec4_Set(0, 4, 0, 0));
    // There is no body to wake yet, so the wish is kept as a flag.
    phyRigidBody_ClearSleep(rb);
    EXPECT_NE(rb->motionFlags & physics::kBodyWakePending, 0);
    // Half extents of 0.5 give edges of 1, and 1 × 1 × 1 = 1. The shapes can be measured before
    // the body enters.
    EXPECT_EQ(phyRigidBody_GetBoxVolume(rb), 1.0f) << "the unit box of its collision client";
    ASSERT_TRUE(rb->Activate());
    EXPECT_FLOAT_EQ(Vec4_GetY(rb->GetWorldPosition()), 2.0f);
    CollisionClient* shapes = rb->FindCollisionClient();
    EXPECT_FALSE(phyCollision_InWorld(shapes)) << "the body is the rigid body's until its shapes enter";
    ASSERT_TRUE(shapes->AddToWorld());
    EXPECT_TRUE(phyCollision_InWorld(shapes));
    EXPECT_FALSE(phyCollision_InWorld(rb)) << "not a collision client";

    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(5, 6, 7, 1);
    phyRigidBody_SetTransform(rb, m);
    EXPECT_FLOAT_EQ(Vec4_GetZ(phyRigidBody_GetPosition(rb)), 7.0f);
    phyRigidBody_SetLinearVelocity(rb, Vec4_Set(1, 0, 0, 0));
    // Set after the transform, so the point velocity below is taken about the new centre (5, 6,
    // 7).
    rb->SetAngularVelocity(Vec4_Set(0, 2, 0, 0));
    // v + ω × r with r = (0, 0, 1): (1, 0, 0) + (2, 0, 0).
    EXPECT_FLOAT_EQ(Vec4_GetX(rb->GetPointVelocity(Vec4_Set(5, 6, 8, 1))), 3.0f);
    rb->ApplyImpulse(Vec4_Set(0, 0, 4, 0));
    EXPECT_FLOAT_EQ(Vec4_GetZ(rb->GetLinearVelocity()), 2.0f) << "impulse over mass 2";
    // With no mass an impulse has nothing to be divided by, so the velocity of 2 from the line
    // before must stay as it is.
    rb->SetMass(0.0f);
    rb->ApplyImpulse(Vec4_Set(0, 0, 4, 0));
    EXPECT_FLOAT_EQ(Vec4_GetZ(rb->GetLinearVelocity()), 2.0f) << "no mass, no change";

    // The joint is node 0, the one that BodyParm puts into the client's parameters.
    EXPECT_EQ(phyBody_JointIndex(rb), 0);
    Mat44 world;
    ASSERT_TRUE(phyBody_GetWorldMatrix(rb, &world));
    EXPECT_FLOAT_EQ(Vec4_GetY(world.r[3]), 6.0f);
    phyBody_ResetSimulation(rb);
    EXPECT_FLOAT_EQ(Vec4_GetZ(rb->GetLinearVelocity()), 0.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(rb->GetAngularVelocity()), 0.0f);
    rb->State()->m_flags |= kKnmStateFlagSleeping;
    EXPECT_NE(phyBody_RigidStateFlags(rb) & kGoRigidStateWakePending, 0u) << "the state's own flag byte";
    rb->SetLockRotationY(true);
    rb->SetLockRotationX(true);
    // One bit for each locked axis, added up: locking X after Y must not drop the first lock.
    EXPECT_EQ(rb->Body()->m_flags, 0x3);
    // The body is put to sleep by hand, so that forbidding sleep has something to undo: it must
    // wake the body as well as clear the permission.
    rb->State()->m_flags |= kKnmStateFlagSleeping;
    rb->SetSleepAllowed(false);
    EXPECT_FALSE(rb->IsSleeping());
    EXPECT_EQ(rb->State()->m_flags & kKnmStateFlagMaySleep, 0);

    // The breakables' flag word reaches the client's own bits; the others have no field.
    EXPECT_EQ(phyRigidBody_GetFlags(rb), kPhyBodyWakePending) << "no animation client: not driven";
    phyRigidBody_SetFlags(rb, kPhyBodyAnimationDriven, true);
    EXPECT_NE(rb->clientFlags & physics::kBodyAnimationDriven, 0);
    // Three bits are cleared at once: two have a place in the client, in two different flag words,
    // and the fixed bit has none and is passed over.
    phyRigidBody_SetFlags(rb, kPhyBodyAnimationDriven | kPhyBodyWakePending | kPhyBodyFixed, false);
    EXPECT_EQ(rb->clientFlags & physics::kBodyAnimationDriven, 0);
    EXPECT_EQ(rb->motionFlags & physics::kBodyWakePending, 0);
    // Setting the fixed bit does not come back when the flags are read, which shows that it is
    // ignored rather than stored.
    phyRigidBody_SetFlags(rb, kPhyBodyAnimationDrivenEnabled | kPhyBodyFixed, true);
    EXPECT_EQ(phyRigidBody_GetFlags(rb), kPhyBodyAnimationDrivenEnabled);
    rb->SetKeyframed(true);
    // The bit is cleared behind the setter's back, so the flags say simulated while the kind still
    // says keyframed. The sync has to settle this in favour of the flags.
    rb->clientFlags = static_cast<uint8_t>(rb->clientFlags & ~physics::kBodyKeyframed);
    phyRigidBody_SyncMotionType(rb);
    EXPECT_EQ(shapes->GetMotionKind(), kMotionKindActive) << "synced from the flags";
    // A collision client's activation mark is its may-enter flag; a refresh rebuilds its shapes.
    phyCollision_SetActivationRequested(shapes, false);
    EXPECT_FALSE(shapes->CollisionEnabled());
    phyCollision_SetActivationRequested(shapes, true);
    EXPECT_TRUE(shapes->CollisionEnabled());
    // The category is spoiled in the client's own world copy. The refresh builds that copy again
    // from the loaded data, which still holds 0x2.
    shapes->GetWorldCollidable()->GetShape(0).m_categoryBits = 0;
    phyCollision_Refresh(shapes);
    EXPECT_EQ(shapes->GetShapeCategory(0), 0x2u);
}

// Paused, the physics server brings the worlds up to date (their requests applied) and moves
// nothing; the frame time it is given becomes the last one. Unpaused, the step moves the body and
// its object, which has no skeleton, takes the body's pose as its own transform.
TEST_F(RigidBodies, APausedFrameUpdatesTheWorldsWithoutSimulating) {
    BodyParm parm(1.0f);
    goGameObject* object = Object(0, 5, 0);
    ASSERT_EQ(object->skeleton, nullptr);
    RigidBodyClient* rb = Body(parm, object);
    ASSERT_TRUE(rb->Activate());
    ASSERT_TRUE(rb->FindCollisionClient()->AddToWorld());
    physics::Server server;
    FrameRegion_Swap();
    // The first paused update gives the server a frame time of 0.02. The later ones pass 0, which
    // does not replace it, so LastFrameTime still reads 0.02 after them.
    server.UpdatePaused(0.02f);
    EXPECT_EQ(rb->State()->m_motionType, kKnmMotionTypeActive) << "the entry's kind request was applied";
    // The body now has a real speed of 3 downwards. If a paused update simulated even one step,
    // its height would no longer be 5.
    rb->SetLinearVelocity(Vec4_Set(0, -3, 0, 0));
    for (int frame = 0; frame < 3; ++frame) {
        FrameRegion_Swap();
        server.UpdatePaused(0.0f);
    }
    EXPECT_FLOAT_EQ(Vec4_GetY(rb->GetWorldPosition()), 5.0f);
    EXPECT_FLOAT_EQ(server.LastFrameTime(), 0.02f);
    FrameRegion_Swap();
    // The step works on the bodies in the server's arrays, and this test adds its own by hand. In
    // 0.02 s the speed alone takes it from 5 to about 4.94, before gravity.
    ASSERT_TRUE(server.Arrays().AddRigidBody(rb));
    server.Step(0.02f);
    server.Arrays().RemoveRigidBody(rb);
    EXPECT_LT(Vec4_GetY(rb->GetWorldPosition()), 5.0f) << "unpaused, the step moves it";
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    const Mat44 body = rb->GetWorldMatrix();
    // All four rows but three lanes of each: the rotation and the translation, without the last
    // column.
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Vec4_GetLane(world.r[row], k), Vec4_GetLane(body.r[row], k), 1e-5f)
                << "the object's world matrix, row " << row << " lane " << k;
}

// A body a creature carries follows its node as a keyframed body (the pre-step's own work
// waits); a breakable that holds its pieces, or a letting go, hands it back to the simulation.
TEST_F(RigidBodies, ACarriedBodyFollowsItsNodeUntilItIsLetGo) {
    BodyParm parm(1.0f);
    goGameObject* object = Object(0, 2, 0);
    RigidBodyClient* rb = Body(parm, object);
    ASSERT_TRUE(rb->Activate());
    EXPECT_EQ(rb->clientFlags & physics::kBodyAnimationDriven, 0) << "no animation client: not driven";
    CollisionClient* shapes = rb->FindCollisionClient();
    ASSERT_TRUE(shapes->AddToWorld());
    const physics::PhysicsWorldHandle world = physics::GetWorld(0);
    const float dt = 0.1f;
    // There is no Step in this frame, so positions stay put and the velocities seen below are
    // exactly what PreStep has set.
    auto frame = [&] {
        FrameRegion_Swap();
        PhysicsWorld::Update(world, dt); // the kind requests applied
        rb->PreStep(dt, true);
    };
    frame();
    ASSERT_EQ(shapes->GetMotionKind(), kMotionKindActive);
    // The switch alone is not enough. The object has neither an animation client nor a carrier
    // yet, so the body goes on being simulated.
    rb->SetAnimationDriven(true);
    frame();
    EXPECT_EQ(rb->runtimeFlags & physics::kBodyFollowingAnimation, 0) << "nothing drives it alone";
    EXPECT_LT(rb->State()->m_linearVelocity.y, 0.0f) << "gravity";

    goGameObject* carrier = Object(0, 0, 0);
    goGameObjectController creature;
    creature.Bind(carrier, kGoControllerCreature);
    // The carrier stands at the origin, so the node stays where it was, and the 1 added to its
    // local x below is the whole distance that the body has to follow.
    object->transform.node.parent = carrier;
    object->transform.local.r[3] = Vec4_Add(object->transform.local.r[3], Vec4_Set(1, 0, 0, 0));
    // Clears the fall speed from the frames before, so that a vertical speed afterwards could come
    // from gravity alone.
    rb->SetLinearVelocity(Vec4_Zero());
    frame();
    EXPECT_NE(rb->runtimeFlags & physics::kBodyFollowingAnimation, 0);
    EXPECT_EQ(shapes->GetMotionKind(), kMotionKindKeyframe);
    EXPECT_NEAR(rb->State()->m_linearVelocity.x, 1.0f / dt, 1e-3f) << "towards the node over the step";
    EXPECT_EQ(rb->State()->m_linearVelocity.y, 0.0f) << "no gravity while it follows";
    physics::JointWrite write;
    rb->GetJointWrite(&write);
    EXPECT_FALSE(write.valid) << "the animation places the node";

    goGameObjectController breakable;
    // Bound to the body's own object and not to the carrier. With this flag set the breakable
    // outranks the creature that still is the parent.
    breakable.Bind(object, kGoControllerBreakable);
    breakable.flags = 1;
    // PreStep without an Update: the collision client shows the new kind as soon as it is
    // requested, before the world applies it.
    rb->PreStep(dt, true);
    EXPECT_EQ(rb->runtimeFlags & physics::kBodyFollowingAnimation, 0);
    EXPECT_EQ(shapes->GetMotionKind(), kMotionKindActive);
    EXPECT_NEAR(rb->State()->m_linearVelocity.x, 1.0f / dt, 1e-3f) << "simulated on with its velocity";

    // A massless body let go is fixed again, and at rest.
    BodyParm none(0.0f);
    goGameObject* light = Object(0, 0, 0);
    RigidBodyClient* still = Body(none, light);
    ASSERT_TRUE(still->Activate());
    ASSERT_TRUE(still->FindCollisionClient()->AddToWorld());
    still->SetAnimationDriven(true);
    light->transform.node.parent = carrier;
    light->transform.local.r[3] = Vec4_Add(light->transform.local.r[3], Vec4_Set(0, 1, 0, 0));
    // The first PreStep asks for the keyframed kind, the Update applies it, and the second PreStep
    // gives the velocity, 1 / 0.1 s = 10 upwards.
    still->PreStep(dt, true);
    EXPECT_EQ(still->FindCollisionClient()->GetMotionKind(), kMotionKindKeyframe);
    PhysicsWorld::Update(world, dt); // a fixed body takes no velocity until it is keyframed
    still->PreStep(dt, true);
    EXPECT_NEAR(still->State()->m_linearVelocity.y, 1.0f / dt, 1e-3f);
    // Without its parent nothing carries the body any more. With mass 0 it cannot be simulated, so
    // a speed left over from the carrying would be wrong and has to be cleared.
    light->transform.node.parent = nullptr;
    still->PreStep(dt, true);
    EXPECT_EQ(still->FindCollisionClient()->GetMotionKind(), kMotionKindFixed);
    EXPECT_EQ(still->State()->m_linearVelocity.y, 0.0f);

    // Keyframed, the body keeps following its node without being driven.
    breakable.Unbind();
    // The local transform keeps its x of 1 while the body is still at 0, as no step has run, so
    // the velocity towards the node is 10 again.
    object->transform.node.parent = nullptr;
    rb->SetKeyframed(true);
    frame();
    EXPECT_EQ(rb->runtimeFlags & physics::kBodyFollowingAnimation, 0);
    EXPECT_NEAR(rb->State()->m_linearVelocity.x, 1.0f / dt, 1e-3f);
}

// An animated object's body follows while its animation was evaluated this frame and has not
// played out; its node's "%d._duration" channel at exactly 0 hands it to the simulation.
TEST_F(RigidBodies, TheDurationChannelOfItsNodeHandsAnAnimatedBodyToTheSimulation) {
    anim_test::ArrayOptions options;
    options.floatNames = {"0._duration", "other"};
    const tools::anim::HierarchyDesc chain = tools::anim::ChainHierarchy(0x72, 3, 2);
    anim_test::ArrayFixture animation(chain, {{"clip", tools::anim::SineClip(chain, 0, 31)}}, options);
    animation.AddPlayer(0, 1.0f);
    const uint32_t* channel = animation.array->floatDictionary->Find(physics::DurationChannelHash(0));
    ASSERT_NE(channel, nullptr);
    // A reference into the animation's own float array: assigning to it in the loop changes the
    // channel value that the body's PreStep reads. The lookup is checked first because the slot is
    // found through the pointer.
    float& duration = animation.array->floatValues[animation.array->FloatSlot(*channel)];

    BodyParm parm(1.0f);
    goGameObject* object = Object(0, 2, 0);
    // The object borrows the animation client before the body activates, since being driven is
    // decided on activation. The entry is cleared at the end because the fixture object lives on
    // after the local animation is destroyed.
    object->clientLists[1] = animation.client.get();
    RigidBodyClient* rb = Body(parm, object);
    ASSERT_TRUE(rb->Activate());
    EXPECT_NE(rb->clientFlags & physics::kBodyAnimationDriven, 0) << "an animated object's body is driven";
    ASSERT_TRUE(rb->FindCollisionClient()->AddToWorld());
    // The cases run in order on one body, so they also show that it can go from following to
    // simulated and back. heldNode -1 means that no node is held.
    struct Case {
        const char* what;
        float duration;
        bool evaluated;
        int32_t heldNode;
        bool following;
    } cases[] = {
        {"driven", 1.0f, true, -1, true},
        {"released by its channel", 0.0f, true, -1, false},
        {"driven again", 0.5f, true, -1, true},
        {"not evaluated this frame", 0.5f, false, -1, false},
        {"held on a node without a channel", 0.0f, true, 1, true},
    };
    for (const Case& c : cases) {
        FrameRegion_Swap();
        PhysicsWorld::Update(physics::GetWorld(0), 0.1f); // the kind requests applied
        // The body compares this number with the current frame. 0 stands for an animation that was
        // not evaluated now, and then its values must not drive the body.
        animation.client->lastEvaluatedFrame = c.evaluated ? FrameRegion_FrameNumber() : 0;
        duration = c.duration;
        // Held on node 1, the body is ruled by that node's channel, which this animation lacks, so
        // the 0 in node 0's channel must not release it.
        rb->SetHeldTransform(c.heldNode, Mat44_Identity());
        rb->PreStep(0.1f, true);
        EXPECT_EQ((rb->runtimeFlags & physics::kBodyFollowingAnimation) != 0, c.following) << c.what;
        EXPECT_EQ(rb->FindCollisionClient()->GetMotionKind(),
                  c.following ? kMotionKindKeyframe : kMotionKindActive)
            << c.what;
    }
    object->clientLists[1] = nullptr;
}

// A boat's body: layers for all its shapes and back to each one's own, and the contacts that
// block it (steeper than 45 degrees, on anything but a trigger-kind surface).
TEST_F(RigidBodies, ShapeLayersComeBackFromTheDataAndOnlySteepNonTriggerContactsBlock) {
    CollisionClient* floor = Client(Boxes({Box(6, 0.5f, 6)}), Object(0, -0.5f, 0));
    ASSERT_TRUE(floor->AddToWorld());
    BodyParm parm(1.0f);
    // The hull's underside is at 0.48 - 0.5 = -0.02, just below the floor's top at 0, so it has a
    // contact from the first step.
    RigidBodyClient* rb = Body(parm, Object(0, 0.48f, 0));
    ASSERT_TRUE(rb->Activate());
    CollisionClient* hull = rb->FindCollisionClient();
    ASSERT_TRUE(hull->AddToWorld());
    // The value from the loaded data is the reference for the last round: -1 gives the shapes
    // their own layers back. That it comes last also matters for the contacts tested below.
    const uint32_t own = hull->Data()->GetShapeCollidesWith(0);
    for (const int32_t layer : {0, 28, -1}) {
        CollisionClient_SetShapeLayers(hull, layer);
        EXPECT_EQ(hull->GetShapeCollidesWith(0), layer < 0 ? own : uint32_t(layer)) << layer;
    }

    const physics::PhysicsWorldHandle world = physics::GetWorld(0);
    struct Case {
        const char* what;
        int kind; // the wall's surface kind; -1: no wall
        bool blocked;
    } cases[] = {
        {"resting on the floor", -1, false}, {"against a wall", 0, true}, {"in a trigger", 15, false}};
    for (const Case& c : cases) {
        CollisionClient* wall = nullptr;
        if (c.kind >= 0) {
            std::vector<uint8_t> bytes = WriteCollisionRecord(Boxes({Box(0.5f, 2, 2)}));
            // The byte is patched into the finished record: past the 148-byte header and the one
            // 40-byte shape record, 8 bytes into the first surface record.
            bytes[148 + 40 + 8] = static_cast<uint8_t>(c.kind);
            // The wall's near face is at 0.98 - 0.5 = 0.48 and the hull reaches 0.5, so they
            // overlap by 0.02 and the contact normal is level.
            wall = ClientOf(bytes, Object(0.98f, 0.5f, 0));
            ASSERT_TRUE(wall->AddToWorld());
        }
        for (int step = 0; step < 2; ++step) {
            FrameRegion_Swap();
            PhysicsWorld::Update(world, 1.0f / 60.0f);
            PhysicsWorld::Step(world, 1.0f / 60.0f, 1);
        }
        EXPECT_EQ(CollisionClient_HasSteepContact(hull), c.blocked) << c.what;
        // The wall is taken out again so that the next case meets the floor and its own wall
        // alone.
        if (wall != nullptr) wall->RemoveFromWorld();
    }
    EXPECT_FALSE(CollisionClient_HasSteepContact(nullptr));
}

// A body pressed against a creature's box has its velocity cut back before it writes its node,
// and leaves a push on the soldier its own object holds a handle of.
TEST_F(RigidBodies, ABodyStrikingACreatureIsSlowedAndPushesItsSoldier) {
    goGameObject* creature = Object(0, 0, 0);
    // The soldier is built in raw storage of the right alignment, so it needs the explicit
    // destructor call at the end, after the handle to it has been released.
    alignas(goSoldier) unsigned char block[sizeof(goSoldier)];
    auto* soldier = new (block) goSoldier(creature, nullptr);
    ASSERT_TRUE(Client(Boxes({Box(0.5f, 0.5f, 0.5f)}), creature)->AddToWorld());
    // Two boxes with half size 0.5 and centres 0.9 apart overlap by 0.1, which gives the one step
    // below a contact between them.
    goGameObject* thrown = Object(0.9f, 0, 0);
    BodyParm parm(1.0f);
    RigidBodyClient* rb = Body(parm, thrown);
    ASSERT_TRUE(rb->Activate());
    ASSERT_TRUE(rb->FindCollisionClient()->AddToWorld());
    TypedHandle handle = 0;
    // The handle hangs on the thrown object and names the soldier. Looking from the creature's own
    // object finds none, so the push depends on who holds the handle.
    TypedHandle_CreateCreature(&handle, thrown, soldier);
    ASSERT_EQ(physics::ResolveFirstSoldierHandle(thrown), soldier);
    EXPECT_EQ(physics::ResolveFirstSoldierHandle(creature), nullptr);
    FrameRegion_Swap();
    PhysicsWorld::Update(physics::GetWorld(0), 1.0f / 60.0f);
    // The one step of this test. The cases reuse its contact and write their velocities into the
    // state directly, so their order does not matter.
    PhysicsWorld::Step(physics::GetWorld(0), 1.0f / 60.0f, 1);

    enum : uint8_t { kCreature = 1, kGuard = 2, kPushed = 4 };
    struct Case {
        // saved is the velocity from before the step. From (1, 0, 0) to (1, 0, 12) the change is
        // 12 along z and is cut to 5. From -9 to -10 the change is small, but the speed of 10 is
        // over 7.5 and is cut to that. A spin of (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
        // In these rows a push goes with a cut in linear velocity, along the change.
        KnmFloat3 saved, velocity, spin, velocityAfter, spinAfter, direction;
        uint8_t bits;
        const char* what;
    } cases[] = {
        {{1, 0, 0}, {1, 0, 12}, {}, {1, 0, 5}, {}, {0, 0, 1}, kCreature | kPushed, "a change is cut to 5"},
        {{-9, 0, 0}, {-10, 0, 0}, {}, {-7.5f, 0, 0}, {}, {-1, 0, 0}, kCreature | kPushed, "slowed to 7.5"},
        {{0, 8, 0}, {0, 8, 0}, {}, {0, 7.5f, 0}, {}, {}, kCreature | kPushed, "no change: a push to nowhere"},
        {{}, {1, 0, 0}, {0, 3, 4}, {1, 0, 0}, {0, 0.6f, 0.8f}, {}, kCreature, "spin is cut to 1, no push"},
        {{}, {4, 0, 3}, {0, 0.5f, 0}, {4, 0, 3}, {0, 0.5f, 0}, {}, kCreature, "below every limit"},
        {{}, {0, 6, 0}, {}, {0, 5, 0}, {}, {}, kCreature | kGuard, "a guarded soldier is not pushed"},
        {{}, {20, 0, 0}, {0, 9, 0}, {20, 0, 0}, {0, 9, 0}, {}, 0, "no creature, no limit"},
    };
    for (const Case& c : cases) {
        // The limits hang on the kind of the controller. As a prop it is no creature, and the same
        // contact leaves the body's speed alone.
        soldier->kind = (c.bits & kCreature) != 0 ? kGoControllerCreature : kGoControllerProp;
        soldier->push = goSoldierPush{};
        soldier->push.guard = (c.bits & kGuard) != 0;
        // A value other than 0, so that the reset of the timer by a new push can be seen.
        soldier->push.timer = 3.0f;
        rb->savedLinearVelocity = c.saved;
        rb->State()->m_linearVelocity = c.velocity;
        rb->State()->m_angularVelocity = c.spin;
        physics::JointWrite write;
        // The limiting happens while the body's write for its node is made, so this call is the
        // one that changes the state and the soldier.
        rb->GetJointWrite(&write);
        EXPECT_TRUE(write.valid) << c.what;
        const KnmFloat3 v = rb->State()->m_linearVelocity, w = rb->State()->m_angularVelocity;
        EXPECT_NEAR(v.x, c.velocityAfter.x, 1e-5f) << c.what;
        EXPECT_NEAR(v.y, c.velocityAfter.y, 1e-5f) << c.what;
        EXPECT_NEAR(v.z, c.velocityAfter.z, 1e-5f) << c.what;
        EXPECT_NEAR(w.y, c.spinAfter.y, 1e-5f) << c.what;
        EXPECT_NEAR(w.z, c.spinAfter.z, 1e-5f) << c.what;
        const bool pushed = (c.bits & kPushed) != 0;
        EXPECT_EQ((soldier->push.flags & kSoldierPushPending) != 0, pushed) << c.what;
        if (!pushed) continue;
        EXPECT_EQ(soldier->push.timer, 0.0f) << c.what;
        const float expected[] = {c.direction.x, c.direction.y, c.direction.z, 0.0f};
        const float source[] = {0.9f, 0.0f, 0.0f, 1.0f};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(soldier->push.direction[k], expected[k], 1e-6f) << c.what << " " << k;
            EXPECT_EQ(soldier->push.source[k], source[k]) << c.what << " " << k;
        }
    }

    // Without the flag the body keeps whatever the step gave it.
    rb->motionFlags &= ~physics::kBodyLimitOnCreatureContact;
    // The last case left a prop behind. Without this line the speed would be kept for that reason
    // and the flag would not be tested.
    soldier->kind = kGoControllerCreature;
    rb->State()->m_linearVelocity = {30, 0, 0};
    physics::JointWrite write;
    rb->GetJointWrite(&write);
    EXPECT_EQ(rb->State()->m_linearVelocity.x, 30.0f);
    TypedHandle_Release(handle);
    soldier->~goSoldier();
}

TEST_F(RigidBodies, ANewBodyNeverStartsAsleepAndABodyWithoutItsCollisionClientStaysOut) {
    BodyParm asleep(1.0f, physics::kStartAsleep);
    RigidBodyClient* rb = Body(asleep, Object(0, 0, 0));
    ASSERT_TRUE(rb->Activate());
    EXPECT_EQ(rb->State()->m_motionType, kKnmMotionTypeFixed) << "its kind waits in the queue";
    EXPECT_FALSE(rb->State()->IsSleeping());

    BodyParm lone(1.0f);
    // The last argument leaves out the collision client. Activation fails and the body stays out
    // of the world, though its record is like the others.
    RigidBodyClient* alone = Body(lone, Object(0, 0, 0), false);
    EXPECT_FALSE(alone->Activate());
    EXPECT_FALSE(alone->InWorld());
    // The permission is asked on entry, so the body has to leave first; then the same Activate
    // that worked above is refused.
    rb->SetEnterAllowed(false);
    rb->Deactivate();
    EXPECT_FALSE(rb->Activate());

    EXPECT_EQ(physics::DurationChannelHash(3), 0xA87C12BDu) << "FNV-1 of \"3._duration\"";
}

} // namespace

namespace {

TEST(PhysicsStepTiming, FramesAreCutIntoSubstepsOfAtMostATwentyEighthOfASecond) {
    struct Case {
        // A frame is divided by the step of 1/28 s and rounded up. 0.1 s makes 2.8, so 3 substeps
        // of 0.033 s cover it; with a limit of 1 a single step of about 0.036 s is simulated and
        // the rest counts as left over. 20 s would make 560, more than a byte holds.
        float frame;
        uint8_t maxSubsteps;
        uint8_t substeps;
        float simulated;
        bool leftover;
    } cases[] = {
        {1.0f / 60.0f, 1, 1, 1.0f / 60.0f, false},
        {0.1f, 1, 1, physics::kStepTime, true},
        {0.1f, 4, 3, 0.1f, false},
        // A 20 s hitch: n stays 255 instead of wrapping in its byte, and one substep is taken.
        {20.0f, 1, 1, physics::kStepTime, true},
        {20.0f, 255, 255, 255 * physics::kStepTime, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const physics::StepTiming t =
            physics::ComputeStepTiming(c.frame, physics::kStepTime, physics::kStepTime, c.maxSubsteps);
        EXPECT_EQ(t.substeps, c.substeps);
        EXPECT_NEAR(t.simulatedTime, c.simulated, 1e-5f);
        EXPECT_EQ(t.leftover, c.leftover);
    }
}

TEST_F(CollisionClients, AZeroFrameReusesTheLastTimeWithoutSimulatingAndATenthSendsPhaseTwo) {
    physics::Server server;
    // Before the first frame the last time reads 1 s, and a zero frame hands that value back as
    // its frame time.
    EXPECT_EQ(server.LastFrameTime(), 1.0f);
    physics::StepTiming t = server.Step(0.0f);
    EXPECT_EQ(t.frameTime, 1.0f) << "the last frame's time, before any frame: 1 s";
    const uint32_t steps = (*physics::GetWorld(0))->StepCounter();
    t = server.Step(0.0f);
    EXPECT_EQ((*physics::GetWorld(0))->StepCounter(), steps) << "not simulated";
    // 0.1 s is longer than the single substep allowed here, so time is left over. The phases are a
    // bit mask: 7 includes phase two, bit 4, and the shorter frame after it gives 3, without that
    // bit.
    t = server.Step(0.1f);
    EXPECT_NEAR(t.simulatedTime, physics::kStepTime, 1e-7f);
    EXPECT_EQ(server.PhasesSent(), 7u);
    t = server.Step(1.0f / 60.0f);
    EXPECT_EQ(server.PhasesSent(), 3u) << "no time left over";
    EXPECT_EQ(server.LastFrameTime(), 1.0f / 60.0f);
}

TEST(PhysicsJointWrites, WritesGoParentsFirstThenBySkeletonThenByJoint) {
    // Made-up addresses that are compared but not followed. The lower one sorts first, which fixes
    // the order between the two skeletons.
    auto* a = reinterpret_cast<anmSkeleton*>(uintptr_t{0x1000});
    auto* b = reinterpret_cast<anmSkeleton*>(uintptr_t{0x2000});
    physics::JointWriteRecord r[5] = {};
    const struct {
        anmSkeleton* skeleton;
        uint16_t joint, depth;
    } in[5] = {{b, 1, 2}, {a, 7, 1}, {b, 0, 1}, {a, 2, 1}, {a, 0, 2}};
    for (int i = 0; i < 5; ++i)
        r[i].skeleton = in[i].skeleton, r[i].joint = in[i].joint, r[i].depth = in[i].depth;
    physics::SortJointWrites(r, 5);
    // Depth 1 comes first: skeleton a with joints 2 and 7, then b with joint 0. Depth 2 follows
    // with a's joint 0 and b's joint 1, so a's joint 0 stands behind its joint 7 although its
    // number is lower.
    const std::pair<anmSkeleton*, uint16_t> expected[5] = {{a, 2}, {a, 7}, {b, 0}, {a, 0}, {b, 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r[i].skeleton, expected[i].first) << i;
        EXPECT_EQ(r[i].joint, expected[i].second) << i;
    }
}

} // namespace
