/*
 * Turns a key, a binding slot or a pad button name into the glyph name to draw for it. The name
 * lookups reduce their input to a family and slot, the slot to a key code, and the code to a glyph
 * through GetKeyGlyphName, which calls back into the layout walk here when its cached answer does
 * not settle it. Two fallback switches and the character keys kept for one layout are the only
 * state that changes, and nothing locks them. Glyphs come back as pointers into constant tables,
 * or as the caller's own string when a name is passed through.
 */
#include "platform/input/key_glyphs.h"

#include "generated/key_codes.h"
#include "platform/input/hw_pad.h"
#include "platform/input/key_bindings.h"
#include "platform/input/key_names.h"
#include "platform/input/pad_list.h"
#include "shim/rawinput/keyboard_layout.h"

#include <array>
#include <cstring>
#include <strings.h>

// The order is a contract: an index here is used directly as a button slot, so "StartButton" at 14
// reads the pause slot and "TouchPad" at 16 the map slot. Reordering either list alone would show
// the wrong keys.
const char* const kPadButtonNames[kPadButtonNameCount] = {
    "RightButton",  "LeftButton",   "UpButton", "DownButton", "TriangleButton", "CircleButton", "XButton",
    "SquareButton", "R1Button",     "R2Button", "R3",         "L1Button",       "L2Button",     "L3",
    "StartButton",  "SelectButton", "TouchPad"};
// Parallel to kPadButtonNames by index. The select button and the touch pad both become the view
// button.
const char* const kGenericPadButtonNames[kPadButtonNameCount] = {
    "RightButton", "LeftButton",  "UpButton",      "DownButton",    "GenYButton",   "GenBButton",
    "GenAButton",  "GenXButton",  "GenRBButton",   "GenRTButton",   "GenRSButton",  "GenLBButton",
    "GenLTButton", "GenLSButton", "GenMenuButton", "GenViewButton", "GenViewButton"};

