// The texture streamer's frame update: quality, the pause-menu mode, planning loads for the
// "TexStream" reader, and giving memory back by reduction and eviction.
#include "core/memory/texture_page_pool.h"
#include "core/system/debug_output.h"
#include "filesystem/sys_file.h"
#include "render/streaming/texture_streamer.h"
#include "render/textures/texture_server.h"
#include "shim/kdx/gpu_address.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Decides which streamed textures gain or lose mips, and moves their pages accordingly. Update
// applies quality and pause mode, takes the frame's requests and calls Plan, which works only
// while the reader is idle: it finishes the last batch, ranks candidates, cuts other textures to
// make room and submits the next batch. A slot's target carries a load from one batch to the next:
// set on admission, confirmed when commands are emitted, read again when the load is finished or
// undone. Cuts to textures still in use are deferred through retired_. EvictForPages is a separate
// way in, for a caller that needs pages within a time budget.
uint64_t SteadyMicroseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool LodManagerWaiting() {
    renStreamedLodManager* lod = renStreamedLodManager_Get();
    renPageVector pages{};
    // No LOD manager counts as not waiting. The page vector is filled only because the call needs
    // one.
    return lod != nullptr && lod->GetWaitingPages(&pages);
}

// A pack's size, asked of the file layer once per pack.
uint64_t g_packBytes[kTexPackMaxTocs];
bool g_packKnown[kTexPackMaxTocs];

uint64_t PackFileBytes(void*, uint16_t tocIndex) {
    if (tocIndex >= kTexPackMaxTocs) return 0;
    if (!g_packKnown[tocIndex]) {
        // Set before the attempt, so a failure is remembered too: the size stays 0, the message
        // prints once and the file is not tried again.
        g_packKnown[tocIndex] = true;
        char path[kTexStreamNameBytes];
        sysFile file;
        if (!renTexPlan_PackPath(tocIndex, path, sizeof path)) {
            tb::DebugPrintf(
                "renTextureStreamer: pack %u has no path under the mount root (a name refused, or "
                "%d bytes or more); its textures are not streamed\n",
                tocIndex, kTexStreamNameBytes);
        } else if (file.OpenPath(path, kSysFileSynchronous, 0)) {
            g_packBytes[tocIndex] = file.GetSize();
            file.Close();
        } else {
            tb::DebugPrintf("renTextureStreamer: pack %u (\"%s\") cannot be opened; its textures are not "
                            "streamed\n",
                            tocIndex, path);
        }
    }
    return g_packBytes[tocIndex];
}

// The first pack of a chain whose size is unknown (its file could not be found or named), or
// -1: such a chain is no bad chain.
int32_t UnreadablePack(const TexPackRecord* first, const renTexPackSizes& sizes) {
    // The count bounds the walk, so a chain that loops back on itself still ends.
    int32_t walked = 0;
    for (const TexPackRecord* c = first; c != nullptr && ++walked <= kTexPlanMaxChunks;
         c = TexPackRecord_Next(c))
        if (sizes.size == nullptr || sizes.size(sizes.context, c->tocIndex) == 0) return c->tocIndex;
    return -1;
}

kdx::Tlx::Texture DescriptorOf(const renTexture* record) {
    kdx::Tlx::Texture d;
    // Copied out byte by byte, so the descriptor may lie at any alignment behind the platform
    // prefix.
    std::memcpy(&d, record->platform + sizeof(TexturePlatformPrefix), sizeof d);
    return d;
}

uint32_t PagesAbove(const renStreamedTex& t, int32_t k) {
    const uint32_t keep = t.PagesFor(k);
    // Compared before subtracting, as both counts are unsigned and a slot with fewer pages than k
    // mips need would wrap.
    return t.committedPages > keep ? t.committedPages - keep : 0;
}

} // namespace

// Quality.

