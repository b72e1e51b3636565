/*
 * Checks how bracketed names in UI text become button and key icons or substituted values, with
 * the game's answers played by a recorder. The fixture points g_rec at its own Recorder and
 * installs lambdas that read it, so a test sets a field, lays out a text and compares the template
 * names that were looked up. Later cases call the expansion routine directly, count lookups over
 * frame updates, and release icons that belong to another package. g_rec has to be set before the
 * first layout and stays set until the base fixture has torn down.
 */
#include "ui/tests/text_fixture.h"

#include <string>

namespace texttest {
namespace {

// What the glyph rules asked for, and the answers they get.
struct Recorder {
    std::vector<std::string> icons; // template names looked up
    bool kbm = false;
    bool navigation = false;
    bool evadeInteract = false;
    int32_t menuCount = 0;
    bool sprintHint = false;
    // Starts as the identity, so a test that leaves it alone sees each slot answer with its own
    // number.
    uint8_t remap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::map<std::string, std::string> bindings; // binding name -> glyph name
    std::map<std::string, std::string> values;
    // Counts every value lookup, found or not, which lets a test tell a single expansion from a
    // full layout.
    int lookups = 0;
};
// The input lambdas capture nothing, so they reach the current test's recorder through this
// pointer.
Recorder* g_rec = nullptr;
// Shared by the two lambdas that format a name: a returned pointer holds its text only until
// either of them is called again.
char g_glyph[128];

TextGlyphInputs RecordingInputs() {
    TextGlyphInputs in{};
    in.lookupValue = [](const char* name, char* out, size_t room) {
        ++g_rec->lookups;
        auto it = g_rec->values.find(name);
        if (it == g_rec->values.end()) return false;
        std::snprintf(out, room, "%s", it->second.c_str());
        return true;
    };
    in.keyboardAndMouse = [] { return g_rec->kbm; };
    in.cursorMenuCount = [] { return g_rec->menuCount; };
    in.navigationFlag = [] { return g_rec->navigation; };
    in.interactUsesEvadeSlot = [] { return g_rec->evadeInteract; };
    in.padRemap = []() -> const uint8_t* { return g_rec->remap; };
    // The suffix makes the menu argument visible in the recorded name: SelectButton asked for with
    // menu true becomes "SelectButton@menu".
    in.buttonGlyphName = [](const char* name, bool menu) -> const char* {
        std::snprintf(g_glyph, sizeof g_glyph, "%s%s", name, menu ? "@menu" : "");
        return g_glyph;
    };
    // A binding without an entry answers with its own name, so key names come out unchanged unless
    // a test maps them.
    in.bindingGlyphName = [](const char* name) -> const char* {
        auto it = g_rec->bindings.find(name);
        return it != g_rec->bindings.end() ? it->second.c_str() : name;
    };
    in.menuKeyGlyphName = [](int32_t action) -> const char* {
        std::snprintf(g_glyph, sizeof g_glyph, "menu%dKey", action);
        return g_glyph;
    };
    in.sprintHintOption = [] { return g_rec->sprintHint; };
    in.findIconTemplate = [](wadContext*, const char* name, uint64_t hash, float* percent) -> const void* {
        // Icon templates are keyed by "go" plus the bracketed name, hashed without case; each
        // lookup in each test checks this.
        EXPECT_EQ(hash, StringHash64NoCase(("go" + std::string(name)).c_str()));
        g_rec->icons.push_back(name);
        *percent = 50; // half a line
        // A leading "!" plays a template that does not exist. For other names the address is
        // merely non-null and has no template behind it.
        return name[0] == '!' ? nullptr : &g_rec;
    };
    return in;
}

class GlyphTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        g_rec = &rec;
        TextGlyphs_SetInputs(RecordingInputs());
    }
    void TearDown() override {
        // The base goes first, while g_rec still answers the installed inputs; clearing it earlier
        // would leave them a null recorder during teardown.
        TextTest::TearDown();
        g_rec = nullptr;
    }
    // Gives the names looked up for one text, in order. A fresh object is made each time and its
    // flags are set before the layout reads them, so calls differ only in the text, the flags and
    // the recorder's state.
    std::vector<std::string> IconsOf(const char* text, uint16_t flags = 0) {
        rec.icons.clear();
        TextObject* o = Make();
        o->flags |= flags;
        o->SetText(text, true);
        o->Layout();
        return rec.icons;
    }
    Recorder rec;
};

using Names = std::vector<std::string>;

