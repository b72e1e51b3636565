// Spawn-package codes, the companion (forced package, dormant flag, marker, saved pickup image)
// and the game start and shell mode.
#include "app/streaming/tests/stream_test_support.h"

#include "app/flow/game_flow.h"
#include "app/flow/game_start.h"
#include "app/services/world/economy_services.h"
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "filesystem/async_file.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "platform/save/save_data.h"
#include "resources/wad_context.h"
#include "save/object_respawn.h"
#include "save/save_game.h"
#include "save/save_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

namespace {

/// A pickup database whose ids run below 10 (the highest is 9) while it lives.
struct PickupIdsBelowTen {
    // Finish() comes before PickupDb_Init(), which takes its source from the completed fixture.
    // The fixture is a member, so the data stays alive for as long as the database uses it.
    PickupIdsBelowTen() {
        // Records for 3, 4, 5 (three stages) and 9 (one); the ids between hold none.
        for (auto [name, id, stages] : {std::tuple{"Three", 3, 3}, std::tuple{"Four", 4, 3},
                                        std::tuple{"Five", 5, 3}, std::tuple{"Nine", 9, 1}}) {
            dc::tPickup* p = fixture.AddPickup(name, int16_t(id), -1);
            // Stage indexes run from 0, so pickups 3, 4 and 5 accept stages 0 to 2 and pickup 9
            // accepts stage 0 alone. The image cases below depend on these limits.
            for (int32_t s = 0; s < stages; ++s) fixture.AddStage(p, "", 0.0f);
        }
        fixture.Finish();
        PickupDb_Init(fixture.Source());
    }
    // A destructor body runs before the members are destroyed, so the database is released while
    // the fixture's memory still exists.
    ~PickupIdsBelowTen() { PickupDb_Release(); }
    pickuptest::PickupFixture fixture{1u << 16};
};

using streamtest::StreamTest;

/// A soldier on an object of its own, with its creature handle, as the creators make one.
struct RealSoldier {
    // The order matters: the soldier is constructed on an existing object, and the handle is made
    // last because it refers to both.
    RealSoldier() {
        object = std::make_unique<goGameObject>(record.Parm(), nullptr, nullptr);
        goGameObject_EnableDefaultClientTypes(object.get(), true);
        // Placement new puts the soldier in memory owned by block. It is therefore ended with
        // goBody_Destroy and kGoDestroyInPlace, and the bytes are freed separately with the block.
        soldier = new (block->bytes) goSoldier(object.get(), nullptr);
        TypedHandle_CreateCreature(&soldier->handle, object.get(), soldier);
    }
    ~RealSoldier() { Destroy(); }
    // May be called more than once. A test can destroy the soldier early, and the null check then
    // keeps the destructor from destroying it a second time.
    void Destroy() {
        if (soldier != nullptr) goBody_Destroy(soldier, kGoDestroyInPlace);
        soldier = nullptr;
    }
    // Members are destroyed in reverse order, so the object goes before the record whose Parm() it
    // was created from.
    gotest::Record record{"CRT_Son00"};
    std::unique_ptr<goGameObject> object;
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::unique_ptr<Block> block = std::make_unique<Block>();
    goSoldier* soldier = nullptr;
};

// What the hook lambdas return and record. They capture nothing, so this state has to be reachable
// through World() rather than through the fixture.
struct CompanionWorld {
    std::unique_ptr<RealSoldier> creature;
    int marker = 0;
    uint32_t markerFlags = kMarkerVisible;
    int instances = 0;
    WadCreatureSpawnFacts facts{};
    bool hasFacts = true;
    // One row for each assignPickup call: pickup, stage, then activate as 0 or 1.
    std::vector<std::vector<int32_t>> assigned;
    std::vector<int32_t> saves;
    int32_t savePhase = 3;
    /// A new soldier each time the companion is instanced or respawned.
    goSoldier* NewSoldier() {
        // The replacement is built before the assignment destroys the earlier soldier, so pointers
        // taken before this call dangle after it.
        creature = std::make_unique<RealSoldier>();
        return creature->soldier;
    }
    // Null before the first NewSoldier() and also after the creature's Destroy(), which clears its
    // pointer.
    goSoldier* soldier() const { return creature != nullptr ? creature->soldier : nullptr; }
};

// The static outlives each test, so SetUp assigns a fresh value and TearDown releases the soldier.
CompanionWorld& World() {
    static CompanionWorld world;
    return world;
}

class CompanionTest : public StreamTest {
protected:
    // The world is reset before the hooks are installed, so counts and rows from an earlier test
    // cannot reach this one.
    void SetUp() override {
        StreamTest::SetUp();
        World() = CompanionWorld{};
        const WadNeighbourHooks hooks = Hooks();
        WadNeighbours_Install(&hooks);
        Companion_Init();
    }
    // The default hook set. It is a separate function so that tests can take it, replace single
    // hooks and install the result again.
    static WadNeighbourHooks Hooks() {
        WadNeighbourHooks hooks{};
        // Counts fresh instances. restoreCreature also makes a soldier but leaves the count alone,
        // which lets a test tell a fresh companion from a restored one.
        hooks.instanceCreature = [](uint64_t, int32_t kind, uint64_t, int32_t) -> goSoldier* {
            EXPECT_EQ(kind, kCompanionSpawnKind);
            ++World().instances;
            return World().NewSoldier();
        };
        // The marker's address serves as a token: the markerFlags hook ignores the pointer and
        // returns the one flag word in World().
        hooks.findMarker = [](goSoldier*) -> void* { return &World().marker; };
        hooks.markerFlags = [](void*) { return &World().markerFlags; };
        // The facts are written even when the hook returns false, so a caller that ignored the
        // result would find usable packages and fail the "no creature system" check.
        hooks.creatureFacts = [](const void*, WadCreatureSpawnFacts* out) {
            *out = World().facts;
            return World().hasFacts;
        };
        hooks.assignPickup = [](goSoldier*, int32_t pickup, int32_t stage, bool activate) {
            World().assigned.push_back({pickup, stage, activate ? 1 : 0});
        };
        // Sets the smallest record the companion accepts here, which is why the tests pass 16-byte
        // arrays and expect 8 bytes to be refused.
        hooks.companionSaveSize = [] { return 16u; };
        hooks.restoreCreature = [](const uint8_t*, uint32_t size, wadContext*) -> goSoldier* {
            EXPECT_EQ(size, 16u);
            return World().NewSoldier();
        };
        hooks.loadSave = [](int32_t slot) { World().saves.push_back(slot); };
        hooks.saveStatePhase = [] { return World().savePhase; };
        return hooks;
    }
    // The companion and the hooks are let go before the soldier they refer to is destroyed, and
    // the soldier goes before the base fixture is torn down.
    void TearDown() override {
        Companion_Init();
        WadNeighbours_Install(nullptr);
        World().creature.reset();
        StreamTest::TearDown();
    }
};

TEST_F(CompanionTest, SpawnCodesResolveToTheirPackages) {
    WritePackage("R_Perm");
    for (const char* name : {"Own", "Object", "Partner"}) WritePackage(name);
    wadContext* perm = LoadSync("R_Perm");
    wadContext* own = LoadSync("Own");
    wadContext* object = LoadSync("Object");
    wadContext* partner = LoadSync("Partner");
    ASSERT_TRUE(perm != nullptr && own != nullptr && object != nullptr && partner != nullptr);
    WadStream_Connect(perm, true); // found by name while connected, as at start-up
    // Pickup 7's package is loaded: the first global slot holds it.
    WadPickupSlot* pickupSlot = WadStream_PickupSlot(0);
    // The slot is filled by hand, with no streaming task run. Its context is the "Object" package,
    // so pickup 7 and the creature's object both resolve to the same pointer.
    pickupSlot->pickupId = 7;
    pickupSlot->context = object;
    // Only the address is used: the creatureFacts hook does not look at the creature it is given.
    int creature = 0;
    wadContext* given = partner;

    const struct {
        const char* what;
        int32_t code;
        bool hasSlots;
        bool withPartner;
        wadContext* expected;
    } cases[] = {
        {"a loaded pickup's package", 7, true, true, object},
        {"a pickup for a creature without a slot table", 7, false, true, nullptr},
        {"a pickup that is not loaded", 8, true, true, nullptr},
        {"the package given", kSpawnWadGiven, false, true, given},
        {"the permanent package", kSpawnWadPermanent, false, true, perm},
        {"the creature's object", kSpawnWadObject, false, true, object},
        {"the creature's own package", kSpawnWadCreature, false, true, own},
        {"the partner's object", kSpawnWadPartner, false, true, partner},
        {"no partner", kSpawnWadPartner, false, false, nullptr},
        {"the primary weapon's pickup", kSpawnWadPrimaryWeapon, true, true, object},
        {"a weapon without a slot table", kSpawnWadPrimaryWeapon, false, true, nullptr},
        {"an empty secondary weapon slot", kSpawnWadSecondaryWeapon, true, true, nullptr},
        {"a negative code", -1, true, true, nullptr},
        {"a code past the table", 1033, true, true, nullptr},
    };
    for (const auto& c : cases) {
        // The last two facts are the weapon pickups, 7 and -1. The primary code with a slot table
        // thus goes to pickup 7, then to global slot 0, then to the object package. The secondary
        // code meets -1 and gives null.
        World().facts = {c.hasSlots, object, own, c.withPartner ? partner : nullptr, 7, -1};
        EXPECT_EQ(ResolveSpawnWad(c.code, &creature, given), c.expected) << c.what;
    }
    World().hasFacts = false;
    EXPECT_EQ(ResolveSpawnWad(kSpawnWadCreature, &creature, given), nullptr) << "no creature system";
    // The permanent package needs neither a creature nor facts: both pointers are null and
    // hasFacts is still false.
    EXPECT_EQ(ResolveSpawnWad(kSpawnWadPermanent, nullptr, nullptr), perm);
    // Undoes the hand-made entry, so the slot does not keep a context it did not load.
    WadStream_ResetPickupSlot(pickupSlot);
}

TEST_F(CompanionTest, TheCompanionSpawnsOnceDormantAndHiddenUntilPlacedOrWoken) {
    Companion_ForcePackage();
    const WadRsrcRecord* record = WadStream_FindRsrcByName(kCompanionPackageName);
    ASSERT_NE(record, nullptr);
    // Masking with both bits and comparing with both requires the two flags together; a plain
    // non-zero test would pass with one.
    EXPECT_EQ(record->flags & (kWadRsrcWanted | kWadRsrcForced), kWadRsrcWanted | kWadRsrcForced);
    Companion_ForcePackage();
    EXPECT_EQ(WadStream_RsrcCount(), 1) << "found, not added again";

    // The second call finds the companion already there, so the instance count below stays at 1.
    Companion_Spawn();
    Companion_Spawn();
    EXPECT_EQ(World().instances, 1);
    goSoldier* soldier = World().soldier();
    ASSERT_NE(soldier, nullptr);
    EXPECT_EQ(Companion_Creature(), soldier);
    EXPECT_TRUE(Companion_IsObject(soldier->gameObject));
    EXPECT_NE(soldier->soldierFlags & kSoldierDormant, 0u);
    // Bit 4 of the enabled mask, value 16. RealSoldier turned the default clients on, so a cleared
    // bit here comes from the spawn making the soldier dormant.
    const uint32_t kCollision = 1u << 4;
    EXPECT_EQ(goGameObject_EnabledMask(soldier->gameObject) & kCollision, 0u)
        << "a dormant soldier's clients are off";
    Mat44 at = Mat44_Identity();
    // Row 3 of the matrix holds the position, which is why the checks below read elements (3, 0)
    // and (3, 2).
    at.r[3] = Vec4_Set(12.0f, 0.0f, -3.0f, 1.0f);
    // With a companion present this moves and wakes the same soldier; the checks below still use
    // the earlier pointer.
    Companion_SpawnAt(at);
    Mat44 placed = Mat44_Identity();
    ASSERT_TRUE(Companion_GetMatrix(&placed));
    EXPECT_EQ(Mat44_Get(placed, 3, 0), 12.0f) << "teleported";
    EXPECT_EQ(Mat44_Get(placed, 3, 2), -3.0f);
    EXPECT_EQ(soldier->soldierFlags & kSoldierDormant, 0u) << "placed and woken";
    EXPECT_NE(goGameObject_EnabledMask(soldier->gameObject) & kCollision, 0u) << "its clients on again";
    EXPECT_NE(World().markerFlags & kMarkerVisible, 0u);

    // Resource components that serve the companion reach its soldier; no player, no hero's share.
    EXPECT_EQ(EconomyServices_Recipient(1), soldier);
    EXPECT_EQ(EconomyServices_Recipient(0), nullptr);
    EXPECT_EQ(EconomyServices_Recipient(2), nullptr);

    Companion_Despawn();
    EXPECT_EQ(Companion_Creature(), nullptr);
    EXPECT_EQ(EconomyServices_Recipient(1), nullptr);
    const uint8_t saved[16] = {};
    // 8 is below the 16 bytes the size hook reports. The refusal comes before restoreCreature,
    // whose own size check would otherwise fail the test.
    Companion_Restore(saved, 8);
    EXPECT_EQ(Companion_Creature(), nullptr) << "a record shorter than the item is refused";
    Companion_Restore(saved, sizeof saved);
    // The pointer must be read again, because the restore replaced the earlier soldier and
    // destroyed it.
    soldier = World().soldier();
    EXPECT_EQ(Companion_Creature(), soldier);
    EXPECT_NE(soldier->soldierFlags & kSoldierDormant, 0u) << "restored dormant";
    EXPECT_EQ(World().markerFlags & kMarkerVisible, 0u) << "and hidden";
    Companion_Wake();
    EXPECT_EQ(soldier->soldierFlags & kSoldierDormant, 0u);
    EXPECT_NE(World().markerFlags & kMarkerVisible, 0u);

    // A soldier that goes without the companion's despawn is no longer the companion.
    World().creature->Destroy();
    EXPECT_EQ(Companion_Creature(), nullptr);
    EXPECT_FALSE(Companion_GetMatrix(&placed));
    // With no companion left, this call and the next must return without touching the destroyed
    // soldier.
    Companion_Wake();
    Companion_MakeDormant();

    Companion_UnforcePackage();
    EXPECT_EQ(record->flags & (kWadRsrcWanted | kWadRsrcForced), 0u);
}

// Builds a pickup image: a 4-byte count, then 9 bytes a record (4 for the pickup, 4 for the stage,
// 1 for activated). The count is written as given, so it can disagree with the records. Two
// records make 4 + 2 * 9 = 22 bytes, and a cut of 1 leaves 21. The cut must not exceed the size
// built.
std::vector<uint8_t> Image(int32_t count, std::vector<std::vector<int32_t>> records, size_t cut = 0) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &count, 4);
    for (const auto& r : records) {
        const size_t at = bytes.size();
        bytes.resize(at + 9);
        std::memcpy(bytes.data() + at, &r[0], 4);
        std::memcpy(bytes.data() + at + 4, &r[1], 4);
        bytes[at + 8] = uint8_t(r[2]);
    }
    bytes.resize(bytes.size() - cut);
    return bytes;
}