renTexQuality renTexQuality_For(int32_t level, uint32_t dedicatedMiB, uint32_t total) {
    // Rounds up to an even MiB count, in 64 bits so that the + 1 cannot wrap. Example: 3999 MiB
    // gives 4000, 16000 pages and an extra of 1664; with a total of 8192, h is 6528, and level 2
    // allows 1664 + 1632 + 408 = 3704 pages.
    const uint64_t v = (uint64_t{dedicatedMiB} + 1) & ~uint64_t{1};
    const auto pages = static_cast<int64_t>(std::min<uint64_t>(4 * v, 16384));
    const int64_t extra = pages < 16384 ? pages - 14336 : 0;
    // Unsigned, as the count it mirrors: below 3.5 GiB the extra is negative and h grows.
    const auto h = static_cast<uint32_t>(static_cast<int64_t>(total) - extra);
    int64_t allowance = 0;
    renTexQuality q{};
    // Levels outside 0..4 take the nearest end; level 4 is the default case and has no allowance.
    switch (std::clamp(level, 0, 4)) {
    case 0:
        q.bias = -2;
        allowance = extra + h / 2 + h / 8;
        if (h >= 4096) allowance = std::min<int64_t>(allowance, h);
        break;
    case 1:
        q.bias = -1;
        allowance = std::min<int64_t>(extra + 2 * (h / 4), h);
        break;
    case 2:
        q.bias = 0;
        allowance = std::min<int64_t>(extra + h / 4 + h / 16, h);
        break;
    case 3:
        q.bias = 1;
        allowance = std::min<int64_t>(extra + h / 4 - (h / 4) / 6, h);
        break;
    default:
        q.bias = 2;
        allowance = 0;
        break;
    }
    // A negative sum must become 0 before the unsigned cast. Example: 2048 MiB with a total of
    // 8192 gives extra -6144 and h 14336, so level 2 comes to -6144 + 3584 + 896 = -1664.
    q.allowance = static_cast<uint32_t>(std::max<int64_t>(allowance, 0));
    return q;
}

void renTextureStreamer::ApplyQuality() {
    if (quality_ != appliedQuality_) {
        appliedQuality_ = quality_;
        const uint32_t total = memory_.budget != nullptr ? memory_.budget->capacity : 0;
        const uint32_t v = dedicatedMiB_ != nullptr ? dedicatedMiB_() : 0;
        const renTexQuality q = renTexQuality_For(quality_, v, total);
        SetBias(q.bias);
        allowance_ = q.allowance;
    }
    const int64_t free = memory_.budget != nullptr ? memory_.budget->count : 0;
    // Worked out on every call, as the free count moves from frame to frame while the allowance
    // changes only with the level. With 3000 free, 3704 allowed and reservations of 200 and 100,
    // 2700 pages are spare.
    sparePages_ = std::min<int64_t>(free, allowance_) - reservedPages_[0] - reservedPages_[1];
    if (bias_ == appliedBias_) return;
    appliedBias_ = bias_;
    // Everything streamed at the old bias goes back to its base and streams again.
    for (int32_t i = activeCount_ - 1; i >= 0; --i) {
        renStreamedTex* slot = &slots_[active_[i]];
        const renTexture* first = slot->UserAt(0);
        // A slot in flight is skipped because the reader may still be writing into its committed
        // pages.
        if (slot->built == 0 || slot->pending != 0 || IsInFlight(slot) || (slot->flags & kStexForced) != 0 ||
            (first != nullptr && (first->flags & kTexForced) != 0))
            continue;
        uint32_t freed = 0;
        uint32_t pending = 0;
        ReduceTexture(&freed, slot, 0, &pending);
    }
}

// Pause mode.

