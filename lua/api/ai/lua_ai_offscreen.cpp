// GetCloseOffscreenPosition: a point on the navigation mesh near the camera, to the side of the
// view, where a creature can appear unseen.
#include "lua/api/ai/lua_ai.h"

#include "core/math/geometry.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "nav/wyp_nav_query.h"

#include <cmath>

namespace {

constexpr float kSideAngle = 0.523599f; // 30 degrees
// Bounds the halving loop for huge distances. Rounds 0 to 64 are allowed, enough to bring anything
// up to 2^65 down to 1, so ordinary distances end on the b > 1 test instead.
constexpr int32_t kMaxHalvings = 64;

void Horizontal(float v[3]) {
    v[1] = 0.0f;
}
// Left squared, since the results are only compared with each other.
float Distance2(const float a[3], const float b[3]) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// An installed service replaces the navigation query entirely; its refusal is final and the query
// is not tried after it.
bool Accepts(const float point[3], float out[3]) {
    const LuaAIServices& services = LuaAIServices_Get();
    if (services.nearestNavPoint != nullptr) return services.nearestNavPoint(point, out);
    wypNavQuery query;
    const wypNavQueryFilter filter;
    const NavMeshLocation found = query.FindNearestPoint(Vec4_Set(point[0], point[1], point[2], 1.0f),
                                                         Vec4_Set(0.5f, 2.0f, 0.5f, 0.0f), filter);
    // Polygon 0 means nothing was found near the point, and out is left as it was.
    if (found.polygon == 0) return false;
    out[0] = found.x, out[1] = found.y, out[2] = found.z;
    return true;
}

void Position(goSoldier* creature, float out[3]) {
    Vec4 at;
    creature->GetWorldPosition(&at);
    out[0] = Vec4_GetX(at), out[1] = Vec4_GetY(at), out[2] = Vec4_GetZ(at);
}

// A missing or non-vector field leaves out untouched, so the caller's default stands. The value is
// copied into v before the pop, which keeps the stack level between fields.
bool VectorField(lua_State* L, int table, const char* key, float out[3]) {
    lua_getfield(L, table, key);
    float v[4];
    const bool found = LuaToVector(L, -1, v);
    lua_pop(L, 1);
    if (found) out[0] = v[0], out[1] = v[1], out[2] = v[2];
    return found;
}

} // namespace

// Tries six points around the anchor at the full distance, then at half of it, and so on while the
// distance exceeds 1. A distance of 10 tests 10, 5, 2.5 and 1.25, at most 24 points, and the
// widest ring with an accepted point wins.
bool LuaAI_OffscreenSearch(const float anchor[3], const float side[3], const float player[3], float distance,
                           float out[3]) {
    // Infinity stays infinite however often it is halved, and would only produce points that are
    // not finite.
    if (!std::isfinite(distance)) return false;
    const float c = std::cos(kSideAngle), s = std::sin(kSideAngle);
    // The side rotated about the vertical by +30 and -30 degrees.
    const float d1[3] = {side[0] * c + side[2] * s, 0.0f, -side[0] * s + side[2] * c};
    // For a side of (1, 0, 0), d1 is about (0.866, 0, -0.5) and d2 about (0.866, 0, 0.5). The
    // height is zero in both, so the points built from them keep the anchor's height.
    const float d2[3] = {side[0] * c - side[2] * s, 0.0f, side[0] * s + side[2] * c};
    float b = distance;
    for (int32_t halving = 0; b > 1.0f && halving <= kMaxHalvings; ++halving, b *= 0.5f) {
        float p1[3], p2[3];
        for (int i = 0; i < 3; ++i) {
            p1[i] = anchor[i] + b * d1[i];
            p2[i] = anchor[i] + b * d2[i];
        }
        // On a tie the second point counts as the nearer one.
        const bool firstNearer = Distance2(p1, player) < Distance2(p2, player);
        const float* near = firstNearer ? p1 : p2;
        const float* far = firstNearer ? p2 : p1;
        float tests[6][3];
        for (int i = 0; i < 3; ++i) {
            // Halfway between the two points lies straight along the side, about 0.866 b from the
            // anchor when the side is a horizontal unit vector.
            const float mid = 0.5f * (p1[i] + p2[i]);
            tests[0][i] = near[i];
            tests[1][i] = mid;
            tests[2][i] = far[i];
            // Mirrored through the anchor, the far one first.
            tests[3][i] = 2.0f * anchor[i] - far[i];
            tests[4][i] = 2.0f * anchor[i] - mid;
            tests[5][i] = 2.0f * anchor[i] - near[i];
        }
        // The array order is the priority: the player's nearer point first, then the middle and
        // the far one, and the opposite side of the anchor only after those.
        for (const auto& point : tests)
            if (Accepts(point, out)) return true;
    }
    return false;
}

