// KnmSimulationIsland: the step's simulation islands, bodies joined by contact and joint pairs
// between movable bodies (motion types 1-3), built by union-find over the pairs; and the sleep
// update that puts a whole island to sleep or wakes it. Types 0 and 4 get nodes of their own but
// never join two islands. One thread, between the collision step and the solver.
//
//   KnmSimulationIslands_Init(&islands, maxBodies, buffer, bytes);
//   islands.Reset();                          // every step
//   islands.AddPairs(contactPairs, numContacts);
//   islands.AddPairs(jointPairs, numJoints);  // islands combine both
//   KnmUpdateSleep(&sleepParam);
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"

#include <cstdint>

constexpr uint32_t kKnmNoIsland = 0xFFFFFFFF;
constexpr uint32_t kKnmIslandMaxNodes = 65536;

struct KnmIslandNode {
    uint32_t m_parent; // the parent's body id; a root is its own
    uint32_t m_rank;
    uint32_t m_islandIndex;
    uint32_t m_rigidBodyId;
};
static_assert(sizeof(KnmIslandNode) == 16);

struct KnmIslandUnit {
    uint32_t m_rigidBodyId;
    uint32_t m_reserved;
    KnmIslandUnit* m_next; // of the same island; null at the end
};
static_assert(sizeof(KnmIslandUnit) == 16);

// Also called KnmSimulationIslands.
struct KnmSimulationIsland {
    KnmHeapManager m_heap;
    uint32_t m_maxNodes; // body ids are below it
    uint32_t m_numNodes; // nodes in registration order
    uint32_t m_numIslands;
    KnmIslandNode* m_nodes;
    uint32_t* m_nodeMap;    // body id -> node, kKnmNoIsland without one
    KnmIslandUnit* m_units; // unit j belongs to node j
    KnmIslandUnit** m_islandHeads;

    /// Forgets every node and island.
    void Reset();
    /// Registers the bodies of every active pair, joins movable ones, and renumbers the islands
    /// over every node registered since the reset: numbered by their first node, each listed
    /// newest member first. Count 0 does nothing; null pairs → KNM_ERR_INVALID_VALUE.
    KnmStatus AddPairs(const KnmConstraintPair* pairs, uint32_t count);
    /// The root's body id, compressing the path.
    uint32_t Find(uint32_t rigidBodyId);
    void Union(uint32_t i, uint32_t j);
    void UnionRoots(uint32_t rootI, uint32_t rootJ);
    void ResetHeap() { m_heap.Clear(); }

    uint32_t GetNumIslands() const { return m_numIslands; }
    /// The island of node i (registration order, not a body id); i below m_numNodes.
    uint32_t GetIslandId(uint32_t i) const;
    /// callback(island, body id, user) for each member in list order until it answers false;
    /// nothing for an island index at or above the count.
    void ForEachUnit(uint32_t island, bool (*callback)(uint32_t island, uint32_t rigidBodyId, void* user),
                     void* user) const;

private:
    KnmIslandNode& NodeOf(uint32_t rigidBodyId) { return m_nodes[m_nodeMap[rigidBodyId]]; }
    void Register(uint32_t rigidBodyId);
    void Renumber();
};

/// KNM_ERR_OUT_OF_BUFFER (nothing changed) when the buffer is too small for n bodies.
KnmStatus knmInitSimulationIsland(KnmSimulationIsland* islands, uint32_t n, void* buffer, uint32_t bytes);
/// Bytes for n bodies through the public entry.
uint32_t KnmSimulationIslands_QueryBytes(uint32_t n);
/// n above 65536 → KNM_ERR_OUT_OF_RANGE; fewer bytes than the query → KNM_ERR_OUT_OF_BUFFER.
KnmStatus KnmSimulationIslands_Init(KnmSimulationIsland* islands, uint32_t n, void* buffer, uint32_t bytes);

struct KnmSleepParam {
    KnmSimulationIsland* m_islands;
    KnmRigidState* m_states;      // 16-byte aligned, indexed by body id
    const KnmRigidBody* m_bodies; // 16-byte aligned; checked, not read
    uint32_t m_numStates;
    uint32_t m_sleepCountThreshold; // tired: a counter strictly above it
    float m_sleepVelocity;
};

/// Counts slow steps of awake movable bodies, then puts islands whose every movable member is
/// tired to sleep (members that may sleep) and wakes islands with sleeping and awake members.
/// Null arrays → KNM_ERR_INVALID_VALUE; misaligned → KNM_ERR_INVALID_ALIGN.
KnmStatus KnmUpdateSleep(const KnmSleepParam* param);
