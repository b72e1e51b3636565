/*
 * Holds two borrowed record pointers and a callback for the character effects, and answers
 * joint-to-region queries from the mappings pointer. LoadCharacterFxJointMappings or
 * CharacterFx_SetJointMappings has to store a record first; until then a query answers RegionNone.
 * The record must stay loaded while it is stored, because nothing here copies or owns it.
 */
#include "gameobjects/creatures/go_character_fx.h"

#include "framework/schema/schema_types.h"
#include "resources/wad_context.h"

namespace {

constinit const dc::tCharacterFxJointMappings* g_mappings = nullptr;
constinit const dc::tCharacterFxNeighbors* g_neighbors = nullptr;
using SeverReset = void (*)(goSoldier*);
constinit SeverReset g_severReset = nullptr;

} // namespace

const dc::tCharacterFxJointMappings* FindCharacterFxJointMappings() {
    return static_cast<const dc::tCharacterFxJointMappings*>(
        Wad_FindAssetByName("CharacterFX_JointMappings", nullptr, kCharacterFxJointMappingsType));
}

bool LoadCharacterFxJointMappings() {
    g_mappings = FindCharacterFxJointMappings();
    return g_mappings != nullptr;
}

void CharacterFx_SetJointMappings(const dc::tCharacterFxJointMappings* mappings) {
    g_mappings = mappings;
}

const dc::tCharacterFxJointMappings* CharacterFx_JointMappings() {
    return g_mappings;
}

int32_t CharacterFx_RegionOfJoint(uint64_t jointNameHash, bool front, bool left) {
    if (g_mappings == nullptr) return RegionNone;
    const dc::tCharacterFxJointMapping* rows = g_mappings->JointMappings.Data();
    const uint32_t count = g_mappings->JointMappings.Count();
    if (rows == nullptr) return RegionNone;
    // The first row with the joint's hash decides; a later row for the same joint is not reached,
    // even when the first one's region is refused below.
    for (uint32_t i = 0; i < count; ++i) {
        if (rows[i].JointName != jointNameHash) continue;
        const dc::tCharacterFxJointMapping& m = rows[i];
        // With front false and left true this reads BackLeftRegionID; an id of 23 or -1 found
        // there becomes RegionNone.
        const int32_t region = front ? (left ? m.FrontLeftRegionID : m.FrontRightRegionID)
                                     : (left ? m.BackLeftRegionID : m.BackRightRegionID);
        return region >= 0 && region < kCharacterFxRegionCount ? region : RegionNone;
    }
    return RegionNone;
}

void CharacterFx_SetNeighbors(const dc::tCharacterFxNeighbors* neighbors) {
    g_neighbors = neighbors;
}

const dc::tCharacterFxNeighbors* CharacterFx_Neighbors() {
    return g_neighbors;
}

void CharacterFx_InstallSeverReset(void (*reset)(goSoldier* creature)) {
    g_severReset = reset;
}

void CharacterFx_ResetSeveredParts(goSoldier* creature) {
    if (g_severReset != nullptr) g_severReset(creature);
}
