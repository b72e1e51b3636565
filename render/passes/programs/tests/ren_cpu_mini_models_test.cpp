// The mini-model bucket's plain simulation: each live particle places one instance of each mesh
// of its system in that mesh's share and counts it into the mesh's draw record.
#include "render/passes/programs/ren_cpu_particles.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/ren/draw/ren_instances.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace d3d11;

// Runs the mini-model compute program on the test device over two blocks of particles and checks
// the placed instances and the counts in the indirect draw records. The helpers turn plain arrays
// into structured buffers with views over the whole buffer. The test fills particle state, a
// system record and dispatch rows, binds them, dispatches once, then reads the output buffers' own
// memory, since the source vectors serve only as initial data.
class RenCpuMiniModels : public d3d11::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        renRegisterCpuPrograms();
    }
    // The stride is separate from the size of T because one element may span several values:
    // positions are floats with stride 12, so three floats make one element.
    template <class T> ID3D11UnorderedAccessView* Uav(std::vector<T>& data, UINT stride) {
        ID3D11Buffer* buffer =
            Buffer(UINT(data.size() * sizeof(T)), D3D11_BIND_UNORDERED_ACCESS, D3D11_USAGE_DEFAULT, 0,
                   D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, stride, data.data());
        return MakeView<ID3D11UnorderedAccessView>([&](ID3D11UnorderedAccessView** v) {
            return device_->CreateUnorderedAccessView(buffer, nullptr, v);
        });
    }
    ID3D11ShaderResourceView* Srv(const void* data, UINT bytes, UINT stride) {
        ID3D11Buffer* buffer = Buffer(bytes, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0,
                                      D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, stride, data);
        return MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
            return device_->CreateShaderResourceView(buffer, nullptr, v);
        });
    }
};

