/*
 * Gives scripts functions that edit and query the interact tag filter. The editing functions turn
 * their string arguments into hashed keys, put them in a request and post it; the request's
 * Execute later changes the filter's shared sets, while the two queries read the filter directly.
 * Arguments are checked in full before the post, so a call whose tags are refused leaves nothing
 * queued. Keys travel by value in fixed arrays, so a request needs no Lua string when it runs.
 * LuaInteractClassInit has to fill in the hashes of the function table before attaching it.
 */
#include "lua/api/world/lua_interact.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/object/lua_game_object_requests.h"
#include "lua/lua_api.h"
#include "script/interact_tags.h"

#include <algorithm>

namespace {

// Distinct keys in argument order; small enough that a linear search beats a set.
template <int32_t Capacity> struct TagKeys {
    // Only the first count entries are set; the rest are uninitialized, and Has stops before them.
    // Nothing here checks Capacity, so whoever appends must: ReadCallTags bounds the argument
    // count first, and ExclusiveEnable tests count before each append.
    uint64_t keys[Capacity];
    int32_t count = 0;
    bool Has(uint64_t key) const { return std::find(keys, keys + count, key) != keys + count; }
};

struct EnableAllTagsRequest : RequestWithType<EnableAllTagsRequest> {
    void Execute(RequestContext*) override { InteractTags_ClearDisabled(); }
};
struct EnableTagsRequest : RequestWithType<EnableTagsRequest> {
    TagKeys<kInteractTagsPerCall> tags;
    void Execute(RequestContext*) override {
        for (int32_t i = 0; i < tags.count; ++i) InteractTags_EnableKey(tags.keys[i]);
    }
};
struct DisableTagsRequest : RequestWithType<DisableTagsRequest> {
    TagKeys<kInteractTagsPerCall> tags;
    void Execute(RequestContext*) override {
        for (int32_t i = 0; i < tags.count; ++i) {
            // Tested again because an earlier request may have disabled the tag since the call.
            // Without this, a full set would report a tag as refused although it is already
            // disabled.
            if (InteractTags_IsDisabledKey(tags.keys[i])) continue;
            // Another post of the same scope may have filled the room this one was checked for.
            if (InteractTags_DisabledCount() >= kInteractMostDisabled) {
                tb::DebugPrintf("Interact: %d tags are disabled already; tag %016llx is not\n",
                                kInteractMostDisabled, static_cast<unsigned long long>(tags.keys[i]));
                continue;
            }
            (void)InteractTags_DisableKey(tags.keys[i]);
        }
    }
};
struct ExclusiveEnableRequest : RequestWithType<ExclusiveEnableRequest> {
    TagKeys<kInteractMostExclusive> tags;
    void Execute(RequestContext*) override {
        // Clearing first makes the call replace the previous exclusive set instead of adding to
        // it.
        InteractTags_ClearExclusive();
        for (int32_t i = 0; i < tags.count; ++i) (void)InteractTags_AddExclusiveKey(tags.keys[i]);
    }
};
struct ClearExclusiveEnableRequest : RequestWithType<ClearExclusiveEnableRequest> {
    void Execute(RequestContext*) override { InteractTags_ClearExclusive(); }
};
struct DisableAllRequest : RequestWithType<DisableAllRequest> {
    void Execute(RequestContext*) override { InteractTags_SetAllDisabled(); }
};
struct ReenableAllRequest : RequestWithType<ReenableAllRequest> {
    void Execute(RequestContext*) override { InteractTags_ClearAllDisabled(); }
};

int CheckSomeTags(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 1) return luaL_error(L, "Expected one or more tags");
    return n;
}

// One call's tags for EnableTags and DisableTags: 1-16 non-empty strings, their keys without
// duplicates; DisableTags leaves out those disabled already.
void ReadCallTags(lua_State* L, bool skipDisabled, TagKeys<kInteractTagsPerCall>* out) {
    const int n = CheckSomeTags(L);
    // This counts arguments, not distinct tags: 17 copies of one tag are refused. ExclusiveEnable
    // counts distinct keys instead, so there 40 arguments naming 32 tags pass.
    if (n > kInteractTagsPerCall)
        luaL_error(L, "Too many tags (max %d, got %d), please split it up into multiple calls.",
                   kInteractTagsPerCall, n);
    for (int i = 1; i <= n; ++i) {
        const char* tag = luaL_checkstring(L, i);
        if (tag[0] == '\0') luaL_error(L, "Interact tag cannot be an empty string");
        const uint64_t key = StringHash64NoCase(tag);
        if (skipDisabled && InteractTags_IsDisabledKey(key)) continue;
        if (!out->Has(key)) out->keys[out->count++] = key;
    }
}

