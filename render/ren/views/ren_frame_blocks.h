// Object frame blocks: a per-frame copy of an animated object's joint matrices, joint flags,
// visibility and fades, so that draw jobs never read live animation state. A block is made at
// most once per object per frame (through the object's frame-block lock), in one frame-memory
// piece laid out in two passes (measure, then place); a job group of at most 10 jobs fills the
// frame's blocks, and a completion job starts the dependent groups once the GPU slot table's
// results are free.
//
//   renFrameBlocks_BeginFrame();                              // each producer
//   renFrameBlock* block = renObject_GetFrameBlock(object, params);
//   renFrameBlocks_AddDependent(drawGroup);                   // starts once blocks are filled
//   renFrameBlocks_Kick();                                    // each producer; the last fills
//   renFrameBlocks_Wait();  ...  renFrameBlocks_Reset();      // frame end
//
// Limits per frame: 40,960 blocks and 20 MiB; past either an object gets no block.
#pragma once

#include "core/math/mat44.h"
#include "core/text/guid.h"

#include <cstdint>

class goGameObject;
struct anmSkeleton;
namespace tb::Scheduler {
class JobGroup;
}

constexpr uint32_t kRenFrameBlockBudget = 0x1400000;
constexpr uint32_t kRenFrameBlockCapacity = 40960;
constexpr uint32_t kRenFrameBlockFillJobs = 10;
constexpr uint32_t kRenFrameBlockDependents = 32;

/// A model client's draw parameters as the block reads them. Kind 12 subtype 2 carry part links
/// and a counter stamped by the skeleton; flag bits 0x808 multiply the fade by the parents'.
struct renFrameBlockParams {
    uint8_t kind = 0;
    uint8_t subtype = 0;
    uint16_t flags = 0;
    Mat44 matrix = Mat44_Identity();
    bool childLinks = false; // the object's animation has child links
    int32_t partCount = 0;
    const Guid* partChildIds = nullptr; // per part: the child's identifier (zero: none)
    int32_t counter = 0;
    uint32_t stampedFrame = 0;
};

/// One part's link to a child object: slot -1, value 0 and no record when none.
struct renPartLink {
    int64_t slot;
    uint64_t value;
    const void* record;
};
static_assert(sizeof(renPartLink) == 24);

/// The block's header; the arrays follow it in the same piece.
struct renFrameBlock {
    goGameObject* object;
    const renFrameBlockParams* params;
    anmSkeleton* skeleton;
    Mat44* joints;          // jointCount, 16-aligned
    uint8_t* jointFlags;    // jointCount
    Mat44* paramMatrix;     // with params
    renPartLink* partLinks; // kind 12 subtype 2 with child links
    const void* published;  // what the skeleton published when filled
    int32_t jointCount;
    int32_t partCount;
    uint8_t drawn;
    uint8_t visible;
    uint8_t lodVisible;
    uint8_t filled;
    uint16_t fade; // half floats, rounded toward zero
    uint16_t values[2];
};

