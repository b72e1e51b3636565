// Voice-line subtitles: the eight voice-over slots that tie playing voice lines to their
// subtitle records, and the subtitle box of the HUD built from them each frame (331
// "EVT_Subtitle"), with the speaker names and their localised forms.
//
// The slots are shared with the sound kit's callback thread: every access holds the critical
// section "subtitles" (spin 100), which nests inside the emitters' "WwiseEmitter" lock and never
// the reverse. Everything else is main thread.
//
//   VOSubtitle_Register("SND_vo_q01_001_wnd", instance, playingId); // the emitter posts a voice line
//   Subtitle_Update();                                              // the UI frame, every frame
#pragma once

#include <cstddef>
#include <cstdint>

struct sysCriticalSection;

constexpr int32_t kVOSubtitleSlotCount = 8;
constexpr size_t kVOSubtitleNameBytes = 64;
constexpr size_t kSubtitleTextBytes = 512; // 511 characters and the terminator
constexpr int32_t kSubtitleYoungFrames = 30;
constexpr uint32_t kSubtitleMinimumSpanMs = 1000;
constexpr int32_t kSpeakerNameRows = 54;
constexpr int32_t kSpeakerVariantRows = 3;
constexpr float kSubtitleDefaultMaxScale = 1.3f;
constexpr float kSubtitleRaise = 1.2f;
constexpr int32_t kSubtitleRaiseCine = 358;

struct VOSubtitleSlot {
    char name[kVOSubtitleNameBytes];
    const void* instance; // the playing event instance; null: free
    uint32_t playingId;   // the kit's id of the instance, for its play position
    int32_t recordIndex;  // -1: none
    int32_t age;          // frames, counted by the subtitle update
};

/// The "subtitles" lock, made on first use.
sysCriticalSection* Subtitle_Lock();
/// A playing voice-over instance (name "SND_" + "vo_..." or "vo_..."): its first subtitle
/// record goes into its slot, or the first free one; nothing without a record or a free slot. A
/// null name frees the instance's slot. Any thread.
void VOSubtitle_Register(const char* name, const void* instance, uint32_t playingId);
/// A copy of the eight slots (tests, the subtitle update).
void VOSubtitle_CopySlots(VOSubtitleSlot (&out)[kVOSubtitleSlotCount]);
/// Every slot free (name empty, no instance, record -1, age 0).
void VOSubtitle_ClearSlots();

/// The settings the interface's Lua calls and the options set.
struct SubtitleSettings {
    bool secondSwitch = false;
    uint8_t speakerPolicy = 0; // 1 always, 2 only when two lines show, else never
    float backgroundAlpha = 0.0f;
    float scale = 0.0f; // 0..1
    float maxScale = kSubtitleDefaultMaxScale;
};
SubtitleSettings& Subtitle_Settings();
/// "subTitlesOn": the UI message state's subtitles byte.
bool Subtitle_On();
void Subtitle_SetOn(bool on);
/// Subtitles on from the language list's subtitle flag (the list calls it when it is set).
void Subtitle_ApplyBootFlag();

/// One display entry per slot.
struct SubtitleDisplayEntry {
    const void* instance = nullptr;
    const char* speakerText = nullptr; // taken once, when a prefix is first needed
    int32_t row = -1;
    int32_t position = 0; // ms; -1 while the instance does not play
};
const SubtitleDisplayEntry& Subtitle_DisplayEntry(int32_t slot);
uint32_t Subtitle_ShownBits();
/// The text of the last 331 posted with text.
const char* Subtitle_Text();

/// The eight steps, once a frame from the UI frame.
void Subtitle_Update();
/// 331 without text, the slots cleared, the display reset, no slot shown.
void Subtitle_Reset();
void Subtitle_ResetDisplay();
/// The speaker's current display name (the variant rules first), or null.
const char* Subtitle_SpeakerName(uint32_t speakerHash);
/// After a language change: each row's name from its text id, else its default.
void Subtitle_RefreshSpeakerNames();
/// Appends to the subtitle text without passing its 511th character; the characters appended.
size_t Subtitle_AppendBounded(size_t cursor, const char* text);
