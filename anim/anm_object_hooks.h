// What the game objects reach of animation through their seams: skeletons made from template
// records in their context's pools, the skeleton's operations, the animation client's reset and
// the start animation. The animation server installs them when it is made. Main thread.
#pragma once

class goGameObject;

/// The start animation: the index and summed start time of the object and its owners; a
/// non-zero time plays on every data animator (at most 512 players) and sets the tree's
/// normalised time to start time ÷ the longest clip; a zero time plays without players.
void goGameObject_PlayStartAnimation(goGameObject* object);
/// Installs (or removes) the game objects' animation operations.
void anmObjectHooks_Install(bool install);
/// The joint look-ups by name and the world-matrix writes that breakables, props, chains and
/// ziplines use (anm_object_joints.cpp); part of anmObjectHooks_Install.
void anmObjectJoints_Install(bool install);
