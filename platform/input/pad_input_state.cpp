/*
 * Keeps the input state of two players and answers queries about it through a mask. Samples and
 * injected values go into two records, and stick positions go through smoothing and dead zones.
 * Queries read the record that Selected picks and combine it with GetEnabledMask, so priority,
 * suppression and disable reasons act at read time and leave the stored data untouched. Press and
 * release tests compare the current buttons with the history, so its newest entry must be the
 * previous frame's buttons, not the current ones. The players live in one static array, which
 * PadInput_SetUpPlayers must set up before their pad indexes are valid.
 */
#include "platform/input/pad_input_state.h"

#include "core/math/quat.h"
#include "platform/input/pad_list.h"
#include "platform/time/frame_clock.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <iterator>

// Constant initialization gives these options their values before any start-up code runs, so an
// early reader sees the defaults.
constinit bool BlockHold = false;
constinit float BlockHoldDelay = 0.5f;
constinit bool AimToggle = false;
constinit bool PrecisionMouseMode = false;

namespace {

constexpr float kDegreesPerRadian = 57.2957763f;
// The share of the old smoothed position kept at each update: at 0.5 a stick jumping from 0 to 1
// reads 0.5, then 0.75.
constexpr float kControllerSmoothing = 0.5f;
// A length of 0.9 after the dead zone already counts as full deflection, so 0.45 gives magnitude
// 0.5.
constexpr float kControllerFullScale = 0.9f;
constexpr float kRawClamp = 1.6f;

// Guards the array indexes and also the shifts by a control number, which are undefined for
// negative counts and for 32 or more.
bool IsPadControl(int32_t control) {
    return control >= 0 && control < kPadMaxControls;
}

/// A float scaled into a control value: truncated, never below 0 (NaN gives 0).
uint32_t ToControlValue(float scaled) {
    // The negated test also catches NaN, for which every ordered comparison is false. Converting
    // NaN, or a value of -1 or below, to an unsigned integer is undefined.
    if (!(scaled > 0.0f)) return 0;
    // 4294967040 is the largest float below 2^32; converting anything larger would be undefined,
    // so the result saturates there.
    return scaled >= 4294967040.0f ? 4294967040u : static_cast<uint32_t>(scaled);
}

// Maps -1..1 to 0..255 with truncation: -1 gives 0, 0 gives 127 (from 127.5) and 1 gives 255.
uint32_t AxisControlValue(float v) {
    return ToControlValue((v + 1.0f) * 127.5f);
}

bool PadIsKeyboardAndMouse(HwPad* pad) {
    return pad != nullptr && pad->IsKeyboardAndMouse();
}

/// The initial state: records cleared with empty histories, pad index -1, level 0 open, sticks
/// enabled with the default smoothing, poses at rest, the default order, no layouts.
constexpr PadInputState ConstructedPadInputState() {
    // Being constexpr, this can initialize the static player array at compile time as well as
    // serve Construct at run time.
    PadInputState state{};
    state.recordA.head = state.recordB.head = kPadHistoryEmpty;
    state.padIndex = -1;
    state.vibrationScale = 1.0f;
    for (PadStick& stick : state.sticks) {
        stick.enableX = stick.enableY = 1;
        // Any negative override selects the default factor; 0 would mean no smoothing at all.
        stick.smoothingOverride = -1.0f;
    }
    // The higher levels start with empty masks, so they block nothing, but they also enable
    // nothing until SetPriorityMask fills them.
    state.levelMasks[0] = ~0u;
    // A fourth component of 1 with the rest 0 is the identity quaternion, so a pose at rest is
    // valid input for GetPoseDelta.
    state.lastValidOrientation[3] = state.orientation[3] = 1.0f;
    state.lastValidPosition[3] = state.position[3] = 1.0f;
    for (int32_t i = 0; i < kPadMaxControls; ++i)
        state.order[i] = state.inverseOrder[i] = static_cast<uint8_t>(i);
    state.layoutIds[0] = state.layoutIds[1] = -1;
    state.blockToggle = 1;
    return state;
}

constinit PadInputState g_padPlayers[kPadPlayerCount] = {ConstructedPadInputState(),
                                                         ConstructedPadInputState()};

} // namespace

