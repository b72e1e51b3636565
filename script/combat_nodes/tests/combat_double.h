// The combat-state fields of the test world's creatures, held by the test or fuzz target: fade
// factors, frame time, meters, target, overrides, rig variants, and the damage, stat and sticky
// bomb calls recorded.
#pragma once

#include "core/math/mat44.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/msg_listener.h"
#include "ui/ui_event.h"

#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace combattest {

// Fake state of one creature. TestFields hands out pointers into it, so it must stay at one
// address while nodes use it; the map in g_states guarantees that until Clear.
struct CombatState {
    float fade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int pushes = 0;
    float frameTime = 0.1f;
    goSoldier* target = nullptr;
    // A deque, so the meter pointers returned by findMeter stay valid when a test appends more
    // meters.
    std::deque<ms::CreatureMeter> meters;
    // These and the three integers below start at -1, the same value the override nodes write at
    // their stop, so a test can compare against a fresh state.
    float facePercent = -1.0f, faceRange = -1.0f;
    int32_t victimResist = -1, canBounce = -1, canHit = -1;
    // Starts away from 0 so that a node clearing it can be noticed.
    float damageTimeOffset = 5.0f;
    std::vector<uint64_t> variants;
    int32_t currentVariant = 0;
    int variantChanges = 0;
    // Seven entries here and in timePaired, matching the range check in setTimeScale.
    float timeScale[7] = {1, 1, 1, 1, 1, 1, 1};
    float timePaired[7] = {1, 1, 1, 1, 1, 1, 1};
    bool childrenStopInherit = false;
    bool isPlayer = false;
    float maxPad = 0.0f;
    uint32_t playerFlags = 0;
    uint64_t markedWeapon = 0, weaponMode = 0;
    std::vector<uint64_t> played;
    float stickShake = 1.0f;
    float pendingFreeze[3] = {};
    // One entry per freeze kind; a kind set to false ignores the freeze amounts added to it.
    bool freezeSetUp[3] = {true, true, true};
    int thaws = 0;
    goSoldier* freezeSource = nullptr;
    goSoldier* partner = nullptr;
    bool invulnerable = false, lineBlocked = false;
    float position[3] = {0, 0, 0};
    float height = 2.0f;
    bool notFreezable = false;
    float stick[2][3] = {};
    float facing[3] = {0, 0, 1};
    std::vector<std::pair<Vec4, float>> turns;
    msg::ListenerList listeners;
    Mat44 world = Mat44_Identity();
    // Ordered by hash, which also fixes the numbers jointIndex returns.
    std::map<uint64_t, Mat44> jointLocal; // joint hash -> its matrix in the creature's frame
    int worldWrites = 0;
    goSoldier* parent = nullptr; // attached to a joint of that creature
    uint64_t parentJoint = 0;
    int detaches = 0;
    uint32_t soldierFlags = 0;
    goSoldier* carrier = nullptr;
    int32_t puppetJoint = -1;
    int moveStops = 0;
    goSoldier* lastAttacker = nullptr;
    std::map<uint64_t, void*> children; // child name -> its animation client
    std::vector<void*> extraStates;
};
/// A child's animation client: its set (name -> flat index), group sizes and the calls it saw.
struct ChildClient {
    // A flat index of -1 is what findClientAnim reports for a missing name, so stored indices
    // should not be negative.
    std::map<uint64_t, int32_t> anims;
    std::vector<int32_t> groups;
    struct Play {
        int32_t identifier;
        float blend;
        uint32_t option;
        int32_t flat;
        float rate, time;
    };
    std::vector<Play> plays;
    std::vector<std::pair<float, float>> matches; // (time, rate)
};
// Keyed by the opaque client pointer, which is never dereferenced, so any distinct address can
// serve as a client.
inline std::map<void*, ChildClient> g_clients;
// One marker entry. Removal clears its object but keeps the entry, so a test can still read its
// flags and how often it was removed.
struct TestMarker {
    goSoldier* object;
    uint32_t flags;
    uint64_t key;
    int32_t joint;
    bool companion = false;
    int entryRemovals = 0;
};
// A deque, because CombatMarker carries the address of its entry and appending must not move it.
inline std::deque<TestMarker> g_markers;
inline int g_companionDespawns = 0;
struct BombCall {
    const void* bomb;
    goSoldier* creature;
    goSoldier* target;
    int32_t joint;
};
inline std::vector<BombCall> g_bombs;
struct PostedEvent {
    goSoldier* creature; // null: a broadcast
    int32_t id;
    uint64_t words[3];
};
inline std::vector<PostedEvent> g_events;
struct BubbleArrow {
    uint64_t handle;
    float position[3];
    bool alive = true;
    float timeScale = 1.0f;
    bool soundSlowed = false;
};
inline std::vector<BubbleArrow> g_arrows;
/// The creatures the bubble walks, in list order.
inline std::vector<goSoldier*> g_creatureList;
// Map nodes do not move on insertion, so references from StateOf survive the creation of further
// states.
inline std::map<goSoldier*, CombatState> g_states;
inline std::vector<CombatDamage> g_damage;
inline std::vector<goSoldier*> g_scaledFor; // the damage source each stat scaling saw

