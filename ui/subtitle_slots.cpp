// The voice-over subtitle slots and their lock, shared with the sound kit's callback thread.
#include "core/threads/critical_section.h"
#include "ui/lams_text.h"
#include "ui/subtitles.h"

#include <cstring>

namespace {

VOSubtitleSlot g_voSlots[kVOSubtitleSlotCount];

void FreeVOSlot(VOSubtitleSlot& slot) {
    slot.name[0] = '\0';
    slot.instance = nullptr;
    slot.playingId = 0;
    slot.recordIndex = -1;
    slot.age = 0;
}

void CopyVOName(VOSubtitleSlot& slot, const char* name) {
    const size_t n = strnlen(name, kVOSubtitleNameBytes - 1);
    std::memcpy(slot.name, name, n);
    slot.name[n] = '\0';
}

} // namespace

sysCriticalSection* Subtitle_Lock() {
    // Static storage: the kit's threads may register until the very end.
    static sysCriticalSection* lock = [] {
        static sysCriticalSection section;
        CriticalSection_Init(&section, "subtitles", kCriticalSectionSpin);
        return &section;
    }();
    return lock;
}

void VOSubtitle_Register(const char* name, const void* instance, uint32_t playingId) {
    if (instance == nullptr) return;
    ScopedCriticalSection hold(Subtitle_Lock());
    if (name == nullptr) {
        for (VOSubtitleSlot& slot : g_voSlots)
            if (slot.instance == instance) FreeVOSlot(slot);
        return;
    }
    if (std::strncmp(name, "SND_", 4) == 0) name += 4;
    if (std::strncmp(name, "vo_", 3) != 0) return;
    const int32_t record = Subtitle_FindRecord(name, -1);
    if (record < 0) return;
    for (VOSubtitleSlot& slot : g_voSlots) {
        if (slot.instance != instance) continue;
        CopyVOName(slot, name);
        slot.recordIndex = record;
        return;
    }
    for (VOSubtitleSlot& slot : g_voSlots) {
        if (slot.instance != nullptr) continue;
        CopyVOName(slot, name);
        slot.instance = instance;
        slot.playingId = playingId;
        slot.recordIndex = record;
        slot.age = 0;
        return;
    }
}

void VOSubtitle_CopySlots(VOSubtitleSlot (&out)[kVOSubtitleSlotCount]) {
    ScopedCriticalSection hold(Subtitle_Lock());
    std::memcpy(out, g_voSlots, sizeof g_voSlots);
}

void VOSubtitle_ClearSlots() {
    ScopedCriticalSection hold(Subtitle_Lock());
    for (VOSubtitleSlot& slot : g_voSlots) FreeVOSlot(slot);
}

namespace subtitle_detail {

/// Step 3 of the update: every slot with an instance ages a frame, then the copy.
void AgeAndCopySlots(VOSubtitleSlot (&out)[kVOSubtitleSlotCount]) {
    ScopedCriticalSection hold(Subtitle_Lock());
    for (VOSubtitleSlot& slot : g_voSlots)
        if (slot.instance != nullptr) ++slot.age;
    std::memcpy(out, g_voSlots, sizeof g_voSlots);
}

/// Step 4d: the shared slot moves to `next` (-1 frees it) while it still holds the same
/// instance and name; true when it was freed.
bool AdvanceSlot(int32_t index, const VOSubtitleSlot& seen, int32_t next) {
    ScopedCriticalSection hold(Subtitle_Lock());
    VOSubtitleSlot& slot = g_voSlots[index];
    if (slot.instance != seen.instance || std::strcmp(slot.name, seen.name) != 0) return false;
    slot.recordIndex = next;
    if (next >= 0) return false;
    slot.name[0] = '\0';
    slot.instance = nullptr;
    return true;
}

} // namespace subtitle_detail
