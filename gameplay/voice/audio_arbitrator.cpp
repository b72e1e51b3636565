/*
 * Decides whether a speaker may start a voice line now, and records which line holds that
 * speaker's slot. Build reads the layer list and turns each layer's interrupt names into a bit
 * mask; it also empties the speaker table, so speakers are registered after it. A caller then asks
 * CanPlay, takes the slot with Claim and hands the returned number to Release. Line ends are
 * worked out lazily by asking the engine through the callbacks in g_host, which all slots share.
 */
#include "gameplay/voice/audio_arbitrator.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"

#include <cinttypes>
#include <cstring>

namespace {

AudioArbitratorHost g_host;

float Clock() {
    return g_host.gameClock != nullptr ? g_host.gameClock() : 0.0f;
}

void* SpeakerEmitter(uint64_t speaker, uint64_t emitterHash) {
    if (emitterHash == 0 || g_host.speakerEmitter == nullptr) return nullptr;
    return g_host.speakerEmitter(speaker, emitterHash);
}

const uint64_t kAllOnes = ~uint64_t{0};

} // namespace

AudioArbitratorHost& AudioArbitrator_Host() {
    return g_host;
}

// A positive end is kept and the event is not asked about again. Otherwise a playing event gives
// start plus duration: a start of 3.0 s and 2500 ms end at 5.5. A dialogue line has no event to
// time, so its end stays 0 and the line counts as busy until its claim is released.
float VoiceSlot::GetEndTime() {
    if (endTime > 0.0f) return endTime;
    void* emitter = SpeakerEmitter(speaker, emitterHash);
    const bool playing = emitter != nullptr && eventHash != 0 && g_host.eventPlaying != nullptr &&
                         g_host.eventPlaying(emitter, eventHash);
    if (dialogue || playing) {
        const float ms = emitter != nullptr && eventHash != 0 && g_host.eventTimeMs != nullptr
                             ? g_host.eventTimeMs(emitter, eventHash)
                             : 0.0f;
        endTime = ms > 0.0f ? startTime + ms * 0.001f : 0.0f;
        return endTime;
    }
    endTime = startTime; // the event no longer plays: the line is over
    return endTime;
}

AudioArbitrator::AudioArbitrator() = default;

// The reset comes before any check, so each early return leaves zero layers and empty masks: no
// layer interrupts another, yet free slots can still be claimed. Claim numbers restart at 1, so
// those handed out earlier must not be used afterwards.
void AudioArbitrator::Build(uint64_t assetNameHash) {
    speakers_.dictionary.Clear();
    claimCounter_ = 0;
    std::memset(masks_, 0, sizeof masks_);
    layers_ = nullptr;
    layerCount_ = 0;

    const void* found =
        g_host.findAsset != nullptr ? g_host.findAsset(assetNameHash, kAudioArbitratorType) : nullptr;
    if (found == nullptr) {
        tb::DebugPrintf("AudioArbitrator: no layer record %016" PRIx64 "; no layer may interrupt another\n",
                        assetNameHash);
        return;
    }
    const WadDataView view = g_host.viewOf != nullptr ? g_host.viewOf(found) : WadDataView{nullptr, nullptr};
    const auto* data = view.Record<dc::tArbitrator>(found);
    if (data == nullptr) {
        tb::DebugPrintf("AudioArbitrator: the layer record does not lie in its package\n");
        return;
    }
    const void* entries = data->Layers.Slots();
    const uint32_t count = data->Layers.SlotCount();
    if (count == 0) return;
    // Each entry is 16 bytes, a record pointer and then a name hash. The bound on count keeps the
    // byte size and the int32_t layer count within range.
    if (count > INT32_MAX / 16 || reinterpret_cast<uintptr_t>(entries) % 8 != 0 ||
        !view.Holds(entries, uint64_t(count) * 16)) {
        tb::DebugPrintf("AudioArbitrator: the layer list (%u entries) does not lie in its package\n", count);
        return;
    }
    // Set before the loop below, because FindLayer searches these fields to resolve the interrupt
    // names.
    layers_ = entries;
    layerCount_ = static_cast<int32_t>(count);

    const auto* bytes = static_cast<const unsigned char*>(entries);
    for (int32_t i = 0; i < layerCount_ && i < kVoiceLayerMasks; ++i) {
        const void* record;
        uint64_t key;
        std::memcpy(&record, bytes + size_t(i) * 16, sizeof record);
        std::memcpy(&key, bytes + size_t(i) * 16 + 8, sizeof key);
        if (key == kAllOnes || record == nullptr) continue;
        const auto* layer = view.Record<dc::tArbitrator_tArbitratorLayer>(record);
        if (layer == nullptr) {
            tb::DebugPrintf("AudioArbitrator: layer %d does not lie in its package\n", i);
            continue;
        }
        uint32_t names = 0;
        const uint64_t* hashes = view.Elements(layer->InterruptLayers, &names);
        if (hashes == nullptr && layer->InterruptLayers.Count() != 0)
            tb::DebugPrintf("AudioArbitrator: layer %d's interrupt list does not lie in its package\n", i);
        for (uint32_t n = 0; n < names; ++n) {
            const int32_t j = FindLayer(hashes[n]);
            // Bit j of masks_[i] means layer i may cut off layer j. If layer 2 lists only layer 0,
            // its mask becomes 1. A name the list lacks gives -1 and sets no bit.
            if (j >= 0 && j < kVoiceLayerMasks) masks_[i] = static_cast<uint16_t>(masks_[i] | (1u << j));
        }
    }
}

