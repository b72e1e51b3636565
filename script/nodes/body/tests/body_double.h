// The body nodes' creature double (tests, the fuzz target and the benchmark): every creature of
// the script test world gets a body record (placement, motion record, skeleton, move-system
// tether share, ragdoll client, locomotion controller, stances, bank stack), and the table's
// answers read and write those records. Calls the nodes make are recorded for the tests.
#pragma once

#include "script/msg_listener.h"
#include "script/nodes/body/body_creature.h"
#include "script/tests/script_test_world.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace bodytest {

/// A locomotion controller's parameter stack (entry 0 its own, seven above), heading override
/// and desired direction, as the double keeps them.
struct LocomotionDouble {
    struct Entry {
        // Ids come from a counter that starts at 1, so 0 is free to mean a refused push.
        uint64_t id;
        const void* params;
    };
    // Includes entry 0, which Push does not write and Remove does not search, so seven pushes fit.
    static constexpr int32_t kEntries = 8;
    Entry stack[kEntries] = {};
    int32_t top = 0;
    Vec4 overrideDirection = Vec4_Zero();
    uint8_t overrideSet = 0;
    Vec4 desiredDirection = Vec4_Zero();
    // Returns the new entry's id, or 0 when the stack is full. The counter is shared by all
    // creatures, so an id is not repeated between two stacks. With top at 6 the test is 7 >= 8 and
    // the push lands in slot 7; with top at 7 it is refused and nothing changes.
    uint64_t Push(const void* params) {
        static uint64_t s_sequence = 1;
        if (top + 1 >= kEntries) return 0;
        stack[++top] = {s_sequence, params};
        return s_sequence++;
    }
    // Drops every entry with this pointer, not just the newest, and closes each gap so that
    // entries 1 to top stay contiguous. Going from the top down means the entries shifted into
    // slot i have already been checked. With A, B, A stacked, removing A leaves B in slot 1 and
    // top at 1. An unknown pointer changes nothing.
    void Remove(const void* params) {
        for (int32_t i = top; i >= 1; --i) {
            if (stack[i].params != params) continue;
            for (int32_t j = i; j < top; ++j) stack[j] = stack[j + 1];
            stack[top--] = {};
        }
    }
};

// The two matrices are independent here: a node that edits local does not change world, because
// the double counts dirty marks without rebuilding anything.
struct Joint {
    uint64_t name;
    Mat44 local;
    Mat44 world;
};

// Everything the table can answer about one creature. The defaults describe a living, ready
// creature standing at the origin with no target. Most has-flags decide whether the matching
// accessor returns a pointer into this record or null, which is how a test takes a subsystem away.
struct Body {
    // Rows 0 to 2 are the axes and row 3 is the position, as Place and Position use it.
    Mat44 world = Mat44_Identity();
    Vec4 velocity = Vec4_Zero();
    float height = 2.0f;
    float frameTime = 1.0f / 30.0f;
    bool hasMotion = true;
    // Nodes write here through the pointer from f.motion. The double does not use up an override
    // by itself, so a test that wants movement or a fresh check has to apply or clear it.
    BodyMotion motion{};
    float impulseScale = 1.0f;
    std::vector<std::pair<Vec4, float>> impulses; // ApplyImpulse calls: velocity and duration
    uint32_t stateFlags = kCreatureStateReady;
    bool dying = false;
    std::vector<Joint> joints;
    int dirtyMarks = 0;
    std::vector<goSoldier*> hostileTo;
    bool factionHostileToPlayer = false;
    goSoldier* lastAttacker = nullptr;
    goSoldier* target = nullptr;
    goSoldier* combatTarget = nullptr;
    uint32_t combatFlags = 0;
    // Add fills this from the creature's pointer. Tests may overwrite it to pretend that another
    // controller took over; 0 resolves to nobody.
    uint64_t handle = 0;
    bool running = false;
    uint32_t runningFlags = 0;
    int stops = 0;
    std::vector<std::pair<int32_t, goSoldier*>> moveRequests;
    bool hasMoveSystem = true;
    MoveTether tether{};
    bool hasTetherData = false;
    TetherData tetherData{};
    bool hasReactive = false;
    ReactiveTether reactive{};
    bool playerController = false;
    uint64_t controllerTarget = 0;
    std::vector<std::pair<uint64_t, bool>> banks;
    int bankInserts = 0, bankRemoves = 0;
    int32_t clipFrames = 0;
    float clipFrameTime = 1.0f / 30.0f;
    float clipTime = 0.0f;
    std::vector<std::pair<Quat, Vec4>> rootSamples;
    Vec4 movementDirection = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    bool hasAnimNode = true;
    float warpTravel = 0.0f; // metres the sampled clip's root travels along -z over progress 0..1
    float moveLength = 1.0f;
    bool hasBreathing = true;
    BreathingChannels breathing{};
    bool hasRagdoll = false;
    RagdollClient ragdoll{};
    bool hasLocomotion = true;
    LocomotionDouble locomotion{};
    bool hasMoveState = true;
    Vec4 moveState = Vec4_Zero();
    // Held by value and overwritten in place, unlike the behaviour profile and combat stance
    // below, which are borrowed pointers whose records must outlive their use.
    uint8_t soldierStance[kSoldierStanceRecordSize] = {};
    const uint8_t* behaviourProfile = nullptr;
    const uint8_t* combatStance = nullptr;
    int gathers = 0;
    bool hasController = true;
    // Only the sign is read: negative means the marker object was not found, anything else hands
    // out the markers vector, whatever its size.
    int32_t markersFound = -1;
    std::vector<Vec4> markers;
    msg::ListenerList listeners;
    std::vector<uint64_t> filterIds;

