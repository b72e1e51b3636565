/*
 * Turns a banter context configuration from package data into a Lua table, but only after its
 * pointers have been checked against that data. LuaCreature_PushContextConfig gets the record
 * through the view, and Valid then checks its texts and arrays before anything is pushed. The Set
 * helpers that fill the table read through those pointers without further tests, so they depend on
 * that order. A pointer field newly handed to scripts therefore needs a check in Valid as well as
 * a setter call.
 */
#include "lua/api/creature/lua_creature_config.h"

#include "core/system/debug_output.h"
#include "lua/lua_api.h"
#include "resources/wad_data_view.h"

namespace {

// A text field: null stays null; one outside the data refuses the record.
bool TextOk(const WadDataView& view, const char* text) {
    return text == nullptr || view.Text(text) != nullptr;
}

bool TextArrayOk(const WadDataView& view, const char* const* texts, uint32_t count) {
    // An empty array passes whatever its pointer holds, since nothing will read through it.
    if (count == 0) return true;
    // The array itself must be aligned and lie in the data before its elements are read below. The
    // size is computed in 64 bits: 0x20000000 entries of 8 bytes are 2^32, which would wrap to 0
    // in 32 bits.
    if (texts == nullptr || reinterpret_cast<uintptr_t>(texts) % alignof(const char*) != 0 ||
        !view.Holds(texts, uint64_t(count) * sizeof(const char*)))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!TextOk(view, texts[i])) return false;
    return true;
}

// Checks what the push function reads through; the record's "unread" pointer is not handed to
// scripts and is not tested.
bool Valid(const WadDataView& view, const LuaBanterContextConfig& c) {
    const char* texts[] = {c.enterBanter,
                           c.exitBanter,
                           c.enterAnimEvent,
                           c.exitAnimEvent,
                           c.enterBanterModeEvent,
                           c.exitBanterModeEvent,
                           c.transitionToComplimentEvent,
                           c.complimentaryConfigName};
    for (const char* text : texts)
        if (!TextOk(view, text)) return false;
    // The weights are single bytes, so the count is also the size and no alignment test is needed.
    if (c.oneOffWeightCount != 0 &&
        (c.oneOffWeights == nullptr || !view.Holds(c.oneOffWeights, c.oneOffWeightCount)))
        return false;
    return TextArrayOk(view, c.loopBanter, c.loopBanterCount) &&
           TextArrayOk(view, c.oneOffBanter, c.oneOffBanterCount) &&
           TextArrayOk(view, c.loopAnimEvents, c.loopAnimEventCount) &&
           TextArrayOk(view, c.oneOffAnimEvents, c.oneOffAnimEventCount);
}

// Expects the target table on top of the stack and leaves it there. A null text assigns nil, so a
// script finds the field absent.
void SetText(lua_State* L, const char* field, const char* text) {
    if (text != nullptr)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, field);
}

// The 1024 limits only the space reserved up front; a longer list still goes in whole. A null text
// leaves a gap, so the others keep their places: {a, null, c} fills indices 1 and 3.
void SetTexts(lua_State* L, const char* field, const char* const* texts, uint32_t count) {
    lua_createtable(L, int(count < 1024 ? count : 1024), 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (texts[i] != nullptr)
            lua_pushstring(L, texts[i]);
        else
            lua_pushnil(L);
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_setfield(L, -2, field);
}

void SetNumber(lua_State* L, const char* field, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, field);
}

} // namespace

bool LuaCreature_PushContextConfig(lua_State* L, const WadDataView& view, const void* record,
                                   const char* name) {
    const auto* c = view.Record<LuaBanterContextConfig>(record);
    if (c == nullptr || !Valid(view, *c)) {
        tb::DebugPrintf("GetContextConfigByName: the context configuration '%s' does not lie in its package "
                        "data; it is not read\n",
                        name != nullptr ? name : "");
        // Nothing has been pushed at this point, which is what the caller relies on when it gets
        // false.
        return false;
    }
    // At most three values are up at once: the configuration table, a list and one of its
    // elements.
    luaL_checkstack(L, 4, "GetContextConfigByName");
    lua_createtable(L, 0, 24);
    SetText(L, "EnterBanter", c->enterBanter);
    SetTexts(L, "LoopBanter", c->loopBanter, c->loopBanterCount);
    SetTexts(L, "OneOffBanter", c->oneOffBanter, c->oneOffBanterCount);
    lua_createtable(L, int(c->oneOffWeightCount < 1024 ? c->oneOffWeightCount : 1024), 0);
    for (uint32_t i = 0; i < c->oneOffWeightCount; ++i) {
        // Each weight is a byte, so scripts see whole numbers from 0 to 255, at indices starting
        // from 1.
        lua_pushnumber(L, c->oneOffWeights[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_setfield(L, -2, "OneOffWeights");
    SetText(L, "ExitBanter", c->exitBanter);
    SetText(L, "EnterAnimEvent", c->enterAnimEvent);
    SetText(L, "EnterBanterModeEvent", c->enterBanterModeEvent);
    SetText(L, "ExitBanterModeEvent", c->exitBanterModeEvent);
    SetText(L, "ExitAnimEvent", c->exitAnimEvent);
    SetText(L, "TransitionToComplimentEvent", c->transitionToComplimentEvent);
    SetNumber(L, "ContextType", c->contextType);
    SetText(L, "ComplimentaryConfigName", c->complimentaryConfigName);
    SetTexts(L, "LoopAnimEvents", c->loopAnimEvents, c->loopAnimEventCount);
    SetTexts(L, "OneOffAnimEvents", c->oneOffAnimEvents, c->oneOffAnimEventCount);
    SetNumber(L, "OneOffTimer", c->oneOffTimer);
    SetNumber(L, "OneOffTimerDeviation", c->oneOffTimerDeviation);
    SetNumber(L, "LoopAnimEventCount", c->loopAnimEventCount);
    SetNumber(L, "OneOffWeightCount", c->oneOffWeightCount);
    SetNumber(L, "OneOffAnimEventCount", c->oneOffAnimEventCount);
    lua_pushboolean(L, c->oneOffsPlayOffScreen != 0);
    lua_setfield(L, -2, "OneOffsPlayOffScreen");
    // A null name leaves this field absent.
    SetText(L, "BehaviorContextName", name);
    return true;
}
