// A small world for the game-object tests: memory, instance records, and recording doubles of
// the neighbours the core calls, among them a skeleton with real joint matrices.
#pragma once

#include "core/memory/allocator_interface.h"
#include "framework/server/svr_server_base.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

/// A skeleton of joints with local matrices and parents; a joint's world matrix is its model
/// matrix times the model root's world matrix (root offset × the object's world).
struct anmSkeleton {
    goGameObject* object = nullptr;
    std::vector<Mat44> locals;
    std::vector<int32_t> parents; // -1 for a root joint
    Mat44 rootOffset = Mat44_Identity();
    std::vector<Mat44> worldCache;
    bool cacheCurrent = false;
    std::atomic<int> updates{0};
    std::atomic<int> computedOnTheSide{0};
    // Named joints with visibility bytes (the breakables' doubles read these).
    std::vector<uint64_t> names;
    std::vector<uint8_t> visibility;
    bool hidden = false;
    int32_t referenceJoint = -1;

    Mat44 ModelMatrix(int32_t joint) const {
        Mat44 m = locals[joint];
        for (int32_t p = parents[joint]; p >= 0; p = parents[p]) Mat44::Mul(m, m, locals[p]);
        return m;
    }
    Mat44 ComputeWorld(int32_t joint, bool main) const {
        Mat44 root;
        object->GetModelWorldMatrix(&root, main);
        Mat44 out;
        Mat44::Mul(ModelMatrix(joint), out, root);
        return out;
    }
};

namespace gotest {

/// A server that does nothing and agrees to everything; doubles override what they record.
class NullServer : public svrServerBase {
public:
    void Register() override {}
    void Update(void*) override {}
    void DestroyAllContexts() override {}
    svrClient* Create(const svrClientParm*, void*) override { return nullptr; }
    bool Activate(svrClient*) override { return true; }
    bool Deactivate(svrClient*) override { return true; }
    bool Destroy(svrClient*) override { return true; }
    void QueueActivate(svrClient*) override {}
    void QueueDeactivate(svrClient*) override {}
    void QueueDestroy(svrClient*) override {}
    uint8_t CancelRequest(svrClient*) override { return 0; }
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
    void ReleaseClientParm(const void*, svrClientParm*) override {}
    void PauseContexts() override {}
    void ResumeContexts() override {}
    void MoveClientToCurrent(svrClient*) override {}
    svrContextBase* GetCurrentContext() override { return nullptr; }
    void PushContext(svrContextBase*) override {}
    svrContextBase* PopContext() override { return nullptr; }
};

/// Frame memory for activation sets: every block kept until the allocator goes.
class KeepingAllocator : public tb::AllocatorInterface {
public:
    ~KeepingAllocator() {
        for (void* p : blocks) std::free(p);
    }
    void* Allocate(uint32_t size, uint32_t alignment, const char*) override {
        blocks.push_back(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment));
        return blocks.back();
    }
    void Free(void*) override {}
    std::vector<void*> blocks;
};

/// What the doubles saw, in order ("reset-visibility", "queue 110" ...).
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline goSeamHooks Doubles() {
    goSeamHooks hooks{};
    hooks.skeletonJointCount = [](const anmSkeleton* s) { return static_cast<int32_t>(s->locals.size()); };
    hooks.skeletonUpdateWorldMatrices = [](anmSkeleton* s, int32_t, int32_t) {
        s->worldCache.resize(s->locals.size());
        for (size_t j = 0; j < s->locals.size(); ++j) s->worldCache[j] = s->ComputeWorld(int32_t(j), true);
        s->cacheCurrent = true;
        ++s->updates;
    };
    hooks.skeletonIsWorldCacheCurrent = [](const anmSkeleton* s) { return s->cacheCurrent; };
    hooks.skeletonGetJointWorldMatrix = [](const anmSkeleton* s, int32_t joint, Mat44* out) {
        *out = s->worldCache.at(size_t(joint));
    };
    hooks.skeletonComputeJointWorldMatrix = [](const anmSkeleton* s, Mat44* out, int32_t joint) {
        *out = s->ComputeWorld(joint, false);
        ++const_cast<anmSkeleton*>(s)->computedOnTheSide;
    };
    hooks.skeletonGetRootOffsetMatrix = [](const anmSkeleton* s, Mat44* out) { *out = s->rootOffset; };
    hooks.skeletonResetVisibility = [](anmSkeleton*) { Calls().push_back("reset-visibility"); };
    hooks.skeletonResetToBindPose = [](anmSkeleton*) { Calls().push_back("bind-pose"); };
    hooks.skeletonDestroy = [](goGameObject*, anmSkeleton*) { Calls().push_back("skeleton-destroyed"); };
    hooks.animationClientReset = [](goGameObject*, goClient*) { Calls().push_back("animation-reset"); };
    hooks.startAnimation = [](goGameObject*) { Calls().push_back("animation-start"); };
    hooks.behaviourQueueEvent = [](goGameObject*, const bhvrEvent& e) {
        Calls().push_back("queue " + std::to_string(e.number));
        return true;
    };
    return hooks;
}

