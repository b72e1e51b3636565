// Texture mip requests from materials: the request levels the frame's draws raised on material
// definitions become wanted mip counts of streamed textures. Each worker collects its packages'
// definitions into its own row of a 20 x 11,264 byte table (one byte per streamer slot, j + 1
// for j wanted mips, 0 for none); eight flush chunks then merge the rows by byte-wise maximum and
// hand the result to the streamer. Collect on any worker, one row per thread; the flush chunks
// on disjoint slots after every collect is done.
//
//   MaterialMipRequests_Clear();
//   MaterialMipRequests_Collect(streamer, definitions, count);   // on each V worker
//   for (int k = 0; k < 8; ++k) MaterialMipRequests_Flush(streamer, k);
#pragma once

#include <atomic>
#include <cstdint>

class renTextureStreamer;
struct renMaterialClientParm;

constexpr int32_t kMipRequestRows = 20;
constexpr int32_t kMipRequestRowBytes = 0x2C00; // 11,264 slots
constexpr int32_t kMipRequestChunks = 8;
constexpr int32_t kMipRequestChunkSlots = kMipRequestRowBytes / kMipRequestChunks; // 1,408
/// Where the material data keeps its UV-set list: u32 offset, u32 count of 24-byte entries.
constexpr uint32_t kMatDataUvSetOffset = 208;
constexpr uint32_t kMatDataUvSetCount = 212;
constexpr uint32_t kMatUvSetBytes = 24;

/// Entries left out because their data could not be used, counted for the frame log.
struct MaterialMipRequestFaults {
    std::atomic<uint32_t> uvSetPastCount{0};
    std::atomic<uint32_t> badScale{0}; // NaN, zero or negative
    std::atomic<uint32_t> classAbove4{0};
    std::atomic<uint32_t> threadPastRows{0};
};
MaterialMipRequestFaults& MaterialMipRequests_Faults();

/// The mip level shift of a texture scale: 1 -> 0, 0.5 -> -1, 4 -> 2.
int32_t MaterialMipRequests_LevelShift(float scale);

/// One package's pass on one thread: Add each definition, then End, which ORs the slots asked
/// for into the streamer's requested set, from a word each thread picks at random.
class MaterialMipRequestCollector {
public:
    /// Row -1: the calling thread's slot.
    MaterialMipRequestCollector(renTextureStreamer* streamer, int32_t row = -1);
    /// Consumes the definition's request word.
    void Add(renMaterialClientParm* definition);
    void End();

private:
    renTextureStreamer* streamer_;
    uint8_t* row_;
    uint32_t frame_;
    uint64_t local_[176] = {};
};

/// A collector over an array.
void MaterialMipRequests_Collect(renTextureStreamer* streamer, renMaterialClientParm* const* definitions,
                                 int32_t count, int32_t row = -1);
/// Merges the rows over chunk k's 1,408 slots into row 0 and asks the streamer for merged - 1
/// mips of each slot asked for.
void MaterialMipRequests_Flush(renTextureStreamer* streamer, int32_t chunk);
/// Every row zeroed.
void MaterialMipRequests_Clear();
const uint8_t* MaterialMipRequests_Row(int32_t row);
