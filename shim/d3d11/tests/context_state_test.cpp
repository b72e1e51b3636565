// The context's bindings, the hazard rule, the checks of draws and dispatches, their snapshots,
// CPU programs, queries and the one-thread rule.
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace d3d11::testing {
namespace {

// Three hazard cases share this test: views that overlap, views of different mips, and depth views
// that differ by the read-only flag. In each one the input is bound first and the output second,
// because it is the arrival of the output that has to clear the input slot. The result is read
// from State(), which shows what the context holds and not what the caller passed.
TEST_F(DeviceTest, BindingAnOutputUnbindsTheSameSubresourcesAsInputs) {
    ID3D11Texture2D* texture =
        Texture2D(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM,
                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                  D3D11_USAGE_DEFAULT, 0, 2);
    // A null description makes the shader view span both mips, while the target view below takes
    // mip 0, so the two views are different objects that overlap in one subresource. The rule
    // therefore has to compare subresources, not view pointers.
    auto* input = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(texture, nullptr, v); });
    auto* target = MakeView<ID3D11RenderTargetView>(
        [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(texture, nullptr, v); });
    context_->PSSetShaderResources(3, 1, &input);
    context_->VSSetShaderResources(0, 1, &input);
    context_->OMSetRenderTargets(1, &target, nullptr);
    EXPECT_EQ(context_->State().stages[kStagePixel].resources[3], nullptr);
    EXPECT_EQ(context_->State().stages[kStageVertex].resources[0], nullptr);
    // One warning comes for each slot that was cleared: pixel slot 3 and vertex slot 0.
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kWarning), 2u);
    context_->PSSetShaderResources(3, 1, &input); // still an output: bound as null
    EXPECT_EQ(context_->State().stages[kStagePixel].resources[3], nullptr);
    // Mip 0 has to stop being a render target here, otherwise the mip 0 view bound further down
    // would be turned into null by the rule just tested.
    context_->OMSetRenderTargets(0, nullptr, nullptr);

    // Mip 0 read while mip 1 is written is no hazard.
    D3D11_SHADER_RESOURCE_VIEW_DESC top{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
    // The pair is first mip and mip count, so {0, 1} is mip 0 alone. The single number in the
    // unordered access view below is its mip, 1, which leaves no shared subresource.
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
    // The storage is R32_TYPELESS so that one texture can be seen as D32_FLOAT by the depth views
    // and as R32_FLOAT by the shader view.
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{
        DXGI_FORMAT_D32_FLOAT, D3D11_DSV_DIMENSION_TEXTURE2D, D3D11_DSV_READ_ONLY_DEPTH, {}};
    auto* readOnly = MakeView<ID3D11DepthStencilView>(
        [&](ID3D11DepthStencilView** v) { return device_->CreateDepthStencilView(depth, &dsv, v); });
    // Clearing the flag is the one change between the two depth views, so the different outcomes
    // below can come from nothing else.
    dsv.Flags = 0;
    auto* writable = MakeView<ID3D11DepthStencilView>(
        [&](ID3D11DepthStencilView** v) { return device_->CreateDepthStencilView(depth, &dsv, v); });
    D3D11_SHADER_RESOURCE_VIEW_DESC read{DXGI_FORMAT_R32_FLOAT, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
    read.Texture2D = {0, 1};
    auto* depthInput = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(depth, &read, v); });
    // The input is bound once and must survive the read-only view. The writable view then replaces
    // that one on the same subresource and must clear the slot.
    context_->PSSetShaderResources(0, 1, &depthInput);
    context_->OMSetRenderTargets(0, nullptr, readOnly);
    EXPECT_EQ(context_->State().stages[kStagePixel].resources[0], depthInput);
    context_->OMSetRenderTargets(0, nullptr, writable);
    EXPECT_EQ(context_->State().stages[kStagePixel].resources[0], nullptr);
}

