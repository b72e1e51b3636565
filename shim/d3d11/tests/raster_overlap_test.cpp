// Draws whose tiles still run when the call returns: the pool's launched runs, and a context whose
// state, buffers and views change between draws drawing the picture it draws when every draw
// ends before the next call.
#include "shim/d3d11/detail/raster_internal.h"
#include "shim/d3d11/sampling.h"
#include "shim/d3d11/tests/raster_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace d3d11::testing {
namespace {

TEST(RasterPoolLaunch, ALaunchedRunEndsBeforeAnyLaterRunStarts) {
    // Late helpers, a second thread's run and the owner's finish all meet the launched run: each
    // job runs once, and nothing of the later runs starts while a launched job still runs.
    constexpr UINT kSizes[] = {2, 40, 3, 200};
    int faults = 0;
    for (int round = 0; round < 400 && faults == 0; ++round) {
        const UINT jobs = kSizes[round % std::size(kSizes)];
        auto hits = std::make_unique<std::atomic<int>[]>(jobs);
        for (UINT i = 0; i < jobs; ++i) hits[i].store(0);
        std::atomic<int> launchedDone{0};
        const uint64_t run = detail::LaunchParallel(jobs, 8, [&](UINT job) {
            hits[job].fetch_add(1);
            launchedDone.fetch_add(1);
        });
        std::atomic<int> early{0};
        const auto later = [&] {
            detail::RunParallel(16, 8, [&](UINT) {
                if (launchedDone.load() != static_cast<int>(jobs)) early.fetch_add(1);
            });
        };
        if (round % 2 == 0) {
            std::thread other(later);
            other.join();
        } else {
            later();
        }
        detail::FinishParallel(run);
        detail::FinishParallel(run); // a finished run: at once
        if (early.load() != 0) ++faults;
        for (UINT i = 0; i < jobs; ++i)
            if (hits[i].load() != 1) ++faults;
    }
    EXPECT_EQ(faults, 0);
}

class RasterOverlapTest : public RasterTest {
public:
    static constexpr UINT kMixProgram = 210; // pixel: b0 x t0's texel at the pixel + b1
    static constexpr UINT kOffsetProgram =
        211; // vertex: x moved by the red of a texel of the vertex stage's t0

    static constexpr UINT kW = 512;
    static constexpr UINT kH = 384;

    static Float4 Constant(const PixelStageInput& in, UINT slot) {
        Float4 value{};
        if (ID3D11Buffer* buffer = in.bound.constantBuffers[slot]) std::memcpy(value.v, buffer->Bytes(), 16);
        return value;
    }
    static bool Mix(const PixelStageInput& in, PixelStageOutput& out) {
        const Float4 scale = Constant(in, 0);
        const Float4 add = Constant(in, 1);
        const int x = static_cast<int>(in.position[0]);
        const int y = static_cast<int>(in.position[1]);
        const Texel texel = Load(in.bound.resources[0], x % 8, y % 8, 0, 0);
        for (Float4& target : out.targets)
            for (int c = 0; c < 4; ++c) target.v[c] = scale.v[c] * texel[c] + add.v[c];
        return true;
    }
    static void Offset(const VertexStageInput& in, VertexStageOutput& out) {
        PassThrough(in, out);
        // The last texel: the last tile its draw runs.
        const Texel moved = Load(in.resources[0], kW - 1, kH - 1, 0, 0);
        out.position[0] += moved[0] * out.position[3];
    }

    void SetUp() override {
        RasterTest::SetUp();
        CpuStages stages;
        stages.vertex = &PassThrough;
        stages.pixel = &Mix;
        stages.varyingCount = 1;
        RegisterCpuStages(kMixProgram, stages);
        stages.vertex = &Offset;
        stages.pixel = &WriteColor;
        RegisterCpuStages(kOffsetProgram, stages);
    }

    void TearDown() override {
        context_->SetDrawOverlap(false);
        RasterTest::TearDown();
    }

    template <class Shader, class Create>
    Shader* MakeShader(D3D11_SHADER_VERSION_TYPE type, UINT program, std::vector<const char*> inputs,
                       Create create) {
        const std::vector<uint8_t> code = Bytecode(type, program, std::move(inputs));
        Shader* shader = nullptr;
        EXPECT_EQ(create(code, &shader), S_OK);
        return Own(shader);
    }

