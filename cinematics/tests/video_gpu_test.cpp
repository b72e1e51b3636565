/*
 * Decodes small generated clips with compute passes on the D3D11 shim and checks the buffers, the
 * dispatches, the rebuilt planes and the final draw. The fixture owns the device, the backend and
 * the opened videos, while each test closes the decoders it opens before TearDown takes the rest
 * apart. DecodeOne carries a frame from the mapped upload buffers through the codec to the passes
 * and returns what was dispatched. Injected faults cover the paths where mapping or creation
 * fails, and the leak report at the end of each case shows whether their cleanup was complete.
 */
#include "cinematics/tests/video_readback.h"
#include "cinematics/video/video_gpu.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/resources.h"
#include "shim/video/test_view.h"
#include "shim/video/tests/video_test_files.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace d3d11;
using Groups = std::array<uint64_t, 2>;

class VideoGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDiagnostics();
        SetDebugMessagePrinting(false);
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, &device_, nullptr, &context_),
                  S_OK);
        backend_ = VideoGpuBackend_Create(device_);
        ASSERT_NE(backend_, nullptr);
    }
    void TearDown() override {
        // Videos and backend go first, and the context before the device, because the leak report
        // is read after the device's last release and would list whatever is still alive.
        for (video::BINK* bink : videos_) video::BinkClose(bink);
        VideoGpuBackend_Destroy(backend_);
        SetCallLogging(false);
        context_->Release();
        device_->Release();
        EXPECT_TRUE(GetLastLeakReport().empty()) << GetLastLeakReport().size() << " objects left alive";
        SetDebugMessagePrinting(true);
    }

    video::BINK* Open(const video::ContainerHeader& header) {
        // The name takes the number of videos already open, so a second clip in one test does not
        // overwrite the file of the first. The fixture closes what is returned here; a failed open
        // gives null and is not kept.
        const std::string path = folder_.File("clip" + std::to_string(videos_.size()) + ".bk2");
        videotest::WriteFile(path, videotest::PatternVideo(header));
        video::BINK* bink = video::BinkOpen(path.c_str(), 0x100400);
        if (bink != nullptr) videos_.push_back(bink);
        return bink;
    }

    // One frame as the player runs it: map, the codec's three modes, the decoder's passes. The
    // dispatches' group counts, in order.
    std::vector<Groups> DecodeOne(VideoGpuDecoder* decoder) {
        // BeginFrame has to come first, since it maps the upload buffers and hands their addresses
        // to the codec, which writes into them during the three modes below.
        VideoGpuDecoder_BeginFrame(decoder, 0, 0, 0);
        EXPECT_EQ(video::BinkDoFramePlane(decoder->video, video::kBinkFrameBegin), 1);
        EXPECT_EQ(video::BinkDoFramePlane(decoder->video, video::kBinkFrameDecode), 1);
        EXPECT_EQ(video::BinkDoFramePlane(decoder->video, video::kBinkFrameComplete), 1);
        video::BinkNextFrame(decoder->video);
        // The log is emptied and switched on just around the passes, so calls made while mapping
        // do not get into the result.
        ClearCallLog();
        SetCallLogging(true);
        EXPECT_NE(VideoGpuDecoder_DecodeFrame(decoder), nullptr);
        SetCallLogging(false);
        std::vector<Groups> groups;
        for (const CallRecord& call : GetCallLog())
            if (call.method == Method::kDispatch) {
                // The third group count is checked here because Groups keeps only the first two.
                EXPECT_EQ(call.args[2], 1u);
                groups.push_back({call.args[0], call.args[1]});
            }
        return groups;
    }

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    VideoGpuBackend* backend_ = nullptr;
    std::vector<video::BINK*> videos_;
    videotest::TempFolder folder_;
};

// A missing resource counts as 0 bytes, so it shows up as a failed size comparison instead of a
// crash.
size_t Bytes(ID3D11Resource* resource) {
    return resource != nullptr ? resource->ByteSize() : 0;
}

