// Event dispatch of the enemy machine's root state over ten events (eight reactions of its own:
// the move triggers on the controller, world use on and off, two team values, damage; two ids it
// does not handle), ours through the state's switch, against a Boost.Statechart machine of one
// state with a custom reaction per event type doing the same work on the same controller kind
// (world use reaches no creature on either side; both ask the controller before a move), and a
// floor of the same switch and reactions reached through one indirect call. One iteration is 64 rounds of the
// ten, both sides pinned to the CPU they start on, each case the median of nine repetitions: a round takes
// tens of nanoseconds, so one round per iteration measured mostly the loop and the load.
#include "core/memory/mem_startup.h"
#include "core/text/hash_id_tree.h"
#include "gameobjects/creatures/behaviour/bhvr_events.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/machines/hfsm_machines.h"
#include "gameobjects/creatures/machines/hfsm_pattern.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "testsupport/hash_id_nodes.h"

#include <benchmark/benchmark.h>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/event.hpp>
#include <boost/statechart/simple_state.hpp>
#include <boost/statechart/state_machine.hpp>

#include <sched.h>

#include <array>
#include <cstring>
#include <new>

namespace {

namespace sc = boost::statechart;
namespace mpl = boost::mpl;

void StartMemory() {
    static bool started = [] {
        Mem_Startup();
        testsupport::StartHashIdNodePool();
        return true;
    }();
    (void)started;
}

constexpr int kRounds = 64;

// Both cases stay on one CPU, so that a move between cores lands in neither.
void PinToThisCpu() {
    static bool pinned = [] {
        const int cpu = sched_getcpu();
        if (cpu < 0) return false;
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }();
    (void)pinned;
}

bhvrEvent Event(uint16_t id, uint64_t value = 0) {
    bhvrEvent event{};
    event.number = id;
    std::memcpy(event.data + 8, &value, sizeof value);
    return event;
}

std::array<bhvrEvent, 10> TenEvents() {
    using namespace bhvrEvents;
    return {Event(EVT_CANCEL_MOVE, 11),    Event(EVT_DAMAGE),       Event(EVT_DISABLE_WORLD_USE),
            Event(EVT_ENABLE_WORLD_USE),   Event(EVT_SET_TEAM, 3),  Event(EVT_SET_TEAM, 9),
            Event(EVT_TRIGGER_BRANCH, 12), Event(EVT_TRIGGER_MOVE), Event(EVT_HIT),
            Event(EVT_TARGET_DIE)};
}

void Root_Ours(benchmark::State& state) {
    StartMemory();
    PinToThisCpu();
    using Machine = HFSM_Enemy1::hfsmEnemy1;
    void* block = ::operator new(sizeof(Machine), std::align_val_t(alignof(Machine)));
    auto* machine = new (block) Machine; // machines live in pool blocks; this one in its own
    const std::array<bhvrEvent, 10> events = TenEvents();
    hfsmState* root = &machine->root;
    for (auto _ : state) {
        uintptr_t answers = 0;
        for (int round = 0; round < kRounds; ++round)
            for (const bhvrEvent& event : events) {
                bool handled = false;
                answers += reinterpret_cast<uintptr_t>(root->HandleEvent(nullptr, event, &handled)) + handled;
            }
        benchmark::DoNotOptimize(answers);
    }
    state.SetItemsProcessed(state.iterations() * 10 * kRounds);
    machine->~Machine();
    ::operator delete(block, std::align_val_t(alignof(Machine)));
}

// The peer: the same controller, one state, a reaction per event.
struct EvCancelMove : sc::event<EvCancelMove> {
    explicit EvCancelMove(uint64_t v) : value(v) {}
    uint64_t value;
};
struct EvDamage : sc::event<EvDamage> {};
struct EvDisableWorldUse : sc::event<EvDisableWorldUse> {};
struct EvEnableWorldUse : sc::event<EvEnableWorldUse> {};
struct EvSetTeam : sc::event<EvSetTeam> {
    explicit EvSetTeam(uint64_t v) : value(v) {}
    uint64_t value;
};
struct EvTriggerBranch : sc::event<EvTriggerBranch> {
    explicit EvTriggerBranch(uint64_t v) : value(v) {}
    uint64_t value;
};
struct EvTriggerMove : sc::event<EvTriggerMove> {
    EvTriggerMove(uint64_t v, uint64_t o) : value(v), option(o) {}
    uint64_t value, option;
};
struct EvHit : sc::event<EvHit> {};
struct EvTargetDie : sc::event<EvTargetDie> {};

struct SEnemy1;
// The creature whose flags world use changes: none, as on our side.
struct PeerCreature {
    uint32_t interactionFlags = 0;
};
struct PeerMachine : sc::state_machine<PeerMachine, SEnemy1> {
    goAI ai;
    PeerCreature* creature = nullptr;
};

struct SEnemy1 : sc::simple_state<SEnemy1, PeerMachine> {
    using reactions = mpl::list<sc::custom_reaction<EvCancelMove>, sc::custom_reaction<EvDamage>,
                                sc::custom_reaction<EvDisableWorldUse>, sc::custom_reaction<EvEnableWorldUse>,
                                sc::custom_reaction<EvSetTeam>, sc::custom_reaction<EvTriggerBranch>,
                                sc::custom_reaction<EvTriggerMove>>;
    sc::result react(const EvCancelMove& e) {
        outermost_context().ai.StopMoveByHash(e.value);
        return discard_event();
    }
    sc::result react(const EvDamage&) { return discard_event(); }
    sc::result react(const EvDisableWorldUse&) {
        PeerCreature* creature = outermost_context().creature;
        if (creature != nullptr) creature->interactionFlags |= HFSM_Enemy1::kCreatureWorldUseOff;
        return discard_event();
    }
    sc::result react(const EvEnableWorldUse&) {
        PeerCreature* creature = outermost_context().creature;
        if (creature != nullptr) creature->interactionFlags &= ~HFSM_Enemy1::kCreatureWorldUseOff;
        return discard_event();
    }
    sc::result react(const EvSetTeam& e) {
        const auto team = static_cast<uint8_t>(e.value);
        if (team <= HFSM_Enemy1::kMaxTeam) outermost_context().ai.teamOverride = team;
        return discard_event();
    }
    // A move trigger asks the controller first, as every chart's trigger does; refused, the
    // event goes on (ours reports it unhandled).
    sc::result react(const EvTriggerBranch& e) {
        goAI& ai = outermost_context().ai;
        if (!goCreatureController_CanTriggerMove(&ai)) return forward_event();
        ai.PlayMoveByHash(e.value);
        return discard_event();
    }
    sc::result react(const EvTriggerMove& e) {
        goAI& ai = outermost_context().ai;
        if (!goCreatureController_CanTriggerMove(&ai)) return forward_event();
        ai.PlayMove(reinterpret_cast<const dc::tMove*>(e.value), e.option == 0 ? 1 : 0, 0.0f);
        return discard_event();
    }
};

void Root_BoostStatechart(benchmark::State& state) {
    StartMemory();
    PinToThisCpu();
    PeerMachine machine;
    machine.initiate();
    const EvCancelMove cancel{11};
    const EvDamage damage;
    const EvDisableWorldUse off;
    const EvEnableWorldUse on;
    const EvSetTeam team3{3};
    const EvSetTeam team9{9};
    const EvTriggerBranch branch{12};
    const EvTriggerMove move{0, 0};
    const EvHit hit;
    const EvTargetDie targetDie;
    const sc::event_base* events[] = {&cancel, &damage, &off,  &on,  &team3,
                                      &team9,  &branch, &move, &hit, &targetDie};
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round)
            for (const sc::event_base* event : events) machine.process_event(*event);
        benchmark::DoNotOptimize(machine.ai.teamOverride);
    }
    state.SetItemsProcessed(state.iterations() * 10 * kRounds);
}

