// The particle sprite program on the headless device: each live sprite record is a quad facing
// the camera, blended by the bound state (normal and additive); dead records draw nothing.
#include "render/passes/programs/ren_cpu_particles.h"

#include "render/passes/programs/ren_cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using namespace d3d11;

constexpr float kIdentityBlock[kRenParticleSpriteBlockFloats] = {1, 0, 0, 0, 0, 1, 0, 0,
                                                                 0, 0, 1, 0, 0, 0, 0, 1, // view-projection
                                                                 1, 0, 0, 0,             // right
                                                                 0, 1, 0, 0};            // up

TEST(RenCpuParticleSprite, CornersFaceTheCameraAndDeadParticlesCollapse) {
    // The camera looks along x: its right axis is world z, so the quad lies in the z-y plane.
    float block[kRenParticleSpriteBlockFloats];
    std::memcpy(block, kIdentityBlock, sizeof block);
    block[16] = 0, block[18] = 1;
    const float sprite[kRenParticleSpriteFloats] = {3, 0, 0, 2, 1, 1, 1, 1};
    const float expected[4][4] = {{3, -1, -1, 1}, {3, -1, 1, 1}, {3, 1, -1, 1}, {3, 1, 1, 1}};
    for (uint32_t c = 0; c < 4; ++c) {
        float clip[4];
        renParticleSpriteCorner(sprite, block, c, clip);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(clip[k], expected[c][k]) << c << " " << k;
    }
    const float dead[][kRenParticleSpriteFloats] = {
        {0, 0, 0, 0, 1, 1, 1, 1},   // size 0
        {0, 0, 0, 1, 1, 1, 1, 0},   // alpha 0
        {NAN, 0, 0, 1, 1, 1, 1, 1}, // a position not finite
        {0, 0, 0, INFINITY, 1, 1, 1, 1},
    };
    for (const auto& d : dead) {
        float clip[4] = {1, 1, 1, 1};
        renParticleSpriteCorner(d, kIdentityBlock, 3, clip);
        for (float v : clip) EXPECT_EQ(v, 0.0f);
    }
}

