// The banter context configuration a creature's data context holds (asset type 847), as
// Creature:GetContextConfigByName reads it: the record, its texts and its arrays are read only
// where they lie whole in the package data that holds the record; anything outside refuses the
// record (logged). VM thread.
//
//   if (!LuaCreature_PushContextConfig(L, Creature_DataView(asset), asset, name)) return 0;
#pragma once

#include <cstdint>

struct lua_State;
struct WadDataView;

/// The record's fields in their stored order.
struct LuaBanterContextConfig {
    uint32_t reserved;
    float oneOffTimer;
    float oneOffTimerDeviation;
    const char* enterBanter;
    const char* const* loopBanter;
    uint32_t loopBanterCount;
    const char* const* oneOffBanter;
    uint32_t oneOffBanterCount;
    const char* exitBanter;
    const char* enterAnimEvent;
    const char* exitAnimEvent;
    const char* enterBanterModeEvent;
    const char* exitBanterModeEvent;
    const char* unread;
    const char* transitionToComplimentEvent;
    const char* complimentaryConfigName;
    uint8_t contextType;
    uint8_t oneOffsPlayOffScreen;
    const char* const* loopAnimEvents;
    uint32_t loopAnimEventCount;
    const char* const* oneOffAnimEvents;
    uint32_t oneOffAnimEventCount;
    const uint8_t* oneOffWeights;
    uint32_t oneOffWeightCount;
};

/// Pushes the configuration's table (fields in the order scripts see them created; the name
/// passed in as "BehaviorContextName"); false, nothing pushed, for a record the view refuses.
bool LuaCreature_PushContextConfig(lua_State* L, const WadDataView& view, const void* record,
                                   const char* name);
