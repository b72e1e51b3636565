// The player's two save blocks against fuzzed bytes: the input's first two bytes split it into a
// state block (any size; only 256 is taken) and a pickup block (counts past the records held or
// the definitions, any stages and activated bytes), read into a player with a slot table and a
// fixture creature over a small pickup database. What the reader accepts is written back and must
// read again.
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_save.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/player_pickups.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <cstring>

namespace {

pickuptest::PickupFixture* g_fixture = nullptr;
WadDataView g_view{nullptr, nullptr};
goPlayer* g_fuzzPlayer = nullptr;
goSoldier* g_soldier = nullptr;
goInstanceRecord g_record{};

void Setup() {
    GoFuzz_Start();
    g_fixture = new pickuptest::PickupFixture();
    for (int16_t id = 0; id < 6; ++id) {
        dc::tPickup* p = g_fixture->AddPickup(("P" + std::to_string(id)).c_str(), id, id == 5 ? 3 : -1);
        p->Lifetime = id == 4 ? kPLGame : kPLManual;
        p->Flags = id == 2 ? kPFForceSaveInactive : 0;
        g_fixture->AddStage(p, "", 1.0f);
        g_fixture->AddStage(p, "", 2.0f);
    }
    g_fixture->Finish();
    g_view = g_fixture->View();
    PickupsHost host{};
    host.viewOf = [](const void*) { return g_view; };
    PickupsHost_Install(host);
    if (!PickupDb_Init(g_fixture->Source())) std::abort();
    g_fuzzPlayer = new goPlayer;
    alignas(Inventory) static unsigned char table[sizeof(Inventory)];
    g_fuzzPlayer->inventory = ::new (table) Inventory(g_fuzzPlayer);
    g_record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
    std::strncpy(g_record.name, "Hero", sizeof g_record.name - 1);
    g_record.placement[0] = g_record.placement[4] = g_record.placement[8] = 1.0f;
    g_record.joint = -1;
    auto* object = new goGameObject(reinterpret_cast<const svrClientParm*>(&g_record), nullptr, nullptr);
    alignas(goSoldier) static unsigned char body[sizeof(goSoldier)];
    g_soldier = new (body) goSoldier(object, nullptr);
    g_soldier->brain = g_fuzzPlayer;
    g_fuzzPlayer->creature = g_soldier;
}

uint8_t g_out[12 + 9 * 64];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (Setup(), true);
    (void)started;
    if (size < 2) return 0;
    size_t split = size_t(data[0]) | size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    if (split > size) split = size;
    g_player = g_fuzzPlayer;
    (void)goPlayer_LoadState(data, uint32_t(split));
    uint8_t state[256];
    if (goPlayer_SaveState(state, sizeof state) != 256) __builtin_trap();
    if (!goPlayer_LoadState(state, 256)) __builtin_trap();

    if (PlayerPickups_Load(data + split, uint32_t(size - split))) {
        const uint32_t written = PlayerPickups_Save(g_out, sizeof g_out);
        if (written < kPlayerPickupHeaderSize || !PlayerPickups_Load(g_out, written))
            __builtin_trap(); // our own block reads back
    }
    g_player = nullptr;
    return 0;
}