void renTextureStreamer::EnterPauseMenuMode() {
    // Lowers wanted on up to 160 MiB of textures when pause mode begins. Listed slots that are not
    // cut get kStexPauseKeep, which makes RankEvictable pass them over while the mode lasts.
    uint16_t list[kTexStreamSlotCount];
    int32_t n = 0;
    for (int32_t i = 0; i < activeCount_; ++i) {
        renStreamedTex& t = slots_[active_[i]];
        t.flags &= static_cast<uint16_t>(~kStexPauseKeep);
        if (IsEvictable(&t) && (PagesAbove(t, t.wanted) > 0 || IsCharacterTexture(&t)))
            list[n++] = active_[i];
    }
    const uint32_t frame = renStreamingFrame();
    // Character textures sort to the end, and within each part the slot that ComparePriority puts
    // first stays in front. The loop below walks from the end, so character textures are cut
    // first.
    std::stable_sort(list, list + n, [&](uint16_t a, uint16_t b) {
        const bool ca = IsCharacterTexture(&slots_[a]);
        const bool cb = IsCharacterTexture(&slots_[b]);
        if (ca != cb) return !ca;
        return renStreamedObj::ComparePriority(slots_[a], slots_[b], 0, frame) == 0;
    });
    constexpr uint64_t kLimit = 0xA000000;
    uint64_t total = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        renStreamedTex& t = slots_[list[i]];
        if (total >= kLimit) {
            t.flags |= kStexPauseKeep;
            continue;
        }
        int32_t w = t.wanted;
        // Brings a forced slot's 16 down to its real mip count. With 11 mips, m becomes 10 and one
        // mip is given up; from 16 it would be 15, which frees nothing.
        if ((t.flags & kStexForced) != 0 && w == 16) w = std::min<int32_t>(16, t.gpu.mipCount);
        const int32_t m = w < 2 ? 0 : w - 1;
        const uint64_t bytes = uint64_t{PagesAbove(t, m)} * kStreamedTexPageBytes;
        // A cut that would pass the limit is skipped, not shortened. At 150 MiB a 12 MiB cut is
        // refused, yet a later one of 8 MiB is still taken.
        if (m < t.ResidentCount() && bytes != 0 && total + bytes <= kLimit) {
            t.wanted = static_cast<uint8_t>(m);
            total += bytes;
        } else {
            t.flags |= kStexPauseKeep;
        }
    }
}

void renTextureStreamer::SetAllForcedToFull() {
    // EnterPauseMenuMode may have lowered wanted on forced slots; this restores it. The value can
    // exceed a texture's mip count, so the planning code takes the smaller of the two.
    for (int32_t i = 0; i < activeCount_; ++i)
        if ((slots_[active_[i]].flags & kStexForced) != 0) slots_[active_[i]].wanted = kStreamedTexMaxMips;
}

// The update.

void renTextureStreamer::Update(const uint64_t* requests, int32_t count) {
    ApplyQuality();
    const int32_t mode = inPauseMenu_ || pauseForceBits_ != 0 ? 1 : 0;
    // The switch work runs only in the frame where the mode changes, since it rewrites wanted and
    // the keep flags.
    if (mode != mode_) {
        SetMode(mode);
        if (mode == 1) {
            EnterPauseMenuMode();
        } else {
            SetAllForcedToFull();
        }
    }
    ProcessRequests(requests, count);
    ReleaseRetired();
    Plan();
    // Runs after Plan, which reads these bits. A plain request lasts one update, even one in which
    // the reader was busy and nothing was planned; forced slots keep their bit and stay
    // candidates.
    for (int32_t w = 0; w < kTexStreamSlotWords; ++w) {
        uint64_t bits = requested_.words[w];
        while (bits != 0) {
            const int32_t index = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            if ((slots_[index].flags & kStexForced) == 0) requested_.Clear(index);
        }
    }
    // Last, so that the ages and priorities worked out above use one frame number.
    renAdvanceStreamingFrame();
}

// Planning.

int32_t renTextureStreamer::CollectCandidates(uint16_t* out, int32_t capacity) {
    int32_t n = 0;
    for (int32_t w = 0; w < kTexStreamSlotWords && n < capacity; ++w) {
        uint64_t bits = requested_.words[w];
        while (bits != 0 && n < capacity) {
            // The lowest set bit gives the slot: word 2, bit 5 is slot 133. The next line clears
            // that bit, and the loop condition keeps zero away from __builtin_ctzll, which is
            // undefined for it.
            const int32_t index = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            const renStreamedTex& t = slots_[index];
            if (t.userCount == 0 || retired_.Test(index)) continue;
            if (mode_ == 1 && (t.flags & kStexCharacter) == 0) continue;
            // Wanted is capped at the mip count: a slot wanting 16 of its 11 mips with 11 resident
            // is complete and no candidate.
            if (t.ResidentCount() < std::min<int32_t>(t.wanted, t.gpu.mipCount))
                out[n++] = static_cast<uint16_t>(index);
        }
    }
    const uint32_t frame = renStreamingFrame();
    std::stable_sort(out, out + n, [&](uint16_t a, uint16_t b) {
        return renStreamedObj::ComparePriority(slots_[a], slots_[b], 0, frame) == 0;
    });
    return n;
}

