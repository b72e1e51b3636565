// One creature walking a box room for 600 frames (a 20 × 20 floor, four walls and eight pillar
// boxes; the walk turns every 40 frames). Ours: CharacterMove_Run per frame (a sphere swept
// through the world's casts at most four times, ledge and step probes per hit, the ground probe
// and snap). Bullet: btKinematicCharacterController with a btPairCachingGhostObject capsule of
// the same size over a btCollisionWorld holding the same boxes (its own sweeps per step). One
// thread.
#include "engine/physics/collision_client.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "framework/schema/schema.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameplay/movement/character_move.h"
#include "testsupport/thread_frame_stack.h"

#include "physics_engine_start.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <list>
#include <memory>
#include <vector>

namespace {

// Walks one character along the same scripted path through the same boxes in two physics setups
// and reports the time per frame. EngineRoom and BulletRoom each build their world from kRoom
// once, in a function-local static, and their Walk methods then replay all the frames from a fixed
// start. Heading is shared, so both sides ask for the same horizontal motion. Each walk returns a
// sum of its end position, which keeps the work observable.
constexpr int kFrames = 600;
constexpr float kDt = 1.0f / 30.0f;
constexpr float kRadius = 0.6f;
constexpr float kSpeed = 4.0f;

struct BoxSpec {
    // Centre and half extents: a half of 10 makes a box 20 wide.
    float at[3], half[3];
};
// The first box is the floor: centre -1 plus half height 1 puts its top at y = 0, the height both
// walks start from. The next four are walls whose inner faces lie at 10 units from the centre, and
// the rest are pillars 2 units high.
const BoxSpec kRoom[] = {
    {{0, -1, 0}, {10, 1, 10}},
    {{0, 1.5f, -10.5f}, {11, 1.5f, 0.5f}},
    {{0, 1.5f, 10.5f}, {11, 1.5f, 0.5f}},
    {{-10.5f, 1.5f, 0}, {0.5f, 1.5f, 11}},
    {{10.5f, 1.5f, 0}, {0.5f, 1.5f, 11}},
    {{-5, 1, -5}, {1, 1, 1}},
    {{5, 1, -5}, {1, 1, 1}},
    {{-5, 1, 5}, {1, 1, 1}},
    {{5, 1, 5}, {1, 1, 1}},
    {{0, 1, -6}, {0.5f, 1, 2}},
    {{0, 1, 6}, {0.5f, 1, 2}},
    {{-6, 1, 0}, {2, 1, 0.5f}},
    {{6, 1, 0}, {2, 1, 0.5f}},
};

/// The walk's heading of a frame: a new direction every 40 frames.
void Heading(int frame, float* x, float* z) {
    // The integer division holds the angle for 40 frames: frames 0 to 39 use 0.7 rad, 40 to 79 use
    // 3.0 rad. At speed 4 and 1/30 s a frame, one unblocked leg is about 5.3 units.
    const float a = 0.7f + 2.3f * float(frame / 40);
    *x = std::cos(a) * kSpeed;
    *z = std::sin(a) * kSpeed;
}

// Owns what the collision clients are built from. Their addresses are handed out while the room is
// still being filled, so the data sits in a list and the records and objects behind unique_ptr;
// elements stored directly in a growing vector would move and leave those pointers dangling.
struct EngineRoom {
    std::unique_ptr<testsupport::ThreadFrameStack> frameStack;
    std::vector<std::unique_ptr<goInstanceRecord>> records;
    std::vector<std::unique_ptr<goGameObject>> objects;
    std::list<CollisionClientData> data;
    CharacterMoveInput in;

    EngineRoom() {
        benchphysics::StartPhysicsEngine(64);
        dc::InstallSchema();
        frameStack = std::make_unique<testsupport::ThreadFrameStack>(1u << 20);
        for (const BoxSpec& b : kRoom) {
            physicstest::RecordSpec spec;
            spec.shapes = {physicstest::Box(b.half[0], b.half[1], b.half[2])};
            const std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
            data.emplace_back();
            // A failed load or client ends the run, since a room short of one box would time a
            // different walk.
            if (CollisionClientData::Load(&data.back(), bytes.data(), bytes.size()) == nullptr) std::abort();
            goInstanceRecord record{};
            record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            // Elements 0, 4 and 8 are the diagonal of an identity rotation; 9 to 11 hold the box's
            // centre.
            record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
            record.placement[9] = b.at[0];
            record.placement[10] = b.at[1];
            record.placement[11] = b.at[2];
            records.push_back(std::make_unique<goInstanceRecord>(record));
            objects.push_back(std::make_unique<goGameObject>(
                reinterpret_cast<const svrClientParm*>(records.back().get()), nullptr, nullptr));
            objects.back()->stateFlags |= kSvrStateActive;
            CollisionClient* c = CollisionClient::Create(&data.back(), objects.back().get(), nullptr);
            if (c == nullptr || !c->AddToWorld()) std::abort();
        }
        physics::PhysicsWorld::UpdateNow(physics::GetWorld(0), kDt);
        MotionRuntimeParams params;
        MotionParams_DefaultRuntime(&params);
        ControllerSettings_Init(&in.settings, params, kRadius, 0.0f);
        in.filter.EntityType = in.filter.CollidesWith = ~0u;
        in.layerMask = 0x12u;
        in.stickToGround = true;
        in.tau = kDt;
    }

