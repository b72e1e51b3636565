// The interface's messages in the app: the request ring's posts reach UI_ShowMessage one a
// frame, a checkpoint's ring and message state bring a shown message back, and the running
// sample (the shared run "level", app/tests/sample_run.h) shows one of its language's messages
// through the ring.
#include "app/boot/engine_main.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/pause_manager.h"
#include "app/flow/ui_request_ring.h"
#include "app/frame/frame_update.h"
#include "app/services/world/ui_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "tools/msgs_txt_writer.h"
#include "ui/lams_text.h"
#include "ui/ui_event.h"
#include "ui/ui_messages.h"
#include "ui/ui_neighbours.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ui_messages_boot {
namespace {

std::vector<std::string>& Shown() {
    static std::vector<std::string> shown;
    return shown;
}

/// A 301 with the text it shows.
void RecordShown(const UIScriptEvent& e) {
    if (e.id != kUiEvtMsgOn) return;
    const char* line = UI_MessageLine(false, 0);
    Shown().push_back(std::to_string(int64_t(e.args[1])) + " " + (line != nullptr ? line : "(none)"));
}

class UiRequestsShown : public testing::Test {
protected:
    void SetUp() override {
        GameFlowNeighbours_Install(nullptr);
        UiServices_Install(); // the hold reasons and the ring's posts
        UIEvents_SetObserver(&RecordShown);
        UiRequestQueue_Reset();
        UI_ResetMessages();
        Shown().clear();
        texts_ = tools::MsgsTxt_Build({{1, "", "one"},
                                       {2, "", "two"},
                                       {3, "", "three"},
                                       {4, "", "four"},
                                       {77, "", "The shrine remembers you."}});
        ASSERT_TRUE(Lams_LoadText(texts_.data(), texts_.size() + 1, nullptr));
    }
    void TearDown() override {
        Lams_UnloadTextTable();
        UI_ResetMessages();
        UiRequestQueue_Reset();
        UIEvents_SetObserver(nullptr);
        UiNeighbours_Install(nullptr);
    }
    std::string texts_;
};

TEST_F(UiRequestsShown, FourPostsShowOnFourFramesInTheirOrder) {
    for (int32_t id = 1; id <= 4; ++id) ASSERT_TRUE(UiRequestQueue_PostMessage(id, 5.0f, 0));
    EXPECT_FALSE(UiRequestQueue_PostMessage(5, 5.0f, 0)) << "a fifth is dropped";
    for (int frame = 0; frame < 6; ++frame) UiRequestQueue_DrainOne();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"1 one", "1 two", "1 three", "1 four"}));
    EXPECT_FALSE(UiRequestQueue_PostMessage(4, 5.0f, 0)) << "the message shown is no new request";
    EXPECT_TRUE(UiRequestQueue_PostMenu(2, 0));
    UiRequestQueue_DrainOne();
    EXPECT_EQ(UI_MessageState().menuId, 2);
    EXPECT_FALSE(UiRequestQueue_PostMenu(2, 0)) << "nor the menu shown";
}

TEST_F(UiRequestsShown, ACheckpointSavedWhileMessage77ShowedShowsItAgain) {
    UI_ShowMessage(77, 0.0f, 3);
    uint8_t ring[kUiRequestImageSize];
    uint8_t state[kUIMessageStateBytes];
    UiRequestQueue_SaveImage(ring);
    UIMessageState_Save(state);
    // The game goes on, then the checkpoint comes back: the ring's block first, then the state.
    UI_ShowMessage(0, 0.0f, 0);
    UiRequestQueue_PostMessage(4, 1.0f, 0);
    Shown().clear();
    ASSERT_TRUE(UiRequestQueue_RestoreImage(ring, sizeof ring));
    ASSERT_TRUE(UIMessageState_Restore(state, sizeof state));
    EXPECT_EQ(UI_MessageState().messageId, 0) << "queued, not shown yet";
    UiRequestQueue_DrainOne();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"1 The shrine remembers you."}));
    EXPECT_EQ(UI_MessageState().messageId, 77);
    EXPECT_EQ(UI_MessageState().argument, 3);
}

// The running sample: a message of its language package through the ring.
struct SampleRun {
    uint32_t postedAt;
    uint32_t shownAt;
    char text[64]; // kept without allocating: the run's heaps must end empty
    int32_t messages, subtitles, tips;
    bool posted;
};
SampleRun g_sample{};

// The app's own observer (the run report's lines, the UI script's broadcasts) still sees each post.
void (*g_appObserver)(const UIScriptEvent&) = nullptr;

void RecordSampleShown(const UIScriptEvent& e) {
    if (g_appObserver != nullptr) g_appObserver(e);
    if (e.id != kUiEvtMsgOn || g_sample.shownAt != 0) return;
    g_sample.shownAt = Frame_Number();
    const char* line = UI_MessageLine(false, 0);
    std::snprintf(g_sample.text, sizeof g_sample.text, "%s", line != nullptr ? line : "(none)");
}

void PostOnceRunning(const char* list, const char* step) {
    // After this frame's UI step: the request waits for the next frame's.
    if (g_sample.postedAt != 0 || std::strcmp(list, "frame") != 0 || std::strcmp(step, "SubmitFrame") != 0)
        return;
    if (apptest::WaitingForTheLevel()) return;
    g_sample.postedAt = Frame_Number();
    g_sample.messages = Lams_Tables().messageCount;
    g_sample.subtitles = Lams_Tables().subtitleCount;
    g_sample.tips = Lams_Tables().tipCount;
    g_appObserver = UIEvents_Observer();
    UIEvents_SetObserver(&RecordSampleShown);
    g_sample.posted = UiRequestQueue_PostMessage(77, 4.0f, 0);
}

constexpr int kTurn = 2;                  // its message would hold up others' frames
constexpr uint32_t kFramesOfTheTurn = 80; // once the level is up, at most

void Prepare() {
    g_sample = SampleRun{};
}

bool Done() {
    return g_sample.shownAt != 0 || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn;
}

void Finish(apptest::SampleRecord& record) {
    record.Put("ui.sample", g_sample);
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "ui messages", kTurn, &Prepare, &PostOnceRunning, &Done, &Finish});

TEST(UiMessagesBoot, TheSampleShowsAMessageOfItsLanguageThroughTheRequestRing) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const SampleRun sample = record.Get<SampleRun>("ui.sample");
    ASSERT_NE(sample.postedAt, 0u) << "the start level never came up";
    EXPECT_TRUE(sample.posted);
    EXPECT_GE(sample.messages, 5);
    EXPECT_EQ(sample.subtitles, 1);
    EXPECT_EQ(sample.tips, 1);
    EXPECT_EQ(sample.shownAt, sample.postedAt + 1) << "the next running frame's UI step";
    EXPECT_STREQ(sample.text, "The shrine remembers you.");
}

} // namespace
} // namespace ui_messages_boot
