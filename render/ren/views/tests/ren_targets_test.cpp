/*
 * Checks how render targets get their sizes, flags and identities, and when they are made again,
 * without a graphics device. A fake factory reports each creation as a success, so the size and
 * memory bookkeeping runs as usual. Settings, targets, factory and event poster are global: the
 * fixture puts them back to defaults around each test. Settings are written first and take effect
 * at the next create, resize or frame start, so that order matters in the tests.
 */
#include "render/dx11/dx_pixel_format.h"
#include "render/ren/views/ren_targets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Targets without a device: the factory records what was made.
int g_made = 0;
// Returning true is what makes a target count as created, although its texture stays null.
bool FakeCreate(DxRenderTarget* target) {
    ++g_made;
    target->texture = nullptr;
    return true;
}
void FakeRelease(DxRenderTarget*) {}
// Events in the order they were posted, filled by the poster that SetUp installs.
std::vector<int32_t> g_events;

class RenTargets : public testing::Test {
protected:
    void SetUp() override {
        renReleaseTargets();
        renTargetSettingsRef() = renTargetSettings{};
        renSetTargetFactory(&FakeCreate, &FakeRelease);
        g_events.clear();
        renSetEventPoster([](int32_t event) { g_events.push_back(event); });
        g_made = 0;
    }
    void TearDown() override {
        // Targets are released while the fake factory is still set, so its release function is the
        // one in place for targets it made.
        renReleaseTargets();
        renSetTargetFactory(nullptr, nullptr);
        renSetEventPoster(nullptr);
        renTargetSettingsRef() = renTargetSettings{};
    }
    // The false argument selects the descriptors that renGetTargetIndex can find again; the flags
    // test shows that the other kind gives -1.
    static uint32_t W(int32_t id) { return static_cast<uint32_t>(renGetTargetDescriptor(id, false)->width); }
    static uint32_t H(int32_t id) { return renGetTargetDescriptor(id, false)->height; }
};

