// The creature placement path of a frame over 1,000 soldiers: each one's controller transform
// from a world matrix (goSoldier::SetWorldTransform, the rotation re-orthonormalised), its
// object's local matrix from the same matrix (SetObjectWorldMatrix: the parent world's affine
// inverse, the axes scaled) and one step of a rotation blend towards a target facing
// (BlendRotationStep: both rotations as quaternions, slerped, the object placed again). The peer
// does the same matrix and quaternion work with GLM 0.9.9 (orthonormalize, glm::inverse of the
// affine part, quat_cast, slerp, mat4_cast); both sides bump the transform generation and mark
// the object's node changed (goTransformNode::MarkChanged) on every object write.
#include "core/math/mat44.h"
#include "core/math/quat.h"
#include "core/memory/mem_startup.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_transform.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/orthonormalize.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kCreatures = 1000;
constexpr float kFrameStep = 1.0f / 60.0f;

// A world matrix turned by yaw about y and tilted a little about x (so the orthonormalisation has
// work), at a place.
Mat44 Placement(float yaw, float tilt, Vec4 position) {
    const float cy = std::cos(yaw), sy = std::sin(yaw), ct = std::cos(tilt), st = std::sin(tilt);
    Mat44 m;
    m.r[0] = Vec4_Set(cy, 0.0f, -sy, 0.0f);
    m.r[1] = Vec4_Set(sy * st, ct, cy * st, 0.0f);
    m.r[2] = Vec4_Set(sy * ct * 1.01f, -st, cy * ct, 0.0f); // slightly off unit length
    m.r[3] = position;
    return m;
}

glm::mat4 ToGlm(const Mat44& m) {
    // Our rows are GLM's columns: a row-vector matrix is the same memory as a column-major one.
    glm::mat4 out;
    for (int r = 0; r < 4; ++r)
        out[r] = glm::vec4(Vec4_GetX(m.r[r]), Vec4_GetY(m.r[r]), Vec4_GetZ(m.r[r]), Vec4_GetW(m.r[r]));
    return out;
}

struct PlacementWorld {
    struct Creature {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
        alignas(goSoldier) unsigned char body[sizeof(goSoldier)];
        goSoldier* soldier = nullptr;
        Mat44 world, target;
        // The peer's own state: the controller transform and the object's local matrix.
        glm::mat4 peerWorld{1.0f}, peerTarget{1.0f}, peerController{1.0f}, peerLocal{1.0f};
        float peerProgress = 0.0f;
    };
    dc::tSoldier soldierData{};
    dc::tCreature spawn{};
    std::vector<std::unique_ptr<Creature>> creatures;

    PlacementWorld() {
        Mem_Startup();
        goCreatureSeams_Install(nullptr);
        spawn.Soldier = &soldierData;
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(-40.0f, 40.0f);
        std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
        for (int i = 0; i < kCreatures; ++i) {
            creatures.push_back(std::make_unique<Creature>());
            Creature& c = *creatures.back();
            c.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            c.object.reset(
                new goGameObject(reinterpret_cast<const svrClientParm*>(&c.record), nullptr, nullptr));
            c.soldier = new (c.body) goSoldier(c.object.get(), &spawn);
            const Vec4 at = Vec4_Set(place(random), 0.0f, place(random), 1.0f);
            c.world = Placement(angle(random), 0.05f, at);
            c.target = Placement(angle(random), 0.0f, at);
            c.peerWorld = ToGlm(c.world);
            c.peerTarget = ToGlm(c.target);
        }
        TransformGeneration_Advance();
    }
};

PlacementWorld& World() {
    static PlacementWorld world;
    return world;
}

void CreaturePlacement_Ours(benchmark::State& state) {
    PlacementWorld& world = World();
    float dt = kFrameStep; // a frame's step as the game has it: not known to the compiler
    benchmark::DoNotOptimize(dt);
    for (auto _ : state) {
        for (auto& c : world.creatures) {
            goSoldier* s = c->soldier;
            s->SetWorldTransform(c->world);
            s->SetObjectWorldMatrix(c->world);
            s->StartRotationBlend(kPositionBlendStart, kPositionBlendRate);
            s->BlendRotationStep(c->target, dt);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}

// The object's local matrix from a world matrix under the parent (the affine inverse of the parent
// world), the axes scaled; then the generation bump and node mark every object write makes.
void PeerSetObjectWorld(PlacementWorld::Creature& c, const glm::mat4& worldMatrix, const glm::mat4& parent,
                        float objectScale) {
    glm::mat4 inverse(glm::inverse(glm::mat3(parent)));
    inverse[3] = glm::vec4(-(glm::mat3(inverse) * glm::vec3(parent[3])), 1.0f);
    glm::mat4 local = inverse * worldMatrix;
    for (int axis = 0; axis < 3; ++axis) local[axis] *= objectScale;
    c.peerLocal = local;
    c.object->transform.node.Touch();
}

void CreaturePlacement_Glm(benchmark::State& state) {
    PlacementWorld& world = World();
    const glm::mat4 parent(1.0f);
    float dt = kFrameStep;
    benchmark::DoNotOptimize(dt);
    for (auto _ : state) {
        for (auto& p : world.creatures) {
            PlacementWorld::Creature& c = *p;
            // The controller transform: the rotation re-orthonormalised.
            glm::mat4 upright(glm::orthonormalize(glm::mat3(c.peerWorld)));
            upright[3] = c.peerWorld[3];
            c.peerController = upright;
            PeerSetObjectWorld(c, c.peerWorld, parent, 1.0f);
            // One blend step: the weight of a freshly started blend, both rotations as
            // quaternions, slerped and normalised, the object placed at its position.
            c.peerProgress = kPositionBlendStart;
            const float weight = 1.0f - std::pow(1.0f - c.peerProgress, dt * 60.0f);
            const glm::mat4 current = parent * c.peerLocal;
            const glm::quat from = glm::quat_cast(glm::mat3(current));
            const glm::quat to = glm::quat_cast(glm::mat3(c.peerTarget));
            const glm::quat q = glm::normalize(glm::slerp(from, to, weight));
            glm::mat4 placed = glm::mat4_cast(q);
            placed[3] = glm::vec4(glm::vec3(current[3]), 1.0f);
            PeerSetObjectWorld(c, placed, parent, 1.0f);
            c.peerProgress *= 2.0f - std::pow(2.0f - kPositionBlendRate, dt * 60.0f);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}

} // namespace

BENCHMARK(CreaturePlacement_Ours)
    ->Name("CreaturePlacement1000/ours:goSoldier_SetWorldTransform_SetObjectWorldMatrix_BlendRotationStep");
BENCHMARK(CreaturePlacement_Glm)
    ->Name("CreaturePlacement1000/peer:glm_orthonormalize_inverse_quat_cast_slerp");
