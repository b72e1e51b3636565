/*
 * Fills the quest system's host table with plain functions, so that quest code reaches
 * notifications, UI scripts, loot and compass through pointers. Install empties the table before
 * setting its entries, and Remove empties it again. UI hooks that arrive as text are matched
 * against known names, while loot requests are put into the loot system's own terms before they
 * are passed on.
 */
#include "app/services/world/quest_services.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/table_maker.h"

#include "app/seams.h"
#include "cinematics/trophies.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/economy/loot.h"
#include "gameplay/quests/quest_host.h"
#include "ui/ui_notification.h"

#include <cstring>

namespace {

using S = eSeam;

void PostNotification(uint64_t id, int32_t kind) {
    UINotification::Post({id, kind});
}
void ClearNotification(uint64_t id, int32_t kind) {
    UINotification::Clear({id, kind});
}
void SendToUI(const TableMaker& message) {
    message.SendToUI();
}
// Counts attempts, not successes: the senders below add one before they look at the name, so an
// unknown hook counts too and then leaves a debug line.
uint64_t g_uiCalls = 0;

// The quests name their UI hooks; each goes to its sender.
void CallWithIdAndFlag(const char* name, uint64_t id, bool flag) {
    ++g_uiCalls;
    if (std::strcmp(name, "ShowCompassMarkerForQuest") == 0)
        LuaUI_ShowCompassMarkerForQuest(id, flag);
    else if (std::strcmp(name, "HideCompassMarkerForQuest") == 0)
        LuaUI_HideCompassMarkerForQuest(id, flag);
    else
        tb::DebugPrintf("Quests: no UI hook \"%s\" takes a marker\n", name);
}
void CallWithFlag(const char* name, bool flag) {
    ++g_uiCalls;
    if (std::strcmp(name, "ClearCompassMarkersForQuest") == 0)
        LuaUI_ClearCompassMarkersForQuest(flag);
    else
        tb::DebugPrintf("Quests: no UI hook \"%s\" takes a flag\n", name);
}
void CallGlobal(const char* name) {
    ++g_uiCalls;
    LuaUI_CallGlobal(name); // "AllMainQuestAndSummariesCompleted"
}
void NewBanterTrigger(uint64_t) {
    Seam(S::kQuest_BanterTrigger);
}
// The player creature's object (null without one): the quest loot's receiver.
goGameObject* Player() {
    const goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    return creature != nullptr ? creature->gameObject : nullptr;
}
// Quest loot goes to the player: its creature stands in for the victim of the loot rules.
goSoldier* LootCreature(goGameObject* object) {
    // The object is only tested for null and its own creature is not looked up. Any non-null
    // object yields the current player's creature, and a null one yields null even while a player
    // exists.
    return object != nullptr && g_player != nullptr ? g_player->creature : nullptr;
}
ResourceChangeContext LootChange(const QuestLootContext& context) {
    // Awards, conditions and condition sets share this context, so the resource change is marked
    // as acquired and carries the quest's source and tag in all three cases.
    return {kChangeAcquired, context.source, context.tag, nullptr};
}
void GiveAward(uint64_t award, uint64_t wallet, goGameObject* player, const QuestLootContext& context) {
    LootAwards_GrantByName(award, wallet, LootCreature(player), LootChange(context));
}
void ApplyCondition(uint64_t condition, uint64_t wallet, goGameObject* player, const QuestLootContext& context) {
    LootConditions_RollCondition(condition, wallet, LootCreature(player), LootChange(context));
}
void ApplyConditionSet(uint64_t set, uint64_t wallet, goGameObject* player, const QuestLootContext& context) {
    LootConditions_RollConditionSet(set, wallet, LootCreature(player), LootChange(context));
}
void AwardDisplayInfo(uint64_t award, QuestLootDisplayInfo* out) {
    LootAmountInfo info;
    // Copies the text id and the amount range into the quests' own struct, which keeps the loot
    // type out of their interface.
    LootAwards_DescribeAmount(award, 0, &info);
    *out = {info.textId, info.min, info.max};
}
void ReshowCompassMarkers() {
    CompassSystem::Instance().ReshowQuestMarkers();
}

} // namespace

void QuestServices_Install() {
    QuestHost& host = Quest_Host();
    // The reset comes first, so an entry not set below falls back to its default instead of
    // surviving from an earlier install.
    host = QuestHost{};
    host.postNotification = &PostNotification;
    host.clearNotification = &ClearNotification;
    host.sendToUI = &SendToUI;
    host.callWithIdAndFlag = &CallWithIdAndFlag;
    host.callWithFlag = &CallWithFlag;
    host.callGlobal = &CallGlobal;
    host.newBanterTrigger = &NewBanterTrigger;
    host.unlockTrophy = &Trophy_Unlock;
    host.player = &Player;
    host.giveAward = &GiveAward;
    host.applyCondition = &ApplyCondition;
    host.applyConditionSet = &ApplyConditionSet;
    host.awardDisplayInfo = &AwardDisplayInfo;
    host.reshowCompassMarkers = &ReshowCompassMarkers;
}

uint64_t QuestServices_UiCallCount() {
    return g_uiCalls;
}

void QuestServices_Remove() {
    // The call count is left alone, so it can still be read after shutdown.
    Quest_Host() = QuestHost{};
}
