// The pixels run (app/tests/sample_run.h) draws the lantern's particles like the level run does.
// Its checks compare the level's pictures with the kept gallery pictures and with each other; the
// sprites move from frame to frame, so the checks comparing two presents leave out where view 1
// draws them (apptest::AddLanternParticlesRegion): the hero's shown-against-hidden box, the shrine
// capture's two pictures and the shrine script's frames. This part sees the sprites live in the
// run: its lantern's particle clients on at the level's first frame and particles flying soon
// after. Then it reads the shown frame where the sprites fly twice: as the level lights them (its
// sun), and with the particles' light table emptied for a few frames (after the light server's
// update, before the frame is recorded); lit, the sprites are brighter. Only the sprites change,
// after the turn's still picture of the level is taken; the later checks leave their region out.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/view_region.h"
#include "gameobjects/go_game_object.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/lights/ren_light_lists.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pixels_run_lantern {
namespace {

constexpr int32_t kParticleServer = 13;
constexpr uint32_t kFramesToFly = 300; // from the level's first frame
constexpr uint32_t kFramesToFill = 90; // from the first sprite: the emitter's particles spread out
constexpr uint32_t kFramesDark = 4;    // past the frames in flight lit before
constexpr uint32_t kFramesAfterPicture = 8;
constexpr uint32_t kFramesToCompare = 1200; // from the first sprite: the turn is held no longer
constexpr int32_t kFrameBuffer = 0;

enum Shown { kLit, kDark, kShown };

struct LiveLantern {
    bool found, active, flying;
    uint32_t frames;
    float box[4]; // where the sprites fly once spread out, fractions of the frame (y down)
    bool read[kShown];
    double brightness[kShown]; // the mean of r + g + b over the box
    uint32_t boxPixels;
    uint32_t flyingFrames, framesAfterPicture, darkFrames;
};
LiveLantern g_run{};
bool g_dark = false;

// The mean brightness of the shown frame inside the box (false: no frame buffer to read).
bool ReadShown(Shown which) {
    const DxRenderTarget* descriptor = renGetTargetDescriptor(kFrameBuffer, false);
    if (descriptor == nullptr || descriptor->texture == nullptr) return false;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    if (layout == nullptr || texture->Bytes() == nullptr || layout->width == 0) return false;
    const uint32_t element = layout->rowPitch / layout->width;
    const auto lo = [](float f, uint32_t n) { return std::min(uint32_t(std::max(f, 0.0f) * float(n)), n); };
    double sum = 0.0;
    uint32_t pixels = 0;
    for (uint32_t y = lo(g_run.box[2], layout->height); y < lo(g_run.box[3], layout->height); ++y)
        for (uint32_t x = lo(g_run.box[0], layout->width); x < lo(g_run.box[1], layout->width); ++x) {
            float rgba[4] = {};
            d3d11::DecodeColor(
                texture->Shape().format,
                texture->Bytes() + layout->offset + size_t{y} * layout->rowPitch + size_t{x} * element, rgba);
            sum += double(rgba[0]) + rgba[1] + rgba[2];
            ++pixels;
        }
    g_run.boxPixels = pixels;
    g_run.brightness[which] = pixels != 0 ? sum / pixels : 0.0;
    g_run.read[which] = pixels != 0;
    return true;
}

// The turn's still picture of the level is compared with the gallery's whole: the frames without
// light wait until it is written (its present comes a frame or two after the part is done).
bool AfterTheStillPicture() {
    for (const apptest::SampleRunPart* part : apptest::CurrentSampleRun().parts)
        if (std::strcmp(part->name, "shrine pixels") == 0 && !part->done()) return false;
    return ++g_run.framesAfterPicture > kFramesAfterPicture;
}

// Once the sprites fly: the shown frame lit, then a few frames with no light for them.
void CompareTheLight() {
    if (g_run.read[kDark] || ++g_run.flyingFrames < kFramesToFill) return;
    if (!g_run.read[kLit] && !AfterTheStillPicture()) return;
    if (!g_run.read[kLit]) {
        // Where they fly now, as the frame buffer shows the last frame handed over.
        float box[4] = {1, 0, 1, 0};
        if (!apptest::AddLanternParticlesRegion(box, 0.0f)) return;
        std::memcpy(g_run.box, box, sizeof box);
        if (!ReadShown(kLit)) g_run.read[kDark] = true; // nothing to read: give up
        g_dark = true;
        return;
    }
    if (++g_run.darkFrames < kFramesDark) return;
    DxGetRenderThread().WaitAllPresented();
    ReadShown(kDark);
    g_run.read[kDark] = true;
    g_dark = false;
}

void Observe(const char* list, const char* step) {
    // After the light server's update, before the frame is recorded.
    if (g_dark && std::strcmp(list, "frame") == 0 && std::strcmp(step, "PhotoModeCapture") == 0)
        renParticleLightingRef().lightTable = nullptr;
    if (g_run.flying) {
        if (apptest::AtTheLevelsFrame(list, step)) CompareTheLight();
        return;
    }
    if (g_run.frames > kFramesToFly || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_run.frames++ == 0) {
        goGameObject* lantern = apptest::SampleLevelObject("GO_Lantern");
        for (goClient* c = lantern != nullptr ? lantern->FirstClient(kParticleServer) : nullptr; c != nullptr;
             c = c->objectLink) {
            g_run.found = true;
            g_run.active = g_run.active || c->IsActive();
        }
        return;
    }
    float box[4] = {1, 0, 1, 0};
    g_run.flying = apptest::AddLanternParticlesRegion(box, 0.0f);
}

const bool kJoined = apptest::JoinSampleRun(
    {"pixels", "lantern", 0,
     [] {
         g_run = LiveLantern{};
         g_dark = false;
     },
     // Holds turn 0 until the frames without light are over: the later turns see lit sprites.
     &Observe,
     [] {
         return g_run.read[kDark] || (!g_run.flying && g_run.frames > kFramesToFly) ||
                g_run.flyingFrames > kFramesToCompare;
     },
     [](apptest::SampleRecord& record) {
         g_dark = false;
         record.Put("lantern.run", g_run);
     }});

TEST(PixelsRunLantern, TheLanternsParticlesFlyForThePictures) {
    WYRM_SAMPLE_RUN(record, "pixels");
    const LiveLantern run = record.Get<LiveLantern>("lantern.run");
    ASSERT_TRUE(run.found) << "GO_Lantern or its particle clients are missing";
    EXPECT_TRUE(run.active) << "the lantern's particle clients are off at the level's first frame";
    EXPECT_TRUE(run.flying) << "no lantern particle in view 1 in the level's first " << kFramesToFly
                            << " frames";
}

TEST(PixelsRunLantern, TheSpritesAreBrighterLitByTheSunThanWithTheirLightTableEmpty) {
    WYRM_SAMPLE_RUN(record, "pixels");
    const LiveLantern run = record.Get<LiveLantern>("lantern.run");
    ASSERT_TRUE(run.flying) << "no lantern particle in view 1";
    ASSERT_TRUE(run.read[kLit] && run.read[kDark]) << "the shown frame was not read";
    std::printf("lantern sprites: brightness %.4f lit, %.4f without lights, over %u pixels\n",
                run.brightness[kLit], run.brightness[kDark], run.boxPixels);
    ASSERT_GT(run.boxPixels, 100u);
    EXPECT_GT(run.brightness[kLit], run.brightness[kDark] * 1.05 + 0.005)
        << "the sun does not light the sprites";
}

} // namespace
} // namespace pixels_run_lantern
