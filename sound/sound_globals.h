// The global sound settings "SND_Globals" (tSoundGlobals) and the defaults used when no package
// provides them, with the microphone records' defaults (tMicControl); both are constant records
// built at compile time from one field list each. Main thread (the package lookup).
//
//   const dc::tSoundGlobals& globals = SoundGlobals_Current();
//   float c = globals.SpeedOfSound;    // 340 without "SND_Globals"
#pragma once

#include "framework/schema/schema_types.h"

class wadContext;

#define WYRM_MIC_CONTROL_DEFAULTS(X)                                                                         \
    X(ID, 24)                                                                                                \
    X(Type, 13u)                                                                                             \
    X(ViewMask, 1u) X(Hold, 0) X(Priority, 0) X(TweenIn, (dc::tTween{0, 0, 0, 1.0f, 1.0f}))                  \
        X(Duration, -1.0f) X(TweenOut, (dc::tTween{0, 0, 0, 1.0f, 1.0f})) X(Target, 1) X(BoomRatio, 0.5f)    \
            X(CenterRatio, 0.5f) X(MaxToCamera, -1.0f) X(MaxToTarget, -1.0f) X(ObjectX, 0.0f)                \
                X(ObjectY, 0.0f) X(ObjectZ, 0.0f)

#define WYRM_SOUND_GLOBALS_DEFAULTS(X)                                                                       \
    X(SlowMoScale, 0.0f)                                                                                     \
    X(SlowMoMaxSlew, 1020.0f)                                                                                \
    X(UnderwaterVolumeScale, 0.5f) X(UnderwaterPitchOffset, int16_t(-1524))                                  \
        X(UnderwaterMusicVolScale, 0.75f) X(UnderwaterTweenTime, 0.1f)                                       \
            X(UnderwaterFilterOff, dc::tSoundFilter{}) X(UnderwaterFilterOn, dc::tSoundFilter{})             \
                X(MicStaticCamera, MicControl_Defaults()) X(MicDynamicCamera, MicControl_Defaults())         \
                    X(MicCSCamera, MicControl_Defaults()) X(ActionZoomMicCompensation, 1.0f)                 \
                        X(DirectFalloffCurve, 0.8f) X(IndirectFalloffGain, 0.8f)                             \
                            X(MinimumEmitterFocus, int16_t(0)) X(SpeedOfSound, 340.0f)

/// The microphone defaults, usable in constant expressions.
constexpr dc::tMicControl MicControl_Defaults() {
    dc::tMicControl r{};
#define WYRM_MIC_FIELD(name, value) r.name = value;
    WYRM_MIC_CONTROL_DEFAULTS(WYRM_MIC_FIELD)
#undef WYRM_MIC_FIELD
    return r;
}

extern const dc::tMicControl kMicControlDefaults;
/// Every array empty, the values of the list above.
extern const dc::tSoundGlobals kSoundGlobalsDefaults;

void MicControl_InitDefaults(dc::tMicControl* record);
void SoundGlobals_InitDefaults(dc::tSoundGlobals* record);

/// "SND_Globals" in a package context (null: the current one) and its dependencies, when the whole record
/// lies in its package; else null.
const dc::tSoundGlobals* SoundGlobals_Find(wadContext* context = nullptr);
/// SoundGlobals_Find, or the defaults.
const dc::tSoundGlobals& SoundGlobals_Current();
