/*
 * Steps the subtitle update by hand and checks the posted text, the box matrix, the slots and the
 * speaker names. Hooks answer for playing position, photo mode and scene number out of one global
 * World, and an observer writes each subtitle event back into it. A test typically registers a
 * line, sets its position in milliseconds, runs some frames and takes the posts made since it last
 * looked. Text is posted on change, so an empty list means nothing new was sent. Slots, text table
 * and hooks outlive a test unless TearDown clears them.
 */
#include "ui/subtitles.h"

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "tools/msgs_txt_writer.h"
#include "ui/lams_text.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_messages.h"
#include "ui/ui_neighbours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct World {
    Lines posts; // 331 as "text" or "(none)"
    std::map<uint32_t, int32_t> positions;
    bool photoMode = false;
    bool switchPause = false;
    int32_t cine = 0;
    std::vector<Mat44> boxes;
};
World g_world;

// Voice-over instances: their addresses are the keys, their numbers the kit's playing ids.
int g_instances[9];
const void* Instance(int k) {
    return &g_instances[k];
}

class Subtitles : public testing::Test {
protected:
    void SetUp() override {
        g_world = World{};
        UiNeighbourHooks h{};
        // A missing key reads as -1, both for a line that has not started yet and for one that has
        // stopped.
        h.voicePlayPosition = [](uint32_t id) {
            auto at = g_world.positions.find(id);
            return at != g_world.positions.end() ? at->second : -1;
        };
        h.photoModeActive = [] { return g_world.photoMode; };
        h.switchPauseActive = [] { return g_world.switchPause; };
        h.levelVariable = [](const char* name, int32_t* out) {
            *out = g_world.cine;
            return std::strcmp(name, "CompletedCineNumber") == 0;
        };
        h.setFirstJointMatrix = [](goGameObject*, const Mat44& m) { g_world.boxes.push_back(m); };
        UiNeighbours_Install(&h);
        UIEvents_SetObserver([](const UIScriptEvent& e) {
            if (e.id != kUiEvtSubtitle) return;
            g_world.posts.push_back(e.args[1] != 0 ? reinterpret_cast<const char*>(e.args[1]) : "(none)");
        });
        // Tags give the speaker, the line's name, then start and end in milliseconds; without an
        // end the record stays up as long as the line plays. The two records of vo_two meet at
        // 2000.
        texts_ = tools::MsgsTxt_Build({
            {1, "[[S:SMITH:vo_short:0-400]]", "Short line."},
            {2, "[[S:WANDERER:vo_open:500]]", "Open line."},
            {3, "[[S:SMITH:vo_two:0-2000]]", "First part."},
            {4, "[[S:SMITH:vo_two:2000-3000]]", "Second part."},
            {5, "[[S:NARRATOR:vo_told:0]]", "Told."},
        });
        // The size counts the string's closing NUL. texts_ is a member, so the buffer is still
        // there when TearDown unloads the table.
        ASSERT_TRUE(Lams_LoadText(texts_.data(), texts_.size() + 1, nullptr));
        Subtitle_Settings() = SubtitleSettings{};
        Subtitle_SetOn(true);
        Subtitle_Reset();
        g_world.posts.clear();
    }
    void TearDown() override {
        VOSubtitle_ClearSlots();
        Lams_UnloadTextTable();
        UI_ResetMessages();
        UIEvents_SetObserver(nullptr);
        UiNeighbours_Install(nullptr);
        UI_FrameState().realTimeFound = false;
    }
    // The playing id is k + 1, which keeps 0 for the calls that release an instance. At and Stop
    // must use the same sum to reach this line's position.
    static void Play(int k, const char* name) { VOSubtitle_Register(name, Instance(k), uint32_t(k + 1)); }
    static void At(int k, int32_t ms) { g_world.positions[uint32_t(k + 1)] = ms; }
    static void Stop(int k) { g_world.positions.erase(uint32_t(k + 1)); }
    // Runs n updates and empties the post list, so a single entry from Frame(30) proves one post
    // over thirty updates.
    static Lines Frame(int n = 1) {
        for (int i = 0; i < n; ++i) Subtitle_Update();
        Lines out;
        out.swap(g_world.posts);
        return out;
    }
    std::string texts_;
};

