// Render-state flushes, the ordered maps of the list caches against the same flush over
// absl::flat_hash_map, on a hit (a frame's first draw: all four kinds flushed, every record
// cached) and on a miss (every record new: the state object is created); and the shader pack
// reader, which decompresses and checks every entry, against LZ4's own decompression of the
// same entries (the floor).
#include "bench/dx11_bench_window.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_render_state.h"
#include "render/dx11/dx_shader_cache.h"
#include "shim/d3d11/shader_bytecode.h"
#include "tools/shader_pack.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstring>
#include <vector>

namespace {

// No command list lives at this address. It is only a non-null handle to pass along: the hook set
// in BenchDevice takes it with the packet and reads neither, so nothing here may dereference it.
DxCommandList* const kBenchList = reinterpret_cast<DxCommandList*>(uintptr_t{0x1000});

// The static initialiser runs the setup on the first call and later calls return the same result,
// so one failure makes each state flush benchmark skip itself.
bool BenchDevice() {
    static const bool up = [] {
        dxbench::SetWindowServices();
        // Both flushes hand their packets to the same no-op: the list's appends are not timed.
        DxCommandList_SetRecordStateHook([](DxCommandList*, const DxStatePacket&) {});
        return DxInitialize(640, 360);
    }();
    return up;
}

// The list flush with a flat hash map in place of the ordered maps; otherwise the same steps:
// key, lookup with the record compared, creation on a miss, shadow compare, packet.
class PeerStateBlock {
public:
    // Must run before the first Flush, since mask_ and shadow_ have no initial values. The caches
    // are left alone: clearing shadow_ while the objects stay cached is what makes the next flush
    // find its records and still send a packet for each.
    void Reset() {
        for (DxBlendControl& c : blend_) c.Init();
        mask_ = 0xFFFFFFFFu;
        raster_.InitDefault();
        depthStencil_.Init();
        shadow_ = {};
    }
    void SetColorWriteMask(uint32_t mask) { mask_ = mask; }
    void Flush() {
        Record(eDxStatePacket::kInputLayout, nullptr);
        uint8_t blendBytes[68];
        // The eight blend controls fill bytes 0 to 63 and the mask bytes 64 to 67, so a change in
        // either gives another record.
        std::memcpy(blendBytes, blend_, 64);
        std::memcpy(blendBytes + 64, &mask_, 4);
        void* blend = Lookup(caches_[0], blendBytes, 68, [&]() -> void* { return DxCreateBlendState(blend_, mask_); });
        // Null means the creation failed: no packet is sent and the shadow stays as it was.
        if (blend != nullptr && blend != shadow_.blend) {
            shadow_.blend = blend;
            Record(eDxStatePacket::kBlendState, blend);
        }
        void* raster = Lookup(caches_[1], reinterpret_cast<const uint8_t*>(&raster_), sizeof raster_, [&]() -> void* {
            const uint8_t setup[4] = {raster_.depthBiasEnable, raster_.frontFace, raster_.cullMode, raster_.fillMode};
            return DxCreateRasterizerState(setup, raster_.slopeScaledDepthBias, raster_.depthBias,
                                           raster_.depthBiasClamp, raster_.depthClip);
        });
        if (raster != nullptr && raster != shadow_.raster) {
            shadow_.raster = raster;
            Record(eDxStatePacket::kRasterizerState, raster);
        }
        void* ds = Lookup(caches_[2], depthStencil_.bytes, sizeof depthStencil_.bytes,
                          [&]() -> void* { return DxCreateDepthStencilState(depthStencil_); });
        if (ds != nullptr && ds != shadow_.depthStencil) {
            shadow_.depthStencil = ds;
            Record(eDxStatePacket::kDepthStencilState, ds);
        }
    }
    // Gives back the one reference held for each cached object. shadow_ has to go with the caches
    // because it points at the same objects without a reference of its own; a stale pointer there
    // could equal a newly created object's address and suppress its packet.
    void Release() {
        for (auto& cache : caches_) {
            for (auto& [key, entry] : cache) static_cast<dxgi::IUnknown*>(entry.object)->Release();
            cache.clear();
        }
        shadow_ = {};
    }

private:
    // The map's key is only a 64-bit hash, so the record's bytes are kept too, to tell a true hit
    // from another record with the same key.
    struct Entry {
        void* object;
        std::vector<uint8_t> bytes;
    };
    template <class Create>
    void* Lookup(absl::flat_hash_map<uint64_t, Entry>& cache, const uint8_t* bytes, size_t size, Create create) {
        const uint64_t key = DxStateKey(bytes, size);
        const auto it = cache.find(key);
        if (it != cache.end() && it->second.bytes.size() == size && std::memcmp(it->second.bytes.data(), bytes, size) == 0)
            return it->second.object;
        void* object = create();
        // A null object is not stored, so the next flush with this record tries the creation
        // again.
        if (object != nullptr) cache.emplace(key, Entry{object, std::vector<uint8_t>(bytes, bytes + size)});
        return object;
    }
    void Record(eDxStatePacket kind, void* object) {
        DxStatePacket packet{};
        packet.kind = kind;
        packet.object = object;
        DxCommandList_RecordState(kBenchList, packet);
    }
    DxBlendControl blend_[8];
    uint32_t mask_;
    DxRasterControl raster_;
    DxDepthStencilControl depthStencil_;
    struct {
        void* blend;
        void* raster;
        void* depthStencil;
    } shadow_;
    // Index 0 holds blend, 1 rasterizer and 2 depth-stencil objects; with a map for each kind,
    // equal keys of different kinds cannot meet.
    absl::flat_hash_map<uint64_t, Entry> caches_[3];
};

void StateFlush_Hit_Ours(benchmark::State& state) {
    if (!BenchDevice()) return state.SkipWithError("no device");
    DxRenderStateBlock block;
    // This untimed flush creates the state objects, so the flushes in the loop find them cached.
    block.Flush(kBenchList, nullptr, nullptr, 0);
    for (auto _ : state) {
        block.ResetState();
        block.Flush(kBenchList, nullptr, nullptr, 0);
    }
    block.ReleaseCachedObjects();
}

void StateFlush_Hit_FlatHashMap(benchmark::State& state) {
    if (!BenchDevice()) return state.SkipWithError("no device");
    PeerStateBlock block;
    block.Reset();
    block.Flush();
    for (auto _ : state) {
        // The reset is timed along with the flush, as in the ordered-map benchmark. With the
        // shadow cleared, each round sends all four packets: input layout, blend, rasterizer and
        // depth-stencil.
        block.Reset();
        block.Flush();
    }
    block.Release();
}

// Misses: each flush has a write mask not seen before, so its blend state is created. The
// device holds a bounded number of state objects: batches are released between runs.
constexpr uint32_t kMissBatch = 512;

void StateFlush_Miss_Ours(benchmark::State& state) {
    if (!BenchDevice()) return state.SkipWithError("no device");
    auto* block = new DxRenderStateBlock;
    uint32_t n = 0;
    for (auto _ : state) {
        // n runs from 0 to 511, so the masks run from 0x80000000 to 0x800001FF and do not repeat
        // within a batch.
        block->SetColorWriteMask(0x80000000u | n);
        block->Flush(kBenchList, nullptr, nullptr, 0);
        if (++n == kMissBatch) {
            // With the batch's block gone its masks count as new again, so n can restart at 0. The
            // swap of blocks is kept out of the measured time.
            state.PauseTiming();
            delete block;
            block = new DxRenderStateBlock;
            n = 0;
            state.ResumeTiming();
        }
    }
    delete block;
}

void StateFlush_Miss_FlatHashMap(benchmark::State& state) {
    if (!BenchDevice()) return state.SkipWithError("no device");
    PeerStateBlock block;
    block.Reset();
    uint32_t n = 0;
    for (auto _ : state) {
        // Only the blend record changes with n. After a batch's first flush the raster and
        // depth-stencil records are hits equal to the shadow, so a flush then sends just the input
        // layout and blend packets.
        block.SetColorWriteMask(0x80000000u | n);
        block.Flush();
        if (++n == kMissBatch) {
            state.PauseTiming();
            block.Release();
            n = 0;
            state.ResumeTiming();
        }
    }
    block.Release();
}

// A pack of 96 shaders of the layer's byte code, of sizes like the sample's.
const std::vector<uint8_t>& BenchPack() {
    static const std::vector<uint8_t> pack = [] {
        static constexpr d3d11::D3D11_SHADER_VERSION_TYPE kTypes[] = {
            d3d11::D3D11_SHVER_COMPUTE_SHADER, d3d11::D3D11_SHVER_PIXEL_SHADER, d3d11::D3D11_SHVER_VERTEX_SHADER,
            d3d11::D3D11_SHVER_GEOMETRY_SHADER};
        std::vector<tools::ShaderPackEntry> entries;
        for (int i = 0; i < 96; ++i) {
            d3d11::ShaderProgram program;
            program.type = kTypes[i % 4];
            program.name = "bench_shader_" + std::to_string(i);
            // The number of bindings goes from 4 to 15 to vary the blob sizes: shader 11 has 4 +
            // 11 = 15, shader 12 is back to 4.
            for (int b = 0; b < 4 + i % 12; ++b) {
                d3d11::ShaderBinding binding;
                binding.name = "binding_" + std::to_string(b);
                binding.type = d3d11::D3D_SIT_TEXTURE;
                binding.bindPoint = static_cast<uint32_t>(b);
                program.bindings.push_back(binding);
            }
            tools::ShaderPackEntry entry{0, static_cast<uint8_t>(i % 4), d3d11::WriteShaderBlob(program)};
            entry.key = tools::ShaderKey(entry.bytecode);
            entries.push_back(std::move(entry));
        }
        return tools::WriteShaderPack(entries);
    }();
    return pack;
}

void PackRead_Ours(benchmark::State& state) {
    const std::vector<uint8_t>& pack = BenchPack();
    DxShaderPackInfo info{};
    std::vector<DxShaderPackEntry> entries;
    uint64_t bytes = 0;
    for (auto _ : state) {
        DxParseShaderPack(pack.data(), pack.size(), &info, &entries);
        // e.size is the size after decompression, which the floor counts too, so the two rates
        // compare.
        for (const DxShaderPackEntry& e : entries) bytes += e.size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void PackRead_Lz4Floor(benchmark::State& state) {
    const std::vector<uint8_t>& pack = BenchPack();
    DxShaderPackInfo info{};
    std::vector<DxShaderPackEntry> entries;
    // Parsed once before the loop, which leaves only the decompression to be timed.
    DxParseShaderPack(pack.data(), pack.size(), &info, &entries);
    std::vector<char> out;
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (const DxShaderPackEntry& e : entries) {
            // The buffer is reused across entries; once it has held the largest one, resize no
            // longer allocates.
            out.resize(e.size);
            const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(e.data), out.data(),
                                                static_cast<int>(e.compressedSize), static_cast<int>(e.size));
            benchmark::DoNotOptimize(got);
            bytes += e.size;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

} // namespace

BENCHMARK(StateFlush_Hit_Ours)->Name("StateFlushHit/ours:ordered_map");
BENCHMARK(StateFlush_Hit_FlatHashMap)->Name("StateFlushHit/peer:absl_flat_hash_map");
BENCHMARK(StateFlush_Miss_Ours)->Name("StateFlushMiss/ours:ordered_map");
BENCHMARK(StateFlush_Miss_FlatHashMap)->Name("StateFlushMiss/peer:absl_flat_hash_map");
BENCHMARK(PackRead_Ours)->Name("ShaderPackRead/ours:checked_reader");
BENCHMARK(PackRead_Lz4Floor)->Name("ShaderPackRead/floor:lz4_decompress_safe");