    // An 8 x 8 texture's view, unowned: the caller's reference is the only one to either.
    ID3D11ShaderResourceView* UnownedPattern(UINT seed) {
        std::vector<uint8_t> texels(8 * 8 * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>((i * 37 + seed * 101) & 0xFF);
        const D3D11_TEXTURE2D_DESC desc{
            8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
            0, 0};
        const D3D11_SUBRESOURCE_DATA data{texels.data(), 32, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture2D(&desc, &data, &texture), S_OK);
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(device_->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        texture->Release(); // the view keeps it
        return view;
    }
    ID3D11ShaderResourceView* Pattern(UINT seed) { return Own(UnownedPattern(seed)); }

    ID3D11ShaderResourceView* View(ID3D11Texture2D* texture) {
        return MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
            return device_->CreateShaderResourceView(texture, nullptr, v);
        });
    }

    void Fill(ID3D11Buffer* buffer, float r, float g, float b, float a) {
        const float value[4] = {r, g, b, a};
        context_->UpdateSubresource(buffer, 0, nullptr, value, 0, 0);
    }
};

// Every kind of change between two draws that the draw still running must not see, then a
// read-back right after the last draw: the bytes equal those of the same calls with no draw
// running past its call, at 1, 2, 4 and 13 threads.
TEST_F(RasterOverlapTest, StateChangedBetweenDrawsLeavesThePictureOfDrawsThatEndAtTheirCall) {
    ID3D11Texture2D* colour = nullptr;
    ID3D11RenderTargetView* target = Target(kW, kH, DXGI_FORMAT_R8G8B8A8_UNORM, &colour);
    ID3D11Texture2D* moverTexture = Texture2D(kW, kH, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                              D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    ID3D11RenderTargetView* mover = MakeView<ID3D11RenderTargetView>([&](ID3D11RenderTargetView** v) {
        return device_->CreateRenderTargetView(moverTexture, nullptr, v);
    });
    D3D11_TEXTURE2D_DESC readable{};
    colour->GetDesc(&readable);
    readable.Usage = D3D11_USAGE_STAGING;
    readable.BindFlags = 0;
    readable.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&readable, nullptr, &staging), S_OK);
    Own(staging);

    auto* vertexShader =
        MakeShader<ID3D11VertexShader>(D3D11_SHVER_VERTEX_SHADER, kColorProgram, {"POSITION", "COLOR"},
                                       [&](const std::vector<uint8_t>& c, ID3D11VertexShader** s) {
                                           return device_->CreateVertexShader(c.data(), c.size(), nullptr, s);
                                       });
    auto* offsetShader =
        MakeShader<ID3D11VertexShader>(D3D11_SHVER_VERTEX_SHADER, kOffsetProgram, {"POSITION", "COLOR"},
                                       [&](const std::vector<uint8_t>& c, ID3D11VertexShader** s) {
                                           return device_->CreateVertexShader(c.data(), c.size(), nullptr, s);
                                       });
    auto* mix = MakeShader<ID3D11PixelShader>(
        D3D11_SHVER_PIXEL_SHADER, kMixProgram, {}, [&](const std::vector<uint8_t>& c, ID3D11PixelShader** s) {
            return device_->CreatePixelShader(c.data(), c.size(), nullptr, s);
        });
    auto* plain =
        MakeShader<ID3D11PixelShader>(D3D11_SHVER_PIXEL_SHADER, kColorProgram, {},
                                      [&](const std::vector<uint8_t>& c, ID3D11PixelShader** s) {
                                          return device_->CreatePixelShader(c.data(), c.size(), nullptr, s);
                                      });
    ID3D11Buffer* scale = Buffer(16, D3D11_BIND_CONSTANT_BUFFER);
    ID3D11Buffer* dynamic =
        Buffer(16, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE);
    ID3D11ShaderResourceView* first = Pattern(1);
    ID3D11ShaderResourceView* second = Pattern(2);
    ID3D11ShaderResourceView* moverView = View(moverTexture);
    const float white[4] = {1, 1, 1, 1};
    const D3D11_VIEWPORT whole{0, 0, kW, kH, 0, 1};
    const D3D11_VIEWPORT corner{kW / 4.0f, kH / 4.0f, kW / 2.0f, kH / 2.0f, 0, 1};

