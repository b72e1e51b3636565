// Pad rumble and the encounter message queue.
//
// RumbleFrame128: one frame of the rumble, 128 `tForceFeedback` records each requested again at
// weight 1 (their states live while requested, in sustain, each with a source 2..10 m from the
// camera) and 8 busy tails, then Rumble_FrameUpdate: the blender's fold of the states' playback
// (envelope, two oscillators, distance weight), the tails' pattern levels and the maximum merge
// per motor. The floor is a plain scalar loop over the same 128 records doing the same envelope,
// oscillators (the same waveform, pattern, cycle-fraction and blend functions), distance weight,
// weighted fold and maximum merge with the same 8 tails. Heap allocations of our frame are counted (hooked
// allocator): there must be none.
//
// EncounterPost96: a frame of 96 posts of a 168-byte record spread over 1, 2, 4 or 8 posting
// threads (each posts its share, then the main thread executes the previous buffer and flips),
// beside the same frame with tbb::concurrent_queue's push and a drain of the queue by the main
// thread (informative: the queue's one fetch-add a post should not be slower).
#include "bench/heap_count.h"
#include "core/memory/mem_startup.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/blend/fx_blend_entry.h"
#include "render/fx/kinds/fx_rumble.h"
#include "script/encounter/encounter_queue.h"
#include "script/rumble/rumble.h"
#include "script/script_node.h"

#include <benchmark/benchmark.h>
#include <tbb/concurrent_queue.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kStates = 128;
constexpr float kStep = 1.0f / 60.0f;

fxRumbleInput MakeRecord(int32_t i) {
    fxRumbleInput r;
    r.SMAmplitude = 40.0f + float(i % 50);
    r.LMAmplitude = 90.0f + float(i % 70);
    r.SMFrequency = 2.0f + 0.25f * float(i % 9);
    r.LMFrequency = 0.5f + 0.125f * float(i % 13);
    r.SMPhase = 0.01f * float(i);
    r.LMPhase = 0.02f * float(i);
    r.SMBias = float(i % 5);
    r.LMBias = float(i % 3);
    r.SMWaveform = uint8_t(kSine + i % 5);
    r.LMWaveform = uint8_t(kSine + (i + 2) % 5);
    r.Attack = 0.05f;
    r.Decay = 0.1f;
    r.Sustain = 0.8f;
    r.Duration = 0.0f; // held while requested
    r.Release = 0.3f;
    r.Inner = 2.0f;
    r.Outer = 12.0f;
    return r;
}

ActionRumble TailRecord(int32_t i) {
    ActionRumble r{};
    r.Motor = uint8_t(i % 3 == 0 ? kEMSmall | kEMLarge : (i % 2 ? kEMSmall : kEMLarge));
    r.Amplitude = 0.3f + 0.05f * float(i);
    r.FadeOutTime = 1.0f;
    r.ForceDuration = 1e30f; // busy for the whole run
    r.PatternType = uint8_t(kWPSine + i % 7);
    r.PatternCycleTime = 0.2f + 0.1f * float(i);
    r.EnvelopeType = kWPFlat;
    return r;
}

float g_camera[3] = {0.0f, 0.0f, 0.0f};

struct RumbleWorld {
    fxRumbleInput records[kStates];
    fxRumble* rumble = nullptr;

