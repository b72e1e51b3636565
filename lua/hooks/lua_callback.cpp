/*
 * Turns a stored target and hook name into a script call at the moment it is invoked. Both invoke
 * methods go through InvokeWith, which picks the object or the level path by the kind; each path
 * looks its target up again from the id, so the record keeps no pointer to it. The path then notes
 * the stack height, pushes the hook, opens a request scope, adds the volume arguments if given and
 * makes the call. Records are filled by Set, directly or through Make.
 */
#include "lua/hooks/lua_callback.h"

#include "gameobjects/go_pool.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_server.h"

#include <cstring>

namespace {

constexpr int32_t kGameObjectKind = LuaCallbackTarget::kGameObject;

bool ObjectScriptRuns(const LuaClientBase* client) {
    const auto* owning = static_cast<const LuaContext*>(client->context);
    return client->state != nullptr && owning != nullptr && owning->started;
}

// The trigger-volume call's three further arguments; null for a plain call.
void PushVolumeArguments(lua_State* L, const LuaTriggerVolumeArguments* extra) {
    LuaPushGameObjectOrNil(L, extra->volume);
    LuaPushGameObjectOrNil(L, extra->other);
    LuaPush_LargeIntegerAt(L, &extra->userData);
}

void InvokeOnObject(uint64_t id, const char* name, const LuaTriggerVolumeArguments* extra) {
    goGameObject* object = GameObjectId_Resolve(id);
    if (object == nullptr) return;
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(object, &subObject);
    if (client == nullptr || !ObjectScriptRuns(client)) return;
    const int top = lua_gettop(client->state);
    if (!lua_checkstack(client->state, 8)) return;
    // For a sub-object nothing is pushed here: LuaCallHook gets the sub-object and the name
    // instead.
    if (subObject == nullptr && !LuaPushHookWithGameObject(client, object, name)) return;
    ScopedLuaRequestQueueImmediate scope(client);
    if (extra != nullptr) PushVolumeArguments(client->state, extra);
    // The count leaves out the object pushed with the hook, so it is 3 or 0; top was taken before
    // the first push.
    LuaCallHook(client, subObject, name, extra != nullptr ? 3 : 0, top);
}

void InvokeOnLevel(uint64_t id, const char* name, const LuaTriggerVolumeArguments* extra) {
    wadServer* server = wadServer_Get();
    wadContext* package =
        server != nullptr ? server->FindContextById(static_cast<int32_t>(id & 0xFFFFFFFFu), true) : nullptr;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    LuaClientBase* client =
        package != nullptr && hooks.levelClient != nullptr ? hooks.levelClient(package) : nullptr;
    if (client == nullptr || !client->IsLive()) return;
    const int top = lua_gettop(client->state);
    if (!lua_checkstack(client->state, 8)) return;
    if (!LuaPushHookWithLevel(client, package, name)) return;
    ScopedLuaRequestQueueImmediate scope(client);
    if (extra != nullptr) PushVolumeArguments(client->state, extra);
    LuaCallHook(client, nullptr, name, extra != nullptr ? 3 : 0, top);
}

void InvokeWith(const LuaCallbackDescriptor& d, const LuaTriggerVolumeArguments* extra) {
    switch (d.target.kind) {
    case LuaCallbackTarget::kGameObject:
        InvokeOnObject(d.target.target, d.name, extra);
        break;
    case LuaCallbackTarget::kLevel:
        InvokeOnLevel(d.target.target, d.name, extra);
        break;
    default:
        break;
    }
}

} // namespace

// With kNone the old name stays in the record. strncpy writes no terminator when the name fills
// the array, so the last byte is set by hand: a 40-character name keeps its first 31.
void LuaCallbackDescriptor::Set(const LuaCallbackTarget& to, const char* hook) {
    target = to;
    if (to.kind == LuaCallbackTarget::kNone) return;
    std::strncpy(name, hook != nullptr ? hook : "", kNameSize);
    name[kNameSize - 1] = '\0';
}

void LuaCallbackDescriptor::Invoke() const {
    InvokeWith(*this, nullptr);
}

void LuaCallbackDescriptor::InvokeTriggerVolume(goGameObject* volume, goGameObject* other,
                                                uint64_t userData) const {
    const LuaTriggerVolumeArguments extra{volume, other, userData};
    InvokeWith(*this, &extra);
}

LuaCallbackDescriptor LuaCallbackDescriptor::ForGameObject(uint64_t id, const char* hook) {
    return Make({kGameObjectKind, id}, hook);
}

LuaCallbackDescriptor LuaCallbackDescriptor::ForLevel(int32_t wadId, const char* hook) {
    // Going through uint32_t keeps the upper half zero: -1 is stored as 0xFFFFFFFF, which
    // InvokeOnLevel casts back to -1. Equality compares all 64 bits, so a sign-extended id would
    // not match.
    return Make({LuaCallbackTarget::kLevel, uint64_t(uint32_t(wadId))}, hook);
}

LuaCallbackDescriptor LuaCallbackDescriptor::Make(const LuaCallbackTarget& to, const char* hook) {
    LuaCallbackDescriptor record;
    // Set would store the value even for kNone; skipping it leaves value 0 and no name.
    if (to.IsSet()) record.Set(to, hook);
    return record;
}

void LuaCallbackDescriptor::Clear() {
    target = LuaCallbackTarget{};
    std::memset(name, 0, sizeof name);
}

void LuaCallbackDescriptor::CopyFrom(const LuaCallbackDescriptor& source) {
    target = source.target;
    // An unset source leaves this record's old name in place, so the copy can still differ from
    // its source under operator==.
    if (source.IsSet()) std::memcpy(name, source.name, sizeof name);
}

bool operator==(const LuaCallbackDescriptor& a, const LuaCallbackDescriptor& b) {
    return a.target.target == b.target.target &&
           std::strncmp(a.name, b.name, LuaCallbackDescriptor::kNameSize) == 0;
}
