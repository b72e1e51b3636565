// Weapon trails: one frame of 8 trails of 6 points each (owner and weapon found again, 6 points
// through their joints' world matrices, the pose sampled from the clip for the predicted tip,
// the sample handed on), against GLM computing the same transforms over the same matrices and
// pose tips held in advance.
#include "core/memory/mem_startup.h"
#include "core/reflection/half_float.h"
#include "core/text/hash_id_tree.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/creatures/weapon_trail.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "testsupport/hash_id_nodes.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

// The joints' world matrices, current; on cache lines as the peer's are.
struct alignas(64) anmSkeleton {
    // The length sets kPoints and the count the joint-worlds hook reports, so changing it resizes
    // both sides of the benchmark. The 8x6 in the registered names is plain text and has to be
    // changed with it.
    Mat44 world[6];
};

namespace {

constexpr int32_t kTrails = 8;
constexpr int32_t kPoints = int32_t(std::size(anmSkeleton{}.world));
constexpr int32_t kFrames = 60;
constexpr int32_t kPool = 50;
constexpr float kMoveTime = 0.7f;

// A turn by a about Y in row-vector form: the translation sits in the last row, so a point
// multiplies from the left. With a = 0 the upper part is the identity and the last row is (x, y,
// z, 1).
Mat44 Turned(float a, float x, float y, float z) {
    return Mat44_FromRows(Vec4_Set(std::cos(a), 0, -std::sin(a), 0), Vec4_Set(0, 1, 0, 0),
                          Vec4_Set(std::sin(a), 0, std::cos(a), 0), Vec4_Set(x, y, z, 1));
}

void Sample(int32_t i, WeaponTrailSample* out) {
    const float half = 0.01f * float(i);
    *out =
        WeaponTrailSample{{0, std::sin(half), 0, std::cos(half)}, {0.1f * float(i), 1, 0, 1}, {1, 1, 1, 1}};
}

// The objects here point at one another, so the constructor builds them in order of dependency and
// the destructor takes them apart by hand instead of leaving it to member order.
struct World {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> owner;
    // Raw storage lets the destructor end the soldier at a chosen moment: after the attachment
    // system that was given it, before the owner it was built on.
    alignas(goSoldier) unsigned char soldierBytes[sizeof(goSoldier)];
    goSoldier* soldier = nullptr;
    goAttachmentClientParm animParm{};
    std::unique_ptr<goAttachmentClient> animation;
    std::unique_ptr<attachment::AttachmentSystem> system;
    alignas(AttachmentList) unsigned char listBytes[sizeof(AttachmentList)];
    std::vector<std::unique_ptr<goGameObject>> blades;
    // Sized once and not grown later, because the blades and attachments are handed pointers to
    // the elements of this vector and the next.
    std::vector<anmSkeleton> skeletons = std::vector<anmSkeleton>(kTrails);
    std::vector<dc::tAttachments_tHand> entries = std::vector<dc::tAttachments_tHand>(kTrails);
    // The outer vector grows while earlier inner buffers have already been passed to Set. Growing
    // moves the inner vectors, which leaves their heap buffers where they are.
    std::vector<std::vector<dc::tAttachments_tHand_tWeaponTrailJoint>> joints;
    WeaponTrail trails[kTrails];

