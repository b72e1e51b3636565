/*
 * Builds the islands as a disjoint-set forest whose links are body ids, with m_nodeMap leading
 * from a body id to its node. AddPairs registers bodies, joins the movable ones and then
 * renumbers, which turns the forest into island indices and linked lists of units. The arrays are
 * carved out of the caller's buffer once, at initialisation; Reset only empties them for the next
 * step.
 */
#include "external/kinemotion2.0/src/low_level/collision/knm_simulation_island.h"

#include "external/kinemotion2.0/include/kine_motion/util/knm_pool_array.h"

#define KNM_ISLAND_IMPL_PATH KNM_PATH_SRC "low_level/collision/knm_simulation_island_impl"

namespace {

bool Movable(uint8_t packedType) {
    // The top bit is not part of the type: a packed 0x81 is tested as type 1.
    const uint8_t type = packedType & 0x7F;
    return type >= kKnmMotionTypeActive && type <= kKnmMotionTypeActive2;
}

uint32_t Max16(uint64_t bytes) {
    return bytes < 16 ? 16 : Knm_RoundUp16(bytes);
}

} // namespace

KnmStatus knmInitSimulationIsland(KnmSimulationIsland* islands, uint32_t n, void* buffer, uint32_t bytes) {
    const uint64_t need =
        2 * uint64_t{Max16(uint64_t{n} * 16)} + Max16(uint64_t{n} * 4) + Max16(uint64_t{n} * 8) + 336;
    if (buffer == nullptr || bytes < need) return KNM_ERR_OUT_OF_BUFFER;
    islands->m_heap.Initialize(buffer, bytes);
    islands->m_maxNodes = n;
    islands->m_numNodes = 0;
    islands->m_numIslands = 0;
    islands->m_nodes = static_cast<KnmIslandNode*>(islands->m_heap.Allocate(n * 16, 16));
    islands->m_nodeMap = static_cast<uint32_t*>(islands->m_heap.Allocate(n * 4, 16));
    islands->m_islandHeads = static_cast<KnmIslandUnit**>(islands->m_heap.Allocate(n * 8, 16));
    islands->m_units = static_cast<KnmIslandUnit*>(islands->m_heap.Allocate(n * 16, 16));
    islands->Reset();
    return KNM_OK;
}

void KnmSimulationIsland::Reset() {
    m_numNodes = 0;
    m_numIslands = 0;
    for (uint32_t i = 0; i < m_maxNodes; ++i) {
        // Register leaves the rank alone, so it has to be zeroed here. m_islandIndex needs no
        // reset, because Renumber clears it before use.
        m_nodes[i].m_rank = 0;
        m_nodeMap[i] = kKnmNoIsland;
    }
}

uint32_t KnmSimulationIsland::Find(uint32_t rigidBodyId) {
    // Path halving: every node on the path skips to its grandparent, in one pass. Roots, ranks
    // and so the islands are those full compression gives; only the shape below a root differs.
    uint32_t at = rigidBodyId;
    // The id must be registered, or NodeOf has no node to index. On a chain 4, 3, 2, 1 with root
    // 1, body 4 is relinked to 2, then 2 to 1 (a root is its own grandparent), and 1 is returned.
    for (;;) {
        KnmIslandNode& node = NodeOf(at);
        const uint32_t parent = node.m_parent;
        if (parent == at) return at;
        const uint32_t grandparent = NodeOf(parent).m_parent;
        node.m_parent = grandparent;
        at = grandparent;
    }
}

void KnmSimulationIsland::UnionRoots(uint32_t rootI, uint32_t rootJ) {
    KnmIslandNode& a = NodeOf(rootJ);
    KnmIslandNode& b = NodeOf(rootI);
    // The root of lower rank goes below the other, which keeps paths short. On a tie rootI goes
    // below rootJ, and only then does a rank grow.
    if (a.m_rank < b.m_rank) {
        a.m_parent = rootI;
    } else {
        b.m_parent = rootJ;
        if (a.m_rank == b.m_rank) ++a.m_rank;
    }
}

void KnmSimulationIsland::Union(uint32_t i, uint32_t j) {
    const uint32_t a = Find(j);
    const uint32_t b = Find(i);
    UnionRoots(b, a);
}

void KnmSimulationIsland::Register(uint32_t rigidBodyId) {
    // One node per body id, however many pairs name it, so m_numNodes can't pass m_maxNodes while
    // the ids are in range.
    if (m_nodeMap[rigidBodyId] != kKnmNoIsland) return;
    const uint32_t index = m_numNodes++;
    m_nodeMap[rigidBodyId] = index;
    m_nodes[index].m_parent = rigidBodyId;
    m_nodes[index].m_rigidBodyId = rigidBodyId;
}

void KnmSimulationIsland::Renumber() {
    // Every index is cleared before any is given out, because a root can come later in node order
    // than the first member of its island.
    for (uint32_t j = 0; j < m_numNodes; ++j) {
        m_nodes[j].m_islandIndex = kKnmNoIsland;
        m_islandHeads[j] = nullptr;
        m_units[j].m_next = nullptr;
    }
    uint32_t islands = 0;
    for (uint32_t j = 0; j < m_numNodes; ++j) {
        KnmIslandNode& node = m_nodes[j];
        KnmIslandNode& root = NodeOf(Find(node.m_rigidBodyId));
        // With movable pairs (5,2), (7,8), (2,9) the nodes hold 5, 2, 7, 8, 9. Bodies 5, 2 and 9
        // get island 0, listed as 9, 2, 5; bodies 7 and 8 get island 1, listed as 8, 7.
        if (root.m_islandIndex == kKnmNoIsland) root.m_islandIndex = islands++;
        const uint32_t island = root.m_islandIndex;
        node.m_islandIndex = island;
        KnmIslandUnit& unit = m_units[j];
        unit.m_rigidBodyId = node.m_rigidBodyId;
        unit.m_next = m_islandHeads[island];
        m_islandHeads[island] = &unit;
    }
    m_numIslands = islands;
}

KnmStatus KnmSimulationIsland::AddPairs(const KnmConstraintPair* pairs, uint32_t count) {
    if (count == 0) return KNM_OK;
    if (pairs == nullptr) return KNM_ERR_INVALID_VALUE;
    for (uint32_t p = 0; p < count; ++p) {
        const KnmConstraintPair& pair = pairs[p];
        if ((pair.m_flags & 0xF0) == 0) continue;
        const uint32_t iA = pair.m_rigidBodyIdA;
        const uint32_t iB = pair.m_rigidBodyIdB;
        KNM_ASSERT_AT(iA < m_maxNodes, KNM_ISLAND_IMPL_PATH, 126, "iA<m_maxNodes");
        KNM_ASSERT_AT(iB < m_maxNodes, KNM_ISLAND_IMPL_PATH, 127, "iB<m_maxNodes");
        Register(iA);
        Register(iB);
        // A body that is not movable still has its node, and so an island of its own. With floor 0
        // and boxes 1 and 2, pairs (0,1) and (0,2) give three islands, so the floor doesn't tie
        // the boxes' sleep together.
        if (Movable(pair.m_packedTypeA) && Movable(pair.m_packedTypeB)) Union(iA, iB);
    }
    // Island indices from an earlier call are stale after this: a joint pair can merge two islands
    // that the contacts had left apart.
    Renumber();
    return KNM_OK;
}