TEST(RenCpuParticleSimulation, AStepAgesMovesColoursAndRetiresParticles) {
    renParticleSimConstants constants{};
    constants.dt = 0.1f;
    constants.drag = 0.5f;
    constants.size = 0.25f;
    constants.gravity[1] = -10.0f;
    const float start[4] = {1, 0, 0, 1}, end[4] = {0, 0, 1, 0};
    std::memcpy(constants.colourStart, start, 16);
    std::memcpy(constants.colourEnd, end, 16);
    struct Block {
        float position[3 * kRenParticleBlockSlots] = {};
        float age[kRenParticleBlockSlots] = {};
        float velocity[3 * kRenParticleBlockSlots] = {};
        float lifespan[kRenParticleBlockSlots] = {};
        uint8_t sprites[kRenParticleSpriteBytes * kRenParticleBlockSlots] = {};
        uint8_t result[kRenParticleBlockResultBytes] = {};
    };
    auto make = [] {
        auto b = std::make_unique<Block>();
        b->velocity[0] = 1.0f, b->lifespan[0] = 2.0f;                       // 0: moving
        b->age[1] = 0.95f, b->lifespan[1] = 1.0f;                           // 1: reaches its lifespan
        b->position[3 * 2] = 5.0f, b->age[2] = 0.5f, b->lifespan[2] = 1.0f; // 2: halfway
        return b;                                                           // the rest: free slots
    };
    auto sprite = [](const Block& b, int p, float out[8]) {
        std::memcpy(out, b.sprites + p * kRenParticleSpriteBytes, 32);
    };
    {
        auto b = make();
        EXPECT_EQ(renParticleSimulateBlock(constants, b->position, b->age, b->velocity, b->lifespan,
                                           b->sprites, b->result),
                  2u);
        // (1, 0, 0) + gravity x dt, times 1 - drag x dt, then moved by dt.
        EXPECT_FLOAT_EQ(b->velocity[0], 0.95f);
        EXPECT_FLOAT_EQ(b->velocity[1], -0.95f);
        EXPECT_FLOAT_EQ(b->position[0], 0.095f);
        EXPECT_FLOAT_EQ(b->position[1], -0.095f);
        EXPECT_FLOAT_EQ(b->age[0], 0.1f);
        float s[8];
        sprite(*b, 0, s);
        EXPECT_FLOAT_EQ(s[0], 0.095f);
        EXPECT_FLOAT_EQ(s[3], 0.25f);
        EXPECT_FLOAT_EQ(s[4], 0.95f); // colour at t = 0.05
        EXPECT_FLOAT_EQ(s[6], 0.05f);
        EXPECT_EQ(b->lifespan[1], 0.0f); // retired: a free slot, no sprite
        sprite(*b, 1, s);
        EXPECT_EQ(s[3], 0.0f);
        sprite(*b, 2, s);
        EXPECT_FLOAT_EQ(s[7], 0.4f); // alpha at t = 0.6
        uint32_t live = 0;
        float bounds[6];
        std::memcpy(&live, b->result, 4);
        std::memcpy(bounds, b->result + 4, 24);
        EXPECT_EQ(live, 2u);
        const float expected[6] = {0.095f, -0.095f, 0.0f, 5.0f, -0.095f, 0.0f};
        for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(bounds[k], expected[k]) << k;
    }
    {
        // With a colour row the rgb come from its texel at the particle's age over its lifespan,
        // scaled by the row's range over its low; alpha stays the two points'.
        std::vector<uint8_t> texels(256 * 4);
        for (uint32_t x = 0; x < 256; ++x) texels[4 * x] = uint8_t(x), texels[4 * x + 2] = uint8_t(255 - x);
        const renParticleColourRow row{{0.5f, 1.0f, 1.0f}, {0.25f, 0.0f, 0.0f}, texels.data()};
        auto b = make();
        renParticleSimulateBlock(constants, b->position, b->age, b->velocity, b->lifespan, b->sprites,
                                 b->result, &row);
        float s[8];
        sprite(*b, 2, s); // t = 0.6: texel 153
        EXPECT_FLOAT_EQ(s[4], 0.25f + 0.5f * 153.0f / 255.0f);
        EXPECT_FLOAT_EQ(s[6], 102.0f / 255.0f);
        EXPECT_FLOAT_EQ(s[7], 0.4f);
    }
    {
        // The wind accelerates by its share at the particle's age: 1 at birth, 0 at the lifespan,
        // so particle 2 (age 0.6 after the step's start at 0.5 + 0.1) takes 0.4 of it. A sampler
        // giving a non-finite wind adds nothing.
        renParticleSimConstants windy = constants;
        windy.wind.start = 1.0f;
        windy.wind.end = 0.0f;
        windy.wind.type = 1;
        auto b = make();
        renParticleSimulateBlock(windy, b->position, b->age, b->velocity, b->lifespan, b->sprites, b->result,
                                 nullptr, [](const float*, float v[3]) { v[0] = -2.0f, v[1] = 0, v[2] = 0; });
        EXPECT_FLOAT_EQ(b->velocity[3 * 2], -2.0f * 0.4f * 0.1f * 0.95f);
        EXPECT_FLOAT_EQ(b->velocity[3 * 2 + 1], -0.95f); // gravity as before
        auto still = make();
        renParticleSimulateBlock(windy, still->position, still->age, still->velocity, still->lifespan,
                                 still->sprites, still->result, nullptr,
                                 [](const float*, float v[3]) { v[0] = NAN, v[1] = INFINITY, v[2] = 0; });
        EXPECT_FLOAT_EQ(still->velocity[3 * 2], 0.0f);
        EXPECT_FLOAT_EQ(still->velocity[3 * 2 + 1], -0.95f);
    }
    // A step without a usable dt leaves every particle where and as old as it is.
    for (const float dt : {0.0f, -1.0f, NAN, INFINITY}) {
        auto b = make();
        constants.dt = dt;
        EXPECT_EQ(renParticleSimulateBlock(constants, b->position, b->age, b->velocity, b->lifespan,
                                           b->sprites, b->result),
                  3u)
            << dt;
        EXPECT_EQ(b->position[0], 0.0f);
        EXPECT_EQ(b->age[1], 0.95f);
    }
}

