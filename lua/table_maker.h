// A message that fills a Lua table: the user interface's function, or the global game client's
// hook, of the message's name receives the table as its only argument. Main thread.
#pragma once

struct lua_State;

class TableMaker {
public:
    /// The user-interface Lua function that receives the table.
    virtual const char* GetName() const = 0;
    /// Sets the message's keys in the table at `table` (an absolute or relative stack index).
    virtual void FillTable(lua_State* L, int table) const = 0;
    /// The table to the UI script's function of that name (lua/api/ui: LuaUI_SendTableMessage).
    void SendToUI() const;
    /// The table to the global game Lua client's hook of that name (lua/hooks/lua_global_client.h).
    void Send() const;

protected:
    ~TableMaker() = default;
};