    RumbleWorld() {
        Mem_Startup();
        ScriptNodes_SetMainThread();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        fxBlender_SetWorldPausedQuery(nullptr);
        if (!fxRumble_Create()) std::abort();
        rumble = fxRumble_Get();
        RumbleServices services{};
        services.cameraBlenderRunning = [] { return true; };
        services.cameraPosition = [](float out[3]) {
            std::memcpy(out, g_camera, sizeof g_camera);
            return true;
        };
        Rumble_Install(&services);
        for (int32_t i = 0; i < kStates; ++i) records[i] = MakeRecord(i);
        FrameStep = kStep;
        TimeGroupSteps[0] = kStep;
    }
    void Request() {
        for (const fxRumbleInput& r : records) {
            fxBlendEntry* e = rumble->CreateBlendEntry(&r, 1.0f, 0, kFxTag_Code, "FFB_Bench");
            if (e == nullptr) std::abort();
            rumble->InsertPending(e);
        }
    }
    // The states made by the first frame take their sources (construction does not yet).
    void PlaceSources() {
        int32_t k = 0;
        for (auto* s = rumble->stateHead; s != nullptr; s = s->next, ++k) {
            const float position[3] = {2.0f + 0.0625f * float(k % 128), 0.0f, 0.0f};
            fxRumbleState_SetSource(static_cast<fxRumbleState*>(s), 0, -1, position);
        }
        if (k != kStates) std::abort();
    }
    void StartTails() {
        Rumble_Reset();
        for (int32_t i = 0; i < kRumbleTailCount; ++i)
            if (!Rumble_StartTail(TailRecord(i), 0.0f, 0.0f, 1e30f)) std::abort();
    }
};

RumbleWorld& Rumble() {
    static RumbleWorld world;
    return world;
}

void RumbleFrame_Ours(benchmark::State& state) {
    RumbleWorld& w = Rumble();
    w.StartTails();
    w.Request();
    Rumble_FrameUpdate();
    w.PlaceSources();
    uint64_t levels = 0;
    const uint64_t allocationsBefore = g_benchHeapAllocations.load();
    for (auto _ : state) {
        // The requests are their makers' work (the blender's users), made before the frame step.
        w.Request();
        const auto start = std::chrono::steady_clock::now();
        Rumble_FrameUpdate();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        const RumbleLevels out = Rumble_LastControls();
        levels += out.small + out.large;
    }
    const uint64_t allocations = g_benchHeapAllocations.load() - allocationsBefore;
    if (w.rumble->StateCount() != kStates) state.SkipWithError("the states did not live");
    for (int32_t i = 0; i < kRumbleTailCount; ++i)
        if (!Rumble_TailBusy(i)) state.SkipWithError("a tail ran out");
    benchmark::DoNotOptimize(levels);
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
    if (allocations != 0) state.SkipWithError("the frame step allocated");
    state.SetItemsProcessed(state.iterations() * kStates);
}
BENCHMARK(RumbleFrame_Ours)
    ->Name("RumbleFrame128/ours:Rumble_FrameUpdate")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The frame's 128 requests alone (informative: what the blender's users pay before the step).
void RumbleRequests_Ours(benchmark::State& state) {
    RumbleWorld& w = Rumble();
    w.StartTails();
    w.Request();
    Rumble_FrameUpdate();
    w.PlaceSources();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.Request();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        Rumble_FrameUpdate();
    }
    if (w.rumble->StateCount() != kStates) state.SkipWithError("the states did not live");
    state.SetItemsProcessed(state.iterations() * kStates);
}
BENCHMARK(RumbleRequests_Ours)
    ->Name("RumbleRequests128/ours:fxRumble::CreateBlendEntry+InsertPending")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The floor's records: what the states hold, plainly.
struct FloorState {
    fxRumbleInput p;
    float time = 0.0f;
    int32_t phase = kRumbleAttack;
    float position[3];
};
struct FloorTail {
    ActionRumble r;
    float elapsed = 0.0f, phase = 0.0f, duration = 1e30f;
};

uint32_t Level(float v) {
    return v > 0.0f ? (v >= 255.0f ? 255u : uint32_t(v)) : 0u;
}

