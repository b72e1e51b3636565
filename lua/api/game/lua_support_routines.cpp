/*
 * Gathers small services that other subsystems call: bounded formatting, event posts, level hooks,
 * a ring of player samples and walks over package registries. A hook broadcast copies the server's
 * client list, picks the started level scripts and sends each through the single-client call,
 * which opens a request scope and restores the Lua stack. The ring marks full by head equal to
 * tail and empty by a sentinel head, so pushing and popping must keep those two states apart. The
 * registry walks share one recursive visitor and a process-wide callback table, and do nothing to
 * an item until that table is installed.
 */
#include "lua/api/game/lua_support_routines.h"

#include "core/system/debug_output.h"
#include "core/text/format.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_context_base.h"
#include "lua/clients/lua_level_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_context.h"
#include "lua/lua_server.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "ui/ui_event.h"

#include <cstdarg>

uint32_t FormatString256(char (&buffer)[kFormatString256Size], const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The result is passed on without a clamp, so the promised 255 for cut text and 0 for a
    // failure rest on SafeVsnprintf.
    const int n = SafeVsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return static_cast<uint32_t>(n);
}

void BhvrPostEvent(uint16_t id, const void* pointer, int32_t value) {
    // The pointer travels as a plain 64-bit integer; posting it does not keep the object alive.
    BhvrBroadcastEvent(UIScriptEvent::Make(id, reinterpret_cast<uint64_t>(pointer), UiWord(value), 0));
}

void LuaCallLevelHookOfClient(LuaLevelClient* client, const char* name) {
    if (client == nullptr || client->state == nullptr || name == nullptr) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    {
        // The braces close this scope after both the hook and the sub-object call, but before the
        // stack is reset.
        ScopedLuaRequestQueueImmediate scope(client);
        if (LuaPushHookWithLevel(client, client->GetWadContext(), name))
            LuaCallHook(client, nullptr, name, 0, top);
        // Runs whether or not the level itself has a hook of this name.
        client->BroadcastToSubObjects(name, 0);
    }
    // Back to the height it had, nil-filled when it became shorter.
    lua_settop(L, top);
}

void LuaBroadcastLevelHook(const char* name) {
    LuaServer* server = LuaServer_Get();
    if (server == nullptr) return;
    // Copied first: a hook may start or stop clients.
    LuaClientBase* clients[LuaServer::kMaxActiveClients];
    const int32_t count = server->ActiveClientCount();
    for (int32_t i = 0; i < count; ++i) clients[i] = server->ActiveClients()[i];
    for (int32_t i = 0; i < count; ++i) {
        // The kind is tested before the downcast, since the list holds base-class pointers.
        if (clients[i] == nullptr || clients[i]->ClientKind() != kLuaClientLevel) continue;
        auto* level = static_cast<LuaLevelClient*>(clients[i]);
        // Tested at each client's turn, not while copying, so a state changed by an earlier hook
        // counts.
        if (!level->Running() || (level->levelFlags & LuaLevelClient::kStarted) == 0) continue;
        LuaCallLevelHookOfClient(level, name);
    }
}

uint16_t PlayerSampleRing::Count() const {
    if (head == kEmpty) return 0;
    if (head == tail) return capacity;
    // The used part wraps past the end: with capacity 4, head 3 and tail 1 this gives 1 + 4 - 3 =
    // 2.
    return head < tail ? static_cast<uint16_t>(tail - head) : static_cast<uint16_t>(tail + capacity - head);
}

bool PlayerSampleRing::Push(const PlayerSample& sample) {
    if (entries == nullptr || capacity == 0) return false;
    if (Full()) { // an empty ring's head is 0xFFFF, never the tail
        tb::DebugPrintf("PlayerSampleRing: full (%u samples), the sample is refused\n", capacity);
        return false;
    }
    entries[tail] = sample;
    // Must come before tail moves. Clear leaves tail where it was, so the first sample may land in
    // slot 2, and head then becomes 2, not 0.
    if (Empty()) head = tail;
    // The mask wraps only for a power of two: with capacity 4, slot 3 is followed by (3 + 1) & 3 =
    // 0.
    tail = static_cast<uint16_t>((tail + 1) & (capacity - 1));
    return true;
}

bool PlayerSampleRing::Pop(PlayerSample* out) {
    if (Empty()) return false;
    if (out != nullptr) *out = entries[head];
    head = static_cast<uint16_t>((head + 1) & (capacity - 1));
    // Taking the last sample makes head meet tail, which would read as full; the sentinel records
    // empty instead.
    if (head == tail) head = kEmpty;
    return true;
}

void PlayerSampleRing::Attach(PlayerSample* block) {
    entries = block;
    capacity = kCapacity;
    head = kEmpty;
    tail = 0;
}

PlayerSampleRing& PlayerSampleRing_Get() {
    static PlayerSample block[PlayerSampleRing::kCapacity] = {};
    static PlayerSampleRing ring = [] {
        PlayerSampleRing made;
        made.Attach(block);
        return made;
    }();
    return ring;
}

void PointerSlots_Clear18(void* (&slots)[18]) {
    for (void*& slot : slots) slot = nullptr;
}

namespace {

PackageResourceWadsServices g_resourceWads{};

void VisitRegistry(svrContextBase* owner, wadContext* package, const char* className, bool markBusy,
                   int32_t depth) {
    if (owner == nullptr) return;
    // The first owner has depth 0, so depths 0 to 15 are walked. The limit also ends a walk
    // through a registry that contains one of its own ancestors.
    if (depth >= kPackageRegistryDepth) {
        tb::DebugPrintf("Package_VisitResourceWads: registries nested past %d owners are not walked\n",
                        kPackageRegistryDepth);
        return;
    }
    svrForEachComponent(owner->componentBlocks, [&](svrClient* item, svrServerBase*, uint32_t) {
        if (item == nullptr) return;
        const uint8_t type = item->ServerId();
        if (type == kPackageItemOwner) {
            // Only a context carries a registry of its own.
            if (item->IsContext())
                VisitRegistry(static_cast<svrContextBase*>(item), package, className, markBusy, depth + 1);
            return;
        }
        if (type != kPackageItemResource) return;
        // A busy item is left out of this pass even when no mark callback is installed; without a
        // busy callback each resource item is processed.
        if (markBusy && g_resourceWads.busy != nullptr && g_resourceWads.busy(item)) {
            if (g_resourceWads.mark != nullptr) g_resourceWads.mark(item);
            return;
        }
        if (g_resourceWads.process != nullptr) g_resourceWads.process(item, package, className);
    });
}

} // namespace

void PackageResourceWads_SetServices(const PackageResourceWadsServices* services) {
    // The table is copied, so the caller's struct may be a local; null puts back the empty table.
    g_resourceWads = services != nullptr ? *services : PackageResourceWadsServices{};
}

void Package_VisitResourceWads(svrContextBase* owner, wadContext* package) {
    VisitRegistry(owner, package, nullptr, false, 0);
}

void Package_VisitResourceWadsForHero(svrContextBase* owner, wadContext* package) {
    VisitRegistry(owner, package, kPackageHeroClass, false, 0);
}

void Package_VisitResourceWadsOrMark(svrContextBase* owner, wadContext* package) {
    VisitRegistry(owner, package, nullptr, true, 0);
}
