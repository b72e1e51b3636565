// The per-frame steps of a camera target (damping of its point, its interest weights, its
// visible share) and the target lists of camera states: entries in descending priority, each
// with its own tween, distance falloff, cap weight and point, and the list operations the states
// frame and aim with. An entry's combined weight is TweenWeight × DistanceWeight × CapWeight ×
// (Scale × BaseWeight). Main thread.
//
//   camera::TargetList list;
//   list.Init(state);
//   list.Insert(entry);
//   Vec4 look = list.FillLookPoint();   // w: the weighted radius
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goGameObject;
class svrContextBase;

namespace dc {
struct tThermometer;
}

namespace camera {

class State;
class Target;

/// Target kind flags (the data's `Type` and an entry's `Kind`).
enum eTypes : uint32_t {
    kBoomTarget = 0x1,
    kLookTarget = 0x2,
    kFightLine = 0x4,
    kRotateTarget = 0x8,
    kCombatTarget = 0x10,
    kPlayerTarget = 0x20,
    kTiltTarget = 0x40,
    kAssistTarget = 0x80,
};

/// The lag of a damped point: k = damping^(1.5 dt) kept per step over 40 steps of the raw
/// point's move, capped at radius; the result is the new raw point plus that lag.
Vec4 DampTargetPosition(Vec4 previousRaw, Vec4 newRaw, Vec4 current, float damping, float radius, float dt);
/// One interest weight towards Cap (condition) or 0 at the tuning's rates, damped; snap jumps.
float UpdateTargetInterest(float weight, bool condition, const dc::tThermometer& tuning, float dt, bool snap);
/// The share of unblocked samples among the newest trunc(obscuredTimer × 30) (at most 64) of
/// the history; 0 for an empty window.
float VisibleShare(uint64_t history, float obscuredTimer);
/// The warp's and cap's ease: the Hermite basis with tangents 1 − a and 1 − b.
float TargetEase(float t, float a, float b);

struct TargetEntry {
    TargetEntry* Next = nullptr;
    TargetEntry* Prev = nullptr;
    State* Owner = nullptr;
    camera::Target* Target = nullptr;
    goGameObject* Object = nullptr;
    int32_t Joint = -1;
    Vec4 Point = Vec4_Zero();
    int32_t Priority = 0;
    float BaseWeight = 1.0f;
    float Scale = 1.0f;
    float Radius = 1.0f;
    float CapWeight = 1.0f;
    float MinDistance = -1.0f;
    float MaxDistance = -1.0f;
    uint32_t Kind = 0;
    float Distance = 0.0f;
    float DistanceWeight = 1.0f;
    int32_t TweenState = 2; // 0 out, 1 tweening in, 2 in, 3 tweening out
    uint8_t Wanted = 1;
    uint8_t Suppressed = 0;
    float TweenTime = 0.0f;
    float Tween[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f}; // Time, EaseIn, EaseOut, LengthIn, LengthOut
    float TweenWeight = 1.0f;
    int32_t JumpState = 0;
    float JumpOffset = 0.0f;
    float GroundHeight = 0.0f;
    float LastHeight = 0.0f;
    float FrameRect[4] = {}; // top, left, bottom, right

    /// TweenWeight × DistanceWeight × CapWeight, the share framing uses.
    float FrameWeight() const { return TweenWeight * DistanceWeight * CapWeight; }
    /// The combined weight.
    float Weight() const { return FrameWeight() * (Scale * BaseWeight); }