    void Place(float x, float y, float z) { world.r[3] = Vec4_Set(x, y, z, 1.0f); }
    F3 Position() const { return F3_Of(world.r[3]); }
};

// The whole state behind the table, kept as one singleton so that assigning a fresh Bodies{}
// resets it. That assignment destroys all Body records, so Body pointers taken before it must not
// be used afterwards.
struct Bodies {
    std::map<goSoldier*, Body> bodies;
    // Creation order, which the creature iteration and handle lookup follow. The map is sorted by
    // pointer, so its order would differ between runs.
    std::vector<goSoldier*> order;
    goSoldier* player = nullptr;
    bool hasCamera = false;
    Mat44 camera = Mat44_Identity();
    Vec4 quickTurn = Vec4_Zero();
    std::vector<float> sectorAngles, sectorScales;
    float groupFrameTime = 1.0f / 30.0f;
    std::function<bool(Vec4, Vec4, float)> sweep; // null: nothing hit
    std::function<bool(Vec4, Vec4, Vec4*)> ray;   // null: nothing hit
    std::vector<uint64_t> heldPoses;
    uint64_t nextPose = 1;
    int ragdollDraws = 0;

    static Bodies& Get() {
        static Bodies b;
        return b;
    }
    // Creates a default body for a creature that has none. Such a body is missing from order, so
    // iteration and handle lookup do not see it; use Find where absence matters.
    static Body& Of(goSoldier* s) { return Get().bodies[s]; }
    static Body* Find(goSoldier* s) {
        auto it = Get().bodies.find(s);
        return it != Get().bodies.end() ? &it->second : nullptr;
    }
    // Map elements do not move on insertion, so the returned reference stays good while more
    // creatures are added. Call it once for each creature: a second call would list the creature
    // twice in order.
    Body& Add(goSoldier* s) {
        order.push_back(s);
        Body& b = bodies[s];
        b.handle = reinterpret_cast<uintptr_t>(s);
        b.locomotion.top = 0;
        return b;
    }
};

// A linear search through the added creatures. The test for 0 keeps a body whose handle was left
// at 0 from matching an empty handle.
inline goSoldier* ResolveHandle(uint64_t handle) {
    for (goSoldier* s : Bodies::Get().order)
        if (Bodies::Of(s).handle == handle && handle != 0) return s;
    return nullptr;
}

