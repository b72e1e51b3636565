// What entering a state does: the UI's notification and messages, the current main quest,
// telemetry, the listeners' hooks, banter, the triggers' loot, trophies and children, and the
// quest's map markers and tracking.
#include "gameplay/quests/quest_manager.h"

#include "core/text/string_hash.h"
#include "gameplay/quests/quest_host.h"
#include "gameplay/quests/quest_state_change_message.h"
#include "gameplay/quests/world_map.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"
#include "platform/telemetry/telemetry_events.h"

#include <cstdio>
#include <cstring>

namespace {

/// The notification kind of a started quest tree.
constexpr int32_t kQuestNotificationType = 3;
// The longest hook built from the state table is "Handle_Quest_Increment", 22 characters and a
// terminator. A longer name would be cut by snprintf, not written past the end.
constexpr size_t kHookNameBuffer = 128;
constexpr uint32_t kStatePrefixLength = 4; // "kQS_"
inline constexpr const char kLootTag[] = "QuestLoot";

// The value is pushed before the index is used, so a relative table index must count with the
// value already on the stack.
void SetNumber(lua_State* L, int table, const char* key, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, table, key);
}

} // namespace

void QuestStateChangeMessage::FillTable(lua_State* L, int table) const {
    // A relative index such as -1 would point elsewhere after the first push, so it is made
    // absolute before anything is pushed.
    table = lua_absindex(L, table);
    lua_pushstring(L, questName != nullptr ? questName : "");
    lua_setfield(L, table, "Quest");
    SetNumber(L, table, "State", state);
    SetNumber(L, table, "Header", header);
    SetNumber(L, table, "Body", body);
    SetNumber(L, table, "Category", category);
    SetNumber(L, table, "QuestGoal", goal);
    SetNumber(L, table, "QuestCount", count);
    SetNumber(L, table, "MessageType", messageType);
}

// Runs the effects in a fixed order: host and telemetry, listeners, banter, then each matching
// trigger's messages, loot, trophies and children, and last the map markers. The caller passes
// notify in with its starting value; it can only be cleared here, never set.
void Quest::EnterState(uint8_t S, bool& notify) {
    QuestManager& manager = QuestManager::Instance();
    const QuestHost& host = Quest_Host();
    const bool main = manager.IsMainQuest(*this);
    const char* name = manager.NameOf(*this);
    // A state past the table falls back to the bare prefix. Skipping four characters then gives an
    // empty suffix, and the search for the underscore further down still finds one.
    const char* stateName = S < kQstStateCount ? kQstStateNames[S] : "kQS_";

    // Set before any host call or hook runs, so that a script asking for the quest's state from
    // its hook gets the new one.
    state = S;
    // Parent id 0 marks the root of a tree; sub-quests post and clear no notification of their
    // own.
    if (parentId == 0) {
        if (S == kQS_Activate && host.postNotification != nullptr)
            host.postNotification(id, kQuestNotificationType);
        if (S == kQS_Complete && host.clearNotification != nullptr)
            host.clearNotification(id, kQuestNotificationType);
    }
    if (main && S == kQS_Activate) manager.SetCurrentMainQuest(id);
    if (S == kQS_Activate || S == kQS_Complete || S == kQS_Fail) Telemetry_QuestProgressed(name, main, S);

    char hook[kHookNameBuffer];
    // Skips the prefix: "kQS_Activate" gives the hook "Handle_Quest_Activate".
    std::snprintf(hook, sizeof hook, "Handle_Quest_%s", stateName + kStatePrefixLength);
    manager.NotifyListeners(id, hook);

    // The concept of "<UniqueName>_Active": the quest's name, then the state's name from its
    // underscore on.
    if (host.newBanterTrigger != nullptr)
        host.newBanterTrigger(StringHash64NoCase(std::strchr(stateName, '_'), StringHash64NoCase(name)));

    // TriggerAt refills the count on each call and returns null past the last trigger, which ends
    // the loop. Several triggers may name the same state; each of them runs.
    uint32_t triggers = 0;
    for (uint32_t t = 0; const dc::tQuestStateTrigger* trigger = manager.TriggerAt(*this, t, &triggers);
         ++t) {
        if (trigger->TriggerState != S) continue;
        uint32_t messages = 0;
        const dc::tQuestUiMessage* const* list = manager.view_.Elements(trigger->UiList, &messages);
        for (uint32_t m = 0; m < messages; ++m) {
            const dc::tQuestUiMessage* ui = manager.view_.Record<dc::tQuestUiMessage>(list[m]);
            if (ui == nullptr) continue;
            QuestStateChangeMessage message(name, S);
            message.header = ui->HeaderLams;
            message.body = ui->BodyLams;
            message.category = ui->CategoryLams;
            message.messageType = ui->MessageType;
            // Picks whose progress the message reports. Any other owner, or a parent that is not
            // found, leaves goal and count as the message was constructed.
            const Quest* counted = ui->CountOwner == kQCO_Self     ? this
                                   : ui->CountOwner == kQCO_Parent ? manager.Find(parentId)
                                                                   : nullptr;
            if (counted != nullptr && counted->definition != nullptr) {
                message.goal = counted->definition->ProgressGoal;
                message.count = counted->progress;
            }
            if (host.sendToUI != nullptr) host.sendToUI(message);
        }
        GiveLoot(*trigger);
        uint32_t trophies = 0;
        const dc::tQuestTrophy* trophy = manager.view_.Elements(trigger->Trophy, &trophies);
        for (uint32_t i = 0; i < trophies; ++i)
            if (host.unlockTrophy != nullptr) host.unlockTrophy(trophy[i].TrophyID);
        uint32_t children = 0;
        const uint64_t* ids = manager.ChildIds(trigger, &children);
        for (uint32_t c = 0; c < children; ++c) {
            // Each child is started whatever notify holds. The flag survives only if this quest is
            // completing and each child is optional: one required child among three clears it for
            // good.
            manager.StartQuest(ids[c]);
            // Unknown children count as optional.
            notify = notify && S == kQS_Complete && manager.IsOptional(ids[c]);
        }
    }

    // Only becoming active or complete touches the map; the other states leave markers and
    // tracking as they are.
    if (S != kQS_Active && S != kQS_Complete) return;
    const bool parentTracked = parentId != 0 && manager.IsObjectiveTracked(parentId);
    const bool shown = S == kQS_Active;
    // Completion drops the tracking of any quest, while activation adds it only for a main quest
    // or one whose parent is already tracked.
    const bool track = S == kQS_Complete || main || parentTracked;
    const uint64_t* markers = nullptr;
    uint32_t count = 0;
    manager.GetMarkers(id, &markers, &count);
    for (uint32_t m = 0; m < count; ++m) {
        WorldMapData::Instance().SetTokenState(markers[m], shown ? kDiscovered : kUndiscovered,
                                               kTokenKindMarker);
        // Sits inside the marker loop, so a quest without markers gets no tracking change here.
        // With several markers the same call is repeated.
        if (track) manager.SetObjectiveTracked(id, shown);
    }
}

