// The full-body IK kit as the look-at stage and the creature rig call it (`humanik::`): a
// character, its state (the joint rotations the solve turns), an effector set and a property
// set. Each effector holds a translation, a rotation quaternion (x, y, z, w), a scale and four
// weight channels (0 to 3, each clamped to 0..1); the set holds one solve-step mask.
//
// The solve turns the chest-end and head joints of the character state from their animated
// rotations toward their effectors' rotations by the effectors' channel 1 (rotation reach) and
// leaves the hips where the animation put them; a mask of 0 solves nothing. Effector reads and
// writes and the mask are direct accesses: callers hold a ScopedControlWord around them. The
// weight setters and the solve set the word themselves.
//
//   humanik::ScopedControlWord word;
//   humanik::SetEffectorRotation(effectors, humanik::HeadEffector, q);
//   humanik::SetEffectorWeight(effectors, humanik::HeadEffector, 1, 0.5f);
//   humanik::Solve(character, state, effectors, properties);
#pragma once

#include "shim/humanik/control_word.h"

#include <cstdint>

namespace humanik {

/// Effector identifiers in the kit's numbering (ids 0 to kEffectorCount - 1 exist).
enum EffectorId : int32_t {
    HipsEffector = 0,
    ChestEndEffector = 10,
    HeadEffector = 15,
};
constexpr int32_t kEffectorCount = 32;
constexpr int32_t kWeightChannels = 4;

/// The joints of a character state the solve reads or writes.
enum JointId : int32_t { HipsJoint = 0, ChestEndJoint = 1, HeadJoint = 2 };
constexpr int32_t kJointCount = 3;

struct Character;
struct CharacterState;
struct EffectorSetState;
struct PropertySetState;

/// Null when out of memory; every destroy takes null.
Character* CreateCharacter();
void DestroyCharacter(Character* character);
CharacterState* CreateCharacterState(const Character* character);
void DestroyCharacterState(CharacterState* state);
EffectorSetState* CreateEffectorSetState(const Character* character);
void DestroyEffectorSetState(EffectorSetState* effectors);
PropertySetState* CreatePropertySetState(const Character* character);
void DestroyPropertySetState(PropertySetState* properties);

/// The animated rotation of a joint (the solve's start) and the rotation after the solve.
void SetJointRotation(CharacterState* state, JointId joint, const float rotation[4]);
void GetJointRotation(const CharacterState* state, JointId joint, float out[4]);

/// Direct effector access; ids outside the set read zeros and write nothing.
void GetEffectorTranslation(const EffectorSetState* effectors, int32_t id, float out[4]);
void GetEffectorRotation(const EffectorSetState* effectors, int32_t id, float out[4]);
void GetEffectorScale(const EffectorSetState* effectors, int32_t id, float out[4]);
void SetEffectorTranslation(EffectorSetState* effectors, int32_t id, const float value[4]);
void SetEffectorRotation(EffectorSetState* effectors, int32_t id, const float value[4]);
void SetEffectorScale(EffectorSetState* effectors, int32_t id, const float value[4]);
void SetSolvingStepMask(EffectorSetState* effectors, uint32_t mask);

/// One weight channel (0 to 3) of an effector, clamped to 0..1 (NaN reads 0).
void SetEffectorWeight(EffectorSetState* effectors, int32_t id, int32_t channel, float value);
float GetEffectorWeight(const EffectorSetState* effectors, int32_t id, int32_t channel);

/// One solve of the character state toward the effector set; false (nothing solved) when a
/// handle is null.
bool Solve(const Character* character, CharacterState* state, EffectorSetState* effectors,
           const PropertySetState* properties);

} // namespace humanik