TEST_F(VideoGpuTest, BuffersAndPlanesHaveTheirSizes) {
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha" : "opaque");
        video::BINK* bink = Open(videotest::Header(96, 40, 2, alpha)); // bx 3, by 2: n 6
        ASSERT_NE(bink, nullptr);
        VideoGpuDecoder* d = VideoGpuBackend_Open(backend_, bink, 7);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->blocksX, 3u);
        EXPECT_EQ(d->blocksY, 2u);
        EXPECT_EQ(d->hasAlpha, alpha);
        // Blocks are 32 pixels square, so 96 by 40 rounds up to 3 by 2 blocks, or 96 by 64 pixels.
        // For the opaque clip s1 is 288 and s2 is 6144 + 3072 = 9216; alpha raises them to 480 and
        // 15360.
        const uint32_t n = 6, s1 = 288 + (alpha ? 32 * n : 0);
        const uint32_t s2 = 96 * 64 + 2 * 48 * 32 + (alpha ? 96 * 64 : 0);
        EXPECT_EQ(Bytes(d->blockUpload), s1);
        EXPECT_EQ(Bytes(d->blockWork), s1);
        EXPECT_EQ(Bytes(d->coefficientUpload), s2);
        EXPECT_EQ(Bytes(d->scratch), 512u * n);
        EXPECT_EQ(Bytes(d->dequant), 128u);
        EXPECT_EQ(Bytes(d->frameConstants), 1136u);
        EXPECT_EQ(Bytes(d->drawConstants), 144u);
        EXPECT_EQ(Bytes(d->flagUpload), 16u * n);
        EXPECT_EQ(d->registrationWord, (4u * 2 - 4) * 3 + 2);
        for (const auto& set : d->sets) {
            const ResourceShape& luma = set[kVideoPlaneLuma].texture->Shape();
            EXPECT_EQ(luma.width, 96u);
            EXPECT_EQ(luma.height, 64u);
            EXPECT_EQ(luma.format, DXGI_FORMAT_R8_TYPELESS);
            // 0x88 joins D3D11's shader resource bit, 0x8, and unordered access bit, 0x80: the
            // passes write the planes and the draw samples them.
            EXPECT_EQ(luma.bindFlags, 0x88u);
            const ResourceShape& chroma = set[kVideoPlaneChroma].texture->Shape();
            EXPECT_EQ(chroma.width, 48u);
            EXPECT_EQ(chroma.height, 32u);
            EXPECT_EQ(chroma.format, DXGI_FORMAT_R8G8_TYPELESS);
            EXPECT_EQ(set[kVideoPlaneAlpha].texture != nullptr, alpha);
        }
        // An opaque video has no alpha plane to bind, so its third view is the white one shared
        // through the backend.
        EXPECT_EQ(d->drawViews[2] == backend_->whiteView, !alpha);
        VideoGpuDecoder_Close(d);
    }
}

