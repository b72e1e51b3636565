// The arbitrator over a layer record laid out as a package holds it. Speakers' emitters are
// creature attachments (no creature code yet): a double hands out emitters whose events the
// test plays and stops.
#include "gameplay/voice/audio_arbitrator.h"
#include "gameplay/voice/tests/voice_layers_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

struct VoiceEmitter {
    std::map<uint64_t, float> playing; // event hash -> duration in ms
};

struct World {
    static inline float clock = 0.0f;
    static inline std::map<std::pair<uint64_t, uint64_t>, VoiceEmitter> emitters; // {speaker, name}
    static inline std::vector<std::string> log;

    static void Install() {
        clock = 0.0f;
        emitters.clear();
        log.clear();
        AudioArbitratorHost& host = AudioArbitrator_Host();
        host = AudioArbitratorHost{};
        host.gameClock = [] { return clock; };
        host.speakerEmitter = [](uint64_t speaker, uint64_t name) -> void* {
            auto it = emitters.find({speaker, name});
            return it != emitters.end() ? &it->second : nullptr;
        };
        host.eventPlaying = [](void* emitter, uint64_t event) {
            return static_cast<VoiceEmitter*>(emitter)->playing.count(event) != 0;
        };
        host.eventTimeMs = [](void* emitter, uint64_t event) {
            auto& playing = static_cast<VoiceEmitter*>(emitter)->playing;
            auto it = playing.find(event);
            return it != playing.end() ? it->second : 0.0f;
        };
        host.stopEvent = [](void* emitter, uint64_t event) {
            static_cast<VoiceEmitter*>(emitter)->playing.erase(event);
            log.push_back("stop event");
        };
        host.stopBanterSpeaker = [](uint64_t speaker) {
            log.push_back("stop banter " + std::to_string(speaker));
        };
    }
};

const std::vector<voicetest::LayerSpec> kLayers = {
    {"Banter", {}},
    {"BanterCritical", {"Banter", "Combat"}},
    {"Combat", {"Banter", "Missing"}},
    {"Pain", {"Banter", "BanterCritical", "Combat", "Pain"}},
};

class ArbitratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        World::Install();
        layers_.Install();
        voices = AudioArbitrator_Get();
    }
    void TearDown() override {
        voicetest::LayerRecord::Uninstall();
        AudioArbitrator_Host() = AudioArbitratorHost{};
        AudioArbitrator_Get()->Build(0);
    }
    int32_t L(const char* name) const { return voices->FindLayer(H(name)); }

    voicetest::LayerRecord layers_{kLayers};
    AudioArbitrator* voices = nullptr;
};

