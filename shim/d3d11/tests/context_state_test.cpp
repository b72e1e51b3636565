// The context's bindings, the hazard rule, the checks of draws and dispatches, their snapshots,
// CPU programs, queries and the one-thread rule.
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <cstring>
#include <functional>
#include <thread>

namespace d3d11::testing {
namespace {

TEST_F(DeviceTest, BindingAnOutputUnbindsTheSameSubresourcesAsInputs) {
    ID3D11Texture2D* texture =
        Texture2D(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM,
                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                  D3D11_USAGE_DEFAULT, 0, 2);
    auto* input = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(texture, nullptr, v); });
    auto* target = MakeView<ID3D11RenderTargetView>(
        [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(texture, nullptr, v); });
    context_->PSSetShaderResources(3, 1, &input);
    context_->VSSetShaderResources(0, 1, &input);
    context_->OMSetRenderTargets(1, &target, nullptr);
    EXPECT_EQ(context_->State().stages[kStagePixel].resources[3], nullptr);
    EXPECT_EQ(context_->State().stages[kStageVertex].resources[0], nullptr);
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kWarning), 2u);
    context_->PSSetShaderResources(3, 1, &input); // still an output: bound as null
    EXPECT_EQ(context_->State().stages[kStagePixel].resources[3], nullptr);
    context_->OMSetRenderTargets(0, nullptr, nullptr);

    // Mip 0 read while mip 1 is written is no hazard.
    D3D11_SHADER_RESOURCE_VIEW_DESC top{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
    top.Texture2D = {0, 1};
    auto* mip0 = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(texture, &top, v); });
    D3D11_UNORDERED_ACCESS_VIEW_DESC next{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_UAV_DIMENSION_TEXTURE2D, {}};
    next.Texture2D = {1};
    auto* mip1 = MakeView<ID3D11UnorderedAccessView>(
        [&](ID3D11UnorderedAccessView** v) { return device_->CreateUnorderedAccessView(texture, &next, v); });
    context_->CSSetShaderResources(0, 1, &mip0);
    context_->CSSetUnorderedAccessViews(0, 1, &mip1, nullptr);
    EXPECT_EQ(context_->State().stages[kStageCompute].resources[0], mip0);

    // A read-only depth view and a shader view of the same depth buffer live side by side.
    ID3D11Texture2D* depth =
        Texture2D(8, 8, DXGI_FORMAT_R32_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{
        DXGI_FORMAT_D32_FLOAT, D3D11_DSV_DIMENSION_TEXTURE2D, D3D11_DSV_READ_ONLY_DEPTH, {}};
    auto* readOnly = MakeView<ID3D11DepthStencilView>(
        [&](ID3D11DepthStencilView** v) { return device_->CreateDepthStencilView(depth, &dsv, v); });
    dsv.Flags = 0;
    auto* writable = MakeView<ID3D11DepthStencilView>(
        [&](ID3D11DepthStencilView** v) { return device_->CreateDepthStencilView(depth, &dsv, v); });
    D3D11_SHADER_RESOURCE_VIEW_DESC read{DXGI_FORMAT_R32_FLOAT, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
    read.Texture2D = {0, 1};
    auto* depthInput = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(depth, &read, v); });
    context_->PSSetShaderResources(0, 1, &depthInput);
    context_->OMSetRenderTargets(0, nullptr, readOnly);
    EXPECT_EQ(context_->State().stages[kStagePixel].resources[0], depthInput);
    context_->OMSetRenderTargets(0, nullptr, writable);
    EXPECT_EQ(context_->State().stages[kStagePixel].resources[0], nullptr);
}

TEST_F(DeviceTest, SlotLimitsAcceptTheLastSlotAndDropOneMore) {
    ID3D11Texture2D* texture = Texture2D(4, 4, DXGI_FORMAT_R8_UNORM);
    auto* view = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(texture, nullptr, v); });
    ID3D11ShaderResourceView* two[2] = {view, view};
    context_->PSSetShaderResources(127, 1, &view);
    EXPECT_EQ(context_->State().stages[kStagePixel].resources[127], view);
    context_->PSSetShaderResources(127, 2, two);
    ID3D11Buffer* constants = Buffer(16, D3D11_BIND_CONSTANT_BUFFER);
    context_->VSSetConstantBuffers(13, 1, &constants);
    context_->VSSetConstantBuffers(14, 1, &constants);
    context_->CSSetUnorderedAccessViews(64, 1, nullptr, nullptr);
    EXPECT_EQ(context_->State().stages[kStageVertex].constantBuffers[13], constants);
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kError), 3u);
    EXPECT_EQ(CallCount(Method::kPSSetShaderResources), 2u);
}