TEST_F(GlyphTest, ButtonsResolveThroughActionsRemapAndMenus) {
    EXPECT_EQ(IconsOf("[InteractButton]"), Names{"CircleButton"}) << "action 5 is pad button 5";
    EXPECT_EQ(IconsOf("[BackButton]"), Names{"CircleButton"});
    EXPECT_EQ(IconsOf("[AdvanceButton]"), Names{"XButton"});
    // Slot 6 now reads 2, which turns EvadeButton into L1Button. The entry stays changed below, so
    // the XButton answer under keyboard and mouse proves that the remap is skipped there.
    rec.remap[6] = 2;
    EXPECT_EQ(IconsOf("[EvadeButton]"), Names{"L1Button"}) << "the pad remap of slot 6";
    EXPECT_EQ(IconsOf("[XButton]"), Names{"XButton"}) << "a pad button name stays";
    rec.kbm = true;
    EXPECT_EQ(IconsOf("[EvadeButton]"), Names{"XButton"}) << "no remap with keyboard and mouse";
    rec.evadeInteract = true;
    EXPECT_EQ(IconsOf("[InteractButton]"), Names{"XButton"}) << "interact shown on the evade slot";
    rec.navigation = true;
    EXPECT_EQ(IconsOf("[AdvanceButton]", kTextDialog), Names{"R1Button"})
        << "the navigation word in a dialog";
    EXPECT_EQ(IconsOf("[AdvanceButton]"), Names{"XButton"}) << "only dialogs take it";
    rec.navigation = false;
    rec.menuCount = 1;
    EXPECT_EQ(IconsOf("[MapButton]", kTextClickable), Names{"SelectButton@menu"});
    EXPECT_EQ(IconsOf("[MapButton]"), Names{"SelectButton"}) << "not clickable: the game binding";
    EXPECT_EQ(IconsOf("[BackButton]"), Names{"CircleButton@menu"}) << "a cursor menu is open";
}

TEST_F(GlyphTest, SticksAndMenuKeysInTheirOrder) {
    EXPECT_EQ(IconsOf("[JoystickL]"), Names{"JoystickL"});
    EXPECT_EQ(IconsOf("[JoystickRY]"), Names{"JoystickR"});
    rec.kbm = true;
    EXPECT_EQ(IconsOf("[JoystickL]"), (Names{"PrimaryMoveForwardKey", "PrimaryMoveLeftKey",
                                             "PrimaryMoveBackwardKey", "PrimaryMoveRightKey"}));
    rec.menuCount = 1;
    // The four directions keep the order forward, left, backward, right, which are menu actions 2,
    // 0, 3, 1. The X axis alone therefore leaves 0 and 1.
    EXPECT_EQ(IconsOf("[JoystickL]", kTextClickable),
              (Names{"menu2Key", "menu0Key", "menu3Key", "menu1Key"}));
    EXPECT_EQ(IconsOf("[JoystickLX]", kTextClickable), (Names{"menu0Key", "menu1Key"}));
    EXPECT_EQ(IconsOf("[JoystickRY]"), Names{"mouse_middleKey"});
}

TEST_F(GlyphTest, CombinedBindingsAreDisabledMarkupAndIconsFillTheLine) {
    // Only the alpha is marked as set, so the remaining attributes of the markup come from the
    // surrounding text.
    tTextStyle disabled = UnsetStyle();
    disabled.Tint[3] = 0.3f;
    disabled.Tint_IsNull = 0;
    AddStyle("disabled", disabled);
    // This glyph name is the one that splits into two key icons joined by a plus sign.
    rec.bindings["BlockLightKey"] = "blocklightKey";
    TextObject* o = Make();
    o->SetText("a[BlockLightKey]b", true);
    o->Layout();
    EXPECT_EQ(rec.icons, (Names{"PrimaryBlockKey", "PrimaryLightAttackKey"}));
    ASSERT_EQ(o->icons.count, 2u);
    EXPECT_EQ(o->icons.first->opacity, kHalfOpacityDisabled);
    EXPECT_EQ(o->icons.last->opacity, kHalfOpacityDisabled);
    const auto g = Glyphs(o);
    ASSERT_EQ(Codes(o), u"a+b");
    EXPECT_FLOAT_EQ(g[1]->run->tint[3], 0.3f) << "the plus sign in the disabled style";
    EXPECT_FLOAT_EQ(g[2]->run->tint[3], 1) << "the style closes with the markup";
    EXPECT_FLOAT_EQ(o->icons.first->x, 8) << "the icon sits at the pen";
    EXPECT_FLOAT_EQ(o->icons.first->width, 8) << "50 percent of a 16-unit line";
    // The "a" takes 8, the first icon 8 and the space 4, so the plus sign stands at 20.
    EXPECT_FLOAT_EQ(g[1]->x, 8 + 8 + 4) << "the pen moved past the icon and the space";
    // The name is recorded before the lookup fails, hence one recorded name but no icon on the
    // object.
    EXPECT_EQ(IconsOf("[!Missing]").size(), 1u);
    EXPECT_EQ(objects.back()->icons.count, 0u) << "a template found nowhere inserts nothing";
}

