/*
 * Turns a texture's chain of pack records into one batch of commands for the stream reader. The
 * chain is validated and filtered first, admission then takes a texture's chunks whole or not at
 * all, and emission sorts everything by pack and offset and writes opens, reads and decodes.
 * Emission does not check the room in its output, because admission already counted the unmerged
 * worst case. It also reorders the items, while dropping or redirecting the last texture relies on
 * admission order, so those calls belong before it. The gate at the end is independent and keeps
 * only two timestamps.
 */
#include "render/streaming/tex_load_plan.h"

#include "filesystem/resource_path.h"

#include <algorithm>
#include <cstring>

// With resident 2, wanted 4 and (level, top) pairs (1,1), (2,2), (3,3), (4,4), the first is
// skipped, the next two are chosen and the last ends the walk because 4 + 1 exceeds 4. The result
// is 2 with a target of 4. The caller's array needs room for kTexPlanMaxChunks pointers.
int32_t renTexPlan_SelectChunks(const TexPackRecord* first, int32_t resident, int32_t wanted,
                                int32_t mipCount, const renTexPackSizes& sizes, const TexPackRecord** out,
                                int32_t* target) {
    *target = 0;
    int32_t count = 0;
    int32_t previousLevel = -1;
    int32_t walked = 0;
    int32_t chosen = 0;
    for (const TexPackRecord* c = first; c != nullptr; c = TexPackRecord_Next(c)) {
        // A corrupt TOC can link records into a cycle; no texture has more chunks than this.
        if (++walked > kTexPlanMaxChunks) return -1;
        // Without a size callback every pack counts as 0 bytes, so the bounds check below refuses
        // the first record.
        const uint64_t packBytes = sizes.size != nullptr ? sizes.size(sizes.context, c->tocIndex) : 0;
        // Offsets are stored in units of 16 bytes and widened before multiplying: 0x10000000 units
        // are 4 GiB, which 32 bits cannot hold.
        const uint64_t begin = uint64_t{c->offset16} * 16;
        if (c->size == 0 || begin + c->size > packBytes) return -1;
        // These checks run before the skip and the break, so records that are not chosen are
        // validated too, up to and including the one that ends the walk.
        if (c->level >= mipCount || c->top >= mipCount || c->level < previousLevel) return -1;
        previousLevel = c->level;
        if (c->level < resident) continue;
        if (c->top + 1 > wanted) break;
        out[count++] = c;
        chosen = c->level + 1;
    }
    *target = chosen;
    return count;
}

bool renTexPlan_PackPath(uint16_t tocIndex, char* path, int32_t capacity) {
    const TexPackTocHeader* toc = renTexPackToc_Get(tocIndex);
    if (toc == nullptr || capacity <= 0) return false;
    // The name field may fill its whole width without a terminator, so the copy has one byte more
    // for it.
    char name[kTexPackTocNameSize + 1];
    std::memcpy(name, toc->name, kTexPackTocNameSize);
    name[kTexPackTocNameSize] = 0;
    return wadBuildResourcePath(name, path, static_cast<size_t>(capacity), kWRK_TexturePack);
}

bool renTexBatch::Admit(renStreamedTex* owner, const TexPackRecord* const* chunks, int32_t count,
                        uint8_t* destination, const kdx::Tlx::Texture& descriptor) {
    if (count <= 0 || textures_ >= kTexPlanMaxTextures || chunkCount_ + count > kTexPlanBatchChunks)
        return false;
    // The file list and byte total are worked out on copies and stored only after the last check,
    // so a refusal halfway through leaves the batch as it was.
    uint16_t files[kTexStreamFiles];
    std::memcpy(files, files_, sizeof files);
    int32_t fileCount = fileCount_;
    uint64_t bytes = bytes_;
    for (int32_t i = 0; i < count; ++i) {
        bool known = false;
        for (int32_t f = 0; f < fileCount; ++f) known = known || files[f] == chunks[i]->tocIndex;
        if (!known) {
            if (fileCount == kTexStreamFiles) return false;
            files[fileCount++] = chunks[i]->tocIndex;
        }
        bytes += chunks[i]->size;
        if (bytes > kTexStreamStagingBytes) return false;
    }
    // Unmerged: an open per file, a read and a decode per chunk.
    if (fileCount + 2 * (chunkCount_ + count) > kTexStreamCommands) return false;
    std::memcpy(files_, files, sizeof files);
    fileCount_ = fileCount;
    bytes_ = bytes;
    descriptors_[textures_] = descriptor;
    // Items keep the index of their texture's descriptor, so the texture count goes up only after
    // the loop.
    for (int32_t i = 0; i < count; ++i) items_[chunkCount_++] = {chunks[i], owner, destination, textures_};
    ++textures_;
    return true;
}

