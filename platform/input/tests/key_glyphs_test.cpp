// Key glyph names under the five keyboard layouts, the binding tokens and the pad buttons'
// keyboard glyphs.
#include "platform/input/key_bindings.h"
#include "platform/input/key_glyphs.h"
#include "platform/input/tests/pad_test_support.h"
#include "shim/rawinput/keyboard_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keyboard layout, bindings, glyph switches and the last active pad are all global. The fixture
// gives each test the default bindings with both switches off, and puts the user's keyboard layout
// back afterwards.
class KeyGlyphsTest : public padtest::PadFixture {
protected:
    void SetUp() override {
        PadFixture::SetUp();
        // Saved before a test can activate another layout; TearDown needs the handle to restore
        // it.
        before_ = rawinput::GetKeyboardLayout(0);
        SetDefaultKeyBindings();
        KeyGlyphs_SetShowPrimaryOnly(false);
        KeyGlyphs_SetNoSecondaryFallback(false);
    }
    void TearDown() override {
        (void)rawinput::ActivateKeyboardLayout(before_, 0);
        // Tests point this at pads on their own stack, which are gone by now, so the pointer must
        // not survive the test.
        Pads_List().lastActivePad = nullptr;
        KeyGlyphs_SetShowPrimaryOnly(false);
        SetDefaultKeyBindings();
        PadFixture::TearDown();
    }
    static void Use(const char* layout) {
        (void)rawinput::ActivateKeyboardLayout(rawinput::LoadKeyboardLayoutA(layout, 0), 0);
    }
    rawinput::HKL before_ = nullptr;
};

TEST_F(KeyGlyphsTest, KeysAreNamedByWhatTheyTypeOnTheCurrentLayout) {
    const struct {
        const char* layout;
        // The key code names a position, not a character: KeyLetter('q') is the key that types q
        // on the US layout. On the French layout the same key types a, hence "aKey". Where the
        // typed character has no glyph, the name of the code is used. Codes out of range, such as
        // -1 and 1 << 20, give an empty string.
        int32_t key;
        const char* glyph;
    } cases[] = {
        {"en-US", KeyLetter('q'), "qKey"},
        {"en-US", 76, "semicolon_dblekey"}, // the character's name before the code's
        {"en-US", 77, "quotekey"},
        {"en-US", 79, "period_gtKey"}, // '.' has no character glyph
        {"en-US", kKeyCursorLeft, "cursor_leftKey"},
        {"en-US", 0, "MOUSE"},
        {"en-US", 81, ""},
        {"en-US", 83, "keypad_asterixKey"}, // above 81: the table's name
        {"en-US", 86, "keypad_ENTERKey"},   // only Ctrl+Enter types a line feed
        {"en-US", kKeyCtrl, "ctrlKey"},
        {"en-US", 170, ""},
        {"en-US", kKeyUnbound, ""},
        {"en-US", -1, ""},
        {"en-US", 1 << 20, ""},
        {"fr-FR", KeyLetter('q'), "aKey"},
        {"fr-FR", KeyLetter('a'), "qKey"},
        {"fr-FR", KeyLetter('w'), "zKey"},
        {"fr-FR", KeyDigit(1), "ampersandkey"},
        {"fr-FR", KeyDigit(2), "eacutekey"},
        {"fr-FR", 73, "caretkey"}, // a dead key
        {"fr-FR", 76, "mKey"},
        {"fr-FR", 70, "sup2key"},
        {"fr-FR", 80, "exclamationkey"},
        {"fr-FR", 86, "keypad_ENTERKey"},
        {"de-DE", KeyLetter('y'), "zKey"},
        {"de-DE", 72, "betakey"},
        {"de-DE", 71, "bracket_openKey"}, // the sharp s has no glyph: its key's code names it
        {"el-GR", KeyLetter('q'), "semicolon_dblekey"},
        {"el-GR", KeyLetter('w'), "wKey"},
        {"el-GR", 76, "betakey"},
        {"cs-CZ", 76, "uringkey"},
        {"cs-CZ", KeyDigit(2), "ecaronkey"},
        {"cs-CZ", KeyDigit(3), "scaronkey"},
        {"cs-CZ", 77, "sectkey"},
        {"cs-CZ", KeyLetter('q'), "qKey"},
    };
    for (const auto& c : cases) {
        Use(c.layout);
        EXPECT_STREQ(GetKeyGlyphName(c.key), c.glyph) << c.layout << " " << c.key;
    }
    // A layout of none of ours translates nothing: the code's own name.
    (void)rawinput::ActivateKeyboardLayout(reinterpret_cast<rawinput::HKL>(uintptr_t{0x04110411}), 0);
    EXPECT_STREQ(GetKeyGlyphName(KeyLetter('q')), "qKey");
}

