// Features that are heard: an event posted on one of the holder's emitters (type 25), a game
// parameter (36), an emitter switch (37) and a global sound state (38), set by name through the
// sound kit. A missing emitter or name skips the call; none of them reports a failure. Game
// thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goClient;
class goSoldier;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tPlaySoundFeature, Name) == 32 && offsetof(dc::tPlaySoundFeature, EmitterName) == 40 &&
              offsetof(dc::tPlaySoundFeature, RingOut) == 48 && offsetof(dc::tPlaySoundFeature, Gain) == 52);
static_assert(offsetof(dc::tSoundSetRTPCFeature, RTPCName) == 32 &&
              offsetof(dc::tSoundSetRTPCFeature, RTPCValue) == 40);
static_assert(offsetof(dc::tSoundSetSwitchFeature, GroupName) == 32 &&
              offsetof(dc::tSoundSetSwitchFeature, State) == 40 &&
              offsetof(dc::tSoundSetSwitchFeature, EmitterName) == 48);
static_assert(offsetof(dc::tSoundSetStateFeature, GroupName) == 32 &&
              offsetof(dc::tSoundSetStateFeature, State) == 40);
#pragma GCC diagnostic pop

constexpr uint8_t kFeaturePlaySound = 25;
constexpr uint8_t kFeatureSoundSetRTPC = 36;
constexpr uint8_t kFeatureSoundSetSwitch = 37;
constexpr uint8_t kFeatureSoundSetState = 38;

/// The creature's emitter of that name (its own or a carried object's) when the name is
/// non-empty, else its default emitter; null when it has none. A named emitter it lacks gives
/// null, not the default one.
goClient* SoundFeature_Emitter(goSoldier* creature, const char* emitterName);

class PlaySoundFeature final : public PickupFeature {
public:
    PlaySoundFeature(goSoldier* creature, const dc::tPlaySoundFeature* definition);
    /// Posts `Name` (stoppable, `RingOut` lets it finish) and sets "gain" to `Gain` on the
    /// emitter's object; true.
    bool Activate() override;
    /// Stops `Name` on the emitter; true.
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tPlaySoundFeature* definition;
};

class SoundSetRTPCFeature final : public PickupFeature {
public:
    SoundSetRTPCFeature(goSoldier* creature, const dc::tSoundSetRTPCFeature* definition);
    /// `RTPCValue` on the default emitter's object; true.
    bool Activate() override;
    /// The same parameter to 0.0 (not to what it was before); true.
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tSoundSetRTPCFeature* definition;
};

class SoundSetSwitchFeature final : public PickupFeature {
public:
    SoundSetSwitchFeature(goSoldier* creature, const dc::tSoundSetSwitchFeature* definition);
    /// The emitter's switch `GroupName` to `State`; true. Deactivate (base) keeps it.
    bool Activate() override;

    goSoldier* creature;
    const dc::tSoundSetSwitchFeature* definition;
};

class SoundSetStateFeature final : public PickupFeature {
public:
    explicit SoundSetStateFeature(const dc::tSoundSetStateFeature* definition);
    /// The kit's state `GroupName` to `State` when both are set; true. Deactivate (base) keeps it.
    bool Activate() override;

    const dc::tSoundSetStateFeature* definition;
};

} // namespace pickup
