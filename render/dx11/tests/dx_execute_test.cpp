/*
 * Records packets into a command list, executes the list on the test device and checks the calls
 * that come out, the state left bound or the memory read back. The fixture owns the frame memory
 * and the current list; its Run method executes that list, logs the device calls and starts an
 * empty one. The executor keeps a shadow of what is bound that outlives lists, so it is reset
 * around each test, and some tests use two runs to see what the shadow carries over. The last test
 * leaves command lists aside and drives the queue of minimum-LOD requests directly.
 */
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_release_queue.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using d3d11::Method;

class DxExecuteTest : public d3d11::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The 16 spare bytes leave room to round the start up to a 16-byte boundary and still have
        // a full 1 MiB behind it. A block starting at 0x1008 is used from 0x1010, since (0x1008 +
        // 15) & ~15 = 0x1010.
        memory_.resize((1 << 20) + 16);
        // The context keeps working inside memory_, so the vector must not be resized after this
        // point.
        frame_ = std::make_unique<dmaVectorContext>((reinterpret_cast<uint64_t>(memory_.data()) + 15) & ~uint64_t{15},
                                                    1 << 20);
        // The shadow belongs to the executor and not to the device. Bindings remembered from an
        // earlier device would make the executor drop calls that the new one needs.
        DxExecutor_ResetShadow();
        NewList();
    }
    void TearDown() override {
        // Done before the base class tears down, so the shadow forgets this test's bindings before
        // their objects go.
        DxExecutor_ResetShadow();
        DeviceTest::TearDown();
    }

    // SetUp and Run both end here, so a test always finds a list that is ready to record.
    void NewList() {
        DxCommandList_Init(&list_);
        DxCommandList_Begin(&list_, frame_.get());
    }
    /// Executes what was recorded, then starts an empty list; the call log covers that run only.
    void Run() {
        // Clearing first makes call counts start at zero. Logging is on just around the execution,
        // which keeps resource creation between runs out of the log.
        d3d11::ResetDiagnostics();
        d3d11::SetCallLogging(true);
        DxCommandList_Execute(&list_, context_);
        d3d11::SetCallLogging(false);
        NewList();
    }
    // Returns copies in log order, so the result stays usable after a later Run clears the log.
    std::vector<d3d11::CallRecord> Calls(Method method) {
        std::vector<d3d11::CallRecord> calls;
        for (const d3d11::CallRecord& record : d3d11::GetCallLog())
            if (record.method == method) calls.push_back(record);
        return calls;
    }

    // Each call makes its own texture and view, so two results are different pointers and the
    // shadow sees them as different bindings.
    d3d11::ID3D11ShaderResourceView* Srv() {
        d3d11::ID3D11Texture2D* texture = Texture2D(4, 4, dxgi::DXGI_FORMAT_R8G8B8A8_UNORM);
        return MakeView<d3d11::ID3D11ShaderResourceView>(
            [&](d3d11::ID3D11ShaderResourceView** out) { return device_->CreateShaderResourceView(texture, nullptr, out); });
    }
    d3d11::ID3D11UnorderedAccessView* Uav() {
        d3d11::ID3D11Texture2D* texture =
            Texture2D(4, 4, dxgi::DXGI_FORMAT_R32_FLOAT, d3d11::D3D11_BIND_UNORDERED_ACCESS);
        return MakeView<d3d11::ID3D11UnorderedAccessView>(
            [&](d3d11::ID3D11UnorderedAccessView** out) { return device_->CreateUnorderedAccessView(texture, nullptr, out); });
    }

    // Declared before frame_, so it is destroyed after it; the context never outlives the memory
    // it works in.
    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    DxCommandList list_{};
};