namespace {

constexpr uint32_t kUringKey = 186; // the Czech u-ring key's virtual key
constexpr uint32_t kGreekLanguage = 8;
// These three are indices into kPadButtonNames: "R3", "StartButton" and "TouchPad".
constexpr int32_t kPhotoModeButton = 10;
constexpr int32_t kPauseButton = 14;
constexpr int32_t kTouchPadButton = 16;

struct CharGlyph {
    uint8_t character;
    const char* name;
};
// Only characters whose glyph differs from the key's own name need an entry. A plain C key types
// 67, finds nothing here and is named by its key code, while 99 gives the caron c.
constexpr CharGlyph kCharGlyphs[] = {{33, "exclamationkey"},
                                     {34, "doublequotekey"},
                                     {35, "hashkey"},
                                     {36, "dollarkey"},
                                     {37, "percentkey"},
                                     {38, "ampersandkey"},
                                     {39, "quotekey"},
                                     {40, "openparenthkey"},
                                     {41, "closeparenthkey"},
                                     {42, "keypad_asterixkey"},
                                     {43, "keypad_pluskey"},
                                     {44, "commaKey"},
                                     {45, "minuskey"},
                                     {47, "slash_questionmarkkey"},
                                     {58, "colonKey"},
                                     {59, "semicolon_dblekey"},
                                     {61, "equals_pluskey"},
                                     {77, "mKey"},
                                     {91, "bracket_openkey"},
                                     {92, "backslashkey"},
                                     {93, "bracket_closekey"},
                                     {95, "underscorekey"},
                                     {99, "ccaronkey"},
                                     {100, "dstrokekey"},
                                     {101, "ecaronkey"},
                                     {103, "gbrevekey"},
                                     {105, "ikey"},
                                     {111, "odblackey"},
                                     {114, "rcaronkey"},
                                     {115, "scedilkey"},
                                     {117, "udblackey"},
                                     {123, "openbracekey"},
                                     {124, "vertkey"},
                                     {125, "closebracekey"},
                                     {154, "scaronkey"},
                                     {158, "zcaronkey"},
                                     {167, "sectkey"},
                                     {178, "sup2key"},
                                     {191, "iquestkey"},
                                     {224, "agravekey"},
                                     {225, "aacutekey"},
                                     {228, "aumlkey"},
                                     {231, "ccedilkey"},
                                     {232, "egravekey"},
                                     {233, "eacutekey"},
                                     {236, "igravekey"},
                                     {237, "iacutekey"},
                                     {241, "ntildekey"},
                                     {242, "ogravekey"},
                                     {243, "oacutekey"},
                                     {246, "oumlkey"},
                                     {249, "ugravekey"},
                                     {250, "uacutekey"},
                                     {252, "uumlkey"},
                                     {253, "yacutekey"}};

// Spreads the list into a table indexed by character at compile time. The empty initializer
// matters: it leaves unlisted characters null, which callers take as "no glyph".
constexpr std::array<const char*, 256> MakeCharTable() {
    std::array<const char*, 256> table{};
    for (const CharGlyph& glyph : kCharGlyphs) table[glyph.character] = glyph.name;
    return table;
}
constexpr std::array<const char*, 256> kCharTable = MakeCharTable();

// A character's glyph: null when the table has none.
const char* CharacterGlyph(uint32_t character, uint32_t layoutKey, bool greek) {
    // A dead key has its top bit set, so it must be handled before the range check below, which
    // would reject it. An accent not listed gives null, and the key's own name is used instead.
    if ((character & rawinput::kDeadKeyBit) != 0) {
        switch (character & ~rawinput::kDeadKeyBit) {
        case 0x5E:
            return "caretkey";
        case 0x7E:
            return "tildekey";
        case 0xA8:
            return "umlkey";
        case 0xB4:
            return "betakey";
        default:
            return nullptr;
        }
    }
    // Guards the index into the 256-entry table.
    if (character > 0xFF) return nullptr;
    // Character 117 stands for two glyphs, and only the key that typed it tells them apart. This
    // has to come before the table, which would answer "udblackey".
    if (character == 117 && layoutKey == kUringKey) return "uringkey";
    if (character == 81 && greek) return "semicolon_dblekey";
    return kCharTable[character];
}

// Loaded once at start, as the key codes were numbered on it.
const rawinput::HKL g_usEnglish = rawinput::LoadKeyboardLayoutA("en-US", 0);

using key_glyphs_detail::g_characterKeys;
using key_glyphs_detail::kKeypadEnter;
using key_glyphs_detail::kLastTableCode;

// Only a key typing the character without modifiers counts: Ctrl+Enter's line feed does not.
uint32_t UnmodifiedKey(char character) {
    // The low byte is the virtual key and the high byte the modifiers, with -1 for a character the
    // layout cannot type. Ctrl+Enter comes back as 0x020D, which is above 0xFF and so gives 0, the
    // value for "no key".
    const int16_t scanned = rawinput::VkKeyScanA(character);
    return scanned >= 0 && scanned <= 0xFF ? static_cast<uint32_t>(scanned) : 0;
}

// Kept as two flags so that turning one off does not bring the fallback back while the other is
// still on.
bool g_showPrimaryOnly = false;
bool g_noSecondaryFallback = false;

bool FallbackAllowed() {
    return !g_showPrimaryOnly && !g_noSecondaryFallback;
}

// An unbound slot gives code 256, which is out of range for GetKeyGlyphName, so the result is ""
// and not null.
const char* SlotGlyph(eKeyFamily family, int32_t slot, bool primary) {
    return GetKeyGlyphName(KeyBindings_SlotKey(family, slot, primary));
}

const char* PrimaryOrSecondary(eKeyFamily family, int32_t slot) {
    const char* glyph = SlotGlyph(family, slot, true);
    // Tests the glyph, not the binding: a primary key that is bound but has no name also falls
    // back.
    if (glyph[0] == '\0' && FallbackAllowed()) glyph = SlotGlyph(family, slot, false);
    return glyph;
}

// Matches case exactly and needs a non-null name; -1 when the name is unknown.
int32_t PadButtonIndex(const char* name) {
    for (int32_t i = 0; i < kPadButtonNameCount; ++i)
        if (std::strcmp(kPadButtonNames[i], name) == 0) return i;
    return -1;
}

bool GlyphPhotoModeOn() {
    // The photo mode service is optional; without it photo mode counts as off.
    const PadServices& services = Pads_Services();
    return services.photoModeActive != nullptr && services.photoModeActive();
}

// The layout walk of a code with a virtual key.
const char* LayoutGlyph(int32_t key, uint32_t virtualKey, rawinput::HKL current) {
    // Goes from US virtual key to scan code to the current layout's virtual key to its character.
    // On AZERTY the US Q key leads to the A key, which types 65; that has no character glyph, so
    // the A key's code 28 gives "aKey".
    const uint32_t scan = rawinput::MapVirtualKeyExA(virtualKey, rawinput::MAPVK_VK_TO_VSC, g_usEnglish);
    const uint32_t layoutKey = rawinput::MapVirtualKeyExA(scan, rawinput::MAPVK_VSC_TO_VK, current);
    const uint32_t character = rawinput::MapVirtualKeyExA(layoutKey, rawinput::MAPVK_VK_TO_CHAR, current);
    // The low ten bits of a layout handle are its primary language, so 0x0408 gives 8 whatever the
    // regional variant.
    const bool greek = (reinterpret_cast<uintptr_t>(current) & 0x3FF) == kGreekLanguage;
    if (const char* glyph = CharacterGlyph(character, layoutKey, greek)) return glyph;
    // A key the numbering lacks (98) has no name: the US one would show another key.
    if (layoutKey != 0)
        key = layoutKey <= 0xFF ? key_codes::KeyCodeFromVirtualKey(static_cast<uint8_t>(layoutKey))
                                : key_codes::kNoKey;
    // When the current layout has no key at that position, the code is unchanged and its US name
    // is shown.
    return key_names::kKeyNames.names[static_cast<size_t>(key)];
}

} // namespace