TEST(RenCpuParticleSimulation, OpacitySizeAndDragFollowTheirGroupsAndRampsOverLife) {
    std::vector<uint8_t> row(256);
    for (uint32_t k = 0; k < 256; ++k) row[k] = uint8_t(k);
    const auto group = [](float start, float end, int32_t type, float alpha) {
        renParticleLifeCurve c;
        c.start = start, c.end = end, c.type = type, c.alpha = alpha;
        return c;
    };
    const auto ramp = [&](renParticleLifeCurve c, uint32_t mode, float low, float high) {
        c.rampMode = mode, c.rampLow = low, c.rampHigh = high;
        c.rampRange = 2.0f, c.rampMinimum = 0.5f, c.rampRow = row.data();
        return c;
    };
    struct Case {
        const char* name;
        renParticleLifeCurve curve;
        float t, value;
    };
    const renParticleLifeCurve line = group(1, 3, 1, 1);
    const Case cases[] = {
        {"default", renParticleLifeCurve{}, 0.7f, 1.0f},
        {"constant", group(2, 5, 0, 1), 0.7f, 2.0f},
        {"linear", line, 0.25f, 1.5f},
        {"exponential", group(1, 3, 2, 2), 0.5f, 1.5f},
        {"exponential, bad alpha keeps the line", group(1, 3, 2, NAN), 0.25f, 1.5f},
        {"s-curve", group(0, 1, 3, 1), 0.25f, 0.15625f},
        {"unknown type", group(2, 5, 9, 1), 0.7f, 2.0f},
        {"t clamped", line, 1.5f, 3.0f},
        {"ramp constant", ramp(line, 0xFFFFFFFEu, 0.5f, 7.0f), 0.5f, 1.0f},
        {"ramp two points", ramp(line, 0xFFFFFFFDu, 0.0f, 1.0f), 0.5f, 1.0f},
        // Sample 128 of the row (t x 256) over its minimum and range: 0.5 + 2 x 128 / 255.
        {"ramp row", ramp(line, 3, 0, 0), 0.5f, 2.0f * (0.5f + 2.0f * 128.0f / 255.0f)},
        {"ramp row, last sample", ramp(line, 3, 0, 0), 1.0f, 3.0f * 2.5f},
        {"no row", ramp(line, 0xFFFFFFFFu, 0, 0), 0.5f, 2.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(renParticleLifeCurveAt(c.curve, c.t), c.value) << c.name;

    // The record's groups and ramp words; the halves as the bake packs them.
    std::vector<uint8_t> record(kRenParticleSystemBytes);
    const auto put = [&](uint32_t at, auto v) { std::memcpy(&record[at], &v, 4); };
    put(244, 0.5f);
    put(448, 1.0f), put(452, 0.0f), put(456, int32_t{1}), put(460, 1.0f);
    put(488, 1.0f), put(492, 3.0f), put(496, int32_t{1});
    put(552, 0.0f), put(556, 4.0f), put(560, int32_t{1});
    put(1004, 7u);          // opacity: row 7
    put(1008, 0xFFFFFFFDu); // size: two points
    put(1056, 0x3C003800u); // (0.5, 1.0)
    renParticleSimConstants constants{};
    ASSERT_TRUE(renParticleSimConstantsFromRecord(record.data(), record.size(), &constants));
    EXPECT_EQ(constants.opacity.rampMode, 7u);
    EXPECT_EQ(constants.sizeCurve.rampMode, 0xFFFFFFFDu);
    EXPECT_EQ(constants.sizeCurve.rampLow, 0.5f);
    EXPECT_EQ(constants.sizeCurve.rampHigh, 1.0f);
    EXPECT_EQ(constants.dragCurve.rampMode, 0xFFFFFFFFu) << "drag has no ramp slot";
    EXPECT_EQ(constants.dragCurve.end, 4.0f);
    EXPECT_FALSE(renParticleSimConstantsFromRecord(record.data(), record.size() - 1, &constants));

    // A particle stepped from half its life to 0.6: alpha, size and drag at its age.
    ASSERT_TRUE(renParticleSimConstantsFromRecord(record.data(), record.size(), &constants));
    constants.dt = 0.1f;
    constants.opacity.rampRow = row.data();
    constants.opacity.rampRange = 1.0f, constants.opacity.rampMinimum = 0.0f;
    std::vector<float> position(3 * kRenParticleBlockSlots), age(kRenParticleBlockSlots),
        velocity(3 * kRenParticleBlockSlots), lifespan(kRenParticleBlockSlots);
    std::vector<uint8_t> sprites(kRenParticleSpriteBytes * kRenParticleBlockSlots);
    uint8_t result[kRenParticleBlockResultBytes];
    age[0] = 0.5f, lifespan[0] = 1.0f, velocity[0] = 1.0f;
    ASSERT_EQ(renParticleSimulateBlock(constants, position.data(), age.data(), velocity.data(),
                                       lifespan.data(), sprites.data(), result),
              1u);
    float sprite[8];
    std::memcpy(sprite, sprites.data(), sizeof sprite);
    const float t = 0.6f;
    EXPECT_FLOAT_EQ(velocity[0], 1.0f - 2.0f * 0.1f) << "drag 4 x 0.5 at the age before the step";
    EXPECT_FLOAT_EQ(sprite[3], 0.5f * (1.0f + 2.0f * t) * (0.5f + 0.5f * t));
    EXPECT_FLOAT_EQ(sprite[7], (1.0f - t) * float(uint32_t(t * 256.0f)) / 255.0f);
}

TEST(RenCpuParticleEmission, BatchesWriteTheirSlotsOrNothing) {
    constexpr uint64_t kSlots = 2 * kRenParticleBlockSlots;
    struct Case {
        const char* name;
        uint32_t block, count, firstSlot, firstRecord, shape;
        uint32_t written;
    };
    const Case cases[] = {
        {"spawn records", 1, 2, 3, 1, 0, 2},           {"directional", 0, 1, 0, 0, 2, 1},
        {"past the block's slots", 0, 2, 63, 0, 0, 0}, {"past the buffers", 2, 1, 0, 0, 0, 0},
        {"past the spawn records", 0, 1, 0, 3, 0, 0},  {"a shape left out", 0, 1, 0, 0, 5, 0},
        {"a huge count", 0, 0xFFFFFFFFu, 1, 0, 0, 0},
    };
    float records[3][12] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {}};
    for (const Case& c : cases) {
        std::vector<float> position(3 * kSlots), age(kSlots, 9.0f), velocity(3 * kSlots), lifespan(kSlots);
        uint8_t batch[kRenParticleBatchBytes] = {};
        const uint32_t head[5] = {c.block, 0, c.count, c.firstSlot, c.firstRecord};
        std::memcpy(batch, head, sizeof head);
        std::memcpy(batch + 20, &c.shape, 4);
        const float at[3] = {0, 1, 0}, direction[3] = {0, 0, 1}, speed = 3;
        std::memcpy(batch + 160, at, 12);
        std::memcpy(batch + 92, direction, 12);
        std::memcpy(batch + 104, &speed, 4);
        EXPECT_EQ(renParticleEmitBatch(batch, reinterpret_cast<const uint8_t*>(records), 3,
                                       renParticleEmitLife{1.5f}, position.data(), age.data(),
                                       velocity.data(), lifespan.data(), nullptr, kSlots),
                  c.written)
            << c.name;
        const uint64_t first = uint64_t{c.block} * kRenParticleBlockSlots + c.firstSlot;
        uint32_t touched = 0;
        for (uint64_t s = 0; s < kSlots; ++s) touched += age[s] != 9.0f ? 1u : 0u;
        EXPECT_EQ(touched, c.written) << c.name;
        if (c.written == 0) continue;
        EXPECT_EQ(lifespan[first], 1.5f) << c.name;
        EXPECT_EQ(age[first], 0.0f) << c.name;
        const float* p = &position[3 * first];
        const float* v = &velocity[3 * first];
        if (c.shape == 0) {
            EXPECT_EQ(p[0], 7.0f) << c.name; // the batch's first record is record 1
            EXPECT_EQ(v[2], 12.0f) << c.name;
        } else {
            EXPECT_EQ(p[1], 1.0f) << c.name;
            EXPECT_EQ(v[2], 3.0f) << c.name;
        }
    }
    // Omni: a full block leaves the batch's position at its speed, spread over the sphere (their
    // velocities cancel out, some rise, some fall).
    std::vector<float> position(3 * kSlots), age(kSlots), velocity(3 * kSlots), lifespan(kSlots);
    uint8_t batch[kRenParticleBatchBytes] = {};
    const uint32_t head[6] = {1, 0, 64, 0, 0, 1};
    std::memcpy(batch, head, sizeof head);
    const float at[3] = {2, 1, 5}, speed = 3;
    std::memcpy(batch + 160, at, 12);
    std::memcpy(batch + 104, &speed, 4);
    ASSERT_EQ(renParticleEmitBatch(batch, nullptr, 0, renParticleEmitLife{2.0f}, position.data(), age.data(),
                                   velocity.data(), lifespan.data(), nullptr, kSlots),
              64u);
    float sum[3] = {}, rising = 0;
    for (uint64_t i = kRenParticleBlockSlots; i < kSlots; ++i) {
        const float* v = &velocity[3 * i];
        EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 3.0f, 1e-4f) << i;
        EXPECT_EQ(position[3 * i + 2], 5.0f) << i;
        for (int k = 0; k < 3; ++k) sum[k] += v[k];
        rising += v[1] > 0.0f ? 1.0f : 0.0f;
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k] / 64.0f, 0.0f, 0.2f) << k;
    EXPECT_EQ(rising, 32.0f);
    // Slots are taken in emission order: any eight emitted one after another rise and fall alike.
    for (uint64_t first = kRenParticleBlockSlots; first + 8 <= kSlots; ++first) {
        int up = 0;
        for (uint64_t i = first; i < first + 8; ++i) up += velocity[3 * i + 1] > 0.0f ? 1 : 0;
        EXPECT_TRUE(up >= 2 && up <= 6) << "slots " << first << "..: " << up << " of 8 rise";
    }
}

