// The interface's cameras. Camera sets are the camera views (gameplay/camera/camera_view.h): set 0
// the main view (layer mask 1, or 4 while world-UI rendering is on), set 2 the HUD (mask 2), set 3
// the second HUD layer (mask 8). "UICam" is made at start-up and is the current camera of sets 2
// and 3; menus push and pop named cameras on a stack of 16 whose last entry never pops. Main
// thread.
//
//   UI_CreateUICamera();                          // UI_StartUp, through createUiCamera
//   UICamera_Push(package, "CAM_Inventory");      // the Lua "PushCamera"
//   UICamera_Pop("CAM_Inventory");                // the Lua "PopCamera"
#pragma once

#include <cstdint>

class wadContext;
class goGameObject;

namespace camera {
class Client;
class View;
} // namespace camera

constexpr int32_t kUiCameraStackSize = 16;
constexpr int32_t kUiCameraPriority = 9;

struct UiCameraState {
    camera::Client* uiCamera = nullptr;
    float uiCameraFields[4] = {0, 0, 100, 1};
    camera::Client* stack[kUiCameraStackSize] = {};
    int32_t top = -1;
    camera::Client* worldUiClient = nullptr;
    camera::Client* worldUiCopy = nullptr; // what the render code reads
};
UiCameraState& UICamera_State();

/// "UICam" made once (through the makeUiCamera hook) and pushed on sets 2 and 3 with priority 9;
/// the two sets get their masks.
void UI_CreateUICamera();
/// The UICam object (the uiCameraObject neighbour), or null.
goGameObject* UICamera_Object();
/// "*": the current camera of set 0; else the named camera of the package, or of each loaded
/// package in load-slot order.
camera::Client* UICamera_Find(const char* name, wadContext* package);
void UICamera_Activate(camera::Client* client);
/// False for a name no camera carries, and (logged) for a 17th entry.
bool UICamera_Push(wadContext* package, const char* name);
/// The popped camera's name, or null (one entry or none on the stack; a name not on it).
const char* UICamera_Pop(const char* name);
const char* UICamera_Set(wadContext* package, const char* name);
void UI_SetWorldUIRender(wadContext* package, const char* name);
void UICamera_ReleasePackage(wadContext* package);
camera::View* UICamera_GetSecondSet();
/// The stack emptied and the world-UI client cleared ("UICam" stays).
void UICamera_Reset();