TEST_F(CompanionTest, APickupImageIsRestoredOnlyWhenItHoldsItsWholeCountOfSaneRecords) {
    const PickupIdsBelowTen pickups;
    const uint8_t saved[16] = {};
    // A companion is present from the start, so a case that assigns nothing does so because of its
    // image and not for want of a creature.
    Companion_Restore(saved, sizeof saved);
    ASSERT_NE(Companion_Creature(), nullptr);
    // An image is taken whole or not at all: {3, 1, 1} is valid, yet nothing is assigned when the
    // record after it names pickup 6. With 9 as the highest id there are 10 ids in use, so a count
    // of 11 is too large. INT32_MAX records of 9 bytes would need over 19 billion bytes, more than
    // 32 bits can hold, so the size check must not wrap.
    const struct {
        const char* what;
        std::vector<uint8_t> image;
        size_t assigned;
    } cases[] = {
        {"two records", Image(2, {{3, 1, 1}, {9, 0, 0}}), 2},
        {"a count of 0", Image(0, {}), 0},
        {"a count above the pickups in use", Image(11, {{3, 1, 1}}), 0},
        {"a record cut short", Image(2, {{3, 1, 1}, {4, 0, 0}}, 1), 0},
        {"a huge count", Image(INT32_MAX, {{3, 1, 1}}), 0},
        {"an unknown pickup", Image(1, {{10, 0, 0}}), 0},
        {"a pickup without a record", Image(2, {{3, 1, 1}, {6, 0, 0}}), 0},
        {"a stage past the pickup's list", Image(1, {{9, 1, 0}}), 0},
        {"a negative stage", Image(1, {{3, -1, 0}}), 0},
        {"an activated byte that is not 0 or 1", Image(1, {{3, 0, 7}}), 0},
        {"fewer bytes than a count", {1, 0}, 0},
    };
    for (const auto& c : cases) {
        World().assigned.clear();
        Companion_RestorePickups(c.image.data(), c.image.size());
        EXPECT_EQ(World().assigned.size(), c.assigned) << c.what;
    }
    // The temporary vector lives until the end of this statement, so its data stays valid during
    // the call. The rows need no clearing first, since the last case assigned none.
    Companion_RestorePickups(Image(2, {{3, 1, 1}, {9, 0, 0}}).data(), 22);
    EXPECT_EQ(World().assigned, (std::vector<std::vector<int32_t>>{{3, 1, 1}, {9, 0, 0}}));
}