key_glyphs_detail::CharacterKeys key_glyphs_detail::g_characterKeys = {nullptr, 0, 0};

// Expects a code in 0-255, as it indexes the name table without a check.
const char* key_glyphs_detail::LayoutGlyphName(int32_t key, rawinput::HKL current) {
    uint32_t virtualKey = 0;
    if (key > kLastTableCode) {
        // A null layout is looked up again each time, because the initial empty cache also holds
        // null and its zeros are not real answers.
        if (g_characterKeys.layout != current || current == nullptr)
            g_characterKeys = {current, UnmodifiedKey('\n'), UnmodifiedKey(static_cast<char>(255))};
        virtualKey = key == kKeypadEnter ? g_characterKeys.lineFeed : g_characterKeys.none;
    } else {
        virtualKey = static_cast<uint32_t>(key_codes::VirtualKeyFromKeyCode(static_cast<uint32_t>(key)));
    }
    // Without a virtual key there is no position to translate, so the code's fixed name is used.
    if (virtualKey == 0) return key_names::kKeyNames.names[static_cast<size_t>(key)];
    return LayoutGlyph(key, virtualKey, current);
}

bool KeyBindings_FindName(const char* name, int32_t* family, int32_t* slot) {
    // The empty name is refused here because button slot 17 is itself named "" and would match.
    if (name == nullptr || name[0] == '\0') return false;
    // An alias for the sheathe slot, outside the slot names.
    if (std::strcmp(name, "AxeKey") == 0) {
        *family = kFamilyButton;
        *slot = kButtonSlotSheathe;
        return true;
    }
    for (int32_t f = 0; f < kFamilyCount; ++f)
        for (int32_t s = 0; s < KeyBindings_SlotCount(static_cast<eKeyFamily>(f)); ++s)
            if (std::strcmp(KeyBindings_SlotName(static_cast<eKeyFamily>(f), s), name) == 0) {
                *family = f;
                *slot = s;
                return true;
            }
    // The outputs are left untouched on failure.
    return false;
}

// Never falls back to the other key: "" means a known binding with nothing to show, null an
// unknown name.
const char* GetBindingGlyphName(const char* name, bool primary) {
    int32_t family = 0, slot = 0;
    if (!KeyBindings_FindName(name, &family, &slot)) return nullptr;
    return SlotGlyph(static_cast<eKeyFamily>(family), slot, primary);
}

// The prefix ignores case but the rest must match exactly: "PrimarySprintKey" is looked up as
// "SprintKey" from offset 7. An unresolved token is returned as the same pointer, so it lives only
// as long as the caller's string.
const char* ResolveBindingGlyphToken(const char* token) {
    if (token == nullptr) return "";
    int32_t family = 0, slot = 0;
    if (strncasecmp(token, "Primary", 7) == 0) {
        if (!KeyBindings_FindName(token + 7, &family, &slot)) return token;
        return PrimaryOrSecondary(static_cast<eKeyFamily>(family), slot);
    }
    if (strncasecmp(token, "Secondary", 9) == 0) {
        if (!KeyBindings_FindName(token + 9, &family, &slot)) return token;
        return SlotGlyph(static_cast<eKeyFamily>(family), slot, false);
    }
    return token;
}

const char* KeyGlyphs_ActionGlyph(int32_t slot) {
    return PrimaryOrSecondary(kFamilyButton, slot);
}

const char* GetPadButtonGlyphName(const char* name, bool menu) {
    if (name == nullptr) return "";
    const int32_t i = PadButtonIndex(name);
    HwPad* pad = Pads_LastActivePad();
    // Generic pads are settled first; with no active pad, or one that is neither generic nor
    // keyboard and mouse, the name goes back as given.
    if (pad != nullptr && pad->IsGeneric()) return i >= 0 ? kGenericPadButtonNames[i] : name;
    if (pad == nullptr || !pad->IsKeyboardAndMouse()) return name;
    if (i < 0) return "";
    // The touch pad shows its in-game binding even in menus.
    if (!menu || i == kTouchPadButton) return KeyGlyphs_ActionGlyph(i);
    int32_t key = 0;
    if (i == kPhotoModeButton && GlyphPhotoModeOn())
        key = kKeyPrint;
    else if (i == kPauseButton)
        key = GetButtonSlotKey(kButtonSlotPause, false);
    else
        key = GetMenuButtonSlotKey(i);
    return GetKeyGlyphName(key);
}

// Glyphs are not cached, so a change shows at the next lookup.
void KeyGlyphs_SetShowPrimaryOnly(bool on) {
    g_showPrimaryOnly = on;
}

bool KeyGlyphs_ShowPrimaryOnly() {
    return g_showPrimaryOnly;
}

void KeyGlyphs_SetNoSecondaryFallback(bool on) {
    g_noSecondaryFallback = on;
}
