// The packages besides levels: a global pickup slot loading into its own heap, relabelled
// without a reload and emptied again; the resident list, the language loaded at start-up and
// the player package following what is wanted.
#include "app/streaming/tests/stream_test_support.h"

#include "app/flow/game_flow.h"
#include "app/services/world/pickup_services.h"
#include "app/streaming/wad_stream_tables.h"

#include "core/memory/heap_zone.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/player/player_seams.h"
#include "gameplay/pickups/pickup_db.h"
#include "platform/options/options_record.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using streamtest::StreamTest;

/// A global table in test memory: pickups 7 and 8 share "R_Axe", pickup 9 is "R_Bow"; one
/// player record naming "Hero".
struct TestGlobal {
    struct MapSlot {
        const dc::tPickup* value;
        uint64_t key;
    };
    dc::tGlobal global{};
    MapSlot slots[3]{};
    dc::tPickup pickups[3]{};
    dc::tGlobal_tPlayer player{};
    char names[3][8] = {"R_Axe", "R_Bow", "Hero"};
    char creature[8] = "Viking";

    void Install() {
        const int16_t ids[] = {7, 8, 9};
        for (int i = 0; i < 3; ++i) {
            pickups[i].Pickup = ids[i];
            pickups[i].RequiredWad = names[i == 2 ? 1 : 0];
            slots[i] = {&pickups[i], uint64_t(100 + i)};
        }
        global.PickupMap.Set(slots, 3);
        player.WadName = names[2];
        global.Player.Set(&player, 1);
        WadStreamState& s = WadStream_State();
        s.globalTable = &global;
        s.globalView = {reinterpret_cast<const uint8_t*>(this), reinterpret_cast<const uint8_t*>(this + 1)};
        PickupDb_Init({&global, s.globalView, nullptr, {}, nullptr, nullptr});
    }
};

class WadStreamPackagesTest : public StreamTest {
protected:
    void TearDown() override {
        WadStream_State().globalTable = nullptr;
        PickupDb_Release();
        StreamTest::TearDown();
    }
    TestGlobal table;
};

TEST_F(WadStreamPackagesTest, APickupSlotLoadsIntoItsHeapIsRelabelledAndEmptiedAgain) {
    WritePackage("R_Axe");
    WritePackage("R_Bow");
    table.Install();
    constexpr uint32_t kHeapBytes = 4u << 20;
    static std::vector<uint8_t> memory(kHeapBytes + 0x4000);
    void* base =
        reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory.data()) + 0x3FFF) & ~uintptr_t(0x3FFF));
    HeapZone* heap = Mem_CreateHeap(base, kHeapBytes, "PickupSlot03", nullptr);
    ASSERT_NE(heap, nullptr);
    WadPickupSlot* slot = WadStream_PickupSlot(3);
    slot->heap = heap;
    const int32_t before = ContextCount();

    WadStream_SetWantedPickup(3, 7, 0);
    EXPECT_FALSE(WadStream_IsPickupReady(3));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_NE(slot->context, nullptr);
    wadContext* axe = slot->context;
    EXPECT_STREQ(axe->name, "R_Axe");
    EXPECT_EQ(axe->scope.heap, heap); // read into the slot's heap
    EXPECT_NE(axe->wadFlags & kWadFlagKeepHeap, 0u);
    EXPECT_TRUE(axe->IsActive());
    EXPECT_TRUE(WadStream_IsPickupReady(3));
    EXPECT_EQ(WadStream_FindPickupPackage(7), axe);
    EXPECT_EQ(WadStream_LoadedPickupCount(), 1);

    // Another pickup of the same package: only the labels change.
    WadStream_SetWantedPickup(3, 8, 0);
    EXPECT_EQ(slot->pickupId, 8);
    EXPECT_EQ(WadStream_ChooseTask(), kWadTaskIdle);
    EXPECT_EQ(slot->context, axe);

    WadStream_SetWantedPickup(3, 9, 0);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_NE(slot->context, nullptr);
    EXPECT_STREQ(slot->context->name, "R_Bow");
    EXPECT_EQ(ContextCount(), before + 1);
    EXPECT_EQ(WadStream_LoadedPickupCount(), 1);

    // Wanting nothing empties the slot and its heap.
    WadStream_ClearWantedPickup(3);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(slot->context, nullptr);
    EXPECT_EQ(slot->pickupId, -1);
    EXPECT_EQ(ContextCount(), before);
    EXPECT_EQ(WadStream_LoadedPickupCount(), 0);
    EXPECT_EQ(Mem_GetHeapUsed(heap, 0), 0u);
    EXPECT_EQ(heap->flags & kZF_IgnoreFrees, 0u);
    slot->heap = nullptr;
    Mem_DestroyHeap(heap);
}

