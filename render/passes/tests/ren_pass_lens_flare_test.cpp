// Sprite lens flares: the record reader, the test squares and their tiles, the modulation
// curves, the sides and the packets one frame records.
#include "core/reflection/half_float.h"
#include "render/passes/ren_pass_lens_flare.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A record with its texts after the fixed part.
struct FlareRecord {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kRenLensFlareRecordBytes + 64, 0);
    void F32(size_t at, float v) { std::memcpy(bytes.data() + at, &v, 4); }
    // Converts to a 16-bit float and writes two bytes, so neighbouring half fields sit 2 bytes
    // apart: byte 36 is read back below as intensity[0] and byte 40 as intensity[2].
    void Half(size_t at, float v) {
        const uint16_t h = HalfFromFloat(v);
        std::memcpy(bytes.data() + at, &h, 2);
    }
    // Sprite k's path field pointing `offset` bytes from itself.
    void PathOffset(int k, int64_t offset) { std::memcpy(bytes.data() + 80 * k + 64, &offset, 8); }
    // Copies the terminator too, so the caller must leave room for the length plus one byte inside
    // the record.
    void Text(size_t at, const char* text) { std::memcpy(bytes.data() + at, text, std::strlen(text) + 1); }
};

TEST(RenLensFlareRecord, FieldsCountsAndBoundedPaths) {
    FlareRecord r;
    r.bytes[2560] = 40; // read as 32
    r.F32(2564, 2.0f);
    r.F32(2568, 50.0f);
    r.bytes[2608] = 1;
    r.bytes[2611] = 1;
    r.F32(16, 0.75f);
    r.Half(36, 0.5f);
    r.Half(40, 0.25f);
    r.bytes[60] = 3;
    const size_t text = kRenLensFlareRecordBytes;
    r.Text(text, "TEX_FlareRing");
    // Offsets count from the path field itself, which for sprite 0 is byte 64, so subtracting 64
    // lands exactly on the text.
    r.PathOffset(0, static_cast<int64_t>(text) - 64);
    r.PathOffset(1, 1 << 20);            // past the record
    r.PathOffset(2, -(80 * 2 + 64) - 8); // before it
    // Sprite 3's field is at byte 304, and this offset resolves to the last four bytes of the
    // record. The start is in bounds, so only the search for a terminator can reject it.
    r.PathOffset(3, static_cast<int64_t>(r.bytes.size()) - (80 * 3 + 64) - 4);
    std::memset(r.bytes.data() + r.bytes.size() - 4, 'x', 4); // unterminated at the end
    r.PathOffset(4, INT64_MIN);                               // no negation overflows
    renLensFlareDef def;
    ASSERT_TRUE(renReadSpriteLensFlare(r.bytes.data(), r.bytes.size(), &def));
    EXPECT_EQ(def.spriteCount, 32);
    EXPECT_FLOAT_EQ(def.globalIntensityScale, 2.0f);
    EXPECT_FLOAT_EQ(def.distanceCutOff, 50.0f);
    EXPECT_EQ(def.occluderSize, 1);
    EXPECT_TRUE(def.trimming);
    EXPECT_FLOAT_EQ(def.sprites[0].intensityScale, 0.75f);
    EXPECT_FLOAT_EQ(def.sprites[0].intensity[0], 0.5f);
    EXPECT_FLOAT_EQ(def.sprites[0].intensity[2], 0.25f);
    EXPECT_EQ(def.sprites[0].rotationFactor, 3);
    EXPECT_STREQ(def.sprites[0].texturePath, "TEX_FlareRing");
    // A bad path costs only that path: it becomes an empty string while the read as a whole still
    // succeeds.
    for (int k = 1; k < 5; ++k) EXPECT_STREQ(def.sprites[k].texturePath, "") << k;

    // One byte less than the fixed part fails, and the count of 32 left in def by the first read
    // must be cleared, not kept.
    EXPECT_FALSE(renReadSpriteLensFlare(r.bytes.data(), kRenLensFlareRecordBytes - 1, &def));
    EXPECT_EQ(def.spriteCount, 0);
}