// Records.

void PadControlRecord::Clear() {
    buttons = 0;
    std::fill(std::begin(history), std::end(history), 0u);
    // This marker is what makes the history empty; head equal to tail means full.
    head = kPadHistoryEmpty;
    tail = 0;
    std::fill(std::begin(values), std::end(values), 0u);
}

void PadControlRecord::SetControl(int32_t slot, uint32_t value) {
    if (!IsPadControl(slot)) return;
    values[slot] = value;
    if (value != 0)
        buttons |= 1u << slot;
    else
        buttons &= ~(1u << slot);
}

// The history is a ring. After 16 pushes head and tail are both 0; the 17th moves head to 1,
// overwrites slot 0 and leaves tail at 1 too, so the ring stays full.
void PadControlRecord::PushHistory(uint32_t word) {
    if (head != kPadHistoryEmpty && tail == head)
        head = static_cast<uint16_t>((head + 1) % kPadHistoryCapacity);
    history[tail] = word;
    // The first entry is both oldest and newest. This must come before tail advances, since head
    // has to point at the slot just written.
    if (head == kPadHistoryEmpty) head = tail;
    tail = static_cast<uint16_t>((tail + 1) % kPadHistoryCapacity);
}

int32_t PadControlRecord::HistoryCount() const {
    if (head == kPadHistoryEmpty) return 0;
    if (tail == head) return kPadHistoryCapacity;
    // Adding the capacity keeps the difference from going negative after a wrap: head 14 and tail
    // 2 give (2 - 14 + 16) % 16 = 4.
    return (tail - head + kPadHistoryCapacity) % kPadHistoryCapacity;
}

uint32_t PadControlRecord::HistoryEntry(int32_t age) const {
    if (age < 0 || age >= HistoryCount()) return 0;
    // The newest entry is just before tail. With tail 0 and age 0 the index is (0 - 1 + 32) % 16 =
    // 15.
    return history[(tail - 1 - age + 2 * kPadHistoryCapacity) % kPadHistoryCapacity];
}

// Replaces buttons and values but leaves the history alone; keeping the old buttons is up to a
// PushHistory call made before this one.
void PadControlRecord::FromSample(const PadSample& sample, const uint8_t* order) {
    buttons = 0;
    std::fill(std::begin(values), std::end(values), 0u);
    // The remainder keeps an out-of-range table entry from indexing past the values.
    auto slot = [order](int32_t control) { return static_cast<int32_t>(order[control] % kPadMaxControls); };
    for (int32_t control = 0; control <= kPadLastGameButton; ++control)
        if ((sample.buttons & kPadControlSampleBits[control]) != 0) buttons |= 1u << slot(control);
    // These two bits are copied at their sample positions, without going through the order table.
    buttons |= sample.buttons & (kPadBitTouchClick | kPadBitSystem);

    values[slot(kPadL2)] = ToControlValue(sample.l2 * 255.0f);
    values[slot(kPadR2)] = ToControlValue(sample.r2 * 255.0f);
    static constexpr struct {
        ePadControl control;
        ePadPressure pressure;
    } kPressured[] = {{kPadL1, kPressureL1},
                      {kPadR1, kPressureR1},
                      {kPadTriangle, kPressureFaceTop},
                      {kPadCircle, kPressureFaceRight},
                      {kPadCross, kPressureFaceBottom},
                      {kPadSquare, kPressureFaceLeft},
                      {kPadUp, kPressureDpadUp},
                      {kPadRight, kPressureDpadRight},
                      {kPadDown, kPressureDpadDown},
                      {kPadLeft, kPressureDpadLeft}};
    // Values come from the pressure and bits from the sample's button word, so a light touch can
    // give a non-zero value while its bit is still clear.
    for (const auto& p : kPressured)
        values[slot(p.control)] = ToControlValue(sample.pressures[p.pressure] * 255.0f);
    const float axes[] = {sample.leftX,   sample.leftY,   sample.rightX,  sample.rightY,
                          sample.touch0X, sample.touch0Y, sample.touch1X, sample.touch1Y};
    // Relies on the eight axis controls being numbered consecutively from kPadLeftStickX in the
    // order of the array above.
    for (int32_t i = 0; i < 8; ++i) values[slot(kPadLeftStickX + i)] = AxisControlValue(axes[i]);
    // Tilt has its own scale: -1 gives 0, level gives 512 and 1 gives 1024.
    for (int32_t i = 0; i < 4; ++i)
        values[slot(kPadTiltX + i)] = ToControlValue((sample.tilt[i] + 1.0f) * 512.0f);
    static constexpr struct {
        ePadControl control;
        uint32_t bit;
    } kDigital[] = {{kPadL3, kPadBitL3},
                    {kPadR3, kPadBitR3},
                    {kPadTouch, kPadBitTouchClick},
                    {kPadVaricon, kPadBitSystem}};
    for (const auto& d : kDigital) values[slot(d.control)] = (sample.buttons & d.bit) != 0 ? 255u : 0u;
}