// Sends every record of the slot back to the texture it was loaded with. The resident count and
// the pages are left alone; FinishLoads, for one, deals with both before calling this.
void renTextureStreamer::ResetRecords(renStreamedTex* slot) {
    slot->wanted = 0;
    slot->fade = 0x3C00;
    slot->ReleasePreviousTexture();
    for (int32_t i = 0; i < slot->userCount; ++i)
        if (renTexture* record = slot->UserAt(i)) renTexture_Rebind(record, record->loadTime);
    slot->RefreshForced();
    slot->lastUse = renStreamingFrame();
}

void renTextureStreamer::ShowMips(renStreamedTex* slot, int32_t keep) {
    slot->wanted = static_cast<uint8_t>(std::min<int32_t>(slot->wanted, keep));
    slot->resident = static_cast<uint8_t>(keep);
    // The mips kept are the smallest ones, at the end of the chain: with lastMip 10 and keep 4 the
    // first resident mip is 7.
    slot->gpu.firstResidentMip = static_cast<uint8_t>(std::max(int32_t{slot->gpu.lastMip} + 1 - keep, 0));
    slot->fade = 0x3C00;
    if (!slot->RebuildGpuTexture()) {
        // Nothing to show the cut range with: the records sample their own textures.
        for (int32_t i = 0; i < slot->userCount; ++i)
            if (renTexture* record = slot->UserAt(i)) renTexture_Rebind(record, record->loadTime);
        slot->lastUse = renStreamingFrame();
        return;
    }
    // Released only once the rebuild has succeeded; the records are then pointed at the new
    // descriptor.
    slot->ReleasePreviousTexture();
    for (int32_t i = 0; i < slot->userCount; ++i)
        if (renTexture* record = slot->UserAt(i)) renTexture_Rebind(record, slot->gpu);
    slot->RefreshForced();
    slot->lastUse = renStreamingFrame();
}

// Takes a slot out of the in-flight list and gives back the pages committed for the load, down to
// what was resident before it. Loops over inFlight_ must not step on after this call, as the list
// has shrunk.
void renTextureStreamer::UndoLoad(renStreamedTex* slot) {
    slot->target = 0;
    ClearInFlight(slot);
    if (slot->ResidentCount() <= 0) {
        DecommitToMips(slot, 0);
    } else {
        DecommitToMips(slot, slot->ResidentCount());
    }
}

void renTextureStreamer::FinishLoads() {
    for (int32_t i = 0; i < inFlightCount_;) {
        renStreamedTex* slot = &slots_[inFlight_[i]];
        const int32_t before = inFlightCount_;
        // A slot retired while loading is not shown; it stays in retired_, and its pages are not
        // touched here.
        if (IsRetired(slot)) {
            slot->target = 0;
            ClearInFlight(slot);
            continue;
        }
        const int32_t target = slot->target;
        slot->target = 0;
        // IsWanted describes the reader's last batch and may be read only while the reader is
        // idle, which Plan has checked.
        const bool failed = !reader_.IsWanted(slot) || target == 0;
        ClearInFlight(slot);
        if (failed) {
            // A texture that could not load gives every page back and shows its base.
            DecommitToMips(slot, 0);
            slot->resident = 0;
            ResetRecords(slot);
        } else if (slot->userCount == 0) {
            ResetRecords(slot);
            // Its last user went away during the load, so there is nobody to show it to and the
            // slot is queued to give its pages back.
            retired_.Set(SlotIndex(slot));
        } else {
            // Read before firstResidentMip changes, so that the message can give the old and the
            // new count.
            const int32_t previous = slot->ResidentCount();
            slot->gpu.firstResidentMip = slot->plannedFirstMip;
            slot->resident = static_cast<uint8_t>(slot->ResidentCount());
            if (slot->RebuildGpuTexture()) {
                slot->ReleasePreviousTexture();
                for (int32_t u = 0; u < slot->userCount; ++u)
                    if (renTexture* record = slot->UserAt(u)) renTexture_Rebind(record, slot->gpu);
                slot->flags = static_cast<uint16_t>((slot->flags | kStexFadeSet) & ~kStexShowAtOnce);
                ++loadsDone_;
                tb::DebugPrintf("renTextureStreamer: texture %016llx streamed %d -> %d of %d mips\n",
                                static_cast<unsigned long long>(slot->key), previous, slot->ResidentCount(),
                                int32_t{slot->gpu.mipCount});
            } else {
                // One past the last mip means that none is resident: 11 when lastMip is 10.
                slot->gpu.firstResidentMip = static_cast<uint8_t>(slot->gpu.lastMip + 1);
                DecommitToMips(slot, 0);
                slot->resident = 0;
                ResetRecords(slot);
            }
        }
        // After a removal the same index can hold a slot not yet looked at, so i moves only when
        // the list kept its length.
        if (inFlightCount_ == before) ++i;
    }
}