TEST_F(CompanionTest, SavedPickupsRoundTripThroughTheImage) {
    const PickupIdsBelowTen pickups;
    const uint8_t saved[16] = {};
    // Restored through the fixture's hooks, before the reduced set below replaces them; that set
    // has no restoreCreature.
    Companion_Restore(saved, sizeof saved);
    WadNeighbourHooks hooks{};
    // Static because the pickupSlots lambda captures nothing and can still name it.
    static WadPickupSlotEntry table[kWadPickupSlotTableSize];
    for (WadPickupSlotEntry& entry : table) entry = {-1, 0, false, false, false};
    // Of the four filled entries two are saved. Both belong to pickup 3 and come back activated,
    // although this one is not: the flag is taken from the pickup's last entry. Pickup 4 is left
    // out for its fourth field and pickup 5 for its stage of -1.
    table[0] = {3, 2, false, false, false};
    table[5] = {3, 2, true, false, false}; // the last entry of pickup 3 is activated
    table[6] = {4, 1, true, true, false};  // record byte 8 set: not saved
    table[7] = {5, -1, false, false, false};
    hooks.pickupSlots = [](goSoldier*, WadPickupSlotEntry* out) {
        std::memcpy(out, table, sizeof table);
        return true;
    };
    hooks.assignPickup = [](goSoldier*, int32_t pickup, int32_t stage, bool activate) {
        World().assigned.push_back({pickup, stage, activate ? 1 : 0});
    };
    WadNeighbours_Install(&hooks);
    uint8_t image[64];
    // The two records need 22 bytes. A buffer that is too small gives 0 rather than the size of a
    // partial image.
    EXPECT_EQ(Companion_SavePickups(image, 10), 0u) << "no room for both records";
    const uint32_t size = Companion_SavePickups(image, sizeof image);
    ASSERT_EQ(size, 4u + 2 * 9);
    // The low byte of the count, which comes first on a little-endian machine.
    EXPECT_EQ(image[0], 2);
    Companion_RestorePickups(image, size);
    EXPECT_EQ(World().assigned, (std::vector<std::vector<int32_t>>{{3, 2, 1}, {3, 2, 1}}));
}

