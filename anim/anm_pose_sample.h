// A client's pose looked at ahead of time: the joints' world places as the tree would stand had
// every player been started together and run for a while, with the extracted root motion moving
// the owner, and everything that plays left exactly as it was. The traversal nodes ask where a
// joint is half-way through a move. Main thread, between ticks.
//
//   int32_t joints[2] = {hand, skeleton->zeroJoint};
//   Vec4 at[2];
//   if (anmClient_SampleJointWorlds(client, 0.6f, joints, 2, at)) ...
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class anmClient;

/// World positions of the skeleton's joints with the matrix array evaluated as if each player had
/// started at 0 and advanced `time` seconds at its rate; the root-motion joint's local motion
/// (when the skeleton has one) moves the owner's model matrix for the sample. The players' times,
/// the skeleton's matrices, its float channels, root motion and pose state are put back. False,
/// with nothing written, without a skeleton, matrices, a matrix array or a frame stack, for a
/// joint out of range, or a time that is not finite or negative.
bool anmClient_SampleJointWorlds(anmClient* client, float time, const int32_t* joints, int32_t count,
                                 Vec4* worlds);