void RumbleFrame_Floor(benchmark::State& state) {
    std::vector<FloorState> states(kStates);
    for (int32_t i = 0; i < kStates; ++i) {
        states[size_t(i)].p = MakeRecord(i);
        states[size_t(i)].position[0] = 2.0f + 0.0625f * float(i);
        states[size_t(i)].position[1] = states[size_t(i)].position[2] = 0.0f;
    }
    FloorTail tails[kRumbleTailCount];
    for (int32_t i = 0; i < kRumbleTailCount; ++i) tails[i].r = TailRecord(i);
    uint64_t levels = 0;
    for (auto _ : state) {
        fxRumbleOutput fold{};
        for (FloorState& s : states) {
            const fxRumbleInput& p = s.p;
            s.time += kStep;
            const float t = s.time;
            float v;
            if (t < p.Attack) {
                v = t / p.Attack;
            } else if (t < p.Attack + p.Decay) {
                v = 1.0f + (t - p.Attack) / p.Decay * (p.Sustain - 1.0f);
            } else {
                s.phase = kRumbleSustain;
                v = p.Sustain;
            }
            const auto motor = [&](float phase, float frequency, uint8_t waveform, float amplitude,
                                   float bias) {
                const float h = (t + phase) * frequency;
                return Level(Rumble_EvalWaveform(waveform, Rumble_CycleFraction(h)) * (v * amplitude) + bias);
            };
            const uint32_t sm = motor(p.SMPhase, p.SMFrequency, p.SMWaveform, p.SMAmplitude, p.SMBias);
            const uint32_t lm = motor(p.LMPhase, p.LMFrequency, p.LMWaveform, p.LMAmplitude, p.LMBias);
            const float dx = s.position[0] - g_camera[0], dy = s.position[1] - g_camera[1],
                        dz = s.position[2] - g_camera[2];
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float weight = d >= p.Outer   ? 0.0f
                                 : d <= p.Inner ? 1.0f
                                                : (p.Outer - d) / (p.Outer - p.Inner);
            // The fold at weight 1 of each scaled pair over the running pair (the blender's blend).
            const fxRumbleOutput scaled{uint32_t(float(sm) * weight), uint32_t(float(lm) * weight)};
            fxRumbleOutput::Blend(&fold, fold, scaled, 1.0f);
        }
        uint32_t small = fold.small, large = fold.large;
        for (FloorTail& tail : tails) {
            const float period = std::max(tail.r.PatternCycleTime, 0.01f);
            tail.phase += kStep;
            if (tail.phase > period) tail.phase -= std::floor(tail.phase / period) * period;
            tail.elapsed += kStep;
            const float envelope = Rumble_EvalPattern(tail.r.EnvelopeType, tail.elapsed / tail.duration);
            const uint32_t level = Level(Rumble_EvalPattern(tail.r.PatternType, tail.phase / period) *
                                         envelope * tail.r.Amplitude * 255.0f);
            if ((tail.r.Motor & kEMSmall) != 0) small = std::max(small, level);
            if ((tail.r.Motor & kEMLarge) != 0) large = std::max(large, level);
        }
        levels += std::min(small, 255u) + std::min(large, 255u);
        benchmark::DoNotOptimize(states.data());
    }
    benchmark::DoNotOptimize(levels);
    state.SetItemsProcessed(state.iterations() * kStates);
}
BENCHMARK(RumbleFrame_Floor)->Name("RumbleFrame128/floor:plain-scalar-loop")->Unit(benchmark::kMicrosecond);

// The floor of the work the frame step must do: the same playback and tails, with the states'
// levels folded as the blender's fold does it (one priority group: a running blend toward each
// request's levels by its weight over the weights so far, then the fade of a total below 1), a
// state played only while a request refers to it, and each request consumed by the step. A
// plain loop over the same records; before timing it is run beside ours from ours' states and
// must give the same levels frame by frame.
struct RequiredFloor {
    struct Record {
        FloorState s;
        int32_t requests = 0;
    };
    std::vector<Record> records;
    FloorTail tails[kRumbleTailCount];

