// What the sound server calls in modules and parts not built yet. Each seam does nothing but
// count; app/seams.cpp lists this table under its owners.
#pragma once

#include <cstdint>

enum class eSoundSeam : uint8_t {
    kEmitters_Create,             // the pooled emitters' creation hooks, when none are installed
    kAnimation_PlayerRate,        // the owner's animation player rate
    kPhysics_SecondaryBodyFrames, // the secondary world's last body-added and body-removed frames
    kCinematicMode,               // the flag SetCinematicModeRequest sets
    kLevel_Curves,                // a curve object by name and its nearest-point query
    kModel_SlotVisibility,        // whether the owner's model shows the emitter's slot ("visible")
    kCreatures_Player,            // the player's position and health
    kCreatures_Momentum,          // the creature data's "Momentum"
    kCamera_Position,
    kZones_Search,       // the containing-zone overrides
    kPhysics_PointQuery, // volumes containing a point, with their blend values
    kPhysics_Overlaps,   // the secondary world's overlaps (512 hits)
    kPhysics_RayTest,    // the player-filter ray test
    kRegions_Resolve,    // a volume's key in its package's registries
    kCreatures_PlayerController,
    kPortal_PositionalCurve, // a portal's curve and its nearest point to the listener
    kEffects_Wind,           // the wind settings' global direction and strength
    kCreatures_Target,       // a creature's targeting record (its current target's handle)
    kVoiceOver_Registry,     // the voice-over subtitle registry's playing instances
    kCount
};

void SoundSeam(eSoundSeam seam);
uint64_t SoundSeam_CallCount(eSoundSeam seam);
const char* SoundSeam_Name(eSoundSeam seam);