TEST(RenLensFlareShapes, TestSquareAndColumnMajorTiles) {
    renLensFlareSource source;
    source.position = Vec4_Set(0, 0, 10, 1);
    source.def.ignoreDistance = true;
    source.occluderSize = renLensFlareOccluderSize(1);
    renLensFlareFrame frame; // 1920 x 1080, clip = world
    // With row vectors the third row copies z into w, so (0, 0, 10) projects to the middle of the
    // screen and x = 30 at the same depth lands at 3, outside the -1 to 1 range.
    frame.viewProjection = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 1),
                                          Vec4_Set(0, 0, 0, 0));
    renLensFlareVisible visible[kRenLensFlareSources];
    ASSERT_EQ(renLensFlareSelect(&source, 1, frame, visible), 1);
    // 54 is 0.05 of the 1080-pixel height; the width matches it, so the area stays square on a
    // wide target.
    EXPECT_EQ(visible[0].width, 54);
    EXPECT_EQ(visible[0].height, 54);
    EXPECT_EQ(visible[0].x, 960);
    EXPECT_EQ(visible[0].y, 540);
    std::vector<renLensFlareTile> tiles(kRenLensFlareTiles);
    int32_t counts[kRenLensFlareSources] = {};
    // Tiles are 8 pixels on a side: 54 / 8 rounds up to 7 per side, hence 7 x 7 = 49.
    ASSERT_EQ(renLensFlareTilesOf(visible, 1, tiles.data(), counts), 49);
    EXPECT_EQ(counts[0], 49);
    EXPECT_EQ(tiles[0].x0, 960 - 27);
    EXPECT_EQ(tiles[1].y0, 540 - 27 + 8) << "column-major: the second tile is below the first";
    // The last row and column hold the remainder, 54 - 6 x 8 = 6 pixels. Index 6 ends the first
    // column, 42 starts the last one and 48 is their shared corner.
    EXPECT_EQ(tiles[6].height, 6);
    EXPECT_EQ(tiles[42].width, 6);
    EXPECT_EQ(tiles[48].width * tiles[48].height, 36);

    // Behind the camera, off screen or past the cut-off: nothing.
    const struct {
        Vec4 position;
        bool ignoreDistance;
        float cutOff;
        int32_t count;
    } rows[] = {{Vec4_Set(0, 0, -10, 1), true, 0.0f, 0},
                {Vec4_Set(30, 0, 10, 1), true, 0.0f, 0},
                {Vec4_Set(0, 0, 10, 1), false, 5.0f, 0},
                {Vec4_Set(0, 0, 10, 1), false, 20.0f, 1}};
    for (const auto& r : rows) {
        renLensFlareSource s = source;
        s.position = r.position;
        s.def.ignoreDistance = r.ignoreDistance;
        s.def.distanceCutOff = r.cutOff;
        EXPECT_EQ(renLensFlareSelect(&s, 1, frame, visible), r.count);
    }
    // Reads what the last row left in visible, so that row must stay the accepted one: distance 10
    // against a cut-off of 20 gives 0.5.
    EXPECT_FLOAT_EQ(visible[0].fade, 0.5f);

    // Eight squares of 108 pixels need 8 x 196 tiles: the list stops at 1024.
    renLensFlareVisible big[kRenLensFlareSources];
    for (auto& b : big) b = {&source, 200, 200, 108, 108, 0.0f, 1.0f};
    EXPECT_EQ(renLensFlareTilesOf(big, 8, tiles.data(), counts), kRenLensFlareTiles);
    EXPECT_EQ(counts[4], 196);
    // Five full squares use 980 tiles, so the sixth gets the remaining 44 and the later ones none.
    EXPECT_EQ(counts[5], 1024 - 5 * 196);
    EXPECT_EQ(counts[6], 0);
    EXPECT_EQ(counts[7], 0);
}

TEST(RenLensFlareShapes, Curves) {
    const struct {
        float curve[4];
        float q, value;
    } rows[] = {
        {{0.5f, 1.0f, 2.0f, 3.0f}, 0.5f, 2.0f},  {{0.5f, 1.0f, 2.0f, 3.0f}, 1.0f, 3.0f},
        {{0.5f, 1.0f, 2.0f, 3.0f}, 0.25f, 1.5f}, {{0.5f, 1.0f, 2.0f, 3.0f}, 0.75f, 2.5f},
        {{0.3f, 1.0f, 2.0f, 3.0f}, 0.0f, 1.0f},  {{0.0f, 1.0f, 2.0f, 3.0f}, 0.7f, 1.0f},
        {{1.0f, 1.0f, 2.0f, 3.0f}, 0.0f, 3.0f},  {{-1.0f, 1.0f, 2.0f, 3.0f}, 1.0f, 1.0f},
    };
    // curve[0] is the position of the middle value; the other three are the values at 0, at that
    // position and at 1, joined linearly. With the middle at 0.5, q = 0.25 is halfway from 1 to 2,
    // giving 1.5. A middle at 0 or below yields the first value even at q = 0.7, and a middle at 1
    // yields the last even at q = 0.
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(renLensFlareCurve(r.curve, r.q), r.value) << r.curve[0] << " " << r.q;
}

