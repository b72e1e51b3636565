// The traversal side of the test creatures: per creature a world matrix, the MotionWarp, the
// probe record, the move's animation node and rates, the time step, a scripted joint sample and
// scripted probe casts, with counts of the sample and cast calls.
#pragma once

#include "script/nodes/traversal_creature.h"
#include "script/tests/script_test_world.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace scripttest {

// Stands in for the engine side of a creature: TraversalScope installs a table of functions, and
// each that takes a creature finds its double in one static map. Tests write inputs into the
// double before spawning a node and read back what the node wrote or which calls were counted. An
// entry appears with default values on first access, so set-up order matters only in that the
// scope must exist first. Pointers to doubles hold until the scope ends, when the map is emptied.
struct TraversalDouble {
    Mat44 world = Mat44_Identity();
    MotionWarp warp{};
    // False makes the motion warp lookup return null, the case of a creature without a controller.
    bool hasController = true;
    TraversalInfo info{};
    anmNode* animNode = nullptr;
    float activeRate = 1.0f, currentRate = 1.0f;
    float timeStep = 1.0f / 30.0f;
    // Changes only the return value of the joint sample; the two positions are handed out either
    // way. The hit flags of the casts work alike.
    bool sampleOk = true;
    Vec4 jointWorld = Vec4_Zero(), rootWorld = Vec4_Zero();
    bool boxHit = true, rayHit = true;
    Vec4 boxAt = Vec4_Zero(), rayAt = Vec4_Zero();
    int samples = 0, boxCasts = 0, rayCasts = 0;
    // Holds the end points of the latest cast only; an earlier one is overwritten, so check the
    // counts alongside.
    Vec4 boxFrom = Vec4_Zero(), boxTo = Vec4_Zero(), rayFrom = Vec4_Zero(), rayTo = Vec4_Zero();
    // Links and paths.
    bool hasLink = true, hasPath = true, pathResolves = true;
    TraverseLinkState link{};
    TraversalPathController path{};
    std::vector<std::string> callbacks;
    float progress = -1.0f;
    int findCalls = 0, updateCalls = 0, approachCalls = 0;
    bool weapons = true;
    uint64_t weaponMode = 0;
    std::vector<std::pair<uint64_t, int32_t>> moves; // hash, second flag
    float animRate = 1.0f, animPhase = -1.0f, timeRatio = 0.0f;
    bool busy = false;
    bool hasLocomotion = true;
    LocomotionForce locomotion{};
};

/// The default time group's frame time of the tests.
inline float& DefaultFrameTime() {
    // One value shared by all creatures and tests, which is why TraversalScope sets it back to
    // 1/30.
    static float dt = 1.0f / 30.0f;
    return dt;
}

