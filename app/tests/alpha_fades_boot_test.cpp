// The running sample, in a child process: once the start level is up, "GO_Bridge" fades out
// over a second and blends to a new placement through the game module's update, and text
// references resolve against the sample's messages and game variables.
#include "app/game_flow.h"
#include "app/program_entry.h"
#include "app/step_list.h"
#include "app/tests/app_test_support.h"
#include "cinematics/alpha_fades.h"
#include "cinematics/script_references.h"
#include "cinematics/sli_module.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "ui/text_glyphs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// Slots 0 to 255 are looked at; an object in a higher slot would count as not found.
constexpr uint32_t kPoolSlotsSearched = 256;

// Filled by the hook while the program runs and read by the checks after it has finished, so it
// holds copies and results, no pointers into the game.
struct BridgeRun {
    bool started;
    bool found;
    bool fadeMade, blendMade;
    uint32_t framesRunning; // frames with either entry still live
    bool alphaRose;         // the alpha ever went up
    float alphaMid;         // the first alpha below 1
    float alphaEnd;
    bool landed; // the local matrix is the target, exactly
    int32_t msgType, lineType, variableType, intType;
    char msg[64], line[64], variable[64], lookup[64];
};
// Global because the step hook receives two strings and no user pointer.
BridgeRun g_run{};
goGameObject* g_bridge = nullptr;
float g_lastAlpha = 1.0f;

// A quarter turn about the Y axis, with the translation (2, 4, 12) in the fourth row.
const Mat44 kTarget = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                                     Vec4_Set(2.0f, 4.0f, 12.0f, 1));

goGameObject* FindBridge() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    // The sign is tested before the cast below, where -1 would become package 65535.
    if (level == nullptr || level->wadId < 0) return nullptr;
    for (uint32_t slot = 0; slot < kPoolSlotsSearched; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), "GO_Bridge") == 0) return object;
    }
    return nullptr;
}

// Fixed buffers: the run's heaps must be empty when the program finishes.
template <size_t N> void CopyText(char (&out)[N], uint64_t value) {
    // The resolver hands a text back as a pointer in a 64-bit value. A null one is written as
    // "<null>", so a failed lookup shows up in the string check instead of crashing here.
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
    std::snprintf(out, N, "%s", text != nullptr ? text : "<null>");
}

void ResolveReferences() {
    uint64_t v = 0;
    // One `v` serves all the calls, so each text is copied before the next call overwrites it.
    g_run.msgType = LevelScript_ResolveText("MSG:42", &v);
    CopyText(g_run.msg, v);
    g_run.lineType = LevelScript_ResolveText("MSG:42b", &v);
    CopyText(g_run.line, v);
    g_run.variableType = LevelScript_ResolveText("msg_A[77]", &v);
    CopyText(g_run.variable, v);
    g_run.intType = LevelScript_ResolveText("cheat", &v);
    const char* looked = Text_LookupVariable("MSG:42a");
    std::snprintf(g_run.lookup, sizeof g_run.lookup, "%s", looked != nullptr ? looked : "<null>");
}

// Called for the steps of the run, it lets a single named step of the "frame" list through as its
// sampling point. The first pass after the level has started resolves the references and starts
// both effects; later passes watch them.
void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (!g_run.started) {
        if (GameFlow_State().levelStarted == 0) return;
        // Set before the search, so a missing bridge is not looked for again and the test reports
        // it as not found.
        g_run.started = true;
        ResolveReferences();
        g_bridge = FindBridge();
        g_run.found = g_bridge != nullptr;
        if (g_bridge == nullptr) return;
        g_run.fadeMade = AlphaFade_Start(g_bridge, 1.0f, 0.0f, 0.0f, 0) != nullptr;
        g_run.blendMade = TransformBlend_Start(g_bridge, kTarget, 1.0f, false, kBlendEaseSmooth) != nullptr;
        g_lastAlpha = Go_GetAlpha(g_bridge);
        // 1.0 doubles as "no lower alpha seen yet": for a run of 1, 0.98, 0.96 the value kept is
        // 0.98.
        g_run.alphaMid = 1.0f;
        return;
    }
    // Sampling ends when both effects are gone, have been seen running and the bridge has landed.
    // Without the frame count, it could end before anything was observed.
    if (g_bridge == nullptr ||
        (AlphaFade_Count() == 0 && TransformBlend_Count() == 0 && g_run.framesRunning > 0 && g_run.landed))
        return;
    const float alpha = Go_GetAlpha(g_bridge);
    if (alpha > g_lastAlpha) g_run.alphaRose = true;
    if (alpha < 1.0f && g_run.alphaMid == 1.0f) g_run.alphaMid = alpha;
    g_lastAlpha = alpha;
    g_run.alphaEnd = alpha;
    if (AlphaFade_Count() != 0 || TransformBlend_Count() != 0) {
        ++g_run.framesRunning;
        return;
    }
    // Compared byte by byte once neither effect is live, so a matrix that is merely close does not
    // pass.
    g_run.landed = std::memcmp(&g_bridge->transform.local, &kTarget, sizeof kTarget) == 0;
}

void RunTheSample() {
    g_run = BridgeRun{};
    g_bridge = nullptr;
    ASSERT_TRUE(apptest::PrepareQuietRun(120, WYRM_SAMPLE_ROOT));
    // In place before the boot so that the first started frame is seen, and removed before the
    // program is torn down.
    StepTrace_SetHook(&Observe);
    apptest::BootAndExit();
    StepTrace_SetHook(nullptr);
    // The bridge object is not touched from here on; the checks below use g_run alone.
    ASSERT_EQ(Program_Finish(), 0);
    ASSERT_TRUE(g_run.started) << "the start level never came up";
    EXPECT_EQ(g_run.msgType, kSliString);
    EXPECT_STREQ(g_run.msg, "The bridge is out.\nFind another way across.");
    EXPECT_EQ(g_run.lineType, kSliString);
    EXPECT_STREQ(g_run.line, "Find another way across.");
    EXPECT_EQ(g_run.variableType, kSliString) << "a game variable";
    EXPECT_STREQ(g_run.variable, "The shrine remembers you.");
    EXPECT_EQ(g_run.intType, kSliInt);
    EXPECT_STREQ(g_run.lookup, "The bridge is out.") << "the text layout's values come the same way";
    ASSERT_TRUE(g_run.found) << "GO_Bridge is one of the level's objects";
    EXPECT_TRUE(g_run.fadeMade && g_run.blendMade);
    // More than two frames tells a gradual change from a jump to the end state.
    EXPECT_GT(g_run.framesRunning, 2u) << "a second of frames";
    EXPECT_FALSE(g_run.alphaRose);
    // Together the two bounds want a true in-between value: an alpha that never dropped would
    // leave 1, a direct jump would leave 0.
    EXPECT_GT(g_run.alphaMid, 0.0f);
    EXPECT_LT(g_run.alphaMid, 1.0f);
    EXPECT_EQ(g_run.alphaEnd, 0.0f);
    EXPECT_TRUE(g_run.landed) << "the blend ends on its target";
}

TEST(AlphaFadesBoot, TheSampleFadesAndBlendsItsBridgeAndResolvesItsReferences) {
    // The sample boots and shuts down a whole program with global state, so it gets a process of
    // its own.
    apptest::RunInChild(&RunTheSample);
}

} // namespace
