// A breakable's break rotation over a trunk of 64 joints below its root, with three rotation
// joints beside it: ours through the skeleton's joint operations (joints found once, local
// matrices in place, the changed marks), against GLM computing the same products (local × R on the rotation
// joints, R⁻¹ × local on the root, R⁻¹ × local × R below it) over the same joints, found in advance.
#include "core/memory/mem_startup.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "testsupport/hash_id_nodes.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

struct anmSkeleton {
    std::vector<uint64_t> names;
    std::vector<anmJointLinks> links;
    std::vector<Mat44> locals;
    std::unordered_map<uint64_t, int32_t> byName;
    std::vector<uint8_t> changed;
};

namespace {

constexpr int32_t kSubtree = 64;
constexpr float kAngle = 0.7f;

// Joints: 0 the model root, 1-3 rotation joints, 4 the trunk root, then 64 joints below it
// as a binary tree (children 2i+1 and 2i+2 of subtree joint i).
anmSkeleton MakeSkeleton() {
    anmSkeleton s;
    const char* named[] = {"root", "JOProceduralRotation", "JOProceduralRotation1",
                           "JOPhysicsProceduralRotation2", "JOMainTrunkRoot"};
    for (const char* n : named) s.names.push_back(StringHash64NoCase(n));
    for (int32_t i = 0; i < kSubtree; ++i) s.names.push_back(StringHash64NoCase("branch"));
    s.links.assign(s.names.size(), anmJointLinks{-1, -1, -1});
    s.changed.assign(s.names.size(), 0);
    for (int32_t j = 1; j <= 4; ++j) s.links[size_t(j)].parent = 0;
    const auto at = [](int32_t i) { return int16_t(5 + i); };
    s.links[4].firstChild = at(0);
    for (int32_t i = 0; i < kSubtree; ++i) {
        anmJointLinks& l = s.links[size_t(at(i))];
        l.parent = i == 0 ? 4 : at((i - 1) / 2);
        if (2 * i + 1 < kSubtree) l.firstChild = at(2 * i + 1);
        if (i % 2 == 1 && i + 1 < kSubtree) l.nextSibling = at(i + 1);
    }
    for (size_t j = 0; j < s.names.size(); ++j) {
        const float a = 0.01f * float(j);
        s.locals.push_back(Mat44_FromRows(Vec4_Set(std::cos(a), 0, -std::sin(a), 0), Vec4_Set(0, 1, 0, 0),
                                          Vec4_Set(std::sin(a), 0, std::cos(a), 0),
                                          Vec4_Set(float(j), 1, 2, 1)));
        s.byName.emplace(s.names[j], int32_t(j)); // the first joint of a name
    }
    return s;
}

struct World {
    anmSkeleton skeleton = MakeSkeleton();
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    std::unique_ptr<goBreakable> breakable;

    World() {
        static bool memory = [] {
            Mem_Startup();
            testsupport::StartHashIdNodePool();
            return true;
        }();
        (void)memory;
        goSeamHooks go{};
        go.skeletonJointCount = [](const anmSkeleton* s) { return int32_t(s->names.size()); };
        go.skeletonSetJointLocal = [](anmSkeleton* s, int32_t j, const Mat44& m) {
            s->locals[size_t(j)] = m;
        };
        goSeams_Install(&go);
        goObjectSeamHooks h{};
        h.findJoint = [](const anmSkeleton* s, uint64_t hash, int32_t after) {
            if (after >= 0) return -1;
            const auto found = s->byName.find(hash);
            return found != s->byName.end() ? found->second : -1;
        };
        h.jointLinks = [](const anmSkeleton* s, int32_t j) { return s->links[size_t(j)]; };
        h.jointLocal = [](const anmSkeleton* s, int32_t j, Mat44* out) { *out = s->locals[size_t(j)]; };
        h.localMatrices = [](anmSkeleton* s) { return s->locals.data(); };
        h.localsChanged = [](anmSkeleton* s, const int16_t* joints, int32_t count) {
            for (int32_t i = 0; i < count; ++i)
                if (joints[i] >= 0) s->changed[size_t(joints[i])] = 1;
        };
        goObjectSeams_Install(&h);
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        object.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr));
        object->skeleton = &skeleton;
        breakable = std::make_unique<goBreakable>(object.get());
        breakable->gameObject = object.get();
    }
    ~World() {
        breakable.reset();
        object->skeleton = nullptr;
        object.reset();
        goObjectSeams_Install(nullptr);
        goSeams_Install(nullptr);
    }
};

void BreakRotation_Ours(benchmark::State& state) {
    World world;
    float angle = kAngle;
    for (auto _ : state) {
        world.breakable->ApplyBreakRotation(angle);
        angle = -angle; // back and forth keeps the matrices in range
        benchmark::DoNotOptimize(world.skeleton.locals.data());
    }
    state.SetItemsProcessed(state.iterations() * (kSubtree + 4));
}

void BreakRotation_Glm(benchmark::State& state) {
    const anmSkeleton skeleton = MakeSkeleton();
    std::vector<glm::mat4> locals;
    for (const Mat44& m : skeleton.locals) {
        glm::mat4 g;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) g[r][c] = Mat44_Get(m, r, c); // column r = our row r: transposed
        locals.push_back(g);
    }
    const std::vector<int32_t> rotationJoints = {1, 2, 3};
    std::vector<int32_t> subtree;
    for (int32_t i = 0; i < kSubtree; ++i) subtree.push_back(5 + i);
    float angle = kAngle;
    for (auto _ : state) {
        // glm's column form holds our row-vector matrices transposed: L × R becomes Rc × L'.
        const glm::mat4 r = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0, 1, 0));
        const glm::mat4 inverse = glm::transpose(r);
        for (int32_t j : rotationJoints) {
            glm::mat4 turned = r * locals[size_t(j)];
            turned[3] = locals[size_t(j)][3];
            locals[size_t(j)] = turned;
        }
        locals[4] = locals[4] * inverse;
        for (int32_t j : subtree) locals[size_t(j)] = r * locals[size_t(j)] * inverse;
        angle = -angle;
        benchmark::DoNotOptimize(locals.data());
    }
    state.SetItemsProcessed(state.iterations() * (kSubtree + 4));
}

} // namespace

BENCHMARK(BreakRotation_Ours)->Name("BreakRotation64/ours:joint-operations");
BENCHMARK(BreakRotation_Glm)->Name("BreakRotation64/peer:glm");
