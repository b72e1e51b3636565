/*
 * Exercises creating, looking up, pausing, resuming and halting the engine's servers through the
 * global server table. The fixture saves the real factories before each test and puts them back
 * afterwards, so a test can swap in recording servers that log their pause and resume calls. A
 * test first resets the table, then creates servers if it needs them, sets requests, and calls
 * svrPauseStep to have them applied. Two numberings run side by side: a kind is a zero-based index
 * into the factory table, while an id is the key for svrGetServer.
 */
#include "app/boot/server_creation.h"

#include "app/seams.h"
#include "app/tests/app_test_support.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_script.h"
#include "resources/dc/dc_client.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using apptest::MakeRecordingServer;
using apptest::ServerEvents;

// Every creation kind with a recording server of its id.
constexpr svrServerFactory kAllFactories[kSvrCreationKinds] = {
    &MakeRecordingServer<1>,
    &MakeRecordingServer<2>,
    &MakeRecordingServer<3>,
    &MakeRecordingServer<4>,
    &MakeRecordingServer<5>,
    &MakeRecordingServer<6>,
    &MakeRecordingServer<7>,
    &MakeRecordingServer<8>,
    &MakeRecordingServer<9>,
    &MakeRecordingServer<10>,
    &MakeRecordingServer<11>,
    nullptr,
    nullptr,
    &MakeRecordingServer<14>,
    &MakeRecordingServer<15>,
    &MakeRecordingServer<16>,
    &MakeRecordingServer<17>,
    &MakeRecordingServer<18>,
    &MakeRecordingServer<19>,
    &MakeRecordingServer<20>,
    &MakeRecordingServer<21>,
    &MakeRecordingServer<22>,
    &MakeRecordingServer<23>,
};

// Factories are global state shared by all tests here. A test that doesn't call InstallAll gets
// the defaults, which holds only because TearDown undoes any replacement an earlier test made.
class ServerCreation : public testing::Test {
protected:
    void SetUp() override {
        apptest::StartMemory();
        ServerEvents().clear();
        // The defaults must be copied here, before a test body can call svrSetServerFactory. The
        // loop trusts count to fit defaults_; the first test asserts that it equals
        // kSvrCreationKinds.
        size_t count = 0;
        const svrServerKind* kinds = svrServerKinds(&count);
        for (size_t i = 0; i < count; ++i) defaults_[i] = kinds[i].create;
    }
    // Runs after a failed assertion too, so replaced factories don't leak into the next test. The
    // final reset also drops requests left pending, as the halt test checks.
    void TearDown() override {
        svrDestroyAllServers();
        for (int32_t kind = 0; kind < kSvrCreationKinds; ++kind) svrSetServerFactory(kind, defaults_[kind]);
        svrResetServerTable();
    }
    // Indexed by kind, not by server id.
    svrServerFactory defaults_[kSvrCreationKinds] = {};
    // Null entries are installed as well, so kinds 11 and 12 lose their default factory and create
    // nothing. Kind 10, for example, then makes the recording server with id 11.
    static void InstallAll() {
        for (int32_t kind = 0; kind < kSvrCreationKinds; ++kind)
            svrSetServerFactory(kind, kAllFactories[kind]);
    }
    // Flattens each record to text such as "pause 22", so that one vector comparison checks both
    // which servers were called and in what order.
    static std::vector<std::string> Events() {
        std::vector<std::string> events;
        for (const apptest::ServerEvent& event : ServerEvents())
            events.push_back(std::string(event.what) + " " + std::to_string(event.id));
        return events;
    }
};

