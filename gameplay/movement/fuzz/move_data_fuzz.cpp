// libFuzzer target of move data: branch and move records built from the input (every branch type,
// sizes cut to the type's record so that reading past one shows, move ids past the bank stack,
// branch lists longer than 256, multiple-moves arrays of sub-branches), played with PlayMove and
// through the queue on a move system, stepped, and stopped; then channel groups read against a
// small float-channel table; collision points asked of the moves' fuzzed collision windows and
// their sphere overrides (clang with libFuzzer only).
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/text/string_hash.h"
#include "framework/pools/named_pool_registry.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameplay/movement/fuzz/fuzz_reader.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_instance.h"
#include "gameplay/movement/root_motion.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kBranches = 16;
constexpr int kMoves = 6;

using movefuzz::Reader;

// Owns what the records point to for one input. Branches, moves and lists hold raw addresses into
// this object, so it must not be copied or moved once Build has run, and must outlive the move
// system.
struct World {
    std::vector<std::unique_ptr<uint64_t[]>> branchStorage;
    dc::tBranch* branches[kBranches] = {};
    dc::tMove moves[kMoves] = {};
    // When the outer vector grows, the inner vectors move but keep their heap buffers, so data()
    // pointers handed to Set stay good. An inner list must not grow after its Set.
    std::vector<std::vector<dc::tBranch*>> lists;
    // Each move's collision windows and their sphere overrides (null entries among them).
    dc::tCollision collisions[kMoves][2] = {};
    dc::tCollision* collisionLists[kMoves][3] = {};
    dc::tSphereDamageOverride spheres[kMoves][2][3] = {};
    dc::tSphereDamageOverride* sphereLists[kMoves][2][4] = {};
};
// The installed hooks capture nothing and reach the current input's world through this pointer. It
// is set before Build and cleared before the world goes away.
World* g_world = nullptr;

// Runs once per process. The kind has to be registered before the registry is built, and its count
// is added before the pools are created; the Find below relies on the same name as the
// registration.
void Setup() {
    GoFuzz_Start();
    (void)NamedPool_Register(&ms::move::tMove::s_kind, "ms::move::tMove", 16, sizeof(ms::move::tMove));
    NamedPoolRegistry_Build();
    HeapZone* heap = Mem_GetCurrentHeap();
    NamedPoolRegistry_Find(StringHash64NoCase("ms::move::tMove"))->AddCount(heap, 12);
    (void)NamedPoolRegistry_CreatePools(heap);
    ms::MovementSeamHooks hooks{};
    // Ids outside 0 to 15 answer null, which a fuzzed 16-bit MoveID often asks for, so the
    // not-found path is played too.
    hooks.bankStackFind = [](goSoldier*, int32_t id) -> const dc::tBranch* {
        return g_world != nullptr && id >= 0 && id < kBranches ? g_world->branches[id] : nullptr;
    };
    // The answer depends on the hash alone, so an input replays the same way. Hash 10 gives 0.75 s
    // and looping (10 % 7 = 3, bit 8 set), 7 gives a zero duration, and 9 gives no clip and leaves
    // out untouched.
    hooks.moveClip = [](goSoldier*, uint64_t anim, ms::MoveClip* out) {
        if (anim % 3 == 0) return false;
        out->duration = float(anim % 7) * 0.25f;
        out->looping = (anim & 8) != 0;
        return true;
    };
    hooks.clientRate = [](goSoldier*) { return 1.0f; };
    // A NaN w compares false and so counts as not visible.
    hooks.sphereVisible = [](Vec4 sphere) { return Vec4_GetW(sphere) >= 0.0f; };
    ms::MovementSeams_Install(&hooks);
}