// Rule 0 keeps the size and a positive rule replaces it. A negative rule -n divides by n + 1 and
// rounds up: -7 on 1921 gives 240.125, so 241. The exception is -1023, which keeps the size. A
// size of 0 stays 0 and is not raised to 1.
TEST_F(RenTargets, RuleSizesRoundUp) {
    struct Case {
        int32_t rule;
        uint32_t size, expected;
    } cases[] = {{0, 1920, 1920},     {-1, 1921, 961},  {-3, 1921, 481}, {-7, 1921, 241},
                 {-1023, 1921, 1921}, {240, 1921, 240}, {-7, 8, 1},      {-7, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(renTargetRuleSize(c.rule, c.size), c.expected) << c.rule << " " << c.size;
}

// An odd render size is first made even, 1279 x 719 to 1280 x 720, and the divided sizes follow
// from that: 1280 / 8 = 160. Target 50 has the render width at scale 100 but the output width at
// 75, hence 3840 in the second case. Targets of an upscaler that is off are 1 wide.
TEST_F(RenTargets, SizesOverRenderSizesAndModes) {
    struct Case {
        uint32_t rw, rh, ow, oh;
        bool dlss, fsr;
        int32_t scale;
        uint32_t w8, h8, halfW, temporalW, dlssRender, dlssOutput, fsrOutput;
    } cases[] = {
        {1279, 719, 1280, 720, false, false, 100, 160, 90, 640, 1280, 1, 1, 1},
        {1920, 1080, 3840, 2160, false, false, 75, 240, 135, 960, 3840, 1, 1, 1},
        {1280, 720, 2560, 1440, true, false, 100, 160, 90, 640, 1280, 1280, 2560, 1},
        {1922, 1082, 2560, 1440, false, true, 100, 241, 136, 961, 1922, 1, 1, 2560},
    };
    for (const Case& c : cases) {
        renTargetSettingsRef().dlss = c.dlss;
        renTargetSettingsRef().fsr = c.fsr;
        renTargetSettingsRef().renderScale = c.scale;
        // Each case starts from no targets, and the settings are already in place because creation
        // reads them.
        renReleaseTargets();
        renSetTargetFactory(&FakeCreate, &FakeRelease);
        renCreateTargets(c.rw, c.rh, c.ow, c.oh);
        EXPECT_EQ(renRenderWidth() % 2, 0u);
        EXPECT_EQ(W(6), c.w8);
        EXPECT_EQ(H(6), c.h8);
        EXPECT_EQ(W(11), c.halfW);
        EXPECT_EQ(W(50), c.temporalW);
        EXPECT_EQ(W(72), c.dlssRender);
        EXPECT_EQ(W(73), c.dlssOutput);
        EXPECT_EQ(W(75), c.fsrOutput);
        EXPECT_EQ(W(29), 1920u); // fixed
        EXPECT_EQ(W(12), 8192u);
        EXPECT_EQ(H(13), 1024u);
        EXPECT_EQ(W(52), 512u);
    }
}

TEST_F(RenTargets, DescriptorsCarryFlagsAndSamples) {
    renCreateTargets(1920, 1080, 1920, 1080);
    const DxRenderTarget* shadow = renGetTargetDescriptor(12, false);
    EXPECT_EQ(shadow->flags, 544 | 0x8);
    EXPECT_EQ(renGetTargetDescriptor(2, false)->flags, 96);
    EXPECT_EQ(renGetTargetDescriptor(59, false)->flags, 68);
    EXPECT_EQ(shadow->sampleCount, 1);
    EXPECT_EQ(shadow->sampleQuality, 1);
    EXPECT_EQ(renGetTargetDescriptor(1, false)->format, kPixelR10G10B10A2Display);
    EXPECT_STREQ(renGetTargetName(62), "lumananceDownPre");
    // Index and descriptor are inverse lookups for ids in the table; a descriptor from outside it
    // gives -1.
    EXPECT_EQ(renGetTargetIndex(renGetTargetDescriptor(30, false)), 30);
    EXPECT_EQ(renGetTargetIndex(renGetTargetDescriptor(2, true)), -1);
    EXPECT_EQ(renGetRenderTarget(86), nullptr);
    EXPECT_TRUE(renIsTargetCreated(45));
    EXPECT_EQ(renGetFinalAOTarget(), 45);
    // 1920 x 1080 x 8 bytes, four fixed 1920 x 1080 targets and more: the counters see them.
    EXPECT_GT(renGetFixedTargetMemoryMB(), 0u);
    EXPECT_GT(renGetTargetMemoryMB(), renGetFixedTargetMemoryMB());
}

TEST_F(RenTargets, ParityAlternatesOncePerFrame) {
    renCreateTargets(1920, 1080, 1920, 1080);
    std::vector<int32_t> seen;
    for (int frame = 0; frame < 4; ++frame) {
        renBeginFrameTargets();
        seen.push_back(renGetPingPongTarget(84, 1));
        // Whatever the parity, the two sides name different targets, 17 and 18, so one frame's
        // output can be the next frame's input.
        EXPECT_EQ(renGetPingPongTarget(84, 0) + renGetPingPongTarget(84, 1), 17 + 18);
        // Id 84 has no fixed target of its own: it resolves to side 1 of the pair and so changes
        // every frame.
        EXPECT_EQ(renGetRenderTarget(84), renGetRenderTarget(renGetPingPongTarget(84, 1)));
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{17, 18, 17, 18}));
    // An id that is not a ping-pong pair gives -1 for either side.
    EXPECT_EQ(renGetPingPongTarget(78, 0), -1);
    EXPECT_EQ(renGetPingPongTarget(86, 1), -1);
}

TEST_F(RenTargets, ResizeRemakesOnlyChangedTargets) {
    renCreateTargets(1920, 1080, 1920, 1080);
    const uint32_t memory = renGetTargetMemoryBytes();
    renOnResize(1920, 1080, 1920, 1080);
    // Equal sizes remake nothing, yet the resize event is still posted, so listeners cannot take
    // it as proof of a change.
    EXPECT_EQ(renTargetsMadeByLastResize(), 0);
    EXPECT_EQ(renGetTargetMemoryBytes(), memory);
    EXPECT_EQ(g_events, (std::vector<int32_t>{kRenEventResized}));
    // An output change alone touches only the targets that follow the output size.
    renTargetSettingsRef().fsr = true;
    renResizeTargets(1920, 1080, 2560, 1440, true);
    // The counter covers the latest resize alone: it reads 0, then 3, then 4, and does not add up.
    EXPECT_EQ(renTargetsMadeByLastResize(), 3); // fsr_render, fsr_output0, fsr_output1
    // The shadow preset changes at the next frame start: shadow, shadowESM, both transmit.
    renTargetSettingsRef().qualityPreset = 3;
    // Writing the preset changes nothing by itself; the frame start notices it and remakes the
    // targets that depend on it. The shadow sizes double, 8192 to 16384 and 1024 to 2048.
    renBeginFrameTargets();
    EXPECT_EQ(renTargetsMadeByLastResize(), 4);
    EXPECT_EQ(W(12), 16384u);
    EXPECT_EQ(H(13), 2048u);
    EXPECT_EQ(W(53), 1024u);
    renOnDisplayChange(0);
    EXPECT_EQ(g_events.back(), kRenEventDisplayChanged);
}

// Two runs must agree exactly, so the makers may not carry generator state from one call to the
// next.
TEST_F(RenTargets, VolumesAreBitIdentical) {
    std::vector<uint8_t> a(4096), b(4096);
    renMakeNoiseVolume(a.data());
    renMakeNoiseVolume(b.data());
    EXPECT_EQ(a, b);
    int distinct[256] = {};
    for (uint8_t v : a) distinct[v] = 1;
    int count = 0;
    for (int v : distinct) count += v;
    // Guards against constant or nearly constant output, which would pass the equality check.
    // Evenly spread noise over 4096 bytes would hit almost all 256 values.
    EXPECT_GT(count, 200);
    std::vector<uint32_t> u(131072), v(131072);
    renMakeVectorVolume(u.data());
    renMakeVectorVolume(v.data());
    EXPECT_EQ(u, v);
    // The stride samples about 130 of the 131072 entries and, being odd, does not keep to one
    // column of a power-of-two layout.
    for (size_t i = 0; i < u.size(); i += 997) {
        float len = 0.0f;
        for (int k = 0; k < 3; ++k) {
            // Each component takes 10 bits, mapped from 0..1023 to -1..1. The squared length may
            // not exceed 1, so every sampled vector lies within the unit sphere, and the top two
            // bits stay clear.
            const float c = static_cast<float>((u[i] >> (10 * k)) & 1023u) * (2.0f / 1023.0f) - 1.0f;
            len += c * c;
        }
        EXPECT_LE(len, 1.0f);
        EXPECT_EQ(u[i] >> 30, 0u);
    }
}

} // namespace
