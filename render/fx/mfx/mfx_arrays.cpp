/*
 * Owns the module's global arrays and the audio-filtering table, which other code reaches through
 * the functions below. Building the table converts the rows, sorts them by id and then drops
 * repeats, in that order, because the lookups are binary searches over strictly ascending ids. A
 * lookup that finds nothing answers with the fallback pair, or -1 for an index. Nothing here
 * locks, so a rebuild or a snapshot must not overlap a reader of the same data.
 */
#include "render/fx/mfx/mfx_arrays.h"

#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "resources/wad_data_view.h"

#include <algorithm>

namespace {

MfxActiveFilters g_activeFilters;
MfxFilterRequests g_filterRequests;
MfxCollisions g_oneObject;
MfxPairCollisions g_twoObject;

struct AudioFilterRow {
    int16_t id;
    MfxAudioFilter filter;
};

struct AudioFilterTable {
    AudioFilterRow rows[kMfxAudioFilterIds];
    int32_t count = 0;
    MfxAudioFilter fallback{0.0f, 0.0f};
} g_audio;

MfxAudioFilter FilterOf(const dc::tMFXAudioFilteringParameters& p) {
    return {HalfToFloat(p.PerJointCooldown.bits), HalfToFloat(p.ImpulseThreshold.bits)};
}

} // namespace

// An index outside the count is ignored. With 5 entries, removing 1 moves entry 4 to index 1, so a
// loop that removes as it walks must look at the same index again.
void MfxActiveFilters::RemoveAt(int32_t index) {
    if (index < 0 || index >= count_) return;
    --count_;
    if (index != count_) entries_[index] = entries_[count_];
}

int32_t MfxActiveFilters::Find(const MfxFilterEntry& entry) const {
    for (int32_t i = 0; i < count_; ++i) {
        const MfxFilterEntry& e = entries_[i];
        if (e.source == entry.source && e.idB == entry.idB && e.idA == entry.idA) return i;
    }
    return -1;
}

MfxActiveFilters& mfx_ActiveFilters() {
    return g_activeFilters;
}
MfxFilterRequests& mfx_FilterRequests() {
    return g_filterRequests;
}
MfxCollisions& mfx_OneObjectCollisions() {
    return g_oneObject;
}
MfxPairCollisions& mfx_TwoObjectCollisions() {
    return g_twoObject;
}

// Copies only: the live arrays keep their entries and counts until something clears them.
void mfx_SnapshotCollisions() {
    g_oneObject.Snapshot();
    g_twoObject.Snapshot();
}

void mfx_BuildAudioFilterTable(const dc::tMFXGlobal* global, const WadDataView& view) {
    g_audio.count = 0;
    // Reset before the null return, so a missing global block leaves no pair of an earlier table
    // behind.
    g_audio.fallback = MfxAudioFilter{0.0f, 0.0f};
    if (global == nullptr) return;
    g_audio.fallback = FilterOf(global->DefaultAudioFilteringParameters);
    uint32_t count = 0;
    const auto* list = view.Elements(global->MFXAudioFilteringParameters, &count);
    if (count > uint32_t(kMfxAudioFilterIds)) {
        tb::DebugPrintf("MFX_Global: %u audio-filtering entries, the first %d kept\n", count,
                        kMfxAudioFilterIds);
        count = kMfxAudioFilterIds;
    }
    for (uint32_t i = 0; i < count; ++i)
        g_audio.rows[i] = AudioFilterRow{list[i].MFXSwitch, FilterOf(list[i])};
    g_audio.count = int32_t(count);
    // Needs the count set first, as the sort clamps its range to it. Rows 7, 3, 7 become 3, 7, 7
    // in a stable order, so the loop below keeps the earlier 7 and ends with two rows.
    mfx_SortMaterialIds(g_audio.count);
    // A repeated id would make the binary search pick either row: the first one stays.
    int32_t kept = 0;
    for (int32_t i = 0; i < g_audio.count; ++i) {
        if (kept > 0 && g_audio.rows[kept - 1].id == g_audio.rows[i].id) continue;
        g_audio.rows[kept++] = g_audio.rows[i];
    }
    if (kept != g_audio.count)
        tb::DebugPrintf("MFX_Global: %d repeated audio-filtering ids, the first row of each kept\n",
                        g_audio.count - kept);
    g_audio.count = kept;
}

void mfx_SortMaterialIds(int32_t end) {
    end = std::clamp(end, 0, g_audio.count);
    std::stable_sort(g_audio.rows, g_audio.rows + end,
                     [](const AudioFilterRow& a, const AudioFilterRow& b) { return a.id < b.id; });
}

MfxAudioFilter mfx_FindAudioFilter(int16_t switchId) {
    const AudioFilterRow* begin = g_audio.rows;
    const AudioFilterRow* end = begin + g_audio.count;
    const AudioFilterRow* at = std::lower_bound(
        begin, end, switchId, [](const AudioFilterRow& row, int16_t id) { return row.id < id; });
    // The search stops at the first id not below the wanted one: with rows 3 and 7, id 5 lands on
    // 7, so equality must be checked before the row is used.
    return at != end && at->id == switchId ? at->filter : g_audio.fallback;
}

int32_t mfx_AudioFilterIndex(int16_t switchId) {
    const AudioFilterRow* begin = g_audio.rows;
    const AudioFilterRow* end = begin + g_audio.count;
    const AudioFilterRow* at = std::lower_bound(
        begin, end, switchId, [](const AudioFilterRow& row, int16_t id) { return row.id < id; });
    return at != end && at->id == switchId ? int32_t(at - begin) : -1;
}

MfxAudioFilter mfx_AudioFilterAt(int32_t index) {
    return index >= 0 && index < g_audio.count ? g_audio.rows[index].filter : g_audio.fallback;
}

int32_t mfx_AudioFilterCount() {
    return g_audio.count;
}

void mfxRequest_Copy(mfxRequest* destination, const mfxRequest& source) {
    *destination = source;
}

void mfxTimedRequest_Copy(mfxTimedRequest* destination, const mfxTimedRequest& source) {
    mfxRequest_Copy(&destination->request, source.request);
    destination->kind = source.kind;
    destination->word = source.word;
    for (int i = 0; i < 4; ++i) destination->times[i] = source.times[i];
}
