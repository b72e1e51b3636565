// Behaviour events to the UI script's hooks, and the stack of events being delivered.
#include "lua/api/ui/lua_ui.h"

#include "core/system/debug_output.h"
#include "lua/clients/lua_level_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns a UI event into calls of the script hooks named after its id. Both dispatchers take the
// package in slot 0 and hand the event to LuaUI_DeliverEvent, which runs Deliver once per name.
// Each run pushes the event onto the stack held in g_stack and g_depth, calls the hook and pops,
// so a hook that sends another event nests one level deeper and finds its own event on top again
// afterwards.
constinit UiCurrentEvent g_stack[kUiEventStackDepth] = {};
constinit int32_t g_depth = 0;

// One hook of a delivery: the event readable while it runs, `nargs` pushed by `push`.
template <class Push>
void Deliver(LuaClientBase* client, wadContext* package, const UIScriptEvent& event, const char* hook,
             int nargs, Push&& push) {
    // A refused push leaves before pop exists, so the outer delivery's entry is not popped in its
    // place.
    if (!UiEventStack_Push(event)) return;
    // Popped after the scope ran the hook's requests, also when the hook raises.
    struct Pop {
        ~Pop() { UiEventStack_Pop(); }
    } pop;
    if (client == nullptr || client->state == nullptr) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (!LuaPushHookWithLevel(client, package, hook)) return;
    ScopedLuaRequestQueueImmediate scope(client);
    scope.name = hook;
    push(L);
    LuaCallHook(client, nullptr, hook, nargs, top);
}

} // namespace

bool UiEventStack_Push(const UIScriptEvent& event) {
    if (g_depth >= kUiEventStackDepth) {
        tb::DebugPrintf("UI event %u: deliveries nest deeper than %d, refused\n", unsigned(event.id),
                        kUiEventStackDepth);
        return false;
    }
    UiCurrentEvent& entry = g_stack[g_depth++];
    // Copies the words only: text behind a pointer stays the sender's and must outlive the
    // delivery.
    std::memcpy(entry.words, event.args, sizeof entry.words);
    // Bit i of extra marks word i as text, bit 0 being ignored: extra 0x0B gives {0, 1, 0, 1}.
    for (int32_t i = 0; i < 4; ++i) entry.stringWord[i] = i > 0 && (event.extra >> i & 1) != 0 ? 1 : 0;
    return true;
}

void UiEventStack_Pop() {
    if (g_depth > 0) --g_depth;
}

// The entry is overwritten by the next push at its depth, so the pointer holds only during its
// delivery.
const UiCurrentEvent* UiEventStack_Top() {
    return g_depth > 0 ? &g_stack[g_depth - 1] : nullptr;
}

int32_t UiEventStack_Depth() {
    return g_depth;
}

void LuaUI_DeliverEvent(LuaClientBase* client, wadContext* package, const UIScriptEvent& event,
                        int32_t machineIndex) {
    const char* list = EventNameRegistry::Get()->Find(event.id);
    if (machineIndex < 0 && list == nullptr) {
        Deliver(client, package, event, "HandleScripterDefinedEvent", 1,
                [&](lua_State* L) { lua_pushinteger(L, event.id); });
        return;
    }
    // A machine gets no fallback hook: an id without names is dropped.
    if (list == nullptr) return;
    for (const char* name = list; *name != '\0'; name += std::strlen(name) + 1) {
        char hook[96];
        const char* called = name;
        if (machineIndex >= 0) {
            // EVT_PAUSE for machine 3 calls "EVT_PAUSE.3".
            std::snprintf(hook, sizeof hook, "%s.%d", name, machineIndex);
            called = hook;
        }
        Deliver(client, package, event, called, 0, [](lua_State*) {});
    }
}

namespace {

// The slot is read again for every name: a hook may end the UI.
void DeliverToSlot(const UIScriptEvent& event, int32_t machineIndex) {
    wadContext* package = LuaUI_ContextAt(0);
    if (package == nullptr) return;
    LuaUI_DeliverEvent(LuaUI_RunningClient(package), package, event, machineIndex);
}

} // namespace

void UIScriptEvent::DispatchToLua(const UIScriptEvent& event) {
    DeliverToSlot(event, -1);
}

void UIScriptEvent::DispatchToMachine(const UIScriptEvent& event, int32_t machineIndex) {
    // A negative index would select the plain Lua hooks, so it becomes machine 0.
    DeliverToSlot(event, machineIndex < 0 ? 0 : machineIndex);
}
