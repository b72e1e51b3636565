// The game's load-progress hooks: names of level-script hooks that scripts ask to be called when
// a level has loaded (pre: before its "OnScriptLoaded"; post: after "OnStart" and
// "OnLevelObjectsStarted"). Levels already started when a name is added run it at once; levels
// that start later run every name listed so far. Each level runs each name once: a level keeps,
// by its level record's index (its wad id without a streaming manager), how many names of each
// list it was given (512 counter pairs, saved with checkpoints); a level without an index in
// 0..511 keeps its own pair for its client's life. A name the script does not define counts as
// run.
//
//   engine.AddPreProgressHook("OnLoadedForTutorial")  -- queued, then added when the scope ends
//
// Main thread.
#pragma once

#include "lua/requests/request.h"

#include <cstdint>

class LuaLevelClient;

constexpr int32_t kLuaProgressHookNameSize = 64; // 63 characters and the terminator
/// Names per list: the most a level's 8-bit counter counts.
constexpr int32_t kLuaProgressHookCapacity = 255;
/// The arena both lists copy their names into (16-byte aligned copies).
constexpr uint32_t kLuaProgressHookArenaSize = 4096;
/// Counter pairs, indexed by a level's record index.
constexpr int32_t kLuaProgressLevelCount = 512;

/// Adds a name (cut to 63 characters) unless the list holds that whole name already; a full
/// list or arena refuses it (logged). Whether it was added.
bool LuaProgressHooks_Add(bool post, const char* name);
int32_t LuaProgressHooks_Count(bool post);
const char* LuaProgressHooks_Name(bool post, int32_t index);
/// Empties both lists, the arena and every counter (a new game state).
void LuaProgressHooks_Clear();
/// The 512 counter pairs, pre-load count in the low byte: the checkpoint's values.
uint16_t* LuaProgressHooks_Values();
/// The counter of a level record index (0 outside 0..511).
uint8_t LuaProgressHooks_Delivered(int32_t levelIndex, bool post);
/// Calls, as level hooks with the Level, the names the level was not given yet, in one
/// immediate request scope (so what they post runs before the next level's hooks), and stores
/// the list's count (at most 255) as the level's counter.
void LuaProgressHooks_Deliver(LuaLevelClient* level, bool post);
/// Runs the list's pending names in every started level script.
void LuaProgressHooks_DeliverToStartedLevels(bool post);

namespace LuaProgressHook {

/// The requests engine.AddPreProgressHook and AddPostProgressHook queue.
struct alignas(16) AddPreLoadProgressHookRequest : RequestWithType<AddPreLoadProgressHookRequest> {
    char name[kLuaProgressHookNameSize] = {};
    explicit AddPreLoadProgressHookRequest(const char* text);
    void Execute(RequestContext*) override;
};
struct alignas(16) AddPostLoadProgressHookRequest : RequestWithType<AddPostLoadProgressHookRequest> {
    char name[kLuaProgressHookNameSize] = {};
    explicit AddPostLoadProgressHookRequest(const char* text);
    void Execute(RequestContext*) override;
};
static_assert(sizeof(AddPreLoadProgressHookRequest) <= 96 && sizeof(AddPostLoadProgressHookRequest) <= 96);

} // namespace LuaProgressHook