// The limits are 128 shader resources, 14 constant buffers and, at feature level 11_1, 64
// unordered access views. Slots count from 0, so the last valid ones are 127, 13 and 63.
TEST_F(DeviceTest, SlotLimitsAcceptTheLastSlotAndDropOneMore) {
    ID3D11Texture2D* texture = Texture2D(4, 4, DXGI_FORMAT_R8_UNORM);
    auto* view = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(texture, nullptr, v); });
    ID3D11ShaderResourceView* two[2] = {view, view};
    context_->PSSetShaderResources(127, 1, &view);
    EXPECT_EQ(context_->State().stages[kStagePixel].resources[127], view);
    // Start 127 with two views would reach slot 128: 127 + 2 = 129 is more than 128. The start
    // slot alone is valid, so the check has to use start plus count.
    context_->PSSetShaderResources(127, 2, two);
    ID3D11Buffer* constants = Buffer(16, D3D11_BIND_CONSTANT_BUFFER);
    context_->VSSetConstantBuffers(13, 1, &constants);
    context_->VSSetConstantBuffers(14, 1, &constants);
    // Slot 64 is one past the last. No view array is needed because the slot range is already
    // enough to refuse the call.
    context_->CSSetUnorderedAccessViews(64, 1, nullptr, nullptr);
    EXPECT_EQ(context_->State().stages[kStageVertex].constantBuffers[13], constants);
    // The three errors are the two-view call, constant buffer slot 14 and unordered access slot
    // 64. The calls that fit add none.
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kError), 3u);
    // Both pixel shader calls are counted, the refused one too, because the counter tracks calls
    // made and not bindings changed.
    EXPECT_EQ(CallCount(Method::kPSSetShaderResources), 2u);
}

// The cases build on each other: each one leaves its bindings in place for the next, so a draw
// gets one step closer to being valid every time. Reordering them, or running one alone, changes
// which check refuses the call.
TEST_F(DeviceTest, DrawsAndDispatchesWithInconsistentStateAreDropped) {
    // The shader declares a POSITION input on purpose. With no declared input it would need no
    // layout, and the third case would have nothing to refuse.
    ID3D11VertexShader* vertexShader = VertexShader({"POSITION"});
    ID3D11ComputeShader* computeShader = ComputeShader();
    // The buffer is large enough for the arguments at offset 0, and what it lacks is the
    // D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS flag.
    ID3D11Buffer* plain = Buffer(64, D3D11_BIND_SHADER_RESOURCE);
    struct Case {
        const char* what;
        std::function<void()> call;
        // Both numbers are running totals expected after the case, not what the case adds. A new
        // case that executes raises the totals of all the cases after it.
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
             // The compute shader is set here and stays for the last case. The limit is 65535
             // groups in each dimension, so this call is one over and the next sits exactly on it.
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
    // Six of the seven cases are refused with one error each, and the last one runs.
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kError), 6u);
    // The first three cases call Draw. The indirect draw is counted under its own method.
    EXPECT_EQ(CallCount(Method::kDraw), 3u); // counted whether or not they ran
}

