/*
 * Buffers short HUD lines in five ring queues and lets them out at a measured pace, and forwards
 * UI sounds to one emitter. A line is copied into a counted text block when pushed; an update
 * posts it as an event, gives up the queue's hold on the block and then plays its sound. The
 * shared queues accept lines through the Ticker functions after the first update that obtains the
 * delays, and Ticker_Shutdown returns them to that waiting state.
 */
#include "ui/ui_tickers.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "sound/banks.h"
#include "sound/emitter.h"
#include "ui/text_object.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_neighbours.h"

#include <cstring>

namespace {

struct Tickers {
    TickerQueue queues[kTickerQueueCount];
    bool setUp = false;
};
Tickers g_tickers;
// In the order of eTicker, whose values index both this table and the queues.
constexpr uint16_t kTickerEvents[kTickerQueueCount] = {
    kUiEvtAnnounceTicker, kUiEvtCombatTicker, kUiEvtFavorTicker, kUiEvtFeatTicker, kUiEvtLaborTicker};

/// The text's block starts with its count byte.
void ReleaseText(TickerSlot* slot) {
    if (slot->text == nullptr) return;
    // The count sits one byte before the characters, so the block to free begins there too. A
    // count already at 0 is left alone, since lowering it would wrap to 255.
    auto* count = reinterpret_cast<uint8_t*>(slot->text) - 1;
    if (*count != 0 && --*count == 0) TextHeap_Free(count);
    slot->text = nullptr;
}

bool Push(eTicker ticker, const char* text, uint32_t value, uint64_t sound) {
    if (!g_tickers.setUp) return false; // nothing until the settings give the delays
    return TickerQueue_Push(&g_tickers.queues[static_cast<int>(ticker)], text, value, sound);
}

sound::wwise::WwiseEmitter* Emitter() {
    return UI_SoundEmitter();
}

} // namespace

// Example of the ring: from empty, 32 pushes fill slots 0 to 31 while read stays 0; the next push
// computes slot 0 again, meets read and is refused.
bool TickerQueue_Push(TickerQueue* queue, const char* text, uint32_t value, uint64_t sound) {
    const int32_t next = (queue->write + 1) % kTickerSlots;
    if (next == queue->read) return false;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // Two extra bytes hold the count and the terminator: "Parried!" has 8 characters and takes 10
    // bytes.
    auto* block = length < 0xFFFF ? static_cast<uint8_t*>(TextHeap_Alloc(uint32_t(length + 2), 1)) : nullptr;
    if (block == nullptr && text != nullptr) {
        tb::DebugPrintf("Ticker: no text heap block for a line of %zu bytes; dropped\n", length);
        return false;
    }
    // The write index moves after the allocation has succeeded, so a dropped line leaves the queue
    // as it was.
    queue->write = next;
    TickerSlot& slot = queue->slots[next];
    ReleaseText(&slot);
    if (block != nullptr) {
        block[0] = 1; // the heap owns the block
        std::memcpy(block + 1, text, length + 1);
        slot.text = reinterpret_cast<char*>(block + 1);
    }
    slot.value = value;
    slot.sound = sound;
    // The first line after empty also becomes the next to release.
    if (queue->read < 0) queue->read = 0;
    return true;
}

void TickerQueue_Update(TickerQueue* queue, float frameStep) {
    queue->runningTime += frameStep;
    // With a delay of 2, a line released at 10.0 holds the next back until 12.0. Time also runs
    // while the queue is empty, so after a long pause a new line goes out at the next update.
    if (queue->runningTime - queue->lastRelease < queue->delay || queue->read < 0) return;
    TickerSlot& slot = queue->slots[queue->read];
    UI_PostEvent(queue->eventId, reinterpret_cast<uintptr_t>(slot.text), slot.value);
    // Comes after the post because the event carries this pointer. The block outlives the call if
    // its count was above 1, so a receiver that keeps the text must hold its own count. The slot's
    // sound is not affected.
    ReleaseText(&slot);
    if (slot.sound != 0) UISound_PostEventHash(slot.sound);
    queue->lastRelease = queue->runningTime;
    if (queue->read == queue->write)
        queue->read = queue->write = -1;
    else
        queue->read = (queue->read + 1) % kTickerSlots;
}