int LuaAIGetCloseOffscreenPosition(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    if (!lua_istable(L, 2)) luaL_argerror(L, 2, "Function table missing.");
    goSoldier* creature = ai->creature;
    float target[3] = {0.0f, 0.0f, 0.0f}, fallback[3] = {0.0f, 0.0f, 0.0f}, self[3] = {0.0f, 0.0f, 0.0f};
    if (creature != nullptr) Position(creature, self);
    // Without a targetPosition the target stays at the origin.
    VectorField(L, 2, "targetPosition", target);
    if (!VectorField(L, 2, "fallbackPosition", fallback))
        fallback[0] = self[0], fallback[1] = self[1], fallback[2] = self[2];
    lua_getfield(L, 2, "distanceFromCamera");
    // Anything that is not a number becomes 0, which fails the distance test below and returns the
    // fallback.
    const float distance = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    lua_getfield(L, 2, "useAIPositionForTesting");
    const bool useSelf = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);

    float result[3] = {fallback[0], fallback[1], fallback[2]};
    const LuaAIServices& services = LuaAIServices_Get();
    Mat44 camera;
    goPlayer* player = goPlayer_Current();
    goSoldier* hero = player != nullptr ? player->creature : nullptr;
    // Without a camera or a player there is no view to hide from: the fallback stands.
    if (distance > 1.0f && hero != nullptr && services.cameraWorld != nullptr &&
        services.cameraWorld(&camera)) {
        float heroAt[3];
        Position(hero, heroAt);
        // The anchor stands under or over the camera at the player's height, so points are sought
        // on the player's level and not up at the camera.
        const float anchor[3] = {Vec4_GetX(camera.r[3]), heroAt[1], Vec4_GetZ(camera.r[3])};
        float view[3] = {-Vec4_GetX(camera.r[2]), -Vec4_GetY(camera.r[2]), -Vec4_GetZ(camera.r[2])};
        // Flattening comes before normalising; the other order would leave a tilted view shorter
        // than one unit, and the projection below relies on unit length.
        Horizontal(view);
        Float3_Normalise(view);
        const float* from = useSelf ? self : target;
        const float v[3] = {from[0] - anchor[0], from[1] - anchor[1], from[2] - anchor[2]};
        const float f = v[0] * view[0] + v[1] * view[1] + v[2] * view[2];
        float side[3];
        if (f != 0.0f) {
            // Taking away the part along the view leaves the sideways part. With v (3, 0, 4) and
            // view (0, 0, 1), f is 4 and side is (3, 0, 0).
            for (int i = 0; i < 3; ++i) side[i] = v[i] - f * view[i];
        } else {
            // P x D, P the player's position.
            side[0] = heroAt[1] * view[2] - heroAt[2] * view[1];
            side[1] = heroAt[2] * view[0] - heroAt[0] * view[2];
            side[2] = heroAt[0] * view[1] - heroAt[1] * view[0];
        }
        Float3_Normalise(side);
        // The search writes to its own array, so the fallback already in result is replaced only
        // on success.
        float found[3];
        if (LuaAI_OffscreenSearch(anchor, side, heroAt, distance, found))
            result[0] = found[0], result[1] = found[1], result[2] = found[2];
    }
    LuaPushVector(L, result);
    return 1;
}
