// libFuzzer target of branch selection: branch lists of every type built from the input (each
// record cut to its type's size, decision chains that may cycle, blocks that nest, events, pad
// masks and remap indices, Lua decisions naming missing hooks, half floats of any bits) on a
// creature with a move system and a scripted pad; requests of the three kinds, running moves'
// per-frame tests, the idle bank walk and the root idle selection (clang with libFuzzer only).
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/text/string_hash.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/fuzz/fuzz_reader.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "resources/wad_data_view.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kBranches = 24;
constexpr int kMoves = 4;

using movefuzz::Reader;

// One entry of a Lua decision's outcome list. The array is handed to OutcomeBranches as it stands,
// so the order of the two members matters.
struct Slot {
    const dc::tBranch* value;
    uint64_t key;
};

// Owns what the built branches and moves point to for one input. The outer vectors may grow while
// Build runs: moving an inner vector keeps its heap buffer, so list pointers already given out
// stay valid.
struct World {
    // Allocated as 64-bit words so that each record starts on an eight-byte boundary.
    std::vector<std::unique_ptr<uint64_t[]>> storage;
    dc::tBranch* branches[kBranches] = {};
    dc::tMove moves[kMoves] = {};
    std::vector<std::vector<dc::tBranch*>> lists;
    std::vector<std::unique_ptr<dc::tBranchBlockList>> blocks;
    std::vector<std::vector<Slot>> outcomes;
    ms::MoveInput input;
    ms::ButtonTimers timers;
    bool hasInput = false;
    uint64_t luaOutcome = 0;
    uint8_t conditions = 0;
    int32_t banks = 0;
};
// The hooks capture nothing and reach the current input's world through this pointer. It is set
// before Build and cleared before that world leaves its scope.
World* g_world = nullptr;

const char* const kHookNames[] = {"Missing", "Present"};

// Order matters for the pool: its kind is registered and the registry built before Find looks it
// up, and its count is added before the pools are created.
void Setup() {
    GoFuzz_Start();
    (void)NamedPool_Register(&ms::move::tMove::s_kind, "ms::move::tMove", 16, sizeof(ms::move::tMove));
    NamedPoolRegistry_Build();
    HeapZone* heap = Mem_GetCurrentHeap();
    NamedPoolRegistry_Find(StringHash64NoCase("ms::move::tMove"))->AddCount(heap, 12);
    (void)NamedPoolRegistry_CreatePools(heap);
    // Every record of this target is ours.
    Creature_InstallDataView([](const void*) {
        // The view runs from address 1 to the highest address, so null falls outside it while
        // ordinary pointers to this target's heap and static records fall inside.
        return WadDataView{reinterpret_cast<const uint8_t*>(1),
                           reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
    });
    ms::MovementSeamHooks moves{};
    moves.clientRate = [](goSoldier*) { return 1.0f; };
    moves.sphereVisible = [](Vec4) { return true; };
    ms::MovementSeams_Install(&moves);

    ms::BranchTestHooks h{};
    h.readInput = [](goSoldier*, ms::MoveInput* out) {
        if (g_world == nullptr || !g_world->hasInput) return false;
        *out = g_world->input;
        // The timers come from the world's own set, which the button timer step updates, and
        // replace those just copied with the input.
        out->comboTimers = g_world->timers.timers;
        return true;
    };
    h.evalCondition = [](goSoldier*, const void*) {
        const bool yes = (g_world->conditions & 1) != 0;
        // Rotates the byte right by one, so the answers repeat after eight calls. Starting from 5
        // the answers are yes, no, yes, with the byte going to 0x82 and then 0x41.
        g_world->conditions = uint8_t(g_world->conditions >> 1 | g_world->conditions << 7);
        return yes;
    };
    h.luaDecision = [](goSoldier*, const dc::tBranch*, const char* name, uint64_t* outcome) {
        if (std::strcmp(name, "Present") != 0) return false; // no such function: no branch
        *outcome = g_world->luaOutcome;
        return true;
    };
    h.bankCount = [](goSoldier*) { return g_world->banks; };
    h.bankEntry = [](goSoldier*, int32_t bank, int32_t, const dc::tBranch* const** branches,
                     uint32_t* count) {
        if (g_world->lists.empty()) return false;
        // Banks have no lists of their own: they borrow whatever Build and the entry point stored,
        // including the lists of blocks and moves. The empty check above keeps the modulo from
        // dividing by zero.
        const auto& list = g_world->lists[size_t(bank) % g_world->lists.size()];
        *branches = list.data();
        *count = uint32_t(list.size());
        return true;
    };
    h.bankDefault = [](goSoldier*, int32_t bank, const dc::tBranch* const** branches, uint32_t* count) {
        // The default is the list after the bank's own, wrapping at the end: with five lists, bank
        // 4 defaults to list 0. With a single list both would be the same, so it is refused.
        if (g_world->lists.size() < 2) return false;
        const auto& list = g_world->lists[size_t(bank + 1) % g_world->lists.size()];
        *branches = list.data();
        *count = uint32_t(list.size());
        return true;
    };
    ms::BranchTests_Install(&h);
}

// Gives at most limit - 1 entries. Byte 255 becomes a null entry and others wrap, so 30 means
// branch 6, and a branch may occur more than once. The records must already exist, since their
// addresses are copied here.
std::vector<dc::tBranch*> TakeList(Reader& in, World* world, uint32_t limit) {
    const uint32_t count = in.Take<uint8_t>() % limit;
    std::vector<dc::tBranch*> list;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t pick = in.Take<uint8_t>();
        list.push_back(pick == 255 ? nullptr : world->branches[pick % kBranches]);
    }
    return list;
}

