/*
 * Tests the interface camera stack against the real camera views and registry, with hooks standing
 * in only for package membership, the world UI camera and the making of the UI camera. Camera()
 * builds a named client that the functions under test then find by name. Stack() reads the
 * resulting order, and HudCurrent() shows which camera leads set 2. SetUp has to build the
 * registry and the default views before a client is made, and TearDown drops the raw pointers
 * before the clients die.
 */
#include "ui/world/ui_cameras.h"
#include "ui/world/world_hooks.h"

#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_view.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Objects the inPackage hook reports as belonging to the package. It is a function static because
// the hook is a lambda without captures and can reach nothing in the fixture object.
std::set<const void*>& Leaving() {
    static std::set<const void*> leaving;
    return leaving;
}

class UiCameras : public ::testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        dc::InstallSchema();
        CameraRegistry_Reset();
        CameraRegistry_Allocate(32);
        CameraRegistry_Open();
        ASSERT_TRUE(camera::View::CreateDefaultViews());
        Leaving().clear();
        WorldUiHooks h{};
        h.inPackage = [](const void* p, wadContext*) { return Leaving().count(p) != 0; };
        h.pushWorldUiCamera = [](camera::Client*) { Calls().push_back("push world UI"); };
        h.popWorldUiCamera = [] { Calls().push_back("pop world UI"); };
        WorldUi_InstallHooks(&h);
        // The camera state is global to the process, so whatever an earlier test left on the stack
        // is dropped here. Calls() is cleared after it, so the record starts empty.
        UICamera_Reset();
        Calls().clear();
    }
    void TearDown() override {
        UICamera_Reset();
        // UICamera_Reset leaves uiCamera alone, so it is cleared by hand before the clients it may
        // point to are destroyed.
        UICamera_State().uiCamera = nullptr;
        clients_.clear();
        camera::View::DestroyDefaultViews();
        camera::View_ReleaseNodePool();
        CameraRegistry_Reset();
        WorldUi_InstallHooks(nullptr);
    }
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    // Returns null when the parameters can't be built. The fixture owns the client, and the record
    // and parameter block sit in deques because adding at the end of a deque doesn't move the
    // elements already there.
    camera::Client* Camera(const char* name) {
        auto& data = records_.emplace_back();
        data.RegisterName = 1;
        data.AngleOfView = 60;
        auto& parm = parms_.emplace_back();
        if (!dc::InitTypeParm(&parm, camera::kServerId, name, &data, dc::TypeNumberOf<dc::tCamera>::value))
            return nullptr;
        clients_.emplace_back(new camera::Client(&parm, nullptr));
        return clients_.back().get();
    }
    // Names from the bottom of the stack to its top. An empty stack has top -1, so the loop
    // doesn't run.
    static std::vector<std::string> Stack() {
        std::vector<std::string> out;
        const UiCameraState& s = UICamera_State();
        for (int32_t i = 0; i <= s.top; ++i) out.emplace_back(s.stack[i]->name);
        return out;
    }
    // Looks at the front of the view's client list and not at CurrentClient, so no Update() is
    // needed after a push. A client must have been pushed.
    static const camera::Client* HudCurrent() { return camera::GetView(2)->ClientStack.next->client; }

    std::deque<dc::tCamera> records_;
    std::deque<dc::ClientBase::ClientParmBase> parms_;
    std::deque<std::unique_ptr<camera::Client>> clients_;
};

using Names = std::vector<std::string>;

TEST_F(UiCameras, PopKeepsTheLastEntryAndRemovesANameBelowTheTop) {
    for (const char* n : {"MenuA", "MenuB", "MenuC"}) ASSERT_NE(Camera(n), nullptr);
    ASSERT_TRUE(UICamera_Push(nullptr, "MenuA"));
    EXPECT_EQ(UICamera_Pop(nullptr), nullptr) << "one entry never pops";
    EXPECT_EQ(Stack(), (Names{"MenuA"}));
    ASSERT_TRUE(UICamera_Push(nullptr, "MenuB"));
    ASSERT_TRUE(UICamera_Push(nullptr, "MenuC"));
    // The lookup hash ignores case, so "menub" matches. The name returned is the client's own
    // spelling.
    EXPECT_STREQ(UICamera_Pop("menub"), "MenuB");
    EXPECT_EQ(Stack(), (Names{"MenuA", "MenuC"}));
    EXPECT_STREQ(HudCurrent()->name, "MenuC") << "the top is active again";
    EXPECT_EQ(UICamera_Pop("MenuZ"), nullptr);
    EXPECT_FALSE(UICamera_Push(nullptr, "Nowhere")) << "no camera carries it";
    EXPECT_EQ(Stack(), (Names{"MenuA", "MenuC"}));
}