int EnableAllTags(lua_State* L) {
    LuaPushRequest(L, EnableAllTagsRequest{});
    return 0;
}

int EnableTags(lua_State* L) {
    EnableTagsRequest request;
    ReadCallTags(L, false, &request.tags);
    LuaPushRequest(L, request);
    return 0;
}

int DisableTags(lua_State* L) {
    DisableTagsRequest request;
    ReadCallTags(L, true, &request.tags);
    // Tags already disabled were left out, so just the new ones need room: with 60 disabled, 4 new
    // tags pass and 5 raise. With 64 disabled, repeating old tags still passes, as the count is 0.
    if (request.tags.count > kInteractMostDisabled - InteractTags_DisabledCount())
        return luaL_error(L, "Too many disabled interact tags (max %d, current: %s)", kInteractMostDisabled, "");
    LuaPushRequest(L, request);
    return 0;
}

int ExclusiveEnable(lua_State* L) {
    const int n = CheckSomeTags(L);
    ExclusiveEnableRequest request;
    for (int i = 1; i <= n; ++i) {
        const uint64_t key = StringHash64NoCase(luaL_checkstring(L, i)); // empty tags are kept
        if (request.tags.Has(key)) continue;
        if (request.tags.count == kInteractMostExclusive)
            return luaL_error(L, "Too many exclusive-enable interact tags (max %d)", kInteractMostExclusive);
        request.tags.keys[request.tags.count++] = key;
    }
    LuaPushRequest(L, request);
    return 0;
}

int ClearExclusiveEnable(lua_State* L) {
    LuaPushRequest(L, ClearExclusiveEnableRequest{});
    return 0;
}

int DisableAll(lua_State* L) {
    LuaPushRequest(L, DisableAllRequest{});
    return 0;
}

// Also "CheckFeature_RestoreAttachMode".
int ReenableAll(lua_State* L) {
    LuaPushRequest(L, ReenableAllRequest{});
    return 0;
}

int GetAllDisabled(lua_State* L) {
    lua_pushboolean(L, InteractTags_AllDisabled() ? 1 : 0);
    return 1;
}

// Also "CheckFeature_IsTagSetFiltered_v2".
int IsTagSetFiltered(lua_State* L) {
    const int n = CheckSomeTags(L);
    // One filtered tag is enough for true, and the loop stops there without looking at later
    // arguments.
    for (int i = 1; i <= n; ++i)
        if (Interact_IsTagFiltered(StringHash64NoCase(luaL_checkstring(L, i)))) {
            lua_pushboolean(L, 1);
            return 1;
        }
    lua_pushboolean(L, 0);
    return 1;
}

// Not const, because LuaInteractClassInit writes the hashes. The row with the null name ends the
// table, so new rows go above it.
LuaClassFunctionEntry g_interactRows[] = {
    {0, "EnableAllTags", &EnableAllTags},
    {0, "EnableTags", &EnableTags},
    {0, "DisableTags", &DisableTags},
    {0, "ExclusiveEnable", &ExclusiveEnable},
    {0, "ClearExclusiveEnable", &ClearExclusiveEnable},
    {0, "DisableAll", &DisableAll},
    {0, "ReenableAll", &ReenableAll},
    {0, "CheckFeature_RestoreAttachMode", &ReenableAll},
    {0, "GetAllDisabled", &GetAllDisabled},
    {0, "IsTagSetFiltered", &IsTagSetFiltered},
    {0, "CheckFeature_IsTagSetFiltered_v2", &IsTagSetFiltered},
    {0, nullptr, nullptr},
};

bool g_interactReady = false;

} // namespace

void LuaInteractClassInit() {
    if (g_interactReady) return;
    g_interactReady = true;
    // Hashes must be in place before the rows are attached; the end row has no name to hash and
    // keeps 0.
    for (LuaClassFunctionEntry& row : g_interactRows)
        if (row.name != nullptr) row.hash = StringHash64(row.name);
    LuaClass_AttachRows(&g_LuaClassInteract, kLuaRowsFunctions, g_interactRows);
}