TEST_F(RenCpuMiniModels, EveryLiveParticlePlacesOneInstanceOfEachMeshInItsShare) {
    // System 1 holds blocks 0 and 1: three live particles in block 0, one live and one free slot
    // in block 1; two meshes, their records 1 and 2, their instances from 10 on, 2 x 64 apart.
    constexpr UINT kSlots = 2 * kRenParticleBlockSlots;
    // Everything starts at zero, so a slot is free until it is given a lifespan.
    std::vector<float> position(3 * kSlots), age(kSlots), velocity(3 * kSlots), lifespan(kSlots);
    std::vector<uint32_t> seeds(kSlots);
    const std::array<std::array<float, 3>, 4> at = {{{1, 2, 3}, {-1, 0, 4}, {0, 5, 0}, {7, 0, -2}}};
    // The live slots have gaps (0, 1, 5, then 2 in block 1), while the checks expect four adjacent
    // instances, so an instance placed by slot number would fail.
    const UINT live[4] = {0, 1, 5, kRenParticleBlockSlots + 2};
    for (int i = 0; i < 4; ++i) {
        lifespan[live[i]] = 1.0f;
        std::memcpy(&position[3 * live[i]], at[i].data(), 12);
    }
    // Were this slot drawn, the counts would be 5 instead of 4.
    position[3 * (kRenParticleBlockSlots + 3)] = 9.0f; // a free slot: lifespan 0
    std::vector<uint8_t> sprites(kSlots * kRenParticleSpriteBytes);
    std::vector<uint8_t> results(2 * kRenParticleBlockResultBytes);
    // Each indirect record is five words, with the instance count in word 1. The counts start at 0
    // because both blocks add to them.
    std::vector<uint32_t> args(3 * 5, 0);
    args[0] = 0xCDCDCDCDu;
    // The shares cover records 10 to 137 and 138 to 265, so 300 are enough. The zero fill lets the
    // last check recognise an unwritten record.
    std::vector<uint8_t> instances(300 * kRenInstanceRecordBytes, 0);
    ID3D11UnorderedAccessView* uavs[12] = {};
    uavs[0] = Uav(position, 12);
    uavs[1] = Uav(age, 4);
    uavs[2] = Uav(velocity, 12);
    uavs[4] = Uav(lifespan, 4);
    uavs[5] = Uav(seeds, 4);
    uavs[11] = Uav(results, kRenParticleBlockResultBytes);
    ID3D11UnorderedAccessView* meshUavs[3] = {Uav(args, 4), nullptr, Uav(instances, kRenInstanceRecordBytes)};
    // The record: no time passes, size 0.25 at twice its size, opaque white.
    std::vector<uint8_t> systems(2 * kRenParticleSystemBytes);
    // Writes into system record 1, the one both dispatch rows name; record 0 stays zero.
    const auto put = [&](uint32_t offset, float v) {
        std::memcpy(&systems[kRenParticleSystemBytes + offset], &v, 4);
    };
    // The size group's type word stays 0, which means constant, so only its start value counts:
    // 0.25 x 2 = 0.5, the scale checked below. With a zero time step the positions come out
    // unchanged and can be compared exactly.
    put(296, 0.0f), put(304, 1.0f), put(244, 0.25f), put(488, 2.0f), put(448, 1.0f), put(452, 1.0f);
    const uint32_t constantRow = 0xFFFFFFFEu, noRamps[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::memcpy(&systems[kRenParticleSystemBytes + 1036], &constantRow, 4);
    std::memcpy(&systems[kRenParticleSystemBytes + 1004], noRamps, 8);
    ID3D11ShaderResourceView* views[23] = {};
    views[2] = Srv(systems.data(), UINT(systems.size()), kRenParticleSystemBytes);
    // The rows differ only in their first two words. Both carry first draw record 1 and first
    // instance 10, so the two blocks fill the same shares.
    uint32_t dispatch[2][kRenParticleDispatchBytes / 4] = {{1, 0, 1, 0, 0, 1, 10, 2, 2, 0, 0},
                                                           {2, 1, 1, 0, 0, 1, 10, 2, 2, 0, 0}};
    views[11] = Srv(dispatch, sizeof dispatch, kRenParticleDispatchBytes);
    std::vector<uint8_t> data(2848);
    ID3D11Buffer* dataBlock =
        Buffer(UINT(data.size()), D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, data.data());
    context_->CSSetShader(ComputeShader(kRenCpuParticleMiniModels), nullptr, 0);
    context_->CSSetConstantBuffers(0, 1, &dataBlock);
    context_->CSSetShaderResources(0, 23, views);
    context_->CSSetUnorderedAccessViews(8, 12, uavs, nullptr);
    // These land in slots 23 to 25, apart from the particle state in slots 8 to 19.
    context_->CSSetUnorderedAccessViews(8 + 15, 3, meshUavs, nullptr);
    context_->Dispatch(2, 1, 1);

    uint32_t counts[3][5];
    std::memcpy(counts, meshUavs[0]->Resource()->Bytes(), sizeof counts);
    EXPECT_EQ(counts[0][0], 0xCDCDCDCDu) << "another system's record";
    EXPECT_EQ(counts[1][1], 4u) << "mesh 0: the four live particles";
    EXPECT_EQ(counts[2][1], 4u) << "mesh 1";
    const uint8_t* placed = meshUavs[2]->Resource()->Bytes();
    for (const uint32_t first : {10u, 10u + 2 * kRenParticleBlockSlots}) {
        std::vector<std::array<float, 3>> found;
        for (uint32_t i = 0; i < 4; ++i) {
            float rows[12];
            // A record begins with three rows of four floats: the scale sits at 0, 5 and 10, the
            // translation at 3, 7 and 11.
            std::memcpy(rows, placed + (first + i) * kRenInstanceRecordBytes, sizeof rows);
            EXPECT_FLOAT_EQ(rows[0], 0.5f) << "scaled by the particle's size";
            EXPECT_FLOAT_EQ(rows[5], 0.5f);
            EXPECT_FLOAT_EQ(rows[10], 0.5f);
            found.push_back({rows[3], rows[7], rows[11]});
        }
        std::vector<std::array<float, 3>> expected(at.begin(), at.end());
        // Sorting both lists leaves the order of instances within a share open, while a missing or
        // doubled one still fails.
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << "the instances of the share starting at " << first;
        float next[12];
        std::memcpy(next, placed + (first + 4) * kRenInstanceRecordBytes, sizeof next);
        EXPECT_EQ(next[0], 0.0f) << "nothing past the live particles";
    }
}

} // namespace
