// The running sample, in a child process: the level's "GO_ShrineDecal" brings a decal into the
// decal server's context of the level package, linked to the shrine's stone material; once the
// level is up it is recorded every frame and the frame's decal jobs draw it in the main view.
#include "app/game_flow.h"
#include "app/program_entry.h"
#include "app/step_list.h"
#include "app/tests/app_test_support.h"
#include "framework/server/svr_context.h"
#include "gameobjects/go_game_object.h"
#include "render/ren/ren_decal_server.h"
#include "render/ren/ren_material.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

struct DecalRun {
    bool levelUp;
    int32_t decals;          // decals in the server's active contexts
    bool linked;             // its parm found its material definition
    char owner[32];          // the decal's owner object
    char material[48];       // the definition's name
    uint32_t framesRecorded; // frames of the level with a record
    float opacity;
};
DecalRun g_run{};

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (GameFlow_State().levelStarted == 0) return;
    g_run.levelUp = true;
    renDecalServer* server = renDecalServer_Get();
    if (server == nullptr) return;
    g_run.decals = 0;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        auto* context = static_cast<renDecalContext*>(server->activeContexts.entries[i]);
        svrContainer_ForEach(context->active, [](svrClientList* client) {
            auto* decal = static_cast<renDecal*>(static_cast<goClient*>(client));
            ++g_run.decals;
            const renDecalParm* parm = decal->DecalParm();
            g_run.linked = parm->linked != 0 && parm->material != nullptr;
            if (parm->material != nullptr)
                std::snprintf(g_run.material, sizeof g_run.material, "%s", parm->material->name);
            if (decal->owner != nullptr)
                std::snprintf(g_run.owner, sizeof g_run.owner, "%s", decal->owner->GetName());
        });
    }
    if (renDecal_GetRecordCount() > 0) {
        ++g_run.framesRecorded;
        g_run.opacity = renDecal_GetRecord(0)->opacity;
    }
}

void RunTheSample() {
    g_run = DecalRun{};
    ASSERT_TRUE(apptest::PrepareQuietRun(90, WYRM_SAMPLE_ROOT));
    const uint64_t pairsBefore = renDecal_DrawnPairs();
    StepTrace_SetHook(&Observe);
    apptest::BootAndExit();
    StepTrace_SetHook(nullptr);
    ASSERT_EQ(Program_Finish(), 0) << "the decal and its slot went with the level";
    ASSERT_TRUE(g_run.levelUp) << "the start level never came up";
    EXPECT_EQ(g_run.decals, 1);
    EXPECT_TRUE(g_run.linked);
    EXPECT_STREQ(g_run.material, "MTL_Zez100_ShrineStone");
    EXPECT_STREQ(g_run.owner, "GO_ShrineDecal");
    EXPECT_GT(g_run.framesRecorded, 10u);
    EXPECT_FLOAT_EQ(g_run.opacity, 0.8f) << "the record's data opacity";
    EXPECT_GT(renDecal_DrawnPairs(), pairsBefore) << "the decal jobs drew it in a bucket";
}

TEST(DecalBoot, TheSampleDecalIsLinkedRecordedAndDrawnEachFrame) {
    apptest::RunInChild(&RunTheSample);
}

} // namespace