TEST_F(KeyGlyphsTest, BindingTokensNameTheirKeysAndFallBackToTheSecondary) {
    const struct {
        // A token is a Primary or Secondary prefix followed by a binding's name. One that does not
        // resolve comes back unchanged, as "SprintKey" without a prefix does. A known binding
        // without a key gives an empty string, as "SecondaryHudKey" does.
        const char* token;
        const char* glyph;
    } cases[] = {
        {"PrimarySprintKey", "shiftKey"},
        {"primarySprintKey", "shiftKey"},         // the prefix in any case
        {"PrimarysprintKey", "PrimarysprintKey"}, // the name exactly
        {"SecondaryAxeRecallKey", "mouse_5Key"},
        {"PrimaryAxeKey", "oneKey"},
        {"PrimaryRageKey", "sprintlockKey"},
        {"SecondaryHudKey", ""},
        {"PrimaryLookDownKey", "cursor_downKey"},
        {"SprintKey", "SprintKey"},
        {"Primary", "Primary"},
    };
    for (const auto& c : cases) EXPECT_STREQ(ResolveBindingGlyphToken(c.token), c.glyph) << c.token;
    // The lower-level lookup separates the two cases: null for a name that does not exist, a
    // string for one that does. Its second argument picks the primary key when true and the
    // secondary when false.
    EXPECT_EQ(GetBindingGlyphName("NoSuchKey", true), nullptr);
    EXPECT_EQ(GetBindingGlyphName("", true), nullptr) << "the buttons' unnamed slot";
    EXPECT_STREQ(GetBindingGlyphName("InteractKey", false), "mouse_4Key");

    // The primary unbound: the secondary, unless either switch asks for the primary only.
    KeyBindings_UnbindKey(kKeyShift);
    // With shift unbound, sprint has only this secondary key. Each switch is then turned on alone,
    // to show that either one suppresses the fallback to "vKey" by itself.
    BindButtonKey(KeyLetter('v'), kButtonSlotSprint, false);
    EXPECT_STREQ(ResolveBindingGlyphToken("PrimarySprintKey"), "vKey");
    KeyGlyphs_SetNoSecondaryFallback(true);
    EXPECT_STREQ(ResolveBindingGlyphToken("PrimarySprintKey"), "");
    KeyGlyphs_SetNoSecondaryFallback(false);
    KeyGlyphs_SetShowPrimaryOnly(true);
    // The lookup by slot obeys the same switch as the lookup by token.
    EXPECT_STREQ(KeyGlyphs_ActionGlyph(kButtonSlotSprint), "");
    KeyGlyphs_SetShowPrimaryOnly(false);
    EXPECT_STREQ(KeyGlyphs_ActionGlyph(kButtonSlotSprint), "vKey");
}

TEST_F(KeyGlyphsTest, PadButtonsReadAsGenericNamesOrTheirKeys) {
    // The two flags are keyboard and generic. Which pad was active last decides whether a button
    // keeps its own name, gets a generic name or is shown as the key bound to it.
    padtest::FakePad console("console", false, false);
    padtest::FakePad generic("generic", false, true);
    padtest::FakePad keyboard("keyboard", true, false);
    // Static so that the service lambda can read it without a capture.
    static bool photo = false;
    PadServices services{};
    services.photoModeActive = [] { return photo; };
    Pads_SetServices(services);

    Pads_List().lastActivePad = &console;
    EXPECT_STREQ(GetPadButtonGlyphName("TriangleButton", false), "TriangleButton");
    Pads_List().lastActivePad = &generic;
    EXPECT_STREQ(GetPadButtonGlyphName("TriangleButton", false), "GenYButton");
    EXPECT_STREQ(GetPadButtonGlyphName("TouchPad", true), "GenViewButton");
    // An unknown button passes through on a controller but gives an empty string on the keyboard,
    // as the last row of the table shows.
    EXPECT_STREQ(GetPadButtonGlyphName("Nothing", false), "Nothing");

    Pads_List().lastActivePad = &keyboard;
    const struct {
        // The menu and photo flags choose which slot a button stands for. R3 shows three outcomes:
        // tab in a menu, print in a menu with photo mode, the middle mouse button in photo mode
        // alone.
        const char* button;
        bool menu;
        bool photo;
        const char* glyph;
    } cases[] = {
        {"TriangleButton", false, false, "rKey"}, // the axe-recall slot's key
        {"RightButton", false, false, "oneKey"},
        {"TouchPad", true, false, "mKey"}, // the map slot, menu or not
        {"RightButton", true, false, "cursor_rightKey"},
        {"TriangleButton", true, false, "uKey"},
        {"R3", true, false, "tabKey"},
        {"R3", true, true, "printKey"},
        {"R3", false, true, "mouse_middleKey"},
        {"StartButton", true, false, ""}, // the pause slot's secondary: none
        {"SelectButton", true, false, ""},
        {"Nothing", false, false, ""},
    };
    for (const auto& c : cases) {
        photo = c.photo;
        EXPECT_STREQ(GetPadButtonGlyphName(c.button, c.menu), c.glyph) << c.button << " " << c.menu;
    }
    // In a menu StartButton shows the pause slot's secondary key, which was empty in the table
    // above; binding escape there makes it appear.
    BindButtonKey(kKeyEscape, kButtonSlotPause, false);
    EXPECT_STREQ(GetPadButtonGlyphName("StartButton", true), "ESCkey");
    photo = false;
}

} // namespace
