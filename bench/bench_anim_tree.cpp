// Advancing 1,000 looping players under one data animator (rates handed down, each player's
// time update, end rules and state hash, the previous times synchronised) against the same
// scalar time update over a plain array without the tree (a floor: the least the time rules
// themselves cost).
#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "tools/anim_set_builder.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPlayers = 1000;
constexpr float kStep = 1.0f / 60.0f;

class BenchAnimator : public anmDataAnimator {
public:
    using anmDataAnimator::anmDataAnimator;
    anmPlayer* CreatePlayer(const anmAnimEntry* entry) override { return NewPlayer<anmPlayer>(entry, this); }
};

tools::anim::SetDesc LoopingClips() {
    tools::anim::SetDesc desc;
    tools::anim::SetGroup group{.name = "Loops"};
    for (int i = 0; i < 16; ++i)
        group.entries.push_back(
            {.name = "loop" + std::to_string(i), .flags = kAnmEntryLoop, .duration = 0.5f + 0.1f * float(i)});
    desc.groups = {group};
    return desc;
}

void AdvancePlayers_Ours(benchmark::State& state) {
    tools::anim::BuiltSet built = tools::anim::BuildSet(LoopingClips());
    anmContextPoolSizes sizes;
    sizes.players = kPlayers;
    anmContext context(sizes);
    anmClient client(&context, built.Set());
    anmAnimatorDescriptor descriptor{};
    auto* animator = new (context.TakeAnimator(1)) BenchAnimator(built.Set(), &client, 0, descriptor);
    animator->animatorKind = 1;
    client.root.AddChildBack(animator);
    for (int i = 0; i < kPlayers; ++i) {
        anmPlayer* p = animator->AddChildNode(built.Entry(0, size_t(i % 16)));
        p->time = 0.01f * float(i % 37);
    }
    for (auto _ : state) benchmark::DoNotOptimize(animator->Advance(kStep, 0));
    state.SetItemsProcessed(state.iterations() * kPlayers);
    animator->Release();
}
BENCHMARK(AdvancePlayers_Ours)->Name("AdvancePlayers1000/ours:data_animator");

// The same time rules on plain records, one after another: scaled step, approach test, the
// ends (loop wrap moving the previous time, hold, ping-pong), timed countdown, state hash and
// weight test, then previous time = time. No nodes, no virtual calls, no list.
struct PlainEntry {
    float duration;
};

struct PlainPlayer {
    float time, previousTime, rate, savedRate, approach, targetTime, remainingLife, weight, fadedWeight;
    uint32_t flags, stateHash;
    const PlainEntry* entry; // the duration is read through the entry, as a player reads it
};

inline bool UpdatePlain(PlainPlayer& p, float dt) {
    const float s = dt * p.rate;
    const float d = p.entry->duration;
    float delta = s;
    if (p.approach != 0.0f) {
        const float gap = p.targetTime - p.time;
        if (std::fabs(gap) <= std::fabs(s) || p.targetTime > d)
            p.time = p.targetTime, p.approach = 0.0f, p.rate = 0.0f, delta = 0.0f;
    }
    p.time += delta;
    if (p.time > d) {
        if ((p.flags & kAnmEntryLoop) != 0) {
            const float q = p.time / d;
            const float wrap = q < 2147483648.0f ? float(int32_t(std::floor(q))) * d : p.time;
            p.time -= wrap;
            p.previousTime -= wrap;
        } else if ((p.flags & kAnmEntryHold) != 0) {
            p.time = d;
        } else {
            p.time = 2.0f * (std::floor(p.time / d) * d) - p.time;
            p.rate = -p.rate;
        }
    } else if (p.time < 0.0f) {
        p.time = -p.time;
        p.rate = -p.rate;
    }
    if ((p.flags & kAnmNodeTimed) != 0) {
        p.remainingLife -= s;
        if (p.remainingLife <= 0.0f) p.flags = (p.flags & ~kAnmNodeTimed) | kAnmNodeFinished;
    }
    constexpr uint32_t P = 16777619u;
    uint32_t h = std::bit_cast<uint32_t>(p.rate) * P;
    h = (h ^ std::bit_cast<uint32_t>(p.weight)) * P;
    h = (h ^ std::bit_cast<uint32_t>(p.fadedWeight)) * P;
    h = (h ^ std::bit_cast<uint32_t>(p.time)) * P;
    h = (h ^ std::bit_cast<uint32_t>(p.previousTime)) * P;
    const uint64_t address = reinterpret_cast<uint64_t>(p.entry);
    h = (h ^ uint32_t(address)) * P;
    h ^= uint32_t(address >> 32);
    const bool changed = p.weight * p.fadedWeight != 0.0f || h != p.stateHash;
    p.stateHash = h;
    return changed;
}

void AdvancePlayers_Floor(benchmark::State& state) {
    std::vector<PlainEntry> entries(16);
    for (int i = 0; i < 16; ++i) entries[size_t(i)].duration = 0.5f + 0.1f * float(i);
    std::vector<PlainPlayer> players(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        PlainPlayer& p = players[size_t(i)];
        p = {};
        p.time = 0.01f * float(i % 37);
        p.rate = p.weight = p.fadedWeight = 1.0f;
        p.flags = kAnmEntryLoop;
        p.entry = &entries[size_t(i % 16)];
    }
    for (auto _ : state) {
        bool changed = false;
        for (PlainPlayer& p : players) changed |= UpdatePlain(p, kStep);
        for (PlainPlayer& p : players) p.previousTime = p.time;
        benchmark::DoNotOptimize(changed);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPlayers);
}
BENCHMARK(AdvancePlayers_Floor)->Name("AdvancePlayers1000/floor:scalar_time_update");

} // namespace
