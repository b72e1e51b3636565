// Streaming start-up over a permanent package of its own: its creature records give the
// templates they name their camera targets, as every other package's load does.
#include "app/streaming/tests/stream_test_support.h"
#include "app/streaming/wad_stream.h"
#include "core/memory/heap_zone.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "gameplay/camera/tests/camera_target_records.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace gotest;

// Starts the manager by hand over a package written by the test. The order in SetUp matters: the
// schema and the camera target hooks have to be in place before streaming starts, because the
// permanent package is linked during the start. TearDown undoes it in reverse, with the manager
// stopped before the attach hook is removed.
class WadStreamStartTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        dc::InstallSchema();
        camera::Targets_Install();
        manager_.Start();
    }
    void TearDown() override {
        manager_.Stop();
        goServer_InstallTargetAttach(nullptr);
        GoServerTest::TearDown();
    }

private:
    streamtest::StreamManagerScope manager_;
};

TEST_F(WadStreamStartTest, ThePermanentPackagesCreaturesLinkTheirTemplatesTargets) {
    Write("R_Perm", LevelPackage([](tools::WadWriter&) {}, true,
                                 [](tools::WadWriter& w) {
                                     // The template comes first and an instance after it; the
                                     // creature record in the data package names the template, not
                                     // the instance, as the owner of the targets.
                                     w.BeginChildren().ClientParm("TPL_Wolf", G(0x900), TemplateRecord());
                                     w.ClientParm("GO_WolfTail", G(0x901), InstanceRecord("GO_WolfTail"));
                                     w.EndChildren();
                                     w.DataPackage("PKG_Perm", {cameratest::Creature("CRT_Wolf", "TPL_Wolf",
                                                                                     {{"Head", 3}, {"Chest", 1}})});
                                 },
                                 "R_Perm"));
    // The start itself has to link the targets; the test makes no other call that would do so.
    ASSERT_TRUE(WadStream_Start());
    wadContext* perm = WadStream_PermContext();
    ASSERT_NE(perm, nullptr);
    const auto* wolf = static_cast<const svrClientParm*>(wadContext::LookupByName(perm, "TPL_Wolf"));
    ASSERT_NE(wolf, nullptr);
    const std::vector<const dc::tCameraTarget*> targets = cameratest::TargetsOf(wolf);
    ASSERT_EQ(targets.size(), 2u) << "the start links the permanent package like any load";
    // The targets keep the order in which the creature record lists them: Head, then Chest.
    EXPECT_STREQ(targets[0]->Name, "Head");
    EXPECT_STREQ(targets[1]->Name, "Chest");
    // The targets must lie in a heap of the package itself, so that their memory belongs to the
    // package they were made for.
    for (const dc::tCameraTarget* t : targets) EXPECT_TRUE(perm->UsesHeap(Mem_FindHeap(t)));
}

} // namespace
