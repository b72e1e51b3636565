/*
 * Keeps two fixed lists of hook names, one per load phase, and replays them to level scripts. Each
 * request copies its name when it is made, so the caller's text need not outlive the queue. A
 * level's delivered number is its index of the next name to call, which works because names are
 * only ever appended between clears.
 */
#include "lua/lua_progress_hooks.h"

#include "core/system/debug_output.h"
#include "lua/lua_level_client.h"
#include "lua/scoped_lua_request_queue.h"

#include <cstdio>

namespace {

struct NameList {
    char names[kLuaProgressHookCapacity][kLuaProgressHookNameSize];
    int32_t count;
};

NameList g_lists[2];

void CopyName(char (&out)[kLuaProgressHookNameSize], const char* text) {
    std::snprintf(out, sizeof out, "%s", text != nullptr ? text : "");
}

} // namespace

void LuaProgressHooks_Add(bool post, const char* name) {
    NameList& list = g_lists[post ? 1 : 0];
    if (list.count == kLuaProgressHookCapacity) {
        tb::DebugPrintf("Lua: the %s-load progress hooks are full; \"%s\" is left out\n",
                        post ? "post" : "pre", name != nullptr ? name : "");
        return;
    }
    // Repeats are not filtered: a name added twice is called twice.
    CopyName(list.names[list.count++], name);
}

int32_t LuaProgressHooks_Count(bool post) {
    return g_lists[post ? 1 : 0].count;
}

const char* LuaProgressHooks_Name(bool post, int32_t index) {
    const NameList& list = g_lists[post ? 1 : 0];
    return index >= 0 && index < list.count ? list.names[index] : nullptr;
}

void LuaProgressHooks_Clear() {
    g_lists[0].count = 0;
    g_lists[1].count = 0;
}

void LuaProgressHooks_Deliver(LuaLevelClient* level, bool post, uint8_t* delivered) {
    const int32_t count = LuaProgressHooks_Count(post);
    // The test is >= because a clear may have left the list shorter than the level's number.
    if (level == nullptr || count == 0 || *delivered >= count) return;
    ScopedLuaRequestQueueImmediate scope(level);
    // A hook may add names: those wait for the next level start.
    for (int32_t i = *delivered; i < count; ++i)
        LuaRunLevelHook(level->GetWadContext(), LuaProgressHooks_Name(post, i));
    *delivered = static_cast<uint8_t>(count);
}

namespace LuaProgressHook {

AddPreLoadProgressHookRequest::AddPreLoadProgressHookRequest(const char* text) {
    CopyName(name, text);
}

AddPostLoadProgressHookRequest::AddPostLoadProgressHookRequest(const char* text) {
    CopyName(name, text);
}

} // namespace LuaProgressHook
