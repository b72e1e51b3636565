/*
 * Fills the quests' table of function pointers with small adapters, so that quest code reaches
 * notifications, UI messages, trophies, loot and the compass through the host. The three adapters
 * that grant or roll loot share two helpers: one picks the receiving creature, the other turns the
 * quest's context into a resource change. Installing starts from an empty table and removing puts
 * an empty one back, so after removal a caller finds the default entries again.
 */
#include "app/services/quest_services.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/table_maker.h"

#include "app/seams.h"
#include "gameplay/economy/loot.h"
#include "cinematics/trophies.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/quests/quest_host.h"
#include "ui/ui_notification.h"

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
void CallWithIdAndFlag(const char*, uint64_t, bool) {
    Seam(S::kQuest_LuaUiCalls);
}
void CallWithFlag(const char*, bool) {
    Seam(S::kQuest_LuaUiCalls);
}
void CallGlobal(const char* name) {
    LuaUI_CallGlobal(name); // "AllMainQuestAndSummariesCompleted"
}
void NewBanterTrigger(uint64_t) {
    Seam(S::kQuest_BanterTrigger);
}
// The player creature's object (null without one): the quest loot's receiver.
goGameObject* Player() {
    // Both steps are checked because a player can exist before it has a creature, or after it has
    // lost it.
    const goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    return creature != nullptr ? creature->gameObject : nullptr;
}
// Quest loot goes to the player: its creature stands in for the victim of the loot rules.
goSoldier* LootCreature(goGameObject* object) {
    // The object only decides whether there is a receiver; the creature returned is the current
    // player's, whichever object came in.
    return object != nullptr && g_player != nullptr ? g_player->creature : nullptr;
}
ResourceChangeContext LootChange(const QuestLootContext& context) {
    // Source and tag pass through from the quest, so the change is still attributed to it.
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
    LootAwards_DescribeAmount(award, 0, &info);
    *out = {info.textId, info.min, info.max};
}
void ReshowCompassMarkers() {
    CompassSystem::Instance().ReshowQuestMarkers();
}

} // namespace

void QuestServices_Install() {
    QuestHost& host = Quest_Host();
    // The reset comes first so that an entry not assigned below holds its default, not a pointer
    // from an earlier install.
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

void QuestServices_Remove() {
    Quest_Host() = QuestHost{};
}