TEST_F(CompanionTest, StartGameLoadsASlotOrStartsANewGame) {
    GameFlowState& flow = GameFlow_State();
    // Sets each flag to the opposite of what a new game leaves, so the checks below can pass only
    // if the start changed them.
    auto loadingFlags = [&] {
        flow.restartInProgress = 1;
        flow.saveLoadInProgress = 1;
        flow.gameStarted = 0;
    };
    loadingFlags();
    // Slot 0 is a real slot and goes to loadSave; the value that starts a new game here is -1.
    GameFlow_StartGame(0);
    GameFlow_StartGame(4);
    EXPECT_EQ(World().saves, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(flow.saveLoadInProgress, 1) << "a save's load keeps its own flags";
    EXPECT_EQ(flow.gameStarted, 0);
    // Both new-game entries clear streaming and checkpoint restart and start the game.
    for (void (*start)() : {+[] { GameFlow_StartGame(-1); }, +[] { GameFlow_StartNewGame(); }}) {
        // Set again for each entry, because the first one has already cleared the flags and the
        // pending request.
        loadingFlags();
        SaveData_RequestCheckpoint(2, 7, 0);
        start();
        EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone)
            << "a new game drops the pending save request";
        EXPECT_EQ(flow.restartInProgress, 0);
        EXPECT_EQ(flow.saveLoadInProgress, 0);
        EXPECT_EQ(flow.gameStarted, 1);
    }
    // Still the two slot loads from above: neither new-game entry called loadSave.
    EXPECT_EQ(World().saves.size(), 2u);
    // The flow state is shared beyond this test, so the changed flags are put back.
    GameFlow_Reset();
}

