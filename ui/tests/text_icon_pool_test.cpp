// Glyph icons over a loaded package: the icon object comes from its template's spawn pool and
// goes back to it when its text is laid out again without it or the text object is destroyed.
#include "core/reflection/half_float.h"
#include "gameobjects/go_spawn_pool.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "resources/wad_lookup.h"
#include "ui/tests/text_fixture.h"
#include "ui/text_glyphs.h"

namespace {

using namespace gotest;

class TextIconPoolTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        wad = LoadAndConstruct(
            LevelPackage([](tools::WadWriter&) {}, true,
                         [](tools::WadWriter& w) { w.ClientParm("goPad", G(0x900), TemplateRecord()); }));
        ASSERT_NE(wad, nullptr);
        pad = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "goPad"));
        ASSERT_NE(pad, nullptr);
        wads->PushContext(wad);
        ASSERT_TRUE(TextSystem_Init());
        font = texttest::StandardFont();
        ASSERT_TRUE(TextFonts_LoadSlot(0, font.data(), font.size(), &texture));
        TextFonts_FinishLoad();
        TextGlyphInputs in{};
        in.findIconTemplate = [](wadContext*, const char*, uint64_t hash, float* percent) -> const void* {
            *percent = 50;
            return wadLookupByHash(hash);
        };
        TextGlyphs_SetInputs(in);
        record.Size = 16;
    }
    void TearDown() override {
        TextGlyphs_SetInputs({});
        TextSystem_Shutdown();
        if (wad != nullptr) wads->PopContext();
        GoServerTest::TearDown();
    }
    TextObject* Make() {
        const float frame[4][3] = {{0, 0, 0}, {1000, 0, 0}, {0, 16, 0}, {1000, 16, 0}};
        return TextObject_Create(&record, nullptr, frame, 1);
    }
    static void Show(TextObject* o, const char* text) {
        o->SetText(text, true);
        o->Layout();
    }

    wadContext* wad = nullptr;
    const svrClientParm* pad = nullptr;
    std::vector<uint8_t> font;
    int texture = 0;
    tTextObject record{};
};

TEST_F(TextIconPoolTest, AnIconIsTakenFromItsPoolAndGoesBackWithItsText) {
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), pad, 1), 1);
    goSpawnPool* pool = goGameObject_FindSpawnPool(pad);
    ASSERT_NE(pool, nullptr);
    TextObject* o = Make();
    ASSERT_NE(o, nullptr);
    Show(o, "a[Pad]");
    ASSERT_EQ(o->icons.count, 1u);
    EXPECT_NE(o->icons.first->object, nullptr);
    EXPECT_EQ(o->icons.first->source, pad);
    EXPECT_EQ(pool->free, 0u) << "the pool's one object is the icon";

    Show(o, "b");
    EXPECT_EQ(o->icons.count, 0u);
    EXPECT_EQ(pool->free, 1u) << "a new text without it gives the icon back";

    Show(o, "[Pad]");
    ASSERT_EQ(o->icons.count, 1u);
    EXPECT_EQ(pool->free, 0u);
    TextObject_Destroy(o);
    EXPECT_EQ(pool->free, 1u) << "and so does the text object's end";
}

TEST_F(TextIconPoolTest, WithoutAFinderThePackagesNamesGiveTheTemplate) {
    TextGlyphs_SetInputs({});
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), pad, 1), 1);
    TextObject* o = Make();
    ASSERT_NE(o, nullptr);
    Show(o, "[Pad][Missing]");
    ASSERT_EQ(o->icons.count, 1u) << "a template found nowhere inserts nothing";
    EXPECT_EQ(o->icons.first->source, pad);
    EXPECT_NE(o->icons.first->object, nullptr);
    TextObject_Destroy(o);
    EXPECT_EQ(goGameObject_FindSpawnPool(pad)->free, 1u);
}

// The icon object carries the text's opacity: about 0.3 while disabled, the text's own once its
// transform is updated, and full opacity again when it goes back to its pool.
TEST_F(TextIconPoolTest, AnIconsObjectTakesItsTextsOpacityAndGoesBackOpaque) {
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), pad, 1), 1);
    TextObject* o = Make();
    ASSERT_NE(o, nullptr);
    o->SetVisible(true);
    Show(o, "a");
    EXPECT_GT(Text_AddIcon(o, "Pad", 0, true), 0) << "a disabled icon, as combined bindings make";
    ASSERT_EQ(o->icons.count, 1u);
    auto* icon = static_cast<goGameObject*>(o->icons.first->object);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->factors[0], kHalfOpacityDisabled);

    o->SetOpacity(0.5f);
    o->UpdateTransform();
    EXPECT_EQ(icon->factors[0], HalfFromFloat(0.5f));
    icon->factors[0] = 0;
    o->UpdateTransform();
    EXPECT_EQ(icon->factors[0], 0) << "an opacity already applied is not written again";

    Show(o, "b");
    EXPECT_EQ(o->icons.count, 0u);
    EXPECT_EQ(icon->factors[0], kHalfOpacityOne);
    TextObject_Destroy(o);
}

} // namespace