TEST_F(DxExecuteTest, ShaderResourceTablesGoOutAsRunsOfChangedSlots) {
    std::vector<d3d11::ID3D11ShaderResourceView*> v;
    for (int i = 0; i < 9; ++i) v.push_back(Srv());
    auto A = v[0], B = v[1], C = v[2], D = v[3], E = v[4], F = v[5], X = v[6], Y = v[7], Q = v[8];
    struct Case {
        std::vector<d3d11::ID3D11ShaderResourceView*> bound, next;
        std::vector<std::pair<uint64_t, uint64_t>> calls; // start, count
    };
    // In the first row slots 0 and 1 match, 2 and 3 change, and 4 and 5 need nulls as the new
    // table is shorter: one run from 2 with count 4. In the third row the equal slot 1 splits the
    // changes into two calls. The last row has an empty table, so both old slots are nulled by one
    // call.
    const std::vector<Case> cases = {
        {{A, B, C, D, E, F}, {A, B, X, Y}, {{2, 4}}},
        {{A, B, C, D}, {A, Q, C, D}, {{1, 1}}},
        {{A, B, C, D}, {X, B, Y, D}, {{0, 1}, {2, 1}}},
        {{A, B, C, D}, {A, B, C, D}, {}},
        {{A, B}, {}, {{0, 2}}},
    };
    for (const Case& c : cases) {
        // Each case starts from cleared state, so nothing bound by the previous case affects the
        // comparison.
        DxCommandList_AppendClearState(&list_);
        DxCommandList_AppendShaderResources(&list_, kDxStagePixel, c.bound.data(), static_cast<uint32_t>(c.bound.size()));
        // The starting table gets a run of its own, so the log read below holds just the change to
        // the next table.
        Run();
        DxCommandList_AppendShaderResources(&list_, kDxStagePixel, c.next.data(), static_cast<uint32_t>(c.next.size()));
        Run();
        const auto calls = Calls(Method::kPSSetShaderResources);
        ASSERT_EQ(calls.size(), c.calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].args[0], c.calls[i].first);
            EXPECT_EQ(calls[i].args[1], c.calls[i].second);
        }
        const auto& bound = context_->State().stages[d3d11::kStagePixel].resources;
        // Six is the longest starting table. Slots beyond the new table must read null, which
        // shows that no stale view remains.
        for (size_t slot = 0; slot < 6; ++slot)
            EXPECT_EQ(bound[slot], slot < c.next.size() ? c.next[slot] : nullptr) << "slot " << slot;
    }
}