/// What the animation and game-object sides tell a block (not built yet: each null hook keeps
/// the neutral answer given). Tests install recording doubles.
struct renFrameBlockHooks {
    /// The skeleton's pending visibility row (flag 0x10), applied and cleared: fills `visible`
    /// with one bit per joint; false (none).
    bool (*takeVisibilityRow)(anmSkeleton* skeleton, uint64_t* visible, int32_t jointCount) = nullptr;
    /// Flag 0x200: runs the deferred update and clears the flag; false (none asked).
    bool (*runDeferredUpdate)(anmSkeleton* skeleton) = nullptr;
    /// The pointer the skeleton publishes; null.
    const void* (*published)(const anmSkeleton* skeleton) = nullptr;
    /// Flag 0x1000, cleared when taken; false.
    bool (*takeParameterStamp)(anmSkeleton* skeleton) = nullptr;
    /// The object's visibility query (photo mode's hiding included); true.
    bool (*objectVisible)(const goGameObject* object) = nullptr;
    /// The object's level-of-detail record says drawn; true (no record).
    bool (*lodVisible)(const goGameObject* object) = nullptr;
    /// The object's fade value; the half float the object holds.
    float (*fade)(const goGameObject* object) = nullptr;
    /// A child object of kind 3 or 5 with the identifier: its slot and record; false.
    bool (*findChild)(const goGameObject* object, const Guid& id, int64_t* slot,
                      const void** record) = nullptr;
    /// The skeleton's joint flag bytes (bits 0x43 all set: the joint is drawn) into `out`; none
    /// copied (zeros).
    void (*jointFlags)(const anmSkeleton* skeleton, uint8_t* out, int32_t jointCount) = nullptr;
    /// The skeleton's inverse-bind table (one matrix a joint), else null with its root offset
    /// matrix in `root`; null and the identity.
    const Mat44* (*inverseBinds)(const anmSkeleton* skeleton, Mat44* root) = nullptr;
};
void renFrameBlocks_SetHooks(const renFrameBlockHooks* hooks);
/// The object's own fade through the hook (see renFrameBlockHooks::fade), parents not multiplied.
float renObject_Fade(const goGameObject* object);
/// The skeleton's inverse binds through the hook (see renFrameBlockHooks::inverseBinds).
const Mat44* renFrameBlock_InverseBinds(const anmSkeleton* skeleton, Mat44* root);

/// The frame-block list (40,960 pointers): from the current heap when the thread has one, else
/// aligned 16. Once, with the pass table; Release for tests and shutdown.
void renFrameBlocks_Init();
void renFrameBlocks_Release();

/// A block for the object, appended to the frame's list; null past 40,960 blocks or 20 MiB (the
/// refusal is counted). Any thread. Use it through renObject_GetFrameBlock.
renFrameBlock* renFrameBlock_Create(goGameObject* object, const renFrameBlockParams* params);
/// The object's block for this frame, made once (the builder runs under the object's lock).
renFrameBlock* renObject_GetFrameBlock(goGameObject* object, const renFrameBlockParams* params);

/// A caller's buffer that blocks are placed in at their next aligned position.
struct renLinearBuffer {
    uint8_t* data;
    uint32_t size;
    uint32_t used;
};
/// Places an object's block (no parameters) in the buffer and advances it; null when it does
/// not fit (the buffer unchanged).
renFrameBlock* renFrameBlock_PlaceIn(renLinearBuffer* buffer, goGameObject* object);
/// Bytes and alignment of an object's block.
uint32_t renFrameBlock_Measure(goGameObject* object, const renFrameBlockParams* params, uint32_t* alignment);

/// Copies the object's state into its block (a fill job's work).
void renFrameBlock_Fill(renFrameBlock* block);
/// Whether the block shows the joint: its flags have every bit of 0x43. A missing or unfilled
/// block, or one without joints, hides nothing; a joint outside a block's joints is not shown.
bool renFrameBlock_JointUsable(const renFrameBlock* block, int32_t joint);

/// Counts a producer; the frame's first creates the fill group and the completion group.
void renFrameBlocks_BeginFrame();
/// An object whose block the last producer makes before the fill starts; false when the
/// pending list is full.
bool renFrameBlocks_AddPending(goGameObject* object, const renFrameBlockParams* params);
/// Releases a producer; the last makes the pending objects' blocks and starts the fill.
void renFrameBlocks_Kick();
/// A group to start once the blocks are filled (at once when they are already).
void renFrameBlocks_AddDependent(tb::Scheduler::JobGroup* group);
/// Waits until the fill has started, then for the fill and the completion.
void renFrameBlocks_Wait();
/// The frame end: groups forgotten, list, totals and counts cleared, the frame number raised.
void renFrameBlocks_Reset();
/// Whether the completion job waits by spinning (a renderer switch) or by running jobs.
void renFrameBlocks_SetSpinWait(bool spin);

uint32_t renFrameBlocks_Count();
renFrameBlock* renFrameBlocks_At(uint32_t index);
uint32_t renFrameBlocks_Bytes();
uint32_t renFrameBlocks_Refused();
uint64_t renFrameBlocks_FrameNumber();