/// An instance record with a name, flags and a placement.
struct Record {
    goInstanceRecord record{};

    explicit Record(const char* name, uint32_t flags = 0, const Mat44& placement = Mat44_Identity()) {
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        std::strncpy(record.name, name, sizeof record.name - 1);
        record.flags = flags;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                record.placement[row * 3 + column] = Mat44_Get(placement, row, column);
    }
    const svrClientParm* Parm() const { return reinterpret_cast<const svrClientParm*>(&record); }
};

inline Mat44 Translation(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

/// A rotation about a unit-ish axis and a translation: an affine, orthonormal placement.
inline Mat44 Placement(float angle, float x, float y, float z) {
    const float c = std::cos(angle), s = std::sin(angle);
    Mat44 m = Mat44_FromRows(Vec4_Set(c, 0, -s, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(s, 0, c, 0),
                             Vec4_Set(x, y, z, 1));
    return m;
}

inline void ExpectNear(const Mat44& a, const Mat44& b, float tolerance = 1e-4f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(Mat44_Get(a, r, c), Mat44_Get(b, r, c), tolerance) << r << "," << c;
}

/// Hangs the child from the parent's model root (joint word -1), as a reattachment does: in
/// the parent's list of child objects, with its inherited state refreshed.
inline void HangFromModelRoot(goGameObject* child, goGameObject* parent) {
    goTransformNode node;
    node.Init();
    node.AttachToObject(parent, 0xFFFF);
    child->ReattachTo(node);
    node.Destroy();
}

/// Objects a test made, destroyed newest first: children before their parents.
struct ObjectList : std::vector<std::unique_ptr<goGameObject>> {
    void clear() {
        while (!empty()) pop_back();
    }
    ~ObjectList() { clear(); }
};

class GameObjectTest : public testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        Calls().clear();
        goSeamHooks hooks = Doubles();
        goSeams_Install(&hooks);
    }
    void TearDown() override {
        objects_.clear();
        goSeams_Install(nullptr);
    }

    goGameObject* Make(const char* name, goGameObject* parent = nullptr, uint32_t flags = 0,
                       const Mat44& placement = Mat44_Identity()) {
        records_.push_back(std::make_unique<Record>(name, flags, placement));
        objects_.emplace_back(new goGameObject(records_.back()->Parm(), parent, nullptr));
        return objects_.back().get();
    }
    /// Destroys an object made by Make now (children first is the caller's business).
    void Destroy(goGameObject* object) {
        for (auto& o : objects_)
            if (o.get() == object) o.reset();
    }
    static void Hang(goGameObject* child, goGameObject* parent) { HangFromModelRoot(child, parent); }
    anmSkeleton* GiveSkeleton(goGameObject* object, std::vector<Mat44> locals, std::vector<int32_t> parents) {
        skeletons_.push_back(std::make_unique<anmSkeleton>());
        anmSkeleton* s = skeletons_.back().get();
        s->object = object;
        s->locals = std::move(locals);
        s->parents = std::move(parents);
        object->skeleton = s;
        return s;
    }

    std::vector<std::unique_ptr<Record>> records_;
    std::vector<std::unique_ptr<anmSkeleton>> skeletons_;
    ObjectList objects_;
};

} // namespace gotest