class RenCpuParticleDraw : public d3d11::testing::DeviceTest {
protected:
    static constexpr UINT kSize = 16;
    static constexpr float kClear[4] = {0.2f, 0.2f, 0.2f, 1.0f};

    void SetUp() override {
        DeviceTest::SetUp();
        renRegisterCpuPrograms();
        target_ = Texture2D(kSize, kSize, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_RENDER_TARGET);
        view_ = MakeView<ID3D11RenderTargetView>(
            [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(target_, nullptr, v); });
        const std::vector<uint8_t> vs = Bytecode(D3D11_SHVER_VERTEX_SHADER, kRenCpuParticleSprite);
        ID3D11VertexShader* vertex = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
        vertex_ = Own(vertex);
        pixel_ = PixelShader(kRenCpuParticleSprite);
    }

    // Three sprites (red half-transparent on the left, green on the right, a dead blue one in the
    // middle) in one draw of the shared quad indices, blended by (source, destination).
    void Draw(D3D11_BLEND source, D3D11_BLEND destination) {
        const float sprites[3][kRenParticleSpriteBytes / 4] = {
            {-0.5f, 0, 0.5f, 0.5f, 1, 0, 0, 0.5f},
            {0.5f, 0, 0.5f, 0.5f, 0, 1, 0, 1},
            {0, 0, 0.5f, 0, 0, 0, 1, 1},
        };
        ID3D11Buffer* records =
            Buffer(sizeof sprites, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0,
                   D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, kRenParticleSpriteBytes, sprites);
        ID3D11ShaderResourceView* recordView =
            MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
                return device_->CreateShaderResourceView(records, nullptr, v);
            });
        uint16_t indices[18];
        const uint16_t quad[6] = {0, 1, 3, 0, 3, 2};
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < 6; ++k) indices[6 * p + k] = static_cast<uint16_t>(4 * p + quad[k]);
        DrawSprites(recordView, indices, 18, source, destination);
    }

    // The records' quads the indices name (four vertices a particle) over the cleared target.
    void DrawSprites(ID3D11ShaderResourceView* recordView, const uint16_t* indices, UINT count,
                     D3D11_BLEND source, D3D11_BLEND destination) {
        ID3D11Buffer* block = Buffer(sizeof kIdentityBlock, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT,
                                     0, 0, 0, kIdentityBlock);
        ID3D11Buffer* indexBuffer =
            Buffer(count * 2, D3D11_BIND_INDEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, indices);
        D3D11_BLEND_DESC blend{};
        blend.RenderTarget[0].BlendEnable = TRUE;
        blend.RenderTarget[0].SrcBlend = blend.RenderTarget[0].SrcBlendAlpha = source;
        blend.RenderTarget[0].DestBlend = blend.RenderTarget[0].DestBlendAlpha = destination;
        blend.RenderTarget[0].BlendOp = blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
        blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
        ID3D11BlendState* state = nullptr;
        ASSERT_EQ(device_->CreateBlendState(&blend, &state), S_OK);
        Own(state);
        D3D11_RASTERIZER_DESC raster{};
        raster.FillMode = D3D11_FILL_SOLID;
        raster.CullMode = D3D11_CULL_NONE;
        raster.DepthClipEnable = TRUE;
        ID3D11RasterizerState* rasterState = nullptr;
        ASSERT_EQ(device_->CreateRasterizerState(&raster, &rasterState), S_OK);
        Own(rasterState);

        context_->ClearRenderTargetView(view_, kClear);
        context_->OMSetRenderTargets(1, &view_, nullptr);
        context_->OMSetBlendState(state, nullptr, 0xFFFFFFFFu);
        context_->RSSetState(rasterState);
        const D3D11_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
        context_->RSSetViewports(1, &viewport);
        context_->VSSetShader(vertex_, nullptr, 0);
        context_->PSSetShader(pixel_, nullptr, 0);
        context_->VSSetConstantBuffers(0, 1, &block);
        context_->VSSetShaderResources(0, 1, &recordView);
        context_->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R16_UINT, 0);
        context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context_->DrawIndexed(count, 0, 0);
    }

    void Pixel(UINT x, UINT y, float rgba[4]) {
        ID3D11Resource* texture = target_;
        std::memcpy(rgba,
                    texture->Bytes() + texture->Layout(0)->offset + y * texture->Layout(0)->rowPitch + x * 16,
                    16);
    }

    ID3D11Texture2D* target_ = nullptr;
    ID3D11RenderTargetView* view_ = nullptr;
    ID3D11VertexShader* vertex_ = nullptr;
    ID3D11PixelShader* pixel_ = nullptr;
};

