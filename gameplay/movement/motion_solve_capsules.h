// A big creature's body capsules for the frame's creature contacts, in the creature's own frame
// (the contact search turns them by the creature's yaw), and the creature's own body shape that
// its world queries leave out. Gathered on the solve's thread from the collision clients in
// their worlds; package shapes that are not what their category says are skipped, said once per
// client.
//
//   BodyCapsuleList list{store, 0, kSolveBodyCapsules, 0};
//   goSoldier_CollectBodyCapsules(creature, &list);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class CollisionClient;
class goGameObject;
class goSoldier;

/// One capsule of a big creature's body in its local frame.
struct BodyCapsule {
    Vec4 centre = Vec4_Zero();
    Vec4 axis = Vec4_Set(0, 1, 0, 0);
    float halfLength = 0.0f;
    float radius = 0.0f;
};

/// Where capsules are gathered: at most `capacity`; those past it are refused and counted.
struct BodyCapsuleList {
    BodyCapsule* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t refused = 0;
};

/// tSoldier Flags: the creature's contacts with the player use its body capsules.
constexpr uint32_t kSoldierDataBodyCapsules = 1u << 27;

/// The creature's data asks for body capsules; the margin its data adds to the other
/// creature's radius against them (0 without data).
bool goSoldier_UsesBodyCapsules(const goSoldier* creature);
float goSoldier_BodyCapsuleMargin(const goSoldier* creature);

/// Shape `shape` of the client (in its world) as a capsule in the frame of `inverse`: only
/// category 3 shapes count. One whose placed shape is not a usable capsule is skipped and said
/// once per client; false for anything not appended (refused when the list is full).
bool CollisionClient_AppendBodyCapsule(const CollisionClient* client, uint32_t shape, const Mat44& inverse,
                                       BodyCapsuleList* list);
/// Every shape flagged as a body capsule (surface flag 0x8000000) of the object's collision
/// clients in their worlds.
void CollectObjectBodyCapsules(const goGameObject* object, BodyCapsuleList* list, const Mat44& inverse);
/// The creature's object and the objects of its attachments, in the creature's frame.
void goSoldier_CollectBodyCapsules(const goSoldier* creature, BodyCapsuleList* list);

/// The object's first collision client in its world: the body index of its rigid state and its
/// collidable (the same index in a world); -1 and -1 without one.
void MotionSolve_FindOwnBodyShape(const goGameObject* object, int16_t* rigidState, int16_t* collidable);