// Works in passes: allocate and fill the branch records, fill the moves, then set the pointers. A
// pointer may lead to any record, later ones included, so none can be set before all have
// addresses.
void Build(Reader& in, World* world) {
    for (int i = 0; i < kBranches; ++i) {
        // The remainder can equal kTCount itself, which gives a type just past the known ones.
        const uint8_t type = in.Take<uint8_t>() % (ms::kTCount + 1);
        uint32_t bytes = ms::MoveCommand_SizeOfKind(type);
        if (bytes == 0) bytes = ms::MoveCommand_SizeOfKind(ms::kTNormal); // an unknown type, a full header
        // Rounded up to whole words, so a 20-byte record would get three words, or 24 bytes. The
        // trailing parentheses zero them.
        auto& storage = world->storage.emplace_back(new uint64_t[(bytes + 7) / 8]());
        auto* raw = reinterpret_cast<uint8_t*>(storage.get());
        for (uint32_t b = 0; b < bytes; ++b) raw[b] = in.Take<uint8_t>();
        auto* branch = reinterpret_cast<dc::tBranch*>(raw);
        // Set after the raw fill, which would otherwise overwrite it; the type has to agree with
        // the size just allocated.
        branch->Type = type;
        world->branches[i] = branch;
    }
    for (int i = 0; i < kMoves; ++i) {
        dc::tMove& m = world->moves[i];
        std::memset(&m, 0, sizeof m);
        m.Flags = in.Take<uint32_t>();
        m.Duration.bits = in.Take<uint16_t>();
        m.PlaybackSpeed.bits = in.Take<uint16_t>();
        m.MoveName = 100 + uint64_t(i);
        m.AnimName = m.MoveName;
        m.ReplaceMoveGroup = in.Take<uint8_t>() & 1;
    }
    // The pointers: into this world only.
    for (int i = 0; i < kBranches; ++i) {
        dc::tBranch* b = world->branches[i];
        const uint8_t pick = in.Take<uint8_t>();
        // Only bytes 0 to 7 give a move, about one in 32, so most branches from varied input have
        // none. Once the input has run out the byte is zero and the branch gets move 0.
        b->Move = pick < kMoves * 2 ? &world->moves[pick % kMoves] : nullptr;
        if (b->Type == ms::kTBranchBlock) {
            // Up to five entries, drawn from all branches, so a block can contain itself or
            // another block that leads back to it.
            auto& list = world->lists.emplace_back(TakeList(in, world, 6));
            auto& block = world->blocks.emplace_back(new dc::tBranchBlockList{});
            block->BranchList.Set(list.data(), uint32_t(list.size()));
            reinterpret_cast<dc::tBranchBlock*>(b)->BlockBranchList = block.get();
            continue;
        }
        // The raw fill left input bytes in these pointers. The installed data view spans nearly
        // all addresses and would not tell such values from real ones, so they are cleared before
        // use.
        b->SlotStatus = nullptr, b->PickupStatus = nullptr, b->EnemyPickupStatus = nullptr;
        b->ThrowOutStatus = nullptr, b->EnemyThrowOutStatus = nullptr, b->PropStatus = nullptr;
        b->ResourceStatus = nullptr, b->MeterState = nullptr, b->EnemyMeterState = nullptr;
        b->RagdollStatus = nullptr, b->AttributeStatus = nullptr;
        switch (b->Type) {
        case ms::kTDecision: {
            auto* d = reinterpret_cast<dc::tBranchDecision*>(b);
            d->Decision = nullptr;
            const uint8_t t = in.Take<uint8_t>(), f = in.Take<uint8_t>();
            d->TrueBranch = t == 255 ? nullptr : world->branches[t % kBranches]; // cycles allowed
            d->FalseBranch = f == 255 ? nullptr : world->branches[f % kBranches];
            break;
        }
        case ms::kTLuaDecision: {
            auto* d = reinterpret_cast<dc::tBranchLuaDecision*>(b);
            const uint8_t name = in.Take<uint8_t>();
            // Bytes 0 and 1 choose the unanswered and the answered hook name; others leave the
            // name null.
            d->HookName = name < 2 ? kHookNames[name] : nullptr;
            auto& slots = world->outcomes.emplace_back();
            const uint8_t n = in.Take<uint8_t>() % 4;
            for (uint8_t k = 0; k < n; ++k) {
                const uint8_t target = in.Take<uint8_t>();
                // An odd target byte gets the all-ones key, an even one its position. As second
                // entry, 7 gives branch 7 under all ones and 30 gives branch 6 under key 1.
                slots.push_back(
                    {world->branches[target % kBranches], target & 1 ? ~uint64_t(0) : uint64_t(k)});
            }
            // Taken only after the last push_back, which could have moved the buffer.
            d->OutcomeBranches.Set(slots.empty() ? nullptr : slots.data(), uint32_t(slots.size()));
            break;
        }
        case ms::kTSynch:
            reinterpret_cast<dc::tBranchSynch*>(b)->WallSynchStatus = nullptr;
            break;
        case ms::kTTraversal:
            reinterpret_cast<dc::tBranchTraversal*>(b)->TraversalMove = nullptr;
            break;
        case ms::kTPlayPassive:
            reinterpret_cast<dc::tBranchPlayPassive*>(b)->TraversalMove = nullptr;
            break;
        case ms::kTNavigation:
        case ms::kTOptional:
            reinterpret_cast<dc::tBranchNavigation*>(b)->HACKFixMemoryAlignment = nullptr;
            break;
        case ms::kTSku:
            reinterpret_cast<dc::tBranchOnSku*>(b)->SkuList.Set(nullptr, 0);
            break;
        case ms::kTBranchMultipleMoves: {
            auto& list = world->lists.emplace_back(TakeList(in, world, 4));
            reinterpret_cast<dc::tBranchMultipleMoves*>(b)->ImmediateReplaceBranches.Set(
                list.data(), uint32_t(list.size()));
            break;
        }
        default:
            break;
        }
    }
    for (int i = 0; i < kMoves; ++i) {
        // Up to 39 entries per move, and branches may lead back to the move that lists them, so
        // running moves can follow one another in circles.
        auto& list = world->lists.emplace_back(TakeList(in, world, 40));
        world->moves[i].BranchList.Set(list.data(), uint32_t(list.size()));
    }
    world->hasInput = (in.Take<uint8_t>() & 1) != 0;
    ms::MoveInput& input = world->input;
    input.down = in.Take<uint32_t>();
    input.pressed = in.Take<uint32_t>();
    input.released = in.Take<uint32_t>();
    input.doubleTap = in.Take<uint32_t>();
    input.holdState = in.Take<uint32_t>();
    // One byte covers 0 to just under 8, in steps of 1/32.
    for (float& t : input.holdTime) t = float(in.Take<uint8_t>()) / 32.0f;
    for (uint8_t& f : input.framesSincePress) f = in.Take<uint8_t>();
    for (uint8_t& f : input.framesSinceRelease) f = in.Take<uint8_t>();
    input.mashMask = in.Take<uint32_t>();
    input.mashCount = in.Take<int8_t>();
    for (auto& stick : input.stick)
        for (float& v : stick) v = in.Take<float>(); // any bits: NaN and infinities too
    for (auto& stick : input.worldStick)
        for (float& v : stick) v = in.Take<float>();
    input.swipe = in.Take<uint8_t>();
    input.remaps = in.Take<uint8_t>() & 1;
    for (int8_t& id : input.remap) id = in.Take<int8_t>();
    // Outcomes are 0 to 3 while positional keys stop at 2, so outcome 3 never matches a positional
    // key.
    world->luaOutcome = in.Take<uint8_t>() % 4;
    world->conditions = in.Take<uint8_t>();
    world->banks = in.Take<uint8_t>() % 4;
}