// Sticks.

float ApplyAxisDeadZone(float value, float deadZone) {
    // Rescales what lies beyond the dead zone so that the output starts from 0 at its edge instead
    // of jumping, and still reaches 1 at 1. With a dead zone of 0.1, 0.55 becomes 0.45 / 0.9 =
    // 0.5. The dead zone must be below 1, or the division fails.
    if (value > deadZone) return (value - deadZone) / (1.0f - deadZone);
    if (value < -deadZone) return (value + deadZone) / (1.0f - deadZone);
    return 0.0f;
}

// The point must not be the origin, where the length is 0 and the divisions give NaN; both callers
// check for a magnitude above 0 first. For x = 1, up = 0 the angle is 90, the sine 1 and the
// cosine 0.
void PadStick::StoreAngle(float x, float up) {
    angle = std::atan2(x, up) * kDegreesPerRadian;
    // The sine and cosine of atan2(x, up), without evaluating them.
    const float length = std::sqrt(x * x + up * up);
    sine = x / length;
    cosine = up / length;
}

void PadStick::Settle(float x, float y, float smoothing, float deadZoneX, float deadZoneY, float fullScale,
                      float clamp) {
    rawX = x;
    rawUp = -y;
    // The smoothed position carries over between calls, so the result depends on how often this
    // runs. A factor of 0 follows the input at once; 1 would never move.
    smoothedX = rawX + smoothing * (smoothedX - rawX);
    smoothedUp = rawUp + smoothing * (smoothedUp - rawUp);
    deadX = ApplyAxisDeadZone(smoothedX, deadZoneX);
    deadUp = ApplyAxisDeadZone(smoothedUp, deadZoneY);
    magnitude = std::clamp(std::sqrt(deadX * deadX + deadUp * deadUp) / fullScale, 0.0f, clamp);
    // At rest the angle keeps its last value, so the last direction stays readable, while sine and
    // cosine go to 0 and the outputs with them.
    if (magnitude > 0.0f) {
        StoreAngle(deadX, deadUp);
    } else {
        sine = 0.0f;
        cosine = 0.0f;
    }
    // Rebuilding the outputs from direction and clamped magnitude limits the length, not each
    // axis: a controller stick at (1, 1) after its dead zones gives about 0.707 on both axes.
    outX = magnitude * sine;
    outUp = magnitude * cosine;
}

