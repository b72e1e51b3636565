// Traverse-link use by creatures: once a frame, after the link task, every soldier is tested
// against every link. The player is offered a link when it stands in the entry box and faces
// across; a computer-controlled soldier takes one when its path runs through it. A soldier that
// takes a link gets a traverse request (the move, where and which way to enter, the length, the
// callback, the forced locomotion of ziplines); the move system plays it. A busy request is never
// touched. The soldiers come through `wypTraverseCreature` views that the creature code fills
// (its soldier list and request fields are a seam until they exist). Game thread.
//
//   wypTraverseCreature c = ...;          // position, facing, movement, move table, request
//   WypTraverseLinks_CheckCreature(&c, dt);
#pragma once

#include "core/math/mat44.h"
#include "nav/wyp_nav_query.h"

#include <cstdint>

class goGameObject;
class wypTraverseLinkClient;

/// The traverse request a soldier keeps (cleared and filled here; `busy` is the move system's).
struct wypTraverseRequest {
    Vec4 ziplineStart = Vec4_Set(0, 0, 0, 1);
    Vec4 target = Vec4_Set(0, 0, 0, 1);
    Vec4 direction = Vec4_Set(0, 0, 0, 1);
    Vec4 takeOff = Vec4_Set(0, 0, 0, 1);
    Vec4 entryFacing = Vec4_Set(0, 0, 0, 1);
    uint64_t moveHash = 0;
    goGameObject* owner = nullptr; // the link's owner (its object id is the creature code's)
    const char* callback = nullptr;
    float length = 0;
    float farHeight = 0;
    uint8_t traverseType = 0;
    uint8_t busy = 0;
    wypTraverseLinkClient* link = nullptr;
    float forcedMaxSpeed = 0;
    float forcedAcceleration = 0;
};

/// What the checks read of a soldier.
struct wypTraverseCreature {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 facing = Vec4_Set(0, 0, 1, 0);
    Vec4 movement = Vec4_Set(0, 0, 1, 0);
    uint16_t id = 0; // its typed-handle index
    uint8_t isPlayer = 0;
    uint8_t isCompanion = 0;
    uint8_t hasAI = 0;
    uint8_t onTraversal = 0;        // its traversal record refers to a live object
    uint8_t ziplineLocked = 0;      // the player's zipline lock
    uint8_t companionAvailable = 1; // a companion exists and is available for action 4 (or none exists)
    /// Its move table holds the hash.
    bool (*hasMove)(const wypTraverseCreature* creature, uint64_t hash) = nullptr;
    /// Its path follower's corners and current corner (AI).
    const NavMeshLocation* corners = nullptr;
    int32_t cornerCount = 0;
    int32_t currentCorner = -1;
    wypTraverseRequest* request = nullptr;
    void* user = nullptr;
};

/// The result of an entry computation.
struct wypTraverseEntry {
    Vec4 target, direction, takeOff, entryFacing;
};

/// The nearer usable start of a link for traversal code: entry and exit are identity rotations at
/// the start and end segments' midpoints.
struct wypTraverseNearestEntry {
    wypTraverseLinkClient* link = nullptr;
    const char* move = nullptr;
    Mat44 entry = Mat44_Identity();
    Mat44 exit = Mat44_Identity();
    uint8_t traverseType = 0;
};
/// The forward start (with a forward move) or, only when strictly nearer, the backward start (with
/// a backward move); no link when neither has a move.
wypTraverseNearestEntry wypTraverse_FindNearestEntry(wypTraverseLinkClient* link,
                                                     const wypTraverseCreature& creature);

/// The soldiers of the frame (the creature code's list; none until it exists).
using wypTraverseCreatureSource = int32_t (*)(wypTraverseCreature** out, void* user);
void WypTraverseLinks_SetCreatureSource(wypTraverseCreatureSource source, void* user);
/// Whether a global game state forbids ziplines (none does until it exists).
void WypTraverseLinks_SetZiplineForbidden(bool forbidden);

/// The per-frame pass over the source's soldiers.
void WypTraverseLinks_CheckCreatures(float dt);
/// One soldier against every link.
void WypTraverseLinks_CheckCreature(wypTraverseCreature* creature, float dt);

// The per-link checks (the link's members in the design; free functions over it here).
void wypTraverse_CheckPlayer(wypTraverseLinkClient* link, wypTraverseCreature* creature, float dt);
/// An AI whose current path corner lies on one of the link's connection polygons tries that
/// direction; else corners at the link's locations or segment ends (within sqrt 2) count.
void wypTraverse_CheckAI(wypTraverseLinkClient* link, wypTraverseCreature* creature);
/// Which of the link's six connections the corner's polygon is (an off-mesh connection polygon
/// whose start is the connection's), or -1.
int32_t wypTraverse_ConnectionAt(const wypTraverseLinkClient* link, const NavMeshLocation& corner);
bool wypTraverse_TryEnter(wypTraverseLinkClient* link, wypTraverseCreature* creature, bool forward);
/// Clears *moveHash to reject.
void wypTraverse_ComputeEntry(wypTraverseLinkClient* link, const wypTraverseCreature& creature,
                              int32_t startNode, int32_t endNode, uint64_t* moveHash,
                              wypTraverseEntry* result);
void wypTraverse_ClaimApproachSlot(wypTraverseLinkClient* link, const wypTraverseCreature& creature,
                                   bool forward);
bool wypTraverse_InEntryBox(wypTraverseLinkClient* link, const wypTraverseCreature& creature, bool forward);
bool wypTraverse_FacesAcross(wypTraverseLinkClient* link, const wypTraverseCreature& creature, int32_t node,
                             float maxAngle);
bool wypTraverse_NotPastEntry(const wypTraverseCreature& creature, const wypTraverseEntry& result);
/// The horizontal crossing direction of a node's segment (towards the far side).
Vec4 wypTraverse_CrossingDirection(wypTraverseLinkClient* link, int32_t node);
