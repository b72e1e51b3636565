/*
 * Manages the mip memory, GPU texture and fade state of one streamed texture. The user at position
 * 0 is the source of the data: its record supplies the mip description, page table, data size and
 * surface descriptor. Data comes in by committing pages, filling them, rebuilding the GPU texture
 * over them and then releasing the previous one. Committed pages form the tail of the reservation,
 * so holding more mips extends the range towards its start. Pages committed are taken from the
 * budget, when there is one, and go back on decommit or release.
 */
#include "render/streaming/streamed_tex.h"

#include "core/memory/texture_page_pool.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_memory_pools.h"
#include "render/textures/texture_server.h"
#include "shim/kdx/gpu_address.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t kHalfOne = 0x3C00;

// Rounds up, so one byte past a page boundary costs a whole page: 0x40000 bytes give 1 page,
// 0x40001 give 2, and 0 gives 0.
uint32_t PagesOfBytes(uint64_t bytes) {
    return static_cast<uint32_t>((bytes + kStreamedTexPageBytes - 1) / kStreamedTexPageBytes);
}

} // namespace

renStreamedTex::renStreamedTex() {
    std::fill(std::begin(users), std::end(users), kStreamedTexNoUser);
}

// Overwrites the memory pointer, both texture descriptions and the page counts without freeing or
// crediting anything. ReleaseMemory has to run first on a slot that still holds memory or
// textures.
void renStreamedTex::Reset() {
    renStreamedObj::Reset();
    std::fill(std::begin(users), std::end(users), kStreamedTexNoUser);
    userCount = 0;
    key = 0;
    fade = kHalfOne;
    pageTable[0] = 0;
    wanted = 1;
    resident = 0;
    target = 0;
    fadeFromCount = fadeToCount = 0;
    gpu = DxTexture{};
    previous = DxTexture{};
    memory = nullptr;
    priority = kStreamPriorityDefault;
    committedPages = reservedPages = 0;
    reservedBytes = 0;
    mipsAtReservation = 0;
    built = pending = 0;
    lastUse = 0;
}

float renStreamedTex::GetPriority(uint32_t, int32_t) const {
    return HalfToFloat(priority);
}

uint32_t renStreamedTex::GetRequestFrame() const {
    uint32_t latest = 0;
    for (int32_t i = 0; i < userCount; ++i)
        if (const renTexture* record = UserAt(i)) latest = std::max(latest, record->lastUseFrame);
    return latest;
}

// The starting value also caps the result, so a last use more than 65,536 frames away reports
// 65,536. The signed 64-bit difference keeps a record stamped ahead of the given frame young:
// frame 100 with last use 103 gives 3, not a wrapped value.
uint32_t renStreamedTex::GetAge(uint32_t frame) const {
    uint32_t age = 65536;
    for (int32_t i = 0; i < userCount; ++i) {
        const renTexture* record = UserAt(i);
        if (record == nullptr) continue;
        const int64_t d = int64_t{frame} - int64_t{record->lastUseFrame};
        age = std::min(age, static_cast<uint32_t>(d < 0 ? -d : d));
    }
    return age;
}

// A record added twice takes two positions, because nothing here looks for duplicates; FindUser
// answers that beforehand.
bool renStreamedTex::AddUser(const renTexture* record) {
    if (userCount >= kStreamedTexMaxUsers) return false;
    users[userCount++] = renTexture_Id(record);
    return true;
}

void renStreamedTex::RemoveUser(int32_t position) {
    if (position < 0 || position >= userCount) return;
    const int32_t last = userCount - 1;
    // Removing position 0 makes the last user the first one, and with it the record that later
    // commits, reads and rebuilds take their data from. When the position is already the last, the
    // copy changes nothing and the entry is just cleared.
    users[position] = users[last];
    users[last] = kStreamedTexNoUser;
    --userCount;
}

renTexture* renStreamedTex::UserAt(int32_t position) const {
    if (position < 0 || position >= userCount) return nullptr;
    return renTexture_FromId(users[position]);
}

int32_t renStreamedTex::FindUser(const renTexture* record) const {
    const uint16_t id = renTexture_Id(record);
    for (int32_t i = 0; i < userCount; ++i)
        if (users[i] == id) return i;
    return -1;
}

int32_t renStreamedTex::RefreshForced() {
    // The bit is cleared first so that it drops once no user is forced any more. It is the same
    // bit ComparePriority tests as the pin, so the result takes effect in the next ordering.
    flags &= static_cast<uint16_t>(~kStexForced);
    for (int32_t i = 0; i < userCount; ++i) {
        const renTexture* record = UserAt(i);
        if (record != nullptr && (record->flags & kTexForced) != 0) {
            flags |= kStexForced;
            return i;
        }
    }
    return userCount;
}