    const auto picture = [&](bool overlap, UINT threads) {
        SetRasterThreads(threads);
        context_->SetDrawOverlap(overlap);
        Pipeline(kW, kH);
        const float black[4] = {0, 0, 0, 0};
        context_->ClearRenderTargetView(target, black);
        context_->ClearRenderTargetView(mover, black);
        Fill(scale, 1, 0, 0, 1);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        const float none[4] = {0, 0, 0, 0};
        const float blue[4] = {0, 0, 0.25f, 0};
        EXPECT_EQ(context_->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped.pData, none, 16);
        context_->Unmap(dynamic, 0);
        ID3D11Buffer* blocks[2] = {scale, dynamic};
        context_->VSSetShader(vertexShader, nullptr, 0);
        context_->PSSetShader(mix, nullptr, 0);
        context_->PSSetConstantBuffers(0, 2, blocks);
        context_->PSSetShaderResources(0, 1, &first);
        context_->OMSetRenderTargets(1, &target, nullptr);
        context_->RSSetViewports(1, &whole);
        Draw(Rect(0, 0, kW, kH, 0.5f, white), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // A constant buffer the last draw reads, updated.
        Fill(scale, 0, 1, 0, 1);
        Draw(Rect(0, 0, kW / 2, kH, 0.5f, white), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // ... mapped and written.
        EXPECT_EQ(context_->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped.pData, blue, 16);
        context_->Unmap(dynamic, 0);
        Draw(Rect(0, 0, kW, kH / 2, 0.5f, white), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // Another view bound, and another viewport.
        context_->PSSetShaderResources(0, 1, &second);
        Draw(Rect(kW / 4, kH / 4, kW, kH, 0.5f, white), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context_->RSSetViewports(1, &corner);
        Draw(Rect(0, 0, kW, kH, 0.5f, white), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context_->RSSetViewports(1, &whole);
        // A buffer and a view released while the draw that reads them may still run.
        {
            ID3D11ShaderResourceView* passingView = UnownedPattern(3);
            context_->PSSetShaderResources(0, 1, &passingView);
            passingView->Release();
            const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
            const D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
            const D3D11_SUBRESOURCE_DATA data{grey, 0, 0};
            ID3D11Buffer* passing = nullptr;
            EXPECT_EQ(device_->CreateBuffer(&desc, &data, &passing), S_OK);
            context_->PSSetConstantBuffers(0, 1, &passing);
            passing->Release();
            Draw(Rect(kW / 2, 0, kW, kH, 0.5f, white), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            context_->PSSetConstantBuffers(0, 2, blocks);
            context_->PSSetShaderResources(0, 1, &second);
        }
        // A draw into a target whose texel the next draw's vertex stage reads.
        context_->OMSetRenderTargets(1, &mover, nullptr);
        Fill(scale, 0.3f, 0, 0, 0);
        Draw(Rect(0, 0, kW, kH, 0.5f, white), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context_->OMSetRenderTargets(1, &target, nullptr);
        context_->VSSetShader(offsetShader, nullptr, 0);
        context_->VSSetShaderResources(0, 1, &moverView);
        const float magenta[4] = {1, 0, 1, 1};
        context_->PSSetShader(plain, nullptr, 0);
        Draw(Rect(0, kH / 2, kW / 4, kH, 0.5f, magenta), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // Everything unbound while that draw may still run.
        context_->ClearState();
        // Read back right after the last draw.
        context_->CopyResource(staging, colour);
        std::vector<uint8_t> bytes;
        if (context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
            for (UINT y = 0; y < kH; ++y) {
                const auto* row = static_cast<const uint8_t*>(mapped.pData) + size_t{y} * mapped.RowPitch;
                bytes.insert(bytes.end(), row, row + kW * 4);
            }
            context_->Unmap(staging, 0);
        }
        return bytes;
    };

    const std::vector<uint8_t> expected = picture(false, 1);
    ASSERT_EQ(expected.size(), size_t{kW} * kH * 4);
    // The magenta rectangle moved right by the texel the draw before it wrote.
    const auto magenta = [&](UINT x, UINT y) {
        const uint8_t* p = expected.data() + (size_t{y} * kW + x) * 4;
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    };
    EXPECT_FALSE(magenta(2, kH - 4));
    EXPECT_TRUE(magenta(kW / 4 + 8, kH - 4));
    for (UINT threads : {1u, 2u, 4u, 13u}) {
        const std::vector<uint8_t> got = picture(true, threads);
        ASSERT_EQ(got.size(), expected.size());
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i) differ += got[i] != expected[i];
        EXPECT_EQ(differ, 0u) << "at " << threads << " threads";
    }
}

} // namespace
} // namespace d3d11::testing
