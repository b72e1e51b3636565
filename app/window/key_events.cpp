/*
 * Keeps the set of keys and mouse buttons that are down, frame by frame. KeyEvents_Update drains
 * the raw queue, copies the entries still held from g_current to g_carried, rebuilds g_current
 * from them and plays the new records onto it in queue order. AddKeyboard and AddMouse build their
 * candidate in the first free slot and keep it by raising the count. AppendToRing then publishes
 * the table, held entries included, so a held key shows up again in the next frame's events. The
 * records live in the raw-input arena, which must not be reset before the update has read them.
 */
#include "app/window/key_events.h"

#include "app/window/input_keys.h"
#include "app/window/raw_input.h"

#include <cstring>

namespace {

using rawinput::RAWINPUT;

// The indices are uint8_t, so they wrap from 255 to 0 exactly where the 256-entry array ends and
// need no mask. `write` is the next slot to fill; `start` equal to `write` means the frame had no
// events.
struct KeyEventRing {
    KeyEvent entries[256];
    uint8_t write;
    uint8_t start;
};

constinit KeyEventTable g_current = {};
// Scratch for KeyEvents_Update: the entries past its count are stale and must not be read.
constinit KeyEventTable g_carried = {};
constinit KeyEventRing g_ring = {};
constinit rawinput::HKL g_layout = nullptr;

// Raw-input virtual keys with their own rules.
constexpr uint32_t kOverrunKey = 255;
constexpr uint32_t kNumpad0 = 96;
constexpr uint32_t kNumpad9 = 105;
constexpr uint32_t kDecimal = 110;
constexpr uint32_t kRightWindows = 92;

// Equality is enough because AddMouse assigns the wheel bit over any button bits. A wheel turn has
// no release record, so a carried one would stay in the table.
bool IsWheelOnly(const KeyEvent& entry) {
    return entry.buttons == kKeyEventWheel || entry.buttons == kKeyEventHorizontalWheel;
}

/// Held keys and buttons survive a frame; released and empty entries, pure motion and wheel
/// events do not.
bool Carries(const KeyEvent& entry) {
    return !(entry.keyFlags & rawinput::RI_KEY_BREAK) && (entry.modifier | entry.key | entry.buttons) != 0 &&
           !IsWheelOnly(entry);
}

/// Fills the candidate from a keyboard record; false when the record makes no entry.
bool TranslateKeyboard(const rawinput::RAWKEYBOARD& record, KeyEvent* candidate) {
    const uint32_t virtualKey = record.VKey;
    // E0 tells apart keys that share a make code: keypad 8 and the Up arrow both send 72, the
    // arrow with E0.
    const bool e0 = (record.Flags & rawinput::RI_KEY_E0) != 0;
    uint32_t scanCode = record.MakeCode;
    if (virtualKey == kOverrunKey) return false;
    // NumLock and Pause share scan code 69, so NumLock gets bit 0x100 on top: 69 | 0x100 = 325.
    if (virtualKey == rawinput::VK_NUMLOCK)
        scanCode = rawinput::MapVirtualKeyA(rawinput::VK_NUMLOCK, rawinput::MAPVK_VK_TO_VSC) | 0x100;
    // Pause arrives as an E1 sequence that begins with the make code of Ctrl (29), so the code is
    // rebuilt from the virtual key instead.
    if (record.Flags & rawinput::RI_KEY_E1)
        scanCode = virtualKey == rawinput::VK_PAUSE
                       ? 69
                       : rawinput::MapVirtualKeyA(virtualKey, rawinput::MAPVK_VK_TO_VSC);

    uint32_t modifier = 0;
    uint32_t key = 0;
    if (virtualKey == rawinput::VK_SHIFT) {
        // Right Shift carries no E0 flag, so the side has to come from the scan code: 42 is left,
        // 54 is right. An answer other than VK_LSHIFT counts as right.
        const uint32_t side = rawinput::MapVirtualKeyA(scanCode, rawinput::MAPVK_VSC_TO_VK_EX);
        modifier = side == rawinput::VK_LSHIFT ? kKeyEventLeftShift : kKeyEventRightShift;
        key = rawinput::MapVirtualKeyExA(scanCode, rawinput::MAPVK_VSC_TO_VK, g_layout);
    } else if (virtualKey == rawinput::VK_CONTROL) {
        // Both Ctrl keys send the same make code and so do both Alt keys; E0 marks the right one.
        // `key` takes the modifier code itself, not an index from Key_FromVirtualKey.
        modifier = key = e0 ? kKeyEventRightCtrl : kKeyEventLeftCtrl;
    } else if (virtualKey == rawinput::VK_MENU) {
        modifier = key = e0 ? kKeyEventRightAlt : kKeyEventLeftAlt;
    } else if (virtualKey == rawinput::VK_RETURN) {
        key = kKeyIndexEnter;
    } else if (virtualKey == rawinput::VK_LWIN || virtualKey == kRightWindows) {
        return false;
    } else if (!e0 && ((virtualKey >= kNumpad0 && virtualKey <= kNumpad9) || virtualKey == kDecimal ||
                       virtualKey == rawinput::VK_CLEAR)) {
        // The driver's key says which keypad key it was whatever the layout maps; Clear is 5.
        key = Key_FromVirtualKey(virtualKey == rawinput::VK_CLEAR ? rawinput::VK_NUMPAD5 : virtualKey);
    } else if (virtualKey == rawinput::VK_PAUSE || virtualKey == rawinput::VK_SNAPSHOT) {
        // Taken from the virtual key because the scan code has lost its prefix: Print Screen's 55
        // without E0 is the keypad's multiply key.
        key = Key_FromVirtualKey(virtualKey);
    } else {
        const uint32_t layoutKey = rawinput::MapVirtualKeyExA(scanCode, rawinput::MAPVK_VSC_TO_VK, g_layout);
        if (layoutKey == 0) {
            // A scan code the layout does not know names no key at all.
            RawInput_CountUnknownScanCode();
            return false;
        }
        key = Key_FromVirtualKey(layoutKey);
    }
    // Written only once the key is accepted, so a refused record leaves the caller's zeroed
    // candidate untouched.
    candidate->modifier = modifier;
    candidate->key = key;
    candidate->scanCode = static_cast<uint16_t>(scanCode);
    candidate->keyFlags = record.Flags;
    return true;
}

/// Adds the candidate at `count` unless it is handled: key-ups remove what they match, and a
/// key already in the table adds nothing more.
void AddKeyboard(const rawinput::RAWKEYBOARD& record, KeyEvent* entries, uint32_t* count) {
    // The candidate sits one past the live entries, so the search below cannot match it against
    // itself. The caller must guarantee that slot exists.
    KeyEvent& candidate = entries[*count];
    candidate = {};
    if (!TranslateKeyboard(record, &candidate)) {
        candidate = {};
        return;
    }
    const bool keyUp = (candidate.keyFlags & rawinput::RI_KEY_BREAK) != 0;
    bool matched = false;
    for (uint32_t i = 0; i < *count; ++i) {
        KeyEvent& entry = entries[i];
        // Zero means "none" in both fields and must not match, or every key without a modifier
        // would equal every other.
        const bool match = (candidate.key != 0 && candidate.key == entry.key) ||
                           (candidate.modifier != 0 && candidate.modifier == entry.modifier);
        if (!match) continue;
        matched = true;
        // Cleared in place without closing the gap: the count stays, the empty entry goes to the
        // ring, and Carries drops it next frame.
        if (keyUp) entry = {};
    }
    // Auto-repeat sends more key-downs for a held key; they match its entry and end here, as does
    // a key-up that found nothing.
    if (keyUp || matched)
        candidate = {};
    else
        ++*count;
}

void AddMouse(const rawinput::RAWMOUSE& record, KeyEvent* entries, uint32_t* count) {
    KeyEvent& candidate = entries[*count];
    candidate = {};
    // Absolute records hold a position, not a distance, so their motion stays 0.
    if (!(record.usFlags & rawinput::MOUSE_MOVE_ABSOLUTE)) {
        candidate.dx = record.lLastX;
        candidate.dy = record.lLastY;
    }
    struct ButtonFlags {
        uint16_t down;
        uint16_t up;
        uint32_t bit;
    };
    constexpr ButtonFlags kButtons[] = {
        {rawinput::RI_MOUSE_LEFT_BUTTON_DOWN, rawinput::RI_MOUSE_LEFT_BUTTON_UP, kKeyEventButtonLeft},
        {rawinput::RI_MOUSE_RIGHT_BUTTON_DOWN, rawinput::RI_MOUSE_RIGHT_BUTTON_UP, kKeyEventButtonRight},
        {rawinput::RI_MOUSE_MIDDLE_BUTTON_DOWN, rawinput::RI_MOUSE_MIDDLE_BUTTON_UP, kKeyEventButtonMiddle},
        {rawinput::RI_MOUSE_BUTTON_4_DOWN, rawinput::RI_MOUSE_BUTTON_4_UP, kKeyEventButton4},
        {rawinput::RI_MOUSE_BUTTON_5_DOWN, rawinput::RI_MOUSE_BUTTON_5_UP, kKeyEventButton5},
    };
    const uint16_t flags = record.usButtonFlags;
    // `buttons` collects pressed and released bits alike, so that a release compares equal to the
    // entry its press made; upMask holds the released ones alone.
    uint32_t upMask = 0;
    for (const ButtonFlags& button : kButtons) {
        if (flags & (button.down | button.up)) candidate.buttons |= button.bit;
        if (flags & button.up) upMask |= button.bit;
    }
    if (flags & rawinput::RI_MOUSE_WHEEL) {
        candidate.buttons = kKeyEventWheel;
        // The delta is signed but stored unsigned: one notch back, -120, reads as 65416, so a
        // reader must convert it to int16_t.
        candidate.wheelDelta = record.usButtonData;
    }
    if (flags & rawinput::RI_MOUSE_HWHEEL) {
        candidate.buttons = kKeyEventHorizontalWheel;
        candidate.wheelDelta = record.usButtonData;
    }
    bool matched = false;
    // Pure motion neither matches nor releases anything.
    const uint32_t compared = (candidate.buttons != 0 || upMask != 0) ? *count : 0;
    for (uint32_t i = 0; i < compared; ++i) {
        KeyEvent& entry = entries[i];
        if (candidate.buttons != 0 && entry.buttons == candidate.buttons) {
            matched = true;
            if (upMask != 0) entry = {};
        }
        // An entry made by two buttons at once loses just the released one: with left and right
        // held (3), left up (1) does not equal 3, and 3 & ~1 leaves 2.
        entry.buttons &= ~upMask;
    }
    if (upMask != 0 || matched)
        candidate = {};
    else
        ++*count;
}

/// The frame's entries go to the ring, 255 at most (a whole lap would hide where the frame
/// began); the frame's events start where it began.
void AppendToRing() {
    const uint8_t begin = g_ring.write;
    for (uint32_t i = 0; i < g_current.count; ++i) {
        // With begin at 10, 255 writes bring `write` round to 9; one more would make it equal
        // `begin` and the frame would look empty.
        if (static_cast<uint8_t>(g_ring.write + 1) == begin) break;
        g_ring.entries[g_ring.write++] = g_current.entries[i];
    }
    g_ring.start = begin;
}

} // namespace