TEST_F(ArbitratorTest, LayersAndTheirMasks) {
    ASSERT_EQ(voices->LayerCount(), 4);
    std::set<int32_t> seen;
    for (const auto& layer : kLayers) {
        const int32_t index = L(layer.name);
        ASSERT_GE(index, 0) << layer.name;
        seen.insert(index);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(L("Missing"), -1);
    EXPECT_EQ(voices->InterruptMask(L("Banter")), 0);
    // A name the data lacks sets no bit.
    EXPECT_EQ(voices->InterruptMask(L("Combat")), 1u << L("Banter"));
    EXPECT_EQ(voices->InterruptMask(L("Pain")), 0xF); // every layer, itself too
    EXPECT_EQ(voices->InterruptMask(-1), 0);
    EXPECT_EQ(voices->InterruptMask(255), 0);
}

// Who may speak over a busy speaker: one banter line (no event) claimed at clock 1.
TEST_F(ArbitratorTest, WhoMaySpeakOverALine) {
    struct Case {
        const char* what;
        const char* busy;  // the line's layer; null: no line
        const char* asked; // null: layer -1
        float clock;
        bool released;
        bool expected;
    };
    const Case cases[] = {
        {"a free slot takes any layer", nullptr, "Banter", 1.0f, false, true},
        {"a free slot takes even an unknown layer", nullptr, nullptr, 1.0f, false, true},
        {"a listed layer interrupts", "Banter", "Combat", 2.0f, false, true},
        {"an unlisted layer is refused", "Combat", "Banter", 2.0f, false, false},
        {"an equal layer that does not list itself is refused", "Banter", "Banter", 2.0f, false, false},
        {"an equal layer that lists itself interrupts", "Pain", "Pain", 2.0f, false, true},
        {"an unknown layer interrupts nothing", "Banter", nullptr, 2.0f, false, false},
        {"a released line leaves the slot free", "Combat", "Banter", 2.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World::Install();
        layers_.Install();
        ASSERT_TRUE(voices->AddSpeaker(7));
        World::clock = 1.0f;
        if (c.busy != nullptr) {
            const int64_t claim = voices->Claim(7, L(c.busy), 0, 0);
            ASSERT_GT(claim, 0);
            if (c.released) voices->Release(7, claim);
        }
        World::clock = c.clock;
        EXPECT_EQ(voices->CanPlay(7, c.asked != nullptr ? L(c.asked) : -1), c.expected);
        EXPECT_FALSE(voices->CanPlay(8, L("Pain"))); // never registered
    }
}

TEST_F(ArbitratorTest, AnEventLineEndsAtItsStartPlusItsDuration) {
    voices->AddSpeaker(5);
    VoiceEmitter& mouth = World::emitters[{5, H("SNDMouth")}];
    mouth.playing[H("VO_Taunt")] = 2500.0f;
    World::clock = 3.0f;
    ASSERT_GT(voices->Claim(5, L("Combat"), H("SNDMouth"), H("VO_Taunt")), 0);
    World::clock = 5.4f;
    EXPECT_FALSE(voices->CanPlay(5, L("Banter")));
    EXPECT_FLOAT_EQ(voices->FindSlot(5)->GetEndTime(), 5.5f);
    World::clock = 5.6f;
    EXPECT_TRUE(voices->CanPlay(5, L("Banter")));

    // A line whose event stopped early is over at once.
    mouth.playing[H("VO_Grunt")] = 4000.0f;
    World::clock = 10.0f;
    ASSERT_GT(voices->Claim(5, L("Combat"), H("SNDMouth"), H("VO_Grunt")), 0);
    mouth.playing.erase(H("VO_Grunt"));
    World::clock = 10.1f;
    EXPECT_TRUE(voices->CanPlay(5, L("Banter")));
    EXPECT_FLOAT_EQ(voices->FindSlot(5)->GetEndTime(), 10.0f);

    // A banter line has no event to time: busy until its claim is released.
    const int64_t banter = voices->Claim(5, L("Banter"), 0, 0);
    World::clock = 1000.0f;
    EXPECT_FALSE(voices->CanPlay(5, L("Banter")));
    voices->Release(5, banter);
    EXPECT_TRUE(voices->CanPlay(5, L("Banter")));
}

TEST_F(ArbitratorTest, AClaimCutsOffTheLineStillPlaying) {
    voices->AddSpeaker(3);
    VoiceEmitter& mouth = World::emitters[{3, H("SNDMouth")}];
    World::clock = 1.0f;
    const int64_t first = voices->Claim(3, L("Banter"), 0, 0);
    const int64_t second = voices->Claim(3, L("Combat"), H("SNDMouth"), H("VO_Shout"));
    EXPECT_EQ(World::log, (std::vector<std::string>{"stop banter 3"}));
    EXPECT_GT(second, first);
    EXPECT_FALSE(voices->FindSlot(3)->dialogue);

    mouth.playing[H("VO_Shout")] = 3000.0f;
    World::log.clear();
    const int64_t third = voices->Claim(3, L("Pain"), H("SNDMouth"), H("VO_Ow"));
    EXPECT_EQ(World::log, (std::vector<std::string>{"stop event"}));
    EXPECT_EQ(mouth.playing.count(H("VO_Shout")), 0u);

    // Over by now (the event no longer plays): nothing to cut off.
    World::log.clear();
    World::clock = 2.0f;
    const int64_t fourth = voices->Claim(3, L("Banter"), 0, 0);
    EXPECT_TRUE(World::log.empty());
    EXPECT_EQ(fourth, third + 1);
    EXPECT_TRUE(voices->FindSlot(3)->dialogue);
    EXPECT_FLOAT_EQ(voices->FindSlot(3)->startTime, 2.0f);
    EXPECT_EQ(voices->Claim(99, L("Banter"), 0, 0), 0); // never registered
}

TEST_F(ArbitratorTest, AStaleClaimReleasesNothingAndASharedClaimFreesEverySpeaker) {
    voices->AddSpeaker(1);
    voices->AddSpeaker(2);
    const int64_t old = voices->Claim(1, L("Banter"), 0, 0);
    const int64_t newer = voices->Claim(1, L("BanterCritical"), 0, 0);
    voices->Release(1, old);
    EXPECT_EQ(voices->FindSlot(1)->claim, newer);
    EXPECT_FALSE(voices->CanPlay(1, L("Banter")));

    // One conversation's number on both speakers; another line takes speaker 2 meanwhile.
    voices->Claim(2, L("BanterCritical"), 0, 0);
    voices->SetClaim(2, newer);
    const int64_t other = voices->Claim(2, L("Pain"), 0, 0);
    voices->Release(1, newer);
    voices->Release(2, newer);
    EXPECT_EQ(voices->FindSlot(1)->claim, 0);
    EXPECT_EQ(voices->FindSlot(2)->claim, other);
}

TEST_F(ArbitratorTest, TheSpeakerTableHoldsFiftySevenAndRefusesMore) {
    for (uint64_t s = 1; s <= kVoiceSpeakerCapacity; ++s) ASSERT_TRUE(voices->AddSpeaker(s * 1000003));
    EXPECT_FALSE(voices->AddSpeaker(42));
    EXPECT_FALSE(voices->CanPlay(42, L("Pain")));
    EXPECT_EQ(voices->Claim(42, L("Pain"), 0, 0), 0);
    // Handle 0 lives beside the slots; a registered speaker is reset, not added again.
    EXPECT_TRUE(voices->AddSpeaker(0));
    voices->Claim(1000003, L("Banter"), 0, 0);
    EXPECT_TRUE(voices->AddSpeaker(1000003));
    EXPECT_EQ(voices->FindSlot(1000003)->claim, 0);
    EXPECT_EQ(voices->FindSlot(1000003)->layer, kVoiceLayerNone);
    EXPECT_EQ(voices->SpeakerCount(), kVoiceSpeakerCapacity + 1);
    // A removed speaker makes room; the others are still found after the shift.
    voices->RemoveSpeaker(5 * 1000003);
    EXPECT_TRUE(voices->AddSpeaker(42));
    for (uint64_t s = 1; s <= kVoiceSpeakerCapacity; ++s)
        EXPECT_EQ(voices->FindSlot(s * 1000003) != nullptr, s != 5) << s;
}

TEST_F(ArbitratorTest, LayersBeyondTheMasksNeitherInterruptNorAreInterrupted) {
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back("Layer" + std::to_string(i));
    // Every layer may interrupt every other, as far as the data says.
    std::vector<const char*> all;
    for (const std::string& n : names) all.push_back(n.c_str());
    std::vector<voicetest::LayerSpec> wide;
    for (int i = 0; i < 20; ++i) wide.push_back({names[i].c_str(), all});
    voicetest::LayerRecord wideRecord(wide);
    wideRecord.Install();
    ASSERT_EQ(voices->LayerCount(), 20);
    voices->AddSpeaker(9);
    for (int32_t low = 0; low < 16; ++low) EXPECT_EQ(voices->InterruptMask(low), 0xFFFF) << low;
    EXPECT_EQ(voices->InterruptMask(17), 0);

    voices->Claim(9, 17, 0, 0);
    EXPECT_FALSE(voices->CanPlay(9, 0)); // bit 17 does not fit a 16-bit mask
    voices->Claim(9, 3, 0, 0);
    EXPECT_TRUE(voices->CanPlay(9, 15));
    EXPECT_FALSE(voices->CanPlay(9, 17));
}

TEST_F(ArbitratorTest, ARecordOutsideItsPackageGivesNoLayers) {
    const int32_t combat = L("Combat"); // the same place in every record of these layers
    voicetest::LayerRecord broken(kLayers);
    alignas(8) unsigned char elsewhere[64] = {};
    uint64_t* outside = reinterpret_cast<uint64_t*>(elsewhere);
    broken.record()->Layers.Set(elsewhere, 4);
    broken.Install();
    EXPECT_EQ(voices->LayerCount(), 0);
    EXPECT_EQ(voices->FindLayer(H("Banter")), -1);

    // A layer whose interrupt list lies outside: its mask stays empty, the others are read.
    voicetest::LayerRecord partial(kLayers);
    partial.LayerAt(static_cast<uint32_t>(combat))->InterruptLayers.Set(outside, 2);
    partial.Install();
    EXPECT_EQ(voices->LayerCount(), 4);
    EXPECT_EQ(voices->InterruptMask(L("Combat")), 0);
    EXPECT_NE(voices->InterruptMask(L("Pain")), 0);

    voicetest::LayerRecord::Uninstall();
    AudioArbitrator_Get()->Build(H(kAudioArbitratorAsset)); // no record at all
    EXPECT_EQ(voices->LayerCount(), 0);
    EXPECT_EQ(voices->SpeakerCount(), 0u);
}

} // namespace
