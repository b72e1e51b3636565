// libFuzzer target of the move lists' block answer: block actions of any bytes (any type byte,
// attribute statuses lying anywhere in a package-like block, their check lists with any counts
// and pointers) behind running-move snapshots with any counts, registered blocks added and
// removed at any index, positions of any floats, a frozen creature or not; the move lists'
// selection and the block selection itself (clang with libFuzzer only).
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/fuzz/go_fuzz_records.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameplay/movement/branches/move_list.h"
#include "gameplay/movement/fuzz/fuzz_reader.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/pickups/move_blocks.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_data_view.h"
#include "save/profile.h"

#include <cstddef>
#include <cstring>

namespace {

using movefuzz::Reader;

constexpr int kBlocks = 12;
constexpr size_t kArenaBytes = 2048;

struct Party {
    goInstanceRecord record;
    goGameObject* object = nullptr;
    goSoldier* soldier = nullptr;
};
Party g_parties[2];
ms::MoveSystem* g_moves = nullptr;
alignas(8) uint8_t g_arena[kArenaBytes];
bool g_frozen = false;

WadDataView ArenaView(const void*) {
    return WadDataView{g_arena, g_arena + kArenaBytes};
}

void Make(Party* party, const char* name, int32_t slot) {
    party->record = GoFuzz_InstanceRecord(name);
    party->object =
        new goGameObject(reinterpret_cast<const svrClientParm*>(&party->record), nullptr, nullptr);
    // An id of its own, as a pooled object has, so that registered blocks find their owner.
    party->object->state |= kGoStateRegistered;
    party->object->slotIndex = slot;
    alignas(goSoldier) static unsigned char bodies[2][sizeof(goSoldier)];
    party->soldier = new (bodies[slot]) goSoldier(party->object, nullptr);
}

void Setup() {
    GoFuzz_Start();
    Make(&g_parties[0], "Attacker", 0);
    Make(&g_parties[1], "Victim", 1);
    g_moves = new ms::MoveSystem(g_parties[1].soldier);
    g_parties[1].soldier->moveSystem = g_moves;
    PickupsHost host{};
    host.viewOf = &ArenaView;
    PickupsHost_Install(host);
    ms::MovementSeamHooks hooks{};
    hooks.statusFrozen = [](goSoldier*) { return g_frozen; };
    ms::MovementSeams_Install(&hooks);
}

// A place in the arena for a record of that alignment, or (rarely) one that is misaligned.
uint8_t* ArenaAt(Reader& in, size_t align) {
    const uint16_t at = in.Take<uint16_t>();
    size_t offset = at % kArenaBytes;
    if ((at & 0x8000) == 0) offset &= ~(align - 1);
    return g_arena + offset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (Setup(), true);
    (void)started;
    Reader in{data, size};
    for (uint8_t& b : g_arena) b = in.Take<uint8_t>();
    // Statuses in the arena with check lists in it too (or anywhere the bytes say).
    for (int s = in.Take<uint8_t>() % 4; s > 0; --s) {
        auto* status = reinterpret_cast<dc::tAttributeStatus*>(ArenaAt(in, alignof(dc::tAttributeStatus)));
        if (reinterpret_cast<uintptr_t>(status) % 8 != 0 ||
            status + 1 > reinterpret_cast<dc::tAttributeStatus*>(g_arena + kArenaBytes))
            continue;
        auto** checks = reinterpret_cast<dc::tCheckAttribute**>(ArenaAt(in, 8));
        const uint32_t count = in.Take<uint8_t>() % 12;
        if (reinterpret_cast<uint8_t*>(checks + count) <= g_arena + kArenaBytes) {
            for (uint32_t i = 0; i < count && (reinterpret_cast<uintptr_t>(checks) % 8) == 0; ++i)
                checks[i] = reinterpret_cast<dc::tCheckAttribute*>(ArenaAt(in, 8));
            status->CheckAttribute.Set(checks, count);
        }
    }

    dc::tActionBlock blocks[kBlocks];
    for (dc::tActionBlock& b : blocks) {
        const uint8_t control = in.Take<uint8_t>();
        std::memset(&b, 0, sizeof b);
        b.Type = (control & 1) != 0 ? 32 : in.Take<uint8_t>();
        b.HitFlags = in.Take<uint64_t>();
        b.PartMask = in.Take<uint32_t>();
        b.ExposedSide = (control & 2) != 0 ? in.Take<uint8_t>() % 3 : 0;
        b.ParryRadius = in.Take<float>();
        b.AttributeStatus =
            (control & 4) != 0 ? reinterpret_cast<dc::tAttributeStatus*>(ArenaAt(in, 8)) : nullptr;
    }
    const auto pick = [&](uint8_t v) -> const void* { return v % 16 < kBlocks ? &blocks[v % 16] : nullptr; };

    // Snapshots with any counts; the list's count too.
    for (int32_t i = 0; i < ms::kMaxRunningMoves; ++i) {
        ms::ActiveMoveInfo& snapshot = g_moves->snapshots[i];
        snapshot.actionCount = in.Take<int8_t>();
        for (const void*& action : snapshot.actions) action = pick(in.Take<uint8_t>());
        g_moves->activeList.items[i] = (in.Take<uint8_t>() & 7) != 0 ? &snapshot : nullptr;
    }
    g_moves->activeList.count = in.Take<int8_t>();

    // Registered blocks added and removed anywhere.
    const uint64_t owners[3] = {GameObjectId_Of(g_parties[0].object), GameObjectId_Of(g_parties[1].object),
                                in.Take<uint64_t>()};
    for (int op = in.Take<uint8_t>() % 24; op > 0; --op) {
        const uint8_t what = in.Take<uint8_t>();
        if ((what & 1) != 0)
            (void)BlockRegistry_Add(owners[(what >> 1) % 3],
                                    static_cast<const dc::tActionBlock*>(pick(in.Take<uint8_t>())));
        else
            BlockRegistry_Remove(in.Take<int8_t>());
    }

    for (Party& p : g_parties) {
        float xyz[3];
        for (float& v : xyz) v = in.Take<float>();
        p.soldier->localTransform.r[3] = Vec4_Set(xyz[0], xyz[1], xyz[2], 1.0f);
    }
    g_frozen = (in.Take<uint8_t>() & 1) != 0;
    goSoldier* attacker = (in.Take<uint8_t>() & 3) != 0 ? g_parties[0].soldier : nullptr;
    goSoldier* victim = g_parties[1].soldier;
    const uint64_t hitFlags = in.Take<uint64_t>();
    const uint32_t partMask = in.Take<uint32_t>();
    const uint64_t side = in.Take<uint8_t>() % 3;

    uint8_t inRange = 0;
    const dc::tActionBlock* chosen = nullptr;
    const bool picked =
        ms::MoveList::SelectMove(g_moves, attacker, victim, hitFlags, partMask, side, &inRange, &chosen);
    if (picked != (chosen != nullptr) || (inRange != 0 && !picked) || (g_frozen && picked)) __builtin_trap();
    (void)ms::MoveList::SelectOption(g_moves, attacker, victim, hitFlags, partMask, side);
    const dc::tActionBlock* list[kBlocks];
    for (int i = 0; i < kBlocks; ++i) list[i] = &blocks[i];
    (void)ConditionalOption_Select(attacker, victim, list, in.Take<uint8_t>() % (kBlocks + 1), hitFlags,
                                   partMask, side);

    BlockRegistry_Clear();
    g_moves->activeList.count = 0;
    return 0;
}