int32_t renStreamedTex::InitFromFirstUser() {
    const renTexture* first = UserAt(0);
    if (first == nullptr) return 0;
    pageTable[0] = first->streamByte;
    gpu = first->description;
    // The description is copied without its handles, so this slot does not refer to the record's
    // own GPU texture.
    gpu.resource = nullptr;
    gpu.srv = nullptr;
    gpu.uav = nullptr;
    gpu.ready = 0;
    gpu.fadeFromMip = gpu.fadeToMip = gpu.lastMip;
    // One past the last mip is the empty state: ResidentCount then yields 0. With a last mip of 10
    // this stores 11.
    gpu.firstResidentMip = static_cast<uint8_t>(gpu.lastMip + 1);
    std::memcpy(pageTable + 1, first->pageTable, kStreamedTexMaxMips);
    return gpu.lastMip + 1;
}

uint32_t renStreamedTex::PagesFor(int32_t k) const {
    if (k <= 0) return 0;
    return pageTable[std::min(k, kStreamedTexMaxMips)];
}

// Measured from the mips the GPU description shows as held, not from the resident field. If 6 mips
// take 9 pages and 4 take 3, dropping from 6 to 4 frees 6 pages; a k at or above the held count
// frees none.
uint32_t renStreamedTex::PagesToDrop(int32_t k) const {
    const int32_t r = ResidentCount();
    if (r <= 0) return 0;
    if (k <= 0) return PagesFor(r);
    const uint32_t have = PagesFor(r);
    const uint32_t keep = PagesFor(k);
    return have > keep ? have - keep : 0;
}

uint32_t renStreamedTex::PagesToLoad(int32_t k) const {
    const int32_t r = ResidentCount();
    if (r <= 0) return PagesFor(k);
    const uint32_t need = PagesFor(k);
    const uint32_t have = PagesFor(r);
    return need > have ? need - have : 0;
}

// Unlike the two methods above, this compares the resident and wanted fields. Both are counts from
// the smallest mip, so they index the page table directly.
uint32_t renStreamedTex::PagesLoadingBeyondRequest() const {
    const uint32_t loading = PagesFor(resident);
    const uint32_t asked = PagesFor(wanted);
    return loading > asked ? loading - asked : 0;
}

uint8_t* renStreamedTex::CommittedBegin() const {
    if (memory == nullptr) return nullptr;
    // With 20 pages reserved and 8 committed, the range starts at page 12, byte 0x300000. With
    // none committed this is the end of the reservation, not null.
    return memory + uint64_t{reservedPages - committedPages} * kStreamedTexPageBytes;
}

uint32_t renStreamedTex::CommitForMips(int32_t k, const renStreamMemory& mem) {
    // The whole chain is reserved once, on first use, and costs no budget until pages are
    // committed. A later budget refusal leaves the reservation in place.
    if (memory == nullptr) {
        const renTexture* first = UserAt(0);
        if (first == nullptr || first->dataSize == 0 || mem.pool == nullptr) return 0;
        memory = static_cast<uint8_t*>(mem.pool->Allocate(first->dataSize));
        if (memory == nullptr) return 0;
        reservedPages = PagesOfBytes(first->dataSize);
        reservedBytes = uint64_t{reservedPages} * kStreamedTexPageBytes;
        mipsAtReservation = gpu.mipCount;
        committedPages = 0;
    }
    // A table entry beyond the reservation (bad record data) commits what the range holds.
    const uint32_t t = std::min(PagesFor(k), reservedPages);
    // This method only grows the range; shrinking is the work of DecommitToMips.
    if (t <= committedPages) return committedPages;
    const uint32_t more = t - committedPages;
    if (mem.budget != nullptr) {
        // The planner admits only what fits; a wrapped free count would hide the whole budget.
        if (mem.budget->count < more) {
            tb::DebugPrintf("renStreamedTex: %u pages asked, %u free\n", more, mem.budget->count);
            return committedPages;
        }
        TexturePagePool_Add(mem.budget, -static_cast<int32_t>(more));
    }
    committedPages = t;
    // The mapped range covers the whole committed tail, including pages committed earlier. Going
    // from 3 to 8 pages of 20 charges the budget 5 but maps 8, starting at page 12.
    mem.pool->Map(memory + uint64_t{reservedPages - t} * kStreamedTexPageBytes,
                  uint64_t{t} * kStreamedTexPageBytes);
    return t;
}