// The floor: what a chart must do per event, as plain code. The machine's current state decides
// which handler runs, so the event reaches it through one indirect call (the compiler may not
// see which); then the switch and the same reactions on the same controller.
struct FloorMachine {
    goAI ai;
};
__attribute__((noinline)) bool FloorRoot(FloorMachine* machine, const bhvrEvent& event) {
    goAI& ai = machine->ai;
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_CANCEL_MOVE:
        ai.StopMoveByHash(hfsm_Value(event));
        return true;
    case bhvrEvents::EVT_TRIGGER_BRANCH:
        if (!goCreatureController_CanTriggerMove(&ai)) return false;
        ai.PlayMoveByHash(hfsm_Value(event));
        return true;
    case bhvrEvents::EVT_TRIGGER_MOVE:
        if (!goCreatureController_CanTriggerMove(&ai)) return false;
        ai.PlayMove(reinterpret_cast<const dc::tMove*>(hfsm_Value(event)), hfsm_Option(event) == 0 ? 1 : 0,
                    0.0f);
        return true;
    case bhvrEvents::EVT_DAMAGE:
        return true;
    case bhvrEvents::EVT_DISABLE_WORLD_USE:
        if (ai.creature != nullptr) ai.creature->interactionFlags |= HFSM_Enemy1::kCreatureWorldUseOff;
        return true;
    case bhvrEvents::EVT_ENABLE_WORLD_USE:
        if (ai.creature != nullptr) ai.creature->interactionFlags &= ~HFSM_Enemy1::kCreatureWorldUseOff;
        return true;
    case bhvrEvents::EVT_SET_TEAM: {
        const auto team = static_cast<uint8_t>(hfsm_Value(event));
        if (team <= HFSM_Enemy1::kMaxTeam) ai.teamOverride = team;
        return true;
    }
    default:
        return false;
    }
}

void Root_Floor(benchmark::State& state) {
    StartMemory();
    PinToThisCpu();
    FloorMachine machine;
    const std::array<bhvrEvent, 10> events = TenEvents();
    bool (*handler)(FloorMachine*, const bhvrEvent&) = &FloorRoot;
    benchmark::DoNotOptimize(handler);
    for (auto _ : state) {
        uintptr_t answers = 0;
        for (int round = 0; round < kRounds; ++round)
            for (const bhvrEvent& event : events) answers += handler(&machine, event);
        benchmark::DoNotOptimize(answers);
    }
    state.SetItemsProcessed(state.iterations() * 10 * kRounds);
}

} // namespace

BENCHMARK(Root_Ours)
    ->Name("HfsmEnemy1RootTenEvents/ours:switch")
    ->MinTime(0.2)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(Root_BoostStatechart)
    ->Name("HfsmEnemy1RootTenEvents/peer:boost-statechart")
    ->MinTime(0.2)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(Root_Floor)
    ->Name("HfsmEnemy1RootTenEvents/floor:one-indirect-call")
    ->MinTime(0.2)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
