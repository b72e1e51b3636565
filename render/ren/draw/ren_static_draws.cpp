/*
 * Turns groups of static geometry into draw packets in three stages. renGatherVisibleEntries picks
 * a detail record of each enabled group for each viewpoint and collects the entries it covers.
 * renCollectStaticDraws puts those entries through the cull tests of the views that use a gathered
 * viewpoint, and renBuildInstancedPackets sorts draw items by state and merges equal ones into
 * instanced draws. The first two add to sets that the caller has cleared, and the second reads the
 * masks left by the first, so their order is fixed.
 */
#include "render/ren/draw/ren_static_draws.h"

#include "core/memory/frame_allocator.h"
#include "render/ren/culling/ren_lod_select.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_instances.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kExponents[4] = {1.0f, 1.5f, 4.0f, 25.0f};
// View ids the static sets never draw for: 1, 2, 3, 7-15 and 32.
constexpr uint64_t kStaticViewIds = 0xFFFFFFFEFFFF0071ull;
constexpr uint32_t kMaxLodRecords = 64;

// Lists an entry once but records the viewpoint on each call. viewpointId has to be below 64,
// which renGatherVisibleEntries checks.
void AddEntry(renStaticVisibleSet* out, uint32_t entry, uint32_t viewpointId, float crossFade,
              float distanceFade) {
    if (entry >= kRenStaticMaxEntries) return;
    uint64_t& word = out->members[entry >> 6];
    const uint64_t bit = uint64_t{1} << (entry & 63);
    if ((word & bit) == 0) {
        word |= bit;
        out->entries[out->count++] = static_cast<uint16_t>(entry);
        // Clear leaves seenBy as it was, so the first insertion has to wipe the bits of the last
        // use.
        out->seenBy[entry] = 0;
    }
    out->seenBy[entry] |= uint64_t{1} << viewpointId;
    // The fade arrays hold ids 0-3 only; others draw unfaded.
    if (viewpointId < kRenStaticFadeViewpoints) {
        out->crossFade[viewpointId][entry] = crossFade;
        out->distanceFade[viewpointId][entry] = distanceFade;
    }
}

void AddRecord(renStaticVisibleSet* out, const renLodGroupRecord& record, const renStaticViewpoint& vp,
               const uint32_t* passFlags, uint32_t entryCount, float crossFade, float distanceFade) {
    const uint32_t end = std::min<uint32_t>(record.endEntry, entryCount);
    for (uint32_t e = record.firstEntry; e < end; ++e)
        if ((passFlags[e] & vp.passMask) != 0) AddEntry(out, e, vp.id, crossFade, distanceFade);
}

} // namespace

float renLodQualityExponent(int32_t preset, int32_t customLevel) {
    // Presets 1, 2 and 3 give exponents 1, 1.5 and 4; preset 4 takes its index from the custom
    // level.
    const int32_t index = preset == 4 ? customLevel : std::clamp(preset - 1, 0, 2);
    // The cast turns a negative custom level into a large number, so it lands on index 2 like any
    // level above 2.
    return kExponents[static_cast<uint32_t>(index) >= 2 ? 2 : index];
}