// The lambdas in the table capture nothing and reach their state through Bodies::Get() on each
// call. Replacing the singleton therefore needs no new table, and tests can reset the bodies in
// the middle of a test.
inline BodyCreatureFields Fields() {
    BodyCreatureFields f{};
    f.worldMatrix = [](goSoldier* s, Mat44* out) {
        Body* b = Bodies::Find(s);
        if (b == nullptr) return false;
        *out = b->world;
        return true;
    };
    // A creature without a body is placed at the origin with w = 1, and Find avoids adding a
    // record for it.
    f.position = [](goSoldier* s) {
        Body* b = Bodies::Find(s);
        return b != nullptr ? b->world.r[3] : Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    };
    f.velocity = [](goSoldier* s) { return Bodies::Of(s).velocity; };
    f.height = [](goSoldier* s) { return Bodies::Of(s).height; };
    f.frameTime = [](goSoldier* s) { return Bodies::Of(s).frameTime; };
    f.groupFrameTime = [] { return Bodies::Get().groupFrameTime; };
    f.motion = [](goSoldier* s) -> BodyMotion* {
        Body* b = Bodies::Find(s);
        return b != nullptr && b->hasMotion ? &b->motion : nullptr;
    };
    f.impulseScale = [](goSoldier* s) { return Bodies::Of(s).impulseScale; };
    // A blocked impulse leaves no trace, neither in the recorded calls nor in the motion record,
    // so an empty impulses list covers both no call and a blocked one.
    f.applyImpulse = [](goSoldier* s, Vec4 v, float duration, bool) {
        Body& b = Bodies::Of(s);
        if (b.motion.impulse.blocked != 0) return;
        b.impulses.emplace_back(v, duration);
        b.motion.impulse.velocity = v;
    };
    f.stateFlags = [](goSoldier* s) { return Bodies::Of(s).stateFlags; };
    f.isDeadOrDying = [](goSoldier* s) { return Bodies::Of(s).dying; };
    // Returns the first joint with the name, or -1, which jointWorld and jointLocal reject in
    // turn.
    f.jointIndex = [](goSoldier* s, uint64_t name) -> int32_t {
        const Body& b = Bodies::Of(s);
        for (size_t i = 0; i < b.joints.size(); ++i)
            if (b.joints[i].name == name) return int32_t(i);
        return -1;
    };
    f.jointWorld = [](goSoldier* s, int32_t i, Mat44* out) {
        const Body& b = Bodies::Of(s);
        if (i < 0 || size_t(i) >= b.joints.size()) return false;
        *out = b.joints[size_t(i)].world;
        return true;
    };
    // The pointer leads into the joints vector, so it is good until a test replaces or resizes
    // that vector.
    f.jointLocal = [](goSoldier* s, int32_t i) -> Mat44* {
        Body& b = Bodies::Of(s);
        return i >= 0 && size_t(i) < b.joints.size() ? &b.joints[size_t(i)].local : nullptr;
    };
    f.markWorldDirty = [](goSoldier* s) { ++Bodies::Of(s).dirtyMarks; };
    f.firstCreature = []() -> goSoldier* {
        auto& order = Bodies::Get().order;
        return order.empty() ? nullptr : order.front();
    };
    // Searches order from the front, so a full walk is quadratic. Both the last creature and an
    // unknown one end the walk with null.
    f.nextCreature = [](goSoldier* s) -> goSoldier* {
        auto& order = Bodies::Get().order;
        auto it = std::find(order.begin(), order.end(), s);
        return it == order.end() || it + 1 == order.end() ? nullptr : *(it + 1);
    };
    f.player = [] { return Bodies::Get().player; };
    // Hostility is one-way: the list belongs to s, and other need not have s in its own.
    f.isHostileTo = [](goSoldier* s, goSoldier* other) {
        const auto& list = Bodies::Of(s).hostileTo;
        return std::find(list.begin(), list.end(), other) != list.end();
    };
    f.factionHostile = [](goSoldier* s, goSoldier*) { return Bodies::Of(s).factionHostileToPlayer; };
    f.lastAttacker = [](goSoldier* s) { return Bodies::Of(s).lastAttacker; };
    // Compares just the enemy ids with the body's filterIds; the other two lists are ignored. An
    // empty enemy list matches nothing.
    f.matchesFilter = [](goSoldier* s, const uint64_t* enemy, uint32_t enemyCount, const uint64_t*, uint32_t,
                         const uint64_t*, uint32_t) {
        const Body& b = Bodies::Of(s);
        for (uint32_t i = 0; i < enemyCount; ++i)
            if (std::find(b.filterIds.begin(), b.filterIds.end(), enemy[i]) != b.filterIds.end()) return true;
        return false;
    };
    f.targetCreature = [](goSoldier* s) { return Bodies::Of(s).target; };
    f.combatTarget = [](goSoldier* s) { return Bodies::Of(s).combatTarget; };
    f.combatFlags = [](goSoldier* s) { return Bodies::Of(s).combatFlags; };
    f.controllerHandle = [](goSoldier* s) { return Bodies::Of(s).handle; };
    f.runningMoveFlags = [](goSoldier* s, uint32_t* flags) {
        const Body& b = Bodies::Of(s);
        *flags = b.runningFlags;
        return b.running;
    };
    f.stopAllMoves = [](goSoldier* s) { ++Bodies::Of(s).stops; };
    f.requestCombatMove = [](goSoldier* s, int32_t move, goSoldier* target) {
        Bodies::Of(s).moveRequests.emplace_back(move, target);
    };
    f.moveTether = [](goSoldier* s) -> MoveTether* {
        Body& b = Bodies::Of(s);
        return b.hasMoveSystem ? &b.tether : nullptr;
    };
    f.resolveHandle = &ResolveHandle;
    f.listeners = [](goSoldier* s) { return &Bodies::Of(s).listeners; };
    f.tetherData = [](goSoldier* s) -> const TetherData* {
        Body& b = Bodies::Of(s);
        return b.hasTetherData ? &b.tetherData : nullptr;
    };
    f.reactiveTether = [](goSoldier* s) -> ReactiveTether* {
        Body& b = Bodies::Of(s);
        return b.hasReactive ? &b.reactive : nullptr;
    };
    f.hasPlayerController = [](goSoldier* s) { return Bodies::Of(s).playerController; };
    f.setControllerTarget = [](goSoldier* s, uint64_t handle) { Bodies::Of(s).controllerTarget = handle; };
    // Gives the first entry with this id and its flag. When the bank is absent the flag is still
    // written, as false, together with -1.
    f.bankIndex = [](goSoldier* s, uint64_t bank, bool* flagged) -> int32_t {
        const auto& banks = Bodies::Of(s).banks;
        for (size_t i = 0; i < banks.size(); ++i)
            if (banks[i].first == bank) {
                *flagged = banks[i].second;
                return int32_t(i);
            }
        *flagged = false;
        return -1;
    };
    // Appends without looking for a duplicate, so the insert counter and the list show a node that
    // adds the same bank twice.
    f.bankInsert = [](goSoldier* s, uint64_t bank, int32_t) {
        Body& b = Bodies::Of(s);
        b.banks.emplace_back(bank, false);
        ++b.bankInserts;
        return true;
    };
    // Erases one matching entry and counts it; removing a bank that is not there leaves the
    // counter alone. Inserts and removes can then be compared.
    f.bankRemove = [](goSoldier* s, uint64_t bank) {
        Body& b = Bodies::Of(s);
        auto it = std::find_if(b.banks.begin(), b.banks.end(), [&](auto& e) { return e.first == bank; });
        if (it != b.banks.end()) b.banks.erase(it), ++b.bankRemoves;
    };
    // Not counted in bankRemoves, which covers removal by id alone.
    f.bankRemoveAt = [](goSoldier* s, int32_t i) {
        Body& b = Bodies::Of(s);
        if (i >= 0 && size_t(i) < b.banks.size()) b.banks.erase(b.banks.begin() + i);
    };
    // The outputs are filled in even when the answer is false. With the default of 0 frames a
    // creature has no clip.
    f.clip = [](goSoldier* s, int32_t* frames, float* frameTime, float* time) {
        const Body& b = Bodies::Of(s);
        *frames = b.clipFrames;
        *frameTime = b.clipFrameTime;
        *time = b.clipTime;
        return b.clipFrames > 0;
    };
    // A frame outside the recorded samples succeeds with an identity pose, so a test that sets
    // clipFrames need not supply root samples.
    f.rootSample = [](goSoldier* s, int32_t frame, Quat* q, Vec4* t) {
        const Body& b = Bodies::Of(s);
        if (frame < 0 || size_t(frame) >= b.rootSamples.size()) {
            *q = Quat_Identity();
            *t = Vec4_Zero();
            return true;
        }
        *q = b.rootSamples[size_t(frame)].first;
        *t = b.rootSamples[size_t(frame)].second;
        return true;
    };
    f.movementDirection = [](goSoldier* s) { return Bodies::Of(s).movementDirection; };
    // Keys start at 1 and are not reused within one Bodies, and each stays in heldPoses until
    // released. An empty heldPoses at the end of a test shows that the node gave its poses back.
    f.sampleWarpPose = [](goSoldier* s, uint64_t* key) {
        if (!Bodies::Of(s).hasAnimNode) return false;
        *key = Bodies::Get().nextPose++;
        Bodies::Get().heldPoses.push_back(*key);
        return true;
    };
    // Root travel is linear in progress: with warpTravel at 8, progress 0.25 gives z = -2 and 0.75
    // gives z = -6. The pose key is not looked at.
    f.warpRoot = [](goSoldier* s, uint64_t, float progress, Mat44* out) {
        *out = Mat44_Identity();
        out->r[3] = Vec4_Set(0.0f, 0.0f, -Bodies::Of(s).warpTravel * progress, 1.0f);
        return true;
    };
    f.releaseWarpPose = [](uint64_t key) {
        auto& held = Bodies::Get().heldPoses;
        held.erase(std::remove(held.begin(), held.end(), key), held.end());
    };
    f.moveLength = [](goSoldier* s) { return Bodies::Of(s).moveLength; };
    f.breathing = [](goSoldier* s) -> BreathingChannels* {
        Body& b = Bodies::Of(s);
        return b.hasBreathing ? &b.breathing : nullptr;
    };
    f.ragdoll = [](goSoldier* s) -> RagdollClient* {
        Body& b = Bodies::Of(s);
        return b.hasRagdoll ? &b.ragdoll : nullptr;
    };
    f.locomotion = [](goSoldier* s) -> const BodyLocomotion* {
        // One table serves all creatures, since each entry is handed the creature it works on.
        static const BodyLocomotion s_ops{
            [](goSoldier* c, const void* params) { return Bodies::Of(c).locomotion.Push(params); },
            [](goSoldier* c, const void* params) { Bodies::Of(c).locomotion.Remove(params); },
            [](goSoldier* c, const Vec4* direction) {
                LocomotionDouble& l = Bodies::Of(c).locomotion;
                l.overrideDirection = direction != nullptr ? *direction : Vec4_Zero();
                l.overrideSet = direction != nullptr ? 1 : 0;
            },
            [](goSoldier* c) { return Bodies::Of(c).locomotion.desiredDirection; },
        };
        Body* b = Bodies::Find(s);
        return b != nullptr && b->hasLocomotion ? &s_ops : nullptr;
    };
    f.moveStateDirection = [](goSoldier* s) -> Vec4* {
        Body* b = Bodies::Find(s);
        return b != nullptr && b->hasMoveState ? &b->moveState : nullptr;
    };
    f.quickTurnDirection = [] { return Bodies::Get().quickTurn; };
    // The matrix is copied out even when there is no camera; the return value says whether it
    // counts.
    f.cameraMatrix = [](Mat44* out) {
        *out = Bodies::Get().camera;
        return Bodies::Get().hasCamera;
    };
    // The count is the shorter of the two vectors, so a reader stays inside both. The pointers
    // last until a test changes the vectors.
    f.playerSectors = [](const float** angles, const float** scales) {
        Bodies& w = Bodies::Get();
        *angles = w.sectorAngles.data();
        *scales = w.sectorScales.data();
        return int32_t(std::min(w.sectorAngles.size(), w.sectorScales.size()));
    };
    f.soldierStance = [](goSoldier* s) { return Bodies::Of(s).soldierStance; };
    // Copies the full record size, so record has to be that long even if a test cares about its
    // first bytes only.
    f.setSoldierStance = [](goSoldier* s, const uint8_t* record) {
        std::memcpy(Bodies::Of(s).soldierStance, record, kSoldierStanceRecordSize);
    };
    f.hasController = [](goSoldier* s) { return Bodies::Of(s).hasController; };
    f.behaviourProfile = [](goSoldier* s) { return Bodies::Of(s).behaviourProfile; };
    f.setBehaviourProfile = [](goSoldier* s, const uint8_t* r) { Bodies::Of(s).behaviourProfile = r; };
    f.combatStance = [](goSoldier* s) { return Bodies::Of(s).combatStance; };
    f.setCombatStance = [](goSoldier* s, const uint8_t* r) { Bodies::Of(s).combatStance = r; };
    f.gatherActiveMoves = [](goSoldier* s) { ++Bodies::Of(s).gathers; };
    // Returns -1 for a missing object, which differs from 0 for an object without corners.
    // Otherwise at most max corners are written and their number returned.
    f.markerCorners = [](goSoldier* s, const char*, Vec4* out, int32_t max) -> int32_t {
        const Body& b = Bodies::Of(s);
        if (b.markersFound < 0) return -1;
        const int32_t n = std::min<int32_t>(int32_t(b.markers.size()), max);
        for (int32_t i = 0; i < n; ++i) out[i] = b.markers[size_t(i)];
        return n;
    };
    // With no function installed the world is empty and nothing is hit; castRay below behaves the
    // same and then leaves hit untouched.
    f.sweepSphere = [](goSoldier*, Vec4 a, Vec4 b, float r) {
        auto& sweep = Bodies::Get().sweep;
        return sweep ? sweep(a, b, r) : false;
    };
    f.castRay = [](goSoldier*, Vec4 a, Vec4 b, Vec4* hit) {
        auto& ray = Bodies::Get().ray;
        return ray ? ray(a, b, hit) : false;
    };
    return f;
}

} // namespace bodytest