void renTextureStreamer::AdmitCandidates(const uint16_t* candidates, int32_t count) {
    static uint16_t evictable[kTexStreamSlotCount];
    uint32_t pending = 0;
    int32_t evictCount = RankEvictable(evictable, kTexStreamSlotCount, &pending);
    int64_t free = memory_.budget != nullptr ? memory_.budget->count : 0;
    // The limit is on candidates looked at, including those skipped or found not to fit.
    for (int32_t c = 0; c < std::min(count, kTexStreamMaxInFlight); ++c) {
        renStreamedTex* slot = &slots_[candidates[c]];
        const int32_t want = std::min<int32_t>(slot->wanted, slot->gpu.mipCount);
        const uint32_t forWanted = slot->PagesFor(want);
        const int64_t need = forWanted > slot->committedPages ? forWanted - slot->committedPages : 0;
        if (need == 0 || slot->userCount == 0) continue;
        // Pages that will come back later count here, so no more textures are cut than needed.
        // With need 10 and free 4, a cut giving 3 now and 5 later ends the loop at 7 + 5, though
        // the candidate must still wait.
        while (need > free + pending && evictCount > 0) {
            // Taken from the end, where RankEvictable puts the slots to give up first.
            renStreamedTex* other = &slots_[evictable[--evictCount]];
            if (other == slot || other->pending != 0 || IsInFlight(other) || other->committedPages == 0)
                continue;
            uint32_t freed = 0;
            uint32_t later = 0;
            ReduceTexture(&freed, other, other->wanted, &later);
            free += freed;
            pending += later;
        }
        const bool fits = need <= free;
        // Charged even when the candidate does not fit, so that lower-ranked ones cannot use up
        // the pages it is waiting for.
        free = std::max<int64_t>(free - need, 0);
        if (!fits) continue;
        if (!MarkInFlight(slot)) break;
        slot->target = static_cast<uint8_t>(want);
    }
}

