/*
 * Connects the economy to the running game through a table of callbacks, and starts and stops it.
 * Boot fills an EconomyHost with the functions above it, lets the loot code add its members, and
 * installs the host before Economy_Start, so the economy can reach the player, assets and
 * telemetry from the start. The player is looked up afresh on each call, so a changed creature is
 * picked up. Shutdown undoes this and leaves an empty host.
 */
#include "app/services/world/economy_services.h"

#include "app/boot/run_report.h"
#include "app/seams.h"
#include "app/services/world/economy_loot_world.h"
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_tables.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/runes.h"
#include "lua/api/economy/game_economy.h"
#include "lua/hooks/lua_global_client.h"
#include "lua/table_maker.h"
#include "platform/telemetry/telemetry.h"
#include "resources/wad_context.h"

#include <thread>

namespace {

using S = eSeam;

// Set by Boot before the host is installed. onMainThread compares the calling thread with it, so
// Boot has to run on the main thread.
std::thread::id g_economyMainThread;

goSoldier* EconomyPlayer() {
    return g_player != nullptr ? g_player->creature : nullptr;
}

// The creature's own controller is tried first, and the player only when it has none. The result
// is null when neither gives a controller.
Inventory* EconomySlotTable(goSoldier* creature) {
    goCreatureController* controller = creature != nullptr ? creature->GetController() : nullptr;
    // The hero's creature is driven by the player controller, whose table is the player's.
    if (controller == nullptr && g_player != nullptr && creature == g_player->creature) controller = g_player;
    return controller != nullptr ? controller->inventory : nullptr;
}

goSoldier* EconomyMirror(goSoldier*) {
    Seam(S::kEconomy_MenuMirror);
    return nullptr;
}

// An attribute index below 0 or at kCreatureAttributeCount is dropped silently. The delta goes
// into the base value.
void EconomyAddAttribute(goSoldier* creature, int32_t attribute, float delta) {
    if (attribute >= 0 && attribute < kCreatureAttributeCount) creature->attributeBase[attribute] += delta;
}

// Returns false and leaves value untouched when the index is out of range. It reads through
// GetAttribute, not the base array that EconomyAddAttribute changes.
bool EconomyAttributeValue(goSoldier* creature, int32_t attribute, float* value) {
    if (attribute < 0 || attribute >= kCreatureAttributeCount) return false;
    *value = creature->GetAttribute(attribute);
    return true;
}

void EconomySendTelemetry(const ResourceTelemetryEvent& e) {
    TelemetryEvent event(e.name, false);
    event.AddText("resource_type", e.resourceType);
    event.AddInt("amount", e.amount);
    event.AddInt("balance", e.balance);
    event.AddText("source", e.source);
    event.AddText("acquired_resource_type", e.acquiredResourceType);
    event.AddText("source_acquired_type", e.sourceAcquiredType);
    event.Finish();
}

// Passes each balance on to an event. It keeps a reference, so it must not outlive that event.
struct EconomyEventBalances final : ResourceBalanceSink {
    explicit EconomyEventBalances(TelemetryEvent& e) : event(e) {}
    void AddInt(const char* name, int32_t value) override { event.AddInt(name, value); }
    TelemetryEvent& event;
};

} // namespace

goSoldier* EconomyServices_Recipient(int32_t applyTo) {
    if (applyTo == 0) return EconomyPlayer();
    // The tracked companion is its soldier already (null once that soldier is gone).
    if (applyTo == 1) return Companion_Creature();
    return nullptr;
}

void EconomyServices_Boot() {
    g_economyMainThread = std::this_thread::get_id();
    EconomyHost host{};
    // The active package first, then the permanent one the tables live in.
    host.findAsset = [](uint64_t hash, int32_t type) {
        // A miss in both packages gives a null record and no view is taken, so test the record
        // before using the view.
        EconomyAsset asset;
        asset.record = Wad_FindAsset(hash, nullptr, type);
        if (asset.record == nullptr) asset.record = Wad_FindAsset(hash, WadStream_PermContext(), type);
        if (asset.record != nullptr) asset.view = WadData_ViewOf(asset.record);
        return asset;
    };
    host.telemetryActive = [] { return Telemetry_IsRecording(false); };
    host.onMainThread = [] { return std::this_thread::get_id() == g_economyMainThread; };
    host.sendTelemetry = &EconomySendTelemetry;
    host.sendMessage = [](const TableMaker& message) { message.Send(); };
    host.callHook = &LuaCallGlobalHook;
    host.recipient = &EconomyServices_Recipient;
    host.slotTable = &EconomySlotTable;
    host.uiMirror = &EconomyMirror;
    host.addAttribute = &EconomyAddAttribute;
    host.player = &EconomyPlayer;
    host.attributeValue = &EconomyAttributeValue;
    host.playerCharacterId = [] { return StringHash64NoCase("HERO"); };
    // Runs before the install so that the installed host already carries the loot members.
    EconomyLootWorld_Fill(&host);
    EconomyHost_Install(host);
    const bool started = Economy_Start();
    // The script modules read the catalogues even when no wallet table came.
    GameEconomy_Install();
    if (!started) {
        RunReport_Line("economy: no wallet table in the loaded packages; no wallets");
        return;
    }
    int32_t owned = 0;
    // Sums the counts of the wallets: wallets owning 4, 0 and 7 give 11.
    for (int32_t i = 0; i < ResourceWallet::Count(); ++i) owned += ResourceWallet::At(i)->OwnedCount();
    RunReport_Line(
        "economy: %d wallets, %d resources, %d recipes, %d rune rolls (%d predefined runes), %d owned",
        ResourceWallet::Count(), Resources_Count(), Recipes_Count(), RuneRolls_Count(),
        Runes_GetPredefinedCount(), owned);
}

// The script modules go first, while the economy is still up. The host is emptied last, so the
// steps before it can still use its callbacks.
void EconomyServices_Shutdown() {
    GameEconomy_Remove();
    Economy_Stop();
    ResourceTables_Forget();
    EconomyHost_Install({});
}

void EconomyServices_AddBalances(TelemetryEvent& event) {
    EconomyEventBalances balances(event);
    Telemetry_AddResourceBalances(balances);
}