TEST_F(Subtitles, ARecordShowsForItsSpanAtLeastASecondAndOneWithoutEndWhileItPlays) {
    Play(0, "SND_vo_short");
    EXPECT_EQ(Frame(5), Lines{}) << "not playing yet, younger than 30 frames";
    At(0, 100);
    EXPECT_EQ(Frame(), (Lines{"Short line."}));
    // The record spans 400 ms but is held for a full second: 999 still shows it and posts nothing
    // new, 1000 is the first position past it.
    At(0, 999);
    EXPECT_EQ(Frame(), Lines{}) << "0-400 shows until 1000";
    At(0, 1000);
    EXPECT_EQ(Frame(), (Lines{"(none)"}));
    VOSubtitleSlot slots[kVOSubtitleSlotCount];
    VOSubtitle_CopySlots(slots);
    EXPECT_EQ(slots[0].instance, nullptr) << "no next record: the slot is freed";

    Play(1, "vo_open");
    At(1, 400);
    EXPECT_EQ(Frame(), Lines{}) << "before its start";
    At(1, 900000);
    EXPECT_EQ(Frame(30), (Lines{"Open line."}));
    // This line was already showing, so losing its position ends it at once. The next one never
    // starts and keeps its slot for 29 frames, losing it on the 30th.
    Stop(1);
    EXPECT_EQ(Frame(), (Lines{"(none)"})) << "-1 lies past every span";
    // A line that never starts playing is let go once it is 30 frames old.
    Play(3, "vo_open");
    Frame(29);
    VOSubtitle_CopySlots(slots);
    EXPECT_EQ(slots[0].instance, Instance(3));
    Frame();
    VOSubtitle_CopySlots(slots);
    EXPECT_EQ(slots[0].instance, nullptr);

    // Past the first record the next one of the same line follows.
    Play(2, "vo_two");
    At(2, 10);
    EXPECT_EQ(Frame(), (Lines{"First part."}));
    // 2100 is past the first record and inside the second, yet the change takes two updates: one
    // posts the empty text, the next shows the second record.
    At(2, 2100);
    EXPECT_EQ(Frame(), (Lines{"(none)"}));
    EXPECT_EQ(Frame(), (Lines{"Second part."}));
}

TEST_F(Subtitles, LinesKeepTheirRowsAndPolicyTwoNamesSpeakersOnlyWhenTwoShow) {
    Subtitle_Settings().speakerPolicy = 2;
    Play(0, "vo_two");
    At(0, 10);
    EXPECT_EQ(Frame(), (Lines{"First part."})) << "one line: no prefix";
    Play(1, "vo_open");
    At(1, 600);
    EXPECT_EQ(Frame(), (Lines{"SMITH:  First part.\nWANDERER:  Open line."}));
    // 5000 is past both ends, 2000 and 3000. The first update empties row 0 but leaves its
    // newline, so the other line does not jump up; the second update frees the slot, which changes
    // no text and posts nothing.
    At(0, 5000); // both of its records are past
    EXPECT_EQ(Frame(), (Lines{"\nWANDERER:  Open line."})) << "the second keeps row 1, its prefix too";
    EXPECT_EQ(Frame(), Lines{}) << "the first's next record is past too: its slot goes";
    Play(2, "vo_short");
    At(2, 0);
    EXPECT_EQ(Frame(), (Lines{"SMITH:  Short line.\nWANDERER:  Open line."})) << "the lowest free row";

    Subtitle_Settings().speakerPolicy = 1;
    Subtitle_Reset();
    Play(3, "vo_told");
    At(3, 0);
    // The list was last emptied before Subtitle_Reset, so a post made by the reset is returned
    // here together with the update's.
    EXPECT_EQ(Frame(), (Lines{"(none)", "Told."})) << "a speaker without a name gets no prefix";
}

TEST_F(Subtitles, SwitchedOffNothingIsPostedAndPhotoModeHidesTheBoxOnce) {
    Subtitle_SetOn(false);
    Play(0, "vo_open");
    At(0, 600);
    EXPECT_EQ(Frame(3), Lines{});
    Stop(0);
    EXPECT_EQ(Frame(40), Lines{}) << "off: not even the end is posted";
    Play(1, "vo_open");
    At(1, 600);
    EXPECT_EQ(Frame(), Lines{});
    Subtitle_SetOn(true);
    EXPECT_EQ(Frame(), (Lines{"Open line."})) << "turned on while a line shows: the next frame";
    g_world.photoMode = true;
    EXPECT_EQ(Frame(3), (Lines{"(none)"})) << "photo mode hides it once";
    // The text comes back without a new registration, because the line keeps its slot while photo
    // mode hides it.
    g_world.photoMode = false;
    EXPECT_EQ(Frame(), (Lines{"Open line."}));
    Stop(1);
    EXPECT_EQ(Frame(40), (Lines{"(none)"})) << "on: the last line ending posts 331 without text";

    Subtitle_SetOn(false);
    Subtitle_Settings().secondSwitch = true;
    Play(2, "vo_open");
    At(2, 600);
    EXPECT_EQ(Frame(), (Lines{"Open line."})) << "the second switch alone shows it";
}

