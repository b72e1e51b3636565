// The running sample (the shared run "pixels", app/tests/sample_run.h): the level's "GO_ShrineDecal" brings a
// decal into the decal server's context of the level package, linked to the shrine's stone material; once the
// level is up it is recorded every frame and the frame's decal jobs draw it in the main view.
// Its box sits on the static ring: the first G-buffer target with the decal and, a few frames
// after its owner is hidden, without it differ only where the box projects. The level's custom
// target "CRT_ShrineMap" registers and is cleared by its pass each frame.
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/boot/texture_startup.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "framework/server/svr_context.h"
#include "gameobjects/go_game_object.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/draw/ren_pass_custom_target.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_decal_server.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace decal_boot {
namespace {

constexpr int32_t kGBufferTarget = 8;
constexpr int32_t kSceneDepth = 2;
constexpr uint32_t kFramesWithTheView = 40; // the model and ring are drawn well before
constexpr uint32_t kFramesHidden = 8;       // past the frames in flight
// The columns compared: the whole picture (from the game camera the shrine's animated model lies
// past the models' screen-size limit and draws nothing).
constexpr float kStaticRingSide = 0.0f;
constexpr uint32_t kFramesLogged = 3; // the call log's frames for the custom target
constexpr int32_t kFirstCustomTargetPass = 83;

// Outside the game's heaps (a whole target does not fit their budget beside the level).
struct Picture {
    uint32_t width = 0, height = 0, element = 0;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    void Release() {
        if (bytes != nullptr) munmap(bytes, size);
        bytes = nullptr;
    }
};

struct DecalRun {
    bool levelUp;
    int32_t decals;          // decals in the server's active contexts
    bool linked;             // its parm found its material definition
    char owner[32];          // the decal's owner object
    char material[48];       // the definition's name
    uint32_t framesRecorded; // frames of the level with a record
    float opacity;
    uint32_t framesWithView;
    uint32_t hiddenAt;   // the frame the owner was hidden, 0 before
    float box[4];        // the box's projected pixels: x0, y0, x1, y1
    // Where the view draws the walking bodies, whose walk changes their pixels between the
    // pictures: left out.
    apptest::WalkingBodyBoxes bodies;
    uint64_t depthInBox; // scene depth pixels in the box's rectangle nearer than the far plane
    Picture with, without;
    // The level's boxes at each picture: the comparison holds only if nothing else moved between them.
    Mat44 boxesWith[3], boxesWithout[3];
    bool boxesFound;
    // The custom target: registry entries holding a target, the one that does, the frames its
    // calls were logged from, its pass's views and the clears of its colour target in the log.
    int32_t targets;
    bool targetGuidMatches;
    uint32_t logFrom;
    bool logged;
    uint64_t viewsBefore, targetViews;
    uint32_t targetClears;
    char firstPass[16];
};
DecalRun g_run{};
goGameObject* g_owner = nullptr;

Picture Read(int32_t target) {
    Picture p;
    const DxRenderTarget* descriptor = renGetTargetDescriptor(target, false);
    if (descriptor == nullptr || descriptor->texture == nullptr) return p;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    if (layout == nullptr || texture->Bytes() == nullptr || layout->width == 0) return p;
    p.width = layout->width;
    p.height = layout->height;
    p.element = layout->rowPitch / layout->width;
    p.size = size_t{p.width} * p.height * p.element;
    void* memory = mmap(nullptr, p.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return Picture{};
    p.bytes = static_cast<uint8_t*>(memory);
    for (uint32_t y = 0; y < p.height; ++y)
        std::memcpy(p.bytes + size_t{y} * p.width * p.element,
                    texture->Bytes() + layout->offset + size_t{y} * layout->rowPitch,
                    size_t{p.width} * p.element);
    return p;
}

// The unit box's corners through the main view, in pixels of a width x height target.
void ProjectBox(const Mat44& world, uint32_t width, uint32_t height, float out[4]) {
    out[0] = out[1] = INFINITY;
    out[2] = out[3] = -INFINITY;
    const renView* view = renGetFixedView(0);
    if (view == nullptr) return;
    Mat44 toClip;
    Mat44::Mul(world, toClip, view->viewProjection);
    for (int c = 0; c < 8; ++c) {
        float clip[4];
        Vec4_Store(Mat44_Transform(
                       Vec4_Set((c & 1) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f, (c & 4) ? 0.5f : -0.5f, 1.0f),
                       toClip),
                   clip);
        const float x = (clip[0] / clip[3] * 0.5f + 0.5f) * static_cast<float>(width);
        const float y = (0.5f - clip[1] / clip[3] * 0.5f) * static_cast<float>(height);
        out[0] = std::min(out[0], x), out[1] = std::min(out[1], y);
        out[2] = std::max(out[2], x), out[3] = std::max(out[3], y);
    }
}

// Pixels of the scene depth inside the rectangle with a depth other than the far plane's 0.
uint64_t DepthIn(const float rect[4]) {
    const DxRenderTarget* descriptor = renGetTargetDescriptor(kSceneDepth, false);
    if (descriptor == nullptr || descriptor->texture == nullptr) return 0;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    if (layout == nullptr || texture->Bytes() == nullptr || layout->width == 0) return 0;
    const uint32_t element = layout->rowPitch / layout->width;
    // The storage is typeless: its depth-stencil view says how its bits read.
    const d3d11::DXGI_FORMAT format =
        descriptor->dsv != nullptr ? descriptor->dsv->Format() : texture->Shape().format;
    uint64_t n = 0;
    for (uint32_t y = 0; y < layout->height; ++y)
        for (uint32_t x = 0; x < layout->width; ++x) {
            if (x + 0.5f < rect[0] || x + 0.5f > rect[2] || y + 0.5f < rect[1] || y + 0.5f > rect[3])
                continue;
            float depth = 0.0f;
            uint8_t stencil = 0;
            d3d11::DecodeDepthStencil(
                format, texture->Bytes() + layout->offset + size_t{y} * layout->rowPitch + x * element,
                &depth, &stencil);
            n += depth != 0.0f;
        }
    return n;
}

bool ReadTheBoxes(Mat44 out[3]) {
    static constexpr const char* kBoxes[3] = {"GO_PhysBox1", "GO_PhysBox2", "GO_PhysBox3"};
    for (int i = 0; i < 3; ++i) {
        goGameObject* box = apptest::SampleLevelObject(kBoxes[i]);
        if (box == nullptr) return false;
        box->transform.GetWorldMatrix(&out[i]);
    }
    return true;
}

// With the decal, then (once the sample's texture is resident, so the ring's own pixels stay as
// they are) without it. The run's turn comes once the shrine's pixels are read, with the level's
// boxes at rest.
void ObservePixels() {
    if (GameFlow_State().gameStarted == 0 || g_run.without.width != 0) return;
    ++g_run.framesWithView;
    const uint32_t streamed = TextureStreaming_SampleStreamedFrame();
    if (g_run.hiddenAt == 0) {
        if (g_run.framesWithView < kFramesWithTheView || streamed == 0 || Frame_Number() < streamed + 8 ||
            g_owner == nullptr || renDecal_GetRecordCount() == 0)
            return;
        DxGetRenderThread().WaitAllPresented();
        g_run.with = Read(kGBufferTarget);
        g_run.boxesFound = ReadTheBoxes(g_run.boxesWith);
        g_run.bodies = apptest::WalkingBodiesInView(apptest::SampleLevelObject("GO_Shrine"));
        ProjectBox(renDecal_GetRecord(0)->world, g_run.with.width, g_run.with.height, g_run.box);
        g_run.depthInBox = DepthIn(g_run.box);
        g_owner->groupWord |= kGoGroupOwnHidden;
        g_run.hiddenAt = Frame_Number();
    } else if (Frame_Number() >= g_run.hiddenAt + kFramesHidden) {
        DxGetRenderThread().WaitAllPresented();
        g_run.without = Read(kGBufferTarget);
        g_run.boxesFound = ReadTheBoxes(g_run.boxesWithout) && g_run.boxesFound;
    }
}

void ObserveCustomTarget() {
    if (g_run.logged) return;
    customRT::ClientParm* target = nullptr;
    g_run.targets = 0;
    Guid wanted{};
    Guid_FromString(&wanted, "5D3A0007-0000-4000-8000-0000000009C0");
    for (const renCustomTargetEntry& entry : CustomTargetRegistry_Get().entries) {
        if (entry.target == nullptr) continue;
        ++g_run.targets;
        target = entry.target;
        g_run.targetGuidMatches = std::memcmp(&entry.guid, &wanted, sizeof wanted) == 0;
    }
    if (target == nullptr || target->descriptions[0].rtv == nullptr) return;
    DxGetRenderThread().WaitAllPresented();
    if (g_run.logFrom == 0) {
        d3d11::ClearCallLog();
        d3d11::SetCallLogging(true);
        g_run.logFrom = Frame_Number();
        g_run.viewsBefore = renCustomTargetPass_Totals().views;
        return;
    }
    if (Frame_Number() < g_run.logFrom + kFramesLogged) return;
    d3d11::SetCallLogging(false);
    const uint64_t rtv = target->descriptions[0].rtv->LayerId();
    for (const d3d11::CallRecord& r : d3d11::GetCallLog())
        if (r.method == d3d11::Method::kClearRenderTargetView && r.args[0] == rtv) ++g_run.targetClears;
    d3d11::ClearCallLog();
    g_run.targetViews = renCustomTargetPass_Totals().views - g_run.viewsBefore;
    std::snprintf(g_run.firstPass, sizeof g_run.firstPass, "%s", renGetPassName(kFirstCustomTargetPass));
    g_run.logged = true;
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel()) return;
    g_run.levelUp = true;
    renDecalServer* server = renDecalServer_Get();
    if (server == nullptr) return;
    g_run.decals = 0;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        auto* context = static_cast<renDecalContext*>(server->activeContexts.entries[i]);
        svrContainer_ForEach(context->active, [](svrClientList* client) {
            auto* decal = static_cast<renDecal*>(static_cast<goClient*>(client));
            ++g_run.decals;
            const renDecalParm* parm = decal->DecalParm();
            g_run.linked = parm->linked != 0 && parm->material != nullptr;
            if (parm->material != nullptr)
                std::snprintf(g_run.material, sizeof g_run.material, "%s", parm->material->name);
            if (decal->owner != nullptr)
                std::snprintf(g_run.owner, sizeof g_run.owner, "%s", decal->owner->GetName());
            g_owner = decal->owner;
        });
    }
    if (renDecal_GetRecordCount() > 0) {
        ++g_run.framesRecorded;
        g_run.opacity = renDecal_GetRecord(0)->opacity;
    }
    ObserveCustomTarget();
    ObservePixels();
}