TEST_F(DeviceTest, DrawsAreLoggedWithASnapshotOfTheBoundStateAndIndirectArguments) {
    SetCallLogging(true);
    ID3D11VertexShader* vertexShader = VertexShader();
    ID3D11PixelShader* pixelShader = PixelShader();
    ID3D11Texture2D* texture = Texture2D(4, 4, DXGI_FORMAT_R8_UNORM);
    auto* view = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(texture, nullptr, v); });
    // The first four words are vertex count 6, instance count 2, first vertex 0 and first instance
    // 0. The other four are zero and fill the buffer to 32 bytes.
    const UINT arguments[8] = {6, 2, 0, 0};
    ID3D11Buffer* indirect = Buffer(32, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0,
                                    D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 0, arguments);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context_->VSSetShader(vertexShader, nullptr, 0);
    context_->PSSetShader(pixelShader, nullptr, 0);
    context_->Draw(4, 0);
    context_->Draw(4, 0);
    // Binding a view between the draws changes the state, so the next draw must get a snapshot of
    // its own.
    context_->PSSetShaderResources(2, 1, &view);
    context_->DrawInstancedIndirect(indirect, 0);
    // A draw reads 16 bytes of arguments, and 20 + 16 = 36 goes beyond the 32 bytes of the buffer.
    context_->DrawInstancedIndirect(indirect, 20); // arguments past the end: dropped

    std::vector<CallRecord> draws;
    // The log also holds the state-setting calls, so only the two draw methods are kept, in call
    // order.
    for (const CallRecord& record : GetCallLog())
        if (record.method == Method::kDraw || record.method == Method::kDrawInstancedIndirect)
            draws.push_back(record);
    // Two direct draws and one indirect draw remain. The refused indirect draw left no record,
    // although the call itself was made.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].snapshot, draws[1].snapshot); // unchanged state, one snapshot
    EXPECT_NE(draws[1].snapshot, draws[2].snapshot);
    // The counts logged for an indirect draw are the ones read from the argument buffer, 6
    // vertices and 2 instances, so the log can be understood without the buffer's contents.
    EXPECT_EQ(draws[2].args[2], 6u);
    EXPECT_EQ(draws[2].args[3], 2u);
    DrawSnapshot snapshot;
    ASSERT_TRUE(GetDrawSnapshot(draws[2].snapshot, &snapshot));
    EXPECT_EQ(snapshot.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // The snapshot identifies shaders and views by layer id and not by pointer, so the comparison
    // goes through LayerId().
    EXPECT_EQ(snapshot.shaders[kStageVertex], vertexShader->LayerId());
    EXPECT_EQ(snapshot.shaders[kStagePixel], pixelShader->LayerId());
    // Bound slots alone are listed. A view in slot 2 gives one entry that carries its slot number,
    // not three entries with two empty ones.
    ASSERT_EQ(snapshot.resources[kStagePixel].size(), 1u);
    EXPECT_EQ(snapshot.resources[kStagePixel][0].slot, 2u);
    EXPECT_EQ(snapshot.resources[kStagePixel][0].id, view->LayerId());
    SetCallLogging(false);
}

