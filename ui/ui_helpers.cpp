/*
 * Small helpers between the interface and its scripts. They turn Lua arguments into a notification
 * subject and kind, look up a variable of a UI machine by name, and keep the scissor rectangle and
 * the vendor flag in the shared UiFrameState, so a value set here is what other readers of that
 * state see. The list test looks at nodes without changing the list.
 */
#include "ui/ui_helpers.h"

#include "core/memory/pooled_list.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_multi_context.h"
#include "lua/lua_string_hash.h"
#include "resources/wad_context.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_neighbours.h"
#include "ui/ui_notification.h"

#include "lua/lua_api.h"
#include <strings.h>

UiNotificationArgs UINotification_ReadArgs(lua_State* L) {
    // The type test keeps lua_tostring off numbers, which it would convert in place on the stack.
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    int32_t kind = kNotificationNone;
    // An unknown kind name returns before the second argument is read, so it raises no Lua error
    // whatever that argument holds.
    if (!UINotification_KindFromName(name, &kind)) return UiNotificationArgs{0, kNotificationNone};
    switch (kind) {
    case kNotificationRune:
        return UiNotificationArgs{uint64_t(int64_t(luaL_checkinteger(L, 2))), kind};
    case kNotificationQuest:
        return UiNotificationArgs{StringHash64NoCase(luaL_checkstring(L, 2)), kind};
    default:
        return UiNotificationArgs{LuaCheckStringHash(L, 2), kind};
    }
}

int32_t UI_QueryMachineValue(const char* machine, const char* state, const char* variable, void* out,
                             int32_t column) {
    const UiNeighbourHooks& n = UiNeighbours();
    if (UiAsk(n.luaUiQuery, eUiSeam::kLuaUi, false, machine, state, variable, out, column)) return kUiValue64;
    auto* wads = static_cast<svrMultiContext*>(svrGetServer(kWadServerId));
    if (wads == nullptr || machine == nullptr) return kUiValueNone;
    for (int32_t i = 0; i < wads->activeContexts.count; ++i) {
        auto* package = static_cast<wadContext*>(wads->activeContexts.entries[i]);
        for (PooledListNode* node = UI_NextMachineNode(package, nullptr); node != nullptr;
             node = UI_NextMachineNode(package, node)) {
            auto* client = static_cast<svrClient*>(node->value);
            const char* name =
                UiAsk(n.machineName, eUiSeam::kBehaviourClients, static_cast<const char*>(nullptr), client);
            // The first machine whose name matches ends the search, even when its answer is
            // kUiValueNone; later packages are not asked.
            if (name != nullptr && strcasecmp(name, machine) == 0)
                return UiAsk(n.queryVariable, eUiSeam::kBehaviourClients, kUiValueNone, client, state,
                             variable, out, column);
        }
    }
    return kUiValueNone;
}

void UI_SetScissorRect(float left, float right, float top, float bottom) {
    float* r = UI_FrameState().scissor;
    r[0] = left;
    r[1] = right;
    r[2] = top;
    r[3] = bottom;
}

const float* UI_ScissorRect() {
    return UI_FrameState().scissor;
}

void UI_SetInVendor(bool inVendor) {
    UI_FrameState().inVendor = inVendor;
}

bool UI_InVendor() {
    return UI_FrameState().inVendor;
}

bool UI_ListHeadInPackage(const PooledListNode* list, bool (*inPackage)(const void* address, void* user),
                          void* user) {
    if (list == nullptr || list->next == nullptr || list->next == list) return false;
    const PooledListNode* first = list->next;
    if (inPackage(first, user)) return true;
    // The list is circular, so with one node first->next is the list head itself, which must not
    // be tested as a node.
    return first->next != list && inPackage(first->next, user);
}
