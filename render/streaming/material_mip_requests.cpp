/*
 * Gathers the texture levels that materials ask for and passes the largest per streamer slot to
 * the streamer. A collector's Add writes into one row of bytes and a local bit set, and End merges
 * that bit set into the streamer's shared words. Flush then folds all rows of a chunk into row 0
 * and calls SetWanted for each slot asked for. Row bytes are plain memory, so a row needs a single
 * writer at a time and Flush must not overlap collection. Values only rise until
 * MaterialMipRequests_Clear zeroes the rows.
 */
#include "render/streaming/material_mip_requests.h"

#include "render/ren/materials/ren_material.h"
#include "render/streaming/texture_streamer.h"
#include "render/textures/texture_server.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

// The scheduler's thread slot (core/threads/scheduler.h, whose helpers clash in one unity batch).
uint32_t Scheduler_GetThreadSlot();

namespace {

// A byte holds the requested level plus one, which leaves zero to mean that nothing was asked.
alignas(64) uint8_t g_rows[kMipRequestRows][kMipRequestRowBytes];
MaterialMipRequestFaults g_faults;

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
float ReadF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The rows merge a word of eight slots at a time without a compare per byte: the merge runs
// every frame over every row, and byte loops are slow under the sanitizers.
constexpr uint64_t kByteHighBits = 0x8080808080808080ull;
constexpr uint64_t kByteLowBits = 0x7F7F7F7F7F7F7F7Full;
static_assert(std::endian::native == std::endian::little, "slot i is byte i of its word");
static_assert(kMipRequestChunkSlots % 8 == 0);

/// The larger of each pair of bytes.
uint64_t MaxBytes(uint64_t a, uint64_t b) {
    // The high bit of each byte of `low` says whether a's low seven bits are at least b's; no
    // borrow crosses a byte.
    const uint64_t low = (a | kByteHighBits) - (b & kByteLowBits);
    // a's byte wins when only a has the high bit, or when the high bits agree and the low seven
    // decide. For 0x85 against 0x03 the first term already settles it.
    const uint64_t atLeast = ((a & ~b) | (~(a ^ b) & low)) & kByteHighBits;
    // Each deciding bit becomes 0 or 1 in its byte, and multiplying by 0xFF widens it to a full
    // byte mask without carrying into the next.
    const uint64_t takeA = (atLeast >> 7) * 0xFF;
    return (a & takeA) | (b & ~takeA);
}

/// The high bit of each byte that is not zero.
uint64_t NonZeroBytes(uint64_t word) {
    // Adding 0x7F sets the high bit for any nonzero low part, and the sum is at most 0xFE, so no
    // byte carries over. Or-ing in the word catches 0x80, whose low part is zero.
    return (((word & kByteLowBits) + kByteLowBits) | word) & kByteHighBits;
}

// A generator per thread: the start word only spreads the atomic traffic.
uint32_t NextRandom() {
    thread_local uint32_t state = 0;
    if (state == 0)
        state = 0x9E3779B9u ^ (Scheduler_GetThreadSlot() * 0x85EBCA6Bu) ^
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state));
    // Zero marks an unseeded thread and is also a value the shifts below could never leave.
    if (state == 0) state = 1;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

} // namespace

MaterialMipRequestFaults& MaterialMipRequests_Faults() {
    return g_faults;
}

// Returns the rounded-up base-2 logarithm of the scale's whole part, negated through the
// reciprocal for scales below one. A scale of 3.7 truncates to 3, and ilogb(5) gives 2; a scale of
// 0.25 gives 4, ilogb(7) is 2, and the result is -2.
int32_t MaterialMipRequests_LevelShift(float scale) {
    if (scale >= 1.0f) {
        const double n = std::trunc(static_cast<double>(scale));
        return n <= 1.0 ? 0 : std::ilogb(2.0 * n - 1.0);
    }
    const double w = std::trunc(1.0 / static_cast<double>(scale) + 0.99);
    // Written as a negation so that NaN lands here too, along with negative scales.
    if (!(w >= 1.0)) return -1;
    return -(w <= 1.0 ? 0 : std::ilogb(2.0 * w - 1.0));
}

