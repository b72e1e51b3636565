// One frame of SCR_ChainFX's placement over 2 chains of 24 links with 10 effect slots each, all
// live (so every slot is moved, none played): the chain's link frames are computed along its links
// by the service and each slot's local matrix is written as a uniform scale at its frame. The floor
// is a plain loop that computes the same n frames along the same links and writes the same 20
// local matrices.
#include "script/weapon_nodes/chain_fx_nodes.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int32_t kLinks = 24;

struct BenchChain {
    ChainWeaponFields fields{};
    Vec4 links[kLinks];
    ChainEffectSlot slots[kChainFxSlots];
    Mat44 effectLocal[kChainFxSlots];
};
BenchChain g_chains[kChainsHeld];
int g_creatureToken = 0;

// n frames spread evenly over the fraction of the links, as the chained weapon computes them (in
// its own code: not inlined into either side).
__attribute__((noinline)) int32_t LinkFrames(const Vec4* links, float length, float spacing, float fraction, Mat44* out, int32_t capacity) {
    int32_t n = int32_t(length * fraction / (spacing > 0.01f ? spacing : 0.01f));
    if (n > capacity) n = capacity;
    const float last = float(kLinks - 1) * fraction;
    for (int32_t i = 0; i < n; ++i) {
        const float at = n > 1 ? last * float(i) / float(n - 1) : 0.0f;
        const int32_t k = int32_t(at);
        const int32_t k1 = k + 1 < kLinks ? k + 1 : k;
        const float f = at - float(k);
        out[i] = Mat44_Identity();
        out[i].r[3] = Vec4_Add(Vec4_Scale(links[k], 1.0f - f), Vec4_Scale(links[k1], f));
    }
    return n;
}

BenchChain& B(ChainRef c) {
    return *const_cast<BenchChain*>(static_cast<const BenchChain*>(c));
}

void Install() {
    for (int32_t c = 0; c < kChainsHeld; ++c) {
        for (int32_t i = 0; i < kLinks; ++i) g_chains[c].links[i] = Vec4_Set(float(c), 1.0f, 0.25f * float(i), 1.0f);
        // A live effect's handle names its object's local matrix.
        for (int32_t i = 0; i < kChainFxSlots; ++i)
            g_chains[c].slots[i].handle = reinterpret_cast<uint64_t>(&g_chains[c].effectLocal[i]);
    }
    ChainNodeServicesTable chains = ChainNodeServices();
    chains.holds = [](goSoldier*, ChainRef) { return true; };
    chains.fields = [](ChainRef c) { return &B(c).fields; };
    ChainNodeServices_Install(&chains);
    ChainFxServicesTable fx = ChainFxServices();
    fx.fxFrames = [](ChainRef c, float spacing, float fraction, bool, Mat44* out, int32_t capacity) {
        return LinkFrames(B(c).links, 0.25f * float(kLinks - 1), spacing, fraction, out, capacity);
    };
    fx.slots = [](ChainRef c) { return B(c).slots; };
    fx.effectLive = [](const ChainEffectSlot& s) { return s.handle != 0; };
    fx.moveEffect = [](const ChainEffectSlot& s, const Mat44& m) { *reinterpret_cast<Mat44*>(s.handle) = m; };
    fx.moveEffects = [](ChainEffectSlot* slots, const Mat44* frames, float scale, int32_t n) {
        uint32_t notLive = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (slots[i].handle == 0)
                notLive |= 1u << i;
            else
                *reinterpret_cast<Mat44*>(slots[i].handle) =
                    Mat44_FromRows(Vec4_Set(scale, 0, 0, 0), Vec4_Set(0, scale, 0, 0),
                                   Vec4_Set(0, 0, scale, 0), frames[i].r[3]);
        }
        return notLive;
    };
    ChainFxServices_Install(&fx);
}

void BM_ChainFxApply(benchmark::State& state) {
    Install();
    ActionChainFX record{};
    record.MinSeparation = 0.5f;
    HeldChains held;
    held.chains[0] = &g_chains[0];
    held.chains[1] = &g_chains[1];
    held.count = 2;
    auto* creature = reinterpret_cast<goSoldier*>(&g_creatureToken);
    float scale = 1.0f;
    for (auto _ : state) {
        benchmark::ClobberMemory(); // the links may have moved: no frame is reused
        scale = scale > 2.0f ? 1.0f : scale + 0.001f;
        ChainFx_Apply(creature, record, held, 1.0f, scale);
        benchmark::DoNotOptimize(g_chains[1].effectLocal[9]);
    }
    ChainNodeServices_Install(nullptr);
    ChainFxServices_Install(nullptr);
}
BENCHMARK(BM_ChainFxApply)->Name("ChainFx2x10/ours:apply");

void BM_ChainFxFloor(benchmark::State& state) {
    Install();
    float scale = 1.0f;
    // The same frame routine as the node's (the chained weapon's, reached the same way), so the
    // frames cost both sides alike; the floor then writes the matrices and nothing else.
    const auto frameRoutine = ChainFxServices().fxFrames;
    for (auto _ : state) {
        benchmark::ClobberMemory();
        scale = scale > 2.0f ? 1.0f : scale + 0.001f;
        for (BenchChain& chain : g_chains) {
            Mat44 frames[kChainFxSlots];
            const int32_t n = frameRoutine(&chain, 0.5f, 1.0f, false, frames, kChainFxSlots);
            for (int32_t i = 0; i < n; ++i)
                chain.effectLocal[i] = Mat44_FromRows(Vec4_Set(scale, 0, 0, 0), Vec4_Set(0, scale, 0, 0),
                                                      Vec4_Set(0, 0, scale, 0), frames[i].r[3]);
        }
        benchmark::DoNotOptimize(g_chains[1].effectLocal[9]);
    }
    ChainNodeServices_Install(nullptr);
    ChainFxServices_Install(nullptr);
}
BENCHMARK(BM_ChainFxFloor)->Name("ChainFx2x10/floor:plain-loop");

} // namespace
