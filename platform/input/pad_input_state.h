// What gameplay reads of a player's pad: PadInputState, one per player, refreshed once a frame
// by the pad-read job from the current pad. It turns a PadSample into controls numbered by
// ePadControl in two records (A in default order, B in the player's layout order), keeps a
// 16-entry history, runs four sticks through dead zones and smoothing, applies the aim-toggle
// and block-hold options, and masks controls by six priority levels, a suppression mask and
// disable reasons. Every query reads record B (A when use-record-A is set) under the effective
// mask: a masked stick axis reads 128, any other masked control 0.
//
// UpdatePlayerInput runs on the pad-read job; queries, rumble and everything else on the main
// thread after WaitPadReadTask. Plain writes, no locks.
//
//   PadInputState& player = *PadInput_Player(0);
//   if (player.WasPressedWithin(kPadMaskCross, 4)) Jump();
#pragma once

#include "core/math/mat44.h"
#include "platform/input/hw_pad.h"

#include <cstdint>

constexpr int32_t kPadPlayerCount = 2;
constexpr int32_t kPadHistoryCapacity = 16;
constexpr uint16_t kPadHistoryEmpty = 0xffff;
constexpr int32_t kPadPriorityLevels = 6;
constexpr uint32_t kPadGameButtonsMask = 0xFFFF;

enum ePadStick : int32_t { kPadStickLeft, kPadStickRight, kPadStickTouch0, kPadStickTouch1, kPadStickCount };

/// What a masked control reads: 128 on the stick and touch axes (at rest), 0 on the others.
constexpr uint32_t PadNeutralValue(int32_t control) {
    return control >= kPadLeftStickX && control <= kPadTouch1Y ? 128u : 0u;
}
/// Per control its bit and its masked value, laid out for vector loads of up to eight controls.
struct alignas(32) PadControlTable {
    uint32_t words[kPadMaxControls];
};
inline constexpr PadControlTable kPadControlBits = [] {
    PadControlTable t{};
    for (int32_t i = 0; i < kPadMaxControls; ++i) t.words[i] = 1u << i;
    return t;
}();
inline constexpr PadControlTable kPadNeutralValues = [] {
    PadControlTable t{};
    for (int32_t i = 0; i < kPadMaxControls; ++i) t.words[i] = PadNeutralValue(i);
    return t;
}();

/// Dead zones: generic controllers (7849/32767 and 8689/32767), console-brand ones 0.1.
constexpr float kPadDeadZoneGenericLeft = 0.23953979f;
constexpr float kPadDeadZoneGenericRight = 0.26517534f;
constexpr float kPadDeadZoneConsole = 0.1f;

/// The player's options that scripts see and the options record keeps. Main thread writes.
extern bool BlockHold;
extern float BlockHoldDelay; // seconds, 0.5
extern bool AimToggle;
extern bool PrecisionMouseMode;

struct PadControlRecord {
    uint32_t buttons; // one bit per ePadControl (slot)
    uint32_t history[kPadHistoryCapacity];
    uint16_t head;                    // the oldest entry; kPadHistoryEmpty when empty
    uint16_t tail;                    // the next write
    uint32_t values[kPadMaxControls]; // 0-255; sticks 128 at rest; tilt 0-1024

    void Clear();
    /// The value and the button bit (set for non-zero) of one slot; slots past 31 are ignored.
    void SetControl(int32_t slot, uint32_t value);
    /// Drops the oldest entry when full.
    void PushHistory(uint32_t word);
    int32_t HistoryCount() const;
    /// Entry `age` back from the newest (0: newest); 0 past the count.
    uint32_t HistoryEntry(int32_t age) const;
    /// Buttons and values of a sample through an order table (control -> slot).
    void FromSample(const PadSample& sample, const uint8_t* order);
};

struct PadStick {
    uint8_t enableX; // kept by PadInputState::SetPriority
    uint8_t enableY;
    float rawX, rawUp; // up is the negated sample y
    float smoothedX, smoothedUp;
    float deadX, deadUp;
    float angle; // degrees, atan2(x, up): 0 straight up, 90 right
    float magnitude;
    float sine, cosine;
    float outX, outUp;
    float smoothingOverride; // -1: the default factor

    void UpdateController(float x, float y, float deadZoneX, float deadZoneY);
    void UpdateKeyboard(float x, float y, float smoothing, float clamp);
    /// Precision mouse: the values straight through, magnitude clamped to 0-1.6.
    void SetRaw(float x, float y);
    void Reset();

private:
    /// Smoothing, dead zones, magnitude (length / full scale, up to the clamp) and the outputs.
    void Settle(float x, float y, float smoothing, float deadZoneX, float deadZoneY, float fullScale,
                float clamp);
    void StoreAngle(float x, float up);
};

float ApplyAxisDeadZone(float value, float deadZone);

