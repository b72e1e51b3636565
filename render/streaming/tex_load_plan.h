// What the texture streamer's planning pass builds for the "TexStream" reader: the chunks of a
// texture's pack chain that raise it from its resident to its wanted mips, and one batch of
// commands (open, read, decode) within the reader's limits. The chain comes from a pack's table
// of contents, so every record is checked before a read is built from it. The level-of-detail
// gate that lets a waiting block take the memory first lives here too. Main thread.
//
//   const TexPackRecord* picked[kTexPlanMaxChunks];
//   int32_t target = 0;
//   int32_t n = renTexPlan_SelectChunks(first, resident, wanted, mips, sizes, picked, &target);
//   renTexBatch batch;
//   if (batch.Admit(slot, picked, n, memory, descriptor)) ...;  // false: a later frame
//   int32_t count = batch.Emit(commands);
#pragma once

#include "render/streaming/tex_stream_reader.h"
#include "render/textures/tex_pack_toc.h"

#include <cstdint>

constexpr int32_t kTexPlanMaxChunks = 32;   // a texture's chain longer than this is refused
constexpr int32_t kTexPlanMaxTextures = 16; // per batch (the in-flight list)
constexpr int32_t kTexPlanBatchChunks = kTexStreamReadsPerBatch;

/// Byte size of pack `tocIndex`'s data file, 0 when unknown (then no chunk of it is read).
struct renTexPackSizes {
    uint64_t (*size)(void* context, uint16_t tocIndex);
    void* context;
};

/// The chunks that take a texture of `mipCount` mips from `resident` to `wanted` streamed mips:
/// in chain order, those whose level lies below `resident` skipped, ending at the first whose
/// top + 1 exceeds `wanted`. Every record on the way must lie inside its pack, have a level and
/// top below the mip count and a level not below the one before; the chain ends within
/// kTexPlanMaxChunks records. `target` becomes the last chosen level + 1 (0 for none).
/// -1 (nothing chosen) for a bad chain.
int32_t renTexPlan_SelectChunks(const TexPackRecord* first, int32_t resident, int32_t wanted,
                                int32_t mipCount, const renTexPackSizes& sizes, const TexPackRecord** out,
                                int32_t* target);

/// The path of a pack's data file; false when the name makes none.
bool renTexPlan_PackPath(uint16_t tocIndex, char* path, int32_t capacity);

/// One batch for the reader. Admission keeps every limit (16 textures, 8 files, 100 MiB,
/// 64 reads, 192 commands) counted before merging, so emission never exceeds one.
class renTexBatch {
public:
    /// False (nothing kept) when the texture's chunks would break a limit.
    bool Admit(renStreamedTex* owner, const TexPackRecord* const* chunks, int32_t count, uint8_t* destination,
               const kdx::Tlx::Texture& descriptor);
    /// Sorted by pack, then offset: an open where the pack changes, a read per chunk merged into
    /// the read before when it continues it, a decode per chunk. `out` holds kTexStreamCommands.
    /// Packs whose path cannot be made drop their owners' commands (those owners are returned
    /// through `dropped`, at most kTexPlanMaxTextures). Answers the command count.
    int32_t Emit(renTexStreamCmd* out, bool (*path)(uint16_t, char*, int32_t), renStreamedTex** dropped,
                 int32_t* droppedCount);

    /// Takes back the texture admitted last.
    void DropLast();
    void SetLastDestination(uint8_t* destination);

    int32_t Textures() const { return textures_; }
    int32_t Files() const { return fileCount_; }
    uint64_t Bytes() const { return bytes_; }
    int32_t Chunks() const { return chunkCount_; }

private:
    struct Item {
        const TexPackRecord* chunk;
        renStreamedTex* owner;
        uint8_t* destination;
        int32_t texture;
    };
    Item items_[kTexPlanBatchChunks];
    kdx::Tlx::Texture descriptors_[kTexPlanMaxTextures];
    uint16_t files_[kTexStreamFiles];
    int32_t fileCount_ = 0;
    int32_t chunkCount_ = 0;
    int32_t textures_ = 0;
    uint64_t bytes_ = 0;
};

/// The pause texture planning takes while a level-of-detail block waits for memory: at most
/// 500 ms, then at least 250 ms of planning before the next.
class renTexLodGate {
public:
    /// True when planning goes on this pass.
    bool Allow(bool lodWaiting, uint64_t nowMs);

private:
    uint64_t gateCheck_ = 0;
    uint64_t waitStart_ = 0;
};
