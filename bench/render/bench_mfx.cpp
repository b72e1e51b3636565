// Material-effect resolution in one frame: 64 sustained effects refreshed by their requests and 32
// one-shot requests resolved against a master tree of depth 6 (four children a node, two actions
// a payload, the matching child last), then mfx_Update. Beside our own floor: the same refresh
// search and request copies, and a walk of the same nodes that copies each payload's actions into
// the result without the merge rules, the switch computation, the queues or the locks.
#include "framework/schema/schema_types.h"
#include "render/fx/mfx/fx_action_defaults.h"
#include "render/fx/mfx/mfx_requests.h"
#include "resources/wad_data_view.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

constexpr int kDepth = 6;
constexpr int kChildren = 4;
constexpr int kActive = 64;
constexpr int kRequests = 32;

// Holds 25 nodes: the root and four children at each of six levels, where only the last child of a
// level can have children itself. The records point at one another inside this object, so it must
// stay at its address; a copy would still point into the original.
struct Tree {
    dc::tMFXSwitch nodes[1 + kDepth * kChildren]{};
    dc::tMFXSwitch* children[kDepth][kChildren]{};
    dc::tFXAction actions[(1 + kDepth * kChildren) * 2]{};
    dc::tFXAction* payloads[1 + kDepth * kChildren][2]{};
    WadDataView View() const {
        return {reinterpret_cast<const uint8_t*>(this), reinterpret_cast<const uint8_t*>(this + 1)};
    }
    // Level d's matching node has index 100 + d and is its parent's last child.
    Tree() {
        int next = 1;
        dc::tMFXSwitch* parent = &nodes[0];
        for (int d = 0; d < kDepth; ++d) {
            for (int c = 0; c < kChildren; ++c) {
                dc::tMFXSwitch& n = nodes[next++];
                // The last child gets 100 + d. The others get 900 + 4d + c, for example 909 for d
                // = 2 and c = 1, outside the 100 to 105 that Request asks for.
                n.Index = int16_t(c == kChildren - 1 ? 100 + d : 900 + d * kChildren + c);
                children[d][c] = &n;
            }
            parent->Switch.Set(children[d], kChildren);
            parent = children[d][kChildren - 1];
        }
        for (int i = 0; i < 1 + kDepth * kChildren; ++i) {
            for (int a = 0; a < 2; ++a) {
                dc::tFXAction& action = actions[i * 2 + a];
                action.ActType = uint8_t(a == 0 ? kActSoundEvent : kActParticleFX);
                // Every third node has the value 1. On the matching path, nodes 0, 4, 8, 12, 16,
                // 20 and 24, these are 0, 12 and 24, so a resolve meets both values.
                action.InheritanceType = uint8_t(i % 3 == 0 ? 1 : 0);
                payloads[i][a] = &action;
            }
            nodes[i].Payload.Action.Set(payloads[i], 2);
        }
    }
};

// Slots 0 to 5 hold 100 to 105, one matching child for each level; a sustained request also has
// its marker in slot 6. Requests of the same kind share their switches, so the key alone tells
// them apart.
mfxRequest Request(uint16_t key, bool sustained) {
    mfxRequest r{};
    r.source = 0x11;
    r.key = key;
    for (int d = 0; d < kDepth; ++d) r.switches[d] = int16_t(100 + d);
    if (sustained) r.switches[kDepth] = kMfxSustained;
    return r;
}

