/*
 * Keeps a stack of named interface cameras and holds its top camera at the front of camera sets 2
 * and 3. Names are resolved through the camera registry, and changes to the stack end in
 * UICamera_Activate, which moves the chosen client to the front of both sets. The same state also
 * holds the fixed UI camera and the camera that renders the world UI through set 0. All of these
 * are raw pointers to clients owned elsewhere, so UICamera_ReleasePackage has to run while a
 * package's cameras still exist. Hooks may be null and are checked before use.
 */
#include "ui/world/ui_cameras.h"

#include "ui/world/world_hooks.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_view.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstring>

namespace {

// A top of -1 means an empty stack. Slots above top are kept null.
constinit UiCameraState g_state{};
// Limits the message about a full stack to one until a push succeeds again.
bool g_fullLogged = false;

camera::View* Set(int32_t index) {
    return camera::GetView(index);
}

// Sets 2 and 3 draw the HUD layers.
void SetUpInterfaceSet(int32_t index, int32_t mask) {
    if (camera::View* view = Set(index)) {
        view->Mask = mask;
        view->Dirty = true;
    }
}

void SetBlendZero(camera::Client* client) {
    const WorldUiHooks& h = WorldUi();
    if (h.setCameraBlend != nullptr) h.setCameraBlend(client, 0);
}

void RemoveFromInterfaceSets(const camera::Client* client) {
    for (int32_t index : {2, 3})
        if (camera::View* view = Set(index)) view->RemoveClient(client);
}

// Compares hashes made without regard to case, so "menub" matches a camera named "MenuB".
bool SameName(const camera::Client* client, uint64_t hash) {
    return client != nullptr && client->nameHash == hash;
}

// A client counts as part of the package if either it or its owner lies in it. Without the hook
// the answer is false and nothing gets released.
bool InPackage(const camera::Client* client, wadContext* package) {
    const WorldUiHooks& h = WorldUi();
    if (client == nullptr || h.inPackage == nullptr) return false;
    return h.inPackage(client, package) || (client->owner != nullptr && h.inPackage(client->owner, package));
}

// Closes the gap: with A, B, C and index 1 the stack becomes A, C, null and top goes from 2 to 1.
// The index must lie within 0..top.
void RemoveAt(int32_t index) {
    for (int32_t i = index; i < g_state.top; ++i) g_state.stack[i] = g_state.stack[i + 1];
    g_state.stack[g_state.top] = nullptr;
    --g_state.top;
}

} // namespace

UiCameraState& UICamera_State() {
    return g_state;
}

void UI_CreateUICamera() {
    const WorldUiHooks& h = WorldUi();
    // The camera is made once and kept, so a later call only sets up the sets and pushes it again.
    // The masks are set even when no camera can be made.
    if (g_state.uiCamera == nullptr && h.makeUiCamera != nullptr) g_state.uiCamera = h.makeUiCamera();
    SetUpInterfaceSet(2, 2);
    SetUpInterfaceSet(3, 8);
    camera::Client* ui = g_state.uiCamera;
    if (ui == nullptr) return;
    SetBlendZero(ui);
    const float fields[4] = {0, 0, 100, 1};
    std::memcpy(g_state.uiCameraFields, fields, sizeof fields);
    // Taken out first, so that a second call doesn't leave the client in a set twice.
    RemoveFromInterfaceSets(ui);
    for (int32_t index : {2, 3})
        if (camera::View* view = Set(index)) view->PushClient(ui, kUiCameraPriority);
}

goGameObject* UICamera_Object() {
    return g_state.uiCamera != nullptr ? g_state.uiCamera->owner : nullptr;
}

// Looks in the given package first, then in the other active ones, and at last takes any entry of
// that hash. A camera in the caller's package therefore wins over one of the same name elsewhere.
// "*" skips the search and gives the current camera of set 0, which may be null.
camera::Client* UICamera_Find(const char* name, wadContext* package) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    if (std::strcmp(name, "*") == 0) {
        camera::View* main = Set(0);
        return main != nullptr ? main->CurrentClient : nullptr;
    }
    const uint64_t hash = StringHash64NoCase(name);
    if (package != nullptr)
        if (goClient* found = CameraRegistry_FindCamera(hash, package))
            return static_cast<camera::Client*>(found);
    if (auto* wads = static_cast<svrMultiContext*>(svrGetServer(kWadServerId))) {
        for (int32_t i = 0; i < wads->activeContexts.count; ++i) {
            auto* each = static_cast<wadContext*>(wads->activeContexts.entries[i]);
            // This one was already searched above.
            if (each == package) continue;
            if (goClient* found = CameraRegistry_FindCamera(hash, each))
                return static_cast<camera::Client*>(found);
        }
    }
    // Else the first entry of that hash, whatever its package.
    return static_cast<camera::Client*>(CameraRegistry_FindCamera(hash, nullptr));
}

void UICamera_Activate(camera::Client* client) {
    if (client == nullptr) return;
    for (int32_t index : {2, 3}) {
        if (camera::View* view = Set(index)) {
            // Removing before pushing moves a client that is already in the set to the front
            // without a duplicate.
            view->RemoveClient(client);
            view->PushClient(client, kUiCameraPriority);
        }
    }
    camera::View* main = Set(0);
    // The blend is left alone when set 0 is already showing this very camera.
    if (main == nullptr || main->CurrentClient != client) SetBlendZero(client);
}

