// Quest definitions in a record arena, and a quest table over them.
#pragma once

#include "framework/schema/schema_types.h"
#include "gameplay/flags/flag_registry.h"
#include "gameplay/quests/tests/record_arena.h"

#include <vector>

namespace questtest {

struct QuestFixture {
    RecordArena arena;
    std::vector<dc::tQuestInfo*> infos;
    dc::tQuestTable* table = nullptr;
    FlagRegistry registry;

    /// Quest flags "MainQuest" 0, "Labor" 1, "Labor_Kill" 2.
    explicit QuestFixture(size_t arenaBytes = 64 << 10) : arena(arenaBytes) {
        uint64_t* names = arena.New<uint64_t>(3);
        names[0] = Id("MainQuest");
        names[1] = Id("Labor");
        names[2] = Id("Labor_Kill");
        registry = {Id("Quest"), names, 3};
    }

    dc::tQuestInfo* Add(const char* name, int32_t title = 0) {
        dc::tQuestInfo* info = arena.New<dc::tQuestInfo>();
        info->UniqueName = name != nullptr ? arena.Text(name) : nullptr;
        info->TitleLams = title;
        infos.push_back(info);
        return info;
    }
    /// A new trigger of `info` on `state`, appended to its list.
    dc::tQuestStateTrigger* Trigger(dc::tQuestInfo* info, uint8_t state) {
        auto* trigger = arena.New<dc::tQuestStateTrigger>();
        trigger->TriggerState = state;
        const uint32_t old = info->Triggers.Count();
        auto** list = arena.New<dc::tQuestStateTrigger*>(old + 1);
        for (uint32_t t = 0; t < old; ++t) list[t] = info->Triggers.Data()[t];
        list[old] = trigger;
        info->Triggers.Set(list, old + 1);
        return trigger;
    }
    /// A trigger of `info` on `state` that starts the named children.
    dc::tQuestStateTrigger* Children(dc::tQuestInfo* info, uint8_t state,
                                     std::initializer_list<const char*> children) {
        dc::tQuestStateTrigger* trigger = Trigger(info, state);
        uint64_t* ids = arena.New<uint64_t>(uint32_t(children.size()));
        uint32_t i = 0;
        for (const char* child : children) ids[i++] = Id(child);
        trigger->ChildList.Set(ids, uint32_t(children.size()));
        return trigger;
    }
    /// Map markers of the quest, by name.
    void Markers(dc::tQuestInfo* info, std::initializer_list<const char*> names) {
        uint64_t* ids = arena.New<uint64_t>(uint32_t(names.size()));
        uint32_t i = 0;
        for (const char* name : names) ids[i++] = Id(name);
        info->Markers.Set(ids, uint32_t(names.size()));
    }
    /// The trigger's UI messages.
    void Messages(dc::tQuestStateTrigger* trigger, std::initializer_list<dc::tQuestUiMessage> messages) {
        auto** list = arena.New<dc::tQuestUiMessage*>(uint32_t(messages.size()));
        uint32_t i = 0;
        for (const dc::tQuestUiMessage& message : messages) {
            list[i] = arena.New<dc::tQuestUiMessage>();
            *list[i++] = message;
        }
        trigger->UiList.Set(list, uint32_t(messages.size()));
    }

    /// The sample's quests (data/sample/wad/R_Perm.json): the main chain Quest_Main_Parent ->
    /// Quest_Main_Objective01 -> Quest_Main_Step01 (goal 3, "Marker_Camp") with the optional
    /// Quest_Main_Optional01 beside the objective, and the labor Labor_Kill_Wolves (goal 5,
    /// "Marker_Den").
    void AddSampleQuests() {
        dc::tQuestInfo* root = Add("Quest_Main_Parent", 1001);
        root->Flag = Id("MainQuest");
        Markers(root, {"Marker_Shrine"});
        Children(root, 2, {"Quest_Main_Objective01"});
        Children(root, 2, {"Quest_Main_Optional01"});
        dc::tQuestInfo* objective = Add("Quest_Main_Objective01", 1002);
        objective->Flag = Id("MainQuest");
        Children(objective, 2, {"Quest_Main_Step01"});
        dc::tQuestInfo* step = Add("Quest_Main_Step01", 1003);
        step->Flag = Id("MainQuest");
        step->ProgressGoal = 3;
        Markers(step, {"Marker_Camp"});
        Add("Quest_Main_Optional01", 1004)->IsOptional = 1;
        dc::tQuestInfo* labor = Add("Labor_Kill_Wolves", 1005);
        labor->Flag = Id("Labor");
        arena.Fill(labor->Flags, {Id("Labor_Kill")});
        labor->ProgressGoal = 5;
        Markers(labor, {"Marker_Den"});
    }
    /// The table over every definition added so far (call once, after the last Add).
    const dc::tQuestTable* Table() {
        table = arena.New<dc::tQuestTable>();
        auto** list = arena.New<dc::tQuestInfo*>(uint32_t(infos.size()));
        for (size_t i = 0; i < infos.size(); ++i) list[i] = infos[i];
        table->QuestList.Set(list, uint32_t(infos.size()));
        return table;
    }
};

} // namespace questtest
