// Glyph names of keys and bindings as the user's keyboard layout shows them: a key code is
// taken to its US English position, to the key at that position on the current layout and to
// the character it types there, so the key under the US "Q" of an AZERTY keyboard reads
// "aKey". The binding lookups name the four families' slots ("PrimarySprintKey", "AxeKey" for
// the sheathe slot) and the pad buttons' keyboard keys. Main thread.
//
//   const char* glyph = GetKeyGlyphName(GetButtonSlotKey(kButtonSlotSprint, true));   // "shiftKey"
#pragma once

#include "platform/input/key_bindings.h"
#include "platform/input/key_names.h"
#include "shim/rawinput/keyboard_layout.h"

#include <cstddef>
#include <cstdint>

namespace key_glyphs_detail {
/// Codes above 81 look up the keys of two characters (line feed for keypad Enter, 255 for the
/// rest), which depend on the layout alone: kept for the layout they were asked under.
struct CharacterKeys {
    rawinput::HKL layout;
    uint32_t lineFeed;
    uint32_t none;
};
extern CharacterKeys g_characterKeys;
constexpr int32_t kLastTableCode = 81;
constexpr int32_t kKeypadEnter = 86;
/// The lookup of a code in 0-255 that is not a known code above 81 without a key.
const char* LayoutGlyphName(int32_t key, rawinput::HKL current);
} // namespace key_glyphs_detail

/// The glyph name of a key code under the current layout; "" outside 0-255 or for a code
/// without a name. Inline for the menus' walks over every code: the codes above 81 without a
/// key read the name table here.
inline const char* GetKeyGlyphName(int32_t key) {
    namespace d = key_glyphs_detail;
    if (key < 0 || key >= kKeyCodeCount) return "";
    const rawinput::HKL current = rawinput::GetKeyboardLayout(0);
    if (key > d::kLastTableCode && current != nullptr && d::g_characterKeys.layout == current &&
        (key == d::kKeypadEnter ? d::g_characterKeys.lineFeed : d::g_characterKeys.none) == 0)
        return key_names::kKeyNames.names[static_cast<size_t>(key)];
    return d::LayoutGlyphName(key, current);
}

/// A binding name of the families ("SheatheKey", "MoveLeftKey", "RageKey", "HudKey", or
/// "AxeKey" for the sheathe slot): its family and slot; false for a name none of them lists.
bool KeyBindings_FindName(const char* name, int32_t* family, int32_t* slot);
/// The glyph of the named binding's primary or secondary key; null for a name in no family.
const char* GetBindingGlyphName(const char* name, bool primary);
/// "Primary<name>" (any case of the prefix): the primary key's glyph, the secondary's when the
/// primary has none and fallback is allowed; "Secondary<name>": the secondary's. The token
/// itself when it has neither prefix or names no binding.
const char* ResolveBindingGlyphToken(const char* token);
/// The glyph of a button slot's primary key, or of its secondary when the primary has none and
/// fallback is allowed.
const char* KeyGlyphs_ActionGlyph(int32_t slot);
/// A pad button name ("TriangleButton", index-aligned with the button slots): on a generic pad
/// its generic name ("GenYButton"); with keyboard and mouse the glyph of its key ("" for an
/// unknown name), with `menu` through the menu table; on other pads the name unchanged.
const char* GetPadButtonGlyphName(const char* name, bool menu);
/// The pad button names and their generic equivalents (17 each).
constexpr int32_t kPadButtonNameCount = 17;
extern const char* const kPadButtonNames[kPadButtonNameCount];
extern const char* const kGenericPadButtonNames[kPadButtonNameCount];

/// Fallback to the secondary key is allowed while both switches are off: the user's "only show
/// the primary key" option and the text layout's switch for disabled text.
void KeyGlyphs_SetShowPrimaryOnly(bool on);
bool KeyGlyphs_ShowPrimaryOnly();
void KeyGlyphs_SetNoSecondaryFallback(bool on);