    void Request() {
        for (Record& r : records) ++r.requests;
    }
    RumbleLevels Frame() {
        fxRumbleOutput fold{};
        float total = 0.0f;
        bool any = false;
        for (Record& r : records) {
            if (r.requests == 0) continue;
            r.requests = 0;
            FloorState& s = r.s;
            const fxRumbleInput& p = s.p;
            s.time += kStep;
            const float t = s.time;
            float v;
            if (t < p.Attack) {
                v = t / p.Attack;
            } else if (t < p.Attack + p.Decay) {
                v = 1.0f + (t - p.Attack) / p.Decay * (p.Sustain - 1.0f);
            } else {
                s.phase = kRumbleSustain;
                v = p.Sustain;
            }
            const auto motor = [&](float phase, float frequency, uint8_t waveform, float amplitude,
                                   float bias) {
                const float h = (t + phase) * frequency;
                return Level(Rumble_EvalWaveform(waveform, Rumble_CycleFraction(h)) * (v * amplitude) + bias);
            };
            const uint32_t sm = motor(p.SMPhase, p.SMFrequency, p.SMWaveform, p.SMAmplitude, p.SMBias);
            const uint32_t lm = motor(p.LMPhase, p.LMFrequency, p.LMWaveform, p.LMAmplitude, p.LMBias);
            const float dx = s.position[0] - g_camera[0], dy = s.position[1] - g_camera[1],
                        dz = s.position[2] - g_camera[2];
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float weight = d >= p.Outer   ? 0.0f
                                 : d <= p.Inner ? 1.0f
                                                : (p.Outer - d) / (p.Outer - p.Inner);
            const float x = 1.0f * weight; // the request's weight times the state's
            const float before = total;
            total += x;
            const fxRumbleOutput levels{sm, lm};
            if (!any) {
                fold = levels;
                any = true;
            } else if (x != 0.0f) {
                if (before == 0.0f)
                    fold = levels;
                else
                    fxRumbleOutput::Blend(&fold, fold, levels, x / total);
            }
        }
        if (!any || total == 0.0f)
            fold = fxRumbleOutput{};
        else if (!(total > 0.9999f))
            fxRumbleOutput::Finish(&fold, fold, total);
        uint32_t small = fold.small, large = fold.large;
        uint32_t tailSmall = 0, tailLarge = 0;
        for (FloorTail& tail : tails) {
            const float period = std::max(tail.r.PatternCycleTime, 0.01f);
            tail.phase += kStep;
            if (tail.phase > period) tail.phase -= std::floor(tail.phase / period) * period;
            tail.elapsed += kStep;
            const float envelope = Rumble_EvalPattern(tail.r.EnvelopeType, tail.elapsed / tail.duration);
            const uint32_t level = Level(Rumble_EvalPattern(tail.r.PatternType, tail.phase / period) *
                                         envelope * tail.r.Amplitude * 255.0f);
            if ((tail.r.Motor & kEMSmall) != 0) tailSmall = std::max(tailSmall, level);
            if ((tail.r.Motor & kEMLarge) != 0) tailLarge = std::max(tailLarge, level);
        }
        small = std::max(small, tailSmall);
        large = std::max(large, tailLarge);
        return RumbleLevels{uint8_t(std::min(small, 255u)), uint8_t(std::min(large, 255u))};
    }
};

// The floor taken from ours' live states and tails, so both continue from the same point.
RequiredFloor RequiredFloorFrom(const RumbleWorld& w) {
    RequiredFloor floor;
    int32_t k = 0;
    for (const auto* s = w.rumble->stateHead; s != nullptr; s = s->next, ++k) {
        const auto* state = static_cast<const fxRumbleState*>(s);
        RequiredFloor::Record r;
        r.s.p = w.records[k];
        r.s.time = state->time;
        r.s.phase = state->phase;
        for (int i = 0; i < 3; ++i) r.s.position[i] = state->position[i];
        floor.records.push_back(r);
    }
    for (int32_t i = 0; i < kRumbleTailCount; ++i) {
        const RumbleTailSlot& slot = Rumble_Tail(i);
        floor.tails[i].r = slot.record;
        floor.tails[i].elapsed = slot.elapsed;
        floor.tails[i].phase = slot.phase;
        floor.tails[i].duration = slot.duration;
    }
    return floor;
}