constexpr int kTurn = 2;                  // after the shrine's pixels and the gallery views: it hides its owner
constexpr uint32_t kFramesOfTheTurn = 80; // its frames once the level is up, at most
uint64_t g_pairsBefore = 0;

void Prepare() {
    g_run = DecalRun{};
    g_owner = nullptr;
    g_pairsBefore = renDecal_DrawnPairs();
}

bool Done() {
    return (g_run.without.width != 0 && g_run.logged) || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn;
}

void Finish(apptest::SampleRecord& record) {
    DecalRun run = g_run;
    run.with.bytes = run.without.bytes = nullptr;
    record.Put("decal.run", run);
    record.PutArray("decal.with", g_run.with.bytes, g_run.with.bytes != nullptr ? g_run.with.size : 0);
    record.PutArray("decal.without", g_run.without.bytes,
                    g_run.without.bytes != nullptr ? g_run.without.size : 0);
    record.Put("decal.pairsDrawn", renDecal_DrawnPairs() - g_pairsBefore);
    g_run.with.Release();
    g_run.without.Release();
}

const bool kJoined = apptest::JoinSampleRun({"pixels", "decal", kTurn, &Prepare, &Observe, &Done, &Finish});

TEST(DecalBoot, TheSampleDecalIsLinkedRecordedAndDrawnEachFrame) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the decal and its slot went with the level";
    const DecalRun run = record.Get<DecalRun>("decal.run");
    const std::vector<uint8_t> with = record.Array<uint8_t>("decal.with");
    const std::vector<uint8_t> without = record.Array<uint8_t>("decal.without");
    ASSERT_TRUE(run.levelUp) << "the start level never came up";
    EXPECT_EQ(run.decals, 1);
    EXPECT_TRUE(run.linked);
    EXPECT_STREQ(run.material, "MTL_Zez100_ShrineStone");
    EXPECT_STREQ(run.owner, "GO_ShrineDecal");
    EXPECT_GT(run.framesRecorded, 10u);
    EXPECT_FLOAT_EQ(run.opacity, 0.8f) << "the record's data opacity";
    EXPECT_GT(record.Get<uint64_t>("decal.pairsDrawn"), 0u) << "the decal jobs drew it in a bucket";

    // The custom target: one registered under its file's GUID, drawn in "CustomRT0" whose pass
    // clears its colour target (clear method 1) every frame of the log.
    EXPECT_EQ(run.targets, 1);
    EXPECT_TRUE(run.targetGuidMatches);
    EXPECT_TRUE(run.logged) << "the frames with the target were never logged";
    EXPECT_STREQ(run.firstPass, "CustomRT0");
    EXPECT_GE(run.targetViews, kFramesLogged - 1) << "its view ran in its pass";
    EXPECT_GE(run.targetClears, kFramesLogged - 1) << "its colour target was cleared each frame";

    // Its pixels: changed where the box projects (a pixel of slack for the jitter), nowhere else
    // on the picture. The box projects onto the scene depth: where that
    // holds nothing but the far plane, nothing lies inside it to change.
    ASSERT_NE(run.hiddenAt, 0u) << "the texture never became resident with the decal drawn";
    ASSERT_EQ(run.without.width, run.with.width) << "no picture without the decal";
    ASSERT_EQ(run.without.size, run.with.size);
    ASSERT_EQ(with.size(), run.with.size);
    ASSERT_EQ(without.size(), run.without.size);
    ASSERT_TRUE(run.boxesFound) << "the level's boxes were not found at the pictures";
    EXPECT_EQ(std::memcmp(run.boxesWith, run.boxesWithout, sizeof run.boxesWith), 0)
        << "the boxes moved between the pictures: they were not at rest";
    const Picture& a = run.with;
    uint64_t inside = 0, outside = 0;
    uint32_t outsideFrom[2] = {a.width, a.height}, outsideTo[2] = {0, 0}; // where they lie
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = static_cast<uint32_t>(kStaticRingSide * static_cast<float>(a.width)); x < a.width;
             ++x) {
            const size_t at = (size_t{y} * a.width + x) * a.element;
            if (std::memcmp(&with[at], &without[at], a.element) == 0) continue;
            const float fx = (float(x) + 0.5f) / float(a.width), fy = (float(y) + 0.5f) / float(a.height);
            if (run.bodies.Contains(fx, fy)) continue;
            const bool inBox = static_cast<float>(x) + 0.5f >= run.box[0] - 1.5f &&
                               static_cast<float>(x) + 0.5f <= run.box[2] + 1.5f &&
                               static_cast<float>(y) + 0.5f >= run.box[1] - 1.5f &&
                               static_cast<float>(y) + 0.5f <= run.box[3] + 1.5f;
            ++(inBox ? inside : outside);
            if (inBox) continue;
            outsideFrom[0] = std::min(outsideFrom[0], x), outsideFrom[1] = std::min(outsideFrom[1], y);
            outsideTo[0] = std::max(outsideTo[0], x), outsideTo[1] = std::max(outsideTo[1], y);
        }
    printf("decal pixels: %llu changed inside its box [%.1f..%.1f] x [%.1f..%.1f] of %u x %u, %llu outside; "
           "%llu scene depth pixels in the box\n",
           static_cast<unsigned long long>(inside), run.box[0], run.box[2], run.box[1], run.box[3], a.width,
           a.height, static_cast<unsigned long long>(outside),
           static_cast<unsigned long long>(run.depthInBox));
    // The static ring under the box writes the scene depth, so the cube drawn from its vertex
    // stream must change pixels there.
    ASSERT_GT(run.depthInBox, 0u) << "no scene depth under the box";
    EXPECT_GT(inside, 0u) << "the decal changed nothing in the G-buffer";
    EXPECT_EQ(outside, 0u) << "the decal changed pixels outside its box, in [" << outsideFrom[0] << ".."
                           << outsideTo[0] << "] x [" << outsideFrom[1] << ".." << outsideTo[1] << "]";
}

} // namespace
} // namespace decal_boot
