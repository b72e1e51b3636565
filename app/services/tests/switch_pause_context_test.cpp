// The UI's switch-pause contexts made by the game-object server: the particles context of a
// package made once however often the package is set up, never pausing; another switch-pause
// context belongs to the package it is made for, paused from the start unless it keeps running.
#include "app/services/creatures/effect_clients.h"
#include "app/services/world/ui_services.h"
#include "framework/server/svr_client_block.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "ui/ui_frame.h"
#include "ui/ui_neighbours.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gotest::ContextRecord;
using gotest::G;
using gotest::InstanceRecord;

// Makes switch-pause contexts for loaded test packages and inspects the resulting game-object
// contexts together with the component contexts attached to them. SetUp registers the script
// server and installs the creation hook, both of which must be in place before a test asks the UI
// for a context. Load builds a package, SameNamed counts a package's contexts of one name, and
// Components lists the attached contexts, so the tests can check flags on both levels.
class SwitchPauseContextTest : public gotest::GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        scripts_.Register();
        UiNeighbourHooks hooks{};
        hooks.createStandalone = &UiServices_CreateStandalone;
        UiNeighbours_Install(&hooks);
    }
    void TearDown() override {
        UiNeighbours_Install(nullptr);
        // The frame state is global and would otherwise hold a pointer to a context destroyed just
        // below.
        UI_FrameState().particlesPause = nullptr;
        {
            svrImmediateScope immediate;
            // The packages go while the script server, a member of this fixture, is still alive.
            wads->DestroyAllContexts();
        }
        GoServerTest::TearDown();
    }
    // The context takes the given number and the object the next one: 0x200 gives 0x200 and 0x201.
    // Packages loaded together need separate numbers, such as 0x200 and 0x300.
    wadContext* Load(const std::string& base, uint32_t guids) {
        return LoadAndConstruct(LevelPackage(
                                    [guids](tools::WadWriter& w) {
                                        w.BeginChildren().ClientParm("CXT_Home", G(guids), ContextRecord());
                                        w.ClientParm("GO_Effect", G(guids + 1), InstanceRecord("GO_Effect"));
                                        w.EndChildren();
                                    },
                                    true, nullptr, base),
                                base);
    }
    int32_t SameNamed(wadContext* package, const char* name) const {
        const Guid key = goServer_GuidFromName(name);
        int32_t n = 0;
        // Both lists are walked so that a duplicate which was made but never activated is counted
        // too.
        for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
            for (int32_t i = 0; i < array->count; ++i) {
                auto* c = static_cast<goServerContext*>(array->entries[i]);
                // A context may have no parm, so that is tested before its guid is read.
                if (c->ownerPackage == package && c->Parm() != nullptr && c->Parm()->own == key) ++n;
            }
        return n;
    }
    static std::vector<svrContextBase*> Components(svrContextBase* context) {
        std::vector<svrContextBase*> out;
        svrForEachComponent(context->componentBlocks, [&](svrClient* c, svrServerBase*, uint32_t) {
            // Empty entries and components that are no contexts are skipped, and the cast relies
            // on the IsContext test before it.
            if (c != nullptr && c->IsContext()) out.push_back(static_cast<svrContextBase*>(c));
        });
        return out;
    }

    goScriptServer scripts_;
};

TEST_F(SwitchPauseContextTest, APackageSetUpTwiceKeepsOneParticlesContextThatNeverPauses) {
    wadContext* ui = Load("GoUi", 0x200);
    ASSERT_NE(ui, nullptr);
    UI_SetupParticlesPause(ui);
    svrContextBase* first = UI_FrameState().particlesPause;
    ASSERT_NE(first, nullptr);
    UI_SetupParticlesPause(ui);
    EXPECT_EQ(UI_FrameState().particlesPause, first) << "the package keeps the one it has";
    // The pointer check alone would miss a second context made and then left unused; the count
    // would be 2.
    EXPECT_EQ(SameNamed(ui, kUiParticlesPauseName), 1);
    EXPECT_EQ(first->ownerPackage, ui);
    EXPECT_TRUE(first->IsActive());
    const std::vector<svrContextBase*> parts = Components(first);
    // This has to be an assertion that stops the test, because parts[0] is read next.
    ASSERT_EQ(parts.size(), 1u) << "of the servers asked for, only the script server exists here";
    // The component is a context of its own with its own flags, so it is checked as well as the
    // one it hangs on.
    for (svrContextBase* c : {first, parts[0]}) {
        EXPECT_EQ(c->pausable, 0) << int(c->ServerId());
        EXPECT_EQ(c->runsWhilePaused, 1);
        EXPECT_TRUE(c->IsActive());
    }
    // An object of the package moves into it; the package's unload takes both.
    goGameObject* effect = goServerContext_FindClientByGuid(ui, gotest::ToGuid(G(0x200)))->ObjectAt(0);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(EffectClients_MoveToPauseContext(effect, nullptr, first));
    // The object began in CXT_Home, so this shows that it really changed context.
    EXPECT_EQ(goGameObject_GetContext(effect), first);
}

TEST_F(SwitchPauseContextTest, AContextIsThePackagesItIsMadeForAndPausedUnlessItKeepsRunning) {
    wadContext* ui = Load("GoUi", 0x200);
    wadContext* other = Load("GoOther", 0x300);
    ASSERT_TRUE(ui != nullptr && other != nullptr);
    // With the other package on top, a context that took its owner from the current package and
    // not from the argument would fail the owner check below.
    wads->PushContext(other); // another package current
    svrContextBase* paused = UI_CreateSwitchPauseContext("CTX_SwitchPause_GoUi", ui, false);
    svrContextBase* running = UI_CreateSwitchPauseContext("CTX_SwitchPause_Kept", ui, true);
    wads->PopContext();
    ASSERT_TRUE(paused != nullptr && running != nullptr);
    for (svrContextBase* c : {paused, running}) {
        EXPECT_EQ(c->ownerPackage, ui) << "its pools and its release are its package's";
        EXPECT_EQ(goServerContext_FindClientByName(ui, c == paused ? "CTX_SwitchPause_GoUi"
                                                                   : "CTX_SwitchPause_Kept"),
                  c);
        // The name is looked up per package: a context made for one is not found through the
        // other, though that one was current.
        EXPECT_EQ(goServerContext_FindClientByName(other, "CTX_SwitchPause_GoUi"), nullptr);
    }
    // Using at(0) throws if no component was made, where plain indexing would read past the end.
    for (svrContextBase* c : {paused, Components(paused).at(0)}) {
        EXPECT_EQ(c->halted, 1) << "paused while the switch pause is off";
        EXPECT_EQ(c->runsWhilePaused, 1);
    }
    // Both contexts have runsWhilePaused set, so halted is what tells them apart: 1 for the paused
    // one and 0 here.
    for (svrContextBase* c : {running, Components(running).at(0)}) {
        EXPECT_EQ(c->halted, 0) << "left as made";
        EXPECT_EQ(c->runsWhilePaused, 1);
    }
}

} // namespace
