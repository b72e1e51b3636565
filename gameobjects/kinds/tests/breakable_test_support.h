// A world for the breakable and interactive-object tests: the creature world, a skeleton with
// named joints and visibility bytes, clients on joints through one recording server, rigid
// bodies with their flags and positions, and recording doubles of the other neighbours.
#pragma once

#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/object_seams.h"

#include <map>

namespace gotest {

/// Applies requests to a client's state the way a server would, recording "<call> <type>".
class RecordingClientServer : public NullServer {
public:
    // Stays null until ObjectWorld::SetUp points it at the shared log. Note() drops the entry
    // while it is null, so the server also works without a log.
    std::vector<std::string>* calls = nullptr;
    void Note(const char* what, const svrClient* o) {
        if (calls != nullptr) calls->push_back(std::string(what) + " " + std::to_string(o->ServerId()));
    }
    // Completes the request on the spot: the active bit goes up and the pending request is cleared
    // in the same call, so no server update is needed before a test looks at the client.
    bool Activate(svrClient* o) override {
        Note("activate", o);
        o->stateFlags |= kSvrStateActive;
        o->pendingRequest = kSvrRequestNone;
        return true;
    }
    bool Deactivate(svrClient* o) override {
        Note("deactivate", o);
        o->stateFlags &= uint8_t(~kSvrStateActive);
        o->pendingRequest = kSvrRequestNone;
        return true;
    }
    // Leaves just the request on the client. The active bit keeps its value until Activate or
    // Deactivate runs, and a second queued request replaces the first.
    void QueueActivate(svrClient* o) override {
        Note("queue-activate", o);
        o->pendingRequest = kSvrRequestActivate;
    }
    void QueueDeactivate(svrClient* o) override {
        Note("queue-deactivate", o);
        o->pendingRequest = kSvrRequestDeactivate;
    }
    // Hands back the request that was pending and leaves none in its place. The active bit is not
    // touched, so cancelling a queued deactivation leaves an active client active.
    uint8_t CancelRequest(svrClient* o) override {
        Note("cancel", o);
        return std::exchange(o->pendingRequest, uint8_t(kSvrRequestNone));
    }
};

struct JointClient : goAttachmentClient {
    using goAttachmentClient::goAttachmentClient;
};

/// What a rigid body double holds.
struct BodyDouble {
    uint32_t state = 0; // bit 0 in the world, bit 2 held
    uint32_t flags = 0; // kPhyBody*
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 velocity = Vec4_Zero();
    Vec4 pendingVelocity = Vec4_Zero();
    float volume = 1.0f;
    // Counted by the bodySync hook and also by bodySetHeld in ObjectWorld::SetUp, there just for a
    // body whose state has bit 0 set.
    int syncs = 0;
};

/// What the neighbours' doubles saw and answer.
struct ObjectDoubles {
    // One log for the hooks below and for RecordingClientServer, so a test can check the order of
    // calls across both.
    std::vector<std::string> calls;
    // Keyed by the client's address. Body() goes through operator[], so the first look at a client
    // creates its double with the default values, even from a hook that merely reads.
    std::map<const goClient*, BodyDouble> bodies;
    std::map<const goClient*, uint32_t> keepAlive;
    std::map<const goClient*, bool> collisionInWorld;
    // listPlayers ignores which client it is asked about and returns this same list.
    std::vector<anmPlayer*> players; // of every animation client
    std::map<const anmPlayer*, anmPlayerEndCallback*> endCallbacks;
    // An address without an entry reads as an empty name, so its log line ends right after the
    // call's words.
    std::map<const void*, std::string> names; // emitters, axes and creatures as the calls name them
    goSoldier* lastAttacker = nullptr;
    bool entityCreating = false;
    bool animationUpdated = false;
    float timeRatio = 0.0f;
    float pushOffset = 0.0f;
    float animRate = 1.0f;
    const void* activeMove = nullptr;
    bool allMovesFlagged = true;
    Vec4 stick = Vec4_Zero();
    bool worldUseBlocked = false;

