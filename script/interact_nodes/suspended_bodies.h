// The rigid bodies SCR_InteractLerpToJoint takes out of the simulation, remembered per creature
// until its interaction ends: an aborted end hands them back (the object would otherwise hang in
// the air where the node left it), a finished end leaves them out with the object where the
// script put it. Each record is closed once, whichever of these comes first: the end, a node
// stop that finds the interaction gone without an end, or the purge of a creature that is gone.
// Main thread.
#pragma once

#include <cstdint>

class goGameObject;
class goSoldier;

/// Creatures whose interaction holds suspended bodies at once, and bodies per interaction.
constexpr int32_t kSuspendedBodyRecords = 32;
constexpr int32_t kSuspendedBodiesPerRecord = 16;

/// Takes the object's bodies out for the creature's interaction (re-rooted on the joint when it
/// is >= 0). Bodies already held for the same object are not counted twice; a record of another
/// object (an interaction that went without an end) is handed back first. With no room for a
/// record nothing is taken out (logged).
void SuspendedBodies_Take(goSoldier* creature, goGameObject* object, int32_t rootJoint);
/// The creature's interaction ended: its bodies go back when it was aborted; the record closes.
void SuspendedBodies_InteractionEnded(uint64_t creatureId, bool aborted);
/// A lerp node of the creature stopped while the creature interacts with `object` (null: not at
/// all): a record of another object belongs to an interaction that went without an end and is
/// handed back.
void SuspendedBodies_NodeStopped(uint64_t creatureId, goGameObject* object);
/// The bodies held for the creature (0 without a record).
int32_t SuspendedBodies_Count(uint64_t creatureId);
/// Forgets every record without handing anything back (the world went with them).
void SuspendedBodies_Clear();