TEST_F(DxExecuteTest, ShadowsDropRepeatedBindingsButNotWork) {
    d3d11::ID3D11PixelShader* shader = PixelShader();
    d3d11::ID3D11Buffer* constants =
        Buffer(64, d3d11::D3D11_BIND_CONSTANT_BUFFER);
    d3d11::ID3D11ShaderResourceView* view = Srv();
    d3d11::ID3D11SamplerState* sampler = nullptr;
    d3d11::D3D11_SAMPLER_DESC samplerDesc{};
    samplerDesc.Filter = d3d11::D3D11_FILTER_MIN_MAG_MIP_POINT;
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = d3d11::D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.MaxLOD = 1000.0f;
    ASSERT_EQ(device_->CreateSamplerState(&samplerDesc, &sampler), dxgi::S_OK);
    Own(sampler);
    // The same bindings are recorded three times. A count of 1 below means the repeats were
    // dropped, a count of 3 means nothing filtered them.
    for (int i = 0; i < 3; ++i) {
        DxCommandList_AppendShader(&list_, kDxStagePixel, shader);
        DxCommandList_AppendConstantBuffer(&list_, kDxStagePixel, 2, constants);
        DxCommandList_AppendShaderResources(&list_, kDxStagePixel, &view, 1);
        DxCommandList_AppendInputLayout(&list_, nullptr);
        DxCommandList_AppendSampler(&list_, kDxStagePixel, 0, sampler);
        DxCommandList_AppendUnbindRenderTargets(&list_);
    }
    Run();
    EXPECT_EQ(d3d11::CallCount(Method::kPSSetShader), 1u);
    EXPECT_EQ(d3d11::CallCount(Method::kPSSetConstantBuffers), 1u);
    EXPECT_EQ(d3d11::CallCount(Method::kPSSetShaderResources), 1u);
    EXPECT_EQ(d3d11::CallCount(Method::kIASetInputLayout), 0u) << "a null layout equals the shadow's start";
    EXPECT_EQ(d3d11::CallCount(Method::kPSSetSamplers), 3u) << "samplers are shadowed by the recorder only";
    // Nothing has been bound as a target yet, so the three unbinds have nothing to do.
    EXPECT_EQ(d3d11::CallCount(Method::kOMSetRenderTargets), 0u);

    // The shadow lasts across lists; a reset forgets it and the next null layout reaches the device.
    DxCommandList_AppendShader(&list_, kDxStagePixel, shader);
    DxCommandList_AppendReset(&list_);
    DxCommandList_AppendInputLayout(&list_, nullptr);
    DxCommandList_AppendShader(&list_, kDxStagePixel, shader);
    DxCommandList_AppendUnbindRenderTargets(&list_);
    // Setting zero targets still counts as a set, so the unbind after it goes out and the one
    // after that is dropped. The unbind before it makes no call.
    DxCommandList_AppendRenderTargets(&list_, nullptr, 0, nullptr);
    DxCommandList_AppendUnbindRenderTargets(&list_);
    DxCommandList_AppendUnbindRenderTargets(&list_);
    Run();
    EXPECT_EQ(d3d11::CallCount(Method::kClearState), 1u);
    EXPECT_EQ(d3d11::CallCount(Method::kIASetInputLayout), 1u);
    EXPECT_EQ(d3d11::CallCount(Method::kPSSetShader), 1u);
    EXPECT_EQ(d3d11::CallCount(Method::kOMSetRenderTargets), 2u) << "set, then the first unbind only";
}

TEST_F(DxExecuteTest, UnorderedAccessViewsStartAtSlotEightAndNullWhatWasBound) {
    std::vector<d3d11::ID3D11UnorderedAccessView*> uavs;
    for (int i = 0; i < 5; ++i) uavs.push_back(Uav());
    DxCommandList_AppendUnorderedAccessViews(&list_, kDxStageCompute, uavs.data(), 5);
    // The shorter table must also cover the slots the longer one used. Starting at 8, five slots
    // go out again: two views and then nulls in 10, 11 and 12.
    DxCommandList_AppendUnorderedAccessViews(&list_, kDxStageCompute, uavs.data(), 2);
    DxCommandList_AppendUnorderedAccessViews(&list_, kDxStageVertex, uavs.data(), 2);
    DxCommandList_AppendClearUnorderedAccessViews(&list_, kDxStageCompute);
    DxCommandList_AppendClearUnorderedAccessViews(&list_, kDxStageCompute);
    Run();
    const auto calls = Calls(Method::kCSSetUnorderedAccessViews);
    ASSERT_EQ(calls.size(), 3u) << "the vertex stage makes no call, the second clear finds nothing bound";
    EXPECT_EQ(calls[0].args[0], 8u);
    EXPECT_EQ(calls[0].args[1], 5u);
    EXPECT_EQ(calls[1].args[0], 8u);
    EXPECT_EQ(calls[1].args[1], 5u) << "two views after five: five slots, the last three null";
    // The clear covers the two views bound last, not the five from before.
    EXPECT_EQ(calls[2].args[1], 2u);
    // The count returns to zero, which is why the second clear makes no call.
    EXPECT_EQ(DxExecutor_Shadow().uavCount[kDxStageCompute], 0u);
}

TEST_F(DxExecuteTest, ViewportSetsTheScissorTruncated) {
    // Position and size are cut to whole numbers before they are added: right is 0 + 100 = 100 and
    // bottom is 1 + 50 = 51. Adding first would give 101.2 and 52.1, so 101 and 52.
    DxCommandList_AppendViewport(&list_, {0.5f, 1.9f, 100.7f, 50.2f, 0.0f, 1.0f});
    Run();
    const d3d11::D3D11_RECT& scissor = context_->State().scissors[0];
    EXPECT_EQ(scissor.left, 0);
    EXPECT_EQ(scissor.top, 1);
    EXPECT_EQ(scissor.right, 100);
    EXPECT_EQ(scissor.bottom, 51);
}