uint32_t renStreamedTex::DecommitToMips(int32_t k, const renStreamMemory& mem) {
    uint32_t given = 0;
    // The first mip that may stay: with last mip 10 and k = 4 it is 7. For k = 0 it is 11, the
    // empty state, and the zero page count then leads to ReleaseMemory below.
    const int32_t first = std::max(int32_t{gpu.lastMip} - k + 1, 0);
    // Pages above k go too when the mips were never shown (a load that did not land).
    if (int32_t{gpu.firstResidentMip} < first || committedPages > PagesFor(k)) {
        const uint32_t c = std::min(PagesFor(k), committedPages);
        given = committedPages - c;
        if (given > 0) {
            if (mem.budget != nullptr) TexturePagePool_Add(mem.budget, static_cast<int32_t>(given));
            // Unmapping runs from the start of the reservation up to the pages kept, so it also
            // spans pages that were not committed. Keeping 3 of 8 committed pages out of 20
            // credits 5 and unmaps the first 17.
            if (memory != nullptr && mem.pool != nullptr)
                mem.pool->Unmap(memory, uint64_t{reservedPages - c} * kStreamedTexPageBytes);
            committedPages = c;
        }
        if (int32_t{gpu.firstResidentMip} < first) gpu.firstResidentMip = static_cast<uint8_t>(first);
        resident = static_cast<uint8_t>(std::min<int32_t>(k, resident));
        ClampFade(k);
    } else {
        resident = static_cast<uint8_t>(std::min<int32_t>(k, resident));
    }
    if (committedPages == 0 && memory != nullptr) ReleaseMemory(mem);
    return given;
}

void renStreamedTex::ReleaseMemory(const renStreamMemory& mem) {
    if (memory != nullptr && mem.pool != nullptr) mem.pool->Free(memory);
    // Credits only pages still committed. DecommitToMips has set the count to zero before it calls
    // here, so the same pages are not credited twice.
    if (committedPages > 0 && mem.budget != nullptr)
        TexturePagePool_Add(mem.budget, static_cast<int32_t>(committedPages));
    memory = nullptr;
    committedPages = reservedPages = 0;
    reservedBytes = 0;
    if (built != 0) DxTexture::Release(&gpu);
    built = 0;
    if (previous.resource != nullptr) DxTexture::Release(&previous);
}

bool renStreamedTex::ComputeRead(int32_t k, uint32_t maxPages, uint64_t* fileOffset, uint32_t* length,
                                 uint8_t** destination, int32_t* mipCount) {
    const renTexture* first = UserAt(0);
    if (first == nullptr || memory == nullptr || k <= 0) return false;
    kdx::Tlx::Texture copy;
    std::memcpy(&copy, first->platform + sizeof(TexturePlatformPrefix), sizeof copy);
    const kdx::Tlx::Texture* descriptor = &copy;
    const int32_t last = gpu.lastMip;
    const int32_t n = std::max(last - k + 1, 0);
    uint64_t offset = 0;
    uint64_t size = 0;
    if (kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(
            &offset, &size, descriptor, static_cast<uint32_t>(n), 0) != kdx::Tlx::kStatusSuccess)
        return false;
    // The read starts on a page boundary, so it can begin before the wanted mip: a surface at
    // 0x90000 is read from 0x80000.
    const uint64_t pageStart = offset / kStreamedTexPageBytes * kStreamedTexPageBytes;
    const uint64_t dataEnd = uint64_t{first->packDataOffset} + first->dataSize;
    const uint64_t from = pageStart + first->packDataOffset + 256;
    // A page start past the data (a short record) reads nothing rather than wrapping.
    if (from >= dataEnd || pageStart >= reservedBytes) return false;
    const uint64_t room =
        std::min<uint64_t>(uint64_t{maxPages} * kStreamedTexPageBytes, reservedBytes - pageStart);
    *fileOffset = from;
    *length = static_cast<uint32_t>(std::min(dataEnd - from, room));
    *destination = memory + pageStart;
    // Larger mips whose surfaces also start at or after the page start arrive with the same read,
    // so the walk goes on until one starts earlier. The first resident mip is lowered here, before
    // any data has been read.
    int32_t lowest = n;
    for (int32_t m = n - 1; m >= 0; --m) {
        if (kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(
                &offset, &size, descriptor, static_cast<uint32_t>(m), 0) != kdx::Tlx::kStatusSuccess ||
            offset < pageStart)
            break;
        lowest = m;
    }
    gpu.firstResidentMip = static_cast<uint8_t>(lowest);
    *mipCount = int32_t{gpu.mipCount} - lowest;
    return true;
}

