// What the game objects reach of animation through their seams: skeletons made from template
// records in their context's pools, the skeleton's operations, the animation client's reset and
// the start animation. The animation server installs them when it is made. Main thread.
#pragma once

#include <cstdint>

class goGameObject;

/// The start animation: the index and summed start time of the object and its owners; a
/// non-zero time plays on every data animator (at most 512 players) and sets the tree's
/// normalised time to start time ÷ the longest clip; a zero time plays without players.
void goGameObject_PlayStartAnimation(goGameObject* object);
/// A data component's values bound to the data animators of its object's animation client whose
/// slot lies in [first, first + count): multi-samples (kinds 2-5, 7) attach to the values; an AI
/// graph connector (kind 10) writes its channel 0 there, bytes / 4 values, and starts the set's
/// first animation. Other kinds are left alone. True when any animator was bound.
bool anmBindDataAnimators(goGameObject* object, uint16_t first, uint16_t count, void* values, uint32_t bytes);
/// Installs (or removes) the game objects' animation operations.
void anmObjectHooks_Install(bool install);
/// The joint look-ups by name and the world-matrix writes that breakables, props, chains and
/// ziplines use (anm_object_joints.cpp); part of anmObjectHooks_Install.
void anmObjectJoints_Install(bool install);
/// The clip, player time and weapon-channel sampling the weapon trails read
/// (anm_weapon_trail.cpp); part of anmObjectHooks_Install.
void anmWeaponTrail_Install(bool install);