inline goSoldier* g_hero = nullptr;
// Only resolveHandle looks at alive: a dead object can still be found by id, and its handle then
// resolves to null. That lets a test cover a creature that vanishes between the two calls.
struct IdObject {
    uint64_t id;
    float distance;
    goSoldier* creature;
    bool alive = true;
};
inline std::vector<IdObject> g_idObjects; // handle = index + 1

// The first access creates a default state, so a test need not register its creatures. The pointer
// is used only as a key and is not dereferenced.
inline CombatState& StateOf(goSoldier* creature) {
    return g_states[creature];
}

// Builds the table of callbacks the nodes call instead of the game. The lambdas capture nothing
// and keep their data in the globals above, so separate tables share one world. Fields not
// assigned here keep the value from f{}.
inline CombatCreatureFields TestFields() {
    CombatCreatureFields f{};
    f.fadeFactors = [](goSoldier* c) { return StateOf(c).fade; };
    f.pushFade = [](goSoldier* c) { ++StateOf(c).pushes; };
    f.frameTime = [](goSoldier* c) { return StateOf(c).frameTime; };
    // With two meters of the same name the first one added wins.
    f.findMeter = [](goSoldier* c, uint64_t name) -> ms::CreatureMeter* {
        for (ms::CreatureMeter& m : StateOf(c).meters)
            if (m.Name() == name) return &m;
        return nullptr;
    };
    // Returns the base value alone, so a definition's other scaling inputs have no effect in
    // tests.
    f.evaluate = [](goSoldier*, const dc::tModFloat* v) { return v->Base; };
    f.target = [](goSoldier* c) { return StateOf(c).target; };
    f.syncPartner = [](goSoldier* c) { return StateOf(c).partner; };
    f.hero = []() { return g_hero; };
    f.lastAttacker = [](goSoldier* c) { return StateOf(c).lastAttacker; };
    f.pickupMeterName = [](goSoldier*, int16_t) -> uint64_t { return 0; };
    f.applyDamage = [](const CombatDamage& d) { g_damage.push_back(d); };
    // Doubles the amount so that a scaled change can be told from an unscaled one: 5 becomes 10.
    f.scaleMeterChange = [](float amount, goSoldier*, goSoldier* source, uint64_t, uint64_t) {
        g_scaledFor.push_back(source);
        return amount * 2.0f;
    };
    // Gives out the addresses of the state's own fields, so a node's write is visible to the test
    // at once.
    f.overrides = [](goSoldier* c) {
        CombatState& s = StateOf(c);
        return CombatOverrides{&s.facePercent, &s.faceRange, &s.victimResist, &s.canBounce, &s.canHit};
    };
    f.damageTimeOffset = [](goSoldier* c) { return &StateOf(c).damageTimeOffset; };
    f.attachStickyBomb = [](const void* bomb, goSoldier* c, goSoldier* target, int32_t joint) {
        g_bombs.push_back(BombCall{bomb, c, target, joint});
    };
    f.variantCount = [](goSoldier* c) { return int32_t(StateOf(c).variants.size()); };
    // Returns the index of the first match, or -1 when the hash is not among the variants.
    f.findVariant = [](goSoldier* c, uint64_t hash) {
        const std::vector<uint64_t>& v = StateOf(c).variants;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == hash) return int32_t(i);
        return -1;
    };
    f.currentVariant = [](goSoldier* c) { return StateOf(c).currentVariant; };
    f.setPoseVariant = [](goSoldier* c, int32_t v) {
        StateOf(c).currentVariant = v;
        ++StateOf(c).variantChanges;
    };
    f.setTimeScale = [](goSoldier* c, int32_t index, float factor, float paired) {
        // An index outside 0 to 6 is dropped without a record, which keeps the writes inside both
        // arrays.
        if (index < 0 || index >= 7) return;
        StateOf(c).timeScale[index] = factor;
        StateOf(c).timePaired[index] = paired;
    };
    f.setChildrenStopInherit = [](goSoldier* c, bool on) { StateOf(c).childrenStopInherit = on; };
    f.player = [](goSoldier* c) {
        CombatState& s = StateOf(c);
        // A creature not flagged as player gets null pointers, which is how the player nodes are
        // made to do nothing.
        return s.isPlayer ? CombatPlayer{&s.maxPad, &s.playerFlags, &s.markedWeapon, &s.stickShake}
                          : CombatPlayer{};
    };
    f.weaponMode = [](goSoldier* c) { return StateOf(c).weaponMode; };
    f.postEvent = [](goSoldier* c, int32_t id, uint32_t a, uint32_t b, uint32_t d) {
        g_events.push_back(PostedEvent{c, id, {a, b, d}});
    };
    f.broadcastEvent = [](const UIScriptEvent& e) {
        // Keeps args[1] to args[3]; args[0] is not recorded, so a test cannot check it here.
        g_events.push_back(PostedEvent{nullptr, e.id, {e.args[1], e.args[2], e.args[3]}});
    };
    f.addFreezeAmount = [](goSoldier* c, int32_t kind, float amount, goSoldier* source) {
        CombatState& s = StateOf(c);
        if (kind < 0 || kind > 2 || !s.freezeSetUp[kind]) return;
        // Keeps the largest pending amount instead of adding up: 0.5 followed by 0.2 stays 0.5.
        // The source is still replaced by the latest caller, even when its amount was the smaller
        // one.
        s.pendingFreeze[kind] = amount > s.pendingFreeze[kind] ? amount : s.pendingFreeze[kind];
        s.freezeSource = source;
    };
    f.invulnerable = [](goSoldier* c) { return StateOf(c).invulnerable; };
    // The point lies at 0.9 of the height above the position: a creature at y = 0 with the default
    // height of 2 gives y = 1.8.
    f.chestPoint = [](goSoldier* c, Vec4* out) {
        const CombatState& s = StateOf(c);
        *out = Vec4_Set(s.position[0], s.position[1] + 0.9f * s.height, s.position[2], 1.0f);
        return true;
    };
    // Ignores both end points and answers with the flag of the creature passed in.
    f.lineBlocked = [](goSoldier* c, Vec4, Vec4) { return StateOf(c).lineBlocked; };
    f.firstCreature = []() { return g_creatureList.empty() ? nullptr : g_creatureList.front(); };
    f.nextCreature = [](goSoldier* c) -> goSoldier* {
        // Comparing i + 1 with the size avoids the unsigned wrap that size() - 1 would have on an
        // empty list. The last creature and one not in the list both end the walk with null.
        for (size_t i = 0; i + 1 < g_creatureList.size(); ++i)
            if (g_creatureList[i] == c) return g_creatureList[i + 1];
        return nullptr;
    };
    f.position = [](goSoldier* c, Vec4* out) {
        const CombatState& s = StateOf(c);
        *out = Vec4_Set(s.position[0], s.position[1], s.position[2], 1.0f);
        return true;
    };
    f.notFreezable = [](goSoldier* c) { return StateOf(c).notFreezable; };
    f.isPlayer = [](goSoldier* c) { return StateOf(c).isPlayer; };
    f.stickDirection = [](goSoldier* c, int32_t stick, Vec4* out) {
        const CombatState& s = StateOf(c);
        // Fails without touching the output for a creature that is not the player or a stick other
        // than 0 and 1.
        if (!s.isPlayer || stick < 0 || stick > 1) return false;
        *out = Vec4_Set(s.stick[stick][0], s.stick[stick][1], s.stick[stick][2], 0.0f);
        return true;
    };
    f.facing = [](goSoldier* c) {
        const CombatState& s = StateOf(c);
        return Vec4_Set(s.facing[0], s.facing[1], s.facing[2], 0.0f);
    };
    f.worldMatrix = [](goSoldier* c, Mat44* out) {
        *out = StateOf(c).world;
        return true;
    };
    f.jointWorld = [](goSoldier* c, uint64_t joint, Mat44* out) {
        CombatState& s = StateOf(c);
        const auto it = s.jointLocal.find(joint);
        if (it == s.jointLocal.end()) return false;
        // The joint's local matrix is applied before the creature's world matrix, with the output
        // in the middle. A setWorldTransform therefore moves the joints too, so a snap can be
        // checked by reading the joint again.
        Mat44::Mul(it->second, *out, s.world);
        return true;
    };
    f.attachToJoint = [](goSoldier* c, goSoldier* target, uint64_t joint) {
        // A failed attach leaves any earlier parent in place.
        if (target == nullptr || StateOf(target).jointLocal.count(joint) == 0) return false;
        StateOf(c).parent = target;
        StateOf(c).parentJoint = joint;
        return true;
    };
    f.soldierFlags = [](goSoldier* c) { return StateOf(c).soldierFlags; };
    f.jointIndex = [](goSoldier* c, uint64_t joint) {
        const auto& joints = StateOf(c).jointLocal;
        const auto it = joints.find(joint);
        // The index is the joint's rank in hash order, so adding a joint with a smaller hash
        // shifts the indices after it.
        return it == joints.end() ? -1 : int32_t(std::distance(joints.begin(), it));
    };
    f.setPuppet = [](goSoldier* c, int32_t joint, goSoldier* carrier) {
        CombatState& s = StateOf(c);
        // Both bits are set together and endPuppet clears both, leaving the other soldier flags
        // alone.
        s.soldierFlags |= kSoldierPuppet | kSoldierPuppetCarried;
        s.carrier = carrier;
        s.puppetJoint = joint;
    };
    f.endPuppet = [](goSoldier* c) {
        CombatState& s = StateOf(c);
        s.soldierFlags &= ~(kSoldierPuppet | kSoldierPuppetCarried);
        s.carrier = nullptr;
        s.puppetJoint = -1;
    };
    f.findNearestWithId = [](goSoldier*, uint64_t id, float radius) {
        // Holds index + 1, so 0 can mean that nothing was found. The radius is inclusive and ties
        // keep the earlier object: matching distances 4, 2, 2 with radius 3 return handle 2.
        uint64_t best = 0;
        for (size_t i = 0; i < g_idObjects.size(); ++i) {
            const IdObject& o = g_idObjects[i];
            if (o.id == id && o.distance <= radius &&
                (best == 0 || o.distance < g_idObjects[best - 1].distance))
                best = i + 1;
        }
        return best;
    };
    f.resolveHandle = [](uint64_t handle) -> goSoldier* {
        // Handles start at 1, hence the test for 0 before the subtraction and the upper limit
        // equal to the size.
        if (handle == 0 || handle > g_idObjects.size() || !g_idObjects[handle - 1].alive) return nullptr;
        return g_idObjects[handle - 1].creature;
    };
    f.parented = [](goSoldier* c) { return StateOf(c).parent != nullptr; };
    f.stopCurrentMove = [](goSoldier* c) { ++StateOf(c).moveStops; };
    f.syncCapsuleToObject = [](goSoldier* c) {
        // Ends the attachment by clearing the parent, which makes parented return false;
        // parentJoint keeps its last value.
        StateOf(c).parent = nullptr;
        ++StateOf(c).detaches;
    };
    f.setWorldTransform = [](goSoldier* c, const Mat44& world) {
        StateOf(c).world = world;
        ++StateOf(c).worldWrites;
    };
    f.turnTowards = [](goSoldier* c, Vec4 d, float damp) { StateOf(c).turns.emplace_back(d, damp); };
    f.arrows = [](uint64_t* handles, Vec4* positions, int32_t max) {
        // Counts live arrows only and stops at max, so both output arrays need room for max
        // entries.
        int32_t n = 0;
        for (const BubbleArrow& a : g_arrows)
            if (a.alive && n < max) {
                positions[n] = Vec4_Set(a.position[0], a.position[1], a.position[2], 1.0f);
                handles[n++] = a.handle;
            }
        return n;
    };
    f.arrowPosition = [](uint64_t h, Vec4* out) {
        for (const BubbleArrow& a : g_arrows)
            if (a.handle == h && a.alive) {
                *out = Vec4_Set(a.position[0], a.position[1], a.position[2], 1.0f);
                return true;
            }
        return false;
    };
    f.setArrowTimeScale = [](uint64_t h, float scale) {
        // Unlike arrowPosition, this does not test alive, so a dead arrow still records the scale
        // written to it.
        for (BubbleArrow& a : g_arrows)
            if (a.handle == h) a.timeScale = scale;
    };
    f.slowArrowSound = [](uint64_t h) {
        for (BubbleArrow& a : g_arrows)
            if (a.handle == h) a.soundSlowed = true;
    };
    f.thawActive = [](goSoldier* c) { ++StateOf(c).thaws; };
    f.listeners = [](goSoldier* c) { return &StateOf(c).listeners; };
    // Records the move hash only; the last two arguments are dropped.
    f.playMoveByHash = [](goSoldier* c, uint64_t move, int32_t, int32_t) {
        StateOf(c).played.push_back(move);
    };
    f.childAnimClient = [](goSoldier* c, uint64_t name) -> void* {
        const auto& children = StateOf(c).children;
        const auto it = children.find(name);
        return it == children.end() ? nullptr : it->second;
    };
    f.findClientAnim = [](void* client, uint64_t anim) {
        // Indexing creates an empty client for an unknown pointer, so the lookup then ends in -1.
        const auto& anims = g_clients[client].anims;
        const auto it = anims.find(anim);
        return it == anims.end() ? -1 : it->second;
    };
    // Returns the number of sizes written, which is below the real group count when max is
    // smaller.
    f.clientAnimGroups = [](void* client, int32_t* sizes, int32_t max) {
        const std::vector<int32_t>& groups = g_clients[client].groups;
        int32_t n = 0;
        for (int32_t size : groups)
            if (n < max) sizes[n++] = size;
        return n;
    };
    f.playClientAnim = [](void* client, int32_t id, float blend, uint32_t option, int32_t flat, float rate,
                          float time) {
        g_clients[client].plays.push_back(ChildClient::Play{id, blend, option, flat, rate, time});
    };
    f.matchClientProgress = [](void* client, float time, float rate, float) {
        g_clients[client].matches.emplace_back(time, rate);
    };
    f.addExtraState = [](goSoldier* c, void* client) { StateOf(c).extraStates.push_back(client); };
    f.removeExtraState = [](goSoldier* c, void* client) {
        std::vector<void*>& states = StateOf(c).extraStates;
        for (auto it = states.begin(); it != states.end(); ++it)
            if (*it == client) {
                // Removes one entry and returns at once, since the erase invalidates the iterator.
                // A client added twice needs two removals.
                states.erase(it);
                return;
            }
    };
    f.createMarker = [](goSoldier* c, int32_t joint, uint64_t id, uint32_t flags) {
        // Bit 0x1 is set on every new marker, whatever flags the caller passes.
        g_markers.push_back(TestMarker{c, flags | 0x1u, id, joint});
        return true;
    };
    f.markers = [](goSoldier* c, CombatMarker* out, int32_t max) {
        int32_t n = 0;
        // Removed markers have a null object and so drop out of the result for a real creature.
        for (TestMarker& m : g_markers)
            if (m.object == c && n < max) out[n++] = CombatMarker{&m, m.flags, m.key, m.joint, m.companion};
        return n;
    };
    f.removeMarker = [](void* element, bool despawnCompanion) {
        // The element is the entry's address as handed out by markers, so it is valid only until
        // Clear.
        TestMarker& m = *static_cast<TestMarker*>(element);
        m.flags |= 0x4;
        ++m.entryRemovals;
        if (despawnCompanion) ++g_companionDespawns;
        m.object = nullptr;
    };
    return f;
}

/// Listeners linked into a list.
inline int ListenerCount(const msg::ListenerList& list) {
    int n = 0;
    // The list is a ring closed by the list head itself, so an empty one points at its own
    // address. The limit of 1000 keeps a damaged ring from looping forever.
    for (const msg::ListenerLink* l = list.next; l != &list && n < 1000; l = l->next) ++n;
    return n;
}

// Resets every global of this double, so no test sees what an earlier one left. Pointers into
// states, meters and markers dangle afterwards, and the listener lists are destroyed with their
// states, so nodes must be done with them first.
inline void Clear() {
    g_states.clear();
    g_damage.clear();
    g_scaledFor.clear();
    g_bombs.clear();
    g_events.clear();
    g_arrows.clear();
    g_creatureList.clear();
    g_hero = nullptr;
    g_idObjects.clear();
    g_clients.clear();
    g_markers.clear();
    g_companionDespawns = 0;
}

} // namespace combattest
