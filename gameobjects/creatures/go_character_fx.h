// The character-effect joint mappings: the "CharacterFX_JointMappings" record maps skeleton
// joints (by name hash) to the body regions that mud, snow, blood, fire and the other marks are
// drawn on, one region for each of the four front/back, left/right quarters. A hit finds its
// region through it. Main thread.
//
//   LoadCharacterFxJointMappings();                       // with the packages loaded
//   const int32_t region = CharacterFx_RegionOfJoint(joint, /*front*/ true, /*left*/ false);
#pragma once

#include <cstdint>

class goSoldier;

namespace dc {
struct tCharacterFxJointMappings;
struct tCharacterFxNeighbors;
} // namespace dc

enum eCharacterFxRegionIds : int32_t {
    RegionNone = 0,
    RightBackLeg = 1,
    LeftBackLeg = 2,
    RightBack = 3,
    LeftBack = 4,
    Head = 5,
    RightBackUpperArm = 6,
    RightBackLowerArm = 7,
    LeftBackUpperArm = 8,
    LeftBackLowerArm = 9,
    LeftFrontLeg = 10,
    RightFrontLeg = 11,
    LeftChest = 12,
    RightChest = 13,
    LeftFrontUpperArm = 14,
    LeftFrontLowerArm = 15,
    RightFrontUpperArm = 16,
    RightFrontLowerArm = 17,
    Weapon = 18,
    Snowfall = 19,
    Mud = 20,
    FrontAbdomen = 21,
    BackAbdomen = 22,
    kCharacterFxRegionCount = 23,
};

constexpr int32_t kCharacterFxJointMappingsType = 282;
constexpr int32_t kCharacterFxNeighborsType = 284;

/// The record in the current package context (and its dependencies), or null.
const dc::tCharacterFxJointMappings* FindCharacterFxJointMappings();
/// Stores FindCharacterFxJointMappings' answer (null when absent); whether it was found.
bool LoadCharacterFxJointMappings();
/// Stores a record found elsewhere (null forgets it).
void CharacterFx_SetJointMappings(const dc::tCharacterFxJointMappings* mappings);
const dc::tCharacterFxJointMappings* CharacterFx_JointMappings();
/// The region of a joint's quarter; RegionNone without the record, for a joint it does not map
/// or for a region id outside 0-22.
int32_t CharacterFx_RegionOfJoint(uint64_t jointNameHash, bool front, bool left);

/// The "CharacterFX_Neighbors" record (pairs of regions with the share one passes to the other),
/// stored by the game's start-up; null forgets it.
void CharacterFx_SetNeighbors(const dc::tCharacterFxNeighbors* neighbors);
const dc::tCharacterFxNeighbors* CharacterFx_Neighbors();

/// What hides a creature's severed parts again as it is reset (the hit pipeline installs it; null:
/// nothing), and the call the reset makes.
void CharacterFx_InstallSeverReset(void (*reset)(goSoldier* creature));
void CharacterFx_ResetSeveredParts(goSoldier* creature);