struct PadInputState {
    int32_t padIndex; // below 0: no pad (reads an empty, connected sample)
    uint8_t connected;
    uint8_t resync; // the next sample's held buttons are ignored until released
    uint32_t heldAtResync;
    PadControlRecord recordA; // default order
    PadControlRecord recordB; // the player's layout order
    float vibrationScale;
    PadStick sticks[kPadStickCount];
    int32_t priorityLevel;
    uint32_t levelMasks[kPadPriorityLevels];
    uint32_t suppressionMask;
    uint32_t blockedMask; // the masks of the levels above the current one
    float lastValidOrientation[4], orientation[4];
    float lastValidPosition[4], position[4];
    uint32_t sequenceHistory;
    uint32_t sequenceMatched;
    uint8_t order[kPadMaxControls];        // control -> slot of record B
    uint8_t inverseOrder[kPadMaxControls]; // slot -> control
    int32_t layoutIds[2];                  // per eControllerConfigTypes, -1: none
    uint8_t aimButtonDown;
    uint8_t aimLatched;
    float blockTimer;
    uint8_t blockLatched;
    uint8_t blockToggle;
    int32_t releaseGrace;
    uint8_t disableReasons; // any bit disables the controls at level 0
    uint8_t useRecordA;

    void Construct();
    void Destroy();
    /// Both records and the sticks at rest.
    void ResetInput();

    // Priorities, suppression and disabling.
    void SetPriority(int32_t level);
    void SetPriorityMask(int32_t level, uint32_t mask);
    /// The level's mask without the blocked bits; at level 0 also without the suppressed bits
    /// (unless ignored), and nothing while a disable reason is set.
    uint32_t GetEnabledMask(bool ignoreSuppression = false) const;
    void Suppress(int32_t control);
    void Unsuppress(int32_t control);
    void SuppressAllButtons();
    void ClearSuppression();
    bool IsSuppressed(int32_t control) const;
    void SetDisableReason(bool on, int32_t bit);

    // Queries.
    const PadControlRecord& Selected() const { return useRecordA ? recordA : recordB; }
    bool IsDown(int32_t control) const;
    uint32_t GetValue(int32_t control) const;
    /// GetValue of controls 0..count-1 (at most kPadMaxControls) with the mask taken once.
    void GetValues(uint32_t* out, int32_t count) const;
    /// Every bit of the mask down and enabled (an empty mask: true).
    bool AreButtonsDown(uint32_t mask) const;
    bool WasJustPressed(uint32_t mask) const;
    /// Every bit of the mask was down and enabled in the newest history sample and is not
    /// (all of it) now.
    bool WasJustReleased(uint32_t mask) const;
    bool WasJustReleasedButton16() const { return WasJustReleased(0x10000); }
    bool IsEnabled(int32_t control) const;
    uint32_t EnabledButtonsDown() const;
    uint32_t NewestHistoryEnabled() const;
    bool WasPressedWithin(uint32_t mask, int32_t frames) const;
    bool WasReleasedWithin(uint32_t mask, int32_t frames) const;

    // Injection and the order tables.
    void SetVirtualControl(int32_t control, uint32_t value);
    void ResetControlOrder();
    int32_t MapControlToSlot(int32_t control) const;
    int32_t MapSlotToControl(int32_t slot) const;

    // Touch, rumble and the pad forwarders (current pad, this player's pad index).
    void LoadTouchValues(int32_t sampleNumber);
    void UpdateTouchSticks(int32_t sampleNumber);
    void ApplyVibration();
    int32_t GetPadStateCount() const;
    int32_t GetPadReadCount() const;
    void SetPadLightBar(uint8_t red, uint8_t green, uint8_t blue) const;
    void ResetPadLightBar() const;
    bool IsPadTouchActive() const;
    bool IsPadTouchActiveAt(int32_t sampleNumber) const;

    void UpdateButtonSequence();
    bool MatchButtonSequence(uint32_t code);
    /// The transform from the last valid pose to the current one (last · delta = current).
    Mat44 GetPoseDelta() const;
};

/// Player 0 or 1; null otherwise.
PadInputState* PadInput_Player(int32_t player);
/// Both players constructed, pad index = player number, default order, no layouts.
void PadInput_SetUpPlayers(const uint8_t* defaultOrder);
/// One frame of a player (from the pad-read job).
void UpdatePlayerInput(int32_t player);
constexpr int32_t GetPriorityLevelCount() {
    return kPadPriorityLevels;
}

/// Sets player 0's priority level for its lifetime, then level 0.
class ScopedInputPriority {
public:
    explicit ScopedInputPriority(int32_t level);
    ~ScopedInputPriority();
    ScopedInputPriority(const ScopedInputPriority&) = delete;
    ScopedInputPriority& operator=(const ScopedInputPriority&) = delete;
};
