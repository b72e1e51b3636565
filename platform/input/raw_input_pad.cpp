/*
 * Turns a frame's keyboard and mouse records into one pad sample. Latching copies the records into
 * process-wide frame state; Update expands each into key codes and hands every code to a pending
 * capture, the menu path or the play path, while directions and mouse motion are summed beside
 * them. Pending interface events and a running chord live in the same state and are advanced once
 * the records are done. Nothing here locks, so latching and Update must not overlap. Update leaves
 * the latch as it was: without a new latch, even an empty one, it plays the same records again.
 */
#include "platform/input/raw_input_pad.h"

#include "platform/input/key_bindings.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/store/store.h"
#include "shim/rawinput/raw_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Motion of 80 counts in a frame reaches the limit (80 * 0.025 = 2.0), which is twice what a key
// direction can give.
constexpr float kMouseStickScale = 0.025f;
constexpr float kMouseStickLimit = 2.0f;
constexpr int32_t kChordFrames = 4;

struct RawInputPadData {
    PadSample sample;
    PadConnectionState state;
    rawinput::RAWINPUTDEVICE devices[2];
    uint8_t inputSeen;
    uint8_t mouseActive;
    // Set on every Update without focus or with the overlay up; FinishKeyboardFrame clears it once
    // the application is active again.
    uint8_t suppressNextKeyEvent;
};

// What the pad keeps between frames beside its block (process-wide, as the bindings are).
struct KeyboardFrameState {
    KeyboardEvent latched[kKeyboardEventRing];
    uint32_t latchedCount;
    // Holds one id only: a later raise overwrites an earlier one that was not yet published.
    uint16_t pendingUiEvent;
    uint16_t publishedUiEvent;
    int32_t chordFirstBit; // kNoButtonBit: no chord
    int32_t chordSecondBit;
    int32_t chordFrames;
    bool captureKeyDue; // a captured key was let go (or was a wheel)
};

constinit KeyboardFrameState g_keyboardFrame = {{}, 0, 0, 0, kNoButtonBit, kNoButtonBit, 0, false};

struct ChordBits {
    int32_t first;
    int32_t second;
};
constexpr ChordBits kChordBits[kChordSlotCount] = {{11, 8}, {11, 9}, {13, 10}}; // L1+R1, L1+R2, L3+R3

bool ServiceTrue(bool (*service)()) {
    return service != nullptr && service();
}

int32_t ServiceCount(int32_t (*service)()) {
    return service != nullptr ? service() : 0;
}

bool ApplicationActiveNow() {
    const PadServices& services = Pads_Services();
    return services.applicationActive == nullptr || services.applicationActive();
}

/// The key code of a record: a modifier flag names its own key.
int32_t RecordKey(const KeyboardEvent& event) {
    // The whole value is matched, not single bits: 3 (ctrl and shift together) falls to the
    // default and takes event.key.
    switch (event.modifiers) {
    case 1:
        return kKeyCtrl;
    case 2:
        return kKeyShift;
    case 4:
        return kKeyAlt;
    case 16:
        return kKeyCtrl2;
    case 32:
        return kKeyShiftRight;
    case 64:
        return kKeyAltRight;
    default:
        return event.key;
    }
}

bool IsWheelKey(int32_t key) {
    return key >= kKeyWheelUp && key <= kKeyWheelRight;
}

void RaiseUiEvent(uint16_t id, bool* raised) {
    g_keyboardFrame.pendingUiEvent = id;
    *raised = true;
}

void SetBit(PadSample* sample, int32_t bit) {
    // Callers pass failed lookups straight in: a negative bit or kNoButtonBit sets nothing.
    if (bit >= 0 && bit < kNoButtonBit) sample->buttons |= 1u << bit;
}

struct FrameSums {
    float left[2];
    float right[2];
};

void AddDirection(FrameSums* sums, int32_t direction) {
    if (direction < 0 || direction >= kMoveSlotCount) return;
    // Odd directions are positive and even ones negative. Direction 5 gives axis 5 / 2 = 2 and
    // sign +1, so right x grows by one. Opposite keys held together cancel to zero.
    const float sign = (direction & 1) != 0 ? 1.0f : -1.0f;
    const int32_t axis = direction / 2; // 0 left x, 1 left y, 2 right x, 3 right y
    float* target = axis < 2 ? &sums->left[axis] : &sums->right[axis - 2];
    *target += sign;
}

