/*
 * Keeps the two pointers between a controller and its game object in step, and names the
 * controller kinds.
 */
#include "gameobjects/go_controller.h"

#include "gameobjects/go_game_object.h"

#include <iterator>

namespace {
constexpr const char* kKindNames[] = {"NULL",       "Weapon", "Creature",  "Breakable",     "Effect",
                                      "AnimViewer", "Prop",   "ClonePose", "ChainedObject", "Wildlife"};
// A new kind without a name stops the build here, so the lookup below cannot run past the table.
static_assert(std::size(kKindNames) == kGoControllerKindCount);
} // namespace

const char* goGameObjectController_KindName(int32_t kind) {
    return kind >= 0 && kind < kGoControllerKindCount ? kKindNames[kind] : "?";
}

goGameObjectController::~goGameObjectController() {
    // The object may have been bound to another controller since; its pointer is cleared only
    // while it still names this one.
    if (gameObject != nullptr && gameObject->controller == this) gameObject->controller = nullptr;
}

void goGameObjectController::Bind(goGameObject* object, int32_t controllerKind) {
    gameObject = object;
    if (object != nullptr) object->controller = this;
    flags = 0;
    kind = controllerKind;
}

void goGameObjectController::Unbind() {
    if (gameObject != nullptr && gameObject->controller == this) gameObject->controller = nullptr;
    gameObject = nullptr;
}
