// Geometric predicates of the move-requirement check (goSoldier::MoveRequirementsMet): which
// quadrant the creature's direction lies in around a surface normal, which side of a surface or
// a facing it looks to, and whether the posture joint points down. Each reads the creature's
// MoveReqState only. Main thread.
//
//   const uint32_t bit = 1u << MoveReqState_DirectionQuadrant(state);   // 2, 4, 8 or 16
#pragma once

#include <cstdint>

class goGameObject;
class goSoldier;

struct MoveReqEntry {
    int16_t joint;
    goGameObject* object; // whose skeleton holds the joint
};

struct MoveReqState {
    uint8_t stateFlags = 0; // bit 1 tested
    uint8_t modeFlags = 0;  // bit 0 tested
    uint8_t hasSurface = 0;
    uint8_t hasFacing = 0;
    float normal[4] = {};
    float direction[4] = {};
    float facing[4] = {};
    const MoveReqEntry* entries = nullptr;
    int32_t entryCount = 0;
    int32_t currentEntry = -1;
};

/// stateFlags bit 1 and modeFlags bit 0.
bool MoveReqState_IsEngaged(const MoveReqState& state);
/// 1 to 4 by the angle of -direction around the normal: (-45, 45] 1, (45, 135] 3, (-135, -45] 4,
/// else 2 (an undefined angle too); a normal within 0.99 of straight up gives 1, down 2.
int32_t MoveReqState_DirectionQuadrant(const MoveReqState& state);
/// 0 unless engaged with a surface; 2 when -direction.y >= 0, else 1.
int32_t MoveReqState_VerticalSide(const MoveReqState& state);
/// 0 unless engaged with a facing; 2 when facing . -direction >= 0, else 1.
int32_t MoveReqState_FacingSide(const MoveReqState& state);
/// The procedural-animation client's answer while it holds an attachment pose; else true
/// without a current entry; else whether the entry joint's world z axis has y < 0.
bool MoveReqState_JointPointsDown(const goSoldier* creature, const MoveReqState& state);

/// The procedural-animation client of a creature: true when its inputs have poseOverride set,
/// with `pointsDown` bit 5 of its pose-state byte. Null (no such client yet): never.
using MoveReqPoseQuery = bool (*)(const goSoldier* creature, bool* pointsDown);
void MoveReq_SetPoseQuery(MoveReqPoseQuery query);
