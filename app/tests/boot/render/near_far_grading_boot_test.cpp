// The running sample (the shared run "pixels", app/tests/sample_run.h): the shrine carries a
// "SCR_FarClip" object (far value -3) and a "SCR_ColorCorrection" object (a procedural grading,
// `Saturation` -100), both with their updates off. The part turns them on once the post effects
// are read, and sees far 3 in the main view and the game camera's view, one procedural source of
// `Saturation` -100 in the colour-grading layers the LUT passes read, and the frame's scene gone
// (nothing lies within 3 m of the camera: only the background stays); then it turns them off.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_client_lists.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script.h"
#include "gameplay/camera/camera_view.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_render_thread.h"
#include "render/passes/ren_pass_lut.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "render/ren/views/ren_view_near_far.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace near_far_grading_boot {
namespace {

constexpr int kTurn = 5; // after the post effects' frames are read
constexpr uint32_t kFramesOfTheTurn = 120;
constexpr uint32_t kFramesToSettle = 8;
constexpr uint32_t kPoolSlotsSearched = 256;

struct GradingRun {
    bool found, updatesOffAtStart;
    float farBefore, farAfter, cameraFarAfter, farOffAgain;
    int32_t layersBefore, layersAfter;
    int32_t saturatedLayers; // procedural layers of `Saturation` -100
    float saturatedWeight;
    // Pixels of the frame's middle more than 0.1 from its median brightness (the background's):
    // the scene's structure, before and after (the vignette of the post effects' turn, still on,
    // takes the middle at most an eighth darker, which stays under it).
    uint64_t structureBefore, structureAfter;
    uint32_t onAt, readAt, offAt;
};
GradingRun g_run{};
goScript* g_farClip = nullptr;
goScript* g_grading = nullptr;

uint64_t Structure(std::vector<float> values) {
    if (values.empty()) return 0;
    std::vector<float> sorted = values;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const float median = sorted[sorted.size() / 2];
    uint64_t n = 0;
    for (float v : values)
        if (std::fabs(v - median) > 0.1f) ++n;
    return n;
}

goScript* FindOnShrine(const char* tag) {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    if (level == nullptr || level->wadId < 0) return nullptr;
    for (uint32_t slot = 0; slot < kPoolSlotsSearched; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object == nullptr || std::strcmp(object->GetName(), "GO_Shrine") != 0) continue;
        for (goClient* c = object->clientLists[kGoScriptServerId - 1]; c != nullptr; c = c->objectLink) {
            auto* script = static_cast<goScript*>(c);
            const goScriptParm* parm = script->Parm();
            if (parm != nullptr && std::strcmp(parm->tag, tag) == 0) return script;
        }
    }
    return nullptr;
}

