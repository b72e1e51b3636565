#include "cinematics/pad_anims.h"

#include "anim/anm_client.h"
#include "cinematics/cine_neighbours.h"
#include "core/system/debug_output.h"
#include "platform/input/pad_input_state.h"

namespace {

struct Table {
    PadAnim entries[kPadAnimCount] = {};
    int32_t count = 0;
    bool fullLogged = false;
};
Table g_pads;

PadAnim* Scan(int32_t from) {
    for (int32_t i = from; i < kPadAnimCount; ++i)
        if (g_pads.entries[i].client != nullptr) return &g_pads.entries[i];
    return nullptr;
}

float StickValue(uint32_t flags) {
    const PadInputState* pad = PadInput_Player(0);
    if (pad == nullptr) return 0.0f;
    const PadStick& stick = pad->sticks[(flags & kPadAnimSecondStick) != 0 ? kPadStickRight : kPadStickLeft];
    if ((flags & kPadAnimFirstAxis) != 0) return stick.enableX != 0 ? stick.outX : 0.0f;
    return stick.enableY != 0 ? stick.outUp : 0.0f;
}

} // namespace

float PadAnim_RateOfInput(float v) {
    if (v > 0.1f) return (v - 0.1f) * (v - 0.1f) * 1.234568f;
    if (v < -0.1f) {
        const float s = v * 1.1111112f + 0.11111112f;
        return -(s * s);
    }
    return 0.0f; // NaN too
}

PadAnim* PadAnim_Add(anmClient* client, uint32_t flags) {
    if (client == nullptr) return nullptr;
    PadAnim* free = nullptr;
    PadAnim* entry = nullptr;
    for (PadAnim& e : g_pads.entries) {
        if (e.client == client) {
            entry = &e;
            break;
        }
        if (free == nullptr && e.client == nullptr) free = &e;
    }
    if (entry == nullptr) {
        if (free == nullptr) {
            if (!g_pads.fullLogged)
                tb::DebugPrintf(
                    "GameModule: the pad-driven animation table is full (%d entries); the request is "
                    "refused\n",
                    kPadAnimCount);
            g_pads.fullLogged = true;
            return nullptr;
        }
        entry = free;
        ++g_pads.count;
        entry->client = client;
        entry->owner = client->package;
    }
    entry->flags = flags;
    entry->lastInput = 0.0f;
    entry->primed = 0;
    client->rate = 0.0f;
    return entry;
}

void PadAnim_RemoveForClient(anmClient* client) {
    for (PadAnim* e = PadAnim_First(); client != nullptr && e != nullptr; e = PadAnim_Next(e))
        if (e->client == client) {
            PadAnim_Remove(e);
            return;
        }
}

PadAnim* PadAnim_First() {
    return g_pads.count == 0 ? nullptr : Scan(0);
}
PadAnim* PadAnim_Next(PadAnim* entry) {
    return entry == nullptr ? nullptr : Scan(static_cast<int32_t>(entry - g_pads.entries) + 1);
}
PadAnim* PadAnim_Remove(PadAnim* entry) {
    if (entry->client != nullptr) {
        entry->client->rate = 1.0f;
        --g_pads.count;
    }
    *entry = PadAnim{};
    return PadAnim_Next(entry);
}
int32_t PadAnim_Count() {
    return g_pads.count;
}

void PadAnim_ClearAll() {
    g_pads = Table{};
}

void PadAnims_Update() {
    for (PadAnim* e = PadAnim_First(); e != nullptr; e = PadAnim_Next(e)) {
        const float v = StickValue(e->flags);
        e->client->rate = PadAnim_RateOfInput(v);
        e->lastInput = v;
        e->primed = 1;
    }
}

void PadAnims_Purge(const WadMemoryRange& range) {
    for (PadAnim* e = PadAnim_First(); e != nullptr;)
        e = range.Contains(e->owner) || range.Contains(e->client) ? PadAnim_Remove(e) : PadAnim_Next(e);
}