// Returns a record index, or -1 when the group is not drawn from this viewpoint. Distance is
// measured to the bounding sphere's surface, scaled, then remapped; outDistance gets the remapped
// value, which the fades use, and stays 0 on the early returns.
int32_t renLodGroup_SelectLod(const renLodGroup& g, const float viewpoint[3], float lodScale, float exponent,
                              float* outDistance) {
    *outDistance = 0.0f;
    if (g.count == 0 || g.records == nullptr) return -1;
    if (g.count == 1 && g.records[0].start == 0.0f && g.records[0].end == kRenLodUnbounded) return 0;
    const float dx = g.bounds[0] - viewpoint[0], dy = g.bounds[1] - viewpoint[1],
                dz = g.bounds[2] - viewpoint[2];
    float d = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) - g.bounds[3], 0.0f) * lodScale;
    if ((g.flags & kRenLodGroupMultiplier) != 0) d *= g.distanceMultiplier;
    // Only NaN differs from itself; it would slip through the range test below, since comparisons
    // with it are false.
    if (!(d == d)) return -1;
    const float nearLimit = g.records[0].start;
    const float farLimit = g.records[g.count - 1].end;
    if (d < nearLimit || d > farLimit) return -1;
    float remapped = d;
    // An exponent above 1 shortens distances between the limits and so holds nearer records for
    // longer. With limits 0 and 100, distance 65 and exponent 1.5, the result is about 52.4;
    // starts of 0, 30 and 60 then select record 1, where 65 itself would select record 2. Equal
    // limits are skipped, as they would divide by zero.
    if (farLimit > nearLimit)
        remapped =
            nearLimit + (farLimit - nearLimit) * std::pow((d - nearLimit) / (farLimit - nearLimit), exponent);
    *outDistance = remapped;
    // The scan runs from the last record down, so the first hit is the farthest start not beyond
    // the distance; this needs starts in ascending order.
    for (int32_t i = static_cast<int32_t>(g.count) - 1; i >= 0; --i)
        if (g.records[i].start <= remapped) return i;
    return -1;
}

// Returns the selected record when the request reports it resident, else what renNearestFlagged
// picks from the residency flags. Fades are set only in the first case; a substitute leaves both
// at 0.
int32_t renLodGroup_ChooseResident(const renLodGroup& g, int32_t lod, float distance,
                                   const renLodResidency& r, float* outCrossFade, float* outDistanceFade) {
    *outCrossFade = 0.0f;
    *outDistanceFade = 0.0f;
    if (lod < 0 || static_cast<uint32_t>(lod) >= g.count) return -1;
    const uint32_t count = std::min(g.count, kMaxLodRecords);
    const uint32_t l = static_cast<uint32_t>(lod);
    const bool resident = r.request == nullptr || r.request(r.context, g, l, distance);
    if (resident) {
        const uint16_t flags = r.firstFlags != nullptr ? r.firstFlags(r.context, g, l) : 0;
        // finerFollows says only that record l + 1 exists, which is the next one outwards in
        // distance. Cross-fading needs it and fading out needs it absent, so at most one of the
        // two applies.
        const bool finerFollows = l + 1 < g.count;
        const bool crossFade = (flags & kRenLodCrossFade) != 0 && finerFollows;
        const bool fadeOut = (flags & kRenLodFadeOut) != 0 && !finerFollows;
        if (crossFade || fadeOut) {
            *outCrossFade = renLodCrossFade(g.records[l].start, g.records[l].end, distance);
            // Fading into a record that is not there would show a hole.
            if (crossFade && r.resident != nullptr && !r.resident(r.context, g, l + 1)) *outCrossFade = 0.0f;
        } else if (l == 0 && (g.flags & kRenLodGroupNearFade) != 0) {
            const float start = g.fadeStart, end = g.records[0].end;
            // With a range of 10 to 30, a distance of 15 gives 0.25; an empty range leaves the
            // fade at 0.
            if (end > start) *outDistanceFade = (std::clamp(distance, start, end) - start) / (end - start);
        }
        return lod;
    }
    uint8_t ready[kMaxLodRecords];
    for (uint32_t i = 0; i < count; ++i)
        ready[i] = r.resident == nullptr || r.resident(r.context, g, i) ? 1 : 0;
    return renNearestFlagged(ready, lod, static_cast<int32_t>(count));
}

// Old per-entry values stay in their arrays; they count only once AddEntry has set the entry's
// bits again.
void renStaticVisibleSet::Clear() {
    count = 0;
    viewpointCount = 0;
    viewpointMask = 0;
    std::memset(members, 0, sizeof members);
}

