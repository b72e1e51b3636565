// The running sample (the shared run "pixels", app/tests/sample_run.h): the shrine carries two
// effect script objects, "SCR_Exposure" (`Exposure` 1, `Range` 0) and "SCR_Vignette", whose
// records keep their updates off, so they contribute nothing until something turns them on. The
// part turns them on and sets the frame buffer before against after: the exposure doubles the
// light before the tone curve (the centre is brighter), the vignette darkens toward the corners.
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_client_lists.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_lens.h"
#include "gameplay/camera/camera_view.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_render_thread.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/passes/ren_pass_luminance.h"
#include "render/ren/views/ren_frame_constants.h"
#include "render/ren/views/ren_targets.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace post_effects_boot {
namespace {

// After the shrine's script (turn 3): the frames before and after are of the same still scene.
constexpr int kTurn = 4;
constexpr uint32_t kFramesOfTheTurn = 120; // at most
// Frames from turning the objects on to the frame read: the contributions are folded in the
// frame's processing, and the frame buffer read is the frame before.
constexpr uint32_t kFramesToSettle = 8;
constexpr int32_t kFrameBuffer = 0;

/// Mean brightness (the mean of the three channels) of the frame buffer's scene pixels in its
/// middle (the middle half of its width and height, where the vignette takes at most an eighth)
/// and of its four corners, each a tenth of the width and height. The scene pixels are those the
/// frame before held neither black nor saturated (the white sky is one: the tone curve takes it
/// to a half, which the exposure brightens too).
struct Brightness {
    bool read;
    uint64_t scenePixels;
    float scene, corners;
};
struct EffectRun {
    bool found;             // both objects on the shrine
    bool updatesOffAtStart; // as their records say
    bool heldAtStart;       // each has its holder: the activation ran
    bool namedInThePackage; // "FSE_Exposure" in the level's package: the object's record
    bool vignetteActiveBefore, vignetteActiveAfter;
    float exposureBefore, exposureAfter;       // the main view's adapted exposure
    float measureTimeBefore, measureTimeAfter; // the luminance results' entry 2 (its time)
    Brightness before, after;
    uint32_t onAt, readAt; // frames
    // The main view's frame constants after the frame read, against their sources: the primary
    // view's adapted exposure and the game camera's lens (its coefficient x its amount).
    float blockExposure, blockExposureScale, primaryExposure;
    int32_t blockToneMode;
    float blockDistortion, cameraDistortion, cameraFocalLength;
};
EffectRun g_run{};
goScript* g_exposure = nullptr;
goScript* g_vignette = nullptr;

goScript* FindScript(goGameObject* shrine, const char* tag) {
    for (goClient* c = shrine->clientLists[kGoScriptServerId - 1]; c != nullptr; c = c->objectLink) {
        auto* object = static_cast<goScript*>(c);
        const goScriptParm* parm = object->Parm();
        if (parm != nullptr && std::strcmp(parm->tag, tag) == 0) return object;
    }
    return nullptr;
}

// The pixels of the middle measured as the scene's (the frame before the objects' decides).
std::vector<uint8_t> g_scene;

Brightness Measure(bool choose) {
    Brightness b{};
    const DxRenderTarget* descriptor = renGetTargetDescriptor(kFrameBuffer, false);
    if (descriptor == nullptr || descriptor->texture == nullptr) return b;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    const uint8_t* bytes = texture->Bytes();
    if (layout == nullptr || bytes == nullptr || layout->width < 10 || layout->height < 10) return b;
    const uint32_t element = layout->rowPitch / layout->width;
    const uint8_t* first = bytes + layout->offset;
    const auto at = [&](uint32_t x, uint32_t y) {
        float rgba[4] = {};
        d3d11::DecodeColor(texture->Shape().format,
                           first + size_t{y} * layout->rowPitch + size_t{x} * element, rgba);
        return (rgba[0] + rgba[1] + rgba[2]) / 3.0f;
    };
    const auto mean = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
        double sum = 0.0;
        for (uint32_t y = y0; y < y0 + h; ++y)
            for (uint32_t x = x0; x < x0 + w; ++x) sum += at(x, y);
        return static_cast<float>(sum / (static_cast<double>(w) * h));
    };
    const uint32_t width = layout->width, height = layout->height;
    if (choose) g_scene.assign(size_t{width} * height, 0);
    if (g_scene.size() != size_t{width} * height) return b;
    double sum = 0.0;
    for (uint32_t y = height / 4; y < height - height / 4; ++y)
        for (uint32_t x = width / 4; x < width - width / 4; ++x) {
            const float v = at(x, y);
            uint8_t& scene = g_scene[size_t{y} * width + x];
            if (choose) scene = v > 0.02f && v < 0.9f ? 1 : 0;
            if (scene == 0) continue;
            sum += v;
            ++b.scenePixels;
        }
    b.scene = b.scenePixels != 0 ? static_cast<float>(sum / static_cast<double>(b.scenePixels)) : 0.0f;
    const uint32_t w = width / 10, h = height / 10;
    b.corners = 0.25f * (mean(0, 0, w, h) + mean(width - w, 0, w, h) + mean(0, height - h, w, h) +
                         mean(width - w, height - h, w, h));
    b.read = true;
    return b;
}