// The argument reads the other way round from the function's name: false enters the shell and
// raises the budget, true leaves it and restores the budget.
TEST_F(CompanionTest, ShellModeRaisesTheIoRequestsPerPassAndGivesThemBack) {
    const int32_t normal = AsyncFile_GetRequestsPerPass();
    // If the two budgets were equal, the checks below could not tell a raised budget from a normal
    // one.
    ASSERT_NE(normal, kShellRequestsPerPass);
    GameFlow_SetShellMode(true);
    EXPECT_EQ(AsyncFile_GetRequestsPerPass(), normal) << "leaving a shell never entered changes nothing";
    GameFlow_SetShellMode(false);
    EXPECT_TRUE(GameFlow_InShell());
    EXPECT_EQ(AsyncFile_GetRequestsPerPass(), kShellRequestsPerPass);
    // Entering again must not store the raised budget as the normal one, or leaving would restore
    // the wrong value.
    GameFlow_SetShellMode(false);
    EXPECT_EQ(AsyncFile_GetRequestsPerPass(), kShellRequestsPerPass);
    // This phase, the pending request and the state of 1 are set before leaving the shell, so that
    // leaving has something to settle and to clear.
    World().savePhase = 1;
    SaveData_RequestCheckpoint(2, 7, 0);
    SaveGame_Bookkeeping().state = 1;
    GameFlow_SetShellMode(true);
    EXPECT_FALSE(GameFlow_InShell());
    EXPECT_EQ(AsyncFile_GetRequestsPerPass(), normal) << "entering twice keeps the first saved budget";
    EXPECT_EQ(SaveGame_Bookkeeping().state, 3) << "below 3 the save state is settled";
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone) << "and the pending request is cleared";
}

