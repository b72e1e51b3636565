/*
 * Follows text objects from the frame update to the vertices, draw slots and list entries handed
 * to the renderer, and on to the boxes and icons measured from them. An object must be visible and
 * go through two updates before it can be drawn: the first notices the font generation, the second
 * lays it out. The fill then writes quads for objects that are ready and moves on to the other
 * frame half, which is why checks after a fill read index parity ^ 1. Joint and model tests build
 * their own skeletons and rings, in storage that has to outlive the pointers to it.
 */
#include "anim/anm_skeleton.h"
#include "core/memory/pooled_list.h"
#include "core/threads/thread.h"
#include "framework/server/svr_globals.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/tests/model_server_support.h"
#include "tools/anim_skeleton_builder.h"
#include "tools/model_record.h"
#include "ui/tests/text_fixture.h"
#include "ui/text_client.h"
#include "ui/text_glyphs.h"
#include "ui/text_render.h"

#include <algorithm>
#include <cstring>

namespace texttest {
namespace {

using ObjectTest = TextTest;

// Shows the object and runs the frame until it is laid out (the first update sees the font
// generation and is not ready).
// A skeleton description built and bound; null data when it does not check.
struct BoundSkeleton {
    // Checks the description before binding it. A failed check is reported together with its
    // reason and leaves data null, so each user asserts on data before going on.
    explicit BoundSkeleton(const tools::anim::SkeletonDesc& desc)
        : bytes(tools::anim::BuildSkeletonDescription(desc)),
          bound(anmSkeletonData_BoundBytes(bytes.data(), uint32_t(bytes.size())) / 8 + 2) {
        const char* why = "";
        if (anmSkeletonData_Check(bytes.data(), uint32_t(bytes.size()), &why))
            data = anmSkeletonData_BindInto(bound.data(), bytes.data(), uint32_t(bytes.size()));
        else
            ADD_FAILURE() << why;
    }
    // Declared before bound because the constructor works out the size of bound from these bytes,
    // and members are initialised in order of declaration.
    std::vector<uint8_t> bytes;
    // Counted in 8-byte words so that the storage is aligned. Dividing by 8 rounds down and the 2
    // makes up for it: 100 bytes give 14 words, or 112 bytes.
    std::vector<uint64_t> bound;
    // The bound form lives in the bound member, so this object has to outlive every skeleton made
    // from it.
    const anmSkeletonData* data = nullptr;
};

// The updates run over all text objects, not just this one, so others made visible beforehand are
// laid out in the same two frames.
void Show(TextObject* o) {
    o->SetVisible(true);
    TextObjects_UpdateAll(0);
    TextObjects_UpdateAll(0);
}

TEST_F(ObjectTest, SameTextIsNotDirtyAndAFontReloadLaysOutTheFrameAfterNext) {
    TextObject* o = Make();
    o->SetText("abc", true);
    Show(o);
    ASSERT_EQ(o->glyphs.count, 3u);
    EXPECT_EQ(o->flags & kTextDirty, 0);
    // A second copy at another address: the text must be compared by its bytes, not by its
    // pointer.
    std::string same = "abc";
    o->SetText(same.c_str(), true);
    EXPECT_EQ(o->flags & kTextDirty, 0) << "byte-equal text of the same ownership";
    o->SetText("abc", false);
    EXPECT_NE(o->flags & kTextDirty, 0) << "another ownership";
    // Clears the dirty flag that the change of ownership left, so that the reload below is the
    // only cause of the next one.
    TextObjects_UpdateAll(0);

    TextFonts_FinishLoad(); // a new generation
    // This update only notices the new generation: it marks the text dirty and leaves the current
    // half not ready. The next one lays it out.
    TextObjects_UpdateAll(0);
    EXPECT_FALSE(o->passes[o->parity].ready) << "not ready in the frame the generation is seen";
    EXPECT_NE(o->flags & kTextDirty, 0);
    TextObjects_UpdateAll(0);
    EXPECT_EQ(o->flags & kTextDirty, 0);
    EXPECT_TRUE(o->passes[o->parity].ready);
}

TEST_F(ObjectTest, HidingReleasesGlyphsAndASharedDrawStaysShown) {
    TextMaterial material{}, other{};
    TextObject* a = Make();
    TextObject* b = Make();
    TextObject* c = Make();
    // a and b share a material and use the same font texture, while c stands alone. That decides
    // whether hiding one may also hide its draw.
    a->material = b->material = &material;
    c->material = &other;
    for (TextObject* o : {a, b, c}) {
        o->SetText("x", true);
        Show(o);
    }
    ASSERT_TRUE(a->slots[0].shown && b->slots[0].shown && c->slots[0].shown);
    a->SetVisible(false);
    EXPECT_EQ(a->glyphs.count, 0u) << "hiding clears the layout";
    EXPECT_TRUE(a->slots[0].shown) << "b draws with the same material and texture";
    c->SetVisible(false);
    EXPECT_FALSE(c->slots[0].shown);
    a->SetVisible(true);
    // One update is enough here, as the font generation has been seen already.
    TextObjects_UpdateAll(0);
    EXPECT_EQ(a->glyphs.count, 1u) << "shown again, laid out afresh";
}

TEST_F(ObjectTest, QuotaSkipsWholeObjectsAndCountsShadowsTwice) {
    // The quota lies between 3,000 and 5,000 glyphs: the first text fits by itself, and the second
    // would go past it.
    const std::string many(3000, 'a'), some(2000, 'b');
    TextObject* first = Make();
    first->SetText(many.c_str(), true);
    TextObject* second = Make();
    second->SetText(some.c_str(), true);
    first->SetVisible(true);
    second->SetVisible(true);
    TextObjects_UpdateAll(0);
    EXPECT_EQ(TextObjects_UpdateAll(0), kTextGlyphQuota) << "5,000 glyphs clamp to the quota";
    // Each glyph quad takes four vertices, so the buffer is sized for a full quota.
    std::vector<TextVertex> vertices(4 * kTextGlyphQuota);
    EXPECT_EQ(TextRender_FillInto(vertices.data(), TextObjects_FrameQuota()), 3000u);
    // The fill has moved on to the other half, so the pass it has just dealt with is at parity ^
    // 1.
    EXPECT_TRUE(first->passes[first->parity ^ 1].ready);
    EXPECT_FALSE(second->passes[second->parity ^ 1].ready) << "no partial object";

    tTextStyle shadow = TextStyle_Default();
    // A shadow needs a visible alpha and draws every glyph a second time, so "ab" counts as four.
    shadow.ShadowTint[3] = 1;
    shadow.ShadowX = 1;
    AddStyle("shadow", shadow);
    record.Style = "shadow";
    TextObject* third = Make();
    third->SetText("ab", true);
    // Hidden first, so that the quota below counts the third text alone.
    first->SetVisible(false);
    second->SetVisible(false);
    Show(third);
    EXPECT_EQ(TextObjects_FrameQuota(), 4u);
}

TEST_F(ObjectTest, ShadowPassFirstThenTintedText) {
    tTextStyle shadow = TextStyle_Default();
    shadow.ShadowTint[3] = 0.5f;
    shadow.ShadowX = 1;
    shadow.ShadowY = 1;
    // A red of zero is raised to 0.005 in the vertices, which the checks below read back.
    shadow.Tint[0] = 0;
    AddStyle("shadow", shadow);
    record.Style = "shadow";
    TextObject* o = Make();
    o->SetText("ab", true);
    Show(o);
    // Set after the layout and still seen by the fill, so a fade needs no new layout. The shadow's
    // alpha of 0.5 times 0.5 gives 0.25.
    o->SetOpacity(0.5f);
    std::vector<TextVertex> v(16);
    ASSERT_EQ(TextRender_FillInto(v.data(), TextObjects_FrameQuota()), 4u);
    // Both shadow quads come before both text quads, so glyph q has its shadow at quad q and its
    // face at quad q + 2.
    for (int q = 0; q < 2; ++q) {
        EXPECT_FLOAT_EQ(v[4 * q].position[2], -1) << "shadow quads first";
        EXPECT_FLOAT_EQ(v[4 * q].colour[3], 0.25f) << "alpha times opacity";
        EXPECT_FLOAT_EQ(v[4 * (q + 2)].position[2], 0);
        EXPECT_FLOAT_EQ(v[4 * (q + 2)].colour[0], 0.005f) << "tint floored";
    }
    // Vertices 0 and 8 are the same corner of the first glyph, in shadow and in text. A shadow
    // offset of 1 ascent is 12 units, and a positive y offset moves it down.
    EXPECT_FLOAT_EQ(v[0].position[0] - v[8].position[0], 12) << "offset by shadow x ascents";
    EXPECT_FLOAT_EQ(v[0].position[1] - v[8].position[1], -12);
    const TextDrawSlot& slot = o->slots[0];
    EXPECT_EQ(slot.firstIndex[o->parity ^ 1], 0);
    // Four quads of six indices each, shadows included, in one draw.
    EXPECT_EQ(slot.indexCount[o->parity ^ 1], 24u);
}

TEST_F(ObjectTest, CurvatureBendsALineSymmetricallyAndKeepsGlyphWidths) {
    tTextStyle curved = TextStyle_Default();
    curved.Curvature = 5;
    AddStyle("curved", curved);
    record.Style = "curved";
    TextObject* o = Make();
    o->SetText("aa", true);
    Show(o);
    std::vector<TextVertex> v(8);
    ASSERT_EQ(TextRender_FillInto(v.data(), TextObjects_FrameQuota()), 2u);
    // The bend is symmetrical about the middle of the laid-out text, so the corners are compared
    // relative to it.
    const float centre = (o->minX + o->maxRight) / 2;
    // In each quad vertex 0 is the bottom left corner and vertex 2 the bottom right, so these are
    // the outer ends of the line.
    const TextVertex &leftBottom = v[0], &rightBottom = v[4 + 2];
    // The right ends are rebuilt along the chord from the bent left corner, so within a chord.
    EXPECT_NEAR(leftBottom.position[0] - centre, -(rightBottom.position[0] - centre), 0.05f);
    EXPECT_NEAR(leftBottom.position[1], rightBottom.position[1], 0.05f);
    // The second quad starts 8 along and is 11 wide, so the line spans 19 and its ends lie 9.5
    // from the centre. The bottom edge is 12 + 4 below the origin.
    float left[2] = {centre - 9.5f, -16}, right[2] = {centre + 9.5f, -16};
    // A curvature of 5 times the ascent of 12 makes the radius 60.
    Text_BendPoint(left, 60, centre);
    Text_BendPoint(right, 60, centre);
    EXPECT_FLOAT_EQ(left[0] - centre, centre - right[0]);
    EXPECT_FLOAT_EQ(left[1], right[1]);
    EXPECT_NEAR(leftBottom.position[0], left[0], 1e-5f) << "radius = curvature x ascent";
    EXPECT_NEAR(leftBottom.position[1], left[1], 1e-5f);
    EXPECT_LT(leftBottom.position[1], -12 - 4) << "the ends bend down";
    const float width = std::hypot(v[2].position[0] - v[0].position[0], v[2].position[1] - v[0].position[1]);
    EXPECT_NEAR(width, 11, 1e-4f) << "the quad keeps its width along the arc";
}

// Every byte of a fill over varied objects: shadow, slant, a gentle and a tight curvature,
// curvature too tight for the fast sine, small caps, the scaled U+01EA, two lines and an inline style, tint
// and opacity, and hover between two icons. The hash pins the vertices as first written: a faster fill writes
// the same bytes.
TEST_F(ObjectTest, FillOfVariedObjectsWritesTheSameBytes) {
    // The base style of the first text, with shadow, slant and curvature together so that those
    // steps of the fill act on the same glyphs.
    tTextStyle varied = TextStyle_Default();
    const float tint[4] = {0.25f, 0, 0.7f, 0.9f}, shadowTint[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    std::memcpy(varied.Tint, tint, sizeof tint);
    std::memcpy(varied.ShadowTint, shadowTint, sizeof shadowTint);
    varied.ShadowX = 0.3f;
    varied.ShadowY = -0.2f;
    varied.Slant = 10;
    varied.Curvature = 6;
    AddStyle("varied", varied);
    // Used as inline markup inside the varied text, so only the fields marked as set replace those
    // around it.
    tTextStyle tight = UnsetStyle();
    tight.Size = 24, tight.Size_IsNull = 0;
    tight.Curvature = 0.05f, tight.Curvature_IsNull = 0; // half a quad's angle well over 0.25
    tight.Slant = -20, tight.Slant_IsNull = 0;
    tight.SmallCaps = 1, tight.SmallCaps_IsNull = 0;
    AddStyle("tight", tight);
    tTextStyle flat = TextStyle_Default();
    const float flatTint[4] = {1, 0.5f, 0.002f, 1};
    std::memcpy(flat.Tint, flatTint, sizeof flatTint);
    AddStyle("flat", flat);
    tTextStyle extreme = TextStyle_Default();
    extreme.Curvature = 1e-6f; // angles past the sine's fast range
    AddStyle("extreme", extreme);
    record.Style = "varied";
    TextObject* a = Make();
    a->SetText("Wyrm \xC7\xAA fall\n<tight>Bent ab</> tail", true);
    // The objects need different styles at the same time, so each gets a record of its own instead
    // of a change to the shared one.
    tTextObject flatRecord = record; // an object keeps its record
    flatRecord.Style = "flat";
    const float frame[4][3] = {{0, 0, 0}, {1000, 0, 0}, {0, 16, 0}, {1000, 16, 0}};
    TextObject* b = TextObject_Create(&flatRecord, nullptr, frame, 1);
    // Made without the fixture's Make, so it is added by hand to the list of objects the fixture
    // looks after.
    objects.push_back(b);
    b->SetText("hover me", true);
    tTextObject extremeRecord = record;
    extremeRecord.Style = "extreme";
    TextObject* c = TextObject_Create(&extremeRecord, nullptr, frame, 1);
    objects.push_back(c);
    c->SetText("far", true);
    c->SetVisible(true);
    a->SetVisible(true);
    // Shown last: its two updates lay out a and c as well, which are already visible.
    Show(b);
    a->SetOpacity(0.75f);
    TextInlineIcon left{}, right{};
    left.x = 10;
    right.x = 40;
    // The hover span runs between two icons at x 10 and x 40 on b, so the fill has to treat glyphs
    // inside and outside it.
    TextHover_State() = TextHoverState{b, &left, &right, true};
    std::vector<TextVertex> v(4 * 64);
    const uint32_t written = TextRender_FillInto(v.data(), TextObjects_FrameQuota());
    // The state is shared and points at two locals, so it is cleared straight after the fill.
    TextHover_State() = TextHoverState{};
    // The first text has 19 visible glyphs, and its shadow doubles them; "hover me" adds 7 and
    // "far" 3, which makes 48 quads.
    ASSERT_EQ(written, 2 * 19u + 7u + 3u);
    uint64_t hash = 14695981039346656037u; // FNV-1a
    const auto* bytes = reinterpret_cast<const uint8_t*>(v.data());
    // Only the vertices that were written are hashed, not the rest of the buffer. A change to the
    // layout of TextVertex changes the result too.
    for (size_t i = 0; i < 4 * size_t(written) * sizeof(TextVertex); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211u;
    EXPECT_EQ(hash, 655860303830322436u);
}

TEST_F(ObjectTest, HiddenBarTakesNoQuadAndIndicesAreBuiltPerQuad) {
    tTextStyle credits = TextStyle_Default();
    credits.Alignment = kAlignCredits;
    AddStyle("credits", credits);
    record.Style = "credits";
    TextObject* o = Make();
    o->SetText("Role\t|", true);
    Show(o);
    std::vector<TextVertex> v(4 * 8);
    // Five glyphs were laid out, but the hidden bar is passed over and four quads are written.
    EXPECT_EQ(TextRender_FillInto(v.data(), TextObjects_FrameQuota()), 4u);

    uint16_t indices[12];
    TextRender_BuildIndices(indices, 2);
    // The second quad repeats the pattern of the first with 4 added to every index, as each quad
    // owns four vertices.
    const uint16_t expected[12] = {2, 0, 1, 1, 0, 3, 6, 4, 5, 5, 4, 7};
    EXPECT_EQ(std::memcmp(indices, expected, sizeof indices), 0);
}

TEST_F(ObjectTest, DrawFlagsFromTheModeAndThePassKinds) {
    struct Case {
        uint32_t passKinds, flags;
        bool secondMode;
        uint32_t expected;
    };
    // Pass kinds 9 and 10 set the same flag, so having both still gives a single 0x10, while 12,
    // 13 and 14 each have their own. The second mode adds 1024 to the basic 512.
    const Case cases[] = {
        {0, 0, false, 512},
        {0, 0, true, 1536},
        {1u << 9, 0, false, 512 + 0x10},
        {1u << 10, 0, false, 512 + 0x10},
        {(1u << 9) | (1u << 10), 0, false, 512 + 0x10},
        {1u << 12, 0, false, 512 + 0x40},
        {1u << 13, 0, false, 512 + 0x80},
        {1u << 14, 0, false, 512 + 0x100},
        {0, 0x4000 | 0x200000, false, 512},                    // bits 14-21 dropped
        {0, (1u << 22) | (1u << 31), false, 512 | (1u << 22)}, // 22-30 kept, 31 not
    };
    for (const Case& c : cases) {
        TextMaterial m{};
        m.passKinds = c.passKinds;
        m.flags = c.flags;
        EXPECT_EQ(TextDraw_Flags(m, c.secondMode), c.expected) << c.passKinds << " " << c.flags;
    }
}

TEST_F(ObjectTest, AFontDrawTakesItsVariantConstantsAndTextureAndKeepsItsSlotOverAReload) {
    // The first number of each set is the key it is found by. The two match the flags of the first
    // and the second mode for a material without pass kinds.
    const renShaderSet variants[2] = {{512, 2, nullptr}, {1536, 2, nullptr}};
    const float constants[4] = {1, 2, 3, 4};
    TextMaterial m{};
    m.variants = variants;
    m.variantCount = 2;
    m.constants = constants;
    m.constantBytes = sizeof constants;
    // A byte offset, so the ratio replaces the second float of the block and the other three are
    // copied as they are.
    m.sdfRatioOffset = 4;
    // Static so that the lambda can return its address without capturing anything. Only that
    // address is compared.
    static int view = 0;
    TextRender_SetTextureViews([](const void*) { return static_cast<void*>(&view); });
    TextObject* o = Make();
    o->material = &m;
    o->secondMode = 1;
    o->SetText("ab", true);
    Show(o);
    ASSERT_EQ(o->slotCount, 1);
    const TextDrawSlot& slot = o->slots[0];
    EXPECT_TRUE(slot.made);
    EXPECT_EQ(slot.input[0].shaders, &variants[1]) << "the second mode's key";
    EXPECT_EQ(slot.input[1].shaders, &variants[1]);
    float copy[4];
    ASSERT_NE(slot.constants, nullptr);
    std::memcpy(copy, slot.constants, sizeof copy);
    EXPECT_EQ(copy[0], 1);
    // This works out to 64, far from the material's own 2, so a draw that merely copied the block
    // would be caught.
    EXPECT_EQ(copy[1], 256.0f * 8 / (2 * 16)) << "the range ratio, in the draw's own constants";
    EXPECT_EQ(copy[2], 3);
    // The draw writes into its own copy. Other draws of the same material could need another
    // ratio.
    EXPECT_EQ(constants[1], 2) << "the material's block is left alone";
    EXPECT_EQ(slot.materialData.constants, slot.constants);
    ASSERT_EQ(slot.materialData.textureCount, 1u);
    EXPECT_EQ(slot.materialData.textureHandles[0], &view);

    // Kept to show that the reload reuses this block instead of making a new one.
    const uint8_t* before = slot.constants;
    TextFonts_FinishLoad(); // a reload empties the slot's texture for a frame
    TextObjects_UpdateAll(0);
    // The first update after the reload drops the texture and its view together, so that no draw
    // pairs a view with a font that is gone.
    EXPECT_EQ(slot.texture, nullptr);
    EXPECT_EQ(slot.textureView, nullptr);
    TextObjects_UpdateAll(0);
    EXPECT_EQ(o->slotCount, 1) << "the emptied slot is taken again";
    EXPECT_EQ(slot.constants, before);
    EXPECT_EQ(slot.textureView, &view);
    // The hook is shared state and would otherwise go on answering in later tests.
    TextRender_SetTextureViews(nullptr);
}

// The renderer's list holds the objects drawn this frame that have a material, and loses an
// object when it is destroyed.
TEST_F(ObjectTest, DrawnObjectsWithAMaterialAreListedUntilDestroyed) {
    TextMaterial m{};
    TextObject* plain = Make();
    TextObject* drawn = Make();
    drawn->material = &m;
    drawn->materialLayer = 6;
    // The text without a material comes first and still takes two quads, which shifts the indices
    // of the second.
    for (TextObject* o : {plain, drawn}) {
        o->SetText("ab", true);
        o->SetVisible(true);
    }
    TextObjects_UpdateAll(0);
    TextObjects_UpdateAll(0);
    std::vector<TextVertex> v(4 * 8);
    ASSERT_EQ(TextRender_FillInto(v.data(), TextObjects_FrameQuota()), 4u);
    // Run after the fill, since the records point at the index ranges of the half that was just
    // written.
    EXPECT_EQ(TextRender_PublishDraws(), 1u) << "only the object with a material";
    EXPECT_EQ(renTextObjectListCount(), 1u);
    const renTextObjectRecord& r = drawn->drawRecord;
    EXPECT_EQ(r.partCount, 1);
    EXPECT_EQ(r.parts[0].slot, &drawn->slots[0].input[drawn->parity ^ 1]);
    EXPECT_EQ(r.parts[0].slot->indexCount, 12u);
    // The two quads before it take 2 x 6 indices, so this draw begins at 12 and has 12 of its own.
    EXPECT_EQ(r.parts[0].slot->startIndex, 12u) << "after the first object's two quads";
    EXPECT_EQ(r.drawRecord, drawn->passes[drawn->parity ^ 1].streams);
    EXPECT_EQ(r.viewMask, drawn->layerMask);
    ASSERT_NE(r.style, nullptr);
    EXPECT_EQ(r.style->layer, 6) << "its draws carry the material's layer value";
    // Taken off the fixture's list before it is destroyed here, or it would be destroyed a second
    // time at teardown.
    objects.erase(std::find(objects.begin(), objects.end(), drawn));
    TextObject_Destroy(drawn);
    EXPECT_EQ(renTextObjectListCount(), 0u) << "nothing freed is left in the renderer's list";
}

TEST_F(ObjectTest, TextBoxGrowsByTheTextHeightPerExtraLine) {
    TextObject* o = Lay("a\nb"); // two lines in a frame one line high
    ASSERT_FLOAT_EQ(o->blockMatrix[5], 2);
    tTextBox box{};
    box.BoxHeight = 3;
    box.TextHeight = 1.5f;
    TextBoxPlacement place{};
    ASSERT_TRUE(TextBox_Place(box, *o, &place));
    // Two lines are one more than the frame holds, so the box grows by one text height: (3 + 1.5)
    // / 3 = 1.5. What follows the box moves down by the same 1.5.
    EXPECT_FLOAT_EQ(place.scaleY, (3 + 1.5f) / 3);
    EXPECT_FLOAT_EQ(place.nextOffsetY, -1.5f);
    EXPECT_FLOAT_EQ(place.scaleX, 0.333f) << "a narrow text keeps a third of the box";
    EXPECT_FALSE(TextBox_Place(box, *Lay(""), &place)) << "no lines: nothing changes";
}

// A box skeleton {Root, Box, Next}; the measured text's owner is found by its name after "go".
TEST_F(ObjectTest, TextBoxStretchesItsOwnersJointsAroundTheNamedText) {
    tools::anim::SkeletonDesc desc;
    // Each entry gives a name, the parent's index and the offset from it. Box and Next both hang
    // from Root, so stretching Box does not move Next by itself.
    desc.joints = {{"Root", -1, {0, 0, 0}}, {"Box", 0, {1, 2, 0}}, {"Next", 0, {0, -4, 0}}};
    const BoundSkeleton bound(desc);
    const anmSkeletonData* data = bound.data;
    ASSERT_NE(data, nullptr);
    goGameObject box(nullptr, nullptr, nullptr);
    box.transform.local = Mat44_Identity();
    box.transform.node.Touch();
    // Storage for the skeleton, which is created in place; it has to last until the skeleton is
    // destroyed at the end of the test.
    alignas(16) uint8_t block[256];
    anmSkeleton* skeleton = anmSkeleton_Create(block, &box, data, nullptr);
    anmSkeleton_Init(skeleton, nullptr);

    tTextBox record{};
    record.BoxObject = "Box";
    record.NextTransform = "next"; // joint names match without case
    record.TextObject = "Panel";
    record.BoxHeight = 3;
    record.TextHeight = 1.5f;
    TextBoxState state;
    TextBoxState_Init(&state);
    // Without the text the step reports false and can simply be called again later with the same
    // state.
    EXPECT_FALSE(TextBox_Step(&state, record, skeleton)) << "no such text yet";

    goInstanceRecord named{};
    named.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
    std::snprintf(named.name, sizeof named.name, "goPanel");
    goGameObject panel(reinterpret_cast<const svrClientParm*>(&named), nullptr, nullptr);
    // Its name begins with the wanted one, and its text is made first. A search that compared only
    // the beginning, or took the first text, would choose it.
    goInstanceRecord otherName = named;
    std::snprintf(otherName.name, sizeof otherName.name, "goPanelB");
    goGameObject other(reinterpret_cast<const svrClientParm*>(&otherName), nullptr, nullptr);
    TextObject* decoy = Lay("x");
    decoy->owner = &other;
    TextObject* text = Make();
    text->owner = &panel;
    text->SetText("a\nb", true); // two lines in a frame one line high
    text->Layout();

    ASSERT_TRUE(TextBox_Step(&state, record, skeleton));
    EXPECT_EQ(state.text, text);
    // The names were resolved to joint indexes during the step: Box is 1 and Next is 2.
    EXPECT_EQ(state.boxJoint, 1);
    EXPECT_EQ(state.nextJoint, 2);
    Mat44 local;
    skeleton->GetJointLocalMatrix(&local, 1);
    EXPECT_FLOAT_EQ(Mat44_Get(local, 0, 0), 0.333f);
    // The growth from 3 to 4.5 for the second line, as a scale on the joint.
    EXPECT_FLOAT_EQ(Mat44_Get(local, 1, 1), 1.5f);
    EXPECT_FLOAT_EQ(Mat44_Get(local, 3, 0), 0.333f) << "the rest offset is stretched too";
    // The rest height of 2 is stretched by 1.5 to 3, and the vertical offset of the text block is
    // added.
    EXPECT_FLOAT_EQ(Mat44_Get(local, 3, 1), 2 * 1.5f + text->blockMatrix[13]);
    // The next joint follows the growth once the world matrices are brought up to date.
    skeleton->UpdateWorldMatrices(true, false);
    Mat44 next;
    skeleton->GetJointWorldMatrix(&next, 2);
    // The rest offset of -4 less the growth of 1.5 gives -5.5. Root adds nothing here, so world
    // and local heights agree.
    EXPECT_FLOAT_EQ(Mat44_Get(next, 3, 1), -4 - 1.5f);
    // A second step starts again from the rest matrices: nothing compounds.
    ASSERT_TRUE(TextBox_Step(&state, record, skeleton));
    skeleton->GetJointLocalMatrix(&local, 2);
    EXPECT_FLOAT_EQ(Mat44_Get(local, 3, 1), -4 - 1.5f);

    // Destroyed while the state still points at it, to show that the next step does not follow the
    // stale pointer.
    objects.erase(std::find(objects.begin(), objects.end(), text));
    TextObject_Destroy(text);
    EXPECT_FALSE(TextBox_Step(&state, record, skeleton)) << "a destroyed text is not read";
    EXPECT_EQ(state.text, nullptr);
    // The decoy outlives this function but its owner is a local, so the link is cut before that
    // owner goes.
    decoy->owner = nullptr;
    // Destroyed by hand while its block, its bound data and its owner are all still there.
    anmSkeleton_Destroy(skeleton);
}

} // namespace
} // namespace texttest

namespace texttest {
namespace {

TEST_F(ObjectTest, OperationsOfAGameObjectReachEachOfItsTextObjects) {
    // Owners are told apart by address here, so two plain integers are enough to act as game
    // objects.
    int hero = 0, other = 0;
    const float frame[4][3] = {{0, 0, 0}, {100, 0, 0}, {0, 16, 0}, {100, 16, 0}};
    record.Layer = kLayerHUD;
    // Two texts of one owner on nodes 3 and 5. The third text also uses node 3 but has another
    // owner, so a search by node alone would mix them up.
    TextObject* first = TextObject_CreateFor(&hero, 3, &record, nullptr, frame, 1);
    TextObject* second = TextObject_CreateFor(&hero, 5, &record, nullptr, frame, 1);
    tTextObject world = record;
    world.Layer = kLayerWorld;
    TextObject* third = TextObject_CreateFor(&other, 3, &world, nullptr, frame, 1);
    EXPECT_NE(third->flags & kTextActive, 0) << "a world text is visible and active at once";
    EXPECT_EQ(first->flags & kTextVisible, 0);

    TextObjects_SetVisible(&hero, true);
    // All three values are combined, so the result is non-zero only if both texts are active.
    EXPECT_NE(first->flags & second->flags & kTextActive, 0);
    TextObjects_SetText(&hero, "hp", true);
    TextObjects_UpdateAll(0);
    TextObjects_UpdateAll(0);
    EXPECT_EQ(Codes(first), u"hp");
    EXPECT_EQ(Codes(third), u"");
    EXPECT_EQ(TextObject_FindByNode(&hero, 5), second);
    EXPECT_EQ(TextObject_FindByNode(&hero, -1), first) << "the first text object";
    // A node number that does not match gives null, unlike the search by name, which falls back to
    // the first text.
    EXPECT_EQ(TextObject_FindByNode(&hero, 4), nullptr);
    // By joint name on the owner's skeleton: no name, an unknown name and a joint.
    anmSkeleton skeleton;
    // The position in this array is the joint index: Root is 0 and Label is 5, the node of the
    // second text. The zeros only fill the places between.
    const uint64_t joints[] = {StringHash64NoCase("Root"), 0, 0, 0, 0, StringHash64NoCase("Label")};
    skeleton.jointNameHashes = joints;
    skeleton.jointCount = 6;
    EXPECT_EQ(TextObject_FindByName(&hero, &skeleton, "label"), second);
    EXPECT_EQ(TextObject_FindByName(&hero, &skeleton, nullptr), first);
    EXPECT_EQ(TextObject_FindByName(&hero, &skeleton, "Elsewhere"), first);
    EXPECT_EQ(TextObject_FindByName(&hero, &skeleton, "Root"), first) << "no text on that joint";
    EXPECT_EQ(TextObject_FindByName(&hero, nullptr, "Label"), first);
    EXPECT_EQ(TextObject_FindByJoint(&hero, 5), second);

    // Compared as a difference, so the test does not depend on how many texts are alive in total.
    const int32_t live = TextObjects_LiveCount();
    TextObjects_DestroyForObject(&hero);
    EXPECT_EQ(TextObjects_LiveCount(), live - 2);
    EXPECT_EQ(TextObjects_FirstActive(), third);
    // These texts were made without the fixture's list, so the one that is left is destroyed here.
    TextObject_Destroy(third);

    EXPECT_EQ(TextObject_LayerMask(2, 0x40, -1), 0x40u);
    EXPECT_EQ(TextObject_LayerMask(3, 0x40, -1), 3u) << "a mixed mesh layer keeps its value";
    // The render view replaces the layer's own mask: 256 shifted by 4 is 4,096.
    EXPECT_EQ(TextObject_LayerMask(2, 0x40, 4), 256u << 4) << "render view 4";
}

TEST(TextIconWidth, TheNextJointGivesTheWidthAndAnObjectWithoutOneOrAModelNone) {
    tools::anim::SkeletonDesc desc;
    // The distance of Next along x is the icon's width in percent, so 37 here is the result
    // expected below.
    desc.joints = {{"Root", -1, {0, 0, 0}}, {"Next", 0, {37, 0, 0}}};
    const BoundSkeleton withNext(desc);
    ASSERT_NE(withNext.data, nullptr);
    goGameObject icon(nullptr, nullptr, nullptr);
    float percent = -1;
    EXPECT_FALSE(TextIcon_MeasureWidth(&icon, &percent)) << "no skeleton, no model";
    // A failed measurement leaves the caller's value as it was.
    EXPECT_EQ(percent, -1);

    alignas(16) uint8_t block[256];
    icon.skeleton = anmSkeleton_Create(block, &icon, withNext.data, nullptr);
    anmSkeleton_Init(icon.skeleton, nullptr);
    ASSERT_TRUE(TextIcon_MeasureWidth(&icon, &percent));
    EXPECT_FLOAT_EQ(percent, 37);

    // The bound skeleton above was built from the old name, so the changed description needs a
    // second one, with a block of its own.
    desc.joints[1].name = "Other";
    const BoundSkeleton plain(desc);
    ASSERT_NE(plain.data, nullptr);
    alignas(16) uint8_t block2[256];
    icon.skeleton = anmSkeleton_Create(block2, &icon, plain.data, nullptr);
    anmSkeleton_Init(icon.skeleton, nullptr);
    EXPECT_FALSE(TextIcon_MeasureWidth(&icon, &percent)) << "a skeleton without Next and no model";
    // The block is declared after the icon and so goes first; the icon must not still point into
    // it when it is destroyed.
    icon.skeleton = nullptr;
}

// An icon object that shows the tools' ring through the model server.
class TextIconModelWidth : public testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        Thread_RegisterMain();
        // Servers left in the table by an earlier test would get in the way of the one started
        // next, so it is emptied before and after.
        svrClearServerTable();
        context = modeltest::StartServer(&server, &contextParm);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        {
            // The contexts are destroyed in immediate mode, and the braces end that mode before
            // the server itself is destroyed.
            svrImmediateScope immediate;
            if (server != nullptr) server->DestroyAllContexts();
        }
        renModelServer_Destroy(server);
        svrClearServerTable();
        renDrawSubmit_Reset();
        // The icon outlives the test body, while its skeleton sits in a block on the body's stack.
        // A test that stops early would leave the pointer behind.
        icon.skeleton = nullptr;
    }
    // Builds a ring without a material, unlike one meant for drawing, because only its bounding
    // sphere and reference joint are read here.
    renModel* Ring(goGameObject* owner) {
        records = tools::model::BuildModelRecords(tools::mesh::MeshDesc{}, kRenModelNoSlots);
        const uint16_t reference = 1; // the sphere's joint
        // Patched in the records before the ring is made from them, so the loaded model starts
        // with joint 1 as its reference.
        std::memcpy(records.data.data() + kModelDataRootJoint, &reference, 2);
        const auto [data, parm] = modeltest::MakeRing(context, records);
        if (data == nullptr || parm == nullptr) return nullptr;
        EXPECT_TRUE(PooledList::PushBackLazy(&parm->children, data));
        context->ReleaseClientParm(nullptr, parm);
        svrImmediateScope immediate;
        return static_cast<renModel*>(context->AddClientToContext(parm, owner));
    }

