// The consistency walkers of the big structures (heap zones, the hash-id tree, pools): each
// walks every block or node and asserts the invariants the code relies on. They run only in
// builds made with WYRM_CHECKS (the test build); elsewhere they answer true at once.
#pragma once

/// True when this build walks; the walkers themselves are declared beside their structures
/// (HashIdTree_CheckConsistency, ZoneBlockSet::CheckConsistency, Mem_HeapCheckConsistency,
/// Mem_PoolCheckConsistency).
bool Consistency_ChecksBuilt();