goInstanceRecord Record() {
    goInstanceRecord r{};
    r.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
    // Copies at most one byte less than the field; the record was zeroed, so the name stays
    // terminated.
    std::strncpy(r.name, "CRT", sizeof r.name - 1);
    r.placement[0] = r.placement[4] = r.placement[8] = 1.0f;
    r.joint = -1;
    return r;
}

// A step's byte is taken modulo the 15 entries, so byte 17 selects index 2. Plain numbers stand
// among the named events.
const int32_t kEvents[] = {ms::kEventAny,
                           ms::kECross,
                           2,
                           5,
                           ms::kEL1Cross,
                           ms::kECrossCircle,
                           ms::kEAuto,
                           ms::kEDeath,
                           ms::kEHit,
                           ms::kEBlocked,
                           ms::kEReaction,
                           ms::kENavigateAll,
                           ms::kEAgentStateSwitched,
                           ms::kEAdvance,
                           111};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    Reader in{data, size};
    World world;
    g_world = &world;
    Build(in, &world);

    static dc::tCreature creatureData;
    static dc::tCombat combat;
    // These two are static and would carry the previous input's values, so both are zeroed before
    // the root list is set.
    std::memset(&creatureData, 0, sizeof creatureData);
    std::memset(&combat, 0, sizeof combat);
    auto& root = world.lists.emplace_back(TakeList(in, &world, 40));
    creatureData.BranchList.Set(root.data(), uint32_t(root.size()));
    const goInstanceRecord parm = Record();
    goGameObject object(reinterpret_cast<const svrClientParm*>(&parm), nullptr, nullptr);
    alignas(goSoldier) static unsigned char block[sizeof(goSoldier)];
    // Built in static storage that every input reuses, which is why the body has to be destroyed
    // in place before the next one.
    auto* soldier = new (block) goSoldier(&object, &creatureData, true);
    {
        // The inner scope ends the move system before the soldier it was built on is destroyed.
        ms::MoveSystem system(soldier);
        soldier->moveSystem = &system;
        system.Reset();
        system.moveSet = &combat;
        system.moveData = &creatureData;
        // At most 24 steps, and no new step once the input is used up. A step that runs out
        // halfway reads zeros for the rest.
        for (int step = 0; step < 24 && in.at < in.size; ++step) {
            const uint8_t op = in.Take<uint8_t>();
            const int32_t event = kEvents[in.Take<uint8_t>() % (sizeof kEvents / sizeof kEvents[0])];
            // The low two bits choose the step, bit 2 asks for a snapshot and the bits above
            // choose the request kind. For example 20 is a request with a snapshot, executed as
            // kind 20 / 8 = 2.
            switch (op & 3) {
            case 0: {
                ms::MoveRequest request;
                ms::InitMoveContext(&request, soldier, nullptr, event);
                // Gathered first, so that the primary snapshot reflects the moves running now and
                // not those of an earlier step.
                system.GatherActiveMoves();
                request.snapshot = (op & 4) != 0 ? system.GetPrimarySnapshot() : nullptr;
                request.hitFlags = in.Take<uint8_t>();
                request.luaEvent = in.Take<uint8_t>() & 3;
                (void)request.Execute((op >> 3) % 3);
                break;
            }
            case 1:
                // The input word flips bits of the held buttons, so zero repeats the same buttons.
                // The last argument lies between 0 and 1.
                ms::UpdateButtonTimers(&world.timers, world.input.down ^ in.Take<uint32_t>(), ~0u,
                                       float(in.Take<uint8_t>()) / 255.0f);
                break;
            case 2:
                system.Update();
                break;
            default:
                ms::SelectRootIdleBranch(soldier);
                (void)ms::SelectIdleBranchFor(soldier, 1.0f / 60.0f);
                break;
            }
            // Checked after each step of any kind, so that a trap points to the step that exceeded
            // the limit.
            if (system.GatherActiveMoves() > ms::kMaxRunningMoves) __builtin_trap();
        }
        system.StopAllMoves();
        if (!PtrList_IsEmpty(&system.moveInstances)) __builtin_trap();
        // Detached while the system still exists, so that the soldier's destruction does not see a
        // pointer to an ended one.
        soldier->moveSystem = nullptr;
    }
    goBody_Destroy(soldier, kGoDestroyInPlace);
    g_world = nullptr;
    return 0;
}
