/*
 * With no package loaded, the lookup finds nothing and the current globals are the built-in
 * defaults themselves, which the address check proves before single values are read. The three
 * default camera microphones must be alike.
 */
#include "sound/sound_globals.h"

#include <gtest/gtest.h>

namespace {

TEST(SoundGlobals, WithoutAPackageRecordTheDefaultsAreInUse) {
    EXPECT_EQ(SoundGlobals_Find(), nullptr) << "no package provides SND_Globals";
    const dc::tSoundGlobals& g = SoundGlobals_Current();
    EXPECT_EQ(&g, &kSoundGlobalsDefaults);
    EXPECT_EQ(g.SpeedOfSound, 340.0f);
    EXPECT_EQ(g.SlowMoMaxSlew, 1020.0f);
    EXPECT_EQ(g.UnderwaterPitchOffset, -1524);
    EXPECT_EQ(g.UnderwaterMusicVolScale, 0.75f);
    EXPECT_EQ(g.ActionZoomMicCompensation, 1.0f);
    EXPECT_EQ(g.MixerSettings.Count(), 0u);
    EXPECT_EQ(g.UnderwaterFilterOn.Gain, 0.0f);
    for (const dc::tMicControl* mic : {&g.MicStaticCamera, &g.MicDynamicCamera, &g.MicCSCamera}) {
        EXPECT_EQ(mic->ID, 24);
        EXPECT_EQ(mic->Type, 13u);
        EXPECT_EQ(mic->Target, 1);
        EXPECT_EQ(mic->Duration, -1.0f);
        EXPECT_EQ(mic->TweenIn.LengthOut, 1.0f);
        EXPECT_EQ(mic->MaxToTarget, -1.0f);
    }
    dc::tSoundGlobals copy;
    // A caller's own record can be filled with defaults too, apart from the shared object.
    SoundGlobals_InitDefaults(&copy);
    EXPECT_EQ(copy.DirectFalloffCurve, 0.8f);
}

} // namespace