// The observer sees every draw that runs, before its program writes, and no refused one; and
// every clear, copy and update that ran, after it wrote, with what it wrote and from what.
TEST_F(DeviceTest, TheDrawObserverSeesEachExecutedDrawBeforeItsProgramRunsAndEachWriteAfter) {
    // The test and the observer share this record through the user pointer. The lists grow in call
    // order, which is what the comparisons at the end rely on.
    struct Seen {
        std::vector<Method> methods;
        std::vector<UINT> counts; // the draw's count, or 0 for a dispatch
        std::vector<uint8_t> red; // the target's first red byte when the observer ran
        std::vector<Method> writes;
        std::vector<std::pair<const ID3D11Resource*, const ID3D11Resource*>> written; // to, from
        ID3D11Texture2D* picture = nullptr;
    } seen;
    // The lambda captures nothing, so it can convert to a plain function pointer, and everything
    // it needs has to come through the user argument.
    const auto observe = [](ID3D11DeviceContext&, Method method, const DrawArgs* draw, const WriteArgs* write,
                            void* user) {
        auto& s = *static_cast<Seen*>(user);
        // Writes must be sorted out first. They arrive with a null draw, as a dispatch does, and
        // would otherwise be recorded below as a dispatch with count 0.
        if (write != nullptr) {
            EXPECT_EQ(draw, nullptr);
            s.writes.push_back(method);
            s.written.emplace_back(write->destination, write->source);
            return;
        }
        s.methods.push_back(method);
        s.counts.push_back(draw != nullptr ? draw->count : 0u);
        // This reads the live texture while the call is still in progress, which is how the test
        // can tell whether the program has written yet.
        s.red.push_back(s.picture->ElementAt(0, 0, 0, 0)[0]);
    };
    // The picture has to be set before the first observed draw, since the observer reads through
    // it without a null check.
    seen.picture = Texture2D(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ID3D11Texture2D* copy = Texture2D(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ID3D11Texture2D* small = Texture2D(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    auto* target = MakeView<ID3D11RenderTargetView>([&](ID3D11RenderTargetView** v) {
        return device_->CreateRenderTargetView(seen.picture, nullptr, v);
    });
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ID3D11Buffer* colour = Buffer(16, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, red);
    // The pointer refers to a local variable, so the observer has to be removed before this
    // function ends.
    SetDrawObserver(observe, &seen);
    context_->ClearRenderTargetView(target, grey);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->Draw(3, 0); // no shaders: refused
    context_->VSSetShader(VertexShader(), nullptr, 0);
    context_->PSSetShader(PixelShader(kCpuProgramFill), nullptr, 0);
    context_->PSSetConstantBuffers(0, 1, &colour);
    context_->OMSetRenderTargets(1, &target, nullptr);
    context_->Draw(3, 0);
    context_->Draw(6, 0);
    context_->CSSetShader(ComputeShader(), nullptr, 0);
    context_->Dispatch(1, 1, 1);
    // At this point the picture holds the red of the two draws. The record must name the copy as
    // destination and the picture as source.
    context_->CopyResource(copy, seen.picture);
    context_->CopyResource(small, seen.picture);                          // shapes differ: refused
    context_->CopySubresourceRegion(small, 0, 0, 0, 0, copy, 0, nullptr); // reaches past: refused
    const uint32_t texel = 0x01020304u;
    // The small texture is one texel, so both pitches are 4 bytes. The next update writes a
    // buffer, which shows that buffers are reported like textures.
    context_->UpdateSubresource(small, 0, nullptr, &texel, 4, 4);
    context_->UpdateSubresource(colour, 0, nullptr, red, 0, 0);
    // The draw and the clear after this line are valid and do run. They must leave the lists as
    // they are, so the expected values below include neither.
    SetDrawObserver(nullptr, nullptr);
    context_->Draw(3, 0);
    context_->ClearRenderTargetView(target, red);
    EXPECT_EQ(seen.methods, (std::vector<Method>{Method::kDraw, Method::kDraw, Method::kDispatch}));
    EXPECT_EQ(seen.counts, (std::vector<UINT>{3, 6, 0}));
    // The clear stored 0.5 as 0x80, since 0.5 * 255 = 127.5 rounds up to 128. The second draw and
    // the dispatch already see the 0xFF written by the first draw.
    EXPECT_EQ(seen.red, (std::vector<uint8_t>{0x80, 0xFF, 0xFF})); // the first draw had not filled yet
    // One clear, one copy and two updates are expected. The two refused copies do not appear.
    EXPECT_EQ(seen.writes, (std::vector<Method>{Method::kClearRenderTargetView, Method::kCopyResource,
                                                Method::kUpdateSubresource, Method::kUpdateSubresource}));
    using Pair = std::pair<const ID3D11Resource*, const ID3D11Resource*>;
    // Clears and updates take their data from the caller and not from a resource, so their source
    // is null.
    EXPECT_EQ(seen.written,
              (std::vector<Pair>{
                  {seen.picture, nullptr}, {copy, seen.picture}, {small, nullptr}, {colour, nullptr}}));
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
    // The viewport is 2 by 2 in a picture 4 wide, so columns 0 and 1 are drawn and columns 2 and 3
    // keep their initial zeros.
    const D3D11_VIEWPORT left{0, 0, 2, 2, 0, 1}; // the left half only
    context_->RSSetViewports(1, &left);
    context_->Draw(3, 0);
    // Column 1 is the last one inside the viewport and column 2 the first one outside, so an error
    // of one texel at the edge would show.
    EXPECT_EQ(picture->ElementAt(0, 1, 1, 0)[0], 0xFF);
    EXPECT_EQ(picture->ElementAt(0, 2, 1, 0)[0], 0x00);

    // Copy the picture, scaled to twice its size, into a target of another channel order.
    context_->OMSetRenderTargets(1, &copyTarget, nullptr);
    context_->PSSetShader(PixelShader(kCpuProgramCopy), nullptr, 0);
    // The picture can be bound as an input because the line that set the copy target has just
    // replaced it as output. In the opposite order the hazard rule would bind null here.
    context_->PSSetShaderResources(0, 1, &pictureInput);
    // With no viewport set, the draw covers the whole target, here 8 by 4.
    context_->RSSetViewports(0, nullptr);
    context_->Draw(3, 0);
    const uint8_t redBgra[4] = {0x00, 0x00, 0xFF, 0xFF};
    // Texel (3, 3) comes from source texel (1, 1), as 3.5 / 2 = 1.75 falls in column 1 and row 1,
    // which is red. Texel (4, 0) comes from column 2, which was never drawn.
    EXPECT_EQ(std::memcmp(copy->ElementAt(0, 3, 3, 0), redBgra, 4), 0);
    EXPECT_EQ(copy->ElementAt(0, 4, 0, 0)[2], 0x00);

    // A same-format copy of the same size moves the picture's bytes as they are, row by row.
    ID3D11Texture2D* same = Texture2D(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    auto* sameTarget = MakeView<ID3D11RenderTargetView>(
        [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(same, nullptr, v); });
    // Row 1 gets the green values 0x03, 0x13, 0x23 and 0x33, so a copy that repeats one texel
    // along the row would fail.
    for (UINT x = 0; x < 4; ++x)
        picture->ElementAt(0, x, 1, 0)[1] = static_cast<uint8_t>(0x10 * x + 3); // not one value a row
    // The copy program, the picture as input and the empty viewport list are still set from the
    // draw before, so the target is all that changes.
    context_->OMSetRenderTargets(1, &sameTarget, nullptr);
    context_->Draw(3, 0);
    // Four texels of 4 bytes make 16 bytes a row. Comparing row by row leaves any padding between
    // rows out of the result.
    for (UINT y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(same->ElementAt(0, 0, y, 0), picture->ElementAt(0, 0, y, 0), 16), 0) << y;
}

// A copy from a cleared picture nothing drew into writes what the texel-by-texel copy writes,
// keeps the picture's known fill, and writes again once either side has been written.
TEST_F(DeviceTest, ACopyOfAClearedPictureMatchesTheTexelCopyAndWritesAgainAfterAWrite) {
    struct Case {
        const char* what;
        UINT program;
        DXGI_FORMAT to;
        float power;
    };
    // The three targets all use 4 bytes a texel, which texelsOf depends on. A case with a wider
    // format would need that helper changed.
    const Case cases[] = {
        {"same format", kCpuProgramCopy, DXGI_FORMAT_R8G8B8A8_UNORM, 1.0f},
        {"other format", kCpuProgramCopy, DXGI_FORMAT_B8G8R8A8_UNORM, 1.0f},
        {"gamma", kCpuProgramGamma, DXGI_FORMAT_R10G10B10A2_UNORM, 2.2f},
    };
    const float grey[4] = {0.5f, 0.25f, 0.75f, 1.0f};
    auto texelsOf = [](ID3D11Texture2D* texture) {
        // Reading goes through a pointer to const because asking for writable bytes ends a known
        // fill, and a helper that only looks must not alter what the test measures.
        const ID3D11Resource* readOnly = texture;
        const SubresourceLayout& layout = *texture->Layout(0);
        std::vector<uint8_t> bytes;
        for (UINT y = 0; y < layout.height; ++y)
            for (UINT x = 0; x < layout.width; ++x) {
                const uint8_t* at = readOnly->ElementAt(0, x, y, 0);
                bytes.insert(bytes.end(), at, at + 4);
            }
        return bytes;
    };
    for (const Case& c : cases) {
        ID3D11Texture2D* picture = Texture2D(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM,
                                             D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        auto* pictureTarget = MakeView<ID3D11RenderTargetView>(
            [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(picture, nullptr, v); });
        auto* pictureInput = MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
            return device_->CreateShaderResourceView(picture, nullptr, v);
        });
        ID3D11Texture2D* texel = Texture2D(4, 2, c.to, D3D11_BIND_RENDER_TARGET);
        ID3D11Texture2D* filled = Texture2D(4, 2, c.to, D3D11_BIND_RENDER_TARGET);
        auto* texelTarget = MakeView<ID3D11RenderTargetView>(
            [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(texel, nullptr, v); });
        auto* filledTarget = MakeView<ID3D11RenderTargetView>(
            [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(filled, nullptr, v); });
        const float constants[4] = {c.power, 0, 0, 0};
        ID3D11Buffer* power = Buffer(16, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, constants);
        // Each call sets the whole state again, so the copies differ in their target and in what
        // is known about the fills, and in nothing else.
        auto copyInto = [&](ID3D11RenderTargetView* target) {
            context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            context_->VSSetShader(VertexShader(), nullptr, 0);
            context_->PSSetShader(PixelShader(c.program), nullptr, 0);
            context_->PSSetConstantBuffers(0, 1, &power);
            context_->PSSetShaderResources(0, 1, &pictureInput);
            context_->OMSetRenderTargets(1, &target, nullptr);
            context_->RSSetViewports(0, nullptr);
            context_->Draw(3, 0);
            ID3D11RenderTargetView* none = nullptr;
            context_->OMSetRenderTargets(1, &none, nullptr);
        };
        // The texel copy: the picture's bytes written texel by texel, so that no fill is known.
        context_->ClearRenderTargetView(pictureTarget, grey);
        const std::vector<uint8_t> cleared = texelsOf(picture);
        // The same bytes are written back, so the picture looks exactly as before and only the
        // knowledge of its fill is gone. Texel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24.
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 4; ++x)
                std::memcpy(picture->ElementAt(0, x, y, 0), &cleared[(y * 4 + x) * 4], 4);
        uint8_t element[16];
        // KnownFill returns the element size in bytes, or 0 when no fill is known. It must be 0
        // here, or the expected bytes would come from the very path they are meant to check.
        ASSERT_EQ(picture->KnownFill(element), 0u) << c.what;
        copyInto(texelTarget);
        const std::vector<uint8_t> expected = texelsOf(texel);

        context_->ClearRenderTargetView(pictureTarget, grey);
        // The picture now has a known fill again, and the result must equal the texel copy above
        // byte for byte.
        copyInto(filledTarget);
        EXPECT_EQ(texelsOf(filled), expected) << c.what;
        EXPECT_EQ(picture->KnownFill(element), 4u) << c.what << ": reading the picture keeps its fill";
        // Neither side was written since the last copy. Whether or not this draw writes anything,
        // the target must still hold the same bytes.
        copyInto(filledTarget);
        EXPECT_EQ(texelsOf(filled), expected) << c.what;

        // The target written since: the copy writes it again.
        std::memset(filled->ElementAt(0, 2, 1, 0), 0x5A, 4);
        // If the layer took the target as already up to date, the 0x5A bytes in texel (2, 1) would
        // survive this draw.
        copyInto(filledTarget);
        EXPECT_EQ(texelsOf(filled), expected) << c.what << ": after a write to the target";
        // The picture written since: the copy follows it texel by texel.
        std::memset(picture->ElementAt(0, 1, 0, 0), 0, 4);
        // The earlier expected bytes no longer apply once the picture has a zeroed texel, so a
        // fresh texel copy is made for comparison.
        copyInto(filledTarget);
        copyInto(texelTarget);
        EXPECT_EQ(texelsOf(filled), texelsOf(texel)) << c.what << ": after a write to the picture";
        // Without this check, two targets that had both kept the old grey would still compare
        // equal.
        EXPECT_NE(texelsOf(filled), expected) << c.what;
    }
}

// The swap chain's flip exchanges bytes: each buffer's known fill goes with its bytes, so a
// clear of the flipped buffer with the other's element is still free, and any other is not.
TEST_F(DeviceTest, AFlipCarriesTheKnownFillsWithTheBytes) {
    ID3D11Texture2D* front = Texture2D(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ID3D11Texture2D* back = Texture2D(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    auto* frontView = MakeView<ID3D11RenderTargetView>(
        [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(front, nullptr, v); });
    auto* backView = MakeView<ID3D11RenderTargetView>(
        [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(back, nullptr, v); });
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    const uint8_t redBytes[4] = {0xFF, 0, 0, 0xFF};
    const uint8_t blueBytes[4] = {0, 0, 0xFF, 0xFF};
    context_->ClearRenderTargetView(frontView, red);
    context_->ClearRenderTargetView(backView, blue);
    front->SwapBytes(*back);
    uint8_t element[16];
    // The front was cleared red and the back blue, so after the swap the front must report the
    // blue element and the back the red one.
    ASSERT_EQ(front->KnownFill(element), 4u);
    EXPECT_EQ(std::memcmp(element, blueBytes, 4), 0);
    ASSERT_EQ(back->KnownFill(element), 4u);
    EXPECT_EQ(std::memcmp(element, redBytes, 4), 0);
    // The flipped front is written, then cleared blue again: the clear must write.
    std::memset(front->ElementAt(0, 1, 1, 0), 0, 4);
    // If the fill were still believed after the memset, this clear would be skipped as already
    // done and texel (1, 1) would stay zero.
    context_->ClearRenderTargetView(frontView, blue);
    const ID3D11Resource* readOnly = front;
    EXPECT_EQ(std::memcmp(readOnly->ElementAt(0, 1, 1, 0), blueBytes, 4), 0);
    // Mapped bytes can change behind the layer's back: the flip forgets both fills.
    back->SetMappedType(0, D3D11_MAP_WRITE);
    // Both buffers have a known fill at this point, the front from the clear above and the back
    // from the first swap. The zeros below are therefore the work of this swap. One mapped side is
    // enough to forget both.
    front->SwapBytes(*back);
    back->SetMappedType(0, 0);
    EXPECT_EQ(front->KnownFill(element), 0u);
    EXPECT_EQ(back->KnownFill(element), 0u);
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
    // Creating a query does not issue it. With no End so far there is no result to wait for, so
    // the answer is an error and not S_FALSE.
    EXPECT_EQ(context_->GetData(timestamps[0], &ticks[0], 8, 0),
              dxgi::DXGI_ERROR_INVALID_CALL); // never issued
    context_->Begin(disjoint);
    // A null pointer with size 0 only polls. The interval has begun but not ended, so the result
    // is still pending.
    EXPECT_EQ(context_->GetData(disjoint, nullptr, 0, 0), S_FALSE);
    // A timestamp query has no Begin and is issued by End alone. Both are ended inside the
    // disjoint interval, which supplies the frequency their ticks are measured in.
    context_->End(timestamps[0]);
    context_->End(timestamps[1]);
    context_->End(disjoint);
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT frequency{};
    ASSERT_EQ(context_->GetData(disjoint, &frequency, sizeof(frequency), 0), S_OK);
    EXPECT_EQ(frequency.Frequency, kTimestampFrequency);
    EXPECT_FALSE(frequency.Disjoint);
    ASSERT_EQ(context_->GetData(timestamps[0], &ticks[0], 8, 0), S_OK);
    ASSERT_EQ(context_->GetData(timestamps[1], &ticks[1], 8, 0), S_OK);
    // Equal values are allowed because both queries may end within the same tick.
    EXPECT_LE(ticks[0], ticks[1]);
    // A timestamp is 8 bytes, and a size of 4 is refused even though the result is ready.
    EXPECT_EQ(context_->GetData(timestamps[0], &ticks[0], 4, 0), E_INVALIDARG);
}

TEST_F(DeviceTest, ASecondThreadInsideTheContextIsReportedAsCorruption) {
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(VertexShader(), nullptr, 0);
    // The hold must be in place before the thread starts, or the draw could finish before the main
    // thread gets to call Flush.
    HoldCalls(Method::kDraw);
    std::thread render([&] { context_->Draw(3, 0); });
    ASSERT_TRUE(WaitForHeldCall(Method::kDraw, 5000));
    context_->Flush(); // while the render thread is inside Draw
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kCorruption), 1u);
    // The draw has to be released before the join, which would otherwise wait for a thread that
    // cannot continue.
    ReleaseHeldCalls(Method::kDraw);
    render.join();
    context_->Flush(); // one at a time again
    // The count stays at 1: using the context from two threads in turn is allowed, and only
    // overlapping calls are reported. The held draw also still runs to its end, as the last check
    // shows.
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kCorruption), 1u);
    EXPECT_EQ(context_->ExecutedDraws(), 1u);
}

} // namespace
} // namespace d3d11::testing