/// Divided by max(1, length) and each axis held to -1..1; false when the sum is zero.
bool NormalisedSum(const float* sum, float* x, float* y) {
    // On a zero sum the outputs are left untouched, which is how the mouse's right-stick value
    // survives when no direction key is down. A diagonal (1, -1) has length 1.414 and becomes
    // (0.707, -0.707); a single key stays at full 1.
    if (sum[0] == 0.0f && sum[1] == 0.0f) return false;
    const float scale = std::max(1.0f, std::sqrt(sum[0] * sum[0] + sum[1] * sum[1]));
    *x = std::clamp(sum[0] / scale, -1.0f, 1.0f);
    *y = std::clamp(sum[1] / scale, -1.0f, 1.0f);
    return true;
}

/// The capture's key reached the pad this frame.
void CaptureKey(int32_t key, PadSample* sample) {
    KeyCapture& capture = KeyBindings_Capture();
    // The hotkey test is a range, so it depends on the order of the slots between skills and photo
    // mode.
    const bool restricted = capture.slots[kFamilyButton] == kButtonSlotPause ||
                            capture.slots[kFamilyButton] == kButtonSlotMap ||
                            (capture.slots[kFamilyHotkey] >= kHotkeySlotSkills &&
                             capture.slots[kFamilyHotkey] <= kHotkeySlotPhotomode);
    if (restricted && KeyBindings_IsMenuKey(key)) {
        // A menu key cannot open what the menus need it for: the capture ends as cancelled.
        capture.capturedKey = kKeyEscape;
        // Escape is among the keys CaptureRefuses turns down, so CompleteCapture will end this
        // capture without binding anything. Bit 4 goes out for the refusal, bit 5 for an accepted
        // key.
        SetBit(sample, 4);
    } else {
        capture.capturedKey = key;
        SetBit(sample, 5);
    }
    // A wheel step is not held, so it is bound in this same frame instead of waiting for a frame
    // in which no code arrives.
    if (IsWheelKey(key)) g_keyboardFrame.captureKeyDue = true;
}

bool CaptureRefuses(int32_t key) {
    return key == 0 || key == 255 || key == kKeyEscape || key >= kKeyUnbound;
}

void CompleteCapture() {
    KeyCapture& capture = KeyBindings_Capture();
    const int32_t key = capture.capturedKey;
    // Wheel steps and the left and right mouse buttons are kept off pause, map and every hotkey
    // except the HUD one.
    const bool pointer = IsWheelKey(key) || key == kKeyMouseLeft || key == kKeyMouseRight;
    if (!CaptureRefuses(key)) {
        const int32_t button = capture.slots[kFamilyButton];
        // A family whose slot equals its own slot count takes no part in the capture; the same
        // test guards each of the four families.
        if (button != kButtonSlotCount &&
            !(pointer && (button == kButtonSlotPause || button == kButtonSlotMap)))
            BindButtonKey(key, button, capture.primary);
        if (capture.slots[kFamilyChord] != kChordSlotCount)
            BindChordKey(key, capture.slots[kFamilyChord], capture.primary);
        const int32_t hotkey = capture.slots[kFamilyHotkey];
        if (hotkey != kHotkeySlotCount && !(pointer && hotkey != kHotkeySlotHud))
            BindHotkeyKey(key, hotkey, capture.primary);
        if (capture.slots[kFamilyMove] != kMoveSlotCount)
            BindMoveKey(key, capture.slots[kFamilyMove], capture.primary);
    }
    // Reached for a refused key as well, so the capture ends either way.
    KeyBindings_CancelCapture();
    g_keyboardFrame.captureKeyDue = false;
}

