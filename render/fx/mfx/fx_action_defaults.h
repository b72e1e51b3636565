// The nullable effect-action blocks' defaults (tFXAction and the decal action tFXAct_Decal):
// every value its fall-back, every null flag 1, built at compile time from one field list each;
// and the decal request that the material-effect and pickup code build from them. Any thread.
#pragma once

#include "framework/schema/schema_types.h"

#define WYRM_FX_ACTION_DEFAULTS(X) X(ActType, 0) X(InheritanceType, 0) X(LODDistance, 0.0f)
#define WYRM_FX_DECAL_DEFAULTS(X)                                                                            \
    X(Duration, 15.0f)                                                                                       \
    X(FadeTime, 4.0f) X(MinScale, 1.0f) X(MaxScale, 1.0f) X(MinHeight, 1.0f) X(MinWidth, 1.0f)               \
        X(CollisionLayer, int8_t(-1)) X(AllowAttachToCharacter, 0) X(LowPriority, 0)

/// The action kinds of ActType.
enum eFXActType : uint8_t {
    kActParticleFX = 0,
    kActSoundFX = 1,
    kActSoundEvent = 2,
    kActDecal = 3,
    kActCharacterFX = 4
};

extern const dc::tFXAction kFXActionDefaults;
/// The decal defaults: ActType 3, an empty object-name list (flag 1), every layer.
extern const dc::tFXAct_Decal kFXActDecalDefaults;

void FXAction_InitDefaults(dc::tFXAction* block);
void FXActDecal_InitDefaults(dc::tFXAct_Decal* block);

/// A decal request: the decal action in its defaults and the request kind 2.
struct MfxDecalRequest {
    dc::tFXAct_Decal action = kFXActDecalDefaults;
    uint8_t kind = 2;
};