    World() {
        // The benchmark library may call the function several times, each call building a World;
        // the static initializer keeps memory and pool creation to once per process.
        static bool memory = [] {
            Mem_Startup();
            testsupport::StartHashIdNodePool();
            return GameObjectPool_CreateWithId(kPool);
        }();
        (void)memory;
        goSeamHooks go{};
        go.skeletonGetJointWorldMatrix = [](const anmSkeleton* s, int32_t j, Mat44* out) {
            *out = s->world[j];
        };
        go.skeletonJointWorlds = [](anmSkeleton* s, int32_t* count) -> const Mat44* {
            *count = int32_t(std::size(s->world));
            return s->world;
        };
        goSeams_Install(&go);
        goObjectSeamHooks objects{};
        // The name hash doubles as the joint index, which works because the joints below are named
        // 0 to 5.
        objects.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t) { return int32_t(hash); };
        goObjectSeams_Install(&objects);
        goWeaponSeamHooks weapons{};
        weapons.trailClip = [](goClient*, anmTrailClip* out) {
            out->frameCount = kFrames;
            return true;
        };
        // Entry i gets pose i for as many entries as the caller asks for; the clip and the second
        // argument have no effect.
        weapons.evaluateClip = [](const anmTrailClip&, int32_t, WeaponTrailSample* out, int32_t count) {
            for (int32_t i = 0; i < count; ++i) Sample(i, &out[i]);
            return true;
        };
        weapons.moveTime = [](goCreature*, float* out) {
            *out = kMoveTime;
            return true;
        };
        // The sample is taken as the peer's results are: escaped, without work of its own.
        weapons.trailAddSample = [](uint64_t, int32_t, goCreature*, const Vec4* points, int32_t count,
                                    const Vec4& tip, float, float, const float*, int32_t) {
            // The end pointer depends on both arguments, so neither can be dropped as unused.
            benchmark::DoNotOptimize(points + count);
            benchmark::DoNotOptimize(&tip);
        };
        goWeaponSeams_Install(&weapons);

        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        owner.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr));
        (void)GameObjectPool_Register(owner.get(), kPool, nullptr);
        owner->stateFlags |= kSvrStateActive;
        soldier = new (soldierBytes) goSoldier(owner.get(), nullptr);
        // Trails_Glm builds its creature matrix from the same numbers; change both together.
        soldier->localTransform = Turned(0.3f, 4, 0, -2);
        animParm.typeWord = 2u | (uint32_t(kGoClientSubKindMain) << kSvrKindShift);
        animParm.animChannelFirst = 0xFFFF;
        animation = std::make_unique<goAttachmentClient>(&animParm, owner.get());
        system = std::make_unique<attachment::AttachmentSystem>(soldier);
        soldier->attachmentSystem = system.get();
        // The list lives in this object's own bytes, so it is ended by an explicit destructor call
        // and must not be deleted.
        auto* list = ::new (listBytes) AttachmentList;
        (void)system->AddList(list);
        for (int32_t t = 0; t < kTrails; ++t) {
            blades.emplace_back(
                new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr));
            goGameObject* blade = blades.back().get();
            (void)GameObjectPool_Register(blade, kPool, nullptr);
            // Trail 2, joint 3 gets an angle of 0.5 at (2, 0.6, 1). Trails_Glm repeats this
            // formula, and the two must stay equal for the work to match.
            for (int32_t j = 0; j < kPoints; ++j)
                skeletons[size_t(t)].world[j] = Turned(0.1f * float(j + t), float(t), 0.2f * float(j), 1);
            blade->skeleton = &skeletons[size_t(t)];
            auto& points = joints.emplace_back();
            for (int32_t j = 0; j < kPoints; ++j) {
                dc::tAttachments_tHand_tWeaponTrailJoint p{};
                p.TrailJointName = uint64_t(j);
                // 0.5 and -0.25 are exact as half floats, but 0.1 to 0.4 are rounded, so these
                // offsets can differ slightly from the floats on the GLM side.
                p.TrailJointOffset.X.bits = HalfFromFloat(0.1f * float(j));
                p.TrailJointOffset.Y.bits = HalfFromFloat(0.5f);
                p.TrailJointOffset.Z.bits = HalfFromFloat(-0.25f);
                points.push_back(p);
            }
            dc::tAttachments_tHand& entry = entries[size_t(t)];
            entry = dc::tAttachments_tHand{};
            // Has to equal the weaponName given to trail t below, 100 to 107, since that is what
            // ties a trail to its own blade.
            entry.AttachName = uint64_t(100 + t);
            entry.Type = 1;
            entry.WeaponTrailJoints.Set(points.data(), uint32_t(points.size()));
            (void)PtrList_PushBack(&list->attachments,
                                   new attachment::tAttachment(attachment::eKind::kThrowable, system.get(),
                                                               nullptr, &entry, blade, -1));
        }
        // A second loop, so that every attachment is in the list before the first trail starts.
        for (int32_t t = 0; t < kTrails; ++t) {
            WeaponTrailSettings settings;
            settings.weaponName = uint64_t(100 + t);
            if (!trails[t].Start(soldier, settings)) std::abort();
        }
    }
    // Trails are reset first, while the soldier, the blades and the hooks still exist. The hooks
    // come out last, in the reverse of their installation, so the destructors above still run with
    // them in place.
    ~World() {
        for (WeaponTrail& trail : trails) trail.Reset();
        soldier->attachmentSystem = nullptr;
        static_cast<AttachmentList*>(static_cast<void*>(listBytes))->~AttachmentList();
        // Empties the system's list of lists before the system goes, as the one entry added here
        // is member storage.
        PtrList_Clear(&system->lists);
        system.reset();
        animation.reset();
        soldier->~goSoldier();
        // The skeletons belong to the vector, so the blades let go of them before being deleted.
        for (auto& blade : blades) blade->skeleton = nullptr;
        blades.clear();
        owner.reset();
        goWeaponSeams_Install(nullptr);
        goObjectSeams_Install(nullptr);
        goSeams_Install(nullptr);
    }
};

