// The Audio library in the running sample (the shared run "level", app/tests/sample_run.h): the
// level script plays "Play_Shrine_Chime" through Audio.PlaySound and prints Audio.GetBusVolume(0)
// right after; when that line is printed, the sound kit's recorded commands already hold the
// chime posted on the interface emitter's kit object, so it went out in the same script call.
#include "app/tests/sample_run.h"
#include "core/system/debug_output.h"
#include "shim/soundkit/soundkit.h"
#include "shim/soundkit/test_view.h"
#include "sound/emitter.h"
#include "sound/global_controls.h"
#include "sound/sound_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace audio_boot {
namespace {

constexpr char kLine[] = "Zez100_Uzazi: Audio.GetBusVolume 0 ";

struct AudioRun {
    bool lineSeen;
    bool interfaceEmitter;
    bool chimePosted; // on the interface emitter when the line came
    float musicBus;   // the bus table's music volume then
    char volume[32];  // what the script printed
};
AudioRun g_run{};
tb::DebugSink g_previous = nullptr;

void Watch(const char* text) {
    if (const char* at = std::strstr(text, kLine); at != nullptr && !g_run.lineSeen) {
        g_run.lineSeen = true;
        std::strncpy(g_run.volume, at + sizeof kLine - 1, sizeof g_run.volume - 1);
        if (char* end = std::strchr(g_run.volume, '\n')) *end = '\0';
        g_run.musicBus = sound::wwise::GetBusVolume(sound::wwise::eBus::kMusic);
        const sound::wwise::WwiseEmitter* ui = sound::wwise::UserInterfaceEmitter();
        g_run.interfaceEmitter = ui != nullptr;
        const uint32_t chime = soundkit::GetIDFromString("Play_Shrine_Chime");
        if (ui != nullptr)
            for (const soundkit::test::Post& post : soundkit::test::Object(ui->objectId).posts)
                if (post.event == chime) g_run.chimePosted = true;
    }
    if (g_previous != nullptr) g_previous(text);
}

constexpr uint32_t kFramesAllowed = 600;

const bool kJoined =
    apptest::JoinSampleRun({"level", "audio", 0,
                            [] {
                                g_run = AudioRun{};
                                g_previous = tb::SetDebugSink(&Watch);
                            },
                            [](const char*, const char*) {},
                            [] { return g_run.lineSeen || apptest::FramesOfTurn(0) >= kFramesAllowed; },
                            [](apptest::SampleRecord& record) {
                                tb::SetDebugSink(g_previous);
                                record.Put("audio.run", g_run);
                            }});

TEST(AudioBoot, TheLevelScriptsChimeGoesOutOnTheInterfaceEmitterInItsCall) {
    WYRM_SAMPLE_RUN(record, "level");
    const AudioRun run = record.Get<AudioRun>("audio.run");
    ASSERT_TRUE(run.lineSeen) << "the level script printed the bus volume";
    ASSERT_TRUE(run.interfaceEmitter);
    EXPECT_TRUE(run.chimePosted) << "the chime is among the interface emitter's posts";
    EXPECT_EQ(std::stof(run.volume), run.musicBus) << run.volume;
}

} // namespace
} // namespace audio_boot
