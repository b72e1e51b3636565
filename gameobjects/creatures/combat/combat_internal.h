// Small helpers the combat pass's files share.
#pragma once

#include "core/math/vec4.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"

namespace combat_detail {

inline float Dot(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
/// The soldier that is the object's creature controller, or null.
inline goSoldier* SoldierOf(goGameObject* object) {
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerCreature)
        return nullptr;
    return dynamic_cast<goSoldier*>(object->controller);
}

} // namespace combat_detail
