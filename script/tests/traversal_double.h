// The traversal side of the test creatures: per creature a world matrix, the MotionWarp, the
// probe record, the move's animation node and rates, the time step, a scripted joint sample and
// scripted probe casts, with counts of the sample and cast calls.
#pragma once

#include "script/nodes/traversal_creature.h"
#include "script/tests/script_test_world.h"

#include <map>

namespace scripttest {

struct TraversalDouble {
    Mat44 world = Mat44_Identity();
    MotionWarp warp{};
    bool hasController = true;
    TraversalInfo info{};
    anmNode* animNode = nullptr;
    float activeRate = 1.0f, currentRate = 1.0f;
    float timeStep = 1.0f / 30.0f;
    bool sampleOk = true;
    Vec4 jointWorld = Vec4_Zero(), rootWorld = Vec4_Zero();
    bool boxHit = true, rayHit = true;
    Vec4 boxAt = Vec4_Zero(), rayAt = Vec4_Zero();
    int samples = 0, boxCasts = 0, rayCasts = 0;
    Vec4 boxFrom = Vec4_Zero(), boxTo = Vec4_Zero(), rayFrom = Vec4_Zero(), rayTo = Vec4_Zero();
};

inline std::map<goSoldier*, TraversalDouble>& Traversal() {
    static std::map<goSoldier*, TraversalDouble> doubles;
    return doubles;
}
inline TraversalDouble& TraversalOf(goSoldier* creature) {
    return Traversal()[creature];
}

inline TraversalCreatureFields TraversalFields() {
    TraversalCreatureFields f{};
    f.worldMatrix = [](goSoldier* s, Mat44* out) {
        *out = TraversalOf(s).world;
        return true;
    };
    f.motionWarp = [](goSoldier* s) -> MotionWarp* {
        TraversalDouble& d = TraversalOf(s);
        return d.hasController ? &d.warp : nullptr;
    };
    f.traversalInfo = [](goSoldier* s) -> const TraversalInfo* { return &TraversalOf(s).info; };
    f.moveAnimNode = [](goSoldier* s) { return TraversalOf(s).animNode; };
    f.moveRate = [](goSoldier* s, bool active) {
        return active ? TraversalOf(s).activeRate : TraversalOf(s).currentRate;
    };
    f.timeStep = [](goSoldier* s) { return TraversalOf(s).timeStep; };
    f.sampleJoints = [](goSoldier* s, float, uint64_t, Vec4* joint, Vec4* root) {
        TraversalDouble& d = TraversalOf(s);
        ++d.samples;
        *joint = d.jointWorld;
        *root = d.rootWorld;
        return d.sampleOk;
    };
    f.castBox = [](goSoldier* s, Vec4 from, Vec4 to, float, Vec4* hit) {
        TraversalDouble& d = TraversalOf(s);
        ++d.boxCasts;
        d.boxFrom = from, d.boxTo = to;
        *hit = d.boxAt;
        return d.boxHit;
    };
    f.castRay = [](goSoldier* s, Vec4 from, Vec4 to, Vec4* hit) {
        TraversalDouble& d = TraversalOf(s);
        ++d.rayCasts;
        d.rayFrom = from, d.rayTo = to;
        *hit = d.rayAt;
        return d.rayHit;
    };
    return f;
}

/// Installs the traversal double for a test's lifetime.
struct TraversalScope {
    TraversalScope() {
        Traversal().clear();
        const TraversalCreatureFields fields = TraversalFields();
        TraversalCreature_Install(&fields);
    }
    ~TraversalScope() {
        TraversalCreature_Install(nullptr);
        Traversal().clear();
    }
};

inline Vec4 V(float x, float y, float z, float w = 0.0f) {
    return Vec4_Set(x, y, z, w);
}

} // namespace scripttest