bool renStreamedTex::RebuildGpuTexture() {
    const renTexture* first = UserAt(0);
    if (first == nullptr || memory == nullptr || ResidentCount() <= 0 || CommittedBegin() == nullptr)
        return false;
    // The surfaces of the resident mips must lie in the committed pages.
    kdx::Tlx::Texture descriptor;
    std::memcpy(&descriptor, first->platform + sizeof(TexturePlatformPrefix), sizeof descriptor);
    uint64_t offset = 0;
    uint64_t size = 0;
    if (kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(&offset, &size, &descriptor, gpu.firstResidentMip,
                                                            0) != kdx::Tlx::kStatusSuccess ||
        memory + offset < CommittedBegin())
        return false;
    // The record's area with its surfaces counted from the reservation's start.
    uint8_t platform[kTexPlatformAreaBytes];
    std::memcpy(platform, first->platform, sizeof platform);
    const TexturePlatformPrefix prefix{};
    std::memcpy(platform, &prefix, sizeof prefix);
    // Only one older texture is kept. A second rebuild releases the one saved by the first, so no
    // record may still be sampling that one by then.
    if (previous.resource != nullptr) DxTexture::Release(&previous);
    previous = gpu; // what the records sample until they are given the new one
    // The build receives this same description to fill in, so the mip fields are saved and put
    // back afterwards. Page and fade arithmetic depends on the numbering of the whole chain.
    const DxTexture state = gpu;
    gpu.resource = nullptr;
    gpu.srv = nullptr;
    gpu.uav = nullptr;
    gpu.flags = static_cast<uint16_t>((gpu.flags & ~kDxTexQueued) | kDxTexCounterClass2);
    // renBuildGpuTexture reads a surface at data + 8 + its offset.
    const auto* data = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(memory) - 8);
    const bool made = renBuildGpuTexture(platform, &gpu, nullptr, data, reservedBytes + 8);
    gpu.mipCount = state.mipCount;
    gpu.firstResidentMip = state.firstResidentMip;
    gpu.lastMip = state.lastMip;
    gpu.fadeFromMip = state.fadeFromMip;
    gpu.fadeToMip = state.fadeToMip;
    built = made ? 1 : 0;
    pending = 0;
    return made;
}

void renStreamedTex::ReleasePreviousTexture() {
    if (previous.resource != nullptr) DxTexture::Release(&previous);
    previous = DxTexture{};
}

void renStreamedTex::SetFadeTarget(int32_t fromCount, int32_t toCount) {
    const int32_t last = gpu.lastMip;
    const int32_t to = last - toCount + 1;
    const float x = HalfToFloat(fade);
    // With no fade under way, or with equal counts, the ends are set afresh and the fraction
    // restarts at 0. Equal ends are finished by the next AdvanceFade.
    if (!(x > 0.0f && x < 1.0f) || fromCount == toCount) {
        gpu.fadeFromMip = static_cast<uint8_t>(last - fromCount + 1);
        gpu.fadeToMip = static_cast<uint8_t>(to);
        fade = 0;
        return;
    }
    // The visible level stays where it was: the new fraction continues from it.
    const float from = gpu.fadeFromMip;
    const float clamped = HalfToFloat(HalfFromFloat(std::clamp(x, 0.0f, 1.0f)));
    // The visible level as a distance from the starting mip. Halfway from mip 6 to 4 the level is
    // 5, so v is -1; with a new target of mip 2 the span is -4 and the fraction becomes 0.25,
    // which is level 5 again.
    const float v = (1.0f - clamped) * from + clamped * float(gpu.fadeToMip) - from;
    const float span = float(to) - from;
    const float nx = span != 0.0f ? HalfToFloat(HalfFromFloat(v / span)) : 1.0f;
    gpu.fadeToMip = static_cast<uint8_t>(to);
    if (nx >= 1.0f) {
        gpu.fadeFromMip = gpu.fadeToMip;
        fade = 0;
    } else {
        fade = HalfFromFloat(nx);
    }
}

// Answers true on the step that completes the fade as well, and false only when none was running.
// An overshoot is stored as exactly 1.0, the value that means no fade.
bool renStreamedTex::AdvanceFade(float step) {
    float x = HalfToFloat(fade);
    if (x >= 1.0f) return false;
    fade = HalfFromFloat(x + step);
    x = HalfToFloat(fade);
    if (x >= 1.0f || gpu.fadeFromMip == gpu.fadeToMip) fade = kHalfOne;
    return true;
}

void renStreamedTex::ClampFade(int32_t maxCount) {
    if (HalfToFloat(fade) >= 1.0f) return;
    if (maxCount == 0) {
        fade = kHalfOne;
        return;
    }
    const int32_t last = gpu.lastMip;
    // Mip numbers are turned back into counts before the cap. With last mip 10, a fade from mip 6
    // to 4 is counts 5 to 7; a cap of 6 moves the target to mip 5, while a cap of 4 makes both
    // ends mip 7.
    SetFadeTarget(std::min(maxCount, last - gpu.fadeFromMip + 1),
                  std::min(maxCount, last - gpu.fadeToMip + 1));
}

// Lowers the wanted count but never raises it, and pulls a running fade under the same cap so that
// it does not head for mips beyond it.
void renStreamedTex::LimitRequested(int32_t maxCount) {
    wanted = static_cast<uint8_t>(std::min<int32_t>(maxCount, wanted));
    ClampFade(maxCount);
}