void Quest::GiveLoot(const dc::tQuestStateTrigger& trigger) const {
    const QuestHost& host = Quest_Host();
    goGameObject* player = host.player != nullptr ? host.player() : nullptr;
    // Loot needs a receiver: without a player the trigger's loot is passed over, and nothing here
    // keeps it for later.
    if (player == nullptr) return;
    const QuestManager& manager = QuestManager::Instance();
    const QuestLootContext context{manager.NameOf(*this), kLootTag};
    uint32_t count = 0;
    const dc::tQuestLoot* loot = manager.view_.Elements(trigger.Loot, &count);
    for (uint32_t i = 0; i < count; ++i) {
        switch (loot[i].Type) {
        case kQLT_Award:
            if (host.giveAward != nullptr) host.giveAward(loot[i].Name, loot[i].Wallet, player, context);
            break;
        case kQLT_Condition:
            // A condition without a name (0) is skipped before the host is asked.
            if (loot[i].Name != 0 && host.applyCondition != nullptr)
                host.applyCondition(loot[i].Name, loot[i].Wallet, player, context);
            break;
        case kQLT_ConditionSet:
            if (host.applyConditionSet != nullptr)
                host.applyConditionSet(loot[i].Name, loot[i].Wallet, player, context);
            break;
        default:
            break;
        }
    }
}

// Leaves one Lua array on the stack, with a {Min, Max, LamsID} table for each award in the quest's
// triggers, whatever their state. It only describes the loot and gives none.
int Quest::GetLootInfo(lua_State* L) const {
    const QuestManager& manager = QuestManager::Instance();
    const QuestHost& host = Quest_Host();
    lua_newtable(L);
    int next = 1;
    uint32_t triggers = 0;
    for (uint32_t t = 0; const dc::tQuestStateTrigger* trigger = manager.TriggerAt(*this, t, &triggers);
         ++t) {
        uint32_t count = 0;
        const dc::tQuestLoot* loot = manager.view_.Elements(trigger->Loot, &count);
        for (uint32_t i = 0; i < count; ++i) {
            // Conditions and condition sets are left out. Since next advances for awards alone,
            // the array has no gaps: a condition followed by two awards gives entries 1 and 2.
            if (loot[i].Type != kQLT_Award) continue;
            QuestLootDisplayInfo info;
            // Without a host entry the fields keep their defaults of -1, and the award is still
            // listed.
            if (host.awardDisplayInfo != nullptr) host.awardDisplayInfo(loot[i].Name, &info);
            lua_createtable(L, 0, 3);
            // The entry table is on top now, but SetNumber pushes the value first, which moves the
            // table to -2.
            SetNumber(L, -2, "Min", info.minimum);
            SetNumber(L, -2, "Max", info.maximum);
            SetNumber(L, -2, "LamsID", info.lamsId);
            lua_rawseti(L, -2, next++);
        }
    }
    return 1;
}

// Makes one UI call per marker, passing the marker's id rather than the quest's, with the flag
// telling whether the quest is a main one.
void Quest::SetCompassMarkers(bool show) const {
    const QuestManager& manager = QuestManager::Instance();
    const QuestHost& host = Quest_Host();
    // While the manager is restoring, no compass call goes out, neither to show nor to hide.
    if (manager.Restoring() || host.callWithIdAndFlag == nullptr) return;
    const bool main = manager.IsMainQuest(*this);
    const uint64_t* markers = nullptr;
    uint32_t count = 0;
    manager.GetMarkers(id, &markers, &count);
    for (uint32_t m = 0; m < count; ++m)
        host.callWithIdAndFlag(show ? "ShowCompassMarkerForQuest" : "HideCompassMarkerForQuest", markers[m],
                               main);
}
