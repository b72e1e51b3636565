/*
 * Keeps the creators in a fixed array filled from the front, so an index stays valid until
 * HFTB_Clear resets the count. Adding and finding both cut names through CopyName, which lets
 * plain strcmp compare the stored key with the wanted one. Names are copied but creators are held
 * by bare pointer, so a creator must outlive its entry.
 */
#include "gameobjects/creatures/behaviour/hftb_registry.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/hfsm.h"

#include <cstring>

namespace {

struct CreatorEntry {
    char name[kHftbNameLength + 1];
    HFSMCreatorBase* creator;
};

CreatorEntry g_creators[kHftbCapacity];
uint32_t g_creatorCount = 0;

// Null gives an empty key, and "SixteenBytesLongName" is cut to "SixteenBytesLon".
void CopyName(char (&out)[kHftbNameLength + 1], const char* name) {
    size_t length = 0;
    if (name != nullptr)
        while (length < kHftbNameLength && name[length] != '\0') ++length;
    if (length > 0) std::memcpy(out, name, length);
    out[length] = '\0';
}

} // namespace

uint8_t HFTB_AddCreator(HFSMCreatorBase* creator) {
    if (creator == nullptr) return kHftbNone;
    for (uint32_t i = 0; i < g_creatorCount; ++i)
        if (g_creators[i].creator == creator) return static_cast<uint8_t>(i);
    if (g_creatorCount >= kHftbCapacity) {
        tb::DebugPrintf("HFTB: the creator table is full, \"%s\" left out\n", creator->GetName());
        return kHftbNone;
    }
    CreatorEntry& entry = g_creators[g_creatorCount];
    CopyName(entry.name, creator->GetName());
    entry.creator = creator;
    return static_cast<uint8_t>(g_creatorCount++);
}

uint8_t HFTB_FindCreator(const char* name) {
    if (name == nullptr) return kHftbNone;
    char key[kHftbNameLength + 1];
    CopyName(key, name);
    // Creators sharing a cut name each get a slot; the lowest index answers.
    for (uint32_t i = 0; i < g_creatorCount; ++i)
        if (std::strcmp(g_creators[i].name, key) == 0) return static_cast<uint8_t>(i);
    return kHftbNone;
}

HFSMCreatorBase* HFTB_GetCreator(int32_t index) {
    const auto slot = static_cast<uint32_t>(static_cast<uint8_t>(index));
    return slot < g_creatorCount ? g_creators[slot].creator : nullptr;
}

uint32_t HFTB_CreatorCount() {
    return g_creatorCount;
}

bool HFTB_HasDefault() {
    return HFTB_FindCreator("DefaultHFSM") != kHftbNone;
}

void HFTB_Clear() {
    g_creatorCount = 0;
}