void renTextureStreamer::EmitCommands() {
    static renTexBatch batch;
    static renTexStreamCmd commands[kTexStreamCommands];
    batch = renTexBatch{};
    const renTexPackSizes sizes =
        packSizes_.size != nullptr ? packSizes_ : renTexPackSizes{&PackFileBytes, nullptr};
    for (int32_t i = 0; i < inFlightCount_;) {
        renStreamedTex* slot = &slots_[inFlight_[i]];
        renTexture* first = slot->UserAt(0);
        const int32_t want = slot->target;
        // Cleared here and set again only when the load goes ahead, so each early exit leaves no
        // target behind.
        slot->target = 0;
        const bool noData =
            first == nullptr || first->packEntry == nullptr || (first->flags & kTexResourceBit) != 0;
        const TexPackRecord* chunks[kTexPlanMaxChunks];
        int32_t target = 0;
        const int32_t n = noData ? -1
                                 : renTexPlan_SelectChunks(TexPackEntry_FirstRecord(first->packEntry),
                                                           slot->ResidentCount(), want, slot->gpu.mipCount,
                                                           sizes, chunks, &target);
        // A negative count means the chain cannot be used at all, so the records lose their
        // streamed and forced flags as well as this load.
        if (n < 0) {
            const int32_t unreadable =
                noData ? -1 : UnreadablePack(TexPackEntry_FirstRecord(first->packEntry), sizes);
            if (unreadable >= 0)
                tb::DebugPrintf(
                    "renTextureStreamer: texture %016llx: pack %d of its chain cannot be read; not "
                    "streamed\n",
                    static_cast<unsigned long long>(slot->key), unreadable);
            else if (!noData)
                tb::DebugPrintf("renTextureStreamer: texture %016llx has a bad chunk chain; not streamed\n",
                                static_cast<unsigned long long>(slot->key));
            for (int32_t u = 0; u < slot->userCount; ++u)
                if (renTexture* record = slot->UserAt(u)) record->flags &= ~(kTexStreamed | kTexForced);
            slot->flags &= static_cast<uint16_t>(~kStexForced);
            UndoLoad(slot);
            continue;
        }
        if (n == 0 || target <= slot->ResidentCount()) {
            UndoLoad(slot);
            continue;
        }
        // Limits first, so that a texture left for a later frame commits nothing.
        if (!batch.Admit(slot, chunks, n, nullptr, DescriptorOf(first))) {
            UndoLoad(slot);
            continue;
        }
        // A partial commit is no use: the texture leaves the batch and its new pages go back.
        // DropLast removes the latest admission, so it must come before the next Admit.
        if (slot->CommitForMips(target, memory_) < slot->PagesFor(target) || slot->memory == nullptr) {
            batch.DropLast();
            UndoLoad(slot);
            continue;
        }
        // Admit was given no destination, because the slot's memory is certain only after the
        // commit.
        batch.SetLastDestination(slot->memory);
        // The first mip the committed pages hold whole.
        const kdx::Tlx::Texture d = DescriptorOf(first);
        int32_t m = std::max(int32_t{slot->gpu.lastMip} - target + 1, 0);
        uint64_t offset = 0;
        uint64_t size = 0;
        if (kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(&offset, &size, &d, static_cast<uint32_t>(m),
                                                                0) == kdx::Tlx::kStatusSuccess) {
            // Start of the page in which mip m begins. If mip 7 starts at 2.5 pages the floor is
            // 2; mip 6 at 2.1 pages is then taken in, mip 5 at 1 page is not, and m ends at 6.
            const uint64_t floor = offset / kStreamedTexPageBytes * kStreamedTexPageBytes;
            while (m > 0 &&
                   kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(
                       &offset, &size, &d, static_cast<uint32_t>(m - 1), 0) == kdx::Tlx::kStatusSuccess &&
                   offset >= floor)
                --m;
        }
        // FinishLoads makes this the first resident mip once the data has landed.
        slot->plannedFirstMip = static_cast<uint8_t>(m);
        slot->target = static_cast<uint8_t>(target);
        ++i;
    }
    if (batch.Textures() == 0) {
        idle = true;
        return;
    }
    renStreamedTex* dropped[kTexPlanMaxTextures];
    int32_t droppedCount = 0;
    const int32_t n =
        batch.Emit(commands, packPath_ != nullptr ? packPath_ : &renTexPlan_PackPath, dropped, &droppedCount);
    for (int32_t d = 0; d < droppedCount; ++d) UndoLoad(dropped[d]);
    // When nothing is handed over, every remaining load is undone. UndoLoad takes entry 0 off the
    // list each time, which ends the loop.
    if (n == 0 || !reader_.Submit(commands, n)) {
        while (inFlightCount_ > 0) UndoLoad(&slots_[inFlight_[0]]);
        idle = true;
        return;
    }
    idle = false;
}

void renTextureStreamer::Plan() {
    if (!reader_.IsIdle()) {
        idle = false;
        return;
    }
    // Comes before the gate, so finished loads are shown even when no new ones may start, and
    // before admission, which refills the in-flight list.
    FinishLoads();
    const uint64_t now = (nowUs_ != nullptr ? nowUs_() : SteadyMicroseconds()) / 1000;
    if (!gate_.Allow(lodWaiting_ != nullptr ? lodWaiting_() : LodManagerWaiting(), now)) return;
    static uint16_t candidates[kTexStreamSlotCount];
    const int32_t count = CollectCandidates(candidates, kTexStreamSlotCount);
    if (count > 0) AdmitCandidates(candidates, count);
    // Called without candidates too: an empty batch is what sets idle.
    EmitCommands();
}

// Reduction and eviction.

