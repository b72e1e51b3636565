// ResourceWallet::ChangeAmount on the fixture's "HERO" wallet (components on, messages off,
// telemetry inactive): 10,000 changes over 64 resources, beside the floor of the work a change
// must do: a plain array of records with the 64-bit clamp, the owned-bit OR, the record's
// component loop and the notification post.
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/resource_components.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "ui/ui_notification.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kResources = 64;
constexpr int32_t kChanges = 10000;

// Each resource goes up and down by turns, so every change moves an amount and fires its
// component, and none reaches 0 or the cap.
int32_t Delta(int32_t i) {
    return ((i / kResources) & 1) != 0 ? -4 : 4;
}

void BM_ChangeAmount(benchmark::State& state) {
    economytest::EconomyFixture f;
    f.AllComponentTypes();
    std::vector<std::string> names;
    for (int32_t i = 0; i < kResources; ++i) names.push_back("Res" + std::to_string(i));
    for (int32_t i = 0; i < kResources; ++i) {
        f.Resource(names[i].c_str(), 1000);
        f.Component<dc::tIncrementPlayerCounter>("RC_IncrementPlayerCounter")->PlayerCounter = 0;
    }
    f.Wallet("HERO", false, false, true);
    f.Install();
    ResourceWallet* hero = f.WalletNamed("HERO");
    const ResourceChangeContext why{kChangeAcquired, "Bench", "Bench", nullptr};
    for (int32_t r = 0; r < kResources; ++r) hero->ChangeAmount(r, 10, true, &why, false);
    for (auto _ : state) {
        for (int32_t i = 0; i < kChanges; ++i)
            hero->ChangeAmount(i % kResources, Delta(i), true, &why, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChanges);
}
BENCHMARK(BM_ChangeAmount);

// The floor: the same records as plain structs.
struct Reactor {
    virtual ~Reactor() = default;
    virtual void OnAmountChanged(int32_t previous, bool silent) = 0;
};
struct CounterReactor final : Reactor {
    void OnAmountChanged(int32_t previous, bool silent) override {
        if (previous < 0 || silent) return;
        if (*amount - previous > 0) benchmark::DoNotOptimize(*amount);
    }
    const int32_t* amount = nullptr;
};
struct PlainRecord {
    int32_t amount = 10;
    int32_t cap = 1000;
    uint64_t name = 0;
    Reactor** components = nullptr;
    int32_t componentCount = 1;
};

// post: 1 posts the notification on every change (the floor), 0 only where ours does
// (first acquisition; none in this loop, where no amount reaches 0).
void BM_ChangeAmountFloor(benchmark::State& state) {
    const bool post = state.range(0) != 0;
    std::vector<PlainRecord> records(kResources);
    std::vector<CounterReactor> reactors(kResources);
    std::vector<Reactor*> slots(kResources);
    uint32_t owned[2] = {};
    for (int32_t i = 0; i < kResources; ++i) {
        reactors[i].amount = &records[i].amount;
        slots[i] = &reactors[i];
        records[i].components = &slots[i];
        records[i].name = uint64_t(i) * 0x9E3779B97F4A7C15ull;
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < kChanges; ++i) {
            PlainRecord& r = records[i % kResources];
            std::atomic_ref<uint32_t>(owned[(i % kResources) >> 5])
                .fetch_or(1u << (i & 31), std::memory_order_relaxed);
            std::atomic_ref<int32_t> stored(r.amount);
            int32_t old = stored.load(std::memory_order_relaxed);
            int32_t now;
            do {
                now = static_cast<int32_t>(std::clamp<int64_t>(int64_t(old) + Delta(i), 0, r.cap));
            } while (!stored.compare_exchange_weak(old, now, std::memory_order_relaxed));
            if (now != old)
                for (int32_t c = 0; c < r.componentCount; ++c) r.components[c]->OnAmountChanged(old, false);
            if (post) UINotification::Post({r.name, kNotificationResource});
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChanges);
}
BENCHMARK(BM_ChangeAmountFloor)->Arg(1)->Arg(0)->ArgName("post");

} // namespace