/// The UI key event is published once its key is let go; the first one after a focus or
/// overlay loss is swallowed. Then the running chord advances.
void FinishKeyboardFrame(RawInputPadData* data, bool eventRaised) {
    const bool active = ApplicationActiveNow() && !StoreOverlayActive;
    // The mark is spent only while active, so it lasts through the whole time that focus is away.
    const bool swallow = data->suppressNextKeyEvent != 0 && active;
    // An event raised in frame 1 and not in frame 2 is published in frame 2, and the next frame
    // with nothing pending sets the id back to 0. As long as the key keeps raising it, the id
    // stays pending.
    if (!eventRaised && g_keyboardFrame.pendingUiEvent != 0) {
        if (swallow)
            data->suppressNextKeyEvent = 0;
        else
            g_keyboardFrame.publishedUiEvent = g_keyboardFrame.pendingUiEvent;
        g_keyboardFrame.pendingUiEvent = 0;
    } else if (g_keyboardFrame.pendingUiEvent == 0) {
        g_keyboardFrame.publishedUiEvent = 0;
        // A quiet active frame spends the mark too, so an event raised after it is published
        // normally.
        if (swallow) data->suppressNextKeyEvent = 0;
    }
    // Chord slot 0 plays bit 11 alone in its first frame, then bits 11 and 8 together in frames 2
    // to 4, and ends. If its key is still among the records in frame 5, ApplyGameKey starts it
    // over.
    if (g_keyboardFrame.chordFirstBit != kNoButtonBit) {
        ++g_keyboardFrame.chordFrames;
        SetBit(&data->sample, g_keyboardFrame.chordFirstBit);
        if (g_keyboardFrame.chordFrames >= 2) SetBit(&data->sample, g_keyboardFrame.chordSecondBit);
        if (g_keyboardFrame.chordFrames >= kChordFrames) {
            g_keyboardFrame.chordFirstBit = kNoButtonBit;
            g_keyboardFrame.chordSecondBit = kNoButtonBit;
            g_keyboardFrame.chordFrames = 0;
        }
    }
}

// Filled once per Update, so that all records of a frame are judged by the same screen state.
struct KeyContext {
    bool menus; // a screen is open or photo mode runs
    bool photoMode;
    int32_t inUi;
};

/// One code of a record, in menus.
void ApplyMenuKey(int32_t key, bool pressed, const KeyContext& context, PadSample* sample, FrameSums* sums,
                  bool* raised) {
    // In photo mode print becomes tab for every lookup below, not just for the menu bit.
    if (key == kKeyPrint) {
        if (context.photoMode)
            key = kKeyTab;
        else
            RaiseUiEvent(kUiKeyPrint, raised);
    }
    // The fixed menu bit is the starting point, and later choices replace it: first a key bound to
    // map or pause, then the letter e inside the UI. Escape skips the bindings and so keeps its
    // menu bit whatever it is bound to.
    int32_t bit = KeyBindings_MenuBit(key);
    if (key != kKeyEscape) {
        const int32_t slot = KeyBindings_KeySlot(kFamilyButton, key);
        if (slot == kButtonSlotMap) bit = kButtonSlotMap;
        if (slot == kButtonSlotPause) {
            if (context.inUi != 0)
                bit = kButtonSlotPause;
            else
                RaiseUiEvent(kUiKeyPauseMenu, raised);
        }
    }
    if (key == KeyLetter('e') && context.inUi != 0) bit = 6;
    SetBit(sample, bit);
    // A release record must not push the stick, since each record adds a full step to the sum.
    if (pressed) {
        const int32_t direction = KeyBindings_MenuDirection(key);
        if (direction >= 0) AddDirection(sums, direction);
    }
    if (context.inUi == 0) {
        const int32_t hotkey = KeyBindings_KeySlot(kFamilyHotkey, key);
        if (hotkey == kHotkeySlotSkills) RaiseUiEvent(kUiKeySkillsInMenu, raised);
        if (hotkey == kHotkeySlotQuests) RaiseUiEvent(kUiKeyQuestsInMenu, raised);
    }
}

