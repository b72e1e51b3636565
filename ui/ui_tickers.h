// The HUD tickers and the UI sounds. Five queues of short lines (announcements, combat, favour,
// feat, labour) that gameplay code fills faster than the HUD may show them: each releases one
// line at a time, no sooner than its delay after the last, as a UI event, then its sound. The
// UI sounds play on the interface's own emitter (UI_StartUp makes it). Main thread.
//
//   Ticker_Combat("Parried!", 3, StringHash64NoCase("UI_Ticker"));
//   Ticker_UpdateAll();                   // the UI frame
#pragma once

#include <cstdint>

constexpr int32_t kTickerSlots = 32;
constexpr int32_t kTickerQueueCount = 5;
constexpr float kTickerResetRelease = -1000.0f;

struct TickerSlot {
    char* text; // in the "Text" heap after its count byte, or null
    uint32_t value;
    uint64_t sound; // a sound event's name hash, 0 none
};

struct TickerQueue {
    TickerSlot slots[kTickerSlots];
    int32_t read;  // the next to release; -1 while empty
    int32_t write; // the last written; -1 while empty
    float runningTime;
    float lastRelease;
    uint16_t eventId;
    float delay;
};

enum class eTicker : uint8_t { kAnnounce, kCombat, kFavor, kFeat, kLabor };

/// Queues a line (the 33rd waiting line is dropped); false when dropped.
bool TickerQueue_Push(TickerQueue* queue, const char* text, uint32_t value, uint64_t sound);
/// Advances the running time by the UI frame step and releases at most one line.
void TickerQueue_Update(TickerQueue* queue, float frameStep);
void TickerQueue_Reset(TickerQueue* queue);
void TickerQueue_Setup(TickerQueue* queue, uint16_t eventId, float delay);

void Ticker_Announce(const char* text, uint32_t value);
void Ticker_Combat(const char* text, uint32_t value, uint64_t sound);
void Ticker_Favor(const char* text, uint32_t value, uint64_t sound);
void Ticker_Feat(const char* text, uint32_t value, uint64_t sound);
void Ticker_Labor(const char* text, uint32_t value, uint64_t sound);
/// The first time the global settings give their delays the queues are set up; then each queue
/// in the order announcements, combat, favour, feat, labour.
void Ticker_UpdateAll();
void Ticker_ResetAll();
/// Queues that are not set up yet do nothing.
bool Ticker_IsSetUp();
TickerQueue* Ticker_Queue(eTicker ticker);
/// Forgets the set-up (tests, shutdown), releasing every text.
void Ticker_Shutdown();

// The UI sound emitter's operations; each does nothing without the emitter.
void UISound_StopAll();
void UISound_StopEvent(const char* name);
void UISound_PostEventHash(uint64_t hash);
bool UISound_PostEventByName(const char* name);
void UISound_SetUpgradePercent(float value);
void UISound_PostTrackedEvent(const char* name, float time);