TEST_F(RenCpuParticleDraw, LiveSpritesBlendNormallyOrAdditively) {
    struct Case {
        const char* name;
        D3D11_BLEND source, destination;
        float red[3];   // at the red sprite's centre
        float green[3]; // at the green one's
    };
    const Case cases[] = {
        {"normal", D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, {0.6f, 0.1f, 0.1f}, {0, 1, 0}},
        {"additive", D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ONE, {0.7f, 0.2f, 0.2f}, {0.2f, 1.2f, 0.2f}},
    };
    for (const Case& c : cases) {
        Draw(c.source, c.destination);
        float rgba[4];
        Pixel(4, 8, rgba);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgba[k], c.red[k], 1e-5f) << c.name << " red " << k;
        Pixel(12, 8, rgba);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgba[k], c.green[k], 1e-5f) << c.name << " green " << k;
        // The dead blue sprite in the middle, and the rows above the quads, keep the clear.
        const UINT untouched[2][2] = {{8, 8}, {4, 2}};
        for (const auto& at : untouched) {
            Pixel(at[0], at[1], rgba);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(rgba[k], kClear[k], 1e-6f) << c.name << " clear " << at[0];
        }
    }
}

TEST_F(RenCpuParticleDraw, AnEmittedParticleIsSteppedAndDrawnThroughTheDataBlock) {
    // Two blocks; the emission fills block 1's slot 0, the step (of block 1 only, from its
    // dispatch record) moves it from the left half to the right and the draw shows it there. Every
    // input is bound where the particle data block puts it.
    constexpr UINT kSlots = 2 * kRenParticleBlockSlots;
    std::vector<float> position(3 * kSlots), age(kSlots), velocity(3 * kSlots), lifespan(kSlots);
    const UINT slot = kRenParticleBlockSlots;
    lifespan[0] = 1.0f, age[0] = 0.99f; // block 0 would retire it if it stepped
    auto uav = [&](const void* data, UINT count, UINT stride, ID3D11ShaderResourceView** srv = nullptr) {
        UINT bind = D3D11_BIND_UNORDERED_ACCESS | (srv != nullptr ? UINT{D3D11_BIND_SHADER_RESOURCE} : 0u);
        ID3D11Buffer* buffer = Buffer(count * stride, bind, D3D11_USAGE_DEFAULT, 0,
                                      D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, stride, data);
        if (srv != nullptr)
            *srv = MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
                return device_->CreateShaderResourceView(buffer, nullptr, v);
            });
        return MakeView<ID3D11UnorderedAccessView>([&](ID3D11UnorderedAccessView** v) {
            return device_->CreateUnorderedAccessView(buffer, nullptr, v);
        });
    };
    auto srv = [&](const void* data, UINT bytes, UINT stride) {
        ID3D11Buffer* buffer = Buffer(bytes, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0,
                                      D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, stride, data);
        return MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
            return device_->CreateShaderResourceView(buffer, nullptr, v);
        });
    };
    ID3D11ShaderResourceView* spriteView = nullptr;
    const std::vector<uint8_t> none(size_t{kSlots} * kRenParticleSpriteBytes);
    ID3D11UnorderedAccessView* uavs[12] = {};
    uavs[0] = uav(position.data(), kSlots, 12);
    uavs[1] = uav(age.data(), kSlots, 4);
    uavs[2] = uav(velocity.data(), kSlots, 12);
    uavs[4] = uav(lifespan.data(), kSlots, 4);
    const std::vector<uint32_t> noSeeds(kSlots);
    uavs[5] = uav(noSeeds.data(), kSlots, 4);
    uavs[7] = uav(none.data(), kSlots, kRenParticleSpriteBytes, &spriteView);
    uavs[11] = uav(none.data(), 2, kRenParticleBlockResultBytes);
    // System 1's record: a lifespan of 1 s, step 0.1 s, width 0.25 at twice its size, white.
    std::vector<uint8_t> systems(2 * kRenParticleSystemBytes);
    const auto put = [&](uint32_t at, float v) {
        std::memcpy(&systems[kRenParticleSystemBytes + at], &v, 4);
    };
    put(296, 0.1f), put(304, 1.0f), put(244, 0.25f), put(488, 2.0f), put(448, 1.0f), put(452, 1.0f);
    put(1084, 1.0f), put(1088, 1.0f), put(1092, 1.0f);
    const uint32_t constantRow = 0xFFFFFFFEu;
    std::memcpy(&systems[kRenParticleSystemBytes + 1036], &constantRow, 4);
    ID3D11ShaderResourceView* views[23] = {};
    // Its opacity ramp is row 1 of the scalar table and atlas: half at every age.
    const uint32_t rampWords[2] = {1, 0xFFFFFFFFu}; // the size ramp: none
    std::memcpy(&systems[kRenParticleSystemBytes + 1004], rampWords, 8);
    views[2] = srv(systems.data(), UINT(systems.size()), kRenParticleSystemBytes);
    const float descriptors[2][2] = {{0, 0}, {1.0f, 0.0f}};
    views[3] = srv(descriptors, sizeof descriptors, 8);
    ID3D11Texture2D* atlas = Texture2D(256, 2, DXGI_FORMAT_R8_UNORM);
    {
        ID3D11Resource* texture = atlas;
        std::memset(texture->Bytes() + texture->Layout(0)->offset + texture->Layout(0)->rowPitch, 128, 256);
    }
    views[5] = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(atlas, nullptr, v); });
    // The emission puts a particle into block 1's slot 0 from its spawn record.
    uint8_t batch[kRenParticleBatchBytes] = {};
    const uint32_t head[3] = {1, 1, 1}; // block 1, system 1, one particle from slot 0, record 0
    std::memcpy(batch, head, sizeof head);
    float record[kRenParticleSpawnRecordBytes / 4] = {-0.5f, 0, 0.5f, 10.0f, 0, 0};
    views[1] = srv(record, sizeof record, kRenParticleSpawnRecordBytes);
    views[22] = srv(batch, sizeof batch, kRenParticleBatchBytes);
    std::vector<uint8_t> data(2848);
    const uint32_t batches = 1;
    std::memcpy(&data[12], &batches, 4);
    ID3D11Buffer* dataBlock =
        Buffer(UINT(data.size()), D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, data.data());
    context_->CSSetShader(ComputeShader(kRenCpuParticleEmission), nullptr, 0);
    context_->CSSetConstantBuffers(0, 1, &dataBlock);
    context_->CSSetShaderResources(0, 23, views);
    context_->CSSetUnorderedAccessViews(8, 12, uavs, nullptr);
    context_->Dispatch(2, 1, 1); // the second group is past the batch count: nothing

    // One dispatch record: block 1 of system 1, its sprites from record 64.
    uint32_t dispatch[kRenParticleDispatchBytes / 4] = {3, 1, 1};
    dispatch[6] = kRenParticleBlockSlots;
    views[11] = srv(dispatch, sizeof dispatch, kRenParticleDispatchBytes);
    context_->CSSetShader(ComputeShader(kRenCpuParticleSimulation), nullptr, 0);
    context_->CSSetShaderResources(0, 23, views);
    context_->Dispatch(1, 1, 1);
    float spans[2];
    std::memcpy(&spans[0], uavs[4]->Resource()->Bytes(), 4);
    std::memcpy(&spans[1], uavs[4]->Resource()->Bytes() + 4 * slot, 4);
    EXPECT_EQ(spans[0], 1.0f); // block 0 kept its particle
    EXPECT_EQ(spans[1], 1.0f);
    uint32_t seeds[2];
    std::memcpy(&seeds[0], uavs[5]->Resource()->Bytes(), 4);
    std::memcpy(&seeds[1], uavs[5]->Resource()->Bytes() + 4 * slot, 4);
    EXPECT_EQ(seeds[0], 0u);
    EXPECT_NE(seeds[1], 0u) << "the emission seeds its particle";
    uint32_t live = 0;
    std::memcpy(&live, uavs[11]->Resource()->Bytes() + kRenParticleBlockResultBytes, 4);
    EXPECT_EQ(live, 1u) << "block 1's result counts its particle";
    ID3D11UnorderedAccessView* unbound[12] = {};
    context_->CSSetUnorderedAccessViews(8, 12, unbound, nullptr);

    const uint16_t quad[6] = {0, 1, 3, 0, 3, 2};
    uint16_t indices[12];
    for (int k = 0; k < 6; ++k) {
        indices[k] = quad[k]; // block 0, slot 0: not stepped
        indices[6 + k] = static_cast<uint16_t>(4 * kRenParticleBlockSlots + quad[k]); // block 1, slot 0
    }
    DrawSprites(spriteView, indices, 12, D3D11_BLEND_ONE, D3D11_BLEND_ZERO);
    float rgba[4];
    Pixel(12, 8, rgba); // x = 0.5 after the step
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rgba[k], 1.0f) << k;
    EXPECT_FLOAT_EQ(rgba[3], 128.0f / 255.0f) << "alpha from the opacity row";
    Pixel(4, 8, rgba); // where it started, and block 0's slot (never written) draws nothing
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rgba[k], kClear[k]) << k;
    Pixel(8, 8, rgba);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rgba[k], kClear[k]) << k;
}

} // namespace