TEST_F(Subtitles, TheBoxScalesWithTheSubtitleScaleAndRisesInOneScene) {
    UiFrameState& frame = UI_FrameState();
    frame.realTimeFound = true;
    frame.realTimeMatrix = Mat44_Identity();
    frame.realTimeOffset = kUiRealTimeOffset;
    Subtitle_Settings().scale = 0.0f;
    Frame();
    Frame();
    ASSERT_EQ(g_world.boxes.size(), 1u) << "written once, on the first change";
    EXPECT_FLOAT_EQ(Mat44_Get(g_world.boxes[0], 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(Mat44_Get(g_world.boxes[0], 3, 1), 0.0f);
    // The factor is 1 + 0.3 x scale, so scale 1 gives 1.3 on all three axes, and the box also
    // shifts by -0.3 x kUiRealTimeOffset in y. The raise for the one scene is added to that shift
    // and does not replace it.
    Subtitle_Settings().scale = 1.0f;
    Frame();
    ASSERT_EQ(g_world.boxes.size(), 2u);
    EXPECT_FLOAT_EQ(Mat44_Get(g_world.boxes[1], 0, 0), 1.3f);
    EXPECT_FLOAT_EQ(Mat44_Get(g_world.boxes[1], 1, 1), 1.3f);
    EXPECT_FLOAT_EQ(Mat44_Get(g_world.boxes[1], 2, 2), 1.3f);
    EXPECT_NEAR(Mat44_Get(g_world.boxes[1], 3, 1), -0.3f * kUiRealTimeOffset, 1e-5f);
    g_world.cine = kSubtitleRaiseCine;
    Frame();
    ASSERT_EQ(g_world.boxes.size(), 3u);
    EXPECT_NEAR(Mat44_Get(g_world.boxes[2], 3, 1), -0.3f * kUiRealTimeOffset + kSubtitleRaise, 1e-5f);
}

TEST_F(Subtitles, RegistrationNeedsAVoiceOverNameWithARecordAndAFreeSlot) {
    VOSubtitleSlot slots[kVOSubtitleSlotCount];
    Play(0, "SND_vo_short");
    Play(1, "SND_music_short");
    Play(2, "vo_unknown");
    VOSubtitle_CopySlots(slots);
    EXPECT_STREQ(slots[0].name, "vo_short") << "registered under the voice-over name";
    EXPECT_EQ(slots[1].instance, nullptr);
    // A marker label re-registers the instance: its name and record change, not its slot.
    VOSubtitle_Register("vo_two", Instance(0), 1);
    VOSubtitle_CopySlots(slots);
    EXPECT_STREQ(slots[0].name, "vo_two");
    EXPECT_EQ(slots[0].recordIndex, Subtitle_FindRecord("vo_two", -1));
    // Instances 1 to 7 fill the slots after instance 0, eight in all, so slot index and k match in
    // the checks below. Instance 8 is the one too many.
    for (int k = 1; k < 9; ++k) Play(k, "vo_open");
    VOSubtitle_CopySlots(slots);
    EXPECT_EQ(slots[7].instance, Instance(7));
    for (const VOSubtitleSlot& s : slots) EXPECT_NE(s.instance, Instance(8)) << "a ninth line gets no slot";
    VOSubtitle_Register(nullptr, Instance(3), 0);
    VOSubtitle_CopySlots(slots);
    EXPECT_EQ(slots[3].instance, nullptr);
    EXPECT_EQ(slots[3].recordIndex, -1);
}

TEST_F(Subtitles, SpeakerVariantsFollowTheCompletedScene) {
    const uint32_t stranger = StringHash32NoCase("STRANGER");
    // 329 and 330 lie on either side of the switch, which comes with scene 330 itself. An unknown
    // speaker gives null, not an empty name.
    g_world.cine = 329;
    EXPECT_STREQ(Subtitle_SpeakerName(stranger), "STRANGER");
    g_world.cine = 330;
    EXPECT_STREQ(Subtitle_SpeakerName(stranger), "TRAVELLER");
    EXPECT_EQ(Subtitle_SpeakerName(StringHash32NoCase("NOBODY")), nullptr);
}

} // namespace
