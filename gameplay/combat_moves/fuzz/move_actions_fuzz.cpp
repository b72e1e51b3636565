// libFuzzer target of running moves' action passes: up to 300 action records of any bytes and
// any type byte (windows NaN, reversed or anywhere), containers nested to any depth with any
// children (empty ones included) and any region lists, layer lists of any entries. Up to four
// moves holding them start from fuzzed branch records through the running-move constructor (the
// creation pass), then live some frames of the move list's step at fuzzed clocks, with fuzzed
// stops, and the rest are stopped at the end (the exit pass and the stop of their nodes).
// Pointer fields are package fix-ups in real data, so the ones the passes follow point at
// records the target built; the others are cleared (clang with libFuzzer only).
#include "core/memory/pooled_list.h"
#include "framework/schema/branch_type.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_ptr_list.h"
#include "gameplay/combat_moves/move_actions.h"
#include "gameplay/movement/fuzz/fuzz_reader.h"
#include "gameplay/movement/move_command.h"
#include "gameplay/movement/ms_move_instance.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace {

using movefuzz::Reader;

constexpr int32_t kMaxActions = 300;
constexpr size_t kRecordWords = 20; // 160 bytes: more than any action record the pass reads
constexpr int32_t kMaxMoves = 4;
constexpr int32_t kFrames = 40;

// A branch record of fuzzed bytes for the move: its own type when it has a record size (else a
// plain branch, as the move system refuses the others), its pointers cleared, the kinds' fields
// past the common record cleared but the two overrides the start reads.
void FuzzBranch(Reader& in, uint8_t* bytes, dc::tMove* move) {
    std::memset(bytes, 0, ms::kBranchAreaBytes);
    for (size_t k = 0; k < sizeof(dc::tBranch); ++k) bytes[k] = in.Take<uint8_t>();
    auto* b = reinterpret_cast<dc::tBranch*>(bytes);
    b->Move = move;
    if (ms::MoveCommand_SizeOfKind(b->Type) == 0) b->Type = kTNormal;
    b->SlotStatus = nullptr;
    b->PickupStatus = b->EnemyPickupStatus = nullptr;
    b->ThrowOutStatus = b->EnemyThrowOutStatus = nullptr;
    b->PropStatus = nullptr;
    b->ResourceStatus = nullptr;
    b->MeterState = b->EnemyMeterState = nullptr;
    b->RagdollStatus = nullptr;
    b->AttributeStatus = nullptr;
    if (b->Type == kTNavigation)
        reinterpret_cast<dc::tBranchNavigation*>(b)->EasingCurveOverride = in.Take<uint16_t>();
    else if (b->Type == kTLocomotion)
        reinterpret_cast<dc::tBranchLocomotion*>(b)->AllowMultipleInstancesOverride = in.Take<int8_t>();
}

bool IsRunning(const ms::MoveSystem& system, const ms::MoveInstance* instance) {
    const PooledListNode* head = &system.moveInstances.head;
    for (const PooledListNode* n = head->next; n != head; n = n->next)
        if (n->value == instance) return true;
    return false;
}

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

    static const bool ready = [] {
        GoFuzz_Start();
        ms::CombatMoves_Install();
        return true;
    }();
    (void)ready;

    // The running-move records are pooled in the game: here they are blocks of this target,
    // which a stop's release leaves where they are.
    struct alignas(16) Block {
        unsigned char bytes[sizeof(ms::MoveInstance)];
    };
    struct alignas(8) BranchBytes {
        uint8_t bytes[ms::kBranchAreaBytes];
    };
    static Block blocks[kMaxMoves];
    static BranchBytes branches[kMaxMoves];
    dc::tMove moves[kMaxMoves] = {};
    ms::MoveInstance* instances[kMaxMoves] = {};
    {
        ms::MoveSystem system(nullptr);
        system.stateFlags = in.Take<uint32_t>();
        const int32_t moveCount = 1 + in.Take<uint8_t>() % kMaxMoves;
        for (int32_t i = 0; i < moveCount; ++i) {
            dc::tMove& move = moves[i];
            move.ActionList.Set(top.data(), uint32_t(top.size()));
            move.MoveName = 100 + uint64_t(i);
            move.AnimName = in.Take<uint64_t>();
            move.Duration = in.Take<dc::Half>();
            move.PlaybackSpeed = in.Take<dc::Half>();
            move.Flags = in.Take<uint32_t>();
            FuzzBranch(in, branches[i].bytes, &move);
            ms::MoveStart start;
            start.mode = in.Take<uint8_t>() & 1;
            start.tween = in.Take<float>();
            start.startPos = in.Take<float>();
            start.replace = (in.Take<uint8_t>() & 1) != 0;
            start.replaceDuration = in.Take<float>();
            PooledListNode* node = PtrList_AllocNode();
            if (node == nullptr) break;
            instances[i] =
                ms::MoveInstance_Create(blocks[i].bytes, node, &system,
                                        reinterpret_cast<const dc::tBranch*>(branches[i].bytes), start);
            for (uint32_t& stamp : instances[i]->eventStamps) stamp = in.Take<uint8_t>();
            instances[i]->hitLanded = in.Take<uint8_t>() & 1;
        }
        for (int32_t frame = 0; frame < kFrames && !PtrList_IsEmpty(&system.moveInstances); ++frame) {
            for (ms::MoveInstance* m : instances) {
                if (m == nullptr || !IsRunning(system, m)) continue;
                m->time = in.Take<float>();
                m->actionState.stateFlags = in.Take<uint8_t>() & 1 ? ms::kActionStateBlockBroken : 0;
            }
            ms::MoveInstanceList::TickAll(&system);
            const uint8_t op = in.Take<uint8_t>();
            ms::MoveInstance* chosen = instances[op % kMaxMoves];
            if ((op & 0x30) == 0x30 && chosen != nullptr && IsRunning(system, chosen))
                system.StopMove(chosen, int32_t(op >> 6));
            if (system.GatherActiveMoves() > ms::kMaxRunningMoves) __builtin_trap();
        }
        system.StopAllMoves();
        if (!PtrList_IsEmpty(&system.moveInstances)) __builtin_trap();
    }
    return 0;
}
