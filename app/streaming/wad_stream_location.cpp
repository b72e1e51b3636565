// Wanted lists from where the player is: zone reports, the location table, load groups chosen
// by the level's Lua hook, and load batches whose completion is announced.
#include "app/streaming/detail/wad_stream_state.h"

#include "app/frame/frame_update.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "core/text/string_hash.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "resources/wad_context.h"
#include "ui/ui_event.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// This bounds the hook calls made for one list as well as the arrays that hold their answers.
constexpr int32_t kRememberedGroups = 4;
constexpr size_t kHookNameSize = 256;
constexpr char kLoadGroupHook[] = "OnEvaluateLoadGroup_";

// The names are borrowed, not copied: an entry points into the caller's list or at a string the
// load table handed out, so those strings must stay alive until the SetWanted call that follows
// has returned.
struct LocationList {
    const char* names[kWadWantedListCapacity];
    int32_t count;
};

// A start index lets ExpandGroups look only at entries it has not reached yet. The match is exact,
// letter case included.
bool InList(const LocationList& list, const char* name, int32_t from = 0) {
    for (int32_t i = from; i < list.count; ++i)
        if (std::strcmp(list.names[i], name) == 0) return true;
    return false;
}

/// Replaces each "$group" entry by the group's packages for the hook's answer (the first four
/// groups only); a group without an answer or a table row contributes nothing.
void ExpandGroups(wadContext* package, uint64_t level, LocationList* list) {
    WadStreamState& s = StreamState();
    char answers[kRememberedGroups][kWadLevelNameSize];
    const char* groups[kRememberedGroups];
    bool answered[kRememberedGroups] = {};
    int32_t groupCount = 0;
    // The hooks are asked in a pass of their own, before the output is built. A group keeps its
    // number even when its hook gives no answer, so the second pass can pair the n-th '$' entry
    // with answers[n].
    for (int32_t i = 0; i < list->count && groupCount < kRememberedGroups; ++i) {
        if (list->names[i][0] != '$') continue;
        groups[groupCount] = list->names[i] + 1;
        answered[groupCount] =
            WadStream_CallLoadGroupHook(package, groups[groupCount], answers[groupCount], kWadLevelNameSize);
        ++groupCount;
    }

    // The result is built apart from the input, because one group can become several names while
    // the entries still to come must stay readable. For {A, $g, B} where g's answer loads B and C,
    // B is skipped because it comes later and C is taken, which gives {A, C, B}.
    LocationList out{};
    int32_t group = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        const char* entry = list->names[i];
        if (entry[0] != '$') {
            if (out.count < kWadWantedListCapacity) out.names[out.count++] = entry;
            continue;
        }
        // The count goes on past the remembered groups: a fifth group gets g = 4, which is not
        // below a groupCount of 4, and is dropped.
        const int32_t g = group++;
        if (g >= groupCount || !answered[g]) continue;
        const char* loads[kWadWantedListCapacity];
        const int32_t loadCount =
            WadTables_GroupLoads(s.loadTable, s.loadView, level, StringHash64NoCase(groups[g]),
                                 StringHash64NoCase(answers[g]), loads, kWadWantedListCapacity);
        for (int32_t k = 0; k < loadCount; ++k) {
            // Already in the list: what was taken so far, or an entry still to come.
            if (InList(out, loads[k]) || InList(*list, loads[k], i + 1)) continue;
            if (out.count == kWadWantedListCapacity) {
                WadStream_Log(
                    "WadStream: load group '%.40s' overflows the wanted list; '%.40s' is passed over",
                    groups[g], loads[k]);
                continue;
            }
            out.names[out.count++] = loads[k];
        }
    }
    *list = out;
}

