/*
 * Checks the style record on its own, without layout: each property is looked up in the style,
 * then through its chain of templates, with Resolve falling back to a default where TryResolve
 * reports failure. Templates are found by hashed name through a finder that the fixture installs
 * over a shared map, and removes afterwards. The last test covers the named style and the bounded
 * stack that holds such styles.
 */
#include "core/text/string_hash.h"
#include "ui/text_style.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The map stores pointers, not copies, so a style must stay alive while it can be looked up, and a
// change made after Add is seen by the next resolution.
std::map<uint64_t, const tTextStyle*>& Styles() {
    static std::map<uint64_t, const tTextStyle*> styles;
    return styles;
}

// The context is ignored, and an unknown hash gives null, which ends a template chain.
const tTextStyle* Find(wadContext*, uint64_t hash) {
    const auto it = Styles().find(hash);
    return it != Styles().end() ? it->second : nullptr;
}

class TextStyleRecordTest : public ::testing::Test {
protected:
    void SetUp() override { TextStyle_SetFinder(&Find); }
    void TearDown() override {
        Styles().clear();
        TextStyle_SetFinder(nullptr);
    }
    // Uses the case-insensitive hash, which is why a template named ROOT finds the style added as
    // root.
    static void Add(const char* name, const tTextStyle& style) {
        Styles()[StringHash64NoCase(name)] = &style;
    }
};

TEST_F(TextStyleRecordTest, TheDefaultRecordInheritsEverythingAndFallsBackToItsOwnValues) {
    const tTextStyle style = tTextStyle::MakeRecord();
    EXPECT_EQ(style.Size_IsNull, 1);
    EXPECT_EQ(style.Kerning_IsNull, 1);
    EXPECT_EQ(style.GetTemplate(), nullptr);
    EXPECT_FLOAT_EQ(style.ResolveTabWidth(), 8.0f);
    EXPECT_EQ(style.ResolveKerning(), 1);
    // Compares addresses: the result points into the style's own array.
    EXPECT_EQ(style.ResolveTint(), style.Tint);
    float width = 0;
    EXPECT_FALSE(style.TryResolveTabWidth(&width));
    const float* tint = nullptr;
    EXPECT_FALSE(style.TryResolveTint(&tint));
}

TEST_F(TextStyleRecordTest, PropertiesResolveThroughTemplatesByCaseInsensitiveName) {
    tTextStyle root = tTextStyle::MakeRecord();
    // SetSize also clears the null flag, so the size counts as set; the tint below is written by
    // hand and needs its flag cleared separately.
    root.SetSize(3.0f);
    root.Tint_IsNull = 0;
    root.Tint[0] = 0.5f;
    tTextStyle middle = tTextStyle::MakeRecord();
    middle.TemplateSymbol = "ROOT";
    middle.SetAlignment(kAlignRight);
    tTextStyle leaf = tTextStyle::MakeRecord();
    leaf.TemplateSymbol = "Middle";
    leaf.SetSize(2.0f);
    Add("root", root);
    Add("middle", middle);

    EXPECT_EQ(leaf.GetTemplate(), &middle);
    EXPECT_FLOAT_EQ(leaf.ResolveSize(), 2.0f) << "its own value first";
    EXPECT_FLOAT_EQ(middle.ResolveSize(), 3.0f);
    EXPECT_EQ(leaf.ResolveAlignment(), kAlignRight);
    EXPECT_EQ(leaf.ResolveTint(), root.Tint) << "the colour of the style that provides it";
    EXPECT_FLOAT_EQ(leaf.ResolveTabWidth(), 8.0f) << "the chain's last style's default";
    // No style in the chain sets a shadow tint, so the pointer is the one in root, where the chain
    // ends.
    EXPECT_EQ(leaf.ResolveShadowTint(), root.ShadowTint);
    float size = 0;
    ASSERT_TRUE(leaf.TryResolveSize(&size));
    EXPECT_FLOAT_EQ(size, 2.0f);
    uint8_t alignment = 0;
    ASSERT_TRUE(leaf.TryResolveAlignment(&alignment));
    EXPECT_EQ(alignment, kAlignRight);

    // SetTint copies the colour and leaves the null flag: the template still provides it.
    const float green[4] = {0, 1, 0, 1};
    leaf.SetTint(green);
    EXPECT_EQ(leaf.Tint_IsNull, 1);
    EXPECT_FLOAT_EQ(leaf.Tint[1], 1.0f);
    EXPECT_EQ(leaf.ResolveTint(), root.Tint);

    // The chain from leaf still reaches middle, but the next lookup returns null. The size of leaf
    // is unaffected because it is found before any template is needed.
    middle.TemplateSymbol = "missing";
    EXPECT_FLOAT_EQ(leaf.ResolveSize(), 2.0f);
    float curvature = 0;
    EXPECT_FALSE(leaf.TryResolveCurvature(&curvature)) << "a missing template ends the chain";
}

