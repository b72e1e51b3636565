// The traversal branches' test: a creature's branch of the traversal type passes while the
// traversal its controller uses this frame is the one the branch names (or, inverted, any other),
// the stick and the creature's place and facing fit it, and the camera sees what the branch
// asks to be seen. Game thread, during the creature's move selection (the controller's current
// traversal lives until the frame's ClearCurrentAll).
//
//   if (!TraversalBranch_Passes(creature, branch)) return kRTraversalFailed;
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goSoldier;
namespace dc {
struct tBranch;
} // namespace dc

namespace ms {

struct TraversalCandidate;

/// What the measures of one traversal branch read off the creature and its current traversal.
struct TraversalBranchView {
    uint64_t moveHash = 0; // the current traversal's move name hash, 0 without one
    bool valid = false;
    const void* path = nullptr; // the traverse path or link client
    float stickIntent = 0.0f;
    Vec4 position = Vec4_Zero();
    Vec4 forward = Vec4_Zero(); // the creature's forward axis (its negated z row)
    Vec4 enter = Vec4_Zero();
    Vec4 exit = Vec4_Zero();
    Vec4 promptAxes[3] = {Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ()}; // the traversal's frame
};

/// The tests of a traversal branch (a record of the traversal type's full size) against the view.
/// Tolerances, the enter distance and the end-position fraction count only when above 0.
bool TraversalBranch_Test(const dc::tBranch* branch, const TraversalBranchView& view);
/// The test over the creature's traversal controller; a creature without one has no traversal
/// (an inverted branch still needs a valid traversal, so it fails too).
bool TraversalBranch_Passes(goSoldier* creature, const dc::tBranch* branch);

} // namespace ms
