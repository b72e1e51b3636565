// A frame's view list: 1,024 views appended (targets resolved through the ping-pong ids and
// colour aliases) and prepared, beside copying an already prepared list of the same records
// (a floor of our own: what any view list costs to move once).
#include "render/ren/ren_passes.h"
#include "render/ren/ren_targets.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

bool BenchCreate(DxRenderTarget*) { return true; }
void BenchRelease(DxRenderTarget*) {}

void SetUpRenderer() {
    static const bool up = [] {
        renSetTargetFactory(&BenchCreate, &BenchRelease);
        renCreateTargets(1920, 1080, 1920, 1080);
        renCreatePasses();
        return true;
    }();
    (void)up;
}

// Kinds with plain, aliased and ping-pong targets, with and without pass objects.
constexpr int32_t kKinds[8] = {21, 56, 64, 35, 120, 2, 48, 63};

void ViewsAppendPrepare(benchmark::State& state) {
    SetUpRenderer();
    for (auto _ : state) {
        renBeginFrameViews();
        for (int32_t i = 0; i < kRenMaxFrameViews; ++i) renAddView(kKinds[i & 7], i, nullptr);
        for (int32_t i = 0; i < renFrameViewCount(); ++i) {
            renFrameView* view = renGetFrameView(i);
            if (tb::Pass* pass = renGetPassSlot(static_cast<int32_t>(view->passId))->pass) pass->Prepare(*view);
        }
        benchmark::DoNotOptimize(renGetFrameView(kRenMaxFrameViews - 1));
    }
    state.SetItemsProcessed(state.iterations() * kRenMaxFrameViews);
}

void ViewsCopyFloor(benchmark::State& state) {
    SetUpRenderer();
    renBeginFrameViews();
    for (int32_t i = 0; i < kRenMaxFrameViews; ++i) renAddView(kKinds[i & 7], i, nullptr);
    std::vector<renFrameView> prepared(kRenMaxFrameViews), copy(kRenMaxFrameViews);
    for (int32_t i = 0; i < kRenMaxFrameViews; ++i) prepared[static_cast<size_t>(i)] = *renGetFrameView(i);
    for (auto _ : state) {
        std::memcpy(copy.data(), prepared.data(), prepared.size() * sizeof(renFrameView));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRenMaxFrameViews);
}

} // namespace

BENCHMARK(ViewsAppendPrepare)->Name("FrameViews1024/ours:append_prepare");
BENCHMARK(ViewsCopyFloor)->Name("FrameViews1024/floor:copy_prepared_list");