void renTextureStreamer::ReduceTexture(uint32_t* freed, renStreamedTex* slot, int32_t keep,
                                       uint32_t* pending) {
    *freed = 0;
    *pending = 0;
    // A keep at or below pageTable[0] turns into 0, as does any keep for a slot without users.
    // With pageTable[0] at 5, keep 5 drops everything and keep 6 stays 6.
    const int32_t k = slot->userCount > 0 && slot->pageTable[0] < keep ? keep : 0;
    const bool inUse = slot->GetAge(renStreamingFrame()) < kTexStreamReuseFrames || IsInFlight(slot) ||
                       (slot->flags & kStexForced) != 0;
    if (inUse) {
        // The GPU may still sample it: cut what shows now, give the pages back later.
        *pending = k == 0 ? slot->committedPages : PagesAbove(*slot, k);
        if (k > 0) {
            ShowMips(slot, k);
        } else {
            ResetRecords(slot);
        }
        // Marks the pages as still to come: RankEvictable counts them as pending, and
        // CollectCandidates leaves the slot out until the mark is gone.
        retired_.Set(SlotIndex(slot));
        return;
    }
    *freed = DecommitToMips(slot, k);
    // No page came free, so what the texture shows is left as it is and no rebuild is spent on it.
    if (*freed == 0) return;
    if (k > 0) {
        ShowMips(slot, k);
    } else {
        ResetRecords(slot);
        *freed += DecommitToMips(slot, 0);
    }
}

// Lists the slots that may be cut, those to give up first at the end. Pages of retired slots are
// added to *pending, which the caller must have zeroed.
int32_t renTextureStreamer::RankEvictable(uint16_t* list, int32_t capacity, uint32_t* pending) {
    int32_t n = 0;
    for (int32_t i = 0; i < activeCount_; ++i) {
        const int32_t index = active_[i];
        const renStreamedTex& t = slots_[index];
        if (retired_.Test(index)) {
            *pending += PagesAbove(t, t.wanted);
            continue;
        }
        if (!IsEvictable(&t) || n >= capacity) continue;
        // In pause mode the keep flag alone decides; otherwise a slot must hold pages beyond what
        // its wanted mips need.
        if (mode_ == 1 ? (t.flags & kStexPauseKeep) == 0 : PagesAbove(t, t.wanted) > 0)
            list[n++] = static_cast<uint16_t>(index);
    }
    const uint32_t frame = renStreamingFrame();
    std::stable_sort(list, list + n, [&](uint16_t a, uint16_t b) {
        if (mode_ == 1) {
            const bool ca = IsCharacterTexture(&slots_[a]);
            const bool cb = IsCharacterTexture(&slots_[b]);
            if (ca != cb) return !ca;
        }
        return renStreamedObj::ComparePriority(slots_[a], slots_[b], 0, frame) == 0;
    });
    return n;
}

// True when a should be evicted before b. Age decides alone only beyond kTexEvictAgeGap; within it
// the order is no records, needed pools, more excess mips, fewer wanted mips above the base, and
// then age as the tie-break.
bool renEvictEntry_Better(const renEvictEntry& a, const renEvictEntry& b) {
    const uint32_t gap = a.age > b.age ? a.age - b.age : b.age - a.age;
    if (gap > kTexEvictAgeGap) return a.age > b.age;
    if (a.noRecords != b.noRecords) return a.noRecords;
    if (a.neededPools != b.neededPools) return a.neededPools;
    if (a.excess != b.excess) return a.excess > b.excess;
    if (a.aboveBase != b.aboveBase) return a.aboveBase < b.aboveBase;
    return a.age > b.age;
}

renEvictEntry renTextureStreamer::MakeEvictEntry(int32_t activeIndex, uint32_t frame) const {
    const renStreamedTex& t = slots_[active_[activeIndex]];
    renEvictEntry e{};
    e.slot = active_[activeIndex];
    e.activeIndex = static_cast<uint16_t>(activeIndex);
    e.pages.pages[2] = static_cast<int32_t>(t.committedPages);
    e.age = t.GetAge(frame);
    // Negative when fewer mips are resident than wanted, which ranks the slot behind those with
    // mips to spare.
    e.excess = t.ResidentCount() - t.wanted;
    e.aboveBase = int32_t{t.wanted} - t.pageTable[0];
    e.noRecords = t.userCount == 0;
    e.neededPools = true; // only pool 2 holds pages, and it is the one asked for
    return e;
}