void PadStick::UpdateController(float x, float y, float deadZoneX, float deadZoneY) {
    const float smoothing = smoothingOverride >= 0.0f ? smoothingOverride : kControllerSmoothing;
    Settle(x, y, smoothing, deadZoneX, deadZoneY, kControllerFullScale, 1.0f);
}

void PadStick::UpdateKeyboard(float x, float y, float smoothing, float clamp) {
    Settle(x, y, smoothing, 0.0f, 0.0f, 1.0f, clamp);
}

// Overwrites the smoothed position too, so a later smoothed update starts from here. Only the
// magnitude is clamped; the outputs keep the full input values.
void PadStick::SetRaw(float x, float y) {
    rawX = smoothedX = deadX = outX = x;
    rawUp = smoothedUp = deadUp = outUp = -y;
    magnitude = std::clamp(std::sqrt(x * x + y * y), 0.0f, kRawClamp);
    if (magnitude > 0.0f) StoreAngle(x, -y);
}

// The enable flags and the smoothing override are settings, not input, so they survive. Zeroing
// the override would switch smoothing off rather than restore the default factor.
void PadStick::Reset() {
    const uint8_t x = enableX, y = enableY;
    const float smoothing = smoothingOverride;
    *this = {};
    enableX = x;
    enableY = y;
    smoothingOverride = smoothing;
}

// Life cycle.

void PadInputState::Construct() {
    *this = ConstructedPadInputState();
}

void PadInputState::Destroy() {
    recordA.Clear();
    recordB.Clear();
}

// The history is kept, so an enabled button held in its newest entry reads as just released after
// this call.
void PadInputState::ResetInput() {
    for (PadControlRecord* record : {&recordA, &recordB}) {
        record->buttons = 0;
        std::fill(std::begin(record->values), std::end(record->values), 0u);
    }
    for (PadStick& stick : sticks) stick.Reset();
}

// Priorities.

void PadInputState::SetPriority(int32_t level) {
    if (level < 0 || level >= kPadPriorityLevels) return;
    priorityLevel = level;
    blockedMask = 0;
    // Higher levels claim their controls whether or not they are current: at level 2 the masks of
    // levels 3, 4 and 5 are blocked.
    for (int32_t above = level + 1; above < kPadPriorityLevels; ++above) blockedMask |= levelMasks[above];
    // Needs priorityLevel already set, because the mask is computed for the current level.
    const uint32_t effective = GetEnabledMask(false);
    for (int32_t stick = 0; stick < kPadStickCount; ++stick) {
        // The axes are numbered in X, Y pairs from kPadLeftStickX, so stick 1 uses bits +2 and +3.
        // The flags are a snapshot taken here; Suppress and SetDisableReason do not refresh them.
        sticks[stick].enableX = (effective >> (kPadLeftStickX + 2 * stick)) & 1u;
        sticks[stick].enableY = (effective >> (kPadLeftStickY + 2 * stick)) & 1u;
    }
}

void PadInputState::SetPriorityMask(int32_t level, uint32_t mask) {
    if (level < 0 || level >= kPadPriorityLevels) return;
    levelMasks[level] = mask;
    // Applying the current level again refreshes blockedMask and the stick flags, which may depend
    // on the mask just changed.
    SetPriority(priorityLevel);
}

uint32_t PadInputState::GetEnabledMask(bool ignoreSuppression) const {
    uint32_t blocked = 0;
    for (int32_t above = priorityLevel + 1; above < kPadPriorityLevels; ++above) blocked |= levelMasks[above];
    // If level 0 has every bit and level 1 has 0x3, level 0 loses those two controls and level 1
    // has just those two.
    uint32_t effective = levelMasks[priorityLevel] & ~blocked;
    // Suppression and disable reasons touch only level 0, so the higher levels keep their controls
    // while gameplay input is off.
    if (priorityLevel == 0 && !ignoreSuppression)
        effective = disableReasons != 0 ? 0u : effective & ~suppressionMask;
    return effective;
}