void renGatherVisibleEntries(const renLodGroup* groups, uint32_t groupCount, const uint64_t* enabledGroups,
                             const renStaticViewpoint* viewpoints, uint32_t viewpointCount,
                             uint32_t setPassMask, const uint32_t* entryPassFlags, uint32_t entryCount,
                             float exponent, const renLodResidency& residency, renStaticVisibleSet* out) {
    entryCount = std::min(entryCount, kRenStaticMaxEntries);
    for (uint32_t v = 0; v < viewpointCount; ++v) {
        const renStaticViewpoint& vp = viewpoints[v];
        // A viewpoint is skipped when all its views have excluded ids, when it shares no pass with
        // the set, or when its id has no bit in the 64-bit masks.
        if ((vp.viewIdMask & kStaticViewIds) == 0 || (vp.passMask & setPassMask) == 0 || vp.id > 63) continue;
        bool used = false;
        for (uint32_t g = 0; g < groupCount; ++g) {
            // A null array enables every group; otherwise group 70 is bit 6 of word 1.
            if (enabledGroups != nullptr && (enabledGroups[g >> 6] >> (g & 63) & 1) == 0) continue;
            const renLodGroup& group = groups[g];
            float distance = 0.0f;
            const int32_t selected =
                renLodGroup_SelectLod(group, vp.position, vp.lodScale, exponent, &distance);
            if (selected < 0) continue;
            float crossFade = 0.0f, distanceFade = 0.0f;
            const int32_t lod =
                renLodGroup_ChooseResident(group, selected, distance, residency, &crossFade, &distanceFade);
            if (lod < 0) continue;
            used = true;
            AddRecord(out, group.records[lod], vp, entryPassFlags, entryCount, crossFade, distanceFade);
            // During a cross-fade both records are added: the selected one with 0.3, for example,
            // and the next with -0.3, the sign telling them apart.
            if (crossFade != 0.0f && static_cast<uint32_t>(lod) + 1 < group.count)
                AddRecord(out, group.records[lod + 1], vp, entryPassFlags, entryCount, -crossFade,
                          distanceFade);
        }
        // An id is listed once even if two viewpoints share it, and only if some group yielded a
        // record. renCollectStaticDraws ignores views whose viewpoint is not marked here.
        if (used && (out->viewpointMask >> vp.id & 1) == 0) {
            out->viewpointMask |= uint64_t{1} << vp.id;
            out->viewpointIds[out->viewpointCount++] = static_cast<uint16_t>(vp.id);
        }
    }
}

void renStaticDrawSet::Clear() {
    count = 0;
    viewCount = 0;
    viewMembers = 0;
    candidateCount = 0;
    std::memset(members, 0, sizeof members);
    std::memset(mainViewDrawn, 0, sizeof mainViewDrawn);
    std::memset(candidateMembers, 0, sizeof candidateMembers);
}