// Admission appends, so the last texture's chunks are the tail of the items and can be popped from
// the end. An empty batch is left alone.
void renTexBatch::DropLast() {
    if (textures_ == 0) return;
    --textures_;
    while (chunkCount_ > 0 && items_[chunkCount_ - 1].texture == textures_)
        bytes_ -= items_[--chunkCount_].chunk->size;
    // Files only this texture brought in go too.
    int32_t kept = 0;
    // Compacts in place: the write index does not pass the read index, so no entry is lost before
    // it is looked at.
    for (int32_t f = 0; f < fileCount_; ++f) {
        bool used = false;
        for (int32_t i = 0; i < chunkCount_; ++i) used = used || items_[i].chunk->tocIndex == files_[f];
        if (used) files_[kept++] = files_[f];
    }
    fileCount_ = kept;
}

void renTexBatch::SetLastDestination(uint8_t* destination) {
    for (int32_t i = chunkCount_ - 1; i >= 0 && items_[i].texture == textures_ - 1; --i)
        items_[i].destination = destination;
}

int32_t renTexBatch::Emit(renTexStreamCmd* out, bool (*path)(uint16_t, char*, int32_t),
                          renStreamedTex** dropped, int32_t* droppedCount) {
    *droppedCount = 0;
    // Paths first: an owner with a chunk in a pack that has none loads nothing at all.
    // 32 KiB of names: not on the fiber stack the planner's job runs on, and not thread-local
    // (static TLS takes room from every thread's stack). One planner emits at a time.
    static char names[kTexStreamFiles][kTexStreamNameBytes];
    bool named[kTexStreamFiles];
    for (int32_t f = 0; f < fileCount_; ++f) {
        named[f] = path(files_[f], names[f], kTexStreamNameBytes) &&
                   std::strlen(names[f]) < static_cast<size_t>(kTexStreamNameBytes);
    }
    // Admission listed the pack of every item, so the search finds it and the 0 is only a
    // fallback.
    auto fileOf = [&](uint16_t toc) {
        for (int32_t f = 0; f < fileCount_; ++f)
            if (files_[f] == toc) return f;
        return 0;
    };
    auto isDropped = [&](const renStreamedTex* owner) {
        for (int32_t d = 0; d < *droppedCount; ++d)
            if (dropped[d] == owner) return true;
        return false;
    };
    for (int32_t i = 0; i < chunkCount_; ++i)
        if (!named[fileOf(items_[i].chunk->tocIndex)] && !isDropped(items_[i].owner))
            dropped[(*droppedCount)++] = items_[i].owner;

    // Grouping by pack gives one open per file, and rising offsets put chunks that touch next to
    // each other for merging.
    std::stable_sort(items_, items_ + chunkCount_, [](const Item& a, const Item& b) {
        if (a.chunk->tocIndex != b.chunk->tocIndex) return a.chunk->tocIndex < b.chunk->tocIndex;
        return a.chunk->offset16 < b.chunk->offset16;
    });
    int32_t n = 0;
    int32_t lastRead = -1;
    int32_t previousPack = -1;
    for (int32_t i = 0; i < chunkCount_; ++i) {
        const Item& item = items_[i];
        if (isDropped(item.owner)) continue;
        if (item.chunk->tocIndex != previousPack) {
            previousPack = item.chunk->tocIndex;
            // A new file starts with no read to extend, or offsets that happen to match would
            // merge reads of two packs.
            lastRead = -1;
            renTexStreamCmd_Open(&out[n++], item.owner, names[fileOf(item.chunk->tocIndex)]);
        }
        const uint64_t offset = uint64_t{item.chunk->offset16} * 16;
        // Chunks of 4096 bytes at 0 and 2048 bytes at 4096 become one read of 6144 followed by
        // decodes of 4096 and 2048.
        renTexStreamCmd* read = lastRead >= 0 ? &out[lastRead] : nullptr;
        // Decodes consume staging in order, so a read may grow across the decodes after it.
        if (read != nullptr && read->read.fileOffset + read->read.length == offset) {
            read->read.length += item.chunk->size;
        } else {
            renTexStreamCmd_Read(&out[n], item.owner, offset, item.chunk->size);
            lastRead = n++;
        }
        renTexStreamCmd_ChunkList(&out[n++], item.owner, item.chunk->size, item.destination,
                                  descriptors_[item.texture]);
    }
    return n;
}

// With a block waiting from 1000 ms on, planning stops until 1500, runs until 1750 and may then
// pause again.
bool renTexLodGate::Allow(bool lodWaiting, uint64_t nowMs) {
    if (lodWaiting) {
        if (gateCheck_ != 0 && nowMs - gateCheck_ < 250) return true;
        if (waitStart_ == 0) {
            // Zero means "not set" in both timestamps, so a clock reading of 0 is stored as 1.
            waitStart_ = nowMs == 0 ? 1 : nowMs;
            return false;
        }
        if (nowMs - waitStart_ < 500) return false;
        gateCheck_ = nowMs == 0 ? 1 : nowMs;
        waitStart_ = 0;
        return true;
    }
    // The block stopped waiting before the 500 ms were up. The pause still counts, so the 250 ms
    // of planning start now.
    if (waitStart_ != 0) {
        gateCheck_ = nowMs == 0 ? 1 : nowMs;
        waitStart_ = 0;
    }
    return true;
}