/// One code of a record, in play.
void ApplyGameKey(int32_t key, bool pressed, PadSample* sample, FrameSums* sums, bool* raised) {
    const PadServices& services = Pads_Services();
    const int32_t slot = KeyBindings_KeySlot(kFamilyButton, key);
    // Button slots are numbered as the pad's bits, so a found slot is used as the bit itself.
    int32_t bit = slot < kButtonSlotCount ? slot : kNoButtonBit;
    if (key == kKeyEscape && ServiceTrue(services.uiContextAboveBase)) bit = KeyBindings_MenuBit(key);
    const int32_t chord = KeyBindings_KeySlot(kFamilyChord, key);
    // A chord key is ignored while another chord runs. The counter starts at 0 because
    // FinishKeyboardFrame raises it in this same frame, which makes the first bit visible at once.
    if (g_keyboardFrame.chordFirstBit == kNoButtonBit && chord < kChordSlotCount) {
        g_keyboardFrame.chordFirstBit = kChordBits[chord].first;
        g_keyboardFrame.chordSecondBit = kChordBits[chord].second;
        g_keyboardFrame.chordFrames = 0;
    }
    const int32_t hotkey = KeyBindings_KeySlot(kFamilyHotkey, key);
    if (key == kKeyEscape) {
        RaiseUiEvent(kUiKeyEscape, raised);
    } else if (key == kKeyPrint) {
        RaiseUiEvent(kUiKeyPrint, raised);
    } else if (hotkey == kHotkeySlotSkills) {
        RaiseUiEvent(kUiKeySkills, raised);
    } else if (hotkey == kHotkeySlotQuests) {
        RaiseUiEvent(kUiKeyQuests, raised);
    } else if (hotkey == kHotkeySlotPhotomode) {
        RaiseUiEvent(kUiKeyPhotoMode, raised);
    } else if (hotkey == kHotkeySlotHud) {
        sample->touchActive = 1;
    } else {
        // A key with no event of its own withdraws the published id. A pending one is not touched
        // and can still be published at the end of the frame.
        g_keyboardFrame.publishedUiEvent = 0;
    }
    // Both values are tested because escape may have swapped in a menu bit; only a key really
    // bound to evade turns into interact.
    if (bit == kButtonSlotEvade && slot == kButtonSlotEvade && ServiceTrue(services.evadeActsAsInteract))
        bit = kButtonSlotInteract;
    SetBit(sample, bit);
    if (!pressed) return;
    // AddDirection drops anything outside the move slots, so a key without a direction needs no
    // test here.
    AddDirection(sums, KeyBindings_MoveDirection(key));
    // These four keys use the touch coordinates as plain 0 or 1 flags and do not set touchActive.
    switch (key) {
    case kKeyHome:
        sample->touch0X = 1.0f;
        break;
    case kKeyEnd:
        sample->touch0Y = 1.0f;
        break;
    case kKeyPageUp:
        sample->touch1X = 1.0f;
        break;
    case kKeyPageDown:
        sample->touch1Y = 1.0f;
        break;
    default:
        break;
    }
}

} // namespace

namespace {

constinit RawInputPadCounts g_padCounts = {};

/// Presses new this frame: keys not held in the last latch, buttons not down in it.
void CountPresses(const KeyboardEvent* events, uint32_t count) {
    int32_t heldButtons = 0, buttons = 0;
    // The mask keeps the five button bits and drops the wheel bits.
    for (uint32_t i = 0; i < g_keyboardFrame.latchedCount; ++i)
        heldButtons |= g_keyboardFrame.latched[i].mouseFlags & 0x1F;
    for (uint32_t i = 0; i < count; ++i) {
        const KeyboardEvent& event = events[i];
        if (event.mouseFlags != 0x20 && event.mouseFlags != 0x40) buttons |= event.mouseFlags & 0x1F;
        if ((event.key == 0 && event.modifiers == 0) || (event.keyFlags & 1) != 0) continue;
        bool held = false;
        // The comparison is with the previous latch, so a key recorded in ten latches running
        // counts once.
        for (uint32_t j = 0; j < g_keyboardFrame.latchedCount && !held; ++j)
            held = g_keyboardFrame.latched[j].key == event.key &&
                   g_keyboardFrame.latched[j].modifiers == event.modifiers;
        if (!held) ++g_padCounts.keyPresses;
    }
    // With buttons 1 and 3 down now (binary 101) and button 1 down before (001), only 100 is left
    // and one press is added.
    g_padCounts.buttonPresses +=
        static_cast<uint64_t>(__builtin_popcount(static_cast<uint32_t>(buttons & ~heldButtons)));
}

} // namespace

RawInputPadCounts RawInputPad_Counts() {
    return g_padCounts;
}

void RawInputPad_LatchEvents(const KeyboardEvent* events, uint32_t count) {
    // When there are more records than the ring holds, the first 256 are kept and the later ones
    // dropped.
    const uint32_t kept = std::min(count, kKeyboardEventRing);
    // Must run before the copy below, which overwrites the previous latch it compares against.
    if (events != nullptr) CountPresses(events, kept);
    if (kept != 0 && events != nullptr)
        std::memcpy(g_keyboardFrame.latched, events, sizeof(KeyboardEvent) * kept);
    g_keyboardFrame.latchedCount = events != nullptr ? kept : 0;
}

uint16_t RawInputPad_UiKeyEvent() {
    return g_keyboardFrame.publishedUiEvent;
}

