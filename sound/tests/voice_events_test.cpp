// The voice arbitrator over real emitters: the kit times a speaker's line, and a newer claim on
// a layer that may interrupt it stops it. The speaker's emitter is a creature attachment (no
// creature code yet): the test hands out its own.
#include "gameplay/voice/audio_arbitrator.h"
#include "gameplay/voice/tests/voice_layers_fixture.h"
#include "sound/tests/emitter_fixture.h"
#include "sound/voice_events.h"

#include <gtest/gtest.h>

namespace sound::wwise::testing {
namespace {

uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

class VoiceEventsTest : public EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        mouth = Make();
        clock = 3.0f;
        AudioArbitratorHost& host = AudioArbitrator_Host();
        host = AudioArbitratorHost{};
        host.gameClock = [] { return clock; };
        host.speakerEmitter = [](uint64_t speaker, uint64_t name) -> void* {
            return speaker == 4 && name == H("SNDMouth") ? mouth : nullptr;
        };
        FillVoiceArbitrationEvents(&host);
        layers_.Install();
        AudioArbitrator_Get()->AddSpeaker(4);
    }
    void TearDown() override {
        voicetest::LayerRecord::Uninstall();
        AudioArbitrator_Host() = AudioArbitratorHost{};
        AudioArbitrator_Get()->Build(0);
        mouth = nullptr;
        EmitterTest::TearDown();
    }
    static int32_t Layer(const char* name) { return AudioArbitrator_Get()->FindLayer(H(name)); }

    static inline WwiseEmitter* mouth = nullptr;
    static inline float clock = 0.0f;
    voicetest::LayerRecord layers_{{{"Banter", {}}, {"Combat", {"Banter"}}, {"Pain", {"Combat"}}}};
};

TEST_F(VoiceEventsTest, TheKitTimesTheLineAndANewerClaimStopsIt) {
    AudioArbitrator* voices = AudioArbitrator_Get();
    ASSERT_NE(mouth->PostEvent(voice_, true, 1, 0), nullptr);
    ASSERT_GT(voices->Claim(4, Layer("Combat"), H("SNDMouth"), voice_->nameHash), 0);
    EXPECT_EQ(voices->FindSlot(4)->GetEndTime(), 0.0f); // the kit has not told the length yet
    Mix();                                              // one second of sound: 1000 ms
    clock = 3.9f;
    EXPECT_FALSE(voices->CanPlay(4, Layer("Banter")));
    EXPECT_FLOAT_EQ(voices->FindSlot(4)->GetEndTime(), 4.0f);
    clock = 4.1f;
    EXPECT_TRUE(voices->CanPlay(4, Layer("Banter")));

    // A later line, still playing, is cut off by a layer that may interrupt it.
    for (int i = 0; i < 100 && mouth->IsEventPlaying(voice_); ++i) Mix();
    clock = 10.0f;
    ASSERT_NE(mouth->PostEvent(voice_, true, 1, 0), nullptr);
    Mix();
    ASSERT_GT(voices->Claim(4, Layer("Combat"), H("SNDMouth"), voice_->nameHash), 0);
    EXPECT_FALSE(voices->CanPlay(4, Layer("Banter")));
    ASSERT_TRUE(voices->CanPlay(4, Layer("Pain")));
    const size_t stops = test::Object(mouth->objectId).stops.size();
    voices->Claim(4, Layer("Pain"), 0, 0);
    EXPECT_EQ(test::Object(mouth->objectId).stops.size(), stops + 1);
    for (int i = 0; i < 10 && mouth->IsEventPlaying(voice_); ++i) Mix();
    EXPECT_FALSE(mouth->IsEventPlaying(voice_));
}

} // namespace
} // namespace sound::wwise::testing