    // The hooks are lambdas without captures and reach their state through this single static
    // instance. It outlives a test, which is why SetUp assigns a fresh value to it.
    static ObjectDoubles& Current() {
        static ObjectDoubles doubles;
        return doubles;
    }
    static void Note(std::string text) { Current().calls.push_back(std::move(text)); }
    // Returns the logged calls that start with the prefix, in the order they were made. rfind with
    // position 0 matches at the start alone, so "rate " does not pick up a line that has the word
    // further on.
    std::vector<std::string> Taken(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    static BodyDouble& Body(const goClient* c) { return Current().bodies[c]; }

    // Builds a new table on each call. The braces zero the fields first, so a hook that is not
    // assigned below is empty rather than undefined.
    static goObjectSeamHooks Hooks() {
        goObjectSeamHooks h{};
        // The search starts one past the given joint: -1 starts at joint 0, and passing the last
        // hit finds the next joint with the same name hash.
        h.findJoint = [](const anmSkeleton* s, uint64_t hash, int32_t after) {
            for (size_t j = size_t(after + 1); j < s->names.size(); ++j)
                if (s->names[j] == hash) return int32_t(j);
            return -1;
        };
        // Derives the links from the parent list alone. With parents {-1, 0, 0}, joint 0 gets
        // first child 1 and no sibling, and joint 1 gets parent 0 and next sibling 2.
        h.jointLinks = [](const anmSkeleton* s, int32_t joint) {
            anmJointLinks links{-1, -1, -1};
            if (joint < 0 || size_t(joint) >= s->parents.size()) return links;
            links.parent = int16_t(s->parents[size_t(joint)]);
            for (size_t j = 0; j < s->parents.size(); ++j)
                if (s->parents[j] == joint) {
                    links.firstChild = int16_t(j);
                    break;
                }
            // Starting after the joint itself makes the siblings a chain in ascending order that
            // ends in -1. Joints without a parent share the value -1 and so count as siblings too.
            for (size_t j = size_t(joint) + 1; j < s->parents.size(); ++j)
                if (s->parents[j] == s->parents[size_t(joint)]) {
                    links.nextSibling = int16_t(j);
                    break;
                }
            return links;
        };
        // at() throws on an index outside the skeleton. A joint of -1 becomes a huge size_t and
        // throws as well, instead of reading stray memory.
        h.jointLocal = [](const anmSkeleton* s, int32_t j, Mat44* out) { *out = s->locals.at(size_t(j)); };
        h.localMatrices = [](anmSkeleton* s) { return s->locals.data(); };
        // Negative entries in the joint list are skipped and leave no log line.
        h.localsChanged = [](anmSkeleton*, const int16_t* joints, int32_t count) {
            for (int32_t i = 0; i < count; ++i)
                if (joints[i] >= 0) Note("local changed " + std::to_string(joints[i]));
        };
        h.jointVisibility = [](const anmSkeleton* s, int32_t j) { return s->visibility.at(size_t(j)); };
        // Changes the joint's own bit 0. The derived bits 1 and 6 keep their old values until
        // propagateVisibility runs.
        h.setJointVisible = [](anmSkeleton* s, int32_t j, bool on) {
            uint8_t& v = s->visibility.at(size_t(j));
            v = on ? uint8_t(v | 1) : uint8_t(v & ~1);
        };
        // Ignores the joint index and recomputes the whole skeleton. A joint with its own bit set
        // under a hidden parent ends as 0x01, and bits other than 0, 1 and 6 are dropped.
        h.propagateVisibility = [](anmSkeleton* s, int32_t) {
            // Own bit 0 of the joint and of every ancestor make bits 1 and 6 (shown, 0x43).
            for (size_t j = 0; j < s->visibility.size(); ++j) {
                bool shown = true;
                // Climbs to the root, whose parent is negative, so the parent list must not
                // contain a loop. Since bit 0 survives the write below, joints handled later still
                // read the right value from their ancestors.
                for (int32_t k = int32_t(j); k >= 0; k = s->parents[size_t(k)])
                    shown = shown && (s->visibility[size_t(k)] & 1) != 0;
                s->visibility[j] = uint8_t((s->visibility[j] & 1) | (shown ? 0x42 : 0));
            }
        };
        h.skeletonHidden = [](const anmSkeleton* s) { return s->hidden; };
        h.referenceJoint = [](const anmSkeleton* s) { return s->referenceJoint; };
        h.markWorldDirty = [](anmSkeleton* s) { s->cacheCurrent = false; };
        h.setJointWorld = [](anmSkeleton*, int32_t j, const Mat44&) {
            Note("joint world " + std::to_string(j));
        };
        // Writes at most capacity players but returns the full number: with three players and a
        // capacity of 2, two are written and 3 is returned.
        h.listPlayers = [](goClient*, anmPlayer** out, int32_t capacity, bool defaultOnly) {
            const auto& listed = Current().players;
            for (size_t i = 0; i < listed.size() && int32_t(i) < capacity; ++i) out[i] = listed[i];
            (void)defaultOnly;
            return int32_t(listed.size());
        };
        h.playerSeek = [](anmPlayer*, bool start) { Note(start ? "seek data start" : "seek 0"); };
        h.playerRate = [](anmPlayer*, float rate) { Note("rate " + std::to_string(rate)); };
        h.playerEndCallback = [](anmPlayer* p, anmPlayerEndCallback* cb) { Current().endCallbacks[p] = cb; };
        h.animationUpdated = [](const goClient*) { return Current().animationUpdated; };
        h.bodyFlags = [](const goClient* c) { return Body(c).flags; };
        // Changes just the given bits, so flags set earlier by other calls remain.
        h.bodySetFlags = [](goClient* c, uint32_t bits, bool on) {
            Body(c).flags = on ? Body(c).flags | bits : Body(c).flags & ~bits;
        };
        h.bodySync = [](goClient* c) { ++Body(c).syncs; };
        h.bodyPosition = [](const goClient* c) { return Body(c).position; };
        // Keeps the translation row of the matrix; the rotation is not recorded.
        h.bodyTransform = [](goClient* c, const Mat44& m) { Body(c).position = m.r[3]; };
        h.bodyVelocity = [](goClient* c, const Vec4& v) { Body(c).velocity = v; };
        h.bodyPendingVelocity = [](goClient* c, const Vec4& v) { Body(c).pendingVelocity = v; };
        h.bodyVolume = [](const goClient* c) { return Body(c).volume; };
        h.collisionInWorld = [](const goClient* c) { return Current().collisionInWorld[c]; };
        h.particleKeepAlive = [](const goClient* c) { return Current().keepAlive[c]; };
        // The log line holds the event and its first two values. The third value and the object
        // are left out.
        h.postLevelEvent = [](int32_t event, uint32_t a, uint32_t b, uint32_t, goGameObject*) {
            Note("level event " + std::to_string(event) + " " + std::to_string(a) + " " + std::to_string(b));
        };
        h.armTriggers = [](goGameObject*) { Note("arm triggers"); };
        h.despawnEntity = [](goGameObject*) { Note("despawn entity"); };
        h.entityCreating = [] { return Current().entityCreating; };
        h.saveItemSync = [](goGameObject*) { Note("save item sync"); };
        h.statBonus = [](int32_t category) { Note("stat bonus " + std::to_string(category)); };
        h.statBroken = [] { Note("stat broken"); };
        h.statChest = [] { Note("stat chest"); };
        h.emitOrbs = [](const dc::tOrbEmitter* e, goGameObject*, const Vec4&, const Vec4&) {
            Note("orbs " + Current().names[e]);
        };
        h.spawnQueueDestroyed = [](goGameObject*) { Note("spawn queue destroyed"); };
        h.lastAttacker = [](goSoldier*) { return Current().lastAttacker; };
        h.worldUseBlocked = [](const goSoldier*) { return Current().worldUseBlocked; };
        h.setWorldUseBlocked = [](goSoldier*, bool on) {
            Current().worldUseBlocked = on;
            Note(on ? "block world use" : "unblock world use");
        };
        h.creatureEvent = [](goSoldier*, int32_t event, uint32_t, uint32_t value) {
            Note("creature event " + std::to_string(event) + " " + std::to_string(value));
        };
        h.pushOffset = [](goSoldier*) { return Current().pushOffset; };
        // Answers true for any name, as if the sound had been posted.
        h.postSoundByName = [](goClient*, const char* name) {
            Note(std::string("sound ") + name);
            return true;
        };
        h.moveSystemReset = [](goSoldier*) { Note("move system reset"); };
        h.syncMoveBreak = [](goSoldier*) { Note("sync break"); };
        h.clearSyncBits = [](goSoldier*) { Note("clear sync bits"); };
        h.stopAllMoves = [](goSoldier*) { Note("stop moves"); };
        h.activeMove = [](goSoldier*) { return Current().activeMove; };
        h.allMovesHave = [](goSoldier*, uint32_t) { return Current().allMovesFlagged; };
        h.executeMove = [](goSoldier*, int32_t kind) { Note("move request " + std::to_string(kind)); };
        h.animSystemReset = [](goSoldier*) { Note("anim system reset"); };
        h.animTimeRatio = [](goSoldier*) { return Current().timeRatio; };
        h.animRate = [](goSoldier*) { return Current().animRate; };
        h.setAnimRate = [](goSoldier*, float rate) { Current().animRate = rate; };
        h.readStick = [](goSoldier*, bool) { return Current().stick; };
        h.crankBind = [](CrankAxis* a, TypedHandle, uint16_t) { Note("crank bind " + Current().names[a]); };
        // The start value is cut to a whole number for the log, so 0.75 is logged as 0.
        h.crankInit = [](CrankAxis* a, const dc::tCrankParameters*, float start) {
            Note("crank init " + Current().names[a] + " " + std::to_string(int(start)));
        };
        h.crankUpdate = [](CrankAxis* a) { Note("crank update " + Current().names[a]); };
        h.crankSetValue = [](CrankAxis* a, goSoldier*) { Note("crank value " + Current().names[a]); };
        return h;
    }
};

/// Skeleton joints of a test object: name, parent, own visibility.
struct JointSpec {
    const char* name;
    // Index of the parent in the same list, negative for a root.
    int32_t parent;
    bool visible = true;
};

// Puts the object hooks, a changed creature hook table and the recording server in place around
// each test, and owns the skeletons, parameters and clients a test creates.
class ObjectWorld : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // Must come before a test fills in answers, since the static instance still holds the
        // calls and bodies of the previous test.
        ObjectDoubles::Current() = ObjectDoubles{};
        const goObjectSeamHooks hooks = ObjectDoubles::Hooks();
        goObjectSeams_Install(&hooks);
        // Starts from the table the creature world supplies and replaces three entries, so the
        // remaining hooks keep their doubles when the table is installed again.
        goSeamHooks go = Doubles();
        go.skeletonSetJointLocal = [](anmSkeleton* s, int32_t j, const Mat44& m) {
            s->locals.at(size_t(j)) = m;
        };
        go.bodyStateFlags = [](const goClient* c) { return ObjectDoubles::Body(c).state; };
        go.bodySetHeld = [](goClient* c, bool held) {
            BodyDouble& b = ObjectDoubles::Body(c);
            // Held is bit 2. Holding a body with state 1 gives state 5 and counts a sync; a body
            // with state 0 becomes 4 without one, as it is not in the world.
            b.state = held ? b.state | 4u : b.state & ~4u;
            if ((b.state & 1) != 0) ++b.syncs;
        };
        goSeams_Install(&go);
        server.calls = &doubles_().calls;
        for (int id : kClientServerIds) {
            // The same server instance goes into every listed slot, and the old pointer is kept
            // under the same index for TearDown.
            saved_[id] = svrServerTable[id];
            svrServerTable[id] = &server;
        }
    }
    void TearDown() override {
        // Clients and objects go while the hooks and the recording server are still installed, so
        // whatever their destructors call still reaches the doubles.
        clients_.clear();
        objects_.clear();
        // The server is a member of the fixture, so the table must not point at it once the
        // fixture is destroyed.
        for (int id : kClientServerIds) svrServerTable[id] = saved_[id];
        goObjectSeams_Install(nullptr);
        CreatureWorld::TearDown();
    }