int32_t AudioArbitrator::FindLayer(uint64_t layerNameHash) const {
    // The index is the entry's position in the record's breadth-first key order, the same
    // numbering the masks use.
    return EytzingerFindKey(layers_, layerNameHash, layerCount_);
}

bool AudioArbitrator::AddSpeaker(uint64_t speaker) {
    FixedDictionary<uint64_t, VoiceSlot>& table = speakers_.dictionary;
    // Handle 0 is stored outside the slots and a registered speaker needs no new one, so both pass
    // even when the table is full.
    if (speaker != 0 && !table.Contains(speaker) && table.Count() >= kVoiceSpeakerCapacity) {
        tb::DebugPrintf("AudioArbitrator: dictionary is full, cannot add another item; speaker %016" PRIx64
                        " may not speak\n",
                        speaker);
        return false;
    }
    *table.Emplace(speaker) = VoiceSlot{};
    return true;
}

void AudioArbitrator::RemoveSpeaker(uint64_t speaker) {
    speakers_.dictionary.Remove(speaker);
}

// The pointer is good only until the table changes, since removing a speaker can move other slots.
VoiceSlot* AudioArbitrator::FindSlot(uint64_t speaker) {
    return speakers_.dictionary.Find(speaker);
}

uint64_t AudioArbitrator::SpeakerCount() const {
    return speakers_.dictionary.Count() + speakers_.dictionary.hasZeroKey;
}

uint16_t AudioArbitrator::InterruptMask(int32_t layer) const {
    // Outside the 16 masks (255, "none", among them) a layer interrupts nothing.
    return layer >= 0 && layer < kVoiceLayerMasks ? masks_[layer] : 0;
}

// Takes the slot by non-const reference because GetEndTime may store the end. An end of 0 is
// unknown, so the masks decide. With a mask of 5 (binary 101), a line on layer 2 can be
// interrupted and one on layer 1 cannot. The range test comes first because shifting by 255 would
// be undefined.
bool AudioArbitrator::CanInterrupt(VoiceSlot& slot, int32_t layer) const {
    if (slot.claim == 0) return true;
    const float end = slot.GetEndTime();
    if (end > 0.0f && Clock() > end) return true;
    // A line on a layer the masks cannot name is never interrupted.
    return slot.layer < kVoiceLayerMasks && (InterruptMask(layer) >> slot.layer & 1u) != 0;
}

bool AudioArbitrator::CanPlay(uint64_t speaker, int32_t layer) {
    VoiceSlot* slot = FindSlot(speaker);
    return slot != nullptr && CanInterrupt(*slot, layer);
}

// Does not check the masks: whatever holds the slot is replaced, so ask CanPlay first.
int64_t AudioArbitrator::Claim(uint64_t speaker, int32_t layer, uint64_t emitterHash, uint64_t eventHash) {
    VoiceSlot* slot = FindSlot(speaker);
    if (slot == nullptr) return 0;
    // 0 means free and a negative number is never busy: the count wraps back to 1.
    claimCounter_ = claimCounter_ <= 0 || claimCounter_ == INT64_MAX ? 1 : claimCounter_ + 1;
    // Kept in a local so that the number stays this call's own even if a stop callback below makes
    // another claim.
    const int64_t claim = claimCounter_;
    if (slot->claim > 0) {
        const float end = slot->GetEndTime();
        // An unknown end counts as still playing, which is how a banter line gets stopped here.
        if (end == 0.0f || Clock() < end) {
            if (slot->dialogue) {
                if (g_host.stopBanterSpeaker != nullptr) g_host.stopBanterSpeaker(speaker);
            } else if (slot->emitterHash != 0 && slot->eventHash != 0 && g_host.stopEvent != nullptr) {
                if (void* emitter = SpeakerEmitter(speaker, slot->emitterHash))
                    g_host.stopEvent(emitter, slot->eventHash);
            }
            // What the cut-off ran (a finish callback) may have removed a speaker and moved slots.
            slot = FindSlot(speaker);
            if (slot == nullptr) return 0;
        }
    }
    VoiceSlot line;
    line.claim = claim;
    line.emitterHash = emitterHash;
    line.eventHash = eventHash;
    line.speaker = speaker;
    line.startTime = Clock();
    line.endTime = 0.0f;
    // Out-of-range layers become 255 before the narrowing cast; otherwise 256 would be stored as
    // layer 0.
    line.layer = layer >= 0 && layer < kVoiceLayerNone ? static_cast<uint8_t>(layer) : kVoiceLayerNone;
    line.dialogue = eventHash == 0;
    *slot = line;
    return claim;
}

void AudioArbitrator::Release(uint64_t speaker, int64_t claim) {
    VoiceSlot* slot = FindSlot(speaker);
    if (slot != nullptr && slot->claim == claim) slot->claim = 0;
}

// Bypasses the counter, so several speakers can share one number; each of them still needs its own
// Release.
void AudioArbitrator::SetClaim(uint64_t speaker, int64_t claim) {
    if (VoiceSlot* slot = FindSlot(speaker)) slot->claim = claim;
}

AudioArbitrator* AudioArbitrator_Get() {
    // Build runs only on the first call, so the host callbacks must be filled in before it.
    // Changing them later leaves the layers as they are until Build is called again.
    static AudioArbitrator* const instance = [] {
        static AudioArbitrator arbitrator;
        arbitrator.Build(StringHash64NoCase(kAudioArbitratorAsset));
        return &arbitrator;
    }();
    return instance;
}