// A saved companion read while its package is not in: its respawn gives nothing then, and the
// package's spawn of the companion respawns the kept record instead of a fresh instance.
TEST_F(CompanionTest, ASavedCompanionReadBeforeItsPackageComesBackWithThePackagesSpawn) {
    // Static for the lambda's sake, and therefore reset by hand in case the test runs again in the
    // same process.
    static std::vector<std::vector<uint8_t>> restores;
    static bool packageIn;
    restores.clear();
    packageIn = false;
    WadNeighbourHooks hooks = Hooks();
    // Logs the bytes of each attempt, including those that give no soldier, so the two attempts
    // can be compared.
    hooks.restoreCreature = [](const uint8_t* data, uint32_t size, wadContext*) -> goSoldier* {
        restores.emplace_back(data, data + size);
        return packageIn ? World().NewSoldier() : nullptr;
    };
    WadNeighbours_Install(&hooks);
    // Longer than the 16 bytes the size hook reports, so the comparison below also covers the 8
    // bytes past the fixed part. The values run from 0 to 23 * 7 = 161, fit a byte and are all
    // different.
    uint8_t saved[24];
    for (size_t i = 0; i < sizeof saved; ++i) saved[i] = uint8_t(i * 7);
    Companion_Restore(saved, sizeof saved);
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(Companion_Creature(), nullptr);
    saved[0] = 0xEE; // the record is kept as it was read

    packageIn = true;
    // The spawn tries the kept record first. The hook now gives a soldier, so instanceCreature is
    // not called.
    Companion_Spawn();
    ASSERT_EQ(restores.size(), 2u);
    EXPECT_EQ(restores[1], std::vector<uint8_t>(restores[0])) << "the whole record, every byte";
    EXPECT_NE(restores[1][0], 0xEE);
    EXPECT_EQ(World().instances, 0) << "no fresh companion";
    goSoldier* soldier = Companion_Creature();
    ASSERT_NE(soldier, nullptr);
    EXPECT_NE(soldier->soldierFlags & kSoldierDormant, 0u);
    EXPECT_EQ(World().markerFlags & kMarkerVisible, 0u);

    // Kept once: a later spawn finds the companion there, and after it goes a fresh one.
    Companion_Despawn();
    // The kept record was used up by the earlier spawn, so this one makes a fresh instance and the
    // restore count stays at 2.
    Companion_Spawn();
    EXPECT_EQ(restores.size(), 2u);
    EXPECT_EQ(World().instances, 1);
    // Past the largest record: ignored, nothing kept.
    Companion_Despawn();
    packageIn = false;
    // One byte over the limit. The unchanged restore count shows that the record is turned away
    // before the hook is called.
    std::vector<uint8_t> huge(kCompanionSavedRecordMaxBytes + 1);
    Companion_Restore(huge.data(), huge.size());
    EXPECT_EQ(restores.size(), 2u);
}