TEST_F(VideoGpuTest, PassesRunInOrderWithTheirGroupCounts) {
    struct Case {
        const char* name;
        bool alpha;
        uint32_t flags;
        std::vector<Groups> dispatches;
    };
    // b is one group per block of the 3 by 2 grid. The alpha pass's {12, 8} comes to one group per
    // 8 by 8 pixels of the 96 by 64 plane. With both edge flags, four pairs of b and edge follow
    // the five opaque dispatches.
    const Groups b{3, 2}, edge{2, 1};
    const std::vector<Case> cases = {
        {"opaque", false, 0, {b, b, {3, 1}, b, b}},
        {"opaque, the alpha flag cleared", false, video::kBinkGpuAlphaPass, {b, b, {3, 1}, b, b}},
        {"alpha by the block passes", true, 0, {b, b, b, {4, 1}, b, b, b}},
        {"alpha by its own pass", true, video::kBinkGpuAlphaPass, {b, b, {4, 1}, b, b, {12, 8}}},
        {"both edges",
         false,
         video::kBinkGpuEdgeA | video::kBinkGpuEdgeB,
         {b, b, {3, 1}, b, b, b, edge, b, edge, b, edge, b, edge}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video::BINK* bink = Open(videotest::Header(96, 40, 3, c.alpha));
        ASSERT_NE(bink, nullptr);
        VideoGpuDecoder* d = VideoGpuBackend_Open(backend_, bink, 0);
        ASSERT_NE(d, nullptr);
        video::test::SetFrameFlags(bink, c.flags);
        EXPECT_EQ(DecodeOne(d), c.dispatches);
        // The decoder alternates between two plane sets: the first frame ends on set 1 and the
        // second on set 0.
        EXPECT_EQ(d->currentSet, 1u);
        const video::ContainerHeader header = videotest::Header(96, 40, 3, c.alpha);
        EXPECT_TRUE(videotest::PlanesShow(*d, header, 0));
        // The second frame rebuilds the other set; the still blocks come from the first.
        DecodeOne(d);
        EXPECT_EQ(d->currentSet, 0u);
        EXPECT_TRUE(videotest::PlanesShow(*d, header, 1));
        VideoGpuDecoder_Close(d);
    }
}

TEST_F(VideoGpuTest, MappingFollowsTheFrame) {
    video::BINK* bink = Open(videotest::Header(32, 32, 2, false));
    VideoGpuDecoder* d = VideoGpuBackend_Open(backend_, bink, 0);
    ASSERT_NE(d, nullptr);
    // Without a mapped upload both calls do nothing and say so by their results, false here and
    // null from DecodeFrame.
    EXPECT_FALSE(VideoGpuDecoder_EndUpload(d)) << "nothing mapped";
    EXPECT_EQ(VideoGpuDecoder_DecodeFrame(d), nullptr);
    VideoGpuDecoder_BeginFrame(d, 0, 0, 0);
    ASSERT_NE(d->mapped.load(), nullptr);
    uint8_t* const luma = d->info.coefficientData[video::kBinkPlaneY];
    EXPECT_NE(luma, nullptr);
    EXPECT_EQ(d->info.coefficientData[video::kBinkPlaneA], nullptr);
    VideoGpuDecoder_BeginFrame(d, 0, 0, 0); // mapped already: the same memory
    EXPECT_EQ(d->info.coefficientData[video::kBinkPlaneY], luma);
    // A failed map leaves nothing mapped.
    EXPECT_TRUE(VideoGpuDecoder_EndUpload(d));
    // The upload has to be ended first, or BeginFrame would keep the old mapping and never reach
    // the fault. Failing the second map means the first has succeeded and must be undone. The
    // fault fires once, so the next BeginFrame maps again.
    InjectFault(Method::kMap, 2, E_OUTOFMEMORY);
    VideoGpuDecoder_BeginFrame(d, 0, 0, 0);
    EXPECT_EQ(d->mapped.load(), nullptr);
    EXPECT_EQ(d->info.blockFlags, nullptr);
    VideoGpuDecoder_BeginFrame(d, 0, 0, 0);
    EXPECT_NE(d->mapped.load(), nullptr);
    VideoGpuDecoder_Close(d); // unmaps
}

TEST_F(VideoGpuTest, FailedCreationsReleaseWhatWasMade) {
    video::BINK* bink = Open(videotest::Header(64, 64, 1, true));
    ASSERT_NE(bink, nullptr);
    // An alpha clip needs the most resources, and each fault strikes after several of its kind
    // exist. Null is all the caller gets, so releasing the partial work is up to the open itself;
    // TearDown's leak report checks it. The same video is used again after each failure.
    for (const auto& [method, nth] :
         std::vector<std::pair<Method, uint64_t>>{{Method::kCreateTexture2D, 4},
                                                  {Method::kCreateBuffer, 9},
                                                  {Method::kCreateShaderResourceView, 17},
                                                  {Method::kCreateUnorderedAccessView, 8}}) {
        SCOPED_TRACE(static_cast<int>(method));
        InjectFault(method, nth, E_OUTOFMEMORY);
        EXPECT_EQ(VideoGpuBackend_Open(backend_, bink, 0), nullptr);
    }
    for (const Method method :
         {Method::kCreateComputeShader, Method::kCreateBlendState, Method::kCreateTexture2D}) {
        InjectFault(method, 1, E_OUTOFMEMORY);
        EXPECT_EQ(VideoGpuBackend_Create(device_), nullptr);
    }
    EXPECT_EQ(VideoGpuBackend_Create(nullptr), nullptr);
}

TEST_F(VideoGpuTest, DrawConvertsThePlanesWithTheBlendOfItsAlpha) {
    video::BINK* bink = Open(videotest::Header(32, 32, 1, false));
    VideoGpuDecoder* d = VideoGpuBackend_Open(backend_, bink, 0);
    ASSERT_NE(d, nullptr);
    DecodeOne(d);
    D3D11_TEXTURE2D_DESC desc{
        8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D* target = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, &target), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &view), S_OK);
    context_->OMSetRenderTargets(1, &view, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 8, 8, 0, 1};
    context_->RSSetViewports(1, &viewport);
    struct Case {
        float alpha;
        bool premultiply;
        ID3D11BlendState* blend;
    };
    // Full alpha without premultiplying needs no blend state. At 0.5 the premultiply flag picks
    // between the two states of the backend.
    for (const Case& c : {Case{1.0f, false, nullptr}, Case{0.5f, true, backend_->blendPremultiplied},
                          Case{0.5f, false, backend_->blendStraight}}) {
        VideoGpuDecoder_SetAlpha(d, c.alpha, c.premultiply);
        const uint64_t draws = context_->ExecutedDraws();
        VideoGpuDecoder_Draw(d, nullptr, context_);
        EXPECT_EQ(context_->ExecutedDraws(), draws + 1);
        EXPECT_EQ(context_->State().blend, c.blend);
        EXPECT_EQ(context_->State().topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        // D3D11 does not let a texture be read by a shader and written by a compute pass at once,
        // so the plane views must be gone before the next decode.
        EXPECT_EQ(context_->State().stages[kStagePixel].resources[0], nullptr) << "views unbound after";
    }
    // The opaque draw's first pixel is the pattern's colour at the top left.
    const float clear[4] = {0, 0, 0, 0};
    // Clearing to zero, alpha included, removes what the blended draws left, so a coloured pixel
    // with alpha 255 can only come from the draw that follows.
    context_->ClearRenderTargetView(view, clear);
    VideoGpuDecoder_SetAlpha(d, 1.0f, false);
    VideoGpuDecoder_Draw(d, nullptr, context_);
    const uint8_t* pixel = target->Bytes() + target->Layout(0)->offset;
    EXPECT_FALSE(pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) << "the draw wrote the target";
    EXPECT_EQ(pixel[3], 255);
    VideoGpuDecoder_Draw(d, nullptr, nullptr); // no context: nothing
    view->Release();
    target->Release();
    VideoGpuDecoder_Close(d);
}

} // namespace
