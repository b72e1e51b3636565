// The "QuestManager" module: scripts start quests, propose states, read them and walk the quest
// tree. Every function calls the quest manager at once; none posts a request. An unknown quest is
// never an error: each function answers its neutral value. Game thread.
#include "lua/api/systems/lua_systems.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/go_pool.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/quest_records.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/systems/list_memory.h"
#include "lua/lua_api.h"
#include "lua/lua_string_hash.h"

namespace {

// Forwards script calls to the single QuestManager and turns its answers into Lua values. A
// typical function hashes the quest name with CheckQuest, makes one manager call and pushes the
// result. List functions keep a ListMemory on their own stack until the names have been copied
// into Lua tables. GetTrackingInfo and GetQuestLoot instead pass the Lua state on and return the
// result count they are given. The row table at the end binds the script names to the functions.
QuestManager& Quests() {
    return QuestManager::Instance();
}

// A quest name: a string, or a number as its text; anything else raises the standard error.
uint64_t CheckQuest(lua_State* L, int index) {
    // Hashing ignores case, so spellings that differ only in case name the same quest. Whether the
    // quest exists is not tested here; that is left to the manager call that receives the hash.
    return StringHash64NoCase(luaL_checkstring(L, index));
}

// The list's memory must stay alive until this returns; after that it may go, because
// lua_pushstring copies the text. The name at index 0 lands at key 1, and an empty list gives an
// empty table, not nil.
void PushNames(lua_State* L, const QuestNameList& list) {
    lua_createtable(L, int(list.count), 0);
    for (uint32_t i = 0; i < list.count; ++i) {
        lua_pushstring(L, list.names[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
}

int StartQuest(lua_State* L) {
    lua_pushboolean(L, Quests().StartQuest(CheckQuest(L, 1)));
    return 1;
}

int ProposeQuestState(lua_State* L) {
    const uint64_t id = CheckQuest(L, 1);
    const char* state = luaL_checkstring(L, 2);
    // A missing amount is passed on as 0.
    const int32_t amount = lua_isnoneornil(L, 3) ? 0 : LuaCheckInt32(L, 3);
    lua_pushboolean(L, Quests().ProposeQuestStateByName(id, state, amount));
    return 1;
}

int ProposeQuestCompleted(lua_State* L) {
    lua_pushboolean(L, Quests().ProposeQuestCompleted(CheckQuest(L, 1)));
    return 1;
}

int IncrementQuestProgress(lua_State* L) {
    const uint64_t id = CheckQuest(L, 1);
    lua_pushboolean(L, Quests().IncrementQuestProgress(id, LuaCheckInt32(L, 2)));
    return 1;
}

int GetQuestState(lua_State* L) {
    // lua_pushstring copies the name, and would push nil for a null pointer.
    lua_pushstring(L, Quests().GetStateName(CheckQuest(L, 1)));
    return 1;
}

int GetQuestStateInt(lua_State* L) {
    lua_pushnumber(L, Quests().GetState(CheckQuest(L, 1)));
    return 1;
}

int GetQuestProgressAndGoal(lua_State* L) {
    int32_t progress = 0, goal = 0;
    // The found flag decides what is pushed, so an unknown quest always reads as false, 0, 0 and
    // the script gets three values either way.
    const bool found = Quests().GetProgressAndGoal(CheckQuest(L, 1), &progress, &goal);
    lua_pushboolean(L, found);
    lua_pushnumber(L, found ? float(progress) : 0.0f);
    lua_pushnumber(L, found ? float(goal) : 0.0f);
    return 3;
}

int QuestHasFlag(lua_State* L) {
    // Read into a local first because C++ leaves the evaluation order of call arguments open; this
    // way a bad quest name is reported before a bad flag name.
    const uint64_t id = CheckQuest(L, 1);
    // CheckQuest serves for the flag name too, since all it does is hash a string without regard
    // to case.
    lua_pushboolean(L, Quests().HasFlag(id, CheckQuest(L, 2)));
    return 1;
}

int IsActiveRootQuestId(lua_State* L) {
    lua_pushboolean(L, Quests().IsActiveRootQuest(CheckQuest(L, 1)));
    return 1;
}

int GetCompletionIndex(lua_State* L) {
    // A quest that is not found as a root reads as 0, the same as a root whose completion index is
    // 0.
    const Quest* root = Quests().FindRootQuest(CheckQuest(L, 1));
    // Unsigned: the unset index reads as 4294967295.
    lua_pushnumber(L, root != nullptr ? lua_Number(uint32_t(root->completionIndex)) : 0);
    return 1;
}

int GetActiveRootQuestIds(lua_State* L) {
    // Declared before the list is built because the list's names must remain valid while PushNames
    // copies them.
    systems::ListMemory memory;
    PushNames(L, Quests().ListActiveRootQuests(memory));
    return 1;
}

int GetChildrenQuestIds(lua_State* L) {
    // The name is checked before the list memory exists, so a bad argument cannot raise an error
    // while that memory is held.
    const uint64_t id = CheckQuest(L, 1);
    systems::ListMemory memory;
    PushNames(L, Quests().ListChildren(id, memory));
    return 1;
}

int GetInOrderActiveQuestIds(lua_State* L) {
    systems::ListMemory memory;
    const QuestOrderList list = Quests().ListQuestsInOrder(memory);
    lua_createtable(L, int(list.count), 0);
    for (uint32_t i = 0; i < list.count; ++i) {
        // Each quest becomes a small table with questId and level, stored in the manager's order.
        // If the second entry has depth 1, key 2 holds its name with level 1.
        lua_createtable(L, 0, 2);
        lua_pushstring(L, list.entries[i].name);
        lua_setfield(L, -2, "questId");
        lua_pushnumber(L, float(list.entries[i].depth));
        lua_setfield(L, -2, "level");
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int FindQuestForMarker(lua_State* L) {
    // Two values are always returned: true and the quest's name, or false and an empty string, so
    // the second is never nil.
    const char* quest = Quests().FindQuestForMarker(LuaCheckStringHash(L, 1));
    lua_pushboolean(L, quest != nullptr);
    lua_pushstring(L, quest != nullptr ? quest : "");
    return 2;
}

int RegisterListener(lua_State* L) {
    const goGameObject* object = LuaCheckGameObject(L, 1);
    const uint64_t id = CheckQuest(L, 2);
    // The listener is registered by object id, not by pointer. UnregisterListener builds the same
    // pair of object id and quest hash, so a script must pass the same object and quest to both.
    lua_pushboolean(L, Quests().RegisterListener(GameObjectId_Of(object), id));
    return 1;
}

int UnregisterListener(lua_State* L) {
    const goGameObject* object = LuaCheckGameObject(L, 1);
    Quests().UnregisterListener(GameObjectId_Of(object), CheckQuest(L, 2));
    return 0;
}

int TrackQuest(lua_State* L) {
    // TrackQuest and UntrackQuest share one setter and differ only in the flag.
    lua_pushboolean(L, Quests().SetObjectiveTracked(CheckQuest(L, 1), true));
    return 1;
}

int UntrackQuest(lua_State* L) {
    lua_pushboolean(L, Quests().SetObjectiveTracked(CheckQuest(L, 1), false));
    return 1;
}

int GetTrackingInfo(lua_State* L) {
    // The manager pushes the results itself, and its return value goes straight to Lua as the
    // result count, so it must equal the number of values pushed.
    return Quests().GetTrackingInfo(CheckQuest(L, 1), L);
}

int AddMarkersToCompass(lua_State* L) {
    const uint64_t id = CheckQuest(L, 1);
    // The lookup only guards the call: markers are never requested for an unknown quest, and the
    // script gets no result in either case.
    if (Quests().Find(id) != nullptr) Quests().ShowTrackedMarkers(id);
    return 0;
}

int GetQuestLoot(lua_State* L) {
    const Quest* quest = Quests().Find(CheckQuest(L, 1));
    // An unknown quest returns no values; otherwise GetLootInfo pushes its own results and returns
    // their count.
    return quest != nullptr ? quest->GetLootInfo(L) : 0;
}

int GetQuestTitleLams(lua_State* L) {
    // The same number is pushed twice, so the script receives two equal results, as with
    // GetQuestDescriptionLams; GetQuestRewardLams returns just one.
    const float text = float(Quests().GetTitleLams(CheckQuest(L, 1)));
    lua_pushnumber(L, text);
    lua_pushnumber(L, text);
    return 2;
}

int GetQuestDescriptionLams(lua_State* L) {
    const float text = float(Quests().GetDescriptionLams(CheckQuest(L, 1)));
    lua_pushnumber(L, text);
    lua_pushnumber(L, text);
    return 2;
}

int GetQuestRewardLams(lua_State* L) {
    lua_pushnumber(L, float(Quests().GetRewardLams(CheckQuest(L, 1))));
    return 1;
}

int AllMainQuestsCompleted(lua_State* L) {
    lua_pushboolean(L, Quests().AllMainQuestsCompleted());
    return 1;
}

int CompletionResolved(lua_State*) {
    Quests().CompletionResolved();
    return 0;
}

// The function's own name supplies the hash, the text and the pointer, so renaming a function also
// renames what scripts call.
#define QUEST_ROW(name)                                                                                      \
    { StringHash64(#name), #name, &name }
// The all-null row ends the table, because LuaQuestManager_Rows returns a pointer without a count.
// A new function is out of scripts' reach through this table until it has a row above that end.
constinit LuaClassFunctionEntry g_questRows[] = {
    QUEST_ROW(StartQuest),
    QUEST_ROW(ProposeQuestState),
    QUEST_ROW(ProposeQuestCompleted),
    QUEST_ROW(IncrementQuestProgress),
    QUEST_ROW(GetQuestState),
    QUEST_ROW(GetQuestStateInt),
    QUEST_ROW(GetQuestProgressAndGoal),
    QUEST_ROW(QuestHasFlag),
    QUEST_ROW(IsActiveRootQuestId),
    QUEST_ROW(GetCompletionIndex),
    QUEST_ROW(GetActiveRootQuestIds),
    QUEST_ROW(GetChildrenQuestIds),
    QUEST_ROW(GetInOrderActiveQuestIds),
    QUEST_ROW(FindQuestForMarker),
    QUEST_ROW(RegisterListener),
    QUEST_ROW(UnregisterListener),
    QUEST_ROW(TrackQuest),
    QUEST_ROW(UntrackQuest),
    QUEST_ROW(GetTrackingInfo),
    QUEST_ROW(AddMarkersToCompass),
    QUEST_ROW(GetQuestLoot),
    QUEST_ROW(GetQuestTitleLams),
    QUEST_ROW(GetQuestDescriptionLams),
    QUEST_ROW(GetQuestRewardLams),
    QUEST_ROW(AllMainQuestsCompleted),
    QUEST_ROW(CompletionResolved),
    {0, nullptr, nullptr},
};
#undef QUEST_ROW

} // namespace

LuaClassFunctionEntry* LuaQuestManager_Rows() {
    return g_questRows;
}
