// The look-at stage and the path follower with fuzzed values. The first byte picks the half.
// Look-at: tunings, directions, matrices, frame times and flags from the input drive several
// frames of LookAt_UpdateTargetPoint and LookAt_SolveIK against the IK kit's layer; the weight
// must stay in [0, 1] and the caller's control word must come back. Path: fuzzed waypoint lists
// (0-12 points) built and followed over a navigation double that answers 0-40 points per leg
// (more than the path holds); the counts and the segment index must stay in range.
#include "gameplay/pickups/lookat_ik.h"
#include "gameplay/pickups/pure/traversal_path.h"
#include "shim/humanik/control_word.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A cursor over the fuzz data that never fails: reads past the end give zeros, so both halves
// finish on any input length.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Any bit pattern may come out, NaN and infinities included. The cursor moves by four even
    // when fewer bytes are left: with 10 bytes and at = 8 this returns 0 and leaves at = 12, so
    // each later Byte() is 0 too.
    float Float() {
        float f = 0.0f;
        if (at + 4 <= size) std::memcpy(&f, data + at, 4);
        at += 4;
        return f;
    }
    Vec4 Vector(float w) {
        // Named locals fix the read order as x, y, z; reads placed directly in the call's
        // arguments could run in any order and make an input mean different things per compiler.
        const float x = Float(), y = Float(), z = Float();
        return Vec4_Set(x, y, z, w);
    }
};

// Answers the look-at stage from plain fields, which LookAt fills before the first frame and
// partly changes between frames.
struct Creature : LookAtCreature {
    Input* in;
    LookAtParams params{};
    LookAtSoldierTuning soldier{};
    Mat44 world = Mat44_Identity();
    Mat44 head = Mat44_Identity();
    Mat44 target = Mat44_Identity();
    Vec4 move = Vec4_Zero();
    float group0 = 0.0f;
    bool dead = false, hasHead = true, resolves = true, hasSoldier = true, hasCentre = false;
    int32_t headJoint = 0;

    bool IsDeadOrDying() override { return dead; }
    void QueryParams(LookAtParams* out) override { *out = params; }
    Mat44 RootJointWorldMatrix() override { return world; }
    Mat44 WorldMatrix() override { return world; }
    Vec4 MoveOffset() override { return move; }
    const LookAtSoldierTuning* Soldier() override { return hasSoldier ? &soldier : nullptr; }
    Mat44 HeadJointWorldMatrix() override { return head; }
    // The matrix is written even when the answer is false, as TargetCollisionCentre does with its
    // centre.
    bool UpdatedHeadJointWorldMatrix(Mat44* out) override {
        *out = head;
        return hasHead;
    }
    float TimeGroup0Step() override { return group0; }
    void RestoreEntryEaseOut() override {}
    bool ResolveTarget(uint64_t) override { return resolves; }
    int32_t TargetHeadJoint(uint64_t) override { return headJoint; }
    Mat44 TargetJointWorldMatrix(uint64_t, int32_t) override { return target; }
    bool TargetCollisionCentre(uint64_t, Vec4* centre) override {
        *centre = target.r[3];
        return hasCentre;
    }
};

void LookAt(Input& in) {
    Creature c;
    c.in = &in;
    // Reads are positional: adding, removing or reordering one shifts the meaning of all later
    // bytes in existing inputs.
    for (float& t : c.params.tuning) t = in.Float();
    c.params.CameraLookVector = in.Vector(0.0f);
    const uint8_t flags = in.Byte();
    c.params.TargetObject = (flags & 1) ? 0x1001 : 0;
    c.params.ForcedObjectSet = (flags & 2) != 0;
    c.params.CameraLookActive = (flags & 4) != 0;
    c.dead = (flags & 8) != 0;
    c.hasHead = (flags & 16) != 0;
    c.resolves = (flags & 32) != 0;
    c.hasSoldier = (flags & 64) != 0;
    c.hasCentre = (flags & 128) != 0;
    c.headJoint = (in.Byte() & 1) ? -1 : 2;
    // Walks 13 floats from this member on, so it depends on LookAtSoldierTuning keeping them
    // adjacent and in this order.
    float* s = &c.soldier.MaxHeadLeftTurnAngle;
    for (int i = 0; i < 13; ++i) s[i] = in.Float();
    c.soldier.UprightHeadTrack = (in.Byte() & 1) != 0;
    // Rows 0 to 2 come in raw, neither normalised nor made orthogonal; row 3 stays at identity,
    // which leaves the root at the origin.
    for (int r = 0; r < 3; ++r) c.world.r[r] = in.Vector(0.0f);
    c.head.r[1] = in.Vector(0.0f);
    c.head.r[3] = in.Vector(1.0f);
    c.target.r[3] = in.Vector(1.0f);
    c.move = in.Vector(0.0f);

    LookAtRig rig{};
    if (!LookAtRig_CreateKit(&rig)) std::abort();
    rig.bodyOffset = in.Vector(0.0f);
    // Gives 1 to 12 frames: a byte of 23 makes 12, and exhausted input makes 1. The rig is kept
    // between them, so state carries from frame to frame.
    const int frames = 1 + in.Byte() % 12;
    for (int f = 0; f < frames; ++f) {
        rig.frameTime = in.Float();
        rig.paused = (in.Byte() & 1) != 0;
        c.group0 = (in.Byte() & 1) ? 0.0f : 1.0f / 30.0f;
        // The offset adds to the last position, so the target drifts over the frames; its w of 0
        // keeps the point's w at 1.
        c.target.r[3] = Vec4_Add(c.target.r[3], in.Vector(0.0f));
        const uint32_t word = humanik::ReadControlWord();
        LookAt_UpdateTargetPoint(&rig, &c);
        (void)LookAt_SolveIK(&rig, &c);
        // The exception flags (bits 0-5) are sticky status, raised by the stage's own arithmetic.
        if (((humanik::ReadControlWord() ^ word) & ~0x3Fu) != 0) std::abort();
        // Written as a negated range test so that a NaN weight, which fails both comparisons,
        // aborts as well.
        if (!(rig.lookAt.Weight >= 0.0f && rig.lookAt.Weight <= 1.0f)) std::abort();
    }
    LookAtRig_DestroyKit(&rig);
}