// The companion's saved record read as an enemy item and respawned in its package.
TEST_F(CompanionTest, TheSavedRecordIsAnEnemyItemsDataWithItsScriptStateAndComesBackAsOne) {
    WadNeighbourHooks hooks = Hooks();
    // With these three hooks null, the size and the restore come from the enemy save item and the
    // object respawn hooks installed below.
    hooks.companionSaveSize = nullptr;
    hooks.saveCompanion = nullptr;
    hooks.restoreCreature = nullptr;
    WadNeighbours_Install(&hooks);
    static int spawns;
    static std::string machine;
    static uint64_t templateHash;
    spawns = 0;
    static const ObjectRespawnHooks respawn = {
        nullptr, nullptr, [](uint64_t, wadContext*) { return 1; },
        [](const Mat44&, uint64_t, uint64_t, bool, const char* name, const void* data) -> goGameObject* {
            ++spawns;
            // Copied into a string, so the check after the call does not depend on how long the
            // name pointer stays valid.
            machine = name;
            templateHash = static_cast<const EnemySaveRecord*>(data)->state.templateHash;
            return World().NewSoldier()->gameObject;
        }};
    ObjectRespawn_InstallHooks(&respawn);
    wadContextParm parm{};
    wadContext package{&parm};
    EXPECT_EQ(WadNeighbour_CompanionSaveSize(), kEnemyFixedBytes);

    // Makes a saved record of the given size whose item claims blobSize bytes of script state. The
    // two are independent, so a case can make them disagree.
    auto record = [](int32_t blobSize, uint32_t size) {
        // Out of its pool: the test makes none.
        alignas(Enemy_SaveListItem) static unsigned char block[sizeof(Enemy_SaveListItem)];
        auto* item = new (block) Enemy_SaveListItem();
        item->record.state.templateHash = 0xC0C0;
        item->blobSize = blobSize;
        std::vector<uint8_t> bytes(size);
        // Copies at most the fixed part. A shorter size cuts the item off, and a longer one leaves
        // zeros after it as the script state.
        std::memcpy(bytes.data(), reinterpret_cast<const uint8_t*>(item) + item->GetDataOffset(),
                    std::min<size_t>(size, kEnemyFixedBytes));
        item->~Enemy_SaveListItem();
        return bytes;
    };
    // A record comes back when its size is the fixed part plus the claimed script state: 12
    // claimed and 12 present passes, while 20 or 0 claimed with 12 present does not. The last case
    // agrees with itself and is refused for exceeding the capacity.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool back;
    } cases[] = {
        {"the record alone", record(0, kEnemyFixedBytes), true},
        {"with its script state", record(12, kEnemyFixedBytes + 12), true},
        {"a script state longer than the record", record(20, kEnemyFixedBytes + 12), false},
        {"a script state shorter than the record", record(0, kEnemyFixedBytes + 12), false},
        {"shorter than the item", record(0, kEnemyFixedBytes - 1), false},
        {"past the largest", record(kEnemyBlobCapacity + 1, kEnemyFixedBytes + kEnemyBlobCapacity + 1),
         false},
    };
    for (const auto& c : cases) {
        // Reset for each case, so that a refused record shows as 0 spawns instead of the count
        // left by the case before.
        spawns = 0;
        machine.clear();
        goSoldier* back = WadNeighbour_RestoreCreature(c.bytes.data(), uint32_t(c.bytes.size()), &package);
        EXPECT_EQ(back != nullptr, c.back) << c.what;
        EXPECT_EQ(spawns, c.back ? 1 : 0) << c.what;
        if (!c.back) continue;
        EXPECT_EQ(back, World().soldier()) << c.what;
        EXPECT_EQ(machine, "Enemy1") << c.what;
        EXPECT_EQ(templateHash, 0xC0C0u) << c.what;
    }
    // The same bytes were accepted in the first case, so the null package alone causes this
    // refusal.
    EXPECT_EQ(WadNeighbour_RestoreCreature(cases[0].bytes.data(), kEnemyFixedBytes, nullptr), nullptr)
        << "no package";
    // A creature without an AI has no enemy item to save.
    uint8_t out[kEnemyFixedBytes];
    // The buffer is large enough for the fixed part, so the 0 comes from the soldier and not from
    // a lack of room.
    EXPECT_EQ(WadNeighbour_SaveCompanion(World().soldier(), out, sizeof out), 0u);
    // Takes the test's spawn hook out again, so a later respawn does not make soldiers in World().
    ObjectRespawn_InstallHooks(nullptr);
}

} // namespace
