// The quest table's package records (laid out by the schema, locked here field by field), the
// quest enumerations and the eQstState name table.
#pragma once

#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>

enum eQstState : uint8_t { kQS_Inactive, kQS_Activate, kQS_Active, kQS_Increment, kQS_Complete, kQS_Fail };
enum eQstFailAction : uint8_t { kQF_NoAction, kQF_Restart, kQF_TimedRestart, kQF_FailForever };
enum eQstLootType : uint8_t { kQLT_Award, kQLT_Condition, kQLT_ConditionSet };
enum eQstCountOwner : uint8_t { kQCO_None, kQCO_Self, kQCO_Parent, kQCO_PlayerCounter };
enum eMessageType : uint8_t {
    kQMS_Default,
    kQMS_StartSpecial,
    kQMS_CompleteSpecial,
    kQMS_Journal,
    kQMS_Journal_NoTracking
};
enum eQstOutcome : int32_t { kQO_None, kQO_Started, kQO_Completed, kQO_Failed, kQO_FailedForever };

constexpr int32_t kQstStateCount = 6;
/// The enumerator names of eQstState by value (the engine's name table).
extern const char* const kQstStateNames[kQstStateCount];

/// The asset name and schema type of the quest table.
inline constexpr const char kQuestTableAsset[] = "QUESTS_PERM_DATA";
constexpr int32_t kQuestTableType = 345;

// Records that derive from a base record are not standard layout; the package data fixes their layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(dc::tQuestTable) == 16 && offsetof(dc::tQuestTable, QuestList) == 0);
static_assert(sizeof(dc::tQuestInfo) == 88);
static_assert(offsetof(dc::tQuestInfo, UniqueName) == 0 && offsetof(dc::tQuestInfo, TitleLams) == 8 &&
              offsetof(dc::tQuestInfo, DescriptionLams) == 12 && offsetof(dc::tQuestInfo, RewardLams) == 16 &&
              offsetof(dc::tQuestInfo, Flag) == 24 && offsetof(dc::tQuestInfo, Flags) == 32 &&
              offsetof(dc::tQuestInfo, IsOptional) == 44 &&
              offsetof(dc::tQuestInfo, ProgressOnChildCompletion) == 45 &&
              offsetof(dc::tQuestInfo, ProgressGoal) == 48 && offsetof(dc::tQuestInfo, FailAction) == 52 &&
              offsetof(dc::tQuestInfo, Triggers) == 56 && offsetof(dc::tQuestInfo, Markers) == 72);
static_assert(sizeof(dc::tQuestStateTrigger) == 72);
static_assert(offsetof(dc::tQuestStateTrigger, TriggerState) == 0 &&
              offsetof(dc::tQuestStateTrigger, ChildList) == 8 &&
              offsetof(dc::tQuestStateTrigger, UiList) == 24 &&
              offsetof(dc::tQuestStateTrigger, Loot) == 40 &&
              offsetof(dc::tQuestStateTrigger, Trophy) == 56 &&
              offsetof(dc::tQuestStateTrigger, CountCompletion) == 68);
static_assert(sizeof(dc::tQuestUiMessage) == 16);
static_assert(offsetof(dc::tQuestUiMessage, HeaderLams) == 0 &&
              offsetof(dc::tQuestUiMessage, BodyLams) == 4 &&
              offsetof(dc::tQuestUiMessage, CategoryLams) == 8 &&
              offsetof(dc::tQuestUiMessage, CountOwner) == 12 &&
              offsetof(dc::tQuestUiMessage, MessageType) == 13);
static_assert(sizeof(dc::tQuestLoot) == 24);
static_assert(offsetof(dc::tQuestLoot, Type) == 0 && offsetof(dc::tQuestLoot, Name) == 8 &&
              offsetof(dc::tQuestLoot, Wallet) == 16);
static_assert(sizeof(dc::tQuestTrophy) == 4 && offsetof(dc::tQuestTrophy, TrophyID) == 0);
#pragma GCC diagnostic pop
