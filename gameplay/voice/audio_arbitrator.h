// Voice arbitration: a creature says one line at a time. Banter and data-driven voice lines ask
// whether the speaker may talk on their layer, then claim it; a claim cuts off the line the
// speaker is still saying. Which layer may interrupt which comes from the package record
// "AudioArbitrator" (type 288), read in place and checked against its package. Game thread.
//
//   AudioArbitrator* voices = AudioArbitrator_Get();     // built once, on first use
//   const int32_t layer = voices->FindLayer(StringHash64NoCase("Banter"));
//   if (voices->CanPlay(controller, layer)) claim = voices->Claim(controller, layer, 0, 0);
//   ...
//   voices->Release(controller, claim);                  // only while the slot still holds it
#pragma once

#include "framework/containers/fixed_dictionary.h"
#include "resources/wad_data_view.h"

#include <cstdint>

inline constexpr const char kAudioArbitratorAsset[] = "AudioArbitrator";
constexpr int32_t kAudioArbitratorType = 288;
constexpr uint32_t kVoiceSpeakerSlots = 58;
/// One slot stays empty so that a miss always ends its probe.
constexpr uint32_t kVoiceSpeakerCapacity = kVoiceSpeakerSlots - 1;
constexpr int32_t kVoiceLayerMasks = 16;
constexpr uint8_t kVoiceLayerNone = 255;

/// What the arbitrator asks of the game around it. The game start-up fills it; an unset entry
/// answers "none" (no record, clock 0, no emitter, nothing playing).
struct AudioArbitratorHost {
    const void* (*findAsset)(uint64_t nameHash, int32_t type) = nullptr;
    WadDataView (*viewOf)(const void* record) = nullptr;
    /// The game clock in seconds.
    float (*gameClock)() = nullptr;
    /// The speaking creature's emitter attachment of that name hash, null when there is none.
    void* (*speakerEmitter)(uint64_t speaker, uint64_t emitterHash) = nullptr;
    /// The voice event (the kind 1 sound record of its hash) on an emitter.
    bool (*eventPlaying)(void* emitter, uint64_t eventHash) = nullptr;
    float (*eventTimeMs)(void* emitter, uint64_t eventHash) = nullptr;
    void (*stopEvent)(void* emitter, uint64_t eventHash) = nullptr;
    /// Stops the banter line the speaker is saying.
    void (*stopBanterSpeaker)(uint64_t speaker) = nullptr;
};
AudioArbitratorHost& AudioArbitrator_Host();

/// One registered speaker's line.
struct VoiceSlot {
    int64_t claim = 0; // 0: free
    uint64_t emitterHash = 0;
    uint64_t eventHash = 0;
    uint64_t speaker = 0;
    float startTime = 0.0f;
    float endTime = 0.0f; // 0: not worked out yet
    uint8_t layer = kVoiceLayerNone;
    bool dialogue = false; // no sound event: the banter system speaks it

    /// The line's end on the game clock, cached once known; 0 while unknown.
    float GetEndTime();
};

class AudioArbitrator {
public:
    AudioArbitrator();
    AudioArbitrator(const AudioArbitrator&) = delete;
    AudioArbitrator& operator=(const AudioArbitrator&) = delete;

    /// Empties the speaker table and takes the layers of the named record (none when it is
    /// missing or does not lie in its package).
    void Build(uint64_t assetNameHash);
    /// The layer's index, -1 when the data has none of that name hash.
    int32_t FindLayer(uint64_t layerNameHash) const;

    /// Registers the speaker, or resets its slot when it is registered. A speaker beyond the
    /// capacity is refused with a log line and stays unregistered.
    bool AddSpeaker(uint64_t speaker);
    void RemoveSpeaker(uint64_t speaker);
    /// The speaker's slot, null for an unregistered speaker.
    VoiceSlot* FindSlot(uint64_t speaker);

    bool CanInterrupt(VoiceSlot& slot, int32_t layer) const;
    /// False for an unregistered speaker.
    bool CanPlay(uint64_t speaker, int32_t layer);
    /// A new claim number for the speaker's slot (0 for an unregistered speaker); a line still
    /// playing there is cut off. An event hash of 0 marks a banter line.
    int64_t Claim(uint64_t speaker, int32_t layer, uint64_t emitterHash, uint64_t eventHash);
    /// Frees the slot only while it still holds that claim.
    void Release(uint64_t speaker, int64_t claim);
    void SetClaim(uint64_t speaker, int64_t claim);

    uint16_t InterruptMask(int32_t layer) const;
    int32_t LayerCount() const { return layerCount_; }
    uint64_t SpeakerCount() const;

private:
    FixedDictionaryStorage<uint64_t, VoiceSlot, kVoiceSpeakerSlots> speakers_;
    int64_t claimCounter_ = 0;
    uint16_t masks_[kVoiceLayerMasks] = {};
    const void* layers_ = nullptr; // the checked entries of the record's keyed list
    int32_t layerCount_ = 0;
};

/// The one arbitrator, built from "AudioArbitrator" on first use.
AudioArbitrator* AudioArbitrator_Get();
