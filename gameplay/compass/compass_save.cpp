// The compass block of the save game's progression section, little-endian, field by field.
// Reserved bytes are left as they are in the output.
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/compass/compass_globals.h"
#include "gameplay/compass/compass_graph.h"
#include "gameplay/compass/compass_system.h"

#include <algorithm>
#include <bit>

namespace {

// The float's bit pattern is stored unchanged as a 32-bit word, so no rounding takes place and the
// byte order matches the integer fields.
void StoreFloat(uint8_t* p, float value) {
    StoreLe32(p, std::bit_cast<uint32_t>(value));
}

// Count() leaves out an entry with key 0, which the dictionary flags separately: three other keys
// plus the zero key give 4.
uint32_t CountOf(const auto& dictionary) {
    return static_cast<uint32_t>(dictionary.Count() + dictionary.hasZeroKey);
}

} // namespace

// Returns the bytes spanned, header included. No capacity is passed, so the caller must supply
// room for the header and every record. ReadSaveBlock walks the sections in this same order:
// markers, closed ids, ring records.
uint64_t CompassSystem::WriteSaveBlock(uint8_t* out) const {
    const auto& table = markers.dictionary;
    const auto& closedSet = closed.dictionary;
    out[0] = kCompassBlockFormat;
    out[1] = static_cast<uint8_t>(ringCount);
    StoreLe16(out + 2, 0);
    StoreLe64(out + 8, edge[0]);
    StoreLe64(out + 16, edge[1]);
    out[24] = HaveCompass() ? 1 : 0;
    out[25] = IsDesignerForcedVisible() ? 1 : 0;
    out[26] = static_cast<uint8_t>(CountOf(table));
    // Each count has one byte, so it survives only up to 255. It must equal the number of records
    // written below, because the reader recomputes the block length from it.
    out[27] = static_cast<uint8_t>(CountOf(closedSet));
    uint8_t* at = out + kCompassBlockHeaderBytes;
    for (const auto& it : table) {
        const CompassMarker& marker = *it.ValueOf();
        for (int i = 0; i < 4; ++i) StoreFloat(at + 4 * i, marker.guide[i]);
        StoreLe64(at + 16, it.KeyOf());
        StoreLe64(at + 24, marker.iconClass);
        at[32] = marker.flags & kCompassMarkerVisible;
        at += kCompassBlockMarkerBytes;
    }
    for (const auto& it : closedSet) {
        StoreLe64(at, it.KeyOf());
        at += 8;
    }
    // Records go out oldest first. A ring that is not yet full starts at 0; in a full one ringNext
    // is the oldest, so with ringNext 3 the order is 3, 4, ... and wraps round to end at 2.
    const uint32_t first = ringCount < ringCapacity ? 0 : ringNext;
    for (uint32_t i = 0; i < ringCount; ++i) {
        std::copy_n(ring[(i + first) % kCompassRingRecords], kCompassRingRecordBytes, at);
        at += kCompassRingRecordBytes;
    }
    return static_cast<uint64_t>(at - out);
}

void CompassSystem::ReadSaveBlock(const uint8_t* in, uint64_t length) {
    // Emptied before any early return, so a refused block also leaves no history.
    ringCount = ringNext = 0;
    if (length < kCompassBlockHeaderBytes) {
        RestoreState(0, 0, true, false);
        return;
    }
    const bool ours = in[0] == kCompassBlockFormat;
    // Another format has no markers and no edge for us, but its closed nodes (and, past format 1,
    // its history) still follow the header.
    const uint32_t n = ours ? in[26] : 0;
    const uint32_t k = in[27];
    const uint32_t r = in[0] >= kCompassBlockFormat ? in[1] : 0;
    const uint32_t ringRead = std::min<uint32_t>(r, kCompassRingRecords);
    const uint64_t header = kCompassBlockHeaderBytes;
    const uint64_t expected =
        header + uint64_t(kCompassBlockMarkerBytes) * n + 8ull * k + uint64_t(kCompassRingRecordBytes) * r;
    // Counts only the parts that are read from a foreign format. Such a block may be longer than
    // this, while one of our own format must match its length exactly.
    const uint64_t needed = header + 8ull * k + uint64_t(kCompassRingRecordBytes) * ringRead;
    if (ours ? expected != length : needed > length) {
        // Counts that do not fit the block: the compass without markers.
        tb::DebugPrintf(
            "Compass: save block of %llu bytes (format %u), its counts make %llu; nothing restored\n",
            static_cast<unsigned long long>(length), in[0],
            static_cast<unsigned long long>(ours ? expected : needed));
        RestoreState(0, 0, true, false);
        return;
    }
    static const uint64_t kMain = StringHash64NoCase("MAIN");
    static const uint64_t kSide = StringHash64NoCase("SIDE");
    const uint8_t* at = in + kCompassBlockHeaderBytes;
    for (uint32_t i = 0; i < n; ++i, at += kCompassBlockMarkerBytes) {
        const uint64_t id = LoadLe64(at + 16);
        uint64_t iconClass = LoadLe64(at + 24);
        // Skipping is harmless to the walk, as the loop header still advances to the next record.
        if (iconClass == kMain || iconClass == kSide) continue; // the quests show theirs
        if (Compass_FindIconClass(iconClass) == nullptr) iconClass = CompassGlobals_DefaultIconClass();
        ShowMarker(id, iconClass);
        SetMarkerVisible(id, at[32] != 0);
    }
    auto& closedSet = closed.dictionary;
    for (uint32_t i = 0; i < k; ++i, at += 8) {
        const uint64_t id = LoadLe64(at);
        // Testing for the id first lets a duplicate pass quietly even when the set is full.
        if (!closedSet.Contains(id) && CountOf(closedSet) >= kCompassClosedMax) {
            tb::DebugPrintf("Compass: %u gateways are closed already, %016llx stays open\n",
                            kCompassClosedMax, static_cast<unsigned long long>(id));
            continue;
        }
        closedSet.InsertKey(id);
    }
    // Replaying oldest first leaves ringNext just past the newest record; after a full ring it has
    // wrapped to 0, again the oldest.
    for (uint32_t i = 0; i < ringRead; ++i, at += kCompassRingRecordBytes) {
        std::copy_n(at, kCompassRingRecordBytes, ring[ringNext]);
        ringCount = std::min(ringCount + 1, kCompassRingRecords);
        ringNext = (ringNext + 1) % kCompassRingRecords;
    }
    if (ours)
        RestoreState(LoadLe64(in + 8), LoadLe64(in + 16), in[24] != 0, in[25] != 0);
    else
        RestoreState(0, 0, true, false);
}