struct Owner : TraversalPathOwner {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    bool tolerance = false;
    Vec4 Position() override { return position; }
    Mat44 WorldMatrix() override { return Mat44_Identity(); }
    bool PathTolerance() override { return tolerance; }
    const NavQueryFilterRecord* AgentFilter() override { return nullptr; }
};

// Navigation double that draws its answers from the same cursor as the waypoints, so the number of
// queries the path makes decides how later bytes are read.
struct Nav : TraversalNav {
    Input* in;
    bool FindNearestPoint(const NavQueryFilterRecord&, Vec4 point, Vec4, Vec4* out) override {
        *out = point;
        // Fails for one byte value in eight, and for every query once the input has run out.
        return (in->Byte() & 7) != 0;
    }
    int32_t FindPath(const NavQueryFilterRecord&, Vec4 from, Vec4 to, NavPathPoint* out,
                     int32_t capacity) override {
        const int32_t n = in->Byte() % 41;
        for (int32_t i = 0; i < n && i < capacity; ++i) {
            // Even a full answer stops short of the goal: the last of 40 points has t = 39/40 =
            // 0.975, before the fuzzed offset is added.
            const float t = float(i) / 40.0f;
            out[i] = {Vec4_Add(Vec4_Lerp(from, to, Vec4_Splat(t)), in->Vector(0.0f)), {uint64_t(i), 0}};
        }
        return n; // may claim more than it wrote: the path keeps only what fits
    }
};

void Path(Input& in) {
    Owner owner;
    Nav nav;
    nav.in = &in;
    // One path serves all rounds, so each later build starts from what the previous round left
    // behind.
    TraversalPath path{};
    path.Construct(&owner, &nav);
    const int rounds = 1 + in.Byte() % 6;
    for (int r = 0; r < rounds; ++r) {
        Vec4 points[12];
        const int32_t count = in.Byte() % 13;
        for (int32_t i = 0; i < count; ++i) points[i] = in.Vector(1.0f);
        WaypointList w{};
        w.FromArray(points, count);
        // Bits 0 to 2 are arguments for Build and go unused when bit 5 picks the direct route; bit
        // 3 asks for a restart after the steps, bit 4 sets the owner's tolerance.
        const uint8_t flags = in.Byte();
        owner.tolerance = (flags & 16) != 0;
        const float radius = in.Float();
        if (flags & 32)
            path.SetWaypointsDirect(w, radius);
        else
            path.Build(w, (flags & 1) != 0, (flags & 2) != 0, radius, (flags & 4) != 0);
        for (int step = 0; step < 8; ++step) {
            // The owner's position is not reset between rounds, so a new path may begin far from
            // its first waypoint.
            owner.position = Vec4_Add(owner.position, in.Vector(0.0f));
            path.Advance();
            (void)path.HasArrived(radius);
            (void)path.GetDirection();
            (void)path.PointAtDistance(in.Float());
            (void)path.RemainingLength();
            (void)path.RemainingStraightLength(in.Float());
            (void)TraversalPath_DistanceFromSegment(path);
            if (path.pointCount < 0 || path.pointCount > kTraversalPathCapacity) std::abort();
            // A segment is named by its first point: with 5 points the highest index is 3, and -1
            // is also accepted. With 0 or 1 points there is no segment, and the upper bound is not
            // checked.
            if (path.current < -1 || (path.pointCount > 1 && path.current > path.pointCount - 2))
                std::abort();
        }
        if (flags & 8) path.Restart();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    // An odd first byte runs the look-at half. Empty input reads as 0 and runs one path round with
    // no waypoints.
    if (in.Byte() & 1)
        LookAt(in);
    else
        Path(in);
    return 0;
}