void BM_MfxResolveFrame(benchmark::State& state) {
    const auto tree = std::make_unique<Tree>();
    mfx_SetHooks(nullptr);
    mfx_SetTables(nullptr, {nullptr, nullptr}, &tree->nodes[0], tree->View());
    mfx_SetFrame(1.0f / 30, false);
    mfx_Reset();
    // The queue holds 32: the active effects are made over two frames (the first half refreshed
    // in the second).
    for (uint16_t k = 0; k < kActive / 2; ++k) mfx_QueueRequest(Request(k, true));
    mfx_Update(1.0f / 30, false);
    // Keys 0 to 31 refresh the effects made in the first frame; keys 32 to 63 are the 32 new ones
    // the queue has room for.
    for (uint16_t k = 0; k < kActive; ++k) mfx_QueueRequest(Request(k, true));
    mfx_Update(1.0f / 30, false);
    if (mfx_ActiveCount() != kActive) state.SkipWithError("the active effects were not made");
    for (auto _ : state) {
        for (uint16_t k = 0; k < kActive; ++k) mfx_QueueRequest(Request(k, true));
        // Keys from 1000 up do not meet the active effects' 0 to 63, so these are not taken for
        // refreshes.
        for (uint16_t k = 0; k < kRequests; ++k) mfx_QueueRequest(Request(uint16_t(1000 + k), false));
        mfx_Update(1.0f / 30, false);
        benchmark::DoNotOptimize(mfx_ActiveCount());
    }
    mfx_Reset();
    // The tables still point into the tree, which is freed on return, so they are cleared first.
    mfx_SetTables(nullptr, {nullptr, nullptr}, nullptr, {nullptr, nullptr});
}
BENCHMARK(BM_MfxResolveFrame);

struct FloorActive {
    mfxRequest previous, current;
    uint8_t expired;
};

void BM_MfxResolveFrameFloor(benchmark::State& state) {
    const auto tree = std::make_unique<Tree>();
    const WadDataView view = tree->View();
    const auto active = std::make_unique<FloorActive[]>(kActive);
    for (uint16_t k = 0; k < kActive; ++k) active[k].current = Request(k, true);
    const auto queue = std::make_unique<mfxRequest[]>(kRequests);
    for (auto _ : state) {
        for (uint16_t k = 0; k < kActive; ++k) {
            const mfxRequest r = Request(k, true);
            // Entry k holds key k and the switches are equal in all of them, so the search
            // compares k + 1 entries: 64 x 65 / 2 = 2,080 compares a frame.
            for (int i = 0; i < kActive; ++i) {
                FloorActive& e = active[i];
                if (std::memcmp(e.current.switches, r.switches, sizeof r.switches) == 0 &&
                    e.current.source == r.source && e.current.key == r.key) {
                    e.previous = e.current;
                    e.current = r;
                    e.expired = 0;
                    break;
                }
            }
        }
        for (uint16_t k = 0; k < kRequests; ++k) queue[k] = Request(uint16_t(1000 + k), false);
        for (int q = 0; q < kRequests; ++q) {
            const dc::tFXAction* result[6] = {};
            int count = 0;
            const dc::tMFXSwitch* node = view.Record<dc::tMFXSwitch>(&tree->nodes[0]);
            while (node != nullptr) {
                uint32_t n = 0;
                const dc::tFXAction* const* actions = view.Elements(node->Payload.Action, &n);
                // Seven nodes with two actions each offer 14; the result is full after three
                // nodes, and the walk still goes down to the last.
                for (uint32_t a = 0; a < n && count < 6; ++a)
                    result[count++] = view.Record<dc::tFXAction>(actions[a]);
                uint32_t c = 0;
                const dc::tMFXSwitch* const* kids = view.Elements(node->Switch, &c);
                const dc::tMFXSwitch* next = nullptr;
                // The matching child is last, so all four are tried, each against the ten slots:
                // 40 index compares a level.
                for (uint32_t i = 0; i < c && next == nullptr; ++i) {
                    const dc::tMFXSwitch* child = view.Record<dc::tMFXSwitch>(kids[i]);
                    for (int s = 0; s < 10 && child != nullptr; ++s)
                        if (queue[q].switches[s] == child->Index) next = child;
                }
                // The deepest node has no children, so next stays null and ends the walk.
                node = next;
            }
            benchmark::DoNotOptimize(result);
        }
        for (int i = 0; i < kActive; ++i) active[i].expired = 1;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MfxResolveFrameFloor);

} // namespace