void TickerQueue_Reset(TickerQueue* queue) {
    queue->read = queue->write = -1;
    queue->runningTime = 0.0f;
    // Far enough in the past that the first line after a reset need not wait out any delay below
    // 1000.
    queue->lastRelease = kTickerResetRelease;
    for (TickerSlot& slot : queue->slots) {
        // Must precede the overwrite, which would lose the pointer to the block.
        ReleaseText(&slot);
        slot = TickerSlot{};
    }
}

// Resets the queue and thereby releases its slots' texts, so the slots must be zeroed or hold
// valid texts beforehand.
void TickerQueue_Setup(TickerQueue* queue, uint16_t eventId, float delay) {
    queue->eventId = eventId;
    queue->delay = delay;
    TickerQueue_Reset(queue);
}

void Ticker_Announce(const char* text, uint32_t value) {
    (void)Push(eTicker::kAnnounce, text, value, 0);
}
void Ticker_Combat(const char* text, uint32_t value, uint64_t sound) {
    (void)Push(eTicker::kCombat, text, value, sound);
}
void Ticker_Favor(const char* text, uint32_t value, uint64_t sound) {
    (void)Push(eTicker::kFavor, text, value, sound);
}
void Ticker_Feat(const char* text, uint32_t value, uint64_t sound) {
    (void)Push(eTicker::kFeat, text, value, sound);
}
void Ticker_Labor(const char* text, uint32_t value, uint64_t sound) {
    (void)Push(eTicker::kLabor, text, value, sound);
}

void Ticker_UpdateAll() {
    if (!g_tickers.setUp) {
        float delays[kTickerQueueCount];
        // Tried again on each update until the hook delivers; until then no queue runs and pushed
        // lines are refused.
        if (UiNeighbours().tickerDelays == nullptr || !UiNeighbours().tickerDelays(delays)) return;
        for (int32_t i = 0; i < kTickerQueueCount; ++i)
            TickerQueue_Setup(&g_tickers.queues[i], kTickerEvents[i], delays[i]);
        g_tickers.setUp = true;
    }
    const float step = UI_FrameTimeStep();
    for (TickerQueue& queue : g_tickers.queues) TickerQueue_Update(&queue, step);
}

// Drops the waiting lines but keeps event ids, delays and the set-up flag, so pushing can go on at
// once.
void Ticker_ResetAll() {
    if (!g_tickers.setUp) return;
    for (TickerQueue& queue : g_tickers.queues) TickerQueue_Reset(&queue);
}

bool Ticker_IsSetUp() {
    return g_tickers.setUp;
}

TickerQueue* Ticker_Queue(eTicker ticker) {
    return &g_tickers.queues[static_cast<int>(ticker)];
}

void Ticker_Shutdown() {
    for (TickerQueue& queue : g_tickers.queues)
        for (TickerSlot& slot : queue.slots) ReleaseText(&slot);
    // This leaves the indices at 0, not -1. The cleared flag keeps Push and the updates away until
    // Ticker_UpdateAll sets the queues up again.
    g_tickers = Tickers{};
}

// UI sounds

void UISound_StopAll() {
    if (auto* e = Emitter()) e->StopAllEvents();
}

void UISound_StopEvent(const char* name) {
    auto* e = Emitter();
    if (e == nullptr || name == nullptr) return;
    if (const auto* client = static_cast<const sound::wwise::SoundEventClient*>(Registry_FindByName(name, 2)))
        e->StopEvent(client);
}

// A hash for which no client is found plays nothing.
void UISound_PostEventHash(uint64_t hash) {
    auto* e = Emitter();
    if (e == nullptr) return;
    if (const sound::wwise::SoundEventClient* client = sound::wwise::FindEventClient(hash, 1))
        (void)e->PostEvent(client, false, 1, 0);
}

bool UISound_PostEventByName(const char* name) {
    auto* e = Emitter();
    return e != nullptr && name != nullptr && e->PostEventByName(name, 0) != nullptr;
}

void UISound_SetUpgradePercent(float value) {
    if (auto* e = Emitter()) e->SetRTPCByName("Confirm_Upgrade_Percent", value);
}

// A null name is passed on as hash 0, and the time is set in that case too.
void UISound_PostTrackedEvent(const char* name, float time) {
    auto* e = Emitter();
    if (e == nullptr) return;
    e->PostTrackedEvent(name != nullptr ? StringHash64NoCase(name) : 0);
    e->SetTrackedEventTime(time);
}
