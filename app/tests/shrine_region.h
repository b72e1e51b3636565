// Where the game camera (camera view 1) draws the sample's shrine, and its walking bodies, for the
// checks that read their pixels.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameplay/camera/camera_view.h"

#include <algorithm>
#include <array>
#include <vector>

namespace apptest {

/// The box of the shrine's ring at `at` and of its static set's two rings (x -1.5 and 1 at z 20),
/// each reaching 0.93 from its centre in x and z and 0.28 in y, where view 1 projects it, a few
/// pixels wider on each side: x0, x1, y0, y1 as fractions of the frame, y down. False (and `out`
/// untouched) without a game camera view.
inline bool ShrineRingsRegion(const float at[3], float out[4]) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || view->CurrentClient == nullptr) return false;
    float r[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    const float lo[3] = {std::min(at[0], -1.5f) - 0.93f, at[1] - 0.28f, std::min(at[2], 20.0f) - 0.93f};
    const float hi[3] = {std::max(at[0], 1.0f) + 0.93f, at[1] + 0.28f, std::max(at[2], 20.0f) + 0.93f};
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4 p = view->WorldToScreenPoint(Vec4_Set((corner & 1) != 0 ? hi[0] : lo[0],
                                                         (corner & 2) != 0 ? hi[1] : lo[1],
                                                         (corner & 4) != 0 ? hi[2] : lo[2], 1.0f));
        r[0] = std::min(r[0], Vec4_GetX(p)), r[1] = std::max(r[1], Vec4_GetX(p));
        r[2] = std::min(r[2], Vec4_GetY(p)), r[3] = std::max(r[3], Vec4_GetY(p));
    }
    for (int i = 0; i < 4; ++i) out[i] = std::clamp(r[i] + (i % 2 == 0 ? -0.01f : 0.01f), 0.0f, 1.0f);
    return true;
}

/// The player's creature's object, the hero (null without a player).
inline goGameObject* SampleHero() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr && player->creature != nullptr ? player->creature->gameObject : nullptr;
}

/// Where view 1 draws each of `bodies` (walkers: the hero, the shrine), whatever their pose: a
/// box about each object's place, 0.7 to its sides and behind it (+z), from just under its feet to
/// above its head, and `ahead` in front (-z: its walk carries its body forward from its place until
/// the cycle loops). x0, x1, y0, y1 as fractions of the frame, y down; a body the view does not
/// see has none, nor has a null one.
inline std::vector<std::array<float, 4>> WalkingBodyRegions(const std::vector<goGameObject*>& bodies,
                                                            float ahead = 1.9f) {
    std::vector<std::array<float, 4>> out;
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || view->CurrentClient == nullptr) return out;
    for (goGameObject* body : bodies) {
        if (body == nullptr) continue;
        Mat44 world;
        body->transform.GetWorldMatrix(&world);
        if (view->IsSphereCulledWorld(Mat44_Transform(Vec4_Set(0.0f, 1.0f, -0.6f, 1.0f), world), 2.0f))
            continue;
        float r[4] = {1.0f, 0.0f, 1.0f, 0.0f};
        for (int corner = 0; corner < 8; ++corner) {
            const Vec4 local = Vec4_Set((corner & 1) != 0 ? 0.7f : -0.7f, (corner & 2) != 0 ? 2.1f : -0.1f,
                                        (corner & 4) != 0 ? -ahead : 0.7f, 1.0f);
            const Vec4 p = view->WorldToScreenPoint(Mat44_Transform(local, world));
            r[0] = std::min(r[0], Vec4_GetX(p)), r[1] = std::max(r[1], Vec4_GetX(p));
            r[2] = std::min(r[2], Vec4_GetY(p)), r[3] = std::max(r[3], Vec4_GetY(p));
        }
        std::array<float, 4> box{};
        for (int i = 0; i < 4; ++i)
            box[size_t(i)] = std::clamp(r[i] + (i % 2 == 0 ? -0.01f : 0.01f), 0.0f, 1.0f);
        out.push_back(box);
    }
    return out;
}

/// The sample's shrine turned half about y where it stands, and back: a check that looks at the
/// shrine from lower z, the level's sunlit side, turns it so that its walk carries its body away
/// from the view (its front is -z) rather than in front of what it looks at.
struct ShrineTurnedAway {
    goGameObject* shrine = nullptr;
    Mat44 local = Mat44_Identity();
    void Turn(goGameObject* object) {
        if (shrine != nullptr || object == nullptr) return;
        shrine = object;
        local = object->transform.local;
        Mat44 turned = local;
        for (int row = 0; row < 3; row += 2) turned.r[row] = Vec4_Sub(Vec4_Zero(), local.r[row]);
        Place(turned);
    }
    void Back() {
        if (shrine == nullptr) return;
        Place(local);
        shrine = nullptr;
    }

private:
    void Place(const Mat44& m) {
        shrine->transform.local = m;
        (void)TransformGeneration_Advance();
        shrine->transform.node.MarkChanged();
    }
};

/// The walking bodies' regions in view 1 now (the hero's and the shrine's), as a check's record
/// keeps them: pixels inside change with the walk from one frame to the next.
struct WalkingBodyBoxes {
    uint32_t count = 0;
    float boxes[2][4] = {};
    bool Contains(float fx, float fy) const {
        for (uint32_t i = 0; i < count && i < 2; ++i)
            if (fx >= boxes[i][0] && fx <= boxes[i][1] && fy >= boxes[i][2] && fy <= boxes[i][3]) return true;
        return false;
    }
};
inline WalkingBodyBoxes WalkingBodiesInView(goGameObject* shrine) {
    WalkingBodyBoxes out;
    for (const std::array<float, 4>& box : WalkingBodyRegions({SampleHero(), shrine}))
        if (out.count < 2) std::copy(box.begin(), box.end(), out.boxes[out.count++]);
    return out;
}

} // namespace apptest