namespace d3d11::testing {
namespace {

// The built-in whole-draw programs cut their rectangle into bands over the layer's threads: a
// scaled copy into another format, the gamma copy and the fill write the same bytes at 1, 2, 4
// and 13 threads, over pictures large enough to be cut.
TEST_F(DeviceTest, WholeDrawProgramsWriteTheSameBytesAtAnyThreadCount) {
    // Neither 301 nor 157 divides evenly by 2, 4 or 13, so the bands cannot all be the same size
    // and an error in sharing out the remainder would show.
    constexpr UINT kW = 301, kH = 157;
    ID3D11Texture2D* picture =
        Texture2D(kW, kH, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    for (UINT y = 0; y < kH; ++y)
        for (UINT x = 0; x < kW; ++x) {
            uint8_t* texel = picture->ElementAt(0, x, y, 0);
            // Runs of one value (which the copies reuse) beside texels that change every step.
            texel[0] = static_cast<uint8_t>(x < 120 ? 40 : x * 7 + y);
            texel[1] = static_cast<uint8_t>(y * 3);
            texel[2] = static_cast<uint8_t>(x / 9);
            texel[3] = 255;
        }
    auto* input = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(picture, nullptr, v); });
    // The constant goes first in the buffer. It is the exponent for the gamma program and the red
    // value for the fill.
    struct Case {
        UINT program;
        DXGI_FORMAT to;
        UINT width, height;
        float constant;
    };
    // The copy goes from 301 by 157 to 250 by 190, so it shrinks in one direction and stretches in
    // the other. The other two cases keep the picture's size.
    const Case cases[] = {{kCpuProgramCopy, DXGI_FORMAT_B8G8R8A8_UNORM, 250, 190, 0.0f},
                          {kCpuProgramGamma, DXGI_FORMAT_R10G10B10A2_UNORM, kW, kH, 2.2f},
                          {kCpuProgramFill, DXGI_FORMAT_R16G16B16A16_FLOAT, kW, kH, 0.3f}};
    for (const Case& c : cases) {
        ID3D11Texture2D* target = Texture2D(c.width, c.height, c.to, D3D11_BIND_RENDER_TARGET);
        auto* view = MakeView<ID3D11RenderTargetView>(
            [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(target, nullptr, v); });
        const float constants[4] = {c.constant, 0.5f, 0.7f, 1.0f};
        ID3D11Buffer* block = Buffer(16, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, constants);
        std::vector<uint8_t> first;
        for (UINT threads : {1u, 2u, 4u, 13u}) {
            SetRasterThreads(threads);
            // The target is reset before each run. Without this a band skipped at 4 threads would
            // still hold the correct bytes from the run at 2 threads.
            std::memset(target->Bytes(), 0xAB, target->ByteSize());
            context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            context_->VSSetShader(VertexShader(), nullptr, 0);
            context_->PSSetShader(PixelShader(c.program), nullptr, 0);
            context_->PSSetConstantBuffers(0, 1, &block);
            context_->PSSetShaderResources(0, 1, &input);
            context_->OMSetRenderTargets(1, &view, nullptr);
            context_->RSSetViewports(0, nullptr);
            context_->Draw(3, 0);
            ID3D11RenderTargetView* none = nullptr;
            context_->OMSetRenderTargets(1, &none, nullptr);
            // The whole storage is compared, so a write outside the rectangle at one thread count
            // would show as well. The single-threaded run comes first and is the reference for the
            // rest.
            const std::vector<uint8_t> bytes(target->Bytes(), target->Bytes() + target->ByteSize());
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << "program " << c.program << " at " << threads << " threads";
        }
        // Identical runs prove nothing if none of them wrote, so one byte near the start must have
        // lost the 0xAB pattern. In the 8-byte fill format, byte 5 is the upper half of the first
        // texel's blue, and 0.7 is stored there as 0x399A, so the byte is 0x39.
        EXPECT_NE(first[5], 0xAB) << "program " << c.program << " wrote its target";
    }
    SetRasterThreads(0);
}

} // namespace
} // namespace d3d11::testing