// Keeps the best kTexEvictEntries slots in sorted order by insertion, until the slots, the time or
// the need run out. A need of 0 or less ranks nothing.
int32_t renTextureStreamer::RankForEviction(renEvictEntry* list, const renPageVector& need,
                                            double budgetSeconds) {
    const uint64_t start = nowUs_ != nullptr ? nowUs_() : SteadyMicroseconds();
    const auto budgetUs = static_cast<uint64_t>(budgetSeconds * 1e6);
    const uint32_t frame = renStreamingFrame();
    int64_t totals[3] = {};
    int32_t n = 0;
    for (int32_t i = 0; i < activeCount_; ++i) {
        // The clock costs as much as a slot's entry: it is looked at every 16 slots.
        if ((i & 15) == 15 && (nowUs_ != nullptr ? nowUs_() : SteadyMicroseconds()) - start >= budgetUs)
            break;
        const renStreamedTex& t = slots_[active_[i]];
        // A one-page texture costs a rebuild and gives almost nothing.
        if (!IsEvictable(&t) || t.committedPages == 1 || need.pages[2] <= 0) continue;
        const renEvictEntry e = MakeEvictEntry(i, frame);
        // In a full list the newcomer must beat the last entry, which then leaves along with its
        // pages. This also guarantees the memmove below one free place.
        if (n == kTexEvictEntries) {
            if (!renEvictEntry_Better(e, list[n - 1])) continue;
            totals[2] -= list[--n].pages.pages[2];
        }
        const renEvictEntry* at =
            std::upper_bound(list, list + n, e, [](const renEvictEntry& x, const renEvictEntry& y) {
                return renEvictEntry_Better(x, y);
            });
        const auto pos = static_cast<int32_t>(at - list);
        std::memmove(list + pos + 1, list + pos, sizeof(renEvictEntry) * static_cast<size_t>(n - pos));
        list[pos] = e;
        ++n;
        totals[2] += e.pages.pages[2];
        // Enough pages are not reason enough to stop: until the list is full, later slots are
        // still ranked.
        if (n == kTexEvictEntries && totals[2] >= need.pages[2]) break;
    }
    return n;
}

double renTextureStreamer::EvictionBudget(double frameSeconds) {
    constexpr double kFrame = 1.0 / 30.0;
    constexpr double kFloor = 1.0 / 3000.0;
    if (frameSeconds >= kFrame) return kFloor;
    // Half of what is left of a 1/30 s frame, but at least 1/3000 s: a 20 ms frame leaves about
    // 6.7 ms, a 33 ms frame gets the floor of about 0.33 ms.
    return std::max((kFrame - frameSeconds) / 2, kFloor);
}

void renTextureStreamer::EvictForPages(renPageVector* freed, const renPageVector& need,
                                       renPageVector* pending, double frameSeconds) {
    renEvictEntry list[kTexEvictEntries];
    const int32_t n = RankForEviction(list, need, EvictionBudget(frameSeconds));
    if (n == 0) return;
    int32_t current[kTexEvictEntries];
    // The cuts are first planned on these copies, so a slot that loses several mips is reduced
    // once, not once per mip.
    for (int32_t i = 0; i < n; ++i) current[i] = slots_[list[i].slot].ResidentCount();
    int64_t given = 0;
    bool covered = false;
    // Each round takes one mip from each slot that can give one, in rank order, which spreads the
    // loss. It ends when the need is met or a whole round takes nothing.
    for (bool progress = true; progress && !covered;) {
        progress = false;
        for (int32_t i = 0; i < n && !covered; ++i) {
            const renStreamedTex& t = slots_[list[i].slot];
            if (current[i] <= 0) continue;
            const uint32_t now = std::min(t.PagesFor(current[i]), t.committedPages);
            const uint32_t after = std::min(t.PagesFor(current[i] - 1), t.committedPages);
            // A slot with users keeps its last page; one without users can go down to nothing.
            if (t.userCount > 0 && now <= 1) continue;
            --current[i];
            given += now - after;
            progress = true;
            covered = given >= need.pages[2];
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        renStreamedTex* slot = &slots_[list[i].slot];
        if (current[i] >= slot->ResidentCount()) continue;
        // Wanted goes down with the cut, or CollectCandidates could see the slot as short of mips
        // and load them again.
        slot->wanted = static_cast<uint8_t>(current[i]);
        uint32_t f = 0;
        uint32_t p = 0;
        ReduceTexture(&f, slot, current[i], &p);
        // Added to the caller's totals, not assigned, so both vectors must hold valid counts on
        // entry.
        freed->pages[2] += static_cast<int32_t>(f);
        pending->pages[2] += static_cast<int32_t>(p);
    }
}