MaterialMipRequestCollector::MaterialMipRequestCollector(renTextureStreamer* streamer, int32_t row)
    : streamer_(streamer), row_(nullptr), frame_(renStreamingFrame()) {
    if (row < 0) row = static_cast<int32_t>(Scheduler_GetThreadSlot());
    if (row >= kMipRequestRows) {
        // With `row_` left null, Add and End do nothing, so the request is dropped and counted
        // rather than written past the rows.
        g_faults.threadPastRows.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    row_ = g_rows[row];
}

void MaterialMipRequestCollector::Add(renMaterialClientParm* def) {
    if (streamer_ == nullptr || row_ == nullptr || def == nullptr) return;
    uint8_t raw[5];
    const bool force = def->ReadStreamingRequest(raw);
    int32_t levels[5];
    bool any = false;
    for (int32_t c = 0; c < 5; ++c) {
        // The bytes are read as signed, so 0x80 and above are negative and do not count as a
        // request.
        levels[c] = static_cast<int8_t>(raw[c]);
        any = any || levels[c] > 0;
    }
    if (!any) return;
    // The UV sets' scales, when the list lies inside the record.
    float uvScale[64];
    uint32_t uvCount = 0;
    if (def->data != nullptr && def->dataBytes >= kMatDataUvSetCount + 4) {
        const uint32_t offset = ReadU32(def->data + kMatDataUvSetOffset);
        const uint32_t n = ReadU32(def->data + kMatDataUvSetCount);
        // The offset is tested before it is subtracted, so the remaining size cannot wrap. If the
        // list does not fit, `uvCount` stays 0 and bindings that name a set are skipped and
        // counted below.
        if (n <= 64 && offset <= def->dataBytes && uint64_t{n} * kMatUvSetBytes <= def->dataBytes - offset) {
            uvCount = n;
            for (uint32_t s = 0; s < n; ++s) {
                const uint8_t* e = def->data + offset + uint64_t{s} * kMatUvSetBytes;
                uvScale[s] = std::min(std::fabs(ReadF32(e + 4)), std::fabs(ReadF32(e + 8)));
            }
        }
    }
    for (uint32_t b = 0; b < def->bindingCount && def->bindings != nullptr; ++b) {
        const uint8_t* binding = def->bindings + uint64_t{b} * kMatBindingBytes;
        const uint32_t descriptor = ReadU32(binding);
        const uint32_t slot = ReadU32(binding + 4);
        if ((descriptor & 7) != kMatBindingDefinitionTexture || slot >= 64 || slot >= def->textureCount ||
            (def->textureFlagMask >> slot & 1) == 0 || def->textures == nullptr)
            continue;
        renTexture* texture = def->textures[slot];
        if (texture == nullptr || (texture->flags & kTexStreamed) == 0 || texture->streamed == nullptr)
            continue;
        float t = ReadF32(binding + 8);
        // With the top bit clear, bits 24 to 30 select a UV set whose scale caps the binding's
        // own; with it set, the binding's scale is used as stored.
        if ((descriptor & 0x80000000u) == 0) {
            const uint32_t set = descriptor >> 24 & 0x7F;
            if (set >= uvCount) {
                g_faults.uvSetPastCount.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            t = std::min(t, uvScale[set]);
        }
        const uint32_t cls = descriptor >> 16 & 0xFF;
        if (cls > 4) {
            g_faults.classAbove4.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // A zero scale would ask for the class's level whatever the texture's density.
        if (!(t > 0.0f) || !std::isfinite(t)) {
            g_faults.badScale.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        const int32_t u = levels[cls];
        const int32_t v = MaterialMipRequests_LevelShift(t);
        // A class level of 6 with a scale of 4 gives 6 - 2 = 4, and with a scale of 0.25 gives 6 +
        // 2 = 8. The clamp also keeps j + 1 within a byte.
        const int32_t j = std::clamp(static_cast<int32_t>(std::trunc(u - v + 0.5)), 0, 64);
        renStreamedTex* streamed = texture->streamed;
        // An already requested texture is still recorded, so a larger level can raise its byte. A
        // retired one is skipped even when forced.
        if (!(force || texture->streamByte < j || streamer_->IsRequested(streamed)) ||
            streamer_->IsRetired(streamed))
            continue;
        // Collectors on other workers may reach the same texture in the same frame.
        if (force) std::atomic_ref<uint32_t>(texture->flags).fetch_or(kTexForced, std::memory_order_relaxed);
        std::atomic_ref<uint32_t>(texture->lastUseFrame).store(frame_, std::memory_order_relaxed);
        const int32_t e = streamer_->SlotIndex(streamed);
        // Slot 130 is bit 2 of word 2. The bits stay local until End, which saves an atomic
        // operation per texture.
        local_[e >> 6] |= uint64_t{1} << (e & 63);
        row_[e] = std::max<uint8_t>(row_[e], static_cast<uint8_t>(j + 1));
    }
    def->ClearStreamingRequest();
}

void MaterialMipRequestCollector::End() {
    if (streamer_ == nullptr || row_ == nullptr) return;
    uint64_t* shared = streamer_->RequestedWords();
    const int32_t start = static_cast<int32_t>(NextRandom() % kTexStreamSlotWords);
    // The index wraps, so every word is visited once whatever the start.
    for (int32_t k = 0; k < kTexStreamSlotWords; ++k) {
        const int32_t w = (start + k) % kTexStreamSlotWords;
        if (local_[w] != 0)
            std::atomic_ref<uint64_t>(shared[w]).fetch_or(local_[w], std::memory_order_relaxed);
    }
    // Makes a second End, or an Add after it, do nothing.
    row_ = nullptr;
}

void MaterialMipRequests_Collect(renTextureStreamer* streamer, renMaterialClientParm* const* definitions,
                                 int32_t count, int32_t row) {
    MaterialMipRequestCollector collector(streamer, row);
    for (int32_t d = 0; d < count; ++d) collector.Add(definitions[d]);
    collector.End();
}

void MaterialMipRequests_Flush(renTextureStreamer* streamer, int32_t chunk) {
    if (streamer == nullptr || chunk < 0 || chunk >= kMipRequestChunks) return;
    const int32_t begin = chunk * kMipRequestChunkSlots;
    uint64_t asked[kMipRequestChunkSlots / 64] = {};
    for (int32_t i = 0; i < kMipRequestChunkSlots; i += 8) {
        uint64_t merged = 0;
        for (int32_t row = 0; row < kMipRequestRows; ++row) {
            uint64_t word;
            std::memcpy(&word, &g_rows[row][begin + i], sizeof word);
            merged = MaxBytes(merged, word);
        }
        // Row 0 receives the merged values because the second loop reads its levels from there.
        std::memcpy(&g_rows[0][begin + i], &merged, sizeof merged);
        for (uint64_t nonzero = NonZeroBytes(merged); nonzero != 0; nonzero &= nonzero - 1) {
            // The marker is the top bit of its byte, so byte 3 yields bit 31 and 31 / 8 = 3. Slots
            // here are relative to the chunk; `begin` is added back below.
            const int32_t slot = i + __builtin_ctzll(nonzero) / 8;
            asked[slot >> 6] |= uint64_t{1} << (slot & 63);
        }
    }
    for (int32_t w = 0; w < kMipRequestChunkSlots / 64; ++w)
        for (uint64_t bits = asked[w]; bits != 0; bits &= bits - 1) {
            const int32_t e = begin + w * 64 + __builtin_ctzll(bits);
            // Undoes the plus one from Add. Only nonzero bytes set a bit in `asked`, so the level
            // passed is at least 0.
            streamer->SetWanted(streamer->Slot(e), g_rows[0][e] - 1);
        }
}

void MaterialMipRequests_Clear() {
    std::memset(g_rows, 0, sizeof g_rows);
}

// After a flush, row 0 shows the merged maximum for that chunk rather than its own collector's
// requests.
const uint8_t* MaterialMipRequests_Row(int32_t row) {
    return row >= 0 && row < kMipRequestRows ? g_rows[row] : nullptr;
}