TEST_F(ServerCreation, ServersAreCreatedInTheFixedOrderUnderTheirIds) {
    InstallAll();
    // The recorder has to exist before svrCreateAllServers runs, since its list is read straight
    // afterwards.
    apptest::TraceRecorder trace;
    svrResetServerTable();
    svrCreateAllServers();
    // The list has 23 names although two of the installed factories are null, so a name here
    // doesn't prove that a server was made.
    EXPECT_EQ(trace.List("servers"), (std::vector<std::string>{"goServer",
                                                               "wadServer",
                                                               "anmServer",
                                                               "bhvrServer",
                                                               "evtServer",
                                                               "collision::Server",
                                                               "goScriptServer",
                                                               "wypServer",
                                                               "camera::Server",
                                                               "fxServer",
                                                               "renLightServer",
                                                               "renMaterialServer",
                                                               "renTextureServer",
                                                               "sound::wwise::Server",
                                                               "svrCreateRenderServer",
                                                               "renDecalServer",
                                                               "physics::Server",
                                                               "tb::WindServer",
                                                               "EntityServer",
                                                               "banterServer",
                                                               "proceduralCreatureAnimation::Server",
                                                               "LuaServer",
                                                               "cubemapRegion::Server"}));
    size_t count = 0;
    const svrServerKind* kinds = svrServerKinds(&count);
    // Stops the test before the loop if the table size is off, because SetUp and TearDown rely on
    // the same size.
    ASSERT_EQ(count, static_cast<size_t>(kSvrCreationKinds));
    for (size_t i = 0; i < count; ++i) {
        // A kind with server id 0 has no entry of its own to look up; id 0 is checked to be empty
        // below.
        if (kinds[i].serverId == 0) continue;
        svrServerBase* server = svrGetServer(static_cast<uint32_t>(kinds[i].serverId));
        // An assertion rather than an expectation, because the next line dereferences the pointer.
        ASSERT_NE(server, nullptr) << kinds[i].className;
        EXPECT_EQ(static_cast<svrMultiContext*>(server)->serverId, kinds[i].serverId) << kinds[i].className;
    }
    EXPECT_EQ(svrGetServer(0), nullptr);
    EXPECT_EQ(svrGetServer(24), nullptr);
    // These arguments are kinds, not ids: 11 and 12 have null factories, while 23 and -1 fall just
    // outside the range 0 to 22. Both cases give null.
    EXPECT_EQ(svrCreateServer(11), nullptr);
    EXPECT_EQ(svrCreateServer(12), nullptr);
    EXPECT_EQ(svrCreateServer(23), nullptr);
    EXPECT_EQ(svrCreateServer(-1), nullptr);
}

TEST_F(ServerCreation, ThePackageServerIsBuiltAndCreatedUnderItsId) {
    svrResetServerTable();
    svrCreateAllServers();
    // InstallAll isn't called, so the default factory runs. The dynamic_cast gives null if the
    // entry holds some other type, such as a recording server.
    auto* packages = dynamic_cast<wadServer*>(svrGetServer(kWadServerId));
    ASSERT_NE(packages, nullptr);
    EXPECT_EQ(packages, wadServer_Get());
    EXPECT_EQ(packages->serverId, 22);
    EXPECT_NE(packages->flags & kSvrFlagSwitchPackage, 0) << "the update makes each package current";
    // Overrides of script objects' typed data take the form that writes no reference field.
    EXPECT_EQ(goScript_DataApply(), &dc::ClientBase::ApplyScriptTypeData);
}

TEST_F(ServerCreation, AServerWhoseModuleIsNotBuiltLeavesItsEntryEmpty) {
    svrSetServerFactory(10, &MakeRecordingServer<11>);
    // A factory returning null must leave its entry empty without stopping the creation of the
    // other kinds.
    svrSetServerFactory(21, []() -> svrServerBase* { return nullptr; }); // allocation fails
    svrResetServerTable();
    svrCreateAllServers();
    EXPECT_NE(svrGetServer(11), nullptr);
    EXPECT_NE(svrGetServer(1), nullptr) << "the game-object server is built";
    EXPECT_NE(svrGetServer(19), nullptr) << "the Lua server is built";
    EXPECT_NE(svrGetServer(21), nullptr) << "the texture server is built";
    EXPECT_NE(svrGetServer(5), nullptr) << "the script-object server is built";
    EXPECT_NE(svrGetServer(10), nullptr) << "the material server is built";
    EXPECT_NE(svrGetServer(2), nullptr) << "the animation server is built";
    EXPECT_NE(svrGetServer(12), nullptr) << "the model server is built";
    EXPECT_NE(svrGetServer(23), nullptr) << "the banter server is built";
    EXPECT_NE(svrGetServer(4), nullptr) << "the collision server is built";
    EXPECT_NE(svrGetServer(15), nullptr) << "the physics server is built";
    EXPECT_NE(svrGetServer(9), nullptr) << "the light server is built";
    EXPECT_NE(svrGetServer(20), nullptr) << "the cubemap-region server is built";
    EXPECT_NE(svrGetServer(13), nullptr) << "the particle server shell is built";
    EXPECT_NE(svrGetServer(16), nullptr) << "the wind server shell is built";
    EXPECT_NE(svrGetServer(14), nullptr) << "the decal server is built";
    EXPECT_NE(svrGetServer(7), nullptr) << "the camera server is built";
    EXPECT_NE(svrGetServer(6), nullptr) << "the waypoint server is built";
    EXPECT_NE(svrGetServer(8), nullptr) << "the effect server is built";
    EXPECT_NE(svrGetServer(3), nullptr) << "the behaviour server is built";
    EXPECT_NE(svrGetServer(17), nullptr) << "the entity server is built";
    // The condition lets through ids 0, 18, 22 and 24, which must be empty. An id that gains a
    // server under the default factories has to be added to it.
    for (uint32_t id = 0; id < 25; ++id) {
        if (id != 11 && id != 1 && id != 19 && id != 21 && id != 5 && id != 10 && id != 2 && id != 12 &&
            id != 23 && id != 4 && id != 15 && id != 9 && id != 20 && id != 13 && id != 16 && id != 14 &&
            id != 7 && id != 6 && id != 8 && id != 3 && id != 17) {
            EXPECT_EQ(svrGetServer(id), nullptr) << id;
        }
    }
}

