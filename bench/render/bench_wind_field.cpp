// The wind field's sample: 4,096 world positions inside a 32 x 16 x 32 RGBA16F grid whose rows
// and slices are padded (row pitch 512 bytes, slice pitch + 256), each trilinear through the
// previous frame's grid-from-world with the fade, beside OpenVDB's BoxSampler on a dense Vec3f
// grid of the same size and the same world transform.
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "render/ren/wind/wind_field.h"

#include <benchmark/benchmark.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kX = 32, kY = 16, kZ = 32;
constexpr float kCell = 2.0f; // metres
constexpr int32_t kSamples = 4096;

// Whole numbers from -8 to 8, which half floats hold exactly, so both grids store equal values.
// For x = 1, y = 2, z = 3, a = 0 the sum is 28, 28 % 17 is 11, and the result is 3.
float Value(int32_t x, int32_t y, int32_t z, int a) {
    return float((x * 7 + y * 3 + z * 5 + a * 11) % 17) - 8.0f;
}

// Call after BeginFrame, since the origin comes from the field's previous transform. Offsets stay
// below 62 m in x and z and 30 m in y, the distance between the first and last grid points.
std::vector<Vec4> Positions(const WindField& field) {
    std::vector<Vec4> out;
    uint32_t s = 12345;
    const auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly, so the result lies in
        // [0, 1).
        return float(s >> 8) / float(1u << 24);
    };
    const Vec4 origin = Mat44_Row(field.previousWorldFromGrid, 3);
    for (int32_t i = 0; i < kSamples; ++i)
        out.push_back(Vec4_Add(origin, Vec4_Set(next() * (kX - 1) * kCell, next() * (kY - 1) * kCell,
                                                next() * (kZ - 1) * kCell, 0.0f)));
    return out;
}

void Sample_Ours(benchmark::State& state) {
    dc::tWindVolumeGlobals g{};
    g.SlicesX = kX;
    g.SlicesY = kY;
    g.SlicesZ = kZ;
    g.SizeX = kX * kCell;
    g.SizeY = kY * kCell;
    g.SizeZ = kZ * kCell;
    WindField* field = WindField_CreateFromGlobals(&g);
    if (field == nullptr) return state.SkipWithError("no field");
    // A row holds 32 texels of 8 bytes, 256 bytes, and as much padding again. Slices run along y
    // and rows along z: a slice is 512 * 32 + 256 = 16640 bytes, and texel (1, 2, 3) starts at 8 +
    // 1536 + 33280 = 34824.
    const int64_t row = 512, slice = row * kZ + 256;
    std::vector<uint8_t> bytes(size_t(slice * kY));
    for (int32_t y = 0; y < kY; ++y)
        for (int32_t z = 0; z < kZ; ++z)
            for (int32_t x = 0; x < kX; ++x) {
                uint16_t h[4];
                for (int a = 0; a < 4; ++a) h[a] = HalfFromFloatSaturating(a < 3 ? Value(x, y, z, a) : 0.0f);
                std::memcpy(bytes.data() + x * 8 + z * row + y * slice, h, 8);
            }
    Mat44 camera = Mat44_Identity();
    field->BeginFrame(&camera, false, false);
    // Every ring slot gets the same data, so the result does not depend on which one is sampled.
    for (int32_t i = 0; i < kWindFieldRing; ++i)
        field->InjectCopy(i, bytes.data(), int64_t(bytes.size()), row, slice);
    field->BeginFrame(&camera, false, false);
    const std::vector<Vec4> positions = Positions(*field);
    for (auto _ : state) {
        Vec4 sum = Vec4_Set(0, 0, 0, 0);
        // The sampler takes no field argument and works on the global one created above, which
        // must therefore live until the loop ends.
        for (const Vec4& p : positions) sum = Vec4_Add(sum, WindField_Sample(p));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    WindField_DestroyGlobal();
}
BENCHMARK(Sample_Ours)->Name("WindSample4096/ours:rgba16f_padded");

void Sample_OpenVdb(benchmark::State& state) {
    openvdb::initialize();
    openvdb::Vec3SGrid::Ptr grid = openvdb::Vec3SGrid::create();
    // Voxel (0, 0, 0) lies at the world origin, so the positions below need no origin added.
    grid->setTransform(openvdb::math::Transform::createLinearTransform(kCell));
    auto access = grid->getAccessor();
    for (int32_t y = 0; y < kY; ++y)
        for (int32_t z = 0; z < kZ; ++z)
            for (int32_t x = 0; x < kX; ++x)
                access.setValue(openvdb::Coord(x, y, z),
                                openvdb::Vec3s(Value(x, y, z, 0), Value(x, y, z, 1), Value(x, y, z, 2)));
    std::vector<openvdb::Vec3d> positions;
    uint32_t s = 12345;
    const auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    for (int32_t i = 0; i < kSamples; ++i)
        positions.emplace_back(next() * (kX - 1) * kCell, next() * (kY - 1) * kCell,
                               next() * (kZ - 1) * kCell);
    openvdb::Vec3SGrid::ConstAccessor reader = grid->getConstAccessor();
    // wsSample turns the world position into index space before the trilinear read. Indices stay
    // below 31, 15 and 31, so the eight neighbours are all voxels written above.
    openvdb::tools::GridSampler<openvdb::Vec3SGrid::ConstAccessor, openvdb::tools::BoxSampler> sampler(
        reader, grid->transform());
    for (auto _ : state) {
        openvdb::Vec3s sum(0.0f);
        for (const openvdb::Vec3d& p : positions) sum += sampler.wsSample(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(Sample_OpenVdb)->Name("WindSample4096/peer:openvdb_box_sampler");

} // namespace
