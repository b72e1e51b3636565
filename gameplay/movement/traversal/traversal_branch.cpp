/*
 * Decides whether a creature's traversal branch may be taken this frame. TraversalBranch_Passes
 * collects the controller's current traversal and the creature's world transform into a view, and
 * TraversalBranch_Test checks that view against the branch record. The cheap tests on move, stick
 * and distance come first, so a failed one spares the visibility and path hooks. A hook that is
 * not installed leaves its own condition met.
 */
#include "gameplay/movement/traversal/traversal_branch.h"

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/move_command.h"
#include "gameplay/movement/traversal/traversal_controller.h"

#include <algorithm>
#include <cmath>

namespace ms {

namespace {

constexpr float kPromptVisibleFraction = 0.075f;
constexpr float kRadToDeg = 57.29577951308232f;

// Result in degrees. Rounding can push the dot of two unit vectors slightly past 1, where acos
// gives NaN, so it is clamped first.
float AngleBetween(Vec4 a, Vec4 b) {
    const Vec4 na = Vec4_Normalize3(a, Vec4_Zero());
    const Vec4 nb = Vec4_Normalize3(b, Vec4_Zero());
    const float dot = std::clamp(Vec4_GetX(Vec4_Dot3(na, nb)), -1.0f, 1.0f);
    return std::acos(dot) * kRadToDeg;
}

// A tolerance of 0 or less switches the test off: 0 accepts 170 degrees, while 45 accepts 45 but
// not 46.
bool Within(float angle, float tolerance) {
    return !(tolerance > 0.0f) || angle <= tolerance;
}

float VisibleFraction(Vec4 point) {
    const TraversalHooks& h = TraversalHooks_Installed();
    return h.visibleFraction != nullptr ? h.visibleFraction(point) : 1.0f;
}

} // namespace

bool TraversalBranch_Test(const dc::tBranch* branch, const TraversalBranchView& view) {
    // The size check must precede the downcast, since a smaller record has no traversal fields to
    // read. This refusal is not subject to Invert.
    if (branch == nullptr || MoveCommand_SizeOfKind(branch->Type) < sizeof(dc::tBranchTraversal))
        return false;
    const auto& b = *static_cast<const dc::tBranchTraversal*>(branch);
    const TraversalHooks& h = TraversalHooks_Installed();
    const uint64_t wanted = b.TraversalMove != nullptr ? b.TraversalMove->MoveName : 0;
    bool match = view.moveHash != 0 && view.moveHash == wanted;
    // Inverting asks for some other traversal, not for none, hence the demand for a valid one.
    if (b.InvertTraversalMove != 0) match = !match && view.valid;
    bool pass = match;
    pass = pass && view.stickIntent >= b.StickIntentGreaterThanEqual &&
           view.stickIntent <= b.StickIntentLessThanEqual;
    // Midpoint of entry and exit; the distance, facing and prompt measures below start from it.
    const Vec4 enter = Vec4_Scale(Vec4_Add(view.exit, view.enter), 0.5f);
    const Vec4 toEnter = Vec4_Sub(enter, view.position);
    if (b.DistanceToTraverseEnter > 0.0f) {
        const float d2 = Vec4_GetX(Vec4_Dot3(toEnter, toEnter));
        pass = pass && d2 < b.DistanceToTraverseEnter * b.DistanceToTraverseEnter;
    }
    const Vec4 direction = Vec4_Normalize3(Vec4_Sub(view.exit, view.enter), Vec4_Zero());
    if (pass && b.OnScreenRequired != 0) {
        Vec4 point = view.exit;
        if (b.OnScreenEndTransform == 0) {
            const Vec4 offset = Vec4_Add(Vec4_Add(Vec4_Scale(view.promptAxes[0], Half(b.PromptOffset.X)),
                                                  Vec4_Scale(view.promptAxes[1], Half(b.PromptOffset.Y))),
                                         Vec4_Scale(view.promptAxes[2], Half(b.PromptOffset.Z)));
            point = Vec4_Add(enter, offset);
        }
        Vec4 cameraForward;
        // A camera that cannot be read counts as looking along; otherwise it must point less than
        // 90 degrees away from the entry-to-exit direction.
        const bool looksAlong = h.cameraForward == nullptr || !h.cameraForward(&cameraForward) ||
                                Vec4_GetX(Vec4_Dot3(cameraForward, direction)) > 0.0f;
        pass = VisibleFraction(point) >= kPromptVisibleFraction && looksAlong;
    }
    // Compared directly with a fraction, so half visible is written 0.5, not 50.
    if (pass && b.OnScreenEndPosRequiredPercent > 0.0f)
        pass = VisibleFraction(view.exit) >= b.OnScreenEndPosRequiredPercent;
    if (pass && b.TraversePathVisible != 0 && h.pathVisible != nullptr) pass = h.pathVisible(view.path);
    pass = pass && Within(AngleBetween(view.forward, toEnter), b.MaxFacingToObjectTolerance) &&
           Within(AngleBetween(view.forward, direction), b.MaxFacingToDirectionTolerance) &&
           Within(AngleBetween(direction, toEnter), b.MaxInFrontOfObjectAngleTolerance);
    // Flips the combined result, so a creature with no traversal passes when Invert is set.
    return b.Invert != 0 ? !pass : pass;
}

bool TraversalBranch_Passes(goSoldier* creature, const dc::tBranch* branch) {
    const TraversalHooks& h = TraversalHooks_Installed();
    if (creature == nullptr || (h.branchRefused != nullptr && h.branchRefused(creature))) return false;
    TraversalBranchView view;
    // Without a controller the view keeps its defaults: hash 0 and not valid.
    if (const TraversalController* controller = TraversalController::Find(creature)) {
        const TraversalCandidate& current = controller->current;
        view.moveHash = current.MoveHash();
        view.valid = current.Valid();
        view.path = current.client;
        view.stickIntent = controller->stickMagnitude;
        view.enter = Mat44_Row(current.entry, 3);
        view.exit = Mat44_Row(current.exit, 3);
        for (int r = 0; r < 3; ++r) view.promptAxes[r] = Mat44_Row(current.entry, r);
    }
    if (creature->gameObject != nullptr) {
        Mat44 world;
        creature->gameObject->transform.GetWorldMatrix(&world);
        view.position = Mat44_Row(world, 3);
        view.forward = Vec4_Neg(Mat44_Row(world, 2));
    }
    return TraversalBranch_Test(branch, view);
}

} // namespace ms
