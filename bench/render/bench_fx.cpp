// The blenders' UpdateBlends over the whole entry pool: eight blenders of 128 started blends
// each (1,024 active entries, five priorities started interleaved), whose update advances every
// entry and queues a pending copy of each (the other 1,024 entries), then frees the copies as
// the frame's update does. Beside our own floor: one pass that touches each of the 2,048
// entries once (advance the active entry, write its copy), with no lists, phases or sorting.
#include "core/memory/heap_stack.h"
#include "framework/schema/schema.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/kinds/fx_color_correction.h"
#include "render/fx/kinds/fx_kinds.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class BenchState : public blender::State {
public:
    using blender::State::State;
    void Refresh() override {}
};

class BenchKind : public fxBlender {
public:
    BenchKind(int32_t kindChannel) : fxBlender(kindChannel, 0) {
        if (!InitStatePool(Mem_GetCurrentHeap(), sizeof(BenchState), alignof(BenchState))) std::abort();
    }
    int32_t GetTypeId() const override { return 39; }
    blender::State* CreateState(const fxBlenderTarget& target, const dc::tActionEffect*, int32_t) override {
        return NewState<BenchState>(this, target);
    }
};

constexpr int32_t kKinds = 8;
constexpr int32_t kPriorities = 5;

struct World {
    std::vector<std::unique_ptr<BenchKind>> kinds;
    std::vector<dc::tEffectParm> records; // kKinds x kPriorities
};

World& Blends() {
    static World* world = [] {
        testsupport::StartSmallMemory();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        TimeGroupSteps[1] = 1.0f / 60.0f;
        auto* w = new World;
        w->records.resize(kKinds * kPriorities);
        for (int32_t k = 0; k < kKinds; ++k) {
            w->kinds.push_back(std::make_unique<BenchKind>(k));
            fxBlenderTable_Register(w->kinds.back().get());
            for (int32_t p = 0; p < kPriorities; ++p) {
                dc::tEffectParm& r = w->records[k * kPriorities + p];
                r = dc::tEffectParm{24,    uint32_t(k),    1, 0, {}, p * 10, {2.0f, 0, 0, 1, 1},
                                    -1.0f, {1, 0, 0, 1, 1}};
            }
            for (int32_t i = 0; i < kFxBlenderStateSlots; ++i) {
                fxBlenderTarget target;
                target.Init("FSE_Bench", &w->records[k * kPriorities + (i * 3) % kPriorities], nullptr,
                            nullptr, nullptr, nullptr);
                fxBlendId id = 0;
                fxBlend_Start(&id, target, kHold_Forever, nullptr, 0, kFxTag_Code);
                if (id == 0) std::abort();
            }
        }
        if (fxBlendEntryPool_FreeCount() != kFxBlendEntryCount / 2) std::abort();
        return w;
    }();
    return *world;
}

void UpdateBlends2048_Ours(benchmark::State& state) {
    World& world = Blends();
    for (auto _ : state) {
        for (auto& kind : world.kinds) kind->UpdateBlends();
        for (auto& kind : world.kinds) {
            benchmark::DoNotOptimize(kind->pendingTail);
            kind->FreePendingEntries();
        }
    }
    state.counters["entries"] = double(kFxBlendEntryCount - fxBlendEntryPool_FreeCount()) * 2.0;
}
BENCHMARK(UpdateBlends2048_Ours)->Name("UpdateBlends2048/ours:update_and_free");

void UpdateBlends2048_Floor(benchmark::State& state) {
    World& world = Blends();
    std::vector<fxBlendEntry*> copies;
    while (fxBlendEntry* entry = fxBlendEntry_Take()) copies.push_back(entry);
    const float dt = TimeGroupSteps[1];
    for (auto _ : state) {
        size_t c = 0;
        for (auto& kind : world.kinds) {
            for (fxBlendEntry* e = kind->activeHead; e != nullptr; e = e->next) {
                e->tweenInElapsed =
                    e->tweenInElapsed + dt < e->tweenIn.Time ? e->tweenInElapsed + dt : e->tweenIn.Time;
                fxBlendEntry* copy = copies[c++];
                copy->scale = e->scale * e->envelope;
                copy->state = e->state;
            }
        }
        benchmark::DoNotOptimize(copies.data());
        benchmark::ClobberMemory();
    }
    for (fxBlendEntry* entry : copies) {
        entry->state = nullptr;
        fxBlendEntry_Release(entry);
    }
}
BENCHMARK(UpdateBlends2048_Floor)->Name("UpdateBlends2048/floor:one_touch_per_entry");

} // namespace