    static ObjectDoubles& doubles_() { return ObjectDoubles::Current(); }

    // Builds a skeleton with identity local matrices and the given parents, name hashes and
    // visibility. The fixture owns it and the object merely points to it.
    anmSkeleton* GiveJoints(goGameObject* object, const std::vector<JointSpec>& joints) {
        // Held by pointer, so the address stored in the object stays valid when the vector grows.
        skeletons_.push_back(std::make_unique<anmSkeleton>());
        anmSkeleton* s = skeletons_.back().get();
        s->object = object;
        for (const JointSpec& j : joints) {
            s->locals.push_back(Mat44_Identity());
            s->parents.push_back(j.parent);
            s->names.push_back(StringHash64NoCase(j.name));
            s->visibility.push_back(j.visible ? 1 : 0);
        }
        object->skeleton = s;
        // Fills in the derived bits at once: a visible joint below visible ancestors starts as
        // 0x43, a joint hidden itself as 0x00.
        ObjectDoubles::Hooks().propagateVisibility(s, 0);
        return s;
    }
    /// A client of the type and sub-kind hanging from a joint (-1: the object itself).
    JointClient* AddClient(goGameObject* object, uint8_t type, uint8_t subKind, int32_t joint,
                           bool active = false) {
        // The client is built from a pointer to these parameters, so the fixture keeps them in a
        // list of their own.
        parms_.push_back(std::make_unique<goAttachmentClientParm>());
        parms_.back()->typeWord = type | (uint32_t(subKind) << kSvrKindShift);
        // A joint of -1 is stored as 0xFFFF, the value that stands for no joint in this 16-bit
        // field.
        parms_.back()->animChannelFirst = joint >= 0 ? uint16_t(joint) : uint16_t(0xFFFF);
        clients_.push_back(std::make_unique<JointClient>(parms_.back().get(), object));
        // Sets the bit directly, without the server, so a client that starts active leaves no
        // "activate" line in the log.
        if (active) clients_.back()->stateFlags |= kSvrStateActive;
        return clients_.back().get();
    }
    JointClient* AddBody(goGameObject* object, int32_t joint) { return AddClient(object, 15, 2, joint); }

    /// The servers of the client types the tests hang on objects.
    static constexpr int kClientServerIds[] = {2, 4, 8, 10, 11, 12, 13, 14, 15};
    RecordingClientServer server;
    // Sized for the whole server table so that a type id indexes it directly; just the ids listed
    // above are filled.
    svrServerBase* saved_[kSvrServerTableSize] = {};
    std::vector<std::unique_ptr<anmSkeleton>> skeletons_;
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms_;
    std::vector<std::unique_ptr<JointClient>> clients_;
};

} // namespace gotest
