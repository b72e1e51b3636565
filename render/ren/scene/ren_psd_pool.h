// The deformation instances' pool (512 slots, slot 0 taken first), the frame's upload arena
// (20 MiB in two 10 MiB halves by frame parity) and its budget: the submitted records are served
// in key order while their 16-aligned sizes stay below the half, once the last producer is done.
// The pool changes on the game side only (model creation and destruction).
//
//   renPsdInstancePool::Reset();                        // level start
//   renPSDInstance* psd = renPsdInstancePool::Create(block, prims, count, model, &Visible);
//   renPsdInstancePool::MarkVisible(); renPSDUpdateInstances();   // each frame
//   renPsdUploadBudget::AddProducer(); ... renPsdUploadBudget::ProducerDone();
#pragma once

#include "render/ren/scene/ren_psd.h"

#include <cstdint>

constexpr uint32_t kRenPsdPoolSize = 512;
constexpr uint32_t kRenPsdArenaBytes = 0x1400000;
constexpr uint32_t kRenPsdHalfBytes = 0xA00000;

namespace renPsdInstancePool {
/// Free stack 511..0, no active instance and both budgets at 10 MiB; the arena is taken (once)
/// by the first Create.
void Reset();
/// Every instance destroyed and the arena freed (engine shutdown, the device still up).
void Shutdown();
/// An instance over a checked block, its work block from the heap filled with 0xFF; null
/// (logged) when the 512 slots are taken: that model then draws undeformed.
renPSDInstance* Create(const renPSDBlockView& block, const renPSDPrimitive* primitives,
                       uint32_t primitiveCount, const void* owner, bool (*visible)(const void* owner));
/// Out of the active list (the order of the others kept), buffers released, memory freed.
void Destroy(renPSDInstance* instance);
/// Instances made over this block again placed against the model's current primitives.
void RebuildForModel(const uint8_t* block, const renPSDPrimitive* primitives, uint32_t primitiveCount);
/// Bit 1 of every active instance from its owner's visibility (no rule: visible).
void MarkVisible();
uint32_t ActiveCount();
renPSDInstance* Active(uint32_t index);
/// The slot of an active instance, or -1.
int32_t SlotOf(const renPSDInstance* instance);
uint64_t RefusedCount();
/// The arena's base (null before Reset).
uint8_t* Arena();
} // namespace renPsdInstancePool

/// Per frame, before the render jobs: the list emptied, then for each active instance marked
/// visible its inputs, weights and selections; hidden ones keep theirs.
void renPSDUpdateInstances();

namespace renPsdUploadBudget {
/// This parity's bump pointer back to its half; last = this, this = 0.
void BeginFrame(uint32_t parity);
/// Serves the parity's list: sorted by key, the prefix whose 16-aligned sizes sum below the
/// budget gets places in the half; nothing after the first entry that does not fit.
void Allocate(uint32_t parity);
void AddProducer();
/// The call that brings the count to 0 runs Allocate on the current parity.
void ProducerDone();
int64_t ProducerCount();
uint32_t Budget();
uint32_t LastFrameBytes(uint32_t parity);
/// Entries served by the last Allocate of the parity.
uint32_t ServedCount(uint32_t parity);
} // namespace renPsdUploadBudget
