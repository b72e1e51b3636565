// The game's load-progress hooks: names of level-script hooks that scripts ask to be called when
// a level has loaded (pre: before its start phases end; post: after). Each level script gets each
// name once: a level keeps how many names of each list it was given.
//
//   engine.AddPreProgressHook("OnLoadedForTutorial")  -- queued, then added when the scope ends
//
// Main thread.
#pragma once

#include "lua/request.h"

#include <cstdint>

class LuaLevelClient;

constexpr int32_t kLuaProgressHookNameSize = 64; // 63 characters and the terminator
constexpr int32_t kLuaProgressHookCapacity = 255;

/// Appends a name (cut to 63 characters); a full list refuses it (logged).
void LuaProgressHooks_Add(bool post, const char* name);
int32_t LuaProgressHooks_Count(bool post);
const char* LuaProgressHooks_Name(bool post, int32_t index);
/// Empties both lists (a new game).
void LuaProgressHooks_Clear();
/// Calls, as level hooks without arguments, the names the level was not given yet, in one
/// immediate request scope, and raises its count.
void LuaProgressHooks_Deliver(LuaLevelClient* level, bool post, uint8_t* delivered);

namespace LuaProgressHook {

/// The requests engine.AddPreProgressHook and AddPostProgressHook queue.
struct alignas(16) AddPreLoadProgressHookRequest : RequestWithType<AddPreLoadProgressHookRequest> {
    char name[kLuaProgressHookNameSize] = {};
    explicit AddPreLoadProgressHookRequest(const char* text);
    void Execute(RequestContext*) override { LuaProgressHooks_Add(false, name); }
};
struct alignas(16) AddPostLoadProgressHookRequest : RequestWithType<AddPostLoadProgressHookRequest> {
    char name[kLuaProgressHookNameSize] = {};
    explicit AddPostLoadProgressHookRequest(const char* text);
    void Execute(RequestContext*) override { LuaProgressHooks_Add(true, name); }
};
static_assert(sizeof(AddPreLoadProgressHookRequest) <= 96 && sizeof(AddPostLoadProgressHookRequest) <= 96);

} // namespace LuaProgressHook