TEST_F(UiCameras, SetMovesANameToTheTopOrReplacesTheTop) {
    for (const char* n : {"MenuA", "MenuB", "MenuC"}) ASSERT_NE(Camera(n), nullptr);
    ASSERT_TRUE(UICamera_Push(nullptr, "MenuA"));
    // Pop refuses a stack of one both by name and without a name, so MenuB goes on top of MenuA
    // and null comes back.
    EXPECT_EQ(UICamera_Set(nullptr, "MenuB"), nullptr) << "a stack of one pops nothing";
    EXPECT_EQ(Stack(), (Names{"MenuA", "MenuB"}));
    ASSERT_TRUE(UICamera_Push(nullptr, "MenuC"));
    // From A, B, C the pop by name takes out B and leaves A, C, then B is pushed.
    EXPECT_STREQ(UICamera_Set(nullptr, "MenuB"), "MenuB");
    EXPECT_EQ(Stack(), (Names{"MenuA", "MenuC", "MenuB"})) << "on the stack: moved to the top";
    ASSERT_NE(Camera("MenuD"), nullptr);
    // MenuD isn't on the stack, so the pop by name fails and the second pop takes the top, MenuB.
    EXPECT_STREQ(UICamera_Set(nullptr, "MenuD"), "MenuB");
    EXPECT_EQ(Stack(), (Names{"MenuA", "MenuC", "MenuD"})) << "not on it: the top replaced";
}

TEST_F(UiCameras, TheSeventeenthPushIsRefused) {
    ASSERT_NE(Camera("MenuA"), nullptr);
    // The same camera may be stacked many times, so one client is enough to fill every slot.
    for (int i = 0; i < kUiCameraStackSize; ++i) ASSERT_TRUE(UICamera_Push(nullptr, "MenuA")) << i;
    EXPECT_FALSE(UICamera_Push(nullptr, "MenuA"));
    EXPECT_EQ(UICamera_State().top, kUiCameraStackSize - 1);
}

TEST_F(UiCameras, APackageGoingReactivatesTheNextCameraAndWorldUiRenderSwitchesTheMask) {
    camera::Client* a = Camera("MenuA");
    camera::Client* b = Camera("MenuB");
    ASSERT_TRUE(UICamera_Push(nullptr, "MenuA"));
    ASSERT_TRUE(UICamera_Push(nullptr, "MenuB"));
    // Only MenuB is marked. The hook ignores its package argument, so passing null to
    // ReleasePackage is enough.
    Leaving().insert(b);
    UICamera_ReleasePackage(nullptr);
    EXPECT_EQ(Stack(), (Names{"MenuA"}));
    EXPECT_EQ(HudCurrent(), a);

    UI_SetWorldUIRender(nullptr, "MenuA");
    EXPECT_EQ(camera::GetView(0)->Mask, 4);
    EXPECT_EQ(UICamera_State().worldUiClient, a);
    UI_SetWorldUIRender(nullptr, "");
    EXPECT_EQ(camera::GetView(0)->Mask, 1) << "an empty name switches back";
    EXPECT_EQ(UICamera_State().worldUiClient, nullptr);
    EXPECT_EQ(Calls(), (Names{"push world UI", "pop world UI"}));
}

TEST_F(UiCameras, UiCamIsTheCurrentCameraOfBothInterfaceSets) {
    // A lambda without captures can still use a static local, which is how the hook gets hold of
    // this test's camera.
    static camera::Client* made = nullptr;
    made = Camera("UICam");
    WorldUiHooks h = WorldUi();
    h.makeUiCamera = [] { return made; };
    WorldUi_InstallHooks(&h);
    UI_CreateUICamera();
    EXPECT_EQ(camera::GetView(2)->Mask, 2);
    EXPECT_EQ(camera::GetView(3)->Mask, 8);
    EXPECT_EQ(HudCurrent(), made);
    EXPECT_EQ(camera::GetView(3)->ClientStack.next->client, made);
    EXPECT_EQ(camera::GetView(3)->ClientStack.next->priority, kUiCameraPriority);
    EXPECT_EQ(UICamera_GetSecondSet(), camera::GetView(3));
    camera::Client* main = Camera("Main");
    // The name "*" reads CurrentClient of set 0, so that set is given a camera and updated before
    // the lookup.
    camera::GetView(0)->PushClient(main, 0);
    camera::GetView(0)->Update();
    EXPECT_EQ(UICamera_Find("*", nullptr), camera::GetView(0)->CurrentClient);
}

} // namespace