TEST_F(DeviceTest, DrawsAndDispatchesWithInconsistentStateAreDropped) {
    ID3D11VertexShader* vertexShader = VertexShader({"POSITION"});
    ID3D11ComputeShader* computeShader = ComputeShader();
    ID3D11Buffer* plain = Buffer(64, D3D11_BIND_SHADER_RESOURCE);
    struct Case {
        const char* what;
        std::function<void()> call;
        uint64_t draws;
        uint64_t dispatches;
    };
    const Case cases[] = {
        {"no topology", [&] { context_->Draw(3, 0); }, 0, 0},
        {"no vertex shader",
         [&] {
             context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
             context_->Draw(3, 0);
         },
         0, 0},
        {"vertex inputs without a layout",
         [&] {
             context_->VSSetShader(vertexShader, nullptr, 0);
             context_->Draw(3, 0);
         },
         0, 0},
        {"indirect arguments in a plain buffer", [&] { context_->DrawInstancedIndirect(plain, 0); }, 0, 0},
        {"no compute shader", [&] { context_->Dispatch(1, 1, 1); }, 0, 0},
        {"65536 groups",
         [&] {
             context_->CSSetShader(computeShader, nullptr, 0);
             context_->Dispatch(65536, 1, 1);
         },
         0, 0},
        {"65535 groups", [&] { context_->Dispatch(65535, 1, 1); }, 0, 1},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(context_->ExecutedDraws(), c.draws) << c.what;
        EXPECT_EQ(context_->ExecutedDispatches(), c.dispatches) << c.what;
    }
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kError), 6u);
    EXPECT_EQ(CallCount(Method::kDraw), 3u); // counted whether or not they ran
}

TEST_F(DeviceTest, DrawsAreLoggedWithASnapshotOfTheBoundStateAndIndirectArguments) {
    SetCallLogging(true);
    ID3D11VertexShader* vertexShader = VertexShader();
    ID3D11PixelShader* pixelShader = PixelShader();
    ID3D11Texture2D* texture = Texture2D(4, 4, DXGI_FORMAT_R8_UNORM);
    auto* view = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(texture, nullptr, v); });
    const UINT arguments[8] = {6, 2, 0, 0};
    ID3D11Buffer* indirect = Buffer(32, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0,
                                    D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 0, arguments);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context_->VSSetShader(vertexShader, nullptr, 0);
    context_->PSSetShader(pixelShader, nullptr, 0);
    context_->Draw(4, 0);
    context_->Draw(4, 0);
    context_->PSSetShaderResources(2, 1, &view);
    context_->DrawInstancedIndirect(indirect, 0);
    context_->DrawInstancedIndirect(indirect, 20); // arguments past the end: dropped

    std::vector<CallRecord> draws;
    for (const CallRecord& record : GetCallLog())
        if (record.method == Method::kDraw || record.method == Method::kDrawInstancedIndirect)
            draws.push_back(record);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].snapshot, draws[1].snapshot); // unchanged state, one snapshot
    EXPECT_NE(draws[1].snapshot, draws[2].snapshot);
    EXPECT_EQ(draws[2].args[2], 6u);
    EXPECT_EQ(draws[2].args[3], 2u);
    DrawSnapshot snapshot;
    ASSERT_TRUE(GetDrawSnapshot(draws[2].snapshot, &snapshot));
    EXPECT_EQ(snapshot.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(snapshot.shaders[kStageVertex], vertexShader->LayerId());
    EXPECT_EQ(snapshot.shaders[kStagePixel], pixelShader->LayerId());
    ASSERT_EQ(snapshot.resources[kStagePixel].size(), 1u);
    EXPECT_EQ(snapshot.resources[kStagePixel][0].slot, 2u);
    EXPECT_EQ(snapshot.resources[kStagePixel][0].id, view->LayerId());
    SetCallLogging(false);
}