void PadInputState::Suppress(int32_t control) {
    if (IsPadControl(control)) suppressionMask |= 1u << control;
}

void PadInputState::Unsuppress(int32_t control) {
    if (IsPadControl(control)) suppressionMask &= ~(1u << control);
}

void PadInputState::SuppressAllButtons() {
    // Covers controls 0 to 15; the sticks and the other higher controls keep working.
    suppressionMask |= kPadGameButtonsMask;
}

void PadInputState::ClearSuppression() {
    suppressionMask = 0;
}

bool PadInputState::IsSuppressed(int32_t control) const {
    // While a disable reason is set this is true for any number, even an invalid one, and the
    // current priority level plays no part.
    return disableReasons != 0 || (IsPadControl(control) && (suppressionMask & (1u << control)) != 0);
}

// Each bit is a separate reason, so callers using different bits do not undo each other; controls
// return when the last bit is cleared.
void PadInputState::SetDisableReason(bool on, int32_t bit) {
    if (bit < 0 || bit > 7) return;
    if (on)
        disableReasons = static_cast<uint8_t>(disableReasons | (1u << bit));
    else
        disableReasons = static_cast<uint8_t>(disableReasons & ~(1u << bit));
}

// Queries.

bool PadInputState::IsDown(int32_t control) const {
    // The number indexes the selected record directly. In record B that is a slot; this does not
    // go through MapControlToSlot.
    return IsPadControl(control) && (Selected().buttons & GetEnabledMask() & (1u << control)) != 0;
}

uint32_t PadInputState::GetValue(int32_t control) const {
    if (!IsPadControl(control)) return 0;
    if ((GetEnabledMask() & (1u << control)) != 0) return Selected().values[control];
    return PadNeutralValue(control);
}

void PadInputState::GetValues(uint32_t* out, int32_t count) const {
    const uint32_t enabled = GetEnabledMask();
    const uint32_t* values = Selected().values;
    // The caller's buffer needs room for this many entries; a negative count writes nothing.
    const int32_t n = std::clamp(count, 0, static_cast<int32_t>(kPadMaxControls));
    // Four controls at a time, each lane its value or its neutral by a mask: with a branch per
    // control the call's cost swung with where the loop landed in the binary.
    const __m128i on = _mm_set1_epi32(static_cast<int32_t>(enabled));
    int32_t i = 0;
    // Stops before a partial group, so nothing past n is written. A count of 6 takes one vector
    // step and leaves two controls to the loop below.
    for (; i + 4 <= n; i += 4) {
        // The aligned load is valid because the table is 32-byte aligned and i moves in steps of
        // 16 bytes. The record's values have no such guarantee and use unaligned loads.
        const __m128i bits = _mm_load_si128(reinterpret_cast<const __m128i*>(kPadControlBits.words + i));
        const __m128i neutral = _mm_load_si128(reinterpret_cast<const __m128i*>(kPadNeutralValues.words + i));
        // Comparing with the bit itself gives a lane of all ones or all zeros, and it also works
        // for bit 31, where a signed greater-than-zero test would fail.
        const __m128i take = _mm_cmpeq_epi32(_mm_and_si128(on, bits), bits);
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_and_si128(take, value), _mm_andnot_si128(take, neutral)));
    }
    for (; i < n; ++i)
        out[i] = (enabled & kPadControlBits.words[i]) != 0 ? values[i] : kPadNeutralValues.words[i];
}

bool PadInputState::AreButtonsDown(uint32_t mask) const {
    return (Selected().buttons & GetEnabledMask() & mask) == mask;
}