// Both caches must hold -1 before their first use, since -1 means not tested yet. rowCache is
// indexed by instance row and entryCache by entry.
void renCollectStaticDraws(const renStaticVisibleSet& visible, const renStaticDrawViewRecord* views,
                           uint32_t viewCount, uint32_t setPassMask, const renStaticEntryInfo* entries,
                           uint32_t entryCount, const renStaticCullTests& tests, int64_t* rowCache,
                           int64_t* entryCache, renStaticDrawSet* out) {
    viewCount = std::min(viewCount, kRenStaticMaxDrawViews);
    for (uint32_t w = 0; w < viewCount; ++w) {
        const renStaticDrawViewRecord& view = views[w];
        if (view.excludeStatic || view.viewpointId > 63 ||
            (visible.viewpointMask >> view.viewpointId & 1) == 0)
            continue;
        const uint32_t d = view.cascadeMask;
        const uint32_t e = view.passMask & setPassMask;
        const bool candidateView = view.viewId == 0 || view.viewId == 4 || view.viewId == 5;
        for (uint32_t i = 0; i < visible.count; ++i) {
            const uint32_t h = visible.entries[i];
            if (h >= entryCount) continue;
            const renStaticEntryInfo& info = entries[h];
            if ((info.passFlags & e) == 0 || (visible.seenBy[h] >> view.viewpointId & 1) == 0) continue;
            // A row shared by several views (or entries) is tested once in the job.
            int64_t& row = rowCache[info.instanceRow];
            // With a cascade mask, a cached result answers by its bits: 0x6 shows the row to mask
            // 0x2 and hides it from 0x1. A mask of 0 always runs the test. The 64-bit cache keeps
            // a result with all 32 bits set, 4294967295, distinct from -1.
            bool shown = d != 0 && row != -1 ? (d & static_cast<uint32_t>(row)) != 0
                                             : tests.instance(tests.context, info.instanceRow, view, &row);
            if (!shown) continue;
            // The entry's own test runs only after its row has passed, so a hidden row spares the
            // tests of its entries.
            int64_t& own = entryCache[h];
            shown = d != 0 && own != -1 ? (d & static_cast<uint32_t>(own)) != 0
                                        : tests.entry(tests.context, h, view, &own);
            if (!shown) continue;
            const uint64_t bit = uint64_t{1} << (h & 63);
            if ((out->members[h >> 6] & bit) == 0) {
                out->members[h >> 6] |= bit;
                out->entries[out->count++] = static_cast<uint16_t>(h);
                // renStaticDrawSet::Clear does not touch viewMask, so the first view to show the
                // entry resets it.
                out->viewMask[h] = 0;
            }
            if ((out->viewMembers >> w & 1) == 0) {
                out->viewMembers |= uint64_t{1} << w;
                out->views[out->viewCount++] = static_cast<uint16_t>(w);
            }
            out->viewMask[h] |= uint64_t{1} << w;
            if (view.viewId == 0) out->mainViewDrawn[h >> 6] |= bit;
            // Bits 8 and 9 of rowFlags together have to equal 1: 0x100 qualifies, 0x300 does not.
            const bool rowCandidate = view.secondary && (info.rowFlags >> 8 & 3) == 1 && !info.materialBit3;
            if ((candidateView || rowCandidate) && (out->candidateMembers[h >> 6] & bit) == 0) {
                out->candidateMembers[h >> 6] |= bit;
                out->candidates[out->candidateCount++] = static_cast<uint16_t>(h);
            }
        }
    }
}

