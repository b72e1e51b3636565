/*
 * Keeps two append-only lists of hook names, one for before and one for after a level's load, and
 * calls in each started level script the names it has not been given yet. Executing a request adds
 * its name and, if the add succeeds, runs the pending names in the levels already started. A
 * level's progress is only a count, so list order must not change and names leave only when
 * everything is cleared. The names are copied into one arena shared by both lists.
 */
#include "lua/hooks/lua_progress_hooks.h"

#include "core/system/debug_output.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_server.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

#include <cstdio>
#include <cstring>

namespace {

struct ProgressNameList {
    const char* names[kLuaProgressHookCapacity];
    int32_t count;
};

ProgressNameList g_progressLists[2];
alignas(16) char g_progressArena[kLuaProgressHookArenaSize];
uint32_t g_progressArenaUsed = 0;
// The pre-load count sits in the low byte and the post-load count in the high byte: 3 pre and 2
// post names delivered is 0x0203.
uint16_t g_progressCounters[kLuaProgressLevelCount];

ProgressNameList& ListOf(bool post) {
    return g_progressLists[post ? 1 : 0];
}

uint8_t CounterByte(int32_t wadId, bool post) {
    if (wadId < 0 || wadId >= kLuaProgressLevelCount) return 0;
    return static_cast<uint8_t>(post ? g_progressCounters[wadId] >> 8 : g_progressCounters[wadId] & 0xFF);
}

// Replaces one byte and keeps the other list's count: storing post 5 into 0x0203 gives 0x0503.
void SetCounterByte(int32_t wadId, bool post, uint8_t value) {
    if (wadId < 0 || wadId >= kLuaProgressLevelCount) return;
    uint16_t& pair = g_progressCounters[wadId];
    pair = post ? static_cast<uint16_t>((pair & 0x00FF) | (value << 8))
                : static_cast<uint16_t>((pair & 0xFF00) | value);
}

void CopyName(char (&out)[kLuaProgressHookNameSize], const char* text) {
    std::snprintf(out, sizeof out, "%s", text != nullptr ? text : "");
}

} // namespace

// The name is cut before it is compared, so two names that share their first 63 characters count
// as one. A refused name leaves list and arena as they were.
bool LuaProgressHooks_Add(bool post, const char* name) {
    ProgressNameList& list = ListOf(post);
    char text[kLuaProgressHookNameSize];
    CopyName(text, name);
    // Whole names: "OnLoad" after "OnLoadFoo" is a name of its own.
    for (int32_t i = 0; i < list.count; ++i)
        if (std::strcmp(list.names[i], text) == 0) return false;
    const uint32_t length = static_cast<uint32_t>(std::strlen(text)) + 1;
    // Rounds up to the next multiple of 16: after "OnLoad" (7 bytes at 0) the next name starts at
    // 16.
    const uint32_t at = (g_progressArenaUsed + 15) & ~15u;
    if (list.count == kLuaProgressHookCapacity || at + length > kLuaProgressHookArenaSize) {
        tb::DebugPrintf(
            "Lua: the %s-load progress hooks are full (%d names, %u of %u bytes); \"%s\" is left out\n",
            post ? "post" : "pre", list.count, g_progressArenaUsed, kLuaProgressHookArenaSize, text);
        return false;
    }
    std::memcpy(g_progressArena + at, text, length);
    g_progressArenaUsed = at + length;
    list.names[list.count++] = g_progressArena + at;
    return true;
}

int32_t LuaProgressHooks_Count(bool post) {
    return ListOf(post).count;
}

// The pointer leads into the arena; after a clear, later adds write over those bytes.
const char* LuaProgressHooks_Name(bool post, int32_t index) {
    const ProgressNameList& list = ListOf(post);
    return index >= 0 && index < list.count ? list.names[index] : nullptr;
}

void LuaProgressHooks_Clear() {
    g_progressLists[0].count = 0;
    g_progressLists[1].count = 0;
    g_progressArenaUsed = 0;
    std::memset(g_progressCounters, 0, sizeof g_progressCounters);
}

// This is the live array, not a copy: writing to it changes which names a level still gets.
uint16_t* LuaProgressHooks_Values() {
    return g_progressCounters;
}

uint8_t LuaProgressHooks_Delivered(int32_t wadId, bool post) {
    return CounterByte(wadId, post);
}

// Runs the names from the level's counter up to the count read on entry. With 5 names listed and a
// counter of 3, names 3 and 4 run and the counter becomes 5.
void LuaProgressHooks_Deliver(LuaLevelClient* level, bool post) {
    if (level == nullptr || level->state == nullptr) return;
    wadContext* package = level->GetWadContext();
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // Without a package the index is -1, which selects the client's own counter below.
    const int32_t wadId = package == nullptr                  ? -1
                          : hooks.levelRecordIndex != nullptr ? hooks.levelRecordIndex(package)
                                                              : package->wadId;
    const bool global = wadId >= 0 && wadId < kLuaProgressLevelCount;
    uint8_t& own = level->progressHooksDelivered[post ? 1 : 0];
    const int32_t count = LuaProgressHooks_Count(post);
    const int32_t done = global ? CounterByte(wadId, post) : own;
    if (count == 0 || done >= count) return;
    // The counter moves before the names run: a name a hook adds is delivered from there (by the
    // add's own run when this scope ends), never the names of this run again.
    const uint8_t reached = static_cast<uint8_t>(count < 255 ? count : 255);
    if (global)
        SetCounterByte(wadId, post, reached);
    else
        own = reached;
    ScopedLuaRequestQueueImmediate scope(level);
    for (int32_t i = done; i < count; ++i) LuaRunLevelHook(package, LuaProgressHooks_Name(post, i));
}

void LuaProgressHooks_DeliverToStartedLevels(bool post) {
    LuaServer* server = LuaServer_Get();
    if (server == nullptr) return;
    // A hook may start or stop clients: the run walks a copy.
    LuaClientBase* clients[LuaServer::kMaxActiveClients];
    int32_t count = server->ActiveClientCount();
    if (count > LuaServer::kMaxActiveClients) count = LuaServer::kMaxActiveClients;
    std::memcpy(clients, server->ActiveClients(), sizeof(LuaClientBase*) * size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        if (clients[i] == nullptr || clients[i]->ClientKind() != kLuaClientLevel) continue;
        auto* level = static_cast<LuaLevelClient*>(clients[i]);
        // Tested at each level's turn rather than when the list was copied, so what an earlier
        // level's hooks changed is taken into account.
        if ((level->levelFlags & LuaLevelClient::kStarted) == 0 || !level->IsLive()) continue;
        LuaProgressHooks_Deliver(level, post);
    }
}

namespace LuaProgressHook {

AddPreLoadProgressHookRequest::AddPreLoadProgressHookRequest(const char* text) {
    CopyName(name, text);
}

AddPostLoadProgressHookRequest::AddPostLoadProgressHookRequest(const char* text) {
    CopyName(name, text);
}

// A duplicate or refused name starts no delivery.
void AddPreLoadProgressHookRequest::Execute(RequestContext*) {
    if (LuaProgressHooks_Add(false, name)) LuaProgressHooks_DeliverToStartedLevels(false);
}

void AddPostLoadProgressHookRequest::Execute(RequestContext*) {
    if (LuaProgressHooks_Add(true, name)) LuaProgressHooks_DeliverToStartedLevels(true);
}

} // namespace LuaProgressHook
