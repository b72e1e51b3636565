// KnmCompoundContainer: a weld of child bodies to one master for the length of a solver step.
// Every contact and joint of a child is redirected to the master, so the solver moves the group
// as one body; afterwards the constraints go back to the children and the children's states are
// derived from the master's. The master's mass properties are built from the children. Positions
// are the states' local positions: cells are not consulted. One thread per container.
//
//   knmCompoundInit(&weld, {8, 64}, buffer, knmCompoundBytes({8, 64}));
//   knmCompoundSetMaster(&weld, hull);
//   knmCompoundAttachChild(&weld, turret, states, bodies);   // mass and inertia follow
//   step.m_compounds = &weld; step.m_numCompounds = 1;        // the solver step welds and restores
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_manifold.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"

#include <cstddef>
#include <cstdint>

struct KnmPairListEntry;

constexpr uint32_t kKnmWeldNone = 0xFFFFFFFFu;

/// A child in the master's frame.
struct KnmCompoundChild {
    uint32_t m_rigidBodyId;
    float m_localPosition[4];    // the fourth is not read
    float m_localOrientation[4]; // x, y, z, w
};
static_assert(sizeof(KnmCompoundChild) == 36);

/// A constraint taken from a child for the step, with the child-side geometry it had.
struct KnmCompoundRedirection {
    uint32_t m_kind; // 0 contact, 1 joint
    uint32_t m_pairIndex;
    uint32_t m_childId;
    float m_saved[12]; // contact: up to four local points; joint: anchor, then frame as x, y, z, w
};
static_assert(sizeof(KnmCompoundRedirection) == 60);

struct KnmCompoundContainer {
    uint32_t m_master; // rigid body id, 0xFFFFFFFF when none
    uint32_t m_numRedirections;
    uint32_t m_maxRedirections;
    uint32_t m_numChildren;
    uint32_t m_maxChildren;
    KnmCompoundChild* m_children;
    KnmCompoundRedirection* m_redirections;
    uint8_t m_reserved[24];
};
static_assert(sizeof(KnmCompoundContainer) == 64 && offsetof(KnmCompoundContainer, m_children) == 24);

struct KnmCompoundCapacity {
    uint32_t m_maxChildren;
    uint32_t m_maxRedirections;
};

/// Redirections × 60 + children × 36 + 16.
uint32_t knmCompoundBytes(const KnmCompoundCapacity& capacity);
/// KNM_ERR_INVALID_VALUE for a null buffer, KNM_ERR_OUT_OF_BUFFER below knmCompoundBytes.
KnmStatus knmCompoundInit(KnmCompoundContainer* container, const KnmCompoundCapacity& capacity, void* buffer,
                          uint32_t bytes);
void knmCompoundReset(KnmCompoundContainer* container);
KnmStatus knmCompoundTerm(KnmCompoundContainer* container);

/// KNM_ERR_ALREADY_PRESENT when the body is a child.
KnmStatus knmCompoundSetMaster(KnmCompoundContainer* container, uint32_t body);
uint32_t knmCompoundGetMaster(const KnmCompoundContainer* container);
uint32_t knmCompoundGetChildCount(const KnmCompoundContainer* container);
/// Child i's body, 0xFFFFFFFF past the end.
uint32_t knmCompoundGetChild(const KnmCompoundContainer* container, uint32_t i);
/// The child's position in the list, 0xFFFFFFFF when absent.
uint32_t knmCompoundFindChild(const KnmCompoundContainer* container, uint32_t body);

/// Without a mass update. KNM_ERR_ALREADY_PRESENT for the master or a child, KNM_ERR_OUT_OF_BUFFER
/// when full.
KnmStatus knmCompoundAddChild(KnmCompoundContainer* container, uint32_t body);
/// Without a mass update; the last child takes the freed place. KNM_ERR_ALREADY_PRESENT for the
/// master, KNM_ERR_NOT_FOUND when empty or not a child.
KnmStatus knmCompoundRemoveChild(KnmCompoundContainer* container, uint32_t body);
/// As Add and Remove, with the master's mass, inertia and position updated.
KnmStatus knmCompoundAttachChild(KnmCompoundContainer* container, uint32_t body, KnmRigidState* states,
                                 KnmRigidBody* bodies);
KnmStatus knmCompoundDetachChild(KnmCompoundContainer* container, uint32_t body, KnmRigidState* states,
                                 KnmRigidBody* bodies);
/// The children's frames from their states, the master's mass properties from the children.
/// KNM_ERR_ALREADY_PRESENT when the master or a child is not below `numStates`.
KnmStatus knmCompoundUpdateMassProperties(KnmCompoundContainer* container, KnmRigidState* states,
                                          KnmRigidBody* bodies, uint32_t numStates);

/// The solver step's merge over its all-tier lists: pairs between two children are disabled for
/// the step (a joint for good), the others name the master with child-side geometry moved into
/// the master's frame. The work buffer holds (states + 2) × 4 bytes and 8 per entry of the longer
/// list; less stops the program.
void knmCompoundMergeConstraints(KnmCompoundContainer* container, void* work, uint32_t workBytes,
                                 KnmRigidState* states, uint32_t numStates,
                                 const KnmPairListEntry* contactList, KnmConstraintPair* contactPairs,
                                 uint32_t contactListLength, KnmContactStore* contacts,
                                 const KnmPairListEntry* jointList, KnmConstraintPair* jointPairs,
                                 uint32_t jointListLength, KnmJoint* joints);
/// Gives every redirected constraint back to its child with the geometry it had.
void knmCompoundRestoreConstraints(KnmCompoundContainer* container, KnmConstraintPair* contactPairs,
                                   KnmContactStore* contacts, KnmConstraintPair* jointPairs,
                                   KnmJoint* joints);
/// Each child's position, orientation and velocities from the master's.
void knmCompoundUpdateChildren(KnmCompoundContainer* container, KnmRigidState* states);
void knmCompoundPrint(const KnmCompoundContainer* container, const KnmRigidState* states);
