// The follow point cloud job: candidate points placed around the creature being followed (by
// FollowPointCloud_Evaluate, the one placement and scoring of the points), tested for
// reachability and the crossing rules, given a state with memory across requests, and the best
// one selected. One job per AI on any worker thread; it touches only its own record.
//
//   memory.self = ai; memory.target = leader; memory.params = cloud;
//   FollowPointCloud_Update(world, &memory);          // serves and clears the request
//   if (memory.SelectedIndex >= 0) ... memory.Position ...
#pragma once

#include <atomic>
#include <cstdint>

namespace dc {
struct tAIFollowPointCloud;
}
struct WadDataView;
struct RequestQueue;

constexpr int32_t kFollowPointSlots = 128;

// ePointState: higher is worse.
enum ePointState : int32_t {
    kPointUsable = 0,
    kPointBad = 1,
    kPointUnusable = 2,
    kPointPlayerCircleViolation = 3,
    kPointNoCrossViolation = 4,
    kPointRecentlyUsed = 5,
    kPointOccluded = 6,
};
// eInvalidationTimerMode.
constexpr uint8_t kInvalidationTimerOff = 0;
constexpr uint8_t kInvalidationTimerIfUnusable = 1;
constexpr uint8_t kInvalidationTimerIfJustUsed = 2;

struct FollowPointSlot {
    float timeSelected;
    float invalidTimer;
    uint8_t state;
};

struct FollowPointCloudMemory {
    FollowPointSlot slots[kFollowPointSlots];
    uint64_t self; // 0: no request
    uint64_t target;
    const dc::tAIFollowPointCloud* params; // null: no request
    FollowPointCloudMemory* record;
    float Position[4];
    float Direction[4];
    float Velocity[4];
    int32_t SelectedIndex;
    uint8_t AreAllPointsValid;
    uint8_t AreAllPointsBad;
    uint8_t AreAllPointsUnusable;
    float recentVelocity[4];
    int32_t lastSelected;
    // Lead-the-way along a navigation curve: the AI's queue of job requests (frame memory, made
    // anew when older than the frame) and the progression the last job wrote, on a worker.
    RequestQueue* leadQueue;
    uint32_t leadQueueFrame;
    std::atomic<float> leadProgression;
};

struct FollowCreature {
    uint64_t handle;
    float position[3];
    float facing[3]; // the -Z axis
    float velocity[3];
    float timeStep; // the brain's frame step
};

struct FollowPointWorld {
    const FollowCreature* creatures;
    int32_t creatureCount;
    /// The package data the cloud's arrays lie in.
    const WadDataView* view;
    /// The follower stands on a mesh polygon now (null: no).
    bool (*followerOnMesh)(uint64_t follower, void* user);
    /// A path on the mesh between the two points; `fromTarget` asks from the target's location.
    bool (*pathExists)(const float from[3], const float to[3], bool fromTarget, void* user);
    void* user;
};

/// Serves a request (nothing without one) and clears it.
void FollowPointCloud_Update(const FollowPointWorld& world, FollowPointCloudMemory* memory);

/// A follow point cloud asset as the job reads it (its arrays stay in the package, where the
/// job's view checks them); false, and the empty cloud in `out`, for no asset or one with a value
/// that is not finite or an enumeration outside its values.
bool FollowCloudTweak_Read(const dc::tAIFollowPointCloud* asset, dc::tAIFollowPointCloud* out);

inline constexpr const char* kFollowPointNoMemoryMessage = "AI has no follow point cloud memory";
inline constexpr const char* kFollowPointArgumentMessage =
    "Expected parameter table as argument to AIUtil.FollowPointCloudUpdate!";