void RumbleFrame_RequiredFloor(benchmark::State& state) {
    RumbleWorld& w = Rumble();
    w.StartTails();
    w.Request();
    Rumble_FrameUpdate();
    w.PlaceSources();
    RequiredFloor floor = RequiredFloorFrom(w);
    for (int frame = 0; frame < 240; ++frame) {
        w.Request();
        Rumble_FrameUpdate();
        floor.Request();
        const RumbleLevels ours = Rumble_LastControls(), plain = floor.Frame();
        if (ours.small != plain.small || ours.large != plain.large) {
            state.SkipWithError("the required-work floor and ours give different levels");
            return;
        }
    }
    uint64_t levels = 0;
    for (auto _ : state) {
        floor.Request();
        const auto start = std::chrono::steady_clock::now();
        const RumbleLevels out = floor.Frame();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        levels += out.small + out.large;
        benchmark::DoNotOptimize(floor.records.data());
    }
    benchmark::DoNotOptimize(levels);
    state.SetItemsProcessed(state.iterations() * kStates);
}
BENCHMARK(RumbleFrame_RequiredFloor)
    ->Name("RumbleFrame128/floor:required-work")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// --- the encounter queue ------------------------------------------------------------------

constexpr int32_t kPostsPerFrame = 96; // within one buffer's 100, shared evenly by 1..8 threads

EncounterMessage BenchMessage(int32_t i) {
    EncounterMessage m = EncounterMessage_Make(kEncounterCombatMove);
    std::memset(m.payload, i & 0xFF, sizeof m.payload);
    return m;
}

// Posting threads that each run their share of a frame between two barrier phases; the main
// thread runs the frame's end between frames.
class Posters {
public:
    Posters(int32_t count, std::function<void(int32_t thread, int32_t posts)> post)
        : count_(count), post_(std::move(post)), start_(count + 1), done_(count + 1) {
        for (int32_t t = 0; t < count; ++t)
            threads_.emplace_back([this, t] {
                for (;;) {
                    start_.arrive_and_wait();
                    if (stop_.load(std::memory_order_relaxed)) return;
                    post_(t, kPostsPerFrame / count_);
                    done_.arrive_and_wait();
                }
            });
    }
    ~Posters() {
        stop_.store(true);
        start_.arrive_and_wait();
        for (std::thread& t : threads_) t.join();
    }
    void Frame() {
        start_.arrive_and_wait();
        done_.arrive_and_wait();
    }

private:
    int32_t count_;
    std::function<void(int32_t, int32_t)> post_;
    std::barrier<> start_, done_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

int64_t g_executed = 0;

void ThreadCounts(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

void EncounterPost_Ours(benchmark::State& state) {
    (void)Rumble(); // memory and the main thread
    const int32_t threads = int32_t(state.range(0));
    EncounterMessageQueue::Reset();
    EncounterMessages_SetExecutor([](const EncounterMessage&, void*) { ++g_executed; }, nullptr);
    const EncounterMessage message = BenchMessage(threads);
    std::atomic<bool> refused{false};
    Posters posters(threads, [&](int32_t, int32_t posts) {
        for (int32_t i = 0; i < posts; ++i)
            if (!EncounterMessageQueue::Post(message)) refused.store(true, std::memory_order_relaxed);
    });
    for (auto _ : state) {
        posters.Frame();
        EncounterMessageQueue::ExecutePrevious();
        EncounterMessageQueue::Flip();
    }
    EncounterMessages_SetExecutor(nullptr, nullptr);
    if (refused.load()) state.SkipWithError("a post was refused");
    state.SetItemsProcessed(state.iterations() * kPostsPerFrame);
}
BENCHMARK(EncounterPost_Ours)->Name("EncounterPost96/ours:EncounterMessageQueue::Post")->Apply(ThreadCounts);

void EncounterPost_Tbb(benchmark::State& state) {
    const int32_t threads = int32_t(state.range(0));
    tbb::concurrent_queue<EncounterMessage> queue;
    const EncounterMessage message = BenchMessage(threads);
    Posters posters(threads, [&](int32_t, int32_t posts) {
        for (int32_t i = 0; i < posts; ++i) queue.push(message);
    });
    EncounterMessage out;
    for (auto _ : state) {
        posters.Frame();
        while (queue.try_pop(out)) ++g_executed;
    }
    state.SetItemsProcessed(state.iterations() * kPostsPerFrame);
}
BENCHMARK(EncounterPost_Tbb)->Name("EncounterPost96/peer:tbb-concurrent_queue")->Apply(ThreadCounts);

} // namespace