// Fills the world in dependency order: all branch records first, then the branch lists, then the
// moves. Branches can take a move's address before it is filled because the moves array never
// relocates.
void Build(Reader& in, World* world) {
    for (int i = 0; i < kBranches; ++i) {
        const uint8_t type = in.Take<uint8_t>();
        // The record as large as its type says (a header for the types with none), so a read
        // past it is an overread.
        uint32_t bytes = ms::MoveCommand_SizeOfKind(type);
        // The base fields are written for every type, so the storage must hold at least the
        // header.
        if (bytes < sizeof(dc::tBranchBase)) bytes = sizeof(dc::tBranchBase);
        // Whole 64-bit words keep the record 8-aligned (20 bytes take 3 words), and the trailing
        // parentheses zero them, so fields not set below read as zero.
        auto& storage = world->branchStorage.emplace_back(new uint64_t[(bytes + 7) / 8]());
        auto* b = reinterpret_cast<dc::tBranch*>(storage.get());
        b->Type = type;
        const uint8_t moveIndex = in.Take<uint8_t>();
        // Only bytes 0 to 5 name a move; the other 250 values leave it null.
        b->Move = moveIndex < kMoves ? &world->moves[moveIndex] : nullptr;
        b->On.bits = in.Take<uint16_t>();
        b->Off.bits = in.Take<uint16_t>();
        const uint8_t bits = in.Take<uint8_t>();
        b->CacheCurrentMovePos = bits & 1;
        b->UseCachedMovePos = (bits >> 1) & 1;
        // Shorter records end before these fields, and writing them would run past their storage.
        if (bytes >= sizeof(dc::tBranch)) {
            b->Flags = in.Take<uint32_t>();
            b->MoveID = in.Take<int16_t>();
            b->StartPos.bits = in.Take<uint16_t>();
            b->Event = in.Take<uint8_t>() & 1 ? ms::kENavigateJoystick : 0;
            b->MatchDistance = bits >> 2 & 1;
            b->MatchRandomPin = bits >> 3 & 1;
        }
        world->branches[i] = b;
    }
    // Needs a second pass, since a list may name any branch, including later ones, itself or the
    // same one twice; all sixteen pointers must exist first.
    for (int i = 0; i < kBranches; ++i) {
        dc::tBranch* b = world->branches[i];
        if (b->Type != ms::kTBranchMultipleMoves) continue;
        const uint16_t count = in.Take<uint16_t>() % 300;
        auto& list = world->lists.emplace_back();
        for (uint16_t k = 0; k < count; ++k) list.push_back(world->branches[in.Take<uint8_t>() % kBranches]);
        static_cast<dc::tBranchMultipleMoves*>(b)->ImmediateReplaceBranches.Set(list.data(),
                                                                                uint32_t(list.size()));
    }
    static const char* const kAnims[] = {"replace_", "replace_cycle_", "replace_multiple_", "walk", "run",
                                         "idle"};
    for (int i = 0; i < kMoves; ++i) {
        dc::tMove& m = world->moves[i];
        m.Flags = in.Take<uint32_t>();
        m.Duration.bits = in.Take<uint16_t>();
        m.PlaybackSpeed.bits = in.Take<uint16_t>();
        m.AnimName = StringHash64NoCase(kAnims[in.Take<uint8_t>() % 6]);
        // Moves 0 and 3 share name 100, 1 and 4 share 101, 2 and 5 share 102, so a stop by name
        // can meet more than one move.
        m.MoveName = 100 + uint64_t(i % 3);
        const uint16_t count = in.Take<uint16_t>() % 300; // longer than the fired set on purpose
        auto& list = world->lists.emplace_back();
        for (uint16_t k = 0; k < count; ++k) list.push_back(world->branches[in.Take<uint8_t>() % kBranches]);
        m.BranchList.Set(list.data(), uint32_t(list.size()));
        const uint32_t windows = in.Take<uint8_t>() % 4;
        for (uint32_t w = 0; w < windows; ++w) {
            // Its slot stays null from the initialisation yet is counted by Set below. Skipping
            // also keeps w inside the two collision records there are.
            if (w == 2) continue; // a null entry
            dc::tCollision& c = world->collisions[i][w];
            c.On.bits = in.Take<uint16_t>();
            c.Off.bits = in.Take<uint16_t>();
            const uint32_t listed = in.Take<uint8_t>() % 5;
            for (uint32_t k = 0; k < listed; ++k) {
                // Same pattern as the windows: three sphere records serve four slots, and a list
                // of four ends in a null.
                if (k == 3) continue;
                dc::tSphereDamageOverride& sphere = world->spheres[i][w][k];
                sphere.CollisionId = in.Take<int8_t>();
                sphere.TrackJointName = in.Take<uint8_t>();
                sphere.TrackJointDirection.X.bits = in.Take<uint16_t>();
                sphere.TrackJointDirection.Y.bits = in.Take<uint16_t>();
                sphere.TrackJointDirection.Z.bits = in.Take<uint16_t>();
                world->sphereLists[i][w][k] = &sphere;
            }
            c.SphereOverrides.Set(world->sphereLists[i][w], listed);
            world->collisionLists[i][w] = &c;
        }
        m.CollisionList.Set(world->collisionLists[i], windows);
    }
}

