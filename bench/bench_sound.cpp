// The sound kit layer: event ids from names against XXH32 over the same names, a frame's mix of
// 64 playing instances against a plain multiply-add over the same samples (floor), and one
// sound update of 1,000 emitters against our own 2 ms budget.
#include "framework/schema/schema.h"
#include "shim/soundkit/bank_writer.h"
#include "shim/soundkit/soundkit.h"
#include "shim/soundkit/test_view.h"
#include "sound/emitter.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Inputs are built once in function-local statics, so their cost stays out of the timed loops. The
// id benchmarks hash the same names, and the mix benchmarks read the same samples. The two that
// need the sound engine each bring it up themselves: memory, stream manager, engine, then a bank
// built in memory. They take it down in the opposite order and free the bank's block last, so
// either can run alone or after the other.
const std::vector<std::string>& EventNames() {
    static const std::vector<std::string> names = [] {
        const char* verbs[] = {"Play", "Stop", "Pause", "Resume"};
        const char* things[] = {"Footstep_Gravel",    "Sword_Swing", "Ambience_Cave_Wind", "VO_Guard_Alert",
                                "Music_Combat_Layer", "Door_Open",   "UI_Confirm",         "Torch_Loop"};
        std::vector<std::string> out;
        // Four verbs by eight things give 32 names, from "Play_Footstep_Gravel" to
        // "Resume_Torch_Loop".
        for (const char* v : verbs)
            for (const char* t : things) out.push_back(std::string(v) + "_" + t);
        return out;
    }();
    return names;
}

void Ids_Ours(benchmark::State& state) {
    const auto& names = EventNames();
    for (auto _ : state)
        for (const std::string& n : names) benchmark::DoNotOptimize(soundkit::GetIDFromString(n.c_str()));
    // Counts names, not passes over the list, so the rate is ids per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void Ids_Xxh32(benchmark::State& state) {
    const auto& names = EventNames();
    for (auto _ : state)
        for (const std::string& n : names) {
            // Ours takes a C string: the peer pays for the same length scan.
            const char* c = n.c_str();
            benchmark::DoNotOptimize(XXH32(c, std::strlen(c), 0));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

constexpr int kInstances = 64;
// Samples per instance credited to one RenderAudio call; the item counts of the two mixes are
// comparable only while this matches what that call renders.
constexpr uint32_t kFrame = 1024;
// 1,048,576 samples, or 1,024 frames of 1,024.
constexpr uint32_t kSamples = 1u << 20;

// A repeatable pattern with no random source. The mask keeps values in 0 to 32767: i = 5 gives
// 39595, which becomes 6827. For large i the product wraps, which is well defined for unsigned and
// leaves the low 15 bits right.
const std::vector<int16_t>& Samples() {
    static const std::vector<int16_t> pcm = [] {
        std::vector<int16_t> out(kSamples);
        for (uint32_t i = 0; i < kSamples; ++i) out[i] = static_cast<int16_t>((i * 7919u) & 0x7FFF);
        return out;
    }();
    return pcm;
}

// aligned_alloc needs a multiple of the alignment, so 20 bytes become 32. The result is released
// with std::free, which is why that is the matching hook.
void* HookAlloc(size_t bytes) {
    return std::aligned_alloc(16, (bytes + 15) & ~size_t{15});
}

void Mix_Ours(benchmark::State& state) {
    using namespace soundkit;
    MemorySettings memory;
    memory.hooks = {HookAlloc, std::free, HookAlloc, std::free};
    MemoryInit(memory);
    StreamMgr::Create(StreamMgrSettings{});
    PlatformInitSettings platform;
    // With no render thread, mixing happens inside the RenderAudio calls that the loop times.
    platform.renderThread = false;
    Init(InitSettings{}, platform);
    const std::vector<uint8_t> bytes =
        BankWriter(1).Event("Bed", 0.5f, Samples(), "Volume").GameParameter("Volume", 100.0f, 0.01f).Build();
    // The bank is loaded from this aligned copy, which stays allocated until the engine has been
    // shut down.
    void* block = HookAlloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    BankId id = 0;
    LoadBank(block, static_cast<uint32_t>(bytes.size()), nullptr, nullptr, id);
    // Runs before anything is posted, so the load has been worked through by the time "Bed" is
    // needed.
    test::Drain();
    RegisterGameObj(1);
    for (auto _ : state) {
        // Instances that have ended are replaced with the clock paused, so each timed call starts
        // with at least 64 playing. The refill loop counts on every post raising the playing
        // count.
        if (test::PlayingCount() < kInstances) {
            state.PauseTiming();
            while (test::PlayingCount() < kInstances) PostEvent("Bed", 1);
            state.ResumeTiming();
        }
        RenderAudio();
    }
    state.SetItemsProcessed(state.iterations() * kInstances * kFrame);
    // Objects go first, then the engine, streams and memory, each before the thing it was started
    // on.
    UnregisterAllGameObj();
    Term();
    StreamMgr::Destroy();
    MemoryTerm();
    std::free(block);
}

// The floor: the same samples, the same gain, into the same size of buffer.
void Mix_Floor(benchmark::State& state) {
    const int16_t* pcm = Samples().data();
    std::vector<float> out(kFrame);
    uint32_t position = 0;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int n = 0; n < kInstances; ++n) {
            const int16_t* src = pcm + position;
            // Dividing by 32768 brings 16-bit samples into -1 to 1; the 0.5 is the gain given to
            // the "Bed" event.
            const float gain = 0.5f / 32768.0f;
            for (uint32_t i = 0; i < kFrame; ++i) out[i] += static_cast<float>(src[i]) * gain;
        }
        benchmark::DoNotOptimize(out.data());
        // Moves on one frame and wraps while a whole frame still fits. The last start used is
        // 1,046,528, since the next, 1,047,552, is not below the limit.
        position = position + kFrame < kSamples - kFrame ? position + kFrame : 0;
    }
    state.SetItemsProcessed(state.iterations() * kInstances * kFrame);
}