// The frame buffer's middle half as brightness values (empty when it cannot be read).
std::vector<float> ReadMiddle() {
    std::vector<float> values;
    const DxRenderTarget* descriptor = renGetTargetDescriptor(0, false);
    if (descriptor == nullptr || descriptor->texture == nullptr) return values;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    const uint8_t* bytes = texture->Bytes();
    if (layout == nullptr || bytes == nullptr || layout->width < 8 || layout->height < 8) return values;
    const uint32_t element = layout->rowPitch / layout->width;
    for (uint32_t y = layout->height / 4; y < layout->height - layout->height / 4; ++y)
        for (uint32_t x = layout->width / 4; x < layout->width - layout->width / 4; ++x) {
            float rgba[4] = {};
            d3d11::DecodeColor(texture->Shape().format,
                               bytes + layout->offset + size_t{y} * layout->rowPitch + size_t{x} * element,
                               rgba);
            values.push_back((rgba[0] + rgba[1] + rgba[2]) / 3.0f);
        }
    return values;
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel() || g_run.offAt != 0) return;
    if (g_run.onAt == 0) {
        g_farClip = FindOnShrine("SCR_FarClip");
        g_grading = FindOnShrine("SCR_ColorCorrection");
        if (g_farClip == nullptr || g_grading == nullptr) return;
        g_run.found = true;
        g_run.updatesOffAtStart =
            !goScript_IsUpdateEnabled(g_farClip) && !goScript_IsUpdateEnabled(g_grading);
        g_run.farBefore = renGetFixedView(0)->farClip;
        g_run.layersBefore = renColourLayersRef().count;
        DxGetRenderThread().WaitAllPresented();
        g_run.structureBefore = Structure(ReadMiddle());
        for (goScript* object : {g_farClip, g_grading}) object->flags |= kGoScriptUpdatesEnabled;
        g_run.onAt = Frame_Number();
        return;
    }
    if (g_run.readAt == 0) {
        if (Frame_Number() < g_run.onAt + kFramesToSettle) return;
        g_run.farAfter = renGetFixedView(0)->farClip;
        const camera::View* view = camera::GetView(1);
        g_run.cameraFarAfter = view != nullptr ? -Vec4_GetX(view->NegFar) : 0.0f;
        const renColourLayers& layers = renColourLayersRef();
        g_run.layersAfter = layers.count;
        for (int32_t i = 0; i < layers.count && i < 8; ++i)
            if (layers.records[i].fileTable == nullptr && layers.records[i].extra[1] == -100.0f) {
                ++g_run.saturatedLayers;
                g_run.saturatedWeight += layers.weights[i];
            }
        DxGetRenderThread().WaitAllPresented();
        g_run.structureAfter = Structure(ReadMiddle());
        for (goScript* object : {g_farClip, g_grading}) object->flags &= ~kGoScriptUpdatesEnabled;
        g_run.readAt = Frame_Number();
        return;
    }
    if (Frame_Number() < g_run.readAt + 2) return;
    g_run.farOffAgain = renGetFixedView(0)->farClip;
    g_run.offAt = Frame_Number();
}

const bool kJoined = apptest::JoinSampleRun(
    {"pixels", "near far and grading", kTurn,
     [] {
         g_run = GradingRun{};
         g_farClip = g_grading = nullptr;
     },
     &Observe, [] { return g_run.offAt != 0 || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("near far.run", g_run); }});

TEST(NearFarGradingBoot, TheShrinesFarClipAndGradingObjectsReachTheMainViewAndTheLutLayers) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    g_run = record.Get<GradingRun>("near far.run");
    std::printf("near far: on at %u, read at %u; far %.2f -> %.2f (camera %.2f), %.2f again; layers %d -> %d "
                "(%d saturated, weight %.3f); %llu pixels of structure before, %llu after\n",
                g_run.onAt, g_run.readAt, g_run.farBefore, g_run.farAfter, g_run.cameraFarAfter,
                g_run.farOffAgain, g_run.layersBefore, g_run.layersAfter, g_run.saturatedLayers,
                g_run.saturatedWeight, static_cast<unsigned long long>(g_run.structureBefore),
                static_cast<unsigned long long>(g_run.structureAfter));
    ASSERT_TRUE(g_run.found) << "the shrine carries no \"SCR_FarClip\" and \"SCR_ColorCorrection\" objects";
    EXPECT_TRUE(g_run.updatesOffAtStart);
    ASSERT_NE(g_run.readAt, 0u) << "the turn ended before the frame was read";
    EXPECT_GT(g_run.farBefore, 3.0f) << "off, the camera's own far distance";
    EXPECT_FLOAT_EQ(g_run.farAfter, 3.0f);
    EXPECT_FLOAT_EQ(g_run.cameraFarAfter, 3.0f) << "the game camera builds its projection from it";
    EXPECT_FLOAT_EQ(g_run.farOffAgain, g_run.farBefore) << "off again: the default";
    EXPECT_EQ(g_run.layersBefore, 1) << "the default grading alone";
    EXPECT_EQ(g_run.saturatedLayers, 1);
    EXPECT_FLOAT_EQ(g_run.saturatedWeight, 1.0f) << "at full weight it covers the default";
    // Nothing lies within 3 m of the camera: the floor, boxes, rings and shrine go, the
    // background stays.
    ASSERT_GT(g_run.structureBefore, 1000u) << "the middle held no scene";
    EXPECT_LT(g_run.structureAfter, g_run.structureBefore / 4) << "the scene beyond 3 m still shows";
}

} // namespace
} // namespace near_far_grading_boot