void RawInputPad_ResetFrameState() {
    g_padCounts = {};
    g_keyboardFrame = {{}, 0, 0, 0, kNoButtonBit, kNoButtonBit, 0, false};
}

RawInputPad::RawInputPad() : HwPad(sizeof(RawInputPadData)) {}

bool RawInputPad::Init() {
    auto* data = static_cast<RawInputPadData*>(Data());
    const PadServices& services = Pads_Services();
    auto* window = static_cast<win32::HWND>(services.gameWindow != nullptr ? services.gameWindow() : nullptr);
    data->devices[0] = {1, 6, 0, window}; // keyboard
    data->devices[1] = {1, 2, 0, window}; // mouse
    // The bindings are loaded even when registration fails: records the window still produces
    // must not meet empty tables.
    KeyBindings_CancelCapture();
    SetDefaultKeyBindings();
    return rawinput::RegisterRawInputDevices(data->devices, 2, sizeof(rawinput::RAWINPUTDEVICE)) != 0;
}

PadConnectionState RawInputPad::GetConnectionState(int32_t index) {
    return index == 0 ? static_cast<RawInputPadData*>(Data())->state : kPadDisconnected;
}

bool RawInputPad::Update() {
    auto* data = static_cast<RawInputPadData*>(Data());
    const PadServices& services = Pads_Services();
    // Returns before FinishKeyboardFrame, so a pending event and a running chord wait until the
    // input is back.
    if (ServiceTrue(services.inputReleased)) {
        // The keys are the system's now: nothing the game last read stays held.
        data->inputSeen = 0;
        data->sample = {};
        return false;
    }
    const uint32_t count = g_keyboardFrame.latchedCount;
    data->inputSeen = count != 0 ? 1 : 0;
    data->state = count != 0 ? kPadConnected : kPadIdle;
    data->sample = {};
    // Done before the early return below, so that a focus loss is noticed in frames without
    // records too.
    if (!ApplicationActiveNow() || StoreOverlayActive) data->suppressNextKeyEvent = 1;
    if (count == 0) {
        // A frame without records is one in which no key reaches the capture: a captured key
        // that was let go binds now rather than at the next mouse motion.
        if (IsKeyCapturePending() && KeyBindings_Capture().capturedKey != kKeyUnbound) CompleteCapture();
        // Needed even without records: this is where the event of a key just let go is published
        // and a chord moves on.
        FinishKeyboardFrame(data, false);
        return false;
    }

    KeyContext context;
    context.photoMode = ServiceTrue(services.photoModeActive);
    context.menus = ServiceCount(services.openScreenCount) != 0 || context.photoMode;
    context.inUi = ServiceCount(services.inUiCount);
    PadSample* sample = &data->sample;
    FrameSums sums = {};
    int64_t mouseDx = 0;
    int64_t mouseDy = 0;
    bool raised = false;
    bool altHeld = false;
    bool keyReachedCapture = false;
    for (uint32_t i = 0; i < count; ++i) {
        const KeyboardEvent& event = g_keyboardFrame.latched[i];
        const int32_t recordKey = RecordKey(event);
        // Set while walking the records, so alt has to come before enter in the latch for the pair
        // to be skipped.
        if (recordKey == kKeyAlt || recordKey == kKeyAltRight) altHeld = true;
        // Alt+Enter belongs to the window.
        if (recordKey == kKeyEnter && altHeld) continue;
        // The last record wins: a key hides the mouse, and a button or motion later in the frame
        // brings it back.
        if (recordKey >= 1 && recordKey <= 255) data->mouseActive = 0;
        // Exactly enough for the fullest record: one key, five buttons and one step of each wheel
        // make 8.
        int32_t codes[8];
        int32_t codeCount = 0;
        if (recordKey > 0 && recordKey < kKeyUnbound) codes[codeCount++] = recordKey;
        for (int32_t button = 0; button < 5; ++button)
            if (event.mouseFlags & (1 << button)) {
                codes[codeCount++] = kKeyMouseLeft + button;
                data->mouseActive = 1;
            }
        if ((event.mouseFlags & 0x20) != 0 && event.wheelDelta != 0)
            codes[codeCount++] = event.wheelDelta > 0 ? kKeyWheelUp : kKeyWheelDown;
        if ((event.mouseFlags & 0x40) != 0 && event.wheelDelta != 0)
            codes[codeCount++] = event.wheelDelta < 0 ? kKeyWheelLeft : kKeyWheelRight;
        const bool pressed = (event.keyFlags & 1) == 0;
        for (int32_t c = 0; c < codeCount; ++c) {
            const int32_t key = codes[c];
            if (IsKeyCapturePending()) {
                // Print can't be captured, and it doesn't count as a key that reached the capture
                // either.
                if (key == kKeyPrint) continue;
                keyReachedCapture = true;
                CaptureKey(key, sample);
            } else if (context.menus) {
                ApplyMenuKey(key, pressed, context, sample, &sums, &raised);
            } else {
                ApplyGameKey(key, pressed, sample, &sums, &raised);
            }
        }
        if (event.mouseDx != 0 || event.mouseDy != 0) data->mouseActive = 1;
        // Summed in 64 bits, since 256 records of 32-bit motion could overflow an int32_t.
        mouseDx += event.mouseDx;
        mouseDy += event.mouseDy;
    }

    // The mouse moves the right stick.
    float mouseX = static_cast<float>(mouseDx);
    float mouseY = static_cast<float>(mouseDy);
    // Precision mode passes the raw counts on without scale or limit, except in photo mode.
    // Otherwise dx 120 becomes 3.0 and is cut to 2.0; both axes shrink by the same factor, so the
    // direction is kept.
    if (!(PrecisionMouseMode && !context.photoMode)) {
        mouseX *= kMouseStickScale;
        mouseY *= kMouseStickScale;
        const float length = std::sqrt(mouseX * mouseX + mouseY * mouseY);
        if (length > kMouseStickLimit) {
            mouseX *= kMouseStickLimit / length;
            mouseY *= kMouseStickLimit / length;
        }
    }
    // Menus get no mouse motion on the stick; photo mode counts as a menu here but keeps it.
    if (!(context.menus && !context.photoMode)) {
        sample->rightX = mouseX;
        sample->rightY = mouseY;
    }
    // Key directions replace the mouse.
    NormalisedSum(sums.left, &sample->leftX, &sample->leftY);
    NormalisedSum(sums.right, &sample->rightX, &sample->rightY);

    KeyCapture& capture = KeyBindings_Capture();
    // The key is bound in the first frame in which no code reaches the capture, as when only mouse
    // motion arrives after it was let go. Until then each further code replaces the captured key.
    if (IsKeyCapturePending() && capture.capturedKey != kKeyUnbound &&
        (g_keyboardFrame.captureKeyDue || !keyReachedCapture))
        CompleteCapture();

    // Must come before the pressures and triggers below, because a chord may still add L1, R1 or
    // R2 to the buttons.
    FinishKeyboardFrame(data, raised);
    static constexpr uint32_t kPressureBits[kPressureCount] = {
        kPadBitDpadRight, kPadBitDpadLeft,   kPadBitDpadUp,   kPadBitDpadDown, kPadBitFaceTop,
        kPadBitFaceRight, kPadBitFaceBottom, kPadBitFaceLeft, kPadBitL1,       kPadBitR1};
    for (int32_t i = 0; i < kPressureCount; ++i)
        sample->pressures[i] = (sample->buttons & kPressureBits[i]) != 0 ? 1.0f : 0.0f;
    sample->l2 = (sample->buttons & kPadBitL2) != 0 ? 1.0f : 0.0f;
    sample->r2 = (sample->buttons & kPadBitR2) != 0 ? 1.0f : 0.0f;
    return true;
}

PadConnectionState RawInputPad::ReadState(PadSample* out, int32_t index) {
    if (index != 0) return kPadDisconnected;
    const auto* data = static_cast<RawInputPadData*>(Data());
    *out = data->sample;
    return data->state;
}

void RawInputPad::SetVibration(int32_t, float, float) {}

bool RawInputPad::IsConnected(int32_t index) {
    return GetConnectionState(index) != kPadDisconnected;
}

// For the keyboard a touch means the HUD hotkey, as ApplyGameKey sets the flag for that key alone.
bool RawInputPad::IsTouchActive(int32_t index) {
    return index == 0 && static_cast<RawInputPadData*>(Data())->sample.touchActive != 0;
}

bool RawInputPad::IsKeyboardAndMouse() {
    return true;
}

bool RawInputPad::IsMouseActive() {
    return static_cast<RawInputPadData*>(Data())->mouseActive != 0;
}

bool RawInputPad::HadInput() {
    // Any record counts, including plain mouse motion or a release.
    return static_cast<RawInputPadData*>(Data())->inputSeen != 0;
}