bool KeyEvents_Update() {
    RawInputEntry records[kRawInputQueueCapacity];
    const uint32_t recordCount = static_cast<uint32_t>(RawInput_Take(records));

    g_carried.count = 0;
    for (uint32_t i = 0; i < g_current.count && i < kKeyEventTableCapacity; ++i) {
        if (!Carries(g_current.entries[i])) continue;
        KeyEvent& kept = g_carried.entries[g_carried.count++];
        kept = g_current.entries[i];
        // The motion belongs to the frame it arrived in; carried along with a held button it would
        // be applied again each frame.
        kept.dx = 0;
        kept.dy = 0;
    }

    std::memset(&g_current, 0, sizeof(g_current));
    std::memcpy(g_current.entries, g_carried.entries, sizeof(KeyEvent) * g_carried.count);
    // Each record adds at most one entry, so the sum tested below bounds every slot the loop can
    // use: 250 held and 5 records pass, 250 and 6 do not.
    g_current.count = g_carried.count;
    // A frame with more records than room keeps only its held entries.
    if (recordCount != 0 && g_carried.count + recordCount < kKeyEventTableCapacity) {
        for (uint32_t i = 0; i < recordCount; ++i) {
            const RAWINPUT* record = records[i].record;
            if (record->header.dwType == rawinput::RIM_TYPEKEYBOARD)
                AddKeyboard(record->data.keyboard, g_current.entries, &g_current.count);
            else if (record->header.dwType == rawinput::RIM_TYPEMOUSE)
                AddMouse(record->data.mouse, g_current.entries, &g_current.count);
            else
                RawInput_CountUnknownDevice();
        }
    }
    AppendToRing();
    return true;
}

// Reading consumes nothing: calls between two updates return the same events. Entries of `out`
// past the count are left as they were.
uint32_t KeyEvents_ReadNew(KeyEventTable* out) {
    uint32_t count = 0;
    for (uint8_t i = g_ring.start; i != g_ring.write; ++i) out->entries[count++] = g_ring.entries[i];
    out->count = count;
    return count;
}

// Forgets what is held; a key still down comes back with its next key-down record. The ring is not
// touched, so KeyEvents_ReadNew still returns the last frame until the next update.
bool KeyEvents_Clear() {
    std::memset(&g_carried, 0, sizeof(g_carried));
    std::memset(&g_current, 0, sizeof(g_current));
    RawInput_ClearCount();
    return true;
}

// The reference stays valid, but the next update or clear rewrites what it shows.
const KeyEventTable& KeyEvents_Current() {
    return g_current;
}

void KeyEvents_LoadKeyboardLayout() {
    // A layout that cannot be loaded leaves null: the current layout then reads the scan codes.
    g_layout = rawinput::LoadKeyboardLayoutA("en-US", 0);
}

rawinput::HKL KeyEvents_KeyboardLayout() {
    return g_layout;
}