class RenLensFlarePass : public rentest::PassFrame {
protected:
    void SetUp() override {
        // Must come first: it creates the pass objects looked up next and the shaders handed to
        // them.
        PassFrame::SetUp();
        pass_ = static_cast<PassLensFlare*>(renGetPassSlot(53)->pass);
        ASSERT_STREQ(pass_->ClassName(), "PassLensFlare");
        pass_->shaders[0] = pass_->shaders[1] = Compute();
        pass_->shaders[2] = Vertex();
        pass_->shaders[3] = Pixel();
        view_.viewProjection = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0),
                                              Vec4_Set(0, 0, 1, 1), Vec4_Set(0, 0, 0, 0));
        def_.ignoreDistance = true;
        def_.occluderSize = 2;
        def_.spriteCount = 5;
        // Row 3 is the translation under row vectors, which puts the source 10 units ahead on the
        // view axis.
        at_.r[3] = Vec4_Set(0, 0, 10, 1);
    }
    void TearDown() override {
        // The settings outlive a test, so they are reset here, where a failed assertion cannot
        // skip it; otherwise a pause would leak into the next test.
        renLensFlareSettingsRef() = {};
        PassFrame::TearDown();
    }
    PassLensFlare* pass_ = nullptr;
    renLensFlareDef def_;
    Mat44 at_ = Mat44_Identity();
};

TEST_F(RenLensFlarePass, OnePacketStreamPerTrimming) {
    for (const bool trimming : {true, false}) {
        def_.trimming = trimming;
        // Added again on each turn because an unpaused frame moves on to the other side, and a
        // source is not carried over.
        PassLensFlare_AddSource(pass_, def_, at_);
        const std::vector<const DxCommand*> dispatches = Frame(53, kDxCmd_Dispatch);
        ASSERT_EQ(dispatches.size(), 2u) << "the counter clear and the visibility test";
        EXPECT_EQ(Shape(dispatches[0]), (std::vector<uint32_t>{1, 1, 1}));
        // 0.1 x 36 pixels: a 3 x 3 square in one tile.
        EXPECT_EQ(Shape(dispatches[1]), (std::vector<uint32_t>{1, 1, 1}));
        const std::vector<const DxCommand*> draws = OfKind(kDxCmd_Draw);
        ASSERT_EQ(draws.size(), 1u);
        // Five sprites take 24 vertices each with trimming and 6 each without.
        EXPECT_EQ(static_cast<const DxCmdDraw*>(draws[0])->vertexCount, trimming ? 120u : 30u);
    }
}

TEST_F(RenLensFlarePass, NinthSourceIgnoredAndSidesHeldWhilePaused) {
    for (int i = 0; i < 9; ++i) PassLensFlare_AddSource(pass_, def_, at_);
    // parity selects the side being filled; the ninth add leaves its count at the limit of 8.
    EXPECT_EQ(pass_->counts[pass_->parity], kRenLensFlareSources);
    Frame(53, kDxCmd_Dispatch);
    EXPECT_EQ(pass_->visibleCount, 8);
    // Paused: the sides stay, so last frame's sources are drawn again.
    renLensFlareSettingsRef().serversPaused = true;
    Frame(53, kDxCmd_Dispatch);
    EXPECT_EQ(pass_->visibleCount, 8);
    renLensFlareSettingsRef().serversPaused = false;
    // Nothing was added since the first frame, so once the sides swap again the current one is
    // empty and even the counter clear is not recorded.
    EXPECT_TRUE(Frame(53, kDxCmd_Dispatch).empty());
    EXPECT_EQ(pass_->visibleCount, 0);
}

} // namespace