void Note(bool after) {
    const fxBlender* vignette = fxBlender_Find(kFxVignette, 0);
    (after ? g_run.vignetteActiveAfter : g_run.vignetteActiveBefore) =
        vignette != nullptr && vignette->active != 0;
    (after ? g_run.exposureAfter : g_run.exposureBefore) = fxAdaptiveExposure_GetExposure(0);
    (after ? g_run.measureTimeAfter : g_run.measureTimeBefore) = renGetLuminanceResults().entries[0][2];
    if (!after) return;
    const renFrameConstants& block = renMainViewConstants();
    g_run.blockExposure = block.exposure.log2Exposure;
    g_run.blockExposureScale = block.exposure.scale;
    g_run.blockToneMode = block.toneMode;
    g_run.primaryExposure = fxAdaptiveExposure_GetExposure(fxPrimaryView());
    g_run.blockDistortion = block.distortion;
    const camera::View* view = camera::GetView(1);
    const camera::Client* client = view != nullptr ? view->CurrentClient : nullptr;
    if (client == nullptr) return;
    g_run.cameraFocalLength = client->GetFocalLength();
    const float amount = client->data != nullptr ? client->data->LensDistortion : 1.0f;
    g_run.cameraDistortion = camera::Lens_DistortionCoefficient(g_run.cameraFocalLength) * amount;
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel() || g_run.readAt != 0) return;
    if (g_run.onAt == 0) {
        goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
        g_exposure = shrine != nullptr ? FindScript(shrine, "SCR_Exposure") : nullptr;
        g_vignette = shrine != nullptr ? FindScript(shrine, "SCR_Vignette") : nullptr;
        if (g_exposure == nullptr || g_vignette == nullptr) return;
        g_run.found = true;
        g_run.updatesOffAtStart =
            !goScript_IsUpdateEnabled(g_exposure) && !goScript_IsUpdateEnabled(g_vignette);
        g_run.heldAtStart = g_exposure->instance != nullptr && g_vignette->instance != nullptr;
        wadContext* level = wadServer_Get()->FindContextByName("WAD_Zez100_Uzazi");
        g_run.namedInThePackage = level != nullptr && level->registry != nullptr &&
                                  level->registry->FindByName("FSE_Exposure") == g_exposure->data;
        // The previous frame was handed over whole: once it is presented, the frame buffer holds it.
        DxGetRenderThread().WaitAllPresented();
        g_run.before = Measure(true);
        Note(false);
        for (goScript* object : {g_exposure, g_vignette}) object->flags |= kGoScriptUpdatesEnabled;
        g_run.onAt = Frame_Number();
        return;
    }
    if (Frame_Number() < g_run.onAt + kFramesToSettle) return;
    DxGetRenderThread().WaitAllPresented();
    g_run.after = Measure(false);
    std::vector<uint8_t>().swap(g_scene); // the engine's heaps are checked at the end
    Note(true);
    g_run.readAt = Frame_Number();
}

const bool kJoined = apptest::JoinSampleRun(
    {"pixels", "post effects", kTurn,
     [] {
         g_run = EffectRun{};
         g_exposure = g_vignette = nullptr;
     },
     &Observe, [] { return g_run.readAt != 0 || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("post effects.run", g_run); }});