// The schema-driven blend of two fog records (224 bytes: ten floats and two colours) beside a
// hand-written blend of the same eighteen floats (the floor: the same reads and writes).
namespace {

void HandLerp(dc::tFog* out, const dc::tFog& a, const dc::tFog& b, float t) {
    const auto mix = [t](float x, float y) { return x + (y - x) * t; };
    const auto colour = [&](dc::tColor* o, const dc::tColor& x, const dc::tColor& y) {
        o->R = mix(x.R, y.R);
        o->G = mix(x.G, y.G);
        o->B = mix(x.B, y.B);
        o->A = mix(x.A, y.A);
    };
    colour(&out->LightColor, a.LightColor, b.LightColor);
    out->LightIntensity = mix(a.LightIntensity, b.LightIntensity);
    out->LightElevation = mix(a.LightElevation, b.LightElevation);
    out->LightAngle = mix(a.LightAngle, b.LightAngle);
    out->LightDirectionalityPower = mix(a.LightDirectionalityPower, b.LightDirectionalityPower);
    colour(&out->HazeColor, a.HazeColor, b.HazeColor);
    out->HazeIntensity = mix(a.HazeIntensity, b.HazeIntensity);
    out->VerticalFalloff = mix(a.VerticalFalloff, b.VerticalFalloff);
    out->VerticalRelativePosition = mix(a.VerticalRelativePosition, b.VerticalRelativePosition);
    out->DensityMultiplier = mix(a.DensityMultiplier, b.DensityMultiplier);
    out->StartDistance = mix(a.StartDistance, b.StartDistance);
    out->OverrideSkyDepth = mix(a.OverrideSkyDepth, b.OverrideSkyDepth);
}

struct FogPair {
    fxFogParm a, b, out;
    FogPair() {
        b.StartDistance = 400.0f;
        b.HazeColor = {0.2f, 0.3f, 0.4f, 1.0f};
        b.DensityMultiplier = 0.7f;
    }
};

void FogLerp_Ours(benchmark::State& state) {
    static FogPair p;
    float t = 0.25f;
    for (auto _ : state) {
        fxSchema_Lerp(fxFogParm::kType, &p.out, &p.a, &p.b, t);
        benchmark::DoNotOptimize(&p.out);
        benchmark::ClobberMemory();
        t = t < 0.75f ? t + 0.01f : 0.25f;
    }
}
BENCHMARK(FogLerp_Ours)->Name("FogLerp224/ours:schema_lerp");

void FogLerp_Floor(benchmark::State& state) {
    static FogPair p;
    float t = 0.25f;
    for (auto _ : state) {
        HandLerp(&p.out, p.a, p.b, t);
        benchmark::DoNotOptimize(&p.out);
        benchmark::ClobberMemory();
        t = t < 0.75f ? t + 0.01f : 0.25f;
    }
}
BENCHMARK(FogLerp_Floor)->Name("FogLerp224/floor:hand_written_lerp");

// The per-view processing of the twelve simple kinds in both views with 8 started blends and 4
// contributions each per frame: the time per frame in microseconds, no peer.
void SimpleKindsFrame(benchmark::State& state) {
    static std::vector<renFXProcess*>* processes = [] {
        Blends(); // memory and the entry pool
        fxBlender_ClearAll();
        for (auto& kind : Blends().kinds) fxBlenderTable_Unregister(kind.get());
        auto* list = new std::vector<renFXProcess*>;
        for (int32_t view = 0; view < 2; ++view) {
            list->push_back(new fxExposure(view));
            list->push_back(new fxShadows(view));
            list->push_back(new fxBloom(view));
            list->push_back(new fxFog(view));
            list->push_back(new fxVignette(view));
            list->push_back(new fxVolumetricFog(view));
            list->push_back(new fxVolumetricScattering(view));
            list->push_back(new fxMotionBlur(view));
            list->push_back(new fxAdaptiveExposure(view));
            list->push_back(new fxFilmGrain(view));
            list->push_back(new fxScreenspaceReflections(view));
            list->push_back(new fxSSAndCapsuleAO(view));
            list->push_back(new fxLightCategories(view));
        }
        return list;
    }();
    // Eight started blends of a record per kind and view, at four priorities.
    struct alignas(16) Record {
        uint8_t bytes[256];
    };
    static std::vector<Record> records;
    if (records.empty()) {
        records.reserve(8 * processes->size());
        for (renFXProcess* p : *processes) {
            fxBlender* blender = p->AsBlender();
            if (blender == nullptr) continue;
            const auto* type = dc::TypeByNumber(blender->GetTypeId());
            for (int32_t i = 0; i < 8; ++i) {
                records.emplace_back();
                std::memcpy(records.back().bytes, p->Defaults(), type->size);
                auto* r = reinterpret_cast<dc::tEffectParm*>(records.back().bytes);
                r->Priority = (i % 4) * 10;
                r->ViewMask = blender->view == 0 ? 1u : 2u;
                fxBlenderTarget target;
                target.Init("FSE_Bench", r, nullptr, nullptr, nullptr, nullptr);
                fxBlendId id = 0;
                fxBlend_Start(&id, target, kHold_Forever, nullptr, 0, kFxTag_Code);
            }
        }
    }
    for (auto _ : state) {
        for (size_t i = 0; i < records.size(); i += 2) {
            const auto* r = reinterpret_cast<const dc::tEffectParm*>(records[i].bytes);
            fxBlend_Contribute(r, 0.5f, r->Priority + 5, kFxTag_ScriptNode, "FSE_Bench", false);
        }
        for (renFXProcess* p : *processes) {
            const fxBlender* blender = p->AsBlender();
            const auto* eye = dynamic_cast<fxAdaptiveExposure*>(p);
            p->Process(blender != nullptr ? blender->view : eye->view);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SimpleKindsFrame)
    ->Name("PostEffectsSimpleKinds/ours:two_views_8_blends_4_contributions")
    ->Unit(benchmark::kMicrosecond);

// Colour correction's source selection over one frame of nine sources and its default: the
// layer shares by priority group, the stable sort by share, the eight largest taken and
// renormalised, and the publish into the LUT-source table (the list is put back in its
// priority order each round, so every round sorts). Beside the floor: one pass that copies the
// nine 192-byte working sources and their shares.
struct Grading {
    fxColorCorrection* kind = nullptr;
    fxColorCorrectionParm records[9];
    std::vector<fxBlendEntry*> order; // the pending list in priority order
};

Grading& NineSources() {
    static Grading* grading = [] {
        Blends(); // memory and the entry pool
        auto* g = new Grading;
        g->kind = new fxColorCorrection(1); // view 0's channel 3 is the blends' world's
        auto add = [&](const fxColorCorrectionParm* r, float weight, int64_t priority, const char* name) {
            fxBlendEntry* e = g->kind->CreateBlendEntry(r, weight, priority, kFxTag_Code, name);
            if (e == nullptr) std::abort();
            g->kind->InsertPending(e);
        };
        add(&fxColorCorrectionParm::Defaults(), 1.0f, -1000, "default");
        for (int32_t i = 0; i < 9; ++i) {
            g->records[i].Saturation = float(i);
            add(&g->records[i], 0.05f + 0.01f * float(i), 0, "FSE_Bench");
        }
        g->kind->PurgeStates();
        g->kind->Evaluate(); // the effective weights
        for (fxBlendEntry* e = g->kind->pendingHead; e != nullptr; e = e->next) g->order.push_back(e);
        return g;
    }();
    return *grading;
}

void ColorCorrectionSelect_Ours(benchmark::State& state) {
    Grading& g = NineSources();
    const size_t n = g.order.size();
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            g.order[i]->prev = i > 0 ? g.order[i - 1] : nullptr;
            g.order[i]->next = i + 1 < n ? g.order[i + 1] : nullptr;
            g.order[i]->layerShare = 0.0f;
        }
        g.kind->pendingHead = g.order.front();
        g.kind->pendingTail = g.order.back();
        g.kind->SelectSources();
        g.kind->PublishSources();
        benchmark::ClobberMemory();
    }
    if (fxLutSourceTable_GetCount() != kFxLutSources) std::abort();
}
BENCHMARK(ColorCorrectionSelect_Ours)->Name("ColorCorrectionNineSources/ours:shares_sort_select_publish");

void ColorCorrectionSelect_Floor(benchmark::State& state) {
    Grading& g = NineSources();
    struct Copy {
        fxColorCorrectionOutput sources[9];
        float shares[9];
    };
    static Copy copy;
    for (auto _ : state) {
        for (int32_t i = 0; i < 9; ++i) {
            const fxBlendEntry* e = g.order[size_t(i) + 1]; // after the default
            copy.sources[i] = static_cast<const fxColorCorrectionState*>(e->state)->output;
            copy.shares[i] = e->effectiveWeight;
        }
        benchmark::DoNotOptimize(copy.sources);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ColorCorrectionSelect_Floor)->Name("ColorCorrectionNineSources/floor:copy_nine_sources");

} // namespace