TEST_F(ServerCreation, PauseAndResumeVisitTheServersInTheirOrders) {
    InstallAll();
    svrResetServerTable();
    svrCreateAllServers();
    // The particle server comes with the render-server record, which is not built yet.
    apptest::RecordingServer particles(13);
    // No installed factory makes id 13, so it is registered by hand, before the pause step that
    // should visit it.
    particles.Register();
    svrRequestPause();
    svrPauseStep();
    // Ids 17, 19, 20 and 23 have recording servers too but get no pause call, and none on resume.
    EXPECT_EQ(Events(), (std::vector<std::string>{"pause 22", "pause 2", "pause 4", "pause 3", "pause 5",
                                                  "pause 1", "pause 8", "pause 6", "pause 7", "pause 9",
                                                  "pause 10", "pause 21", "pause 11", "pause 13", "pause 14",
                                                  "pause 15", "pause 18", "pause 16"}));
    EXPECT_EQ(svrPaused, 1);
    EXPECT_EQ(svrPauseRequested, 0);

    // Drops the pause records so that the next comparison sees resume calls alone.
    ServerEvents().clear();
    svrRequestResume();
    svrPauseStep();
    // Not the pause order reversed or repeated: pausing visits 8, 6, 7, whereas resuming visits 7,
    // 8 and leaves 6 until after 14.
    EXPECT_EQ(Events(), (std::vector<std::string>{"resume 22", "resume 2", "resume 4", "resume 3", "resume 5",
                                                  "resume 1", "resume 7", "resume 8", "resume 9", "resume 10",
                                                  "resume 21", "resume 11", "resume 13", "resume 14",
                                                  "resume 6", "resume 15", "resume 18", "resume 16"}));
    EXPECT_EQ(svrPaused, 0);
}

TEST_F(ServerCreation, APauseAndAResumeInOneFrameApplyOnePerFrame) {
    InstallAll();
    svrResetServerTable();
    svrCreateAllServers();
    svrRequestPause();
    svrRequestResume();
    // Both requests are pending here. The first step applies the pause and keeps the resume, the
    // second applies the resume, and the third finds nothing to do.
    svrPauseStep();
    EXPECT_EQ(svrPaused, 1);
    EXPECT_EQ(svrResumeRequested, 1);
    svrPauseStep();
    EXPECT_EQ(svrPaused, 0);
    EXPECT_EQ(svrResumeRequested, 0);
    svrPauseStep();
    EXPECT_EQ(svrPaused, 0);
}

TEST_F(ServerCreation, HaltAndUnhaltSetThePausableFlag) {
    // The halt state is global, so it is cleared first. No servers are created, as the flags
    // change without them.
    svrResetServerTable();
    svrRequestHalt();
    svrRequestUnhalt();
    svrPauseStep();
    EXPECT_EQ(svrHaltPausable, 1) << "the halt is applied first";
    svrPauseStep();
    EXPECT_EQ(svrHaltPausable, 0);
    // This request is left pending with no step after it, so the reset itself has to clear it.
    svrRequestHalt();
    svrResetServerTable();
    EXPECT_EQ(svrHaltRequested, 0);
    EXPECT_EQ(svrHaltPausable, 0);
}

} // namespace