TEST(PostEffectsBoot, TheShrinesExposureAndVignetteObjectsBrightenTheFrameAndDarkenItsCorners) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    g_run = record.Get<EffectRun>("post effects.run");
    std::printf(
        "post effects: on at frame %u, read at %u; %llu scene pixels %.4f -> %.4f, corners %.4f -> %.4f; "
        "exposure %.3f -> %.3f; the measurement's time %.3f -> %.3f\n",
        g_run.onAt, g_run.readAt, static_cast<unsigned long long>(g_run.before.scenePixels),
        g_run.before.scene, g_run.after.scene, g_run.before.corners, g_run.after.corners,
        g_run.exposureBefore, g_run.exposureAfter, g_run.measureTimeBefore, g_run.measureTimeAfter);
    ASSERT_TRUE(g_run.found) << "the shrine carries no \"SCR_Exposure\" and \"SCR_Vignette\" objects";
    EXPECT_TRUE(g_run.updatesOffAtStart) << "the records keep their objects' updates off";
    EXPECT_TRUE(g_run.heldAtStart) << "the level's activation gives each object its holder";
    EXPECT_TRUE(g_run.namedInThePackage)
        << "\"FSE_Exposure\" does not name the object's record in its package";
    ASSERT_NE(g_run.readAt, 0u) << "the turn ended before the frame was read";
    ASSERT_TRUE(g_run.before.read && g_run.after.read) << "the frame buffer is not readable";
    // Off, they contribute nothing: the defaults (`Exposure` 0, `Range` 0) and no vignette.
    EXPECT_FALSE(g_run.vignetteActiveBefore);
    EXPECT_FLOAT_EQ(g_run.exposureBefore, 0.0f);
    // On: `Range` 0 clamps the adapted exposure to `Exposure` at its first step, whatever the
    // measurement's own time (entry 2, which moves it inside a range) says.
    EXPECT_TRUE(g_run.vignetteActiveAfter);
    EXPECT_FLOAT_EQ(g_run.exposureAfter, 1.0f);
    // Twice the light before the tone curve: the lit scene in the middle is brighter.
    ASSERT_GT(g_run.before.scenePixels, 100u) << "the middle holds no lit scene to brighten";
    EXPECT_GT(g_run.after.scene, 1.1f * g_run.before.scene) << "the exposure did not brighten the scene";
    // The vignette (`Falloff` 0.125 x `Scale` 16: the square of the distance from the middle, to
    // black) darkens the corners, against the middle that the exposure brightened.
    EXPECT_LT(g_run.after.corners, 0.5f * g_run.before.corners) << "the corners are not darkened";
    EXPECT_LT(g_run.after.corners / g_run.after.scene, 0.5f * (g_run.before.corners / g_run.before.scene));
}

TEST(PostEffectsBoot, TheMainViewsFrameConstantsHoldTheBlendedExposureAndTheCamerasLens) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    g_run = record.Get<EffectRun>("post effects.run");
    ASSERT_NE(g_run.readAt, 0u) << "the turn ended before the frame was read";
    std::printf(
        "frame constants: exposure %.3f (scale %.3f, primary view %.3f); distortion %.5f, the camera's "
        "%.5f at %.2f mm\n",
        g_run.blockExposure, g_run.blockExposureScale, g_run.primaryExposure, g_run.blockDistortion,
        g_run.cameraDistortion, g_run.cameraFocalLength);
    // The frame worked the block out after the processing: the exposure object's 1 stop, as 2^1.
    EXPECT_FLOAT_EQ(g_run.blockExposure, g_run.primaryExposure);
    EXPECT_FLOAT_EQ(g_run.blockExposure, 1.0f);
    EXPECT_FLOAT_EQ(g_run.blockExposureScale, 2.0f);
    EXPECT_EQ(g_run.blockToneMode, 2) << "the exposure kind's default curve";
    // The lens distortion is the game camera's, from the camera's one lens table.
    ASSERT_GT(g_run.cameraFocalLength, 0.0f) << "no game camera drives view 1";
    EXPECT_NE(g_run.cameraDistortion, 0.0f);
    EXPECT_FLOAT_EQ(g_run.blockDistortion, g_run.cameraDistortion);
}

} // namespace
} // namespace post_effects_boot