bool PadInputState::WasJustPressed(uint32_t mask) const {
    const PadControlRecord& record = Selected();
    // Without an earlier sample there is nothing to compare, so buttons held in the first frame
    // are not reported as pressed.
    if (record.HistoryCount() == 0) return false;
    // The same current mask filters both samples, so unmasking a button that was already held does
    // not look like a press.
    const uint32_t enabled = GetEnabledMask();
    // Works on the combination: with mask 0x3, going from 0x1 to 0x3 counts as a press although
    // one button was already down.
    return (record.buttons & enabled & mask) == mask && (record.HistoryEntry(0) & enabled & mask) != mask;
}

bool PadInputState::WasJustReleased(uint32_t mask) const {
    const PadControlRecord& record = Selected();
    if (record.HistoryCount() == 0) return false;
    const uint32_t enabled = GetEnabledMask();
    return (record.HistoryEntry(0) & enabled & mask) == mask && (record.buttons & enabled & mask) != mask;
}

bool PadInputState::IsEnabled(int32_t control) const {
    return IsPadControl(control) && (GetEnabledMask() & (1u << control)) != 0;
}

uint32_t PadInputState::EnabledButtonsDown() const {
    return Selected().buttons & GetEnabledMask();
}

uint32_t PadInputState::NewestHistoryEnabled() const {
    return Selected().HistoryEntry(0) & GetEnabledMask();
}

bool PadInputState::WasPressedWithin(uint32_t mask, int32_t frames) const {
    const PadControlRecord& record = Selected();
    const int32_t count = record.HistoryCount();
    if (count == 0 || frames <= 0) return false;
    const uint32_t enabled = GetEnabledMask();
    if ((record.buttons & enabled & mask) != mask) return false;
    // Ages past the count read 0 and would look like a released button. With 3 entries and frames
    // = 4 only the newest is checked; with 4 entries, all four are.
    const int32_t look = count < frames ? 1 : frames;
    for (int32_t age = 0; age < look; ++age)
        if ((record.HistoryEntry(age) & enabled & mask) != mask) return true;
    return false;
}

bool PadInputState::WasReleasedWithin(uint32_t mask, int32_t frames) const {
    const PadControlRecord& record = Selected();
    const int32_t count = record.HistoryCount();
    if (count == 0 || frames <= 0) return false;
    const uint32_t enabled = GetEnabledMask();
    // Mirrors WasPressedWithin: the combination must be incomplete now and complete in one of the
    // entries looked at.
    if ((record.buttons & enabled & mask) == mask) return false;
    const int32_t look = count < frames ? 1 : frames;
    for (int32_t age = 0; age < look; ++age)
        if ((record.HistoryEntry(age) & enabled & mask) == mask) return true;
    return false;
}

// Injection and the order tables.

void PadInputState::SetVirtualControl(int32_t control, uint32_t value) {
    if (!IsPadControl(control)) return;
    recordA.SetControl(control, value);
    // Writes both records so the value shows whichever one is selected. It lasts until the next
    // sample or reset replaces it.
    recordB.SetControl(MapControlToSlot(control), value);
}

void PadInputState::ResetControlOrder() {
    const uint8_t* defaults = Pads_List().defaultOrder;
    std::copy(defaults, defaults + kPadMaxControls, order);
    // One table serves both directions, which holds only for an order that is its own inverse,
    // such as the identity.
    std::copy(defaults, defaults + kPadMaxControls, inverseOrder);
}

int32_t PadInputState::MapControlToSlot(int32_t control) const {
    if (!IsPadControl(control)) return kPadNone;
    // Keyboard and mouse use the default order, so a player's pad layout does not affect them.
    return Pads_LastActiveIsKeyboardAndMouse() ? Pads_List().defaultOrder[control] : order[control];
}

int32_t PadInputState::MapSlotToControl(int32_t slot) const {
    if (!IsPadControl(slot)) return kPadNone;
    return Pads_LastActiveIsKeyboardAndMouse() ? slot : inverseOrder[slot];
}

// Touch, rumble and the forwarders.