TEST_F(WadStreamPackagesTest, ResidentLanguageAndPlayerPackagesFollowWhatIsWanted) {
    WritePackage("R_UI");
    WritePackage("R_Hero");
    restest::LogCapture log;
    const int32_t before = ContextCount();

    // The language: a missing package is passed over without a message, then read once it is there.
    WadStream_LoadLanguageNow();
    EXPECT_EQ(WadStream_LoadedLanguage(), 1);
    EXPECT_EQ(WadStream_State().languageContext, nullptr);
    EXPECT_FALSE(log.Contains("Open failed"));
    WritePackage("R_Lang_en");
    WadStream_State().languageLoaded = -1;
    WadStream_LoadLanguageNow();
    ASSERT_NE(WadStream_State().languageContext, nullptr);
    EXPECT_TRUE(WadStream_State().languageContext->IsActive());

    // Residents: loaded while wanted, unloaded when the list drops them.
    const char* ui[] = {"UI"};
    WadStream_SetResidentList(1, ui);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(WadStream_IsResidentLoaded("ui"));
    EXPECT_TRUE(WadStream_AreResidentsLoaded());
    EXPECT_EQ(WadStream_FirstResidentContext()->wadId, kWadIdFirstResident);
    const char* other[] = {"Other"};
    WadStream_SetResidentList(1, other);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(WadStream_IsResidentLoaded("UI"));
    EXPECT_FALSE(WadStream_AreResidentsLoaded()); // "Other" is wanted and has no package

    // The player package named by the global table, dropped on request.
    table.Install();
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_NE(WadStream_PlayerContext(), nullptr);
    EXPECT_STREQ(WadStream_PlayerContext()->name, "R_Hero");
    EXPECT_EQ(WadStream_PlayerContext()->wadId, kWadIdPlayer);
    WadStream_State().dropPickupsAndPlayer = true;
    ASSERT_TRUE(RunUntil([] { return WadStream_PlayerContext() == nullptr; }));
    EXPECT_EQ(ContextCount(), before + 1); // the language package
    // No new player package while the request stands; the idle chooser then clears it.
    ASSERT_TRUE(RunUntil([] { return WadStream_IsIdle(); }));
    EXPECT_EQ(WadStream_PlayerContext(), nullptr);
    EXPECT_EQ(WadStream_ChooseTask(), kWadTaskPlayer);
    EXPECT_FALSE(WadStream_State().dropPickupsAndPlayer);
}

// An options record may name a text language whose package is not installed: the loaded
// language stays, or the first installed one is loaded, the text language follows it, and
// the log says so. Texts and fonts are never left unloaded.
TEST_F(WadStreamPackagesTest, ATextLanguageWithoutAPackageKeepsAnInstalledOne) {
    constexpr int32_t kEnglish = 1, kFrench = 2;
    WritePackage("R_Lang_en");
    restest::LogCapture log;
    // Nothing loaded yet: the first installed language is loaded instead.
    Language_SetText(kFrench);
    WadStream_State().languageLoaded = -1;
    WadStream_LoadLanguageNow();
    ASSERT_NE(WadStream_State().languageContext, nullptr);
    EXPECT_STREQ(WadStream_State().languageContext->name, "R_Lang_en");
    EXPECT_EQ(Language_GetText(), kEnglish);
    EXPECT_EQ(WadStream_LoadedLanguage(), kEnglish);
    EXPECT_TRUE(
        log.Contains("text language 2 (\"fr\") has no package; the first installed language 1 (\"en\") "
                     "is loaded"))
        << log.All();

    // Loaded: a later change to a language without a package keeps it.
    wadContext* english = WadStream_State().languageContext;
    Language_SetText(kFrench);
    EXPECT_EQ(WadStream_ChooseTask(), kWadTaskLanguage);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(WadStream_State().languageContext, english);
    EXPECT_TRUE(english->IsActive());
    EXPECT_EQ(Language_GetText(), kEnglish);
    EXPECT_TRUE(log.Contains("the loaded language 1 (\"en\") stays")) << log.All();
    EXPECT_EQ(WadStream_ChooseTask(), kWadTaskIdle) << "not tried again";
}

// The player's hero row is the global table's player record, its urn factors the global urn
// record; the option bytes and the urn mask are the game flow's and the settings'.
TEST_F(WadStreamPackagesTest, ThePlayersHeroRowTuningAndOptionsComeFromTheGlobalDataAndTheFlow) {
    table.player.CreatureName = table.creature;
    table.player.AudioVariation = 3;
    table.player.TimeToShowFreeLookExitPrompt = 1.5f;
    table.global.Urns.AIDamageMult = 0.5f;
    table.global.Urns.StunMult = 0.25f;
    table.Install();

    PlayerHeroSetup row;
    ASSERT_TRUE(WadTables_HeroSetupRow(&table.global, WadStream_State().globalView, 0, &row));
    EXPECT_STREQ(row.creatureType, "Viking");
    EXPECT_STREQ(row.name, "Hero");
    EXPECT_EQ(row.variation, 3);
    EXPECT_FLOAT_EQ(row.promptDelay, 1.5f);
    EXPECT_FALSE(WadTables_HeroSetupRow(&table.global, WadStream_State().globalView, 1, &row))
        << "one record";

    const PlayerSeamHooks saved = PlayerSeams_Installed();
    PickupServices_InstallPlayerTuning();
    EXPECT_EQ(PlayerSeam_Tuning().damageTakenOptionFactor, 0.5f);
    EXPECT_EQ(PlayerSeam_Tuning().stunOptionFactor, 0.25f);

    EXPECT_EQ(PlayerSeam_GameOptions(), GameFlow_State().gameOptions);
    GameFlow_State().optionsFrozen = 1;
    EXPECT_TRUE(PlayerSeam_OptionsLocked());
    GameFlow_State().optionsFrozen = 0;
    Options_Live().urns = 0x108;
    EXPECT_EQ(PlayerSeam_UrnsAcquired(), 0x108u);
    Options_Live().urns = 0;
    PlayerSeams_Install(&saved);
}

} // namespace