bool UICamera_Push(wadContext* package, const char* name) {
    camera::Client* client = UICamera_Find(name, package);
    if (client == nullptr) return false;
    // top + 1 is the slot to be written, so a stack whose top is the last index refuses the push
    // and stays unchanged.
    if (g_state.top + 1 >= kUiCameraStackSize) {
        if (!g_fullLogged)
            tb::DebugPrintf("UI cameras: the stack is full (%d); '%s' is not pushed\n", kUiCameraStackSize,
                            name);
        g_fullLogged = true;
        return false;
    }
    g_fullLogged = false;
    g_state.stack[++g_state.top] = client;
    UICamera_Activate(client);
    return true;
}

// With a null name the top is popped, otherwise the named camera wherever it stands. The last
// entry is never popped, which leaves a camera to activate afterwards. The name returned belongs
// to the client and is good only while that client lives.
const char* UICamera_Pop(const char* name) {
    // 1.
    if (g_state.top < 1) return nullptr;
    // 2.
    int32_t found = -1;
    if (name == nullptr) {
        found = g_state.top;
    } else {
        const uint64_t hash = StringHash64NoCase(name);
        // Searched from the top down, so of several equal entries the uppermost is taken.
        for (int32_t i = g_state.top; i >= 0 && found < 0; --i)
            if (SameName(g_state.stack[i], hash)) found = i;
    }
    if (found < 0) {
        // Nothing is removed, but the top is still brought back to the front of both sets.
        UICamera_Activate(g_state.stack[g_state.top]);
        return nullptr;
    }
    // 3.
    camera::Client* popped = g_state.stack[found];
    // Done before the new top is activated; otherwise the popped camera would remain in the sets
    // behind it.
    RemoveFromInterfaceSets(popped);
    RemoveAt(found);
    UICamera_Activate(g_state.stack[g_state.top]);
    return popped->name;
}

const char* UICamera_Set(wadContext* package, const char* name) {
    // Resolved before anything is popped, so an unknown name leaves the stack as it was.
    camera::Client* client = UICamera_Find(name, package);
    if (client == nullptr) return nullptr;
    const char* popped = UICamera_Pop(name);
    // Runs when the name isn't on the stack, and makes the new camera replace the top. On a stack
    // of one or none this fails too, and the camera is simply added.
    if (popped == nullptr) popped = UICamera_Pop(nullptr);
    if (g_state.top + 1 < kUiCameraStackSize) {
        g_state.stack[++g_state.top] = client;
        UICamera_Activate(client);
    }
    return popped;
}

void UI_SetWorldUIRender(wadContext* package, const char* name) {
    const WorldUiHooks& h = WorldUi();
    camera::View* main = Set(0);
    // 1.
    if (g_state.worldUiClient != nullptr) {
        // The previous camera is popped before another is pushed, so at most one from here is
        // active at a time.
        if (h.popWorldUiCamera != nullptr) h.popWorldUiCamera();
        g_state.worldUiClient = g_state.worldUiCopy = nullptr;
    }
    // 2.
    camera::Client* found = name != nullptr && name[0] != '\0' ? UICamera_Find(name, package) : nullptr;
    // Set 0 gets mask 1 for a null, empty or unknown name, and 4 only when a camera was found.
    int32_t mask = 1;
    if (found != nullptr) {
        SetBlendZero(found);
        if (h.pushWorldUiCamera != nullptr) h.pushWorldUiCamera(found);
        g_state.worldUiClient = g_state.worldUiCopy = found;
        mask = 4;
    }
    // 3.
    if (main != nullptr) {
        main->Mask = mask;
        main->ListenerMode = 0;
        main->Dirty = true;
    }
}

void UICamera_ReleasePackage(wadContext* package) {
    // 1.
    for (int32_t index : {2, 3}) {
        camera::View* view = Set(index);
        if (view != nullptr && InPackage(view->CurrentClient, package))
            view->RemoveClient(view->CurrentClient);
    }
    // 2.
    for (int32_t i = g_state.top; i >= 0; --i) {
        if (!InPackage(g_state.stack[i], package)) continue;
        RemoveFromInterfaceSets(g_state.stack[i]);
        RemoveAt(i);
    }
    // The top is activated even if it didn't change, since the sets may have lost their current
    // client above.
    if (g_state.top >= 0) UICamera_Activate(g_state.stack[g_state.top]);
    // 3.
    if (InPackage(g_state.worldUiClient, package)) {
        const WorldUiHooks& h = WorldUi();
        if (h.popWorldUiCamera != nullptr) h.popWorldUiCamera();
        g_state.worldUiClient = g_state.worldUiCopy = nullptr;
    }
    // Clearing it lets the next UI_CreateUICamera make a new one.
    if (InPackage(g_state.uiCamera, package)) g_state.uiCamera = nullptr;
}

camera::View* UICamera_GetSecondSet() {
    return Set(3);
}

// Only forgets pointers: it calls no hook, leaves the sets as they are and keeps uiCamera.
void UICamera_Reset() {
    for (int32_t i = 0; i <= g_state.top; ++i) g_state.stack[i] = nullptr;
    g_state.top = -1;
    g_state.worldUiClient = g_state.worldUiCopy = nullptr;
}
