// The grab handles of a creature (tHandleSystem): the skeleton joints "handle1" ... "handle8" the
// player's interactions grab, found once when the creature gets its skeleton. Main thread.
//
//   HandleSystem_Init(handles, &FindJointInSkeleton, skeleton);
#pragma once

#include <cstdint>

class tHandleSystem;

/// The joint index of an upper-cased name hash in the skeleton, -1 when it has none.
using HandleJointFinder = int32_t (*)(const void* skeleton, uint64_t upperNameHash);

/// Fills the handle list from the joints "handle1" on: a found joint is appended; the first
/// missing name after the first ends the list; a missing "handle1" holds the first place as -1,
/// and the list is emptied again when nothing follows it. The settings pointer is cleared.
void HandleSystem_Init(tHandleSystem* handles, HandleJointFinder find, const void* skeleton);

/// What the grab-point choice reads of the creature and the player, in world space.
struct GrabPointQuery {
    // The handle settings (none: box mode): bit 0 of the flags selects the single point.
    bool hasSettings = false;
    uint32_t settingsFlags = 0;
    float verticalOffset = 0.0f;
    float radius = 0.0f; // 0: 2.0
    float creaturePosition[3] = {};
    float creatureForward[3] = {0, 0, -1};
    // The handles' joints: position, forward axis and whether the joint may be grabbed (present,
    // enabled and carrying the joint flags 0x43).
    int32_t handleCount = 0;
    int32_t handleJoint[8] = {};
    float handlePosition[8][3] = {};
    float handleForward[8][3] = {};
    bool handleUsable[8] = {};
    // Box mode: the creature's box half extents along its right (x) and forward (z) axes and the
    // tuning's grab radius (0: 1.25).
    float boxHalfX = 0.0f, boxHalfZ = 0.0f;
    float creatureRight[3] = {1, 0, 0};
    float grabRadius = 0.0f;
    float playerPosition[3] = {};
    float playerFacing[3] = {0, 0, -1};
};
struct GrabPoint {
    float point[3];
    float axis[3];
    int32_t joint; // -1: none
};
/// The handle index chosen (single-point mode: the nearest usable handle, else 0), the box side
/// chosen in box mode (0 front, 1 back, 2 left, 3 right), or -1 when nothing can be grabbed.
int32_t HandleSystem_ChooseGrabPoint(const GrabPointQuery& q, GrabPoint* out);
