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
    /// A trigger of `info` on `state` that starts the named children.
    void Children(dc::tQuestInfo* info, uint8_t state, std::initializer_list<const char*> children) {
        auto* trigger = arena.New<dc::tQuestStateTrigger>();
        trigger->TriggerState = state;
        uint64_t* ids = arena.New<uint64_t>(uint32_t(children.size()));
        uint32_t i = 0;
        for (const char* child : children) ids[i++] = Id(child);
        trigger->ChildList.Set(ids, uint32_t(children.size()));
        // Append to the definition's trigger list.
        const uint32_t old = info->Triggers.Count();
        auto** list = arena.New<dc::tQuestStateTrigger*>(old + 1);
        for (uint32_t t = 0; t < old; ++t) list[t] = info->Triggers.Data()[t];
        list[old] = trigger;
        info->Triggers.Set(list, old + 1);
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