// One sound update of 1,000 emitters with the standard parameters (about ten game parameters by
// name each, a position, the cull test) on one thread; the floor is our own 2 ms budget.
void EmitterUpdate_Ours(benchmark::State& state) {
    using namespace soundkit;
    constexpr int kEmitters = 1000;
    // The schema is installed before InitTypeParm is given a type number further down.
    dc::InstallSchema();
    MemorySettings memory;
    memory.hooks = {HookAlloc, std::free, HookAlloc, std::free};
    MemoryInit(memory);
    StreamMgr::Create(StreamMgrSettings{});
    PlatformInitSettings platform;
    platform.renderThread = false;
    Init(InitSettings{}, platform);
    // This bank has no events, just nine game parameters and one state.
    BankWriter writer(2);
    for (const char* name : {"Distance_To_Player", "Distance_Leaving_Player", "Distance_Approaching_Player",
                             "Distance_Height", "Distance_Leaving_Listener", "Distance_Approaching_Listener",
                             "Distance_To_Light_One", "Velocity", "Health_Varek"})
        writer.GameParameter(name, 0.0f, 0.0f);
    writer.State("Black_Screen", "Black_Screen_Off_03_Seconds");
    const std::vector<uint8_t> bytes = writer.Build();
    void* block = HookAlloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    BankId id = 0;
    LoadBank(block, static_cast<uint32_t>(bytes.size()), nullptr, nullptr, id);
    test::Drain();

    sound::wwise::EmitterNeighbours neighbours;
    neighbours.player = [](Float3* at, float* health) {
        *at = {1.0f, 0.0f, 1.0f};
        *health = 0.5f;
        return true;
    };
    neighbours.frameTimeStep = [] { return 1.0f / 30.0f; };
    neighbours.slotVisible = [](goGameObject*) { return true; };
    // Returns false and leaves the output unwritten.
    neighbours.momentum = [](goGameObject*, float*) { return false; };
    neighbours.subtitleRegister = [](const char*, const sound::wwise::EventInstance*) {};
    sound::wwise::SetEmitterNeighbours(neighbours);
    sound::wwise::SetBlackScreenEnded(true);
    // Static and zeroed, so every field not set below is zero. All the emitters share this one
    // record through parm, which keeps its address.
    static sound::wwise::tSoundEmitter record{};
    record.UseStandardRTPCs = 1;
    record.UseVelocityRTPC = 1;
    record.NeverCull = 1;
    static dc::ClientBase::ClientParmBase parm;
    dc::InitTypeParm(&parm, 11u | (2u << 16), "Bench", &record, dc::TypeNumberOf<dc::tSoundEmitter>::value);
    // Declared before the emitters, which are given its address, so it outlives them on every
    // path.
    sound::wwise::InstancePool pool;
    std::vector<std::unique_ptr<sound::wwise::WwiseEmitter>> emitters;
    for (int i = 0; i < kEmitters; ++i) {
        emitters.push_back(std::make_unique<sound::wwise::WwiseEmitter>(&parm, nullptr, &pool));
        Mat44 m = Mat44_Identity();
        // Rows of 40 along x, 25 rows along z: emitter 85 stands at (5, 0, 2).
        m.r[3] = Vec4_Set(static_cast<float>(i % 40), 0.0f, static_cast<float>(i / 40), 1.0f);
        emitters.back()->SetWorldMatrix(m);
    }
    for (auto _ : state)
        for (auto& e : emitters) sound::wwise::UpdateEmitter(e.get());
    state.SetItemsProcessed(state.iterations() * kEmitters);
    // The emitters are destroyed while the engine and the neighbour functions are still in place.
    emitters.clear();
    sound::wwise::SetEmitterNeighbours({});
    UnregisterAllGameObj();
    Term();
    StreamMgr::Destroy();
    MemoryTerm();
    std::free(block);
}

} // namespace

// One iteration updates all 1,000 emitters, so the time shown compares directly with the 2 ms
// budget.
BENCHMARK(EmitterUpdate_Ours)->Name("EmitterUpdate1000/ours:UpdateEmitter")->Unit(benchmark::kMillisecond);
BENCHMARK(Ids_Ours)->Name("EventIds/ours:GetIDFromString");
BENCHMARK(Ids_Xxh32)->Name("EventIds/peer:xxh32");
BENCHMARK(Mix_Ours)->Name("Mix64/ours:RenderAudio");
BENCHMARK(Mix_Floor)->Name("Mix64/floor:multiply_add");