void renSortByBatchKey(renDrawItem** items, uint32_t count) {
    // Keys beside their items, so the sort reads no item (they lie 384 bytes apart), in a
    // least-significant-digit radix sort: stable, so every worker count builds the same packets.
    struct Keyed {
        uint64_t key;
        renDrawItem* item;
    };
    Keyed local[2][kRenStaticMaxEntries]; // a set's entries fit; longer lists take the thread's buffer
    thread_local std::vector<Keyed> spill;
    Keyed* from = local[0];
    Keyed* to = local[1];
    if (count > kRenStaticMaxEntries) {
        if (spill.size() < 2 * size_t{count}) spill.resize(2 * size_t{count});
        from = spill.data();
        to = spill.data() + count;
    }
    // These gather the bits set in every key and in at least one key, so their difference marks
    // the bits that vary. Keys 0x1234 and 0x1256 differ only in the lowest byte, so one pass of
    // eight runs.
    uint64_t all = ~uint64_t{0}, any = 0;
    for (uint32_t i = 0; i < count; ++i) {
        renDrawItem* item = items[i];
        // A key of 0 means not computed yet; the result is stored in the item because
        // renBuildInstancedPackets compares the same field.
        if (item->batchKey == 0) item->batchKey = renDrawItem::StateHash(*item);
        from[i] = Keyed{item->batchKey, item};
        all &= item->batchKey;
        any |= item->batchKey;
    }
    for (uint32_t shift = 0; shift < 64; shift += 8) {
        if (((any ^ all) >> shift & 0xFF) == 0) continue; // every key has this byte: no pass
        uint32_t offsets[256] = {};
        for (uint32_t i = 0; i < count; ++i) ++offsets[from[i].key >> shift & 0xFF];
        uint32_t sum = 0;
        // Turns counts into start positions: 2, 3, 1 becomes 0, 2, 5.
        for (uint32_t& o : offsets) {
            const uint32_t n = o;
            o = sum;
            sum += n;
        }
        // Going forward keeps equal bytes in their earlier order, on which the passes over higher
        // bytes depend.
        for (uint32_t i = 0; i < count; ++i) to[offsets[from[i].key >> shift & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    for (uint32_t i = 0; i < count; ++i) items[i] = from[i].item;
}

void renBuildInstancedPackets(renDrawItem** items, uint32_t count, const renStaticDrawView* views,
                              uint32_t viewCount, renInstancedPacketStats* out) {
    renInstancedPacketStats stats{};
    renSortByBatchKey(items, count);
    renDrawItem** accepted =
        count > 0 ? static_cast<renDrawItem**>(FrameBlockAllocator::Alloc(count * sizeof(renDrawItem*), 8))
                  : nullptr;
    if (count > 0 && accepted == nullptr) {
        stats.refused = count;
        if (out != nullptr) *out = stats;
        return;
    }
    for (uint32_t v = 0; v < viewCount; ++v) {
        const renStaticDrawView& view = views[v];
        uint32_t n = 0;
        // Filtering keeps the sorted order, so items with equal keys stay next to each other for
        // the run search below.
        for (uint32_t i = 0; i < count; ++i)
            if (view.bucket == nullptr || renDrawItem::AcceptedBy(*view.bucket, *items[i]))
                accepted[n++] = items[i];
        if (n == 0) continue;
        if (n < 2 || (view.packet.sortFlags & 0x2) != 0) {
            for (uint32_t i = 0; i < n; ++i) {
                if (renDrawItem::BuildDrawPacket(accepted[i], nullptr, view.packet, view.passBit, nullptr,
                                                 nullptr, 1))
                    ++stats.packets, ++stats.instances;
                else
                    ++stats.refused;
            }
            continue;
        }
        // One block covers the whole view, and a refusal drops all n of its items, since nothing
        // partial is reserved.
        const renInstanceReservation block = renReserveInstances(n);
        if (block.cpu == nullptr) {
            stats.refused += n;
            continue;
        }
        auto* records = static_cast<uint8_t*>(block.cpu);
        for (uint32_t i = 0; i < n; ++i) {
            renDrawItem& item = *accepted[i];
            // Copies, because the orientation depends on this view's camera and the item is used
            // again for the next view.
            Mat44 world = item.world, previous = item.prevWorld;
            const bool screenFacing = (item.stateFlags & (1u << 1)) != 0;
            const bool turning = (item.stateFlags & (1u << 2)) != 0;
            if ((screenFacing || turning) && view.packet.camera != nullptr) {
                renDrawItem::OrientToCamera(&world, screenFacing, turning, *view.packet.camera);
                renDrawItem::OrientToCamera(&previous, screenFacing, turning,
                                            view.packet.prevCamera != nullptr ? *view.packet.prevCamera
                                                                              : *view.packet.camera);
            }
            renWriteInstanceRecord(records + size_t{i} * kRenInstanceBytes, item, world, previous);
        }
        for (uint32_t first = 0; first < n;) {
            // Keys A, A, B give one packet of two instances and one of a single instance.
            const uint64_t key = accepted[first]->batchKey;
            uint32_t end = first + 1;
            while (end < n && accepted[end]->batchKey == key) ++end;
            renRenderStateBlock* constants =
                renDrawItem::BuildRenderState(accepted[first], block.buffer, nullptr);
            if (constants != nullptr) {
                // The index travels as raw bits in a float field: block start 100 and run start 2
                // store the bits of the integer 102, not the value 102.0.
                constants->instanceValue = std::bit_cast<float>(static_cast<uint32_t>(block.first) + first);
                if (renDrawItem::BuildDrawPacket(accepted[first], constants, view.packet, view.passBit,
                                                 nullptr, block.buffer, end - first)) {
                    ++stats.packets;
                    stats.instances += end - first;
                } else {
                    // A failed run counts as one here, whereas a refused reservation counts each
                    // item.
                    ++stats.refused;
                }
            } else {
                ++stats.refused;
            }
            first = end;
        }
    }
    if (out != nullptr) *out = stats;
}
