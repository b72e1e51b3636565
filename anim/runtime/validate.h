// The load-time check of clips and hierarchies. The interpreter and its kernels read stored
// data without a test, so every blob is checked once, when it is loaded, before anything runs
// it: every command inside its blob and ended, every operand location inside the blob or the
// buffer it names, every table, width, order and item list in range, parents before children.
// Commands write neither into their blob nor over the key-cache header's pointers, and a
// clip's commands not into the work buffer (the evaluation keeps its key cache there).
// A blob that fails is refused (logged once by the loader) and treated as absent. Pure, any
// thread.
//
//   if (!CorvelAnim_ValidateHierarchy(bytes, size).ok) return nullptr;
#pragma once

#include <cstddef>
#include <cstdint>

namespace CorvelAnim {

struct ValidateResult {
    bool ok;
    const char* reason; // a short fixed text; "" when ok
    uint64_t offset;    // where in the blob the fault was found
};

/// What a block may address beyond its own blob, and what it is run for.
struct BlockBuffers {
    uint64_t base1Bytes = 0x20000; // the work buffer
    uint64_t base3Bytes = 0;       // clip runs: the key cache; hierarchy runs: the four-pointer table
    bool hierarchyRun = false;
    // Clip batch runs: the batch's channels and key storage.
    uint32_t joints = 0;
    uint32_t floats = 0;
    uint32_t bytesPerKey = 0;               // key records (schemes 0 and 1)
    const uint8_t* keyBlockTable = nullptr; // key blocks: count + 1 offsets from the clip start
    uint32_t keyBlockCount = 0;
    // Hierarchy segment runs: sizes of the four second-level buffers and the joints whose
    // transforms are written so far (by earlier blocks of the segment too).
    uint64_t secondLevelBytes[4] = {};
    uint32_t segmentJoints = 0;
    uint64_t* writtenJoints = nullptr; // a bit per joint, [Limit: 4095 joints]
    /// Steps the check may still take (null: no limit). Data crafted to make the check slow
    /// (many batches sharing one long key-frame set, thousands of commands over every key
    /// block) is refused when it runs out.
    uint64_t* budget = nullptr;
};

/// The steps one clip or hierarchy check may take.
constexpr uint64_t kValidateBudget = uint64_t(1) << 27;

constexpr uint32_t kMaxSegmentJoints = 4095;

} // namespace CorvelAnim

/// Checks the command block at `blockOffset` of a blob of `blobSize` bytes (base 0 is the
/// block's start) against the buffers it runs with.
CorvelAnim::ValidateResult CorvelAnim_ValidateBlock(const uint8_t* blob, uint64_t blobSize,
                                                    uint64_t blockOffset, CorvelAnim::BlockBuffers* buffers);
/// The whole hierarchy: header, segments, batches, copy lists, tables and every segment block.
CorvelAnim::ValidateResult CorvelAnim_ValidateHierarchy(const void* blob, uint64_t size);
/// The whole clip against the (already checked) hierarchy it is made for: ids, scheme flags,
/// batches (their table 8-byte aligned, so the valid masks after it are), masks, key storage and
/// every batch block.
CorvelAnim::ValidateResult CorvelAnim_ValidateClip(const void* clip, uint64_t size, const void* hierarchy,
                                                   uint64_t hierarchySize);
/// The loader's gate: the clip when it passes; else null, with one line in the debug log
/// naming `name` and the reason.
const void* CorvelAnim_AcceptClip(const void* clip, uint64_t size, const void* hierarchy,
                                  uint64_t hierarchySize, const char* name);
/// The same for a hierarchy.
const void* CorvelAnim_AcceptHierarchy(const void* hierarchy, uint64_t size, const char* name);