    renModelServer* server = nullptr;
    svrMultiClientParm contextParm;
    renModelServerContext* context = nullptr;
    tools::model::ModelRecords records;
    goGameObject icon{nullptr, nullptr, nullptr};
};

TEST_F(TextIconModelWidth, TheSphereTimesTheReferenceJointsScalePlusTwentyAndNextStillWins) {
    renModel* model = Ring(&icon);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(TextClient_ModelOf(&icon), model);
    const renModelData data = model->Parm()->Data();
    float sphere[4];
    data.Sphere(sphere);
    // The first float of the sphere is its radius. The expected widths are built from it, so they
    // hold for whatever size the ring has.
    const float radius = sphere[0];
    ASSERT_GT(radius, 0);
    ASSERT_EQ(data.RootJoint(), 1);

    float percent = -1;
    ASSERT_TRUE(TextIcon_MeasureWidth(&icon, &percent));
    // The width is the diameter plus a margin of 20: a radius of 10 would give 40.
    EXPECT_FLOAT_EQ(percent, 2 * radius + 20) << "no skeleton: scale 1";

    // The reference joint turned a quarter about z and scaled 2: its x axis has length 2 and
    // no x component.
    tools::anim::SkeletonDesc desc;
    desc.joints = {{"Root", -1, {0, 0, 0}}, {"Reference", 0, {0, 0, 0}}, {"Other", 0, {37, 0, 0}}};
    Mat44 poses[3] = {Mat44_Identity(), Mat44_Identity(), Mat44_Identity()};
    // The x axis is (0, 2, 0), so the scale has to be its length. Reading only its x component
    // would give 0 and lose the sphere's width.
    poses[1].r[0] = Vec4_Set(0, 2, 0, 0);
    poses[1].r[1] = Vec4_Set(-2, 0, 0, 0);
    poses[1].r[2] = Vec4_Set(0, 0, 2, 0);
    poses[2].r[3] = Vec4_Set(37, 0, 0, 1);
    struct Case {
        const char* what;
        const char* lastJoint;
        // The joint index written into the model for the case. The skeleton has joints 0 to 2, so
        // 3 is one it lacks.
        uint16_t reference;
        float expected;
    } const cases[] = {
        {"a skeleton without Next: the reference joint's scale", "Other", 1, 2 * radius * 2 + 20},
        {"an unscaled reference joint", "Other", 0, 2 * radius + 20},
        {"a reference joint the skeleton lacks: scale 1", "Other", 3, 2 * radius + 20},
        {"Next wins over the model", "Next", 1, 37},
    };
    for (const Case& c : cases) {
        desc.joints[2].name = c.lastJoint;
        const BoundSkeleton bound(desc);
        ASSERT_NE(bound.data, nullptr) << c.what;
        // A new block for every round, valid only inside it, which is why the icon lets go of the
        // skeleton at the end of the loop.
        alignas(16) uint8_t block[512];
        icon.skeleton = anmSkeleton_Create(block, &icon, bound.data, nullptr);
        ASSERT_NE(icon.skeleton, nullptr) << c.what;
        anmSkeleton_Init(icon.skeleton, nullptr);
        // Set after the initialisation, so that the poses prepared above are the ones in place
        // when the width is measured.
        icon.skeleton->bindPose = poses;
        // Written into the data of the loaded model, so the next measurement sees the new
        // reference joint without another model being made.
        std::memcpy(data.bytes + kModelDataRootJoint, &c.reference, 2);
        // Reset in every round, so that a measurement that writes nothing cannot pass with the
        // width of the round before.
        percent = -1;
        EXPECT_TRUE(TextIcon_MeasureWidth(&icon, &percent)) << c.what;
        EXPECT_FLOAT_EQ(percent, c.expected) << c.what;
        icon.skeleton = nullptr;
    }
}

} // namespace
} // namespace texttest