// One light of the table: kind 1 point, 2 directional, 3 spot; `axis` is its z axis.
struct TableLight {
    uint32_t kind;
    float colour[3];
    float position[3];
    float axis[3];
    float inverseRange; // to the fourth for point and spot lights
    float coneScale, cosOuter;
};

std::vector<uint8_t> LightTable(std::initializer_list<TableLight> lights) {
    std::vector<uint8_t> table(kRenParticleSpriteLights * kRenParticleSpriteLightBytes, 0);
    uint32_t i = 0;
    for (const TableLight& l : lights) {
        float f[kRenParticleSpriteLightBytes / 4] = {};
        std::memcpy(&f[0], l.colour, 12);
        const uint32_t packed = l.kind << 30;
        std::memcpy(&f[3], &packed, 4);
        std::memcpy(&f[4], l.position, 12);
        f[8] = l.inverseRange, f[9] = l.coneScale, f[10] = l.cosOuter;
        std::memcpy(&f[12], l.axis, 12);
        std::memcpy(table.data() + kRenParticleSpriteLightBytes * i++, f, sizeof f);
    }
    return table;
}

TEST(RenCpuParticleSprite, LightsFallOffByRangeAndConeAndFillLightsAreLeftOut) {
    // The sprite at the origin faces the camera along -z; every light lies before it.
    const float at[3] = {0, 0, 0}, toCamera[3] = {0, 0, -1}, white[3] = {1, 1, 1};
    struct Case {
        const char* name;
        TableLight light;
        float expected; // of each channel, the light being white
    };
    const float range2 = 1.0f / 16.0f; // range 2, to the fourth
    const Case cases[] = {
        {"point at 1 m of 2", {1, {1, 1, 1}, {0, 0, -1}, {0, 0, 1}, range2, 0, 0}, 0.9375f * 0.9375f},
        {"point past its range", {1, {1, 1, 1}, {0, 0, -3}, {0, 0, 1}, range2, 0, 0}, 0.0f},
        // A spot 1 m before the sprite shining at it (-z towards the sprite), wholly in its cone.
        {"spot on the sprite",
         {3, {1, 1, 1}, {0, 0, -1}, {0, 0, -1}, range2, 10.0f, 0.5f},
         0.9375f * 0.9375f},
        {"spot turned away", {3, {1, 1, 1}, {0, 0, -1}, {0, 0, 1}, range2, 10.0f, 0.5f}, 0.0f},
        {"fill", {0, {1, 1, 1}, {0, 0, -1}, {0, 0, -1}, 1.0f, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> table = LightTable({c.light});
        float out[3] = {-1, -1, -1};
        renParticleSpriteLight(at, toCamera, 0.0f, table.data(), white, out);
        for (float v : out) EXPECT_NEAR(v, c.expected, 1e-5f) << c.name;
    }
}

// The sprite draw with the view's constant block bound: one grey sprite over the whole target,
// drawn opaque, so the pixel is its lit colour.
TEST_F(RenCpuParticleDraw, ASpriteTakesTheTablesLightsInTheirColourAndAWrapShareFromBehind) {
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    const float toLight[3] = {0, 0, -1}, behind[3] = {0, 0, 1}; // the camera sits at -z
    struct Case {
        const char* name;
        bool bound; // the view block
        std::vector<uint8_t> table;
        float normalMap;
        float expected[3];
    };
    const Case cases[] = {
        {"no view block: unlit", false, {}, 0.0f, {0.5f, 0.5f, 0.5f}},
        {"no light", true, LightTable({}), 0.0f, {0, 0, 0}},
        {"one light before it",
         true,
         LightTable({{2, {2, 1, 0.5f}, {}, {toLight[0], toLight[1], toLight[2]}, 1, 0, 0}}),
         0.0f,
         {1.0f, 0.5f, 0.25f}},
        {"the light behind it",
         true,
         LightTable({{2, {2, 1, 0.5f}, {}, {behind[0], behind[1], behind[2]}, 1, 0, 0}}),
         0.0f,
         {0.5f, 0.25f, 0.125f}},
        {"behind a normal-mapped one",
         true,
         LightTable({{2, {2, 1, 0.5f}, {}, {behind[0], behind[1], behind[2]}, 1, 0, 0}}),
         1.0f,
         {0, 0, 0}},
        {"two lights add",
         true,
         LightTable({{2, {2, 1, 0.5f}, {}, {toLight[0], toLight[1], toLight[2]}, 1, 0, 0},
                     {2, {0, 0, 2}, {}, {toLight[0], toLight[1], toLight[2]}, 1, 0, 0}}),
         0.0f,
         {1.0f, 0.5f, 1.25f}},
        // NaN counts as no light; a huge colour is held to what a half float keeps.
        {"NaN and huge",
         true,
         LightTable({{2, {NAN, 1e30f, 0}, {}, {toLight[0], toLight[1], toLight[2]}, 1, 0, 0}}),
         0.0f,
         {0, 0.5f * 65504.0f, 0}},
    };
    for (const Case& c : cases) {
        float sprite[kRenParticleSpriteBytes / 4] = {0, 0, 0.5f, 4.0f, grey[0], grey[1], grey[2], 1.0f};
        const uint16_t half = renParticlePackHalf(c.normalMap);
        std::memcpy(reinterpret_cast<uint8_t*>(sprite) + kRenParticleSpriteNormalMapAt, &half, 2);
        ID3D11Buffer* records =
            Buffer(sizeof sprite, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0,
                   D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, kRenParticleSpriteBytes, sprite);
        ID3D11ShaderResourceView* recordView =
            MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
                return device_->CreateShaderResourceView(records, nullptr, v);
            });
        // The view block: the camera 10 m back along -z, the light table at its place.
        std::vector<uint8_t> viewBlock(
            kRenParticleSpriteLightsAt + kRenParticleSpriteLights * kRenParticleSpriteLightBytes + 16, 0);
        const float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -10, 1};
        std::memcpy(viewBlock.data() + kRenParticleSpriteCameraAt, camera, sizeof camera);
        if (!c.table.empty())
            std::memcpy(viewBlock.data() + kRenParticleSpriteLightsAt, c.table.data(), c.table.size());
        ID3D11Buffer* view = c.bound ? Buffer(UINT(viewBlock.size()), D3D11_BIND_CONSTANT_BUFFER,
                                              D3D11_USAGE_DEFAULT, 0, 0, 0, viewBlock.data())
                                     : nullptr;
        context_->VSSetConstantBuffers(1, 1, &view);
        const uint16_t quad[6] = {0, 1, 3, 0, 3, 2};
        DrawSprites(recordView, quad, 6, D3D11_BLEND_ONE, D3D11_BLEND_ZERO);
        float rgba[4];
        Pixel(8, 8, rgba);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(std::isfinite(rgba[k])) << c.name;
            EXPECT_NEAR(rgba[k], c.expected[k], 1e-3f * std::max(1.0f, c.expected[k])) << c.name << " " << k;
        }
    }
}