void PadInputState::LoadTouchValues(int32_t sampleNumber) {
    HwPad* pad = Pads_CurrentPad();
    if (pad == nullptr || padIndex < 0) return;
    // Zeroed first, so a field the read does not fill is 0 rather than indeterminate.
    PadSample sample = {};
    pad->ReadStateAt(&sample, padIndex, sampleNumber);
    const uint8_t* layout = PadIsKeyboardAndMouse(pad) ? Pads_List().defaultOrder : order;
    const float axes[] = {sample.touch0X, sample.touch0Y, sample.touch1X, sample.touch1Y};
    const uint32_t click = (sample.buttons & kPadBitTouchClick) != 0 ? 255u : 0u;
    for (int32_t i = 0; i < 4; ++i) {
        recordA.SetControl(kPadTouch0X + i, AxisControlValue(axes[i]));
        recordB.SetControl(layout[kPadTouch0X + i] % kPadMaxControls, AxisControlValue(axes[i]));
    }
    recordA.SetControl(kPadTouch, click);
    recordB.SetControl(layout[kPadTouch] % kPadMaxControls, click);
}

void PadInputState::UpdateTouchSticks(int32_t sampleNumber) {
    LoadTouchValues(sampleNumber);
    const PadControlRecord& record = Selected();
    sticks[kPadStickTouch0].UpdateController(static_cast<float>(record.values[kPadTouch0X]),
                                             static_cast<float>(record.values[kPadTouch0Y]),
                                             kPadDeadZoneConsole, kPadDeadZoneConsole);
    sticks[kPadStickTouch1].UpdateController(static_cast<float>(record.values[kPadTouch1X]),
                                             static_cast<float>(record.values[kPadTouch1Y]),
                                             kPadDeadZoneConsole, kPadDeadZoneConsole);
}

void PadInputState::ApplyVibration() {
    HwPad* pad = Pads_CurrentPad();
    if (pad == nullptr || connected == 0 || padIndex < 0) return;
    const PadServices& services = Pads_Services();
    // Returns without sending anything, so this call does not change the last strengths sent.
    if (services.cinematicSkipScreenUp != nullptr && services.cinematicSkipScreenUp()) return;
    // The game time scale: 0 while time is frozen (paused, photo mode), when rumble stops.
    const float timeScale = GlobalTimeScale * WorldTimeFactor;
    // Either time factor being 0 makes the product 0 and sends the zeros below.
    if (timeScale != 0.0f && Pads_LastActivePad() != nullptr && !Pads_LastActiveIsKeyboardAndMouse()) {
        // A strength of NaN (a bad setting) counts as 0.
        const float strength = std::isnan(vibrationScale) ? 0.0f : vibrationScale;
        // Taken straight from record B, so neither the record selection nor the enabled mask
        // affects rumble. The product is limited after scaling: 200 at strength 1.5 is 300 and
        // becomes 255. std::clamp would pass NaN through, hence the check above.
        const float small =
            std::clamp(static_cast<float>(recordB.values[kPadSmallMotor]) * strength, 0.0f, 255.0f);
        const float large =
            std::clamp(static_cast<float>(recordB.values[kPadLargeMotor]) * strength, 0.0f, 255.0f);
        pad->SetVibration(padIndex, small, large);
    } else {
        pad->SetVibration(padIndex, 0.0f, 0.0f);
    }
}

int32_t PadInputState::GetPadStateCount() const {
    HwPad* pad = Pads_CurrentPad();
    return pad != nullptr ? pad->GetStateCount(padIndex) : 0;
}

int32_t PadInputState::GetPadReadCount() const {
    HwPad* pad = Pads_CurrentPad();
    return pad != nullptr ? pad->GetReadCount(padIndex) : 0;
}

void PadInputState::SetPadLightBar(uint8_t red, uint8_t green, uint8_t blue) const {
    HwPad* pad = Pads_CurrentPad();
    if (pad != nullptr && padIndex >= 0) pad->SetLightBar(padIndex, red, green, blue);
}

