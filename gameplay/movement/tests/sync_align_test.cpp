// The alignment of a synchronised move: the reference choice order, creatures blended or hung on
// the reference through their motion records with the weight's growth, objects placed on the
// frame with their clip on the leader's move (role clips, "Default", whole-frame starts), the
// masked blend, and clip ends told after the walk. Creatures are handles 1..3, objects 100 and 101.
#include "core/math/mat44_build.h"
#include "core/text/string_hash.h"
#include "gameplay/movement/sync_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// A creature's handle is also its index into the world's records; the object handles lie outside
// that range.
constexpr uint64_t kLeader = 1, kCreature = 2, kOther = 3, kObject = 100, kObject2 = 101;

struct Clip {
    float duration = 0.0f;
    float time = 0.0f;
    float rate = 0.0f;
    int32_t index = -1;
};

// Everything the hook doubles read or write lives here, because the lambdas capture nothing and
// can reach state only through W(). A test sets up a situation by filling these maps, then reads
// the results back from them.
struct AlignWorld {
    ms::SyncMove records[4] = {ms::SyncMove(0), ms::SyncMove(1), ms::SyncMove(2), ms::SyncMove(3)};
    // Read with operator[], so a creature that a test never mentions has no flags set and, in the
    // next map, a null identity.
    std::map<uint64_t, uint32_t> moveFlags;
    std::map<uint64_t, const void*> identity;
    std::map<uint64_t, Mat44> world;
    std::map<uint64_t, ms::SyncLeaderMove> moves;
    std::map<uint64_t, std::map<uint64_t, float>> clipsOf; // object -> clip name -> duration
    std::map<uint64_t, Clip> playing;                      // object -> its clip
    // Filled only while motionRecords is true, when the attach double accepts what it is given.
    std::vector<ms::SyncAttachment> attachments;
    // Handles in the order they were notified, repeats included, so a test can check both who was
    // told and how often.
    std::vector<uint64_t> told;
    // Objects listed here answer no when asked whether they want to hear about the end of their
    // clip.
    std::vector<uint64_t> unscripted;
    std::map<uint64_t, std::map<uint64_t, int16_t>> jointsOf; // handle -> joint name -> index
    std::map<uint64_t, std::map<int16_t, Mat44>> poseOf;      // handle -> joint -> its pose
    std::map<uint64_t, int16_t> referenceJoint;               // the animation's, when it has one
    std::map<uint64_t, Mat44> pendingRoot;                    // root motion not yet applied
    std::map<uint64_t, int32_t> movedFrame;                   // the motion's last placement
    int32_t frame = 0; // 0: no frame count (linked objects replay at every tick)
    uint64_t candidates[2] = {};
    bool motionRecords = false;
    bool endTheMoveWhenTold = false;
    // One instance, built on first use and kept at the same address. SetUp renews its contents in
    // place.
    static AlignWorld& Get() {
        static AlignWorld w;
        return w;
    }
};
AlignWorld& W() {
    return AlignWorld::Get();
}