    // The input struct outlives the walk, so position and grounded are reset here; otherwise each
    // walk would start where the last one ended. Within a walk, each frame's resulting position
    // and landed state become the next frame's input.
    float Walk() {
        CharacterMoveScratch scratch;
        CharacterMoveResult result;
        in.position = Vec4_Set(0.5f, 0, 0.5f, 1);
        in.grounded = true;
        for (int f = 0; f < kFrames; ++f) {
            float x, z;
            Heading(f, &x, &z);
            in.velocity = Vec4_Set(x, -0.3f, z, 0);
            CharacterMove_Run(in, &scratch, &result);
            in.position = result.position;
            in.grounded = result.landed != 0;
        }
        return Vec4_GetX(in.position) + Vec4_GetZ(in.position);
    }
};

// Members are initialised in declaration order, so the configuration, dispatcher and broadphase
// must stay above the world that takes their addresses. Bullet keeps plain pointers to shapes and
// objects, which is why the two vectors own them.
struct BulletRoom {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostPairs;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> boxes;
    // Bullet's capsule height covers only the part between the cap centres, so the full height is
    // 0.6 + 2 * 0.6 = 1.8.
    btCapsuleShape capsule{kRadius, 0.6f};

    BulletRoom() {
        // Without this callback a pair-caching ghost object's own pair cache stays empty and the
        // controller finds no boxes to collide with.
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        for (const BoxSpec& b : kRoom) {
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(b.half[0], b.half[1], b.half[2])));
            boxes.push_back(std::make_unique<btCollisionObject>());
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(b.at[0], b.at[1], b.at[2]));
            boxes.back()->setWorldTransform(t);
            boxes.back()->setCollisionShape(shapes.back().get());
            world.addCollisionObject(boxes.back().get());
        }
    }

    float Walk() {
        btPairCachingGhostObject ghost;
        btTransform t;
        t.setIdentity();
        // The origin is the capsule's centre: radius 0.6 plus half the cylinder, 0.3, plus a gap
        // of 0.01 starts its bottom just above the floor.
        t.setOrigin(btVector3(0.5f, kRadius + 0.3f + 0.01f, 0.5f));
        ghost.setWorldTransform(t);
        ghost.setCollisionShape(&capsule);
        ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        world.addCollisionObject(&ghost, btBroadphaseProxy::CharacterFilter,
                                 btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
        btKinematicCharacterController controller(&ghost, &capsule, 0.4f);
        // Passing a gravity vector also turns the controller's up axis against it, here to +y; the
        // constructor call above names no up axis.
        controller.setGravity(btVector3(0, -9.81f, 0));
        for (int f = 0; f < kFrames; ++f) {
            float x, z;
            Heading(f, &x, &z);
            // The walk direction is a displacement per step, not a velocity, hence the factor kDt:
            // 4 / 30 is about 0.133 units a frame.
            controller.setWalkDirection(btVector3(x * kDt, 0, z * kDt));
            controller.updateAction(&world, kDt);
        }
        const btVector3 p = ghost.getWorldTransform().getOrigin();
        // The ghost is a local and the world holds a plain pointer to it, so it must be removed
        // before returning.
        world.removeCollisionObject(&ghost);
        return p.x() + p.z();
    }
};

EngineRoom& Ours() {
    static EngineRoom room;
    return room;
}
BulletRoom& Theirs() {
    static BulletRoom room;
    return room;
}

void CharacterMoveRoom_Ours(benchmark::State& state) {
    float sum = 0.0f;
    for (auto _ : state) {
        FrameRegion_Swap();
        sum += Ours().Walk();
    }
    benchmark::DoNotOptimize(sum);
    // Items are frames, not walks, so the rate compares directly with the Bullet benchmark's.
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void CharacterMoveRoom_Bullet(benchmark::State& state) {
    float sum = 0.0f;
    for (auto _ : state) sum += Theirs().Walk();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

} // namespace

BENCHMARK(CharacterMoveRoom_Ours)->Name("CharacterMoveRoom600/ours:CharacterMove_Run");
BENCHMARK(CharacterMoveRoom_Bullet)->Name("CharacterMoveRoom600/peer:btKinematicCharacterController");