void Trails_Ours(benchmark::State& state) {
    World world;
    // The world is built outside the loop, so only the updates are timed. An item is one trail,
    // not one point, on both sides.
    for (auto _ : state) {
        for (WeaponTrail& trail : world.trails) trail.Update();
    }
    state.SetItemsProcessed(state.iterations() * kTrails);
}

// Rows become columns, so glm's matrix * vector gives the same result as our vector * matrix.
glm::mat4 ToGlm(const Mat44& m) {
    glm::mat4 g;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) g[r][c] = Mat44_Get(m, r, c); // column r = our row r: transposed
    return g;
}

void Trails_Glm(benchmark::State& state) {
    // The same matrices, points and per-sample tips, held in advance as ours holds them. Each
    // trail reads its move time (ours asks the move system per trail) and its points and whole
    // tip are handed on, so none of it is hoisted out of the trail loop or left out as unread.
    struct alignas(64) TrailJoints {
        glm::mat4 world[kPoints];
    };
    std::vector<TrailJoints> jointWorld(kTrails);
    for (int32_t t = 0; t < kTrails; ++t)
        for (int32_t j = 0; j < kPoints; ++j)
            jointWorld[size_t(t)].world[j] = ToGlm(Turned(0.1f * float(j + t), float(t), 0.2f * float(j), 1));
    alignas(64) glm::vec4 points[kPoints];
    for (int32_t j = 0; j < kPoints; ++j) points[j] = glm::vec4(0.1f * float(j), 0.5f, -0.25f, 1.0f);
    std::vector<glm::vec4> tips(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        WeaponTrailSample s;
        Sample(i, &s);
        // glm's quaternion constructor takes w first, hence index 3 leading. The scale is left out
        // because Sample sets it to 1 for every frame.
        glm::mat4 rigid =
            glm::mat4_cast(glm::quat(s.rotation[3], s.rotation[0], s.rotation[1], s.rotation[2]));
        rigid[3] = glm::vec4(s.translation[0], s.translation[1], s.translation[2], 1.0f);
        // The tip is the last joint's offset, (0.5, 0.5, -0.25), carried by the pose of frame i.
        tips[size_t(i)] = rigid * points[kPoints - 1];
    }
    const glm::mat4 creature = ToGlm(Turned(0.3f, 4, 0, -2));
    for (auto _ : state) {
        for (int32_t t = 0; t < kTrails; ++t) {
            float time = kMoveTime;
            benchmark::DoNotOptimize(time);
            const float frames = time * 29.999998f;
            // 0.7 s gives just under 21 frames, which truncates to 20 and selects entry 21.
            const int32_t index = frames >= float(kFrames) ? kFrames - 1 : 1 + int32_t(frames);
            const glm::vec4 tip = creature * tips[size_t(index)];
            glm::vec4 world[kPoints];
            for (int32_t j = 0; j < kPoints; ++j) world[j] = jointWorld[size_t(t)].world[j] * points[j];
            benchmark::DoNotOptimize(world);
            benchmark::DoNotOptimize(tip);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTrails);
}

} // namespace

BENCHMARK(Trails_Ours)->Name("WeaponTrailUpdate8x6/ours:weapon-trail");
BENCHMARK(Trails_Glm)->Name("WeaponTrailUpdate8x6/peer:glm");