// Translation sits in row 3 of the matrix, with the rotation rows left as the identity.
Mat44 At(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

// Lookups that miss report it through the return value: null for a record, -1 for a joint, a frame
// or a clip length, false for a matrix or a clip. A test therefore gets the "has none" case by
// leaving an entry out.
void InstallDoubles() {
    ms::SyncMoveHooks move{};
    // Handles 1 to 3 map straight to their record, while 100 and 101 get null.
    move.recordOf = [](uint64_t h) -> ms::SyncMove* { return h >= 1 && h <= 3 ? &W().records[h] : nullptr; };
    move.moveSynchronised = [](uint64_t) { return true; };
    ms::SyncMoveHooks_Install(&move);
    ms::SyncAlignHooks a{};
    a.moveFlags = [](uint64_t c) { return W().moveFlags[c]; };
    a.identity = [](uint64_t c) { return W().identity[c]; };
    a.alignJoint = [](uint64_t c) {
        auto it = W().referenceJoint.find(c);
        return it != W().referenceJoint.end() ? it->second : int16_t(-1);
    };
    a.candidateJoints = [](uint64_t, uint64_t out[2]) {
        out[0] = W().candidates[0];
        out[1] = W().candidates[1];
    };
    a.jointNamed = [](uint64_t h, uint64_t hash) {
        auto it = W().jointsOf[h].find(hash);
        return it != W().jointsOf[h].end() ? it->second : int16_t(-1);
    };
    a.jointMatrix = [](uint64_t h, int16_t joint, Mat44* out) {
        auto it = W().poseOf[h].find(joint);
        if (it == W().poseOf[h].end()) return false;
        *out = it->second;
        return true;
    };
    a.syncJoint = [](uint64_t h) {
        auto it = W().jointsOf[h].find(StringHash64NoCase("SynchJoint"));
        return it != W().jointsOf[h].end() ? it->second : int16_t(-1);
    };
    a.worldMatrix = [](uint64_t h, Mat44* out) {
        auto it = W().world.find(h);
        if (it == W().world.end()) return false;
        *out = it->second;
        return true;
    };
    // -1 means never moved. It cannot be mistaken for a real frame number, as the tests use 0 and
    // up.
    a.movedFrame = [](uint64_t c) {
        auto it = W().movedFrame.find(c);
        return it != W().movedFrame.end() ? it->second : int32_t(-1);
    };
    a.pendingRoot = [](uint64_t c, Mat44* out) {
        auto it = W().pendingRoot.find(c);
        if (it == W().pendingRoot.end()) return false;
        *out = it->second;
        return true;
    };
    a.frameNumber = [] { return W().frame; };
    a.leaderMove = [](uint64_t c, ms::SyncLeaderMove* out) {
        auto it = W().moves.find(c);
        if (it == W().moves.end()) return false;
        *out = it->second;
        return true;
    };
    // With motionRecords off this refuses the attachment, and the creatures' placement then shows
    // up in the world map through setWorldMatrix. With it on, the attachment is recorded instead
    // and the double moves nothing.
    a.attach = [](uint64_t, const ms::SyncAttachment& attachment) {
        if (W().motionRecords) W().attachments.push_back(attachment);
        return W().motionRecords;
    };
    a.setWorldMatrix = [](uint64_t h, const Mat44& m) { W().world[h] = m; };
    a.attachStiffness = [](uint64_t) { return 1.0f; };
    a.frameTime = [](uint64_t) { return 1.0f / 60.0f; };
    a.objectTimeStep = [](uint64_t) { return 1.0f / 60.0f; };
    // Reports false until playObjectClip has made an entry for the object, so an object whose
    // clips match no name stays without a clip.
    a.objectClip = [](uint64_t o, int32_t, ms::SyncObjectClip* out) {
        auto it = W().playing.find(o);
        if (it == W().playing.end()) return false;
        *out = {it->second.duration, it->second.time};
        return true;
    };
    // Changes only time and rate. The duration stays as playObjectClip stored it, which the
    // end-of-clip tests depend on.
    a.setObjectClip = [](uint64_t o, int32_t, float time, float rate) {
        W().playing[o].time = time;
        W().playing[o].rate = rate;
    };
    // A negative length says the object has no clip of that name, and the index is then left
    // untouched. Otherwise the index is the clip's position in the map, which is ordered by hash
    // and not by the order a test added the names.
    a.clipDuration = [](uint64_t o, uint64_t hash, int32_t* index) {
        const auto& clips = W().clipsOf[o];
        auto it = clips.find(hash);
        if (it == clips.end()) return -1.0f;
        *index = int32_t(std::distance(clips.begin(), it));
        return it->second;
    };
    // Replaces whatever the object was playing, so a new play starts with a fresh time and a rate
    // of 1. The low byte of the hash serves as the index, which keeps it between 0 and 255 and
    // apart from the -1 of an empty Clip.
    a.playObjectClip = [](uint64_t o, uint64_t hash, float start, float) {
        const float duration = W().clipsOf[o][hash];
        W().playing[o] = Clip{duration, start, 1.0f, int32_t(hash & 0xFF)};
        return int32_t(hash & 0xFF);
    };
    a.wantsCompletion = [](uint64_t o) {
        return std::find(W().unscripted.begin(), W().unscripted.end(), o) == W().unscripted.end();
    };
    a.notifyComplete = [](uint64_t o) {
        W().told.push_back(o);
        // Ends the leader's move from inside the notification, while the Tick that sent it is
        // still running.
        if (W().endTheMoveWhenTold) W().records[kLeader].Break();
    };
    ms::SyncAlignHooks_Install(&a);
}

class SyncAlignTest : public ::testing::Test {
protected:
    // Destroys the world and builds a new one at the same address, so references obtained through
    // W() name the fresh object and no record, map or clip leaks from one test to the next. Each
    // destruction is paired with a construction, so the static is alive when the program destroys
    // it at exit. Tests that run a table of cases also call this themselves between rows.
    void SetUp() override {
        W().~AlignWorld();
        new (&W()) AlignWorld();
        InstallDoubles();
    }
    // Takes the doubles out again, so tests from other suites in the same program do not run
    // against this world.
    void TearDown() override {
        ms::SyncMoveHooks_Install(nullptr);
        ms::SyncAlignHooks_Install(nullptr);
    }
    ms::SyncMove& R(uint64_t h) { return W().records[h]; }
    // Joins the leader's move, whichever handle is given, and the tests start that move first. A
    // failed ASSERT here leaves only this helper: the test reports the failure but carries on with
    // its next line.
    void Join(uint64_t handle, int32_t role = 0) {
        ms::SyncJoinDesc join;
        join.handle = handle;
        join.role = role;
        ASSERT_EQ(R(kLeader).AddParticipant(join), ms::kSyncAdded);
    }
    // The third clock value is the phase, time divided by duration, so the duration must not be
    // zero: Move(2.0f, 0.51f) has phase 0.255. The animation's name "grab" is what role clips are
    // matched against, as with "grab_02" for role 2.
    static ms::SyncLeaderMove Move(float duration, float time, bool reversed = false) {
        ms::SyncLeaderMove m;
        m.clock = {duration, time, time / duration, reversed};
        m.animation = StringHash64NoCase("grab");
        return m;
    }
};

TEST_F(SyncAlignTest, TheReferenceIsChosenInItsOrder) {
    // Only the address matters: the identity hook and forcedReference hand out the same pointer,
    // and its value is never read.
    static const int kIdentity = 0;
    struct Case {
        const char* what;
        uint32_t leaderFlags, creatureFlags;
        bool forced, fixed, withCreature;
        uint64_t expected;
    };
    // The rows run from the strongest rule to the weakest. In the first, both leader and creature
    // carry 0x8000 and the leader wins; the first three are fixed as well, so each of those rules
    // beats the fixed flag. Only the fourth, with nothing naming a reference, yields 0.
    const Case cases[] = {
        {"the leader's moves name it", 0x8000 | 0x40, 0x8000, false, true, true, kLeader},
        {"a participant's moves name it", 0x40, 0x8000, false, true, true, kCreature},
        {"the forced identity", 0, 0, true, true, true, kCreature},
        {"a fixed reference: none", 0x40, 0, false, true, true, 0},
        {"without 0x40: the leader", 0, 0, false, false, true, kLeader},
        {"with 0x40: the first creature participant", 0x40, 0, false, false, true, kCreature},
        {"with 0x40 and only objects: the leader", 0x40, 0, false, false, false, kLeader},
    };
    for (const Case& k : cases) {
        // Each row needs a new world, or the participants and flags of the row before would still
        // take part in the choice.
        SetUp();
        ms::SyncStartDesc start;
        start.fixedReference = k.fixed ? 1 : 0;
        R(kLeader).Start(start);
        // The object joins before the creature, so the row expecting the first creature
        // participant also shows that an earlier object is passed over.
        Join(kObject);
        if (k.withCreature) Join(kCreature);
        W().moveFlags[kCreature] = k.creatureFlags;
        if (k.forced) {
            W().identity[kCreature] = &kIdentity;
            R(kLeader).forcedReference = &kIdentity; // the forced identity keeps the fixed flag here
        }
        EXPECT_EQ(R(kLeader).FindReference(k.leaderFlags), k.expected) << k.what;
    }
}

TEST_F(SyncAlignTest, CreaturesBlendOntoTheReferenceOrHangOnItAsTheWeightGrows) {
    W().world[kLeader] = At(1.0f, 0.0f, 0.0f);
    W().world[kCreature] = At(5.0f, 0.0f, 0.0f);
    W().world[kOther] = At(0.0f, 0.0f, 7.0f);
    ms::SyncStartDesc start;
    R(kLeader).Start(start);
    Join(kCreature);
    Join(kOther);
    // A participant joins with a tenth of full weight, the starting value for the growth checked
    // below.
    ASSERT_NEAR(R(kCreature).weight, 0.1f, 1e-6f);
    R(kLeader).Update(ms::kSyncMoveKeepY);
    EXPECT_NE(R(kLeader).flags & ms::kSyncLeaderIsReference, 0) << "the leader is its own reference";
    EXPECT_NEAR(R(kCreature).weight, 0.11f, 1e-6f) << "x 1.1 in a frame at 60 Hz";
    EXPECT_EQ(Vec4_GetX(W().world[kCreature].r[3]), 1.0f) << "stiffness 1: at the leader";
    EXPECT_EQ(Vec4_GetZ(W().world[kOther].r[3]), 0.0f);
    // These 24 updates follow the one above, making 25. The weight is 0.1 times 1.1 per update:
    // after 24 it is about 0.985, and the 25th would give 1.083, which is held at 1. The update
    // that fills the weight is not yet counted in alignedCount; the next one is.
    for (int frame = 1; frame < 25; ++frame) R(kLeader).Update(0);
    EXPECT_EQ(R(kCreature).weight, 1.0f) << "full after 25 frames";
    EXPECT_EQ(R(kCreature).alignedCount, 0);
    R(kLeader).Update(0);
    EXPECT_EQ(R(kCreature).alignedCount, 1) << "frames at full weight are counted";

    // From here the attach double accepts, so the same two creatures are handed over as
    // attachments rather than placed directly.
    W().motionRecords = true;
    R(kLeader).Update(ms::kSyncMoveKeepX | ms::kSyncMoveKeepRotation);
    ASSERT_EQ(W().attachments.size(), 2u) << "each creature participant, not the reference";
    EXPECT_EQ(W().attachments[0].parent, kLeader);
    EXPECT_FALSE(W().attachments[0].fixed);
    EXPECT_EQ(W().attachments[0].follow, 0x2 | 0x4) << "y and z followed, x and the yaw kept";
}

TEST_F(SyncAlignTest, AnObjectPlaysItsRoleClipAndKeepsItOnTheMovesTime) {
    struct Case {
        const char* what;
        std::vector<const char*> clips;
        const char* played;
    };
    // Each row drops the clip that won the row before, so the next choice in the order has to step
    // in. The object joins with role 2, hence the suffix "_02".
    const Case cases[] = {
        {"the role's own clip", {"grab_02", "grab", "Default"}, "grab_02"},
        {"the plain name", {"grab", "Default"}, "grab"},
        {"\"Default\"", {"Default"}, "Default"},
        {"none: nothing plays", {"other"}, nullptr},
    };
    for (const Case& k : cases) {
        SetUp();
        // All clips get the same length, so the choice can rest only on the name.
        for (const char* c : k.clips) W().clipsOf[kObject][StringHash64NoCase(c)] = 2.0f;
        W().moves[kLeader] = Move(2.0f, 0.0f);
        ms::SyncStartDesc start;
        start.fixedReference = 1;
        start.reference = At(3.0f, 0.0f, 4.0f);
        R(kLeader).Start(start);
        // Joining alone starts the clip: the checks below run without a Tick in between.
        Join(kObject, 2);
        const bool plays = k.played != nullptr;
        ASSERT_EQ(W().playing.count(kObject), plays ? 1u : 0u) << k.what;
        if (!plays) continue;
        EXPECT_EQ(R(kLeader).entries[0].anim.nameHash, StringHash64NoCase(k.played)) << k.what;
    }
    // On "Default": the same length as the move copies its time each tick; reversed H - T.
    SetUp();
    W().clipsOf[kObject][StringHash64NoCase("Default")] = 2.0f;
    W().moves[kLeader] = Move(2.0f, 0.0f);
    ms::SyncStartDesc start;
    start.fixedReference = 1;
    start.reference = At(3.0f, 0.0f, 4.0f);
    R(kLeader).Start(start);
    Join(kObject, 2);
    // Moved away from the reference after the join, so the position checked at the end must come
    // from the ticks.
    W().world[kObject] = At(0.0f, 0.0f, 0.0f);
    for (float t : {0.25f, 0.9f, 1.7f}) {
        W().moves[kLeader] = Move(2.0f, t);
        R(kLeader).Tick();
        // Compared exactly, since the time is copied from the move and not built up from steps of
        // the frame time.
        EXPECT_EQ(W().playing[kObject].time, t);
    }
    // A reversed move at 0.5 of 2 seconds puts the clip at 2.0 - 0.5 = 1.5.
    W().moves[kLeader] = Move(2.0f, 0.5f, true);
    R(kLeader).Tick();
    EXPECT_EQ(W().playing[kObject].time, 1.5f);
    // Exact equality rules out a gradual approach: closing half the gap in each of the four ticks
    // would have reached only 2.8125.
    EXPECT_EQ(Vec4_GetX(W().world[kObject].r[3]), 3.0f) << "placed on the fixed reference at once";
    EXPECT_EQ(Vec4_GetZ(W().world[kObject].r[3]), 4.0f);
}

TEST_F(SyncAlignTest, AClipStartsOnAWholeFrameAndItsEndIsToldAfterTheWalk) {
    W().clipsOf[kObject][StringHash64NoCase("Default")] = 4.0f; // twice the move: starts at its phase
    W().clipsOf[kObject2][StringHash64NoCase("Default")] = 2.0f;
    W().moves[kLeader] = Move(2.0f, 0.51f);
    ms::SyncStartDesc start;
    start.fixedReference = 1;
    R(kLeader).Start(start);
    Join(kObject);
    // 1.02 s at 30 frames a second is 30.6 frames, which becomes frame 31. The clip is not as long
    // as the move, so it starts from the phase and not from the move's time of 0.51.
    EXPECT_FLOAT_EQ(W().playing[kObject].time, 31.0f / 30.0f)
        << "phase 0.255 of 4 s (1.02 s) in whole frames";
    Join(kObject2);
    // The second object's clip is as long as the move, so it takes the time 2.0 and stands at its
    // end. The first object's 4-second clip started near 1.03 and is nowhere near its own end.
    W().moves[kLeader] = Move(2.0f, 2.0f);
    W().endTheMoveWhenTold = true; // the first script told ends the move
    // The move is broken by a callback made within this call, so Tick has to cope with its own
    // move ending before it returns.
    R(kLeader).Tick();
    EXPECT_EQ(W().told, std::vector<uint64_t>({kObject2})) << "only the clip that reached its end";
    EXPECT_FALSE(R(kLeader).IsStarted());
}

TEST_F(SyncAlignTest, AClipHeldAtItsEndIsToldOncePerPlay) {
    W().clipsOf[kObject][StringHash64NoCase("Default")] = 2.0f;
    W().clipsOf[kObject2][StringHash64NoCase("Default")] = 2.0f;
    // Both objects reach the end together; only this setting separates the one that is told from
    // the one that is not.
    W().unscripted = {kObject2};
    W().moves[kLeader] = Move(2.0f, 0.5f);
    ms::SyncStartDesc start;
    start.fixedReference = 1;
    R(kLeader).Start(start);
    Join(kObject);
    Join(kObject2);
    W().moves[kLeader] = Move(2.0f, 2.0f); // the move, and with it the clip, held at its end
    // The clip stands at its end in all three ticks, so being at the end is not enough to send a
    // notice: one already sent for this play must hold back the next.
    for (int frame = 0; frame < 3; ++frame) R(kLeader).Tick();
    EXPECT_EQ(W().told, std::vector<uint64_t>({kObject})) << "once, and not the object without a script";
    // Starting the clips again also makes a new notice possible. The tick at 0.5 then gives the
    // new play a time short of its end, so the count must still be 1.
    R(kLeader).MarkLinkedObjectsDirty(); // the clips play again
    W().moves[kLeader] = Move(2.0f, 0.5f);
    R(kLeader).Tick();
    EXPECT_EQ(W().told.size(), 1u) << "the new play has not reached its end";
    W().moves[kLeader] = Move(2.0f, 2.0f);
    R(kLeader).Tick();
    // The second tick at the end checks that the new play, too, is told only once.
    R(kLeader).Tick();
    EXPECT_EQ(W().told, std::vector<uint64_t>({kObject, kObject})) << "the new play's end is told once";
}

TEST_F(SyncAlignTest, TheJointsTheMoveNamesMeetOnTheReferencesJoint) {
    // The two candidate names belong to different sides: the first is looked up on the reference,
    // the second on the participant that is to meet it.
    const uint64_t hand = StringHash64NoCase("hand"), grip = StringHash64NoCase("grip");
    W().world[kLeader] = At(1.0f, 0.0f, 0.0f);
    W().world[kCreature] = At(9.0f, 0.0f, 9.0f);
    W().world[kObject] = At(9.0f, 9.0f, 9.0f);
    W().jointsOf[kLeader][hand] = 3;
    W().poseOf[kLeader][3] = At(0.0f, 0.0f, 2.0f); // the leader's hand, 2 m ahead
    W().jointsOf[kCreature][grip] = 5;
    W().poseOf[kCreature][5] = At(0.5f, 0.0f, 0.0f);
    W().jointsOf[kLeader][grip] = 6; // the leader's own grip is not its side's joint
    // Were the leader searched for the participant's name, the frame would land at (8, 7, 7)
    // instead of on the hand at (1, 0, 2).
    W().poseOf[kLeader][6] = At(7.0f, 7.0f, 7.0f);
    W().jointsOf[kObject][StringHash64NoCase("SynchJoint")] = 1;
    W().poseOf[kObject][1] = At(0.0f, 1.0f, 0.0f);
    W().candidates[0] = hand;
    W().candidates[1] = grip;
    ms::SyncStartDesc start;
    R(kLeader).Start(start);
    Join(kCreature);
    Join(kObject);
    R(kLeader).flags |= ms::kSyncAdvancing; // objects follow a reference creature once the move runs
    const auto position = [](uint64_t h) {
        const Vec4 p = W().world[h].r[3];
        return std::vector<float>{Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p)};
    };
    ms::SyncAlignment alignment;
    R(kLeader).BuildAlignment(kLeader, 0, &alignment);
    EXPECT_EQ(alignment.joint, 3);
    EXPECT_EQ(Vec4_GetZ(alignment.world.r[3]), 2.0f) << "the frame is the reference's hand in the world";
    R(kLeader).Update(0);
    // The hand is at (1, 0, 2) in the world and the grip sits 0.5 along x from the creature's
    // origin, so the origin must go to (0.5, 0, 2).
    EXPECT_EQ(position(kCreature), (std::vector<float>{0.5f, 0.0f, 2.0f})) << "its grip on the hand";
    EXPECT_EQ(position(kLeader), (std::vector<float>{1.0f, 0.0f, 0.0f})) << "the reference stays";
    // The object starts up to 10 units away on an axis. Fourteen halvings bring that below 0.001,
    // so forty leave ample room for the tolerance.
    for (int frame = 0; frame < 40; ++frame) R(kLeader).Update(0); // objects blend by halves
    EXPECT_NEAR(Vec4_GetX(W().world[kObject].r[3]), 1.0f, 1e-3f);
    // The object's joint is 1 above its origin, so meeting the hand at height 0 puts the origin at
    // -1.
    EXPECT_NEAR(Vec4_GetY(W().world[kObject].r[3]), -1.0f, 1e-3f) << "its SynchJoint on the hand";
    EXPECT_NEAR(Vec4_GetZ(W().world[kObject].r[3]), 2.0f, 1e-3f);

    W().referenceJoint[kCreature] = 5; // an animation reference joint goes before the move's
    // With the names gone, joint 5 can be found only through the animation's reference joint. Its
    // new pose is 1 along z, so the creature's origin goes to (1, 0, 2) - (0, 0, 1) = (1, 0, 1).
    W().jointsOf[kCreature].clear();
    W().poseOf[kCreature][5] = At(0.0f, 0.0f, 1.0f);
    R(kLeader).Update(0);
    EXPECT_EQ(position(kCreature), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    W().candidates[0] = W().candidates[1] = 0; // no joints named: origins meet
    // This has to be cleared along with the names, or the creature would still be aligned by joint
    // 5 and not by its origin.
    W().referenceJoint.clear();
    R(kLeader).Update(0);
    EXPECT_EQ(position(kCreature), (std::vector<float>{1.0f, 0.0f, 0.0f}));
}

TEST_F(SyncAlignTest, AReferenceNotYetMovedThisFrameIsMetWhereItsRootMotionTakesIt) {
    const uint64_t hand = StringHash64NoCase("hand");
    W().world[kLeader] = At(1.0f, 0.0f, 0.0f);
    W().world[kCreature] = At(9.0f, 0.0f, 9.0f);
    W().jointsOf[kLeader][hand] = 3;
    W().poseOf[kLeader][3] = At(0.0f, 0.0f, 2.0f);
    W().candidates[0] = hand;
    // A count other than 0 is needed, because 0 stands for having no frame count and could not
    // tell "moved this frame" from "moved earlier".
    W().frame = 7;
    // A quarter turn (its z axis along world x) and half a metre on along its own z: the order
    // matters, root x world and world x root put the hand apart.
    const Mat44 root = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                                      Vec4_Set(0, 0, 0.5f, 1));
    Mat44 broken = root;
    // One NaN is enough to spoil the result if it is applied: 0 times NaN is NaN, so it would
    // reach the hand even though the hand's y is 0.
    broken.r[1] = Vec4_Set(0, NAN, 0, 0);
    ms::SyncStartDesc start;
    R(kLeader).Start(start);
    Join(kCreature);
    const auto row = [](const Mat44& m, int r) {
        return std::vector<float>{Vec4_GetX(m.r[r]), Vec4_GetY(m.r[r]), Vec4_GetZ(m.r[r])};
    };
    // Applying root first turns the hand's (0, 0, 2) into (2, 0, 0), the step adds 0.5 along z,
    // and the leader's position adds 1 along x: (3, 0, 0.5). In the other order the leader's
    // position would be turned as well, giving (2, 0, -0.5).
    const std::vector<float> still = {1.0f, 0.0f, 2.0f}, advanced = {3.0f, 0.0f, 0.5f};
    const struct {
        const char* what;
        int32_t moved;        // -1: never
        const Mat44* pending; // null: none
        std::vector<float> hand, forward;
    } cases[] = {
        {"moved this frame: where it stands", 7, &root, still, {0, 0, 1}},
        {"moved last frame: advanced by the root transform", 6, &root, advanced, {1, 0, 0}},
        {"never moved", -1, &root, advanced, {1, 0, 0}},
        {"no root transform pending", 6, nullptr, still, {0, 0, 1}},
        {"a non-finite root transform is left out", 6, &broken, still, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one world, so both the frame and the pending transform are set anew in
        // each. A row without a transform must erase the entry, or the one left by the row before
        // would be used.
        W().movedFrame[kLeader] = c.moved;
        if (c.pending != nullptr)
            W().pendingRoot[kLeader] = *c.pending;
        else
            W().pendingRoot.erase(kLeader);
        ms::SyncAlignment alignment;
        R(kLeader).BuildAlignment(kLeader, 0, &alignment);
        EXPECT_EQ(row(alignment.world, 3), c.hand);
        EXPECT_EQ(row(alignment.world, 2), c.forward);
        R(kLeader).Update(0);
        // The second candidate name is 0 and the creature has no joints, so its origin itself
        // lands on the hand.
        EXPECT_EQ(row(W().world[kCreature], 3), c.hand) << "the participant meets the frame";
        EXPECT_EQ(row(W().world[kLeader], 3), (std::vector<float>{1.0f, 0.0f, 0.0f}))
            << "the reference itself is left for its motion to move";
    }
}

TEST(SyncBlend, TheMaskedBlendKeepsTheMaskedAxesAndTheRotationOnRequest) {
    Mat44 current = Mat44_Identity();
    Mat44 target;
    Mat44_FromAxisAngle(&target, Vec4_Set(0, 1, 0, 0), 1.0f);
    target.r[3] = Vec4_Set(2.0f, 4.0f, 6.0f, 1.0f);
    Mat44 out;
    // Halfway from the origin to (2, 4, 6) is (1, 2, 3), but the masked y stays at its current 0.
    ms::BlendTransformMasked(current, target, 0.5f, ms::kSyncMoveKeepY, &out);
    EXPECT_FLOAT_EQ(Vec4_GetX(out.r[3]), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(out.r[3]), 0.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(out.r[3]), 3.0f);
    Mat44 half;
    Mat44_FromAxisAngle(&half, Vec4_Set(0, 1, 0, 0), 0.5f);
    // The turn is blended by angle. Averaging the two matrices lane by lane would give about 0.770
    // in the first lane, where a turn of 0.5 has 0.878.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(Vec4_GetX(out.r[r]), Vec4_GetX(half.r[r]), 1e-5f) << "half the turn";
    ms::BlendTransformMasked(current, target, 0.5f, ms::kSyncMoveKeepRotation, &out);
    // With the rotation kept, the rows stay exactly those of the identity; any share of the
    // target's turn would bring these lanes below 1.
    EXPECT_EQ(Vec4_GetX(out.r[0]), 1.0f);
    EXPECT_EQ(Vec4_GetZ(out.r[2]), 1.0f);
    // The exact comparison leaves no room for rounding, so a full blend has to reproduce the
    // target's values and not merely come close to them.
    ms::BlendTransformMasked(current, target, 1.0f, 0, &out);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(Vec4_GetZ(out.r[r]), Vec4_GetZ(target.r[r])) << "k = 1 is the target exactly";
}

} // namespace
