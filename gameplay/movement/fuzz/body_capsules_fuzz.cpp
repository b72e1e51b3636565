// A big creature's body capsules gathered from fuzzed collision records in a physics world: any
// shape type, raw geometry floats (negative, zero, NaN, huge), flagged or not, a placed shape
// that may disagree with its record, more capsules than a solve record holds, and a fuzzed
// creature pose. The list is never written past, every kept capsule is usable, and refusals are
// counted.
#include "gameplay/movement/motion_solve_capsules.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/scheduler.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "engine/physics/tests/physics_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameplay/movement/locomotion.h"
#include "platform/time/frame_clock.h"
#include "testsupport/thread_frame_stack.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kCapacity = 4; // small, so inputs reach the refusal

// Make hands out a function static, so these members keep their addresses for the whole run; the
// settings block stores the address of limits and depends on that.
struct World {
    std::unique_ptr<testsupport::ThreadFrameStack> frameStack;
    physics::PoolLimits limits{64, 64, 0, 512, 0, 0};
    uint8_t settings[56] = {};
};

// Runs once, when the entry point initialises its static, and is not undone between inputs. Each
// failed start aborts at once, before any input is read.
World* Make() {
    static World world;
    physicstest::StartMemory();
    if (!FrameRegion_Init(8u << 20)) std::abort();
    Scheduler_SetThreadSlot(0);
    if (!Scheduler_Start(1, std::aligned_alloc(16384, Scheduler_MemorySize(1)))) std::abort();
    world.frameStack = std::make_unique<testsupport::ThreadFrameStack>(1u << 20);
    // The 56 settings bytes are filled as seven eight-byte slots, each holding the address of the
    // same limits record.
    for (uint32_t i = 0; i < 7; ++i) {
        const uint64_t ref = reinterpret_cast<uint64_t>(&world.limits);
        std::memcpy(world.settings + 8 * i, &ref, 8);
    }
    Physics_CreateInHeapScope(world.settings, [](const void*, uint32_t) { return true; });
    FrameClock_Init();
    return &world;
}

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    uint8_t Byte() { return p < end ? *p++ : 0; }
    float Raw() {
        float f = 0.0f;
        // With fewer than four bytes left the remainder is dropped and 0.0 returned, so each later
        // read gives zero as well.
        if (end - p >= 4) {
            std::memcpy(&f, p, 4);
            p += 4;
        } else {
            p = end;
        }
        return f;
    }
    /// A finite value in [-range, range].
    float Bounded(float range) { return (float(Byte()) / 127.5f - 1.0f) * range; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = Make();
    (void)world;
    Reader in{data, data + size};
    const uint8_t clients = 1 + in.Byte() % 3;
    const float yaw = in.Bounded(7.0f);
    const Vec4 at = Vec4_Set(in.Bounded(50.0f), in.Bounded(50.0f), in.Bounded(50.0f), 1.0f);

    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
    record.placement[9] = Vec4_GetX(at);
    record.placement[10] = Vec4_GetY(at);
    record.placement[11] = Vec4_GetZ(at);
    goGameObject object(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    object.stateFlags |= kSvrStateActive;

    // Sized once and not grown afterwards, because clients are created from pointers to these
    // elements.
    std::vector<CollisionClientData> descriptions(clients);
    std::vector<CollisionClient*> made;
    for (uint8_t k = 0; k < clients; ++k) {
        physicstest::RecordSpec spec;
        spec.groundTypes = {0x8000000u, 0u};
        // One to twelve shapes for each of up to three clients, so as many as 36 shapes can meet
        // the four places of the list.
        const uint8_t shapes = 1 + in.Byte() % 12;
        for (uint8_t j = 0; j < shapes; ++j) {
            physicstest::ShapeSpec s;
            const uint8_t kind = in.Byte();
            // Remainders 4 and 5 become type 2, which leaves types 0, 1, 2, 3 and 6. For example
            // kind 11 has remainder 4, so it becomes type 2 with surface 1.
            s.type = uint8_t(kind % 7 == 4 || kind % 7 == 5 ? 2 : kind % 7); // no mesh blobs
            s.surface = uint16_t((kind >> 3) & 1);
            const int floats = s.type == 1 ? 3 : (s.type == 2 || s.type == 3) ? 2 : 1;
            for (int f = 0; f < floats; ++f) {
                // Raw bits for the capsules' own reader; spheres and boxes the world takes.
                const float v = in.Raw();
                s.geometry.push_back(s.type == 2 ? v
                                                 : (std::isfinite(v) && v > 0.01f && v < 50.0f ? v : 0.5f));
            }
            if (s.type == 6 && !(s.geometry[0] > 0.0f)) s.geometry[0] = 0.5f;
            for (float& p : s.position) p = in.Bounded(5.0f);
            const float angle = in.Bounded(3.2f);
            // Half-angle sine and cosine in elements 0 and 3 make a unit quaternion about the x
            // axis, whatever the angle.
            s.orientation[0] = std::sin(angle * 0.5f);
            s.orientation[3] = std::cos(angle * 0.5f);
            spec.shapes.push_back(s);
        }
        const std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        if (CollisionClientData::Load(&descriptions[k], bytes.data(), bytes.size()) == nullptr) continue;
        CollisionClient* client = CollisionClient::Create(&descriptions[k], &object, nullptr);
        if (client == nullptr) continue;
        // Recorded before AddToWorld, so a client that fails to enter the world is still destroyed
        // at the end.
        made.push_back(client);
        if (!client->AddToWorld()) continue;
        // Now and then the placed shape is not what the record says.
        const uint8_t swap = in.Byte();
        // The high bit turns the swap on and the whole byte picks the shape: 0x85 is 133, which
        // with four shapes selects index 1. A shape that is not a capsule stays as it is.
        if ((swap & 0x80) != 0) {
            KnmShape& placed = client->GetWorldCollidable()->GetShape(int(swap % shapes));
            if (placed.m_type == kKnmShapeCapsule) placed.m_type = kKnmShapeBox;
        }
    }

    Mat44 inverse;
    Mat44_InverseAffine(&inverse, MotionYaw_Rotation(yaw, at));
    BodyCapsule items[kCapacity + 1];
    items[kCapacity].radius = -123.0f; // a guard past the list
    // The list is told of four places although the array has five, so a write past its capacity
    // lands on the guard and not on other stack data.
    BodyCapsuleList list{items, 0, kCapacity, 0};
    CollectObjectBodyCapsules(&object, &list, inverse);
    if (list.count < 0 || list.count > kCapacity || list.refused < 0) std::abort();
    // A refusal is legitimate only once the list is full.
    if (list.refused != 0 && list.count != kCapacity) std::abort();
    if (items[kCapacity].radius != -123.0f) std::abort();
    for (int32_t i = 0; i < list.count; ++i) {
        const BodyCapsule& c = items[i];
        // The comparisons are negated so that NaN fails too: NaN > 0 is false, and its negation
        // aborts.
        if (!(c.radius > 0.0f) || !std::isfinite(c.radius) || !(c.halfLength >= 0.0f) ||
            !std::isfinite(c.halfLength))
            std::abort();
    }
    int16_t rigidState = 0, collidable = 0;
    MotionSolve_FindOwnBodyShape(&object, &rigidState, &collidable);
    if (rigidState != collidable) std::abort();

    // Clients go before the descriptions they were created from, and both go before the object,
    // which leaves at the end of the scope.
    for (CollisionClient* c : made) {
        c->RemoveFromWorld();
        CollisionClient::Destroy(c);
    }
    for (CollisionClientData& d : descriptions) d.Release();
    return 0;
}
