/*
 * Turns player 0's stick into the playback rate of registered animation clients. PadAnim_Add puts
 * a client in the shared table g_pads at rate 0, and each PadAnims_Update overwrites its rate.
 * Removal writes the rate through the stored pointer, so the client must still exist then.
 */
#include "cinematics/pad_anims.h"

#include "anim/anm_client.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/slot_table.h"
#include "platform/input/pad_input_state.h"

namespace {

SlotTable<PadAnim, kPadAnimCount> g_pads{"pad-driven animation"};

// A missing pad or disabled axis reads as 0, which stops the animation instead of keeping its last
// rate.
float StickValue(uint32_t flags) {
    const PadInputState* pad = PadInput_Player(0);
    if (pad == nullptr) return 0.0f;
    const PadStick& stick = pad->sticks[(flags & kPadAnimSecondStick) != 0 ? kPadStickRight : kPadStickLeft];
    if ((flags & kPadAnimFirstAxis) != 0) return stick.enableX != 0 ? stick.outX : 0.0f;
    return stick.enableY != 0 ? stick.outUp : 0.0f;
}

} // namespace

// The factor 1.234568 is 1 / 0.81, so full deflection gives 1 and 0.55 gives 0.25. Squaring loses
// the sign, hence the negation below: -0.55 gives -0.25.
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
    PadAnim* entry = nullptr;
    for (PadAnim& e : g_pads.entries)
        if (e.key == client) entry = &e;
    if (entry == nullptr) {
        entry = g_pads.TakeFree();
        if (entry == nullptr) return nullptr;
        entry->key = client;
        entry->owner = client->package;
    }
    // A repeated add lands here too, so it can switch the axis of a client already registered.
    entry->flags = flags;
    entry->lastInput = 0.0f;
    entry->primed = 0;
    client->rate = 0.0f;
    return entry;
}

void PadAnim_RemoveForClient(anmClient* client) {
    for (PadAnim* e = PadAnim_First(); client != nullptr && e != nullptr; e = PadAnim_Next(e))
        if (e->key == client) {
            PadAnim_Remove(e);
            return;
        }
}

PadAnim* PadAnim_First() {
    return g_pads.First();
}
PadAnim* PadAnim_Next(PadAnim* entry) {
    return entry == nullptr ? nullptr : g_pads.Next(entry);
}
PadAnim* PadAnim_Remove(PadAnim* entry) {
    // The rate is restored first, while the entry still names its client.
    if (entry->key != nullptr) entry->key->rate = 1.0f;
    return g_pads.Remove(entry);
}
int32_t PadAnim_Count() {
    return g_pads.count;
}

void PadAnim_ClearAll() {
    g_pads.Clear();
}

void PadAnims_Update() {
    for (PadAnim* e = PadAnim_First(); e != nullptr; e = PadAnim_Next(e)) {
        const float v = StickValue(e->flags);
        e->key->rate = PadAnim_RateOfInput(v);
        e->lastInput = v;
        e->primed = 1;
    }
}

// PadAnim_Remove writes to each purged client, so this must run while the range's memory is still
// valid.
void PadAnims_Purge(const WadMemoryRange& range) {
    for (PadAnim* e = PadAnim_First(); e != nullptr;)
        e = range.Contains(e->owner) || range.Contains(e->key) ? PadAnim_Remove(e) : PadAnim_Next(e);
}