// The styles a and b name each other and self names itself. The walk must stop instead of looping,
// after which Resolve gives the default of 1 and TryResolve fails.
TEST_F(TextStyleRecordTest, ATemplateCycleEndsTheChain) {
    tTextStyle a = tTextStyle::MakeRecord();
    a.TemplateSymbol = "b";
    tTextStyle b = tTextStyle::MakeRecord();
    b.TemplateSymbol = "a";
    tTextStyle self = tTextStyle::MakeRecord();
    self.TemplateSymbol = "self";
    Add("a", a);
    Add("b", b);
    Add("self", self);
    EXPECT_FLOAT_EQ(a.ResolveLineSpacing(), 1.0f);
    float spacing = 0;
    EXPECT_FALSE(a.TryResolveLineSpacing(&spacing));
    EXPECT_FALSE(self.TryResolveSize(&spacing));
    // The cycle does not hide a value within it: b is one step from a and now provides the
    // spacing.
    b.SetLineSpacing(4.0f);
    EXPECT_FLOAT_EQ(a.ResolveLineSpacing(), 4.0f);

    // A chain of 40 distinct styles is cut after 16 templates.
    std::vector<tTextStyle> chain(40, tTextStyle::MakeRecord());
    // Sized once and filled before any c_str pointer is taken, so the template names stay valid
    // while the chain is used.
    std::vector<std::string> names(40);
    for (size_t i = 0; i < chain.size(); ++i) names[i] = "link" + std::to_string(i);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        chain[i].TemplateSymbol = names[i + 1].c_str();
        Add(names[i].c_str(), chain[i]);
    }
    // Only the last link sets a size. It is 39 templates away from link 0, past the limit, but 9
    // away from link 30, which still finds it.
    chain.back().SetSize(9.0f);
    Add(names.back().c_str(), chain.back());
    EXPECT_FALSE(chain[0].TryResolveSize(&spacing));
    EXPECT_TRUE(chain[30].TryResolveSize(&spacing));
}

TEST_F(TextStyleRecordTest, NamedStylesKeep55CharactersAndTheStackKeepsItsBounds) {
    const std::string longName(70, 'n');
    // Of the 70 characters the first 55 are kept and terminated; a null name below becomes an
    // empty one.
    const NamedTextStyle named(tTextStyle::MakeRecord(), longName.c_str());
    EXPECT_EQ(std::string(named.name), longName.substr(0, 55));
    EXPECT_STREQ(NamedTextStyle(tTextStyle::MakeRecord(), nullptr).name, "");

    TextStyleStack stack;
    EXPECT_TRUE(stack.IsEmpty());
    stack.Pop();
    EXPECT_EQ(stack.Count(), 0) << "a pop on an empty stack does nothing";
    tTextStyle sized = tTextStyle::MakeRecord();
    // Size and name both carry the push index, so an entry read back later shows which push it
    // came from.
    for (int i = 0; i < kTextStyleStackCapacity; ++i) {
        sized.SetSize(static_cast<float>(i));
        ASSERT_TRUE(stack.Push(NamedTextStyle(sized, std::to_string(i).c_str())));
    }
    EXPECT_EQ(stack.Count(), 16);
    EXPECT_FALSE(stack.Push(named)) << "full";
    EXPECT_STREQ(stack.Top().name, "15");
    NamedTextStyle out;
    // Get counts from the bottom of the stack, so index 3 is the fourth push, and with 16 entries
    // the last valid index is 15.
    ASSERT_TRUE(stack.Get(3, &out));
    EXPECT_STREQ(out.name, "3");
    EXPECT_FLOAT_EQ(out.style.Size, 3.0f);
    EXPECT_FALSE(stack.Get(16, &out));
    stack.Pop();
    EXPECT_STREQ(stack.Top().name, "14");
    stack.Reset();
    EXPECT_EQ(stack.Count(), 0);
    EXPECT_FALSE(stack.Get(0, &out));
}

} // namespace