void PadInputState::ResetPadLightBar() const {
    HwPad* pad = Pads_CurrentPad();
    if (pad != nullptr && padIndex >= 0) pad->ResetLightBar(padIndex);
}

bool PadInputState::IsPadTouchActive() const {
    HwPad* pad = Pads_CurrentPad();
    return pad != nullptr && padIndex >= 0 && pad->IsTouchActive(padIndex);
}

bool PadInputState::IsPadTouchActiveAt(int32_t sampleNumber) const {
    HwPad* pad = Pads_CurrentPad();
    return pad != nullptr && padIndex >= 0 && pad->IsTouchActiveAt(padIndex, sampleNumber);
}

// Button sequences and the pose.

void PadInputState::UpdateButtonSequence() {
    const PadControlRecord& record = Selected();
    // Buttons down now but not in the newest entry. Call this once per frame, or the same press is
    // added twice; with an empty history every held button counts as new.
    const uint32_t pressed = GetEnabledMask() & record.buttons & ~record.HistoryEntry(0);
    // A match lasts until the next update, which clears it and starts over; L3 clears the sequence
    // by hand.
    if ((pressed & kPadMaskL3) != 0 || sequenceMatched != 0) {
        sequenceHistory = 0;
        sequenceMatched = 0;
    } else if ((pressed & kPadGameButtonsMask) != 0) {
        // Each press shifts the earlier ones up by 3 bits and ORs in the pressed word: 0x1, then
        // 0x2, then 0x1 gives 0x1, 0xA, 0x51. Frames without a new game button add nothing, so
        // timing does not matter.
        sequenceHistory = pressed | (sequenceHistory << 3);
    }
}

bool PadInputState::MatchButtonSequence(uint32_t code) {
    // The whole word must be equal, so earlier presses still in it prevent a match. Once set, the
    // flag answers true for any code until UpdateButtonSequence clears it.
    if (sequenceHistory == code) sequenceMatched = 1;
    return sequenceMatched != 0;
}

Mat44 PadInputState::GetPoseDelta() const {
    auto pose = [](const float* q, const float* p) {
        Mat44 m = Mat44_FromQuat(Quat_Set(q[0], q[1], q[2], q[3]));
        // The translation goes in row 3 with a fixed 1, so the stored fourth position component is
        // not used.
        m.r[3] = Vec4_Set(p[0], p[1], p[2], 1.0f);
        return m;
    };
    Mat44 inverseLast;
    Mat44_InverseAffine(&inverseLast, pose(lastValidOrientation, lastValidPosition));
    Mat44 delta;
    Mat44::Mul(inverseLast, delta, pose(orientation, position));
    return delta;
}

// Players.

PadInputState* PadInput_Player(int32_t player) {
    // Points into the static array, so it stays valid for the whole program and must not be freed.
    return player >= 0 && player < kPadPlayerCount ? &g_padPlayers[player] : nullptr;
}

void PadInput_SetUpPlayers(const uint8_t* defaultOrder) {
    for (int32_t player = 0; player < kPadPlayerCount; ++player) {
        PadInputState& state = g_padPlayers[player];
        state.Construct();
        // Must follow Construct, which sets the index back to -1.
        state.padIndex = player;
        std::copy(defaultOrder, defaultOrder + kPadMaxControls, state.order);
        std::copy(defaultOrder, defaultOrder + kPadMaxControls, state.inverseOrder);
        state.layoutIds[0] = state.layoutIds[1] = -1;
    }
}

ScopedInputPriority::ScopedInputPriority(int32_t level) {
    // An out-of-range level is ignored and the current one stays, but the destructor still sets
    // level 0.
    g_padPlayers[0].SetPriority(level);
}

ScopedInputPriority::~ScopedInputPriority() {
    // The previous level is not remembered: when an inner scope ends, the level is 0 even if an
    // outer scope is still alive.
    g_padPlayers[0].SetPriority(0);
}