TEST_F(GlyphTest, SprintHintShowsTheMessageUnlessTheTextCombinesKeys) {
    rec.sprintHint = true;
    rec.values["MSG:44562"] = "Sprint";
    EXPECT_EQ(Codes(Lay("[PrimarySprintKey]")), u"Sprint");
    EXPECT_EQ(IconsOf("[PrimarySprintKey] + [PrimaryLockOnKey]"),
              (Names{"PrimarySprintKey", "PrimaryLockOnKey"}));
    EXPECT_TRUE(IconsOf("[SecondarySprintKey]").empty()) << "the secondary key shows nothing";
    rec.sprintHint = false;
    EXPECT_EQ(IconsOf("[PrimarySprintKey]"), Names{"PrimarySprintKey"});
}

TEST_F(GlyphTest, ExpansionNeverWritesPastItsRoom) {
    rec.values["v"] = "XYZ";
    // length is the size of the whole expansion even when the room cuts it: "ab[v]cd" with room
    // for 4 writes "abXY" and still reports 7. An unknown name, a nested bracket and an unclosed
    // one are copied as they stand.
    struct Case {
        const char* text;
        size_t capacity;
        const char* written;
        size_t length;
    } cases[] = {
        {"ab[v]cd", 64, "abXYZcd", 7}, {"ab[*v]cd", 64, "abXYZcd", 7}, {"ab[v]cd", 4, "abXY", 7},
        {"[no]<b>", 64, "[no]<b>", 7}, {"a[[v]]", 64, "a[[v]]", 6},    {"a[open", 64, "a[open", 6},
    };
    for (const Case& c : cases) {
        char buffer[80];
        // The filler shows where writing stopped: the byte after the output must still be "#", so
        // not even a terminating zero may be added. The largest capacity, 64, keeps that byte
        // inside the 80.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(Text_ExpandSubstitutions(nullptr, c.text, buffer, c.capacity), c.length) << c.text;
        EXPECT_EQ(std::string(buffer, std::min(c.length, c.capacity)), c.written) << c.text;
        EXPECT_EQ(buffer[std::min(c.length, c.capacity)], '#') << c.text;
    }
}

TEST_F(GlyphTest, UnchangedDynamicTextIsNotLaidOutAgain) {
    rec.values["hp"] = "10";
    TextObject* o = Make();
    o->SetText("HP [*hp]", true);
    o->SetVisible(true);
    TextObjects_UpdateAll(0);
    TextObjects_UpdateAll(0);
    ASSERT_EQ(Codes(o), u"HP10");
    const int before = rec.lookups;
    TextObjects_UpdateAll(0);
    EXPECT_EQ(rec.lookups, before + 1) << "one expansion, no layout";
    rec.values["hp"] = "9";
    TextObjects_UpdateAll(0);
    EXPECT_EQ(Codes(o), u"HP9");
    // "HP 9" is four bytes, and the terminating zero makes five.
    EXPECT_EQ(o->expansionSize, 5u);

    rec.values["hp"] = std::string(3000, 'x');
    TextObjects_UpdateAll(0);
    EXPECT_EQ(o->expansionSize, kTextDynamicBufferBytes) << "the expansion is cut at 2,047 bytes";
}

TEST_F(GlyphTest, IconsOfAnotherPackageAreReleasedWithTheirText) {
    // Gives a distinct package address with no context behind it, so it can be compared but not
    // read as one.
    int otherPackage = 0;
    auto* package = reinterpret_cast<wadContext*>(&otherPackage);
    TextObject* a = Lay("[XButton]");
    TextObject* b = Lay("[XButton]");
    a->flags |= kTextForeignIcons;
    TextIcons_Remember(a, package);
    TextIcons_Remember(b, nullptr);
    // The same text and package are remembered twice, yet after the release only b's entry may
    // remain.
    TextIcons_Remember(a, package);
    TextIcons_ReleaseForPackage(package);
    EXPECT_EQ(TextIcons_Count(), 1);
    EXPECT_EQ(a->icons.count, 0u);
    EXPECT_NE(a->flags & kTextDirty, 0) << "laid out again at the next update";
    EXPECT_EQ(a->flags & kTextForeignIcons, 0);
    EXPECT_EQ(b->icons.count, 1u);
    TextIcons_Forget(b);
    EXPECT_EQ(TextIcons_Count(), 0);
}

} // namespace
} // namespace texttest
