// The visitors the game-object searches run: each Visit answers whether the search stops. Name
// patterns match case-insensitively with '*' for any run ("go" is part of an object's name: a
// search of a script's name adds it). VM thread (the game thread).
//
//   LuaNameTableCollector found{L, table, "goLamp*"};
//   ForEachObject([&](goGameObject* o) { return found.Visit(o); });
#pragma once

#include <cstdint>

struct lua_State;
struct svrClientParm;
class goGameObject;

/// Appends each object whose name matches as its box at the table's next integer key.
struct LuaNameTableCollector {
    lua_State* L;
    int table; // absolute stack index of the result table
    const char* pattern;
    int64_t next = 1;
    bool Visit(goGameObject* object);
};

/// Collects objects into a caller's array: those whose name matches the pattern, or (with a
/// record) those made from that data record. A full array stops the search and says so.
struct LuaObjectArrayCollector {
    const char* pattern;         // null: match by record
    const svrClientParm* record; // the data record, when no pattern
    goGameObject** objects;
    uint32_t capacity;
    uint32_t count = 0;
    bool overflow = false;
    bool Visit(goGameObject* object);
};

/// Up to 255 64-bit values; one more sets the overflow flag and stops the search.
struct LuaBoundedCollector {
    static constexpr uint32_t kCapacity = 255;
    uint64_t values[kCapacity];
    uint32_t count = 0;
    bool overflow = false;
    bool Add(uint64_t value);
};

/// Stops with `found` at the marker element that has the object and the id.
struct LuaMarkerMatcher {
    const goGameObject* object;
    uint64_t id;
    bool found = false;
    bool Visit(const goGameObject* elementObject, uint64_t elementId);
};