/// In protected mode: the hook named by the first argument called with the Level of the package
/// in the second; its one answer, or nothing when there is no such hook.
int LoadGroupThunk(lua_State* L) {
    // Both arguments are read before the stack is cleared. The hook name lies in the caller's
    // local buffer, which is still there because lua_pcall returns only after this function has
    // ended.
    const auto* hook = static_cast<const char*>(lua_touserdata(L, 1));
    auto* package = static_cast<wadContext*>(lua_touserdata(L, 2));
    lua_settop(L, 0);
    if (!LuaPushHookFunction(L, hook)) return 0;
    LuaPushLevelOrNil(L, package);
    // Exactly one result is asked for, so a hook that returns nothing leaves nil and extra values
    // are cut off. An error in the hook unwinds to the lua_pcall in WadStream_CallLoadGroupHook.
    lua_call(L, 1, 1);
    return 1;
}

// The null test matters when there is no player object: without it a null reporter would equal the
// null player.
bool IsPlayer(const void* object) {
    return object != nullptr && object == WadNeighbour_PlayerObject();
}

} // namespace

void WadStream_SetWantedById(int32_t id) {
    const char* name = WadStream_LevelNameById(id);
    if (name == nullptr) {
        WadStream_Log("WadStream: no level has the package id %d; the wanted list stays", id);
        return;
    }
    // SetWanted gets a local copy instead of a pointer into the storage the id lookup returned. A
    // longer name is cut to kWadLevelNameSize - 1 characters.
    char copy[kWadLevelNameSize];
    std::snprintf(copy, sizeof copy, "%s", name);
    const char* names[] = {copy};
    WadStream_SetWanted(1, names);
}

// Keeps at most one report for WadStream_UpdateLocation to use in the same frame. The first of a
// frame is taken, and a later one replaces it only if its package is the player's own. With the
// player in B, reports for A, B and A again leave B in place.
void WadStream_ReportZone(const void* object, uint64_t zoneHash, wadContext* zonePackage) {
    if (!IsPlayer(object)) return;
    WadLocationState& l = StreamState().location;
    const uint32_t frame = Frame_Number();
    if (l.reported && l.reportFrame == frame &&
        (zonePackage == nullptr || zonePackage != WadStream_GetPlayerPackage()))
        return;
    l.reported = true;
    l.reportFrame = frame;
    l.reportZone = zoneHash;
    l.reportPackage = zonePackage;
}

wadContext* WadStream_GetPlayerPackage() {
    return WadNeighbour_PlayerPackage();
}

