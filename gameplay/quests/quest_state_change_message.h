// The message that carries a quest's state change to the user interface's Lua function
// "QuestStateChange".
#pragma once

#include "lua/table_maker.h"

#include <cstdint>

class QuestStateChangeMessage final : public TableMaker {
public:
    /// Every field but the name and the state 0.
    QuestStateChangeMessage(const char* quest, int32_t state) : questName(quest), state(state) {}

    const char* GetName() const override { return "QuestStateChange"; }
    /// Quest (a string), State, Header, Body, Category, QuestGoal, QuestCount, MessageType, set
    /// in this order.
    void FillTable(lua_State* L, int table) const override;

    const char* questName;
    int32_t state;
    int32_t header = 0;
    int32_t body = 0;
    int32_t category = 0;
    int32_t goal = 0;
    int32_t count = 0;
    int32_t messageType = 0;
};
