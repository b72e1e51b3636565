// What the sound server calls in modules and parts not built yet. Each seam does nothing but
// count; app/seams.cpp lists this table under its owners.
#pragma once

#include <cstdint>

enum class eSoundSeam : uint8_t {
    kEmitters_Create,             // the music, 16 ambience-bed and 32 pooled emitters
    kAnimation_ClientArray,       // the animation server's clients and their frame events
    kPhysics_SecondaryBodyFrames, // the secondary world's last body-added and body-removed frames
    kListener_Update,
    kContexts_ClientUpdates, // portal, position and graph clients; the emitter update
    kContexts_Clients,       // the contexts' clients: emitters, regions, portals, positions, graphs
    kGameParameters_Update,
    kPropagation_Update,
    kBusFades_Update,
    kPauseStates_Update,
    kRayBatches_Reset,
    kCinematicMode,        // the flag SetCinematicModeRequest sets
    kLevel_Curves,         // a curve object by name and its nearest-point query
    kModel_SlotVisibility, // whether the owner's model shows the emitter's slot ("visible")
    kCreatures_Player,     // the player's position and health
    kCreatures_Momentum,   // the creature data's "Momentum"
    kCamera_Position,
    kZones_Search,     // the containing zones, zone overrides and portal-path occlusion
    kObstruction_Rays, // the obstruction rays of an obstructable emitter
    kRegions_AuxSends, // the auxiliary sends from the regions
    kCount
};

void SoundSeam(eSoundSeam seam);
uint64_t SoundSeam_CallCount(eSoundSeam seam);
const char* SoundSeam_Name(eSoundSeam seam);