inline std::map<goSoldier*, TraversalDouble>& Traversal() {
    // A std::map keeps its entries in place, so a test can hold pointers to two doubles while
    // adding more.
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
    // Hands out the address inside the double, so what a node writes lands directly where the test
    // reads it.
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
    // The time and the joint hash are ignored: whichever joint is asked for, the scripted
    // positions come back.
    f.sampleJoints = [](goSoldier* s, float, uint64_t, Vec4* joint, Vec4* root) {
        TraversalDouble& d = TraversalOf(s);
        ++d.samples;
        *joint = d.jointWorld;
        *root = d.rootWorld;
        return d.sampleOk;
    };
    // The hit point is written even on a miss, so the caller has to go by the returned flag.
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
    f.linkState = [](goSoldier* s) -> TraverseLinkState* {
        TraversalDouble& d = TraversalOf(s);
        return d.hasLink ? &d.link : nullptr;
    };
    f.pathController = [](goSoldier* s) -> TraversalPathController* {
        TraversalDouble& d = TraversalOf(s);
        return d.hasPath ? &d.path : nullptr;
    };
    // No creature is passed, so all doubles are searched. The first with this path object in map
    // order decides, and an id that no double holds does not resolve.
    f.objectResolves = [](uint64_t id) {
        for (auto& [creature, d] : Traversal())
            if (d.path.pathObject == id) return d.pathResolves;
        return false;
    };
    f.executeObjectCallback = [](goSoldier* s, uint64_t, const char* name) {
        TraversalOf(s).callbacks.push_back(name);
    };
    // Echoes the first float beside a fixed 7, so a test can recognise a position that came from
    // this call.
    f.findPathPosition = [](TraversalPathController*, goSoldier* s, float a, float, uint8_t) {
        ++TraversalOf(s).findCalls;
        return TraversePathPosition{7, a};
    };
    f.updatePathFromCreature = [](TraversalPathController*, goSoldier* s) { ++TraversalOf(s).updateCalls; };
    f.beginApproach = [](TraversalPathController*, goSoldier* s, const tActionTraversalApproach*) {
        ++TraversalOf(s).approachCalls;
    };
    f.activeMoveProgress = [](goSoldier* s) { return TraversalOf(s).progress; };
    f.hasWeaponSystem = [](goSoldier* s) { return TraversalOf(s).weapons; };
    f.currentWeaponMode = [](goSoldier* s) { return TraversalOf(s).weaponMode; };
    f.playMoveByHash = [](goSoldier* s, uint64_t hash, int32_t, int32_t b) {
        TraversalOf(s).moves.emplace_back(hash, b);
    };
    f.animTimeRatio = [](goSoldier* s) { return TraversalOf(s).timeRatio; };
    f.setAnimRate = [](goSoldier* s, float rate) { TraversalOf(s).animRate = rate; };
    f.setAnimPhase = [](goSoldier* s, float phase) { TraversalOf(s).animPhase = phase; };
    f.animBusy = [](goSoldier* s) { return TraversalOf(s).busy; };
    f.defaultGroupFrameTime = [] { return DefaultFrameTime(); };
    f.locomotion = [](goSoldier* s) -> LocomotionForce* {
        TraversalDouble& d = TraversalOf(s);
        return d.hasLocomotion ? &d.locomotion : nullptr;
    };
    return f;
}

/// Installs the traversal double for a test's lifetime.
struct TraversalScope {
    // Emptying the map before installing keeps doubles of an earlier test, keyed by reused
    // creature addresses, from leaking in.
    TraversalScope() {
        Traversal().clear();
        DefaultFrameTime() = 1.0f / 30.0f;
        const TraversalCreatureFields fields = TraversalFields();
        TraversalCreature_Install(&fields);
    }
    ~TraversalScope() {
        TraversalCreature_Install(nullptr);
        Traversal().clear();
    }
};

/// A definition of the type with a node's block (its head the definition's).
template <class Block> Definition BlockDefinition(const char* type, const Block& fields) {
    Definition def = Def(type, 0, 1);
    Block block = fields;
    // The caller's head is replaced by the one Def made for the type, so only the fields after it
    // matter. Pointers in the block are copied as they are: arrays they refer to must outlive the
    // definition.
    block.head = def.head;
    static_assert(sizeof(Block) <= sizeof(Definition));
    std::memcpy(&def, &block, sizeof block);
    return def;
}
/// Room for the blocks longer than a test definition.
struct LongDefinition {
    Definition def;
    // Directly follows the definition, so a block copied from the start of the struct may run on
    // into these bytes.
    uint8_t more[64] = {};
};
template <class Block> LongDefinition LongBlockDefinition(const char* type, const Block& fields) {
    LongDefinition out{Def(type, 0, 1)};
    Block block = fields;
    block.head = out.def.head;
    static_assert(sizeof(Block) <= sizeof(LongDefinition));
    std::memcpy(&out, &block, sizeof block);
    return out;
}

// With w left at 0 the result is a direction; positions pass 1.
inline Vec4 V(float x, float y, float z, float w = 0.0f) {
    return Vec4_Set(x, y, z, w);
}

} // namespace scripttest
