// Bone data: 224-byte blocks (particle::BoneData) that map a random number to a joint of a
// skeleton, for skeleton emitters. Each package that has them makes its pool (allocation list 8,
// destroyed with the package); the pools are found by the package's name hash in one global
// tree. A package's blocks are chained under "BONE_DATA_HEADER" in its name registry, the newest
// first. Main thread.
//
//   BoneData_CreatePool(package, 16);
//   particle::BoneData* map = BoneData_Attach(package);   // fill weights and joints
//   emitter->SetSkeletonMap(map);
//   BoneData_ReleaseAll(package);                          // the package is disconnected
#pragma once

#include "render/fx/particles/particle_geometry.h"

#include <cstdint>

class wadContext;
struct MemPool;

/// The registry key of a package's chain.
uint64_t BoneData_HeaderKey();
/// The package's pool of 224-byte blocks, made once (later calls answer the same pool); it leaves
/// the tree when the package is destroyed. Null (logged) without a package or memory.
MemPool* BoneData_CreatePool(wadContext* package, uint32_t blocksPerChunk);
/// The package's pool, or null.
MemPool* BoneData_FindPool(const wadContext* package);
/// A zeroed block from the package's pool, entered at the head of the package's chain; null
/// without a pool, memory or a registry.
particle::BoneData* BoneData_Attach(wadContext* package);
/// Gives one block back to the package's pool, first taking it out of the chain (a freed block
/// never stays linked). False when the block is not of that package's pool.
bool BoneData_Free(particle::BoneData* block, wadContext* package);
/// As BoneData_Free, the package found by the heap that holds the block.
bool BoneData_FreeByHeap(particle::BoneData* block);
/// Every block of the package's chain: its own registry entry (when it has one) goes and it
/// returns to the pool; then the chain's entry goes. Answers how many went.
int32_t BoneData_ReleaseAll(wadContext* package);
/// Blocks in the package's chain.
int32_t BoneData_ChainLength(const wadContext* package);