TEST_F(DeviceTest, CpuProgramsDrawAFullScreenPicture) {
    ID3D11Texture2D* picture =
        Texture2D(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    ID3D11Texture2D* copy = Texture2D(8, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    auto* pictureTarget = MakeView<ID3D11RenderTargetView>(
        [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(picture, nullptr, v); });
    auto* pictureInput = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(picture, nullptr, v); });
    auto* copyTarget = MakeView<ID3D11RenderTargetView>(
        [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(copy, nullptr, v); });
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ID3D11Buffer* colour = Buffer(16, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, red);

    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(VertexShader(), nullptr, 0);
    context_->PSSetShader(PixelShader(kCpuProgramFill), nullptr, 0);
    context_->PSSetConstantBuffers(0, 1, &colour);
    context_->OMSetRenderTargets(1, &pictureTarget, nullptr);
    const D3D11_VIEWPORT left{0, 0, 2, 2, 0, 1}; // the left half only
    context_->RSSetViewports(1, &left);
    context_->Draw(3, 0);
    EXPECT_EQ(picture->ElementAt(0, 1, 1, 0)[0], 0xFF);
    EXPECT_EQ(picture->ElementAt(0, 2, 1, 0)[0], 0x00);

    // Copy the picture, scaled to twice its size, into a target of another channel order.
    context_->OMSetRenderTargets(1, &copyTarget, nullptr);
    context_->PSSetShader(PixelShader(kCpuProgramCopy), nullptr, 0);
    context_->PSSetShaderResources(0, 1, &pictureInput);
    context_->RSSetViewports(0, nullptr);
    context_->Draw(3, 0);
    const uint8_t redBgra[4] = {0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(copy->ElementAt(0, 3, 3, 0), redBgra, 4), 0);
    EXPECT_EQ(copy->ElementAt(0, 4, 0, 0)[2], 0x00);

    // A same-format copy of the same size moves the picture's bytes as they are, row by row.
    ID3D11Texture2D* same = Texture2D(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    auto* sameTarget = MakeView<ID3D11RenderTargetView>(
        [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(same, nullptr, v); });
    for (UINT x = 0; x < 4; ++x)
        picture->ElementAt(0, x, 1, 0)[1] = static_cast<uint8_t>(0x10 * x + 3); // not one value a row
    context_->OMSetRenderTargets(1, &sameTarget, nullptr);
    context_->Draw(3, 0);
    for (UINT y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(same->ElementAt(0, 0, y, 0), picture->ElementAt(0, 0, y, 0), 16), 0) << y;
}

TEST_F(DeviceTest, QueriesAnswerOnceEnded) {
    ID3D11Query* timestamps[2] = {};
    ID3D11Query* disjoint = nullptr;
    D3D11_QUERY_DESC desc{D3D11_QUERY_TIMESTAMP, 0};
    ASSERT_EQ(device_->CreateQuery(&desc, &timestamps[0]), S_OK);
    ASSERT_EQ(device_->CreateQuery(&desc, &timestamps[1]), S_OK);
    desc.Query = D3D11_QUERY_TIMESTAMP_DISJOINT;
    ASSERT_EQ(device_->CreateQuery(&desc, &disjoint), S_OK);
    Own(timestamps[0]);
    Own(timestamps[1]);
    Own(disjoint);
    UINT64 ticks[2] = {};
    EXPECT_EQ(context_->GetData(timestamps[0], &ticks[0], 8, 0),
              dxgi::DXGI_ERROR_INVALID_CALL); // never issued
    context_->Begin(disjoint);
    EXPECT_EQ(context_->GetData(disjoint, nullptr, 0, 0), S_FALSE);
    context_->End(timestamps[0]);
    context_->End(timestamps[1]);
    context_->End(disjoint);
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT frequency{};
    ASSERT_EQ(context_->GetData(disjoint, &frequency, sizeof(frequency), 0), S_OK);
    EXPECT_EQ(frequency.Frequency, kTimestampFrequency);
    EXPECT_FALSE(frequency.Disjoint);
    ASSERT_EQ(context_->GetData(timestamps[0], &ticks[0], 8, 0), S_OK);
    ASSERT_EQ(context_->GetData(timestamps[1], &ticks[1], 8, 0), S_OK);
    EXPECT_LE(ticks[0], ticks[1]);
    EXPECT_EQ(context_->GetData(timestamps[0], &ticks[0], 4, 0), E_INVALIDARG);
}

TEST_F(DeviceTest, ASecondThreadInsideTheContextIsReportedAsCorruption) {
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(VertexShader(), nullptr, 0);
    HoldCalls(Method::kDraw);
    std::thread render([&] { context_->Draw(3, 0); });
    ASSERT_TRUE(WaitForHeldCall(Method::kDraw, 5000));
    context_->Flush(); // while the render thread is inside Draw
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kCorruption), 1u);
    ReleaseHeldCalls(Method::kDraw);
    render.join();
    context_->Flush(); // one at a time again
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kCorruption), 1u);
    EXPECT_EQ(context_->ExecutedDraws(), 1u);
}

} // namespace
} // namespace d3d11::testing