TEST_F(DxExecuteTest, UnknownKindsAreSkippedByTheirHeaderAndEmptyListsDoNothing) {
    // The counter runs on across lists, so the test compares differences.
    const uint64_t skippedBefore = DxExecutor_SkippedPackets();
    Run(); // empty list
    EXPECT_TRUE(d3d11::GetCallLog().empty());
    // The executor can step over a kind it does not know because the header carries the packet's
    // size, here 16 bytes. The flush recorded last shows that it landed on the right packet.
    DxCommandList_AppendRaw(&list_, 0x23, kDxStageNone, 16); // unassigned, header only
    DxCommandList_AppendRaw(&list_, 0x01, kDxStageNone, 16);
    DxCommandList_AppendRaw(&list_, 0xEE, 0x07, 16);
    DxCommandList_AppendFlush(&list_);
    Run();
    EXPECT_EQ(DxExecutor_SkippedPackets() - skippedBefore, 3u);
    EXPECT_EQ(d3d11::CallCount(Method::kFlush), 1u) << "the packets after them still execute";
}

TEST_F(DxExecuteTest, ReadBacksTakeTheLastSourceAndNeverReadPastIt) {
    using namespace d3d11;
    uint8_t volume[16];
    // The bytes run from 1 to 16, so a wrong row or slice offset would show in the comparison.
    for (int i = 0; i < 16; ++i) volume[i] = static_cast<uint8_t>(i + 1);
    D3D11_TEXTURE3D_DESC desc3{4, 2, 2, 1, dxgi::DXGI_FORMAT_R8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    // Rows are 4 bytes apart and slices 8, so two slices of two rows fill the 16 bytes exactly.
    D3D11_SUBRESOURCE_DATA initial3{volume, 4, 8};
    ID3D11Texture3D* slices = nullptr;
    ASSERT_EQ(device_->CreateTexture3D(&desc3, &initial3, &slices), dxgi::S_OK);
    Own(slices);
    // Created without initial data, so the expected bytes can come only from the volume.
    ID3D11Texture2D* rows = Texture2D(4, 2, dxgi::DXGI_FORMAT_R8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);

    uint8_t out[16] = {};
    DxReadBackDesc both{out, 0, 4, 8, 4, 2, 2, nullptr, nullptr, rows, slices};
    DxCommandList_AppendReadBack(&list_, both);
    Run();
    EXPECT_EQ(std::memcmp(out, volume, 16), 0) << "the slice source wins over the row source";
    // One unmap shows that the source that lost was not mapped at all.
    EXPECT_EQ(CallCount(Method::kUnmap), 1u);

    // A flat read larger than the buffer, and rows past the texture: nothing is read past them.
    const uint8_t bytes[16] = {9, 9, 9, 9};
    ID3D11Buffer* flat = Buffer(16, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, 0, 0, bytes);
    const uint64_t failedBefore = DxExecutor_FailedReadBacks();
    uint8_t big[64] = {};
    // Asks for 64 bytes of a 16-byte buffer.
    DxCommandList_AppendReadBack(&list_, {big, 64, 0, 0, 0, 0, 0, flat, nullptr, nullptr, nullptr});
    // Asks for five rows of a texture that has two.
    DxCommandList_AppendReadBack(&list_, {big, 0, 4, 0, 4, 5, 0, nullptr, nullptr, rows, nullptr});
    // Uses the second flat source field and asks for exactly the buffer's 16 bytes.
    DxCommandList_AppendReadBack(&list_, {big, 16, 0, 0, 0, 0, 0, nullptr, flat, nullptr, nullptr});
    Run();
    EXPECT_EQ(DxExecutor_FailedReadBacks() - failedBefore, 2u);
    EXPECT_EQ(big[0], 9) << "the fitting flat read still lands";
    // The two refused reads had already mapped their source, so they must unmap it as well: 2 + 1
    // = 3.
    EXPECT_EQ(CallCount(Method::kUnmap), 3u);

    // A source that cannot be mapped for reading: no copy, no unmap of what was never mapped.
    ID3D11Buffer* gpuOnly = Buffer(16, D3D11_BIND_SHADER_RESOURCE);
    DxCommandList_AppendReadBack(&list_, {big, 16, 0, 0, 0, 0, 0, gpuOnly, nullptr, nullptr, nullptr});
    Run();
    EXPECT_EQ(CallCount(Method::kUnmap), 0u);
    // Measured from the same starting count as before: two refusals plus this one.
    EXPECT_EQ(DxExecutor_FailedReadBacks() - failedBefore, 3u);
}

TEST_F(DxExecuteTest, MapWriteCopiesTheRecordedBytesAndCallbacksRunInOrder) {
    using namespace d3d11;
    ID3D11Buffer* dynamic = Buffer(16, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE);
    // The dynamic buffer is open to CPU writes only, so its content is copied to a staging buffer
    // that can be read.
    ID3D11Buffer* staging = Buffer(16, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
    uint32_t source[4] = {1, 2, 3, 4};
    DxCommandList_AppendMapWrite(&list_, dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, source, sizeof(source));
    source[0] = 99; // recorded bytes were copied
    DxCommandList_AppendCopyResource(&list_, staging, dynamic);
    // Static, because the callback lambda has no captures and so could not reach a local vector.
    // It is cleared since it survives a repeated run of the test.
    static std::vector<int> order;
    order.clear();
    // The pointer is recorded as it is and read during Run, so source must still exist then. It
    // points at the second element, which holds 2.
    DxCommandList_AppendCallback(&list_, [](void* arg) { order.push_back(*static_cast<int*>(arg)); }, &source[1]);
    // A null callback must be passed over without stopping the packets behind it.
    DxCommandList_AppendCallback(&list_, nullptr, nullptr);
    uint32_t out[4] = {};
    // Recorded after the copy, as packets execute in order; read earlier, the staging buffer would
    // not hold the data yet.
    DxCommandList_AppendReadBack(&list_, {out, 16, 0, 0, 0, 0, 0, staging, nullptr, nullptr, nullptr});
    Run();
    // 1 and not 99: the map-write packet took its bytes when it was recorded.
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[3], 4u);
    EXPECT_EQ(order, std::vector<int>{2});
}

TEST_F(DxExecuteTest, MinimumLodRequestsApplyInOrderAfterThePresent) {
    DxBufferQueue queue;
    // Four mip levels make 3 the highest level, so the requests below stay in range.
    d3d11::ID3D11Texture2D* texture = Texture2D(8, 8, dxgi::DXGI_FORMAT_R8G8B8A8_UNORM, d3d11::D3D11_BIND_SHADER_RESOURCE,
                                               d3d11::D3D11_USAGE_DEFAULT, 0, 4);
    queue.RequestMinLod(texture, 1.0f);
    queue.RequestMinLod(texture, 3.0f);
    // A request alone does not touch the context; the change waits for ApplyPending.
    EXPECT_EQ(context_->GetResourceMinLOD(texture), 0.0f);
    queue.ApplyPending(context_);
    EXPECT_EQ(context_->GetResourceMinLOD(texture), 3.0f) << "applied in request order";
    EXPECT_EQ(queue.Queued(), 0u);
    // Going from 3 down to 2 shows that the latest request wins, not the largest.
    queue.RequestMinLod(texture, 2.0f);
    queue.ApplyPending(context_);
    EXPECT_EQ(context_->GetResourceMinLOD(texture), 2.0f);
}

} // namespace