// True means a usable string was copied to out. Once the arguments have passed the first check,
// false leaves out as an empty string. The Lua stack ends at the height it had.
bool WadStream_CallLoadGroupHook(wadContext* package, const char* group, char* out, size_t outSize) {
    if (package == nullptr || group == nullptr || out == nullptr || outSize == 0) return false;
    out[0] = '\0';
    char hook[kHookNameSize];
    const int written = std::snprintf(hook, sizeof hook, "%s%s", kLoadGroupHook, group);
    // snprintf returns the length it needed, so a cut name shows here; calling it could reach
    // another group's hook. The prefix takes 20 characters, so a group name of up to 235 fits the
    // 256 bytes with its terminator.
    if (written < 0 || static_cast<size_t>(written) >= sizeof hook) {
        WadStream_Log(
            "WadStream: the load group '%.64s...' has a name too long for its hook; it is passed over",
            group);
        return false;
    }
    lua_State* L = WadNeighbour_PackageVM(package);
    if (L == nullptr) return false;
    const int top = lua_gettop(L);
    // Looking the hook up runs script code too (metamethods of the globals), so all of it is
    // protected.
    lua_pushcfunction(L, &LoadGroupThunk);
    lua_pushlightuserdata(L, hook);
    lua_pushlightuserdata(L, package);
    bool answered = false;
    // LUA_MULTRET keeps a missing hook visible: the thunk then returns nothing and the stack is
    // back at its old top. The type test also refuses numbers, which lua_tolstring would otherwise
    // convert.
    if (lua_pcall(L, 2, LUA_MULTRET, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        WadStream_Log("WadStream: %s of '%s' failed: %.160s", hook, package->name,
                      message != nullptr ? message : "(no message)");
    } else if (lua_gettop(L) > top && lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* answer = lua_tolstring(L, -1, &length);
        // The strict comparison keeps room for the terminator, which the copy of length + 1 bytes
        // takes from Lua's own string. An answer with a zero byte inside is refused, since as a C
        // string it would read as a shorter name.
        if (length < outSize && std::memchr(answer, '\0', length) == nullptr) {
            std::memcpy(out, answer, length + 1);
            answered = true;
        } else {
            WadStream_Log(
                "WadStream: %s of '%s' answered a configuration name that is not one; it is passed over",
                hook, package->name);
        }
    }
    // This comes last because Lua may collect the answer or the message once it is off the stack,
    // and the pointers above refer to them.
    lua_settop(L, top);
    return answered;
}

// Returns false and leaves the wanted list alone when there is no package or the table gives a
// negative count. A count of zero still succeeds and wants the package alone.
bool WadStream_EvaluateLocation(wadContext* package, uint64_t zoneHash) {
    WadStreamState& s = StreamState();
    if (package == nullptr) return false;
    const uint64_t level = StringHash64NoCase(package->name);
    if (zoneHash == 0) zoneHash = level;
    const char* loads[kWadWantedListCapacity];
    // One slot less than the array holds is offered, because the package's own name takes the
    // first one.
    const int32_t loadCount =
        WadTables_LocationLoads(s.loadTable, s.loadView, level, zoneHash, loads, kWadWantedListCapacity - 1);
    if (loadCount < 0) return false;
    const char* names[kWadWantedListCapacity];
    int32_t count = 0;
    names[count++] = package->name;
    for (int32_t i = 0; i < loadCount; ++i)
        if (strcasecmp(loads[i], package->name) != 0) names[count++] = loads[i];
    WadStream_SetWantedWithGroups(package, count, names);
    return true;
}

// Without a package there is no level to ask, so '$' entries are passed on unexpanded.
void WadStream_SetWantedWithGroups(wadContext* package, int32_t count, const char* const* names) {
    LocationList list{};
    for (int32_t i = 0; i < count && list.count < kWadWantedListCapacity; ++i) list.names[list.count++] = names[i];
    if (package != nullptr) ExpandGroups(package, StringHash64NoCase(package->name), &list);
    WadStream_SetWanted(list.count, list.names);
}

// The flag stays set until an update finds a report of its frame or a player package; that update
// evaluates even if the location is unchanged.
void WadStream_ForceLocationUpdate() {
    StreamState().location.force = true;
}

void WadStream_ResetLocation() {
    StreamState().location = WadLocationState{};
}

bool WadStream_IsLocationLevel(uint64_t hash) {
    return WadTables_IsLocationLevel(StreamState().loadTable, StreamState().loadView, hash);
}

// Evaluates only when the location changed or an update is forced, so the table and the hooks are
// not consulted on each call. It has to run after WadStream_ReportZone within the same frame,
// since an older report is ignored.
void WadStream_UpdateLocation() {
    WadStreamState& s = StreamState();
    WadLocationState& l = s.location;
    if (WadNeighbour_GamePaused() || s.restartRequested || WadNeighbour_PlayerObject() == nullptr ||
        !WadNeighbour_PlayerMarkerActive()) {
        // Only the report is dropped. The force flag and the remembered location stay, so a forced
        // update waits until these conditions have passed.
        l.reported = false;
        return;
    }
    if (l.reported && l.reportFrame == Frame_Number()) {
        if (l.force || l.reportPackage != l.lastPackage || l.reportZone != l.lastZone)
            WadStream_EvaluateLocation(l.reportPackage, l.reportZone);
        l.lastPackage = l.reportPackage;
        l.lastZone = l.reportZone;
        // Clearing the other branch's memory makes a crossing count as a change. Standing in zone
        // Z of package P evaluates once, the first frame without a report evaluates P with zone 0,
        // and a return to Z evaluates again. The result is not checked, so a failed evaluation is
        // not repeated while the location stays the same.
        l.lastNoZone = nullptr;
        l.force = false;
    } else if (wadContext* package = WadStream_GetPlayerPackage()) {
        if (l.force || package != l.lastNoZone) WadStream_EvaluateLocation(package, 0);
        l.lastNoZone = package;
        l.lastPackage = nullptr;
        l.lastZone = 0;
        l.force = false;
    }
    l.reported = false;
}

// Marks the named levels that are wanted but not yet initialised and returns how many there were.
// Zero means that no batch was begun, either because streaming was not free for one or because no
// level qualified.
int32_t WadStream_StartBatch(int32_t count, const char* const* names) {
    WadStreamState& s = StreamState();
    if (s.busy || WadNeighbour_SaveLoadInProgress() || WadNeighbour_RestartInProgress() || s.levelCount == 0)
        return 0;
    int32_t members = 0;
    for (int32_t i = 0; i < s.levelCount; ++i) {
        WadLevelRecord& record = s.levels[i];
        if ((record.flags & kWadLevelWanted) == 0 || (record.flags & kWadLevelInitialised) != 0) continue;
        for (int32_t j = 0; j < count; ++j) {
            const char* name = names[j];
            if (name == nullptr) continue;
            // A leading '~' is left out of the comparison, so "~abc" matches a level called "ABC".
            if (name[0] == '~') ++name;
            if (strncasecmp(name, record.name, kWadLevelNameSize) != 0) continue;
            record.flags |= kWadLevelBatch;
            ++members;
            // Stopping at the first match counts a level once even if the list names it twice.
            break;
        }
    }
    if (members > 0) {
        s.batchPending = true;
        if (!WadNeighbour_UiEventsSuppressed()) UI_PostEvent(kUiEvtLoading, 2); // a load batch pending
    }
    return members;
}

void WadStream_SetBusy(bool busy) {
    StreamState().busy = busy;
}

bool WadStream_IsBusy() {
    return StreamState().busy;
}

void WadStream_SetCurrentLevelIndex(int32_t id) {
    StreamState().currentLevelIndex = id;
}

int32_t WadStream_CurrentLevelIndex() {
    return StreamState().currentLevelIndex;
}

void WadStream_SetLock(int32_t which, bool on) {
    if (which < 0 || which >= kWadStreamLockCount) {
        WadStream_Log("Streaming lock %d: no such lock", which);
        return;
    }
    StreamState().locks[which] = on;
}

// Either lock is enough on its own, so clearing one does not unlock while the other is on.
bool WadStream_IsLocked() {
    const WadStreamState& s = StreamState();
    return s.locks[0] || s.locks[1];
}

// A hash that is already listed returns true and takes no second slot, so false means only that
// the list is full.
bool WadStream_AddExclusion(uint64_t nameHash) {
    WadStreamState& s = StreamState();
    if (WadStream_IsExcluded(nameHash)) return true;
    if (s.exclusionCount >= kWadExclusionCapacity) {
        WadStream_Log("Streaming exclusion list full (%d): 0x%016llX not added", kWadExclusionCapacity,
                      static_cast<unsigned long long>(nameHash));
        return false;
    }
    s.exclusions[s.exclusionCount++] = nameHash;
    return true;
}

bool WadStream_IsExcluded(uint64_t nameHash) {
    const WadStreamState& s = StreamState();
    for (int32_t i = 0; i < s.exclusionCount; ++i)
        if (s.exclusions[i] == nameHash) return true;
    return false;
}

// Resetting the count is enough, because lookups stop at it and new hashes overwrite the old ones.
void WadStream_ClearExclusions() {
    StreamState().exclusionCount = 0;
}