// Reads root motion from a table that mixes known and unknown channel names, in any order and with
// duplicates.
void Channels(Reader& in) {
    ms::FloatChannelEntry entries[6];
    const char* names[] = {"DeltaTranslation", "DeltaRotation", "DeltaRotationW", "SynchJointTranslation"};
    for (auto& entry : entries) {
        // About four entries in five get a real channel name; the rest take a raw hash, so lookups
        // both hit and miss.
        entry.nameHash =
            in.Take<uint8_t>() % 5 < 4 ? StringHash32(names[in.Take<uint8_t>() % 4]) : in.Take<uint32_t>();
        for (float& v : entry.values) v = in.Take<float>();
    }
    // The count runs from 0 to 6 and so never passes the six entries; 0 tests an empty table.
    const ms::FloatChannelTable table{entries, uint32_t(in.Take<uint8_t>() % 7)};
    for (int i = 0; i < 4; ++i) {
        const uint32_t group = in.Take<uint32_t>();
        const int32_t variant = in.Take<int8_t>();
        Mat44 delta;
        (void)ms::HasRootMotionChannels(group, &table, variant);
        ms::ReadRootMotionDelta(&delta, group, &table, variant);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        Setup();
        ready = true;
    }
    Reader in{data, size};
    World world;
    g_world = &world;
    Build(in, &world);
    {
        // The inner scope destroys the system while the world and g_world are still valid. The
        // null owner suits the hooks, which ignore their soldier argument.
        ms::MoveSystem system(nullptr);
        for (int step = 0; step < 24 && in.at < in.size; ++step) {
            const uint8_t op = in.Take<uint8_t>();
            const dc::tBranch* branch = world.branches[op % kBranches];
            // One byte drives a step: the low four bits pick the branch, bits 4 and 5 the action,
            // bit 6 a flag. 0x53 queues branch 3 with stopExisting set.
            switch (op >> 4 & 3) {
            case 0:
                system.PlayMove(false, system.primaryMove, branch, in.Take<int8_t>() / 64.0f, 0.0f, -1.0f,
                                (op & 0x40) != 0);
                break;
            case 1: {
                ms::QueuedMoveRequest request;
                // A branch that yields no request is skipped, so only filled requests reach the
                // queue.
                if (ms::MakeRequest(&request, ms::kMoveSourceController, branch)) {
                    request.stopExisting = op >> 6 & 1;
                    (void)system.QueueRequest(request);
                }
                break;
            }
            case 2:
                system.Update();
                system.ProcessRequests();
                break;
            default:
                // The primary move is looked up afresh, as earlier steps may have ended it. The
                // 16-bit index can lie far past a branch list, which holds at most 299.
                if (ms::MoveInstance* primary = system.primaryMove)
                    ms::MoveInstance_MarkBranchFired(primary, in.Take<uint16_t>());
                system.StopMoveByName(100 + op % 3);
                // The id has the same signed 8-bit range as the spheres' CollisionId, so the two
                // can match.
                if (float at[3]; system.FindCollisionPoint(in.Take<int8_t>(), at)) (void)at;
                break;
            }
            // Checked after every step, whatever the action; the trap makes libFuzzer report the
            // input as a crash.
            if (system.GatherActiveMoves() > ms::kMaxRunningMoves) __builtin_trap();
        }
        system.StopAllMoves();
        // Stopping everything must leave no instance linked. This is tested before the destructor
        // runs, which could otherwise hide a leftover.
        if (!PtrList_IsEmpty(&system.moveInstances)) __builtin_trap();
    }
    // The hooks stay installed between inputs, so the pointer must not outlive the local world.
    g_world = nullptr;
    Channels(in);
    return 0;
}
