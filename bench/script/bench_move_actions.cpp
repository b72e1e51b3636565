// A running move's action pass over 60 frames of a move holding 200 actions in nested
// containers (windows spread over the move), beside the floor: a plain depth-first loop over the
// same records doing the same window test, fired-bit bookkeeping and per-kind switch.
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/combat_moves/move_actions.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int32_t kActions = 200;
constexpr int32_t kFrames = 60;

// Owns the records, the child lists and the move instance built over them. The instance lives in
// block and points at the move member, so the object must stay at the address where it was built.
struct Move {
    std::vector<std::vector<uint64_t>> storage;
    std::vector<std::vector<dc::tActionBase*>> lists;
    dc::tMove move{};
    alignas(ms::move::tMove) unsigned char block[sizeof(ms::move::tMove)];
    ms::move::tMove* instance = nullptr;

    // Backs the record with zeroed 64-bit words, so fields not set here read as zero. The type
    // must match T, since Floor::Walk picks its cast from Type alone.
    template <class T> T* Make(uint8_t type, float on, float off) {
        auto& words = storage.emplace_back((sizeof(T) + 7) / 8, 0);
        T* a = reinterpret_cast<T*>(words.data());
        a->Type = type;
        a->On.Set(on);
        a->Off.Set(off);
        return a;
    }
    Move() {
        storage.reserve(kActions + 8);
        lists.reserve(64);
        // 20 containers of 9 children each (frame and once kinds), at the top level with 20 more.
        std::vector<dc::tActionBase*> top;
        int32_t made = 0;
        for (int32_t c = 0; made < kActions; ++c) {
            const float on = float(c % 10) / 10.0f;
            std::vector<dc::tActionBase*> children;
            // One place is held back for the container itself: in the last round made goes from
            // 190 to 199 with nine children, and the container brings it to 200.
            for (int32_t k = 0; k < 9 && made + 1 < kActions; ++k, ++made) {
                const float a = on + float(k) / 100.0f;
                switch (k % 3) {
                case 0: {
                    auto* f = Make<dc::tActionSetFlags>(ms::action::kTSetFlags, a, a + 0.2f);
                    f->SetFlags = 1u << k;
                    children.push_back(f);
                    break;
                }
                case 1: {
                    auto* x = Make<dc::tActionContext>(ms::action::kTContext, a, a + 0.1f);
                    x->Context = uint64_t(k);
                    children.push_back(x);
                    break;
                }
                default:
                    children.push_back(Make<dc::tActionBase>(ms::action::kTNone, a, a + 0.3f));
                }
            }
            auto* container = Make<dc::tActionContainer>(ms::action::kTContainer, on, on + 0.4f);
            container->Chance = 1.0f;
            auto& list = lists.emplace_back(std::move(children));
            container->ActionList.Set(list.data(), uint32_t(list.size()));
            top.push_back(container);
            ++made;
        }
        auto& list = lists.emplace_back(std::move(top));
        move.ActionList.Set(list.data(), uint32_t(list.size()));
        instance = new (block) ms::move::tMove;
        instance->move = &move;
        instance->duration = 1.0f;
    }
    ~Move() { instance->~tMove(); }
};

struct Floor {
    uint64_t fired[4] = {};
    uint32_t setFlags = 0;
    uint64_t context = 0;
    float previous = 0.0f;
    int32_t counter = 0;

    // Visits the children of a container that did not fire too: failed only holds back firing, so
    // closed windows still clear their bits and each action keeps the same depth-first index on
    // every frame.
    void Walk(const dc::tActionBase* const* actions, uint32_t count, float progress, bool failed) {
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t index = counter++;
            const dc::tActionBase* a = actions[i];
            // A reference, because the recursive walk can change the same word: the container at
            // index 0 and its children at 1 to 9 all use fired[0].
            uint64_t& word = fired[index >> 6];
            const uint64_t bit = uint64_t(1) << (index & 63);
            // Tests overlap with the span since the previous frame, so a window that closed in
            // between still counts: 0.01 to 0.11 is open at 7/59 (0.119) because 6/59 (0.102) came
            // before its end.
            const bool inWindow = HalfToFloat(a->On.bits) <= progress && previous <= HalfToFloat(a->Off.bits);
            bool fires = false;
            if (!inWindow) {
                word &= ~bit;
            } else if (!failed && (word & bit) == 0) {
                word |= bit;
                fires = true;
            }
            switch (a->Type) {
            case ms::action::kTContainer: {
                const auto* c = reinterpret_cast<const dc::tActionContainer*>(a);
                Walk(c->ActionList.Data(), c->ActionList.Count(), progress, !fires);
                // Dropping the bit lets the container fire on each frame inside its window; were
                // it kept, the children would be walked as failed from the second frame on.
                word &= ~bit;
                break;
            }
            case ms::action::kTSetFlags:
                if (fires) setFlags |= reinterpret_cast<const dc::tActionSetFlags*>(a)->SetFlags;
                word &= ~bit;
                break;
            case ms::action::kTContext:
                if (fires) context = reinterpret_cast<const dc::tActionContext*>(a)->Context;
                word &= ~bit;
                break;
            // Other kinds keep the bit, so they fire once and not again until their window has
            // closed.
            default:
                break;
            }
        }
    }
};

void BM_MoveActionsRun(benchmark::State& state) {
    Move m;
    for (auto _ : state) {
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            // Dividing by 59 puts the last frame at exactly 1.0, the duration set in Move.
            m.instance->time = float(frame) / float(kFrames - 1);
            ms::MoveActions_Run(&m.instance->actionState, m.instance,
                                frame == 0 ? ms::kActionPassCreate : ms::kActionPassUpdate);
        }
        benchmark::DoNotOptimize(m.instance->actionState.setFlags);
    }
}
BENCHMARK(BM_MoveActionsRun)->Name("move_actions_200_nested_60_frames/ours:MoveActions_Run");

void BM_MoveActionsFloor(benchmark::State& state) {
    Move m;
    Floor floor;
    for (auto _ : state) {
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            const float progress = float(frame) / float(kFrames - 1);
            floor.setFlags = 0;
            floor.context = 0;
            // Indices must restart each frame; otherwise the second frame would begin at 200 and
            // run past the 256 bits of fired.
            floor.counter = 0;
            floor.Walk(m.move.ActionList.Data(), m.move.ActionList.Count(), progress, false);
            // Carried across iterations too: the next frame 0 has progress 0.0 against a previous
            // of 1.0, finds no window open and clears every action's fired bit.
            floor.previous = progress;
        }
        benchmark::DoNotOptimize(floor.setFlags);
        benchmark::DoNotOptimize(floor.context);
    }
}
BENCHMARK(BM_MoveActionsFloor)->Name("move_actions_200_nested_60_frames/floor:depth_first_loop");

} // namespace