    /// The target's object, or `Object` for an object entry.
    goGameObject* GetObject() const;
    /// The point (frozen while suppressed), weights and distance falloff from the target, or
    /// the object's joint for an object entry.
    void Refresh(bool checkSuppress);
    /// Refresh, then the tween the target's state asks for, over dt; false when the entry is
    /// done (out, and its target off or gone).
    bool Update(bool checkSuppress, float dt);
    /// The target is going: the entry fades out from where it is (at once when the target was
    /// never shown) and lets go of the target, keeping its last point.
    void Release();
};

/// What the jump correction of the player's entries reads: the calling state's switch and
/// factor, the globals' land decay, and the player of this frame.
struct JumpCorrection {
    bool Enabled = true;
    float Factor = 1.0f;
    float LandDecay = 1.0f;
    bool HasPlayer = false;
    bool Airborne = false; // the player's move state is 3 or 4
    bool Held = false;     // the blender's flag bit 0
    /// The blender's player-creature override resolved: its camera-target point stands in.
    bool OverrideSet = false;
    Vec4 OverridePoint = Vec4_Zero();
};

/// The time at which the tween's curve reaches `weight` (0 for a tween of no time).
float TweenTimeForWeight(const float tween[5], float weight);

struct TargetList {
    TargetEntry* First = nullptr;
    TargetEntry* Last = nullptr;
    State* Owner = nullptr;
    int32_t Count = 0;

    void Init(State* owner);
    /// An entry of the server's pool started on the target (its `Type` and the bits, the
    /// player's mark; tweening in when asked and the target is on) and inserted; null when the
    /// pool is exhausted or there is no target.
    TargetEntry* AddTarget(State* owner, camera::Target* target, int32_t priority, bool tweenIn,
                           uint32_t kindBits);
    /// An entry on an object's joint: boom, look and rotate target, priority 1, fully in.
    TargetEntry* AddObject(State* owner, goGameObject* object, int32_t joint);
    /// Every entry's Update; those that are done leave the list and go back to the pool.
    void UpdateAll(bool checkSuppress, float dt);
    /// Every entry leaves and goes back to the pool.
    void Clear();
    /// Release on every entry of the target.
    void ReleaseTarget(const camera::Target* target);
    /// Object entries whose object belongs to the game-object context go.
    void RemoveObjectsOfContext(const svrContextBase* context);
    /// The object goes: entries of its targets let go of them, entries on it leave.
    void DropObject(const goGameObject* object);
    /// The jump correction of every entry whose target carries the player's mark: while the
    /// player is in the air the point stays near the ground it left, and after landing the lag
    /// decays. Answers the last `kPlayerTarget` entry (null without one).
    TargetEntry* UpdatePlayerPoints(const JumpCorrection& jump);
    /// Before the first entry of equal or lower priority: the newest first among equals.
    void Insert(TargetEntry* entry);
    /// Out of the list and back to the pool, its target's hold dropped.
    void Remove(TargetEntry* entry);
    /// Out of the list (the entry's links cleared).
    void Unlink(TargetEntry* entry);
    /// The first run of entries of `priority`, sorted by distance in place: the nearest `count`
    /// weigh 1, later ones fall off over `falloff` beyond the last of those (0 without falloff).
    void ApplyCap(int32_t priority, int32_t count, float falloff, float easeIn, float easeOut);
    /// The combined-weight mean of the points of entries with a bit of the mask; w 1.
    Vec4 WeightedCentre(uint32_t kindMask) const;
    /// In list order each entry of the kind takes its weight of the remaining share; a share
    /// not given out is renormalised away. w 1.
    Vec4 FillPoint(uint32_t kindBit = kBoomTarget) const;
    /// FillPoint over look targets, with their radii shared the same way in w.
    Vec4 FillLookPoint() const;
    /// FillPoint by TweenWeight alone; entries past the spent share are tweened out at once and
    /// no longer wanted.
    Vec4 FillByTween(uint32_t kindMask);
    float RotateWeight() const;
    bool HasWeighted(uint32_t kindMask) const;
    /// The frame weights of entries that are not the player's of at least minPriority.
    float OtherWeight(int32_t minPriority) const;
    /// The player's entries take playerRect and their radius × playerRadiusScale, others
    /// targetRect.
    void SetFrames(const float targetRect[4], const float playerRect[4], float playerRadiusScale);
};

} // namespace camera
