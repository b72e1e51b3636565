// Two small routines the combat code of creatures, AI, arrows, hit volumes and beam attacks
// shares: the directional entry a victim reacts with to an attacker on a given side of it, and
// the empty result a beam attack's cast starts from. Any thread for the pick (the transform
// read takes the caller's main-thread path); the beam result belongs to its attack.
//
//   const DirectionalReactionEntry* entry = attacker->PickDirectionalReaction(victim, false);
//   const DirectionalReactionEntry* side = goSoldier::SelectDirectionalMove(locator, victim, id);
//   victim->ChooseHitReaction(entry != nullptr ? entry->directionKey : nullptr, ...);
//   BeamCastResult_Init(&attack->result);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goGameObject;
class goSoldier;

/// A weighted aim joint of a directional entry: the aim point is the joint whose distance to the
/// aimer times the weight is smallest, blended toward its partner joint (0: none).
struct WeightedAimJoint {
    uint64_t jointHash;
    uint64_t partnerHash;
    float blend; // limited to [0, 1]
    float weight;
};

/// An entry of a creature's directional move table: the key its hit-reaction choice takes for
/// attackers whose angle around it (degrees 0-360) lies from `fromAngle` to `toAngle` (a start
/// above the end runs through 0); the entry's key, its aim joints by aim index and its weighted
/// aim joints.
struct DirectionalReactionEntry {
    const void* directionKey;
    float fromAngle;
    float toAngle;
    uint64_t key = 0;
    const uint64_t* jointNames = nullptr; // name hashes
    uint32_t jointNameCount = 0;
    const WeightedAimJoint* weightedJoints = nullptr;
    uint32_t weightedJointCount = 0;
};

/// A place given relative to a game object: the local transform under the parent of the object's
/// transform node (no object: the local transform is the world one).
struct DirectionalLocator {
    goGameObject* object = nullptr;
    Mat44 local = Mat44_Identity();
};

/// One hit of a physics cast.
struct PhysicsHitRecord {
    Vec4 point;
    Vec4 further[3];
    void* objects[2]; // the first leads to the game object hit
    uint64_t word;
    float value;
    float fraction; // along the cast; 1.0 is no hit
    int16_t indices[2];
    uint8_t byte;
};

/// The leading fields of a beam attack's cast result; the attack's hit list follows them.
struct BeamCastResult {
    goGameObject* object;
    goSoldier* creature;
    PhysicsHitRecord hit;
    int32_t value;
    Vec4 values[2];
    uint8_t secondHitFlag;
    PhysicsHitRecord secondHit;
};

/// Both hits empty: no object or creature, fraction 1.0, indices -1, byte 255, the hit points,
/// the second further vectors, pointers, words, values and the flag byte 0. The first and third
/// further vectors of each hit are left as they are.
BeamCastResult* BeamCastResult_Init(BeamCastResult* result);
