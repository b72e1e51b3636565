// "POI", the script view of a point of interest: a box {tag, the point's serial}, made anew at
// every push and resolved again at every use by walking the waypoint server's active contexts,
// so a box kept after its level went reads as nil and raises the unbox error in its methods. The
// finders keep the 25 nearest points within a radius whose advertisement (types separated by
// ':') passes a type list. Everything acts at once. VM thread (the game thread).
//
//   POITypeList types;
//   POITypeList_Parse("Sit:Lean", &types);             // match-only, two names
//   const int32_t n = POI_FindNearest(points, count, at, 10.0f, &types, nearest);
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

struct lua_State;
struct LuaClassDesc;
class wypLuaPOIClient;

/// Attaches the finders, methods and properties to "POI"; once, before any VM exists.
void LuaPOIClassInit();

/// The point a POI box stands for, or null (not a box, or no active point has its serial).
wypLuaPOIClient* LuaToPOI(lua_State* L, int index);
/// Pushes a new box of the point (nil for null).
void LuaPushPOI(lua_State* L, const wypLuaPOIClient* point);

/// The types a search asks for, as case-insensitive name hashes.
struct POITypeList {
    static constexpr int32_t kMaxNames = 16;
    static constexpr int32_t kMaxBytes = 512; // the names' bytes with a terminator each
    enum Mode : uint8_t { kMatchAny, kMatchAll, kMatchOnly };
    uint64_t hashes[kMaxNames] = {};
    int32_t count = 0;
    int32_t bytes = 0;
    Mode mode = kMatchOnly;
    bool filtered = true; // false: every point counts, whatever it advertises

    /// Appends a name; false (nothing kept) past 16 names or 512 bytes.
    bool Add(const char* name, int32_t length);
};
/// Splits text at ':' (a run is one separator, a leading run is skipped, a trailing separator
/// gives a last empty name) into a match-only list; false when names had to be dropped.
bool POITypeList_Parse(const char* text, POITypeList* out);
/// Whether an advertisement passes the list.
bool POI_Matches(const char* advertisement, const POITypeList& types);

constexpr int32_t kPOIFindLimit = 25;

/// The bounded list a search fills: at most 25 entries {point, distance, spare 0} kept from the
/// farthest (entry 0) to the nearest. Among equal distances the entry offered first stays nearer
/// the front; a full list takes only a point nearer than its farthest entry, which drops.
struct POINearestList {
    struct Entry {
        wypLuaPOIClient* point;
        float distance;
        uint32_t spare;
    };
    Entry entries[kPOIFindLimit];
    int32_t count = 0;

    void Reset() { count = 0; }
    /// Count 0 and every entry zeroed.
    void Clear();
    /// False when the point was not taken.
    bool Offer(wypLuaPOIClient* point, float distance);
    /// The points nearest first into `out` (room for 25); returns the count.
    int32_t NearestFirst(wypLuaPOIClient** out) const;
};

/// The at most 25 nearest of `points` within `radius` of `position` (radius <= 0: no distance
/// test, every distance 0) that pass `types`, through a POINearestList: nearest first, and among
/// equal distances the one met later first (of those the list kept). Returns how many were
/// written to `out`.
int32_t POI_FindNearest(wypLuaPOIClient* const* points, int32_t count, Vec4 position, float radius,
                        const POITypeList& types, wypLuaPOIClient** out);
