/*
 * Looks up comparison operator text and turns two random draws into a unit direction.
 */
#include "script/weapon_nodes/node_helpers.h"

#include "core/math/ranmar.h"

#include <cmath>

const char* Comparison_KindName(uint8_t kind) {
    static constexpr const char* kNames[] = {"==", "!=", "<", "<=", ">", ">="};
    return kind < 6 ? kNames[kind] : nullptr;
}

Vec4 Ranmar_RandomUnitVectorFrom(RanmarState* state) {
    const float u1 = Ranmar::Next(state);
    const float u2 = Ranmar::Next(state);
    const float z = 2.0f * u1 - 1.0f;
    // The clamp at 0 keeps rounding near z = -1 or 1 from giving sqrt a negative argument.
    const float r = std::sqrt(std::fmax(1.0f - z * z, 0.0f));
    const float a = 6.2831855f * u2;
    return Vec4_Set(r * std::cos(a), std::fabs(r * std::sin(a)), z, 0.0f);
}

void Ranmar_RandomUnitVector(Vec4* out) {
    *out = Ranmar_RandomUnitVectorFrom(Ranmar_Global());
}
