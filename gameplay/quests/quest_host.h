// What the quests ask of the rest of the game: the user interface and its Lua functions, banter,
// trophies, loot, the player and the compass. The game start-up fills it (real calls or listed
// seams); tests fill it with doubles. An unset entry does nothing and answers "none". Main
// thread.
#pragma once

#include <cstdint>

class goGameObject;
class TableMaker;

/// Where quest loot says it comes from.
struct QuestLootContext {
    const char* source; // the quest's UniqueName
    const char* tag;    // "QuestLoot"
};

/// A loot award as the quest screen shows it; -1 each without an award.
struct QuestLootDisplayInfo {
    int32_t lamsId = -1;
    int32_t minimum = -1;
    int32_t maximum = -1;
};

struct QuestHost {
    // The user interface.
    /// Adds {id, type} to the UI's notification list.
    void (*postNotification)(uint64_t id, int32_t type) = nullptr;
    /// Removes the matching notification.
    void (*clearNotification)(uint64_t id, int32_t type) = nullptr;
    /// Fills a table from the message and calls the UI function of its name with it.
    void (*sendToUI)(const TableMaker& message) = nullptr;
    /// The UI's function with the id (a large integer) and the flag, the UI's level first.
    void (*callWithIdAndFlag)(const char* function, uint64_t id, bool flag) = nullptr;
    /// The UI's function with the flag alone, the UI's level first.
    void (*callWithFlag)(const char* function, bool flag) = nullptr;
    /// The UI's global function, without arguments.
    void (*callGlobal)(const char* function) = nullptr;

    // Banter and trophies.
    void (*newBanterTrigger)(uint64_t conceptId) = nullptr;
    void (*unlockTrophy)(int32_t trophyId) = nullptr;

    // Loot, for the player.
    /// The player creature's object; null without a player (no loot is given).
    goGameObject* (*player)() = nullptr;
    void (*giveAward)(uint64_t award, uint64_t wallet, goGameObject* player,
                      const QuestLootContext& context) = nullptr;
    /// One condition of "LOOT_CONDITION_PERM_DATA", with the player's wallet of that key.
    void (*applyCondition)(uint64_t condition, uint64_t wallet, goGameObject* player,
                           const QuestLootContext& context) = nullptr;
    void (*applyConditionSet)(uint64_t set, uint64_t wallet, goGameObject* player,
                              const QuestLootContext& context) = nullptr;
    /// The named award's display values (left at -1 when the table or the award is missing).
    void (*awardDisplayInfo)(uint64_t award, QuestLootDisplayInfo* out) = nullptr;

    // The compass.
    /// The compass drops its quest markers and shows the tracked ones again.
    void (*reshowCompassMarkers)() = nullptr;

    // Listeners.
    /// Calls the hook of a listening object's script with the quest and root names; false when
    /// the handle no longer names a live object (the entry is then removed). Unset: the object's
    /// script client through the game-object pools and the Lua host (QuestListener_CallHook).
    bool (*callListener)(uint64_t object, const char* hook, const char* quest, const char* root) = nullptr;
};

/// The host the quests use; the game start-up sets it once.
QuestHost& Quest_Host();

/// The listener call through the pools and the Lua host: a valid handle of an object itself (no
/// sub-object part) that resolves to a live object; its script's hook (or its sub-object's
/// method) runs in an immediate request scope, skipped when the script lacks it.
bool QuestListener_CallHook(uint64_t object, const char* hook, const char* quest, const char* root);
