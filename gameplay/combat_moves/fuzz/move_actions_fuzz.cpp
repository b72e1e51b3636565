// libFuzzer target of a running move's action pass: up to 300 action records of any bytes and
// any type byte (windows NaN, reversed or anywhere), containers nested to any depth with any
// children (empty ones included) and any region lists, layer lists of any entries, run through
// the creation pass, 60 updates at fuzzed progress and the exit pass (clang with libFuzzer only).
// Pointer fields are package fix-ups in real data, so the ones the pass follows point at records
// the target built; the others are cleared.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/combat_moves/move_actions.h"
#include "gameplay/movement/fuzz/fuzz_reader.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace {

using movefuzz::Reader;

constexpr int32_t kMaxActions = 300;
constexpr size_t kRecordWords = 20; // 160 bytes: more than any action record the pass reads

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const int32_t count = 1 + int32_t(in.Take<uint16_t>() % kMaxActions);
    std::vector<std::vector<uint64_t>> records(size_t(count), std::vector<uint64_t>(kRecordWords, 0));
    std::vector<dc::tActionBase*> pointers(static_cast<size_t>(count), nullptr);
    std::vector<uint8_t> bytes(64);
    for (auto& b : bytes) b = in.Take<uint8_t>();
    for (int32_t i = 0; i < count; ++i) {
        auto* raw = reinterpret_cast<uint8_t*>(records[size_t(i)].data());
        for (size_t k = 0; k < 64; ++k) raw[k] = in.Take<uint8_t>();
        pointers[size_t(i)] = reinterpret_cast<dc::tActionBase*>(raw);
    }
    // Each container takes a run of the later records as its children, so nesting has no cycle.
    std::vector<dc::tActionBase*> top;
    for (int32_t i = 0; i < count; ++i) {
        dc::tActionBase* a = pointers[size_t(i)];
        a->Type = uint8_t(a->Type % 72);
        if (a->Type == ms::action::kTContainer) {
            auto* c = reinterpret_cast<dc::tActionContainer*>(a);
            c->Decision = nullptr;
            c->Filter = in.Take<uint8_t>();
            c->Chance = in.Take<float>();
            const int32_t first = i + 1;
            const int32_t n = first < count ? int32_t(in.Take<uint8_t>()) % (count - first + 1) : 0;
            c->ActionList.Set(n > 0 ? &pointers[size_t(first)] : nullptr, uint32_t(n));
            c->SkuList.Set(bytes.data(), in.Take<uint8_t>() % 8);
        } else if (a->Type == ms::action::kTAnimLayer) {
            reinterpret_cast<dc::tActionAnimLayer*>(a)->LayerList.Set(reinterpret_cast<int8_t*>(bytes.data()),
                                                                      in.Take<uint8_t>() % 64);
        }
        if ((in.Take<uint8_t>() & 3) == 0) top.push_back(a);
    }
    if (top.empty()) top.push_back(pointers[0]);

    dc::tMove move{};
    move.ActionList.Set(top.data(), uint32_t(top.size()));
    // The running-move record is pooled: made in place here.
    alignas(ms::move::tMove) static unsigned char storage[sizeof(ms::move::tMove)];
    auto* instance = new (storage) ms::move::tMove;
    instance->move = &move;
    instance->duration = in.Take<float>();
    for (uint32_t& stamp : instance->eventStamps) stamp = in.Take<uint8_t>();
    instance->hitLanded = in.Take<uint8_t>() & 1;
    ms::MoveActions_Run(&instance->actionState, instance, ms::kActionPassCreate);
    for (int32_t frame = 0; frame < 60; ++frame) {
        instance->time = in.Take<float>();
        instance->actionState.stateFlags = in.Take<uint8_t>() & 1 ? ms::kActionStateBlockBroken : 0;
        ms::MoveActions_Run(&instance->actionState, instance, ms::kActionPassUpdate);
    }
    ms::MoveActions_Run(&instance->actionState, instance, ms::kActionPassExit);
    ms::MoveActions_StopNodes(&instance->actionState, 1);
    instance->~tMove();
    return 0;
}
