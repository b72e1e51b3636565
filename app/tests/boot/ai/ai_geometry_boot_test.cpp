// "NavPath" and "AIUtil" in the running sample (the shared run "level", app/tests/sample_run.h):
// at its turn the check calls the level script's AskTheAIGeometry, which builds a path through
// three points of the physics floor and prints its point count and the point after a position by
// its middle segment, then the turn from east to north.
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace ai_geometry_boot {
namespace {

constexpr int kTurn = 30;
// Upper bound on the turn: if the script's lines never come, the turn still ends and the test's
// assertions report what is missing.
constexpr uint32_t kFramesAllowed = 30;
constexpr char kPathLine[] = "Zez100_Uzazi: NavPath.New GetLength ";
constexpr char kAngleLine[] = "Zez100_Uzazi: AIUtil.AngleBetweenXZ ";

// Holds the error text in a fixed array rather than a std::string, so the struct stays trivially
// copyable.
struct AIGeometryRun {
    bool asked, called, pathSeen, angleSeen;
    int32_t length, nextIndex;
    float angle;
    char error[96];
};
AIGeometryRun g_run{};
tb::DebugSink g_previous = nullptr;

// Sink for debug text that picks the script's two results out of the stream. Each result is
// latched by its first full match, so later lines cannot overwrite it.
void Watch(const char* text) {
    if (g_run.asked) {
        // sizeof counts the terminating null, so the -1 puts sscanf right behind the prefix's
        // trailing space. A tail of "3 GetNextIndexAfterPosition 3" fills both numbers and returns
        // 2; a line cut short returns less and leaves pathSeen false.
        if (const char* at = std::strstr(text, kPathLine); at != nullptr && !g_run.pathSeen)
            g_run.pathSeen = std::sscanf(at + sizeof kPathLine - 1, "%d GetNextIndexAfterPosition %d",
                                         &g_run.length, &g_run.nextIndex) == 2;
        if (const char* at = std::strstr(text, kAngleLine); at != nullptr && !g_run.angleSeen)
            g_run.angleSeen = std::sscanf(at + sizeof kAngleLine - 1, "%f", &g_run.angle) == 1;
    }
    // Every line is passed on, matched or not, so the sink installed before this one misses
    // nothing.
    if (g_previous != nullptr) g_previous(text);
}

void Observe(const char* list, const char* step) {
    if (g_run.asked || !apptest::AtTheLevelsFrame(list, step)) return;
    // Set before the call because Watch ignores text until then, and lines printed during the call
    // would be lost. It also limits the question to one frame.
    g_run.asked = true;
    std::string error;
    g_run.called = apptest::CallSampleLevel("AskTheAIGeometry", 0, nullptr, nullptr, &error);
    std::snprintf(g_run.error, sizeof g_run.error, "%s", error.c_str());
}

const bool kJoined = apptest::JoinSampleRun({"level", "ai geometry", kTurn,
                                             [] {
                                                 g_run = AIGeometryRun{};
                                                 g_previous = tb::SetDebugSink(&Watch);
                                             },
                                             &Observe,
                                             [] {
                                                 // Ends on both results, on a failed call, which has
                                                 // nothing to wait for, or on the frame limit.
                                                 return (g_run.pathSeen && g_run.angleSeen) ||
                                                        (g_run.asked && !g_run.called) ||
                                                        apptest::FramesOfTurn(kTurn) >= kFramesAllowed;
                                             },
                                             [](apptest::SampleRecord& record) {
                                                 tb::SetDebugSink(g_previous);
                                                 record.Put("ai geometry.run", g_run);
                                             }});

TEST(AIGeometryBoot, TheLevelScriptsPathCountsItsPointsAndEastToNorthIsNinety) {
    WYRM_SAMPLE_RUN(record, "level");
    const AIGeometryRun run = record.Get<AIGeometryRun>("ai geometry.run");
    ASSERT_TRUE(run.asked) << "the part's turn came";
    ASSERT_TRUE(run.called) << run.error;
    ASSERT_TRUE(run.pathSeen) << "the level script printed the path";
    EXPECT_EQ(run.length, 3) << "a point count, not a distance";
    // Counting points from 1, the second segment joins points 2 and 3, so the next one is 3.
    EXPECT_EQ(run.nextIndex, 3) << "(-6, 2) lies by the second segment";
    ASSERT_TRUE(run.angleSeen);
    EXPECT_NEAR(run.angle, 90.0f, 1e-3f);
}

} // namespace
} // namespace ai_geometry_boot
