// The camera server and its contexts: the two pools a package keeps for its contexts, clients in
// chunks of 61, the frame update's order and pause rule, the visibility wait, the aim-assist
// reset, the frame's target record, and the camera-avoid node.
#include "gameplay/camera/camera_aim.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_context.h"

#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/tests/camera_test_support.h"
#include "resources/tests/resources_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using cameratest::HostLog;

// The context bit in the type word asks the server for a context instead of a client, so the tests
// can cast what Create returns to a context. The remaining fields stay zero.
svrMultiClientParm ContextParm() {
    svrMultiClientParm parm{};
    parm.typeWord = kSvrContextBit | camera::kServerId;
    return parm;
}

// Works on a real loaded package. The server is a raw pointer because it has to outlive the base
// class's teardown, which a test body or a scope could not arrange.
class CameraContextTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        dc::InstallSchema();
        CameraRegistry_Reset();
        log.Install();
        server = new camera::Server;
        server->Register();
    }
    void TearDown() override {
        // The package teardown runs first, while the registered server still exists; the server is
        // deleted after it. The directory is reset here as well as in SetUp, so rows cannot carry
        // over from one test to the next.
        PackageTest::TearDown();
        delete server;
        CameraRegistry_Reset();
    }
    // Makes an inactive camera in the context; the caller activates it. The parm is given the
    // address of the record, so both live in deques, where growing at the end leaves references to
    // earlier elements valid. A vector would move them on growth and break the parms of cameras
    // made before.
    camera::Client* Add(camera::Context* context, const char* name) {
        auto& record = records.emplace_back();
        auto& parm = parms.emplace_back();
        // An EXPECT, since the ASSERT macros return without a value and this function has one to
        // return.
        EXPECT_TRUE(dc::InitTypeParm(&parm, camera::kServerId, name, &record, camera::kCameraRecordType));
        return static_cast<camera::Client*>(
            static_cast<goClient*>(context->AddClientToContext(&parm, nullptr)));
    }

    HostLog log;
    camera::Server* server = nullptr;
    std::deque<dc::tCamera> records;
    std::deque<dc::ClientBase::ClientParmBase> parms;
};

TEST_F(CameraContextTest, ContextsOfAPackageShareItsPoolsAndKeepSixtyOneCamerasAChunk) {
    Write("R_CamPools", Wad("R_CamPools", 2u << 20, 4, [](tools::WadWriter&) {}));
    wadContext* wad = LoadSync("R_CamPools");
    ASSERT_NE(wad, nullptr);
    const svrMultiClientParm contextParm = ContextParm();
    // The package stays pushed while both contexts are created, which is how their pools come to
    // be tracked in it. It is popped once the first context has been shut down.
    wads->PushContext(wad);
    auto* first =
        static_cast<camera::Context*>(static_cast<svrContextBase*>(server->Create(&contextParm, nullptr)));
    auto* second =
        static_cast<camera::Context*>(static_cast<svrContextBase*>(server->Create(&contextParm, nullptr)));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->ClientPool, first->ClientPool) << "the package's pools are reused";
    EXPECT_EQ(second->TargetPool, first->TargetPool);
    // There is room for four pools, so a second pair made for the second context would show as a
    // count of 4 instead of 2.
    MemPool* tracked[4] = {};
    EXPECT_EQ(wad->TrackedPools(camera::kContextPoolKind, tracked, 4), 2) << "made once, in the package";
    EXPECT_EQ(tracked[0]->blockSize, camera::kClientBlockSize);
    EXPECT_EQ(tracked[1]->blockSize, camera::kTargetBlockSize);

    // 62 cameras: the 62nd starts a second chunk; leaving it empty keeps the chunk for the next.
    std::vector<camera::Client*> cameras;
    {
        // Within this scope requests take effect at once instead of waiting for a frame update, so
        // the counts can be read straight after the calls.
        svrImmediateScope immediate;
        // 62 is the smallest count that needs two chunks: 61 cameras fill the first and one is
        // left over. The clients share one name, which neither adding nor activating them minds.
        for (int i = 0; i < 62; ++i) {
            camera::Client* c = Add(first, "CAM_Many");
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(first->ActivateClient(c));
            cameras.push_back(c);
        }
    }
    const ChunkedStack& list = first->active.stacks[camera::kClientKindCamera];
    EXPECT_EQ(list.ChunkCount(), 2u);
    // First is the oldest chunk and newer leads to the one made after it, so the full chunk is
    // expected here and the single leftover camera behind it.
    EXPECT_EQ(list.First()->count, 61u);
    EXPECT_EQ(list.First()->newer->count, 1u);
    EXPECT_EQ(first->activeClientCount, 62u);
    {
        svrImmediateScope immediate;
        // The last camera made is the one alone in the second chunk, so removing it takes that
        // chunk from 1 to 0 while the chunk count stays 2. Activating it again must fill the same
        // chunk and not add a third.
        ASSERT_TRUE(first->DeactivateClient(cameras.back()));
        EXPECT_EQ(list.ChunkCount(), 2u);
        EXPECT_EQ(list.First()->newer->count, 0u);
        ASSERT_TRUE(first->ActivateClient(cameras.back()));
        EXPECT_EQ(list.ChunkCount(), 2u) << "the empty last chunk is reused";
        EXPECT_EQ(list.First()->newer->count, 1u);
        // The shutdown takes every client, however the walk is disturbed by removals.
        first->Shutdown();
    }
    // Shutdown had 62 active clients to take. Checking the inactive list too shows that they were
    // released and not merely deactivated.
    EXPECT_EQ(first->activeClientCount, 0u);
    EXPECT_EQ(first->inactive.head, nullptr);
    wads->PopContext();
    {
        // The contexts are destroyed before the package, because the pools they use belong to it.
        svrImmediateScope immediate;
        EXPECT_TRUE(server->Destroy(first));
        EXPECT_TRUE(server->Destroy(second));
    }
    Destroy(wad);
}

// A context that counts its updates.
class CountingContext : public camera::Context {
public:
    CountingContext(const svrMultiClientParm* parm, const cameratest::ContextPools& pools)
        : camera::Context(parm, pools.clients, pools.targets) {}
    // Notes the call before handing over to the real update, so the log shows where in the frame a
    // context ran. The pausable flag picks the name, which lets one class stand for both kinds of
    // context.
    void UpdateClients(void* info) override {
        ++updates;
        HostLog::Note(pausable ? "contextPausable" : "contextAlways");
        camera::Context::UpdateClients(info);
    }
    int updates = 0;
};

// Runs the server without a package: two contexts held by the fixture are put straight into its
// active list, and the log records the host calls the frame update makes. The order in which they
// are appended, pausable first, is the order the expected call lists rely on.
class CameraServerTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        log.Install();
        // Created after the log is installed, because the server registers its script node on
        // construction and the first test looks for that in the log.
        server = std::make_unique<camera::Server>();
        for (CountingContext* c : {&pausable, &always}) {
            // The count is faked and no client stands behind it. The tests that add real targets
            // therefore have a count one too high, and check LiveTargetCount instead.
            c->activeClientCount = 1; // something to update
            server->activeContexts.Append(c);
        }
        always.pausable = 0;
    }
    void TearDown() override {
        // The contexts are members of the fixture, not objects the server created. Emptying the
        // list first means the server is destroyed without seeing them.
        server->activeContexts.count = 0;
        server.reset();
        // This is a global that outlives the fixture. Left at 1 it would halt pausable contexts in
        // whatever test runs next.
        svrHaltPausable = 0;
        GameObjectTest::TearDown();
    }

    HostLog log;
    // The pools and the parm must stay declared above the contexts: members are initialised in
    // declaration order, and the context constructors take both. Destruction runs in reverse, so
    // the contexts go before their pools.
    cameratest::ContextPools pools;
    svrMultiClientParm parm = ContextParm();
    CountingContext pausable{&parm, pools};
    CountingContext always{&parm, pools};
    std::unique_ptr<camera::Server> server;
};

TEST_F(CameraServerTest, TheFrameUpdateRunsItsStepsInOrder) {
    EXPECT_EQ(log.registered, (std::vector<std::string_view>{"SCR_CameraAvoid"}))
        << "the server registers its node";
    // Leaves an aim candidate and a snap offer of 2.0 behind, so the empty list and the reset
    // angle expected after the update show that the frame cleared them.
    camera::AimAssist::AddCandidate(camera::AimCandidate{});
    camera::AimAssist::OfferSnapCandidate(nullptr, 2.0f);
    // The wait counter runs on across tests in one process, so it is compared with its value
    // before the update and not with a fixed number.
    const uint32_t waits = camera::Visibility().waits;
    log.calls.clear();
    server->Update(nullptr);
    EXPECT_EQ(log.calls, (std::vector<std::string_view>{"updateMapCamera", "fillFrameInfo", "contextPausable",
                                                        "contextAlways", "updateBlender", "startUiBehaviour",
                                                        "updateUiCamera"}));
    EXPECT_EQ(log.lastUiTime, 1.0f);
    EXPECT_EQ(log.lastUiValue, 7);
    EXPECT_EQ(log.lastUiSource, "test");
    // A frame without visibility requests waits at once and leaves no group behind.
    EXPECT_EQ(camera::Visibility().waits, waits + 1);
    EXPECT_EQ(camera::Visibility().group, nullptr);
    EXPECT_EQ(camera::Visibility().count, 0u);
    EXPECT_EQ(camera::AimAssist::CandidateCount(), 0u);
    // The largest finite float stands for no offer yet, as any real angle is smaller. Without the
    // reset the 2.0 offered above would still be here.
    EXPECT_EQ(camera::AimAssist::NearestZoomSnapAngle(), 3.4028235e38f);
    EXPECT_EQ(camera::AimAssist::NearestZoomSnapTarget(), nullptr);
    EXPECT_EQ(server->updates, 1u);

    // Requests of the frame shift their histories: 1 for a clear ray, 0 for a blocked one; a
    // target that made none keeps its history.
    uint64_t clear = 0b101, blocked = 0b101, untouched = 0b101;
    camera::StartTargetVisibilityTask();
    ASSERT_NE(camera::Visibility().group, nullptr);
    // The second member counts against the target: 0 is a clear ray and 1 a blocked one, the
    // reverse of the bit that goes into the history.
    camera::Visibility().requests[0] = camera::VisibilityRequest{&clear, 0};
    camera::Visibility().requests[1] = camera::VisibilityRequest{&blocked, 1};
    // The requests are written straight into the array, so the count has to be set by hand for the
    // finishing step to see them.
    camera::Visibility().count = 2;
    camera::FinishTargetVisibilityTask();
    // The history moves up one bit and takes the new result at the bottom: 0b101 becomes 0b1010,
    // then 0b1011 with the clear ray's 1. The blocked ray adds 0 and stays at 0b1010.
    EXPECT_EQ(clear, 0b1011u);
    EXPECT_EQ(blocked, 0b1010u);
    EXPECT_EQ(untouched, 0b101u);
    EXPECT_EQ(camera::Visibility().count, 0u);
}

TEST_F(CameraServerTest, PausedFramesUpdateOnlyWhatIsNotPausableAndHoldTheBlender) {
    struct Case {
        // Any one of the first three flags replaces updateBlender with freePendingBehaviourEntries
        // and blenderEndFrameLatch. The map camera is separate: it drops startUiBehaviour and
        // leaves the blender alone, as the last case shows. Only paused also halts the pausable
        // context.
        bool paused, suspended, pauseMenu, mapCamera;
        std::vector<std::string_view> calls;
    } cases[] = {
        {true,
         false,
         false,
         false,
         {"updateMapCamera", "fillFrameInfo", "contextAlways", "freePendingBehaviourEntries",
          "blenderEndFrameLatch", "startUiBehaviour", "updateUiCamera"}},
        {false,
         true,
         false,
         true,
         {"updateMapCamera", "fillFrameInfo", "contextPausable", "contextAlways",
          "freePendingBehaviourEntries", "blenderEndFrameLatch", "updateUiCamera"}},
        {false,
         false,
         true,
         false,
         {"updateMapCamera", "fillFrameInfo", "contextPausable", "contextAlways",
          "freePendingBehaviourEntries", "blenderEndFrameLatch", "startUiBehaviour", "updateUiCamera"}},
        {false,
         false,
         false,
         true,
         {"updateMapCamera", "fillFrameInfo", "contextPausable", "contextAlways", "updateBlender",
          "updateUiCamera"}},
    };
    for (const Case& c : cases) {
        // The game's pause halts pausable contexts (the framework's rule); the host's answers
        // hold the blender.
        svrHaltPausable = c.paused ? 1 : 0;
        log.paused = c.paused;
        log.suspended = c.suspended;
        log.pauseMenu = c.pauseMenu;
        log.mapCamera = c.mapCamera;
        log.calls.clear();
        server->Update(nullptr);
        EXPECT_EQ(log.calls, c.calls) << c.paused << c.suspended << c.pauseMenu << c.mapCamera;
    }
    // The pausable context misses just the first of the four cases, the paused one. Being
    // suspended or in the pause menu does not stop it.
    EXPECT_EQ(pausable.updates, 3);
    EXPECT_EQ(always.updates, 4);
}

TEST_F(CameraServerTest, TheFramesTargetRecordHasNoAimWithoutAPlayer) {
    camera::CameraHost host;
    host.fillFrameInfo = [](camera::TargetFrameInfo* info) {
        info->HasAimRay = true; // an aim without a player is not kept
        info->AimDirection = Vec4_Set(0, 0, -1, 0);
    };
    camera::CameraHost_Install(&host);
    camera::TargetFrameInfo info;
    // A made-up address that is never followed. It is there so that a field the builder failed to
    // clear would show up as non-null.
    info.Companion = reinterpret_cast<goSoldier*>(0x10);
    camera::BuildTargetFrameInfo(&info);
    EXPECT_EQ(info.Player, nullptr);
    EXPECT_EQ(info.Companion, nullptr) << "every field starts null";
    EXPECT_FALSE(info.HasAimRay);
    // The installed host is a local of this test, so it must be taken out before the function
    // returns, or the module would keep a pointer to a dead object.
    camera::CameraHost_Install(nullptr);
    // A second server finds the node registered and does not register it again.
    log.Install();
    camera::Server another;
    // The one entry is from the fixture's own server; a second registration would make it two.
    EXPECT_EQ(log.registered.size(), 1u);
}

TEST_F(CameraServerTest, TheCameraAvoidNodeFlagsItsObjectAndGivesItsByteBack) {
    goGameObject* object = Make("Wall");
    MemPool* pool = Mem_CreatePool(Mem_GetCurrentHeap(), 16, 2, 2, 16, 0, 0);
    // Covers a node whose instance comes from a pool and one without a pool. The cast gives both
    // list elements the same type, which the braced list needs for deduction.
    for (MemPool* nodePool : {pool, static_cast<MemPool*>(nullptr)}) {
        for (int32_t state : {0, 2, 3}) {
            camera::CameraAvoidNode node;
            node.object = object;
            node.pool = nodePool;
            node.runsEveryFrame = true;
            node.objectState = state;
            // One object serves all six rounds and the node leaves its flag set on stopping, so
            // the flags are cleared here to make every start set the flag itself.
            object->flags = 0;
            camera::ScrCameraAvoid_Start(&node);
            ASSERT_NE(node.instance, nullptr);
            EXPECT_EQ(object->flags & camera::kCameraAvoidObjectFlag, camera::kCameraAvoidObjectFlag);
            EXPECT_EQ(node.flags & camera::kScriptNodeHasInstance, camera::kScriptNodeHasInstance);
            // Starting installs an update function just for state 0. States 2 and 3 still get the
            // instance, the object flag and a stop function, but nothing to run per frame.
            EXPECT_EQ(node.update != nullptr, state == 0) << state;
            ASSERT_NE(node.stop, nullptr);
            node.stop(&node);
            EXPECT_EQ(node.instance, nullptr);
            EXPECT_EQ(object->flags & camera::kCameraAvoidObjectFlag, camera::kCameraAvoidObjectFlag)
                << "the node does not clear the flag";
        }
    }
    camera::CameraAvoidNode still;
    still.runsEveryFrame = false;
    camera::ScrCameraAvoid_Start(&still);
    EXPECT_EQ(still.update, nullptr) << "no update for a node that does not run every frame";
    camera::ScrCameraAvoid_Stop(&still);
    // Destroyed last, once every node that took a block from it has been stopped and has given it
    // back.
    Mem_DestroyPool(pool);
}

} // namespace

namespace {

// A target record with no distance, visibility or aim limits.
dc::tCameraTarget UnboundedTargetData() {
    // Starts from zeros, so fields not named below are 0. A limit is switched off with -1, since 0
    // would be a real limit of zero.
    dc::tCameraTarget data{};
    data.MaxDistance = -1.0f;
    data.VisibilityRadius = -1.0f;
    data.ZoomSnapRadius = data.ZoomSnapScreenAngle = data.AimSphereRadius = data.AimSphereScreenAngle = -1.0f;
    data.AimCylinderCoreRadius = data.AimCylinderNearRadius = data.AimCylinderMidRadius =
        data.AimCylinderFarRadius = -1.0f;
    return data;
}

// The walk the blender makes for fresh targets outside the frame update: every context in
// order, each of its active targets updated.
TEST_F(CameraServerTest, UpdatingAllTargetsWalksEveryContext) {
    dc::InstallSchema();
    dc::tCameraTarget data = UnboundedTargetData();
    dc::ClientBase::ClientParmBase parm;
    // The kind bits are set to 1 to ask for a target; a camera's parm, as in the other fixture,
    // carries the bare server id.
    ASSERT_TRUE(dc::InitTypeParm(&parm, camera::kServerId | (1u << kSvrKindShift), "TGT", &data,
                                 dc::TypeNumberOf<dc::tCameraTarget>::value));
    camera::Target* targets[2] = {};
    CountingContext* contexts[2] = {&pausable, &always};
    for (int i = 0; i < 2; ++i) {
        svrClientList* made = contexts[i]->AddClientToContext(&parm, nullptr);
        ASSERT_NE(made, nullptr);
        // No frame update has run in this test, so the activation takes effect without an
        // immediate scope, and both targets are live for the count below.
        ASSERT_TRUE(contexts[i]->ActivateClient(made));
        targets[i] = static_cast<camera::Target*>(static_cast<dc::ClientBase*>(static_cast<goClient*>(made)));
        EXPECT_EQ(targets[i]->State, camera::Target::kSnap);
    }
    EXPECT_EQ(camera::LiveTargetCount(), 2u);
    camera::UpdateAllTargets();
    // A fresh target starts in the snap state and its first update takes it to on, so the state
    // alone shows that the walk reached the target in each context.
    for (camera::Target* t : targets) EXPECT_EQ(t->State, camera::Target::kOn) << "snapped";
    EXPECT_EQ(pausable.updates + always.updates, 0) << "only the targets, not the contexts' frame update";

    // A second walk moves the snapped points no further: the frame time is the host's.
    targets[0]->Offset = Vec4_Set(5, 0, 0, 1);
    camera::UpdateAllTargets();
    EXPECT_EQ(Vec4_GetX(targets[0]->Position), 0.0f) << "no frame time: the point stays";
    // Each target is deactivated before it is removed, and through the context that made it.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(contexts[i]->DeactivateClient(targets[i]));
    for (int i = 0; i < 2; ++i) contexts[i]->RemoveClient(targets[i]);
}

// The blender's update reads targets the frame update made; one without a frame update since
// the last walks them itself, and never twice for one frame.
TEST_F(CameraServerTest, TheBlenderWalksTheTargetsOnlyWhenNoFrameUpdateDidSinceItsLast) {
    // This fixture's SetUp does not install the schema, so the tests here that build records by
    // type do it themselves.
    dc::InstallSchema();
    dc::tCameraTarget data = UnboundedTargetData();
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(dc::InitTypeParm(&parm, camera::kServerId | (1u << kSvrKindShift), "TGT", &data,
                                 dc::TypeNumberOf<dc::tCameraTarget>::value));
    svrClientList* made = always.AddClientToContext(&parm, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(always.ActivateClient(made));
    auto* target = static_cast<camera::Target*>(static_cast<dc::ClientBase*>(static_cast<goClient*>(made)));
    (void)camera::UpdateTargetsForBlender(); // whatever came before

    // A snapping target shows whether a walk ran: an update takes it to on.
    const auto walked = [&] {
        // Put back to snap before every call, because a walk moves it to on and a later call could
        // not otherwise be told from an earlier one.
        target->State = camera::Target::kSnap;
        const bool said = camera::UpdateTargetsForBlender();
        // Compares the returned answer with what happened to the target, so a function that
        // reports a walk it did not make, or the reverse, fails here.
        EXPECT_EQ(said, target->State == camera::Target::kOn);
        return said;
    };
    EXPECT_TRUE(walked()) << "no frame update since the last call: the blender walks them";
    server->Update(nullptr);
    // Asking uses up the mark the frame update left. This call finds it and does not walk; the
    // next one finds none and walks again.
    EXPECT_FALSE(walked()) << "the frame update made them: no second update this frame";
    EXPECT_TRUE(walked()) << "a blender update outside the frame update walks again";
    camera::UpdateAllTargets();
    EXPECT_FALSE(walked()) << "a walk asked for elsewhere counts as fresh";
    svrImmediateScope immediate; // the frame update left the server deferring requests
    ASSERT_TRUE(always.DeactivateClient(target));
    always.RemoveClient(target);
}

// After a checkpoint load every target is tested again: one that is off and held by no entry is
// deactivated at once, not queued for the next frame; the others stay and take no frame step.
TEST_F(CameraServerTest, ALoadDeactivatesTargetsNoLongerEligibleAtOnce) {
    dc::InstallSchema();
    dc::tCameraTarget data{};
    data.MaxDistance = data.VisibilityRadius = -1.0f;
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(dc::InitTypeParm(&parm, camera::kServerId | (1u << kSvrKindShift), "TGT", &data,
                                 dc::TypeNumberOf<dc::tCameraTarget>::value));
    struct Case {
        int32_t state;
        int32_t refs;
        bool stays;
    };
    // Cases alternate between the two contexts by index, so the two that must go, 3 and 4, sit in
    // different contexts and both have to be visited. Together they cover an off target with and
    // without a holder, and targets that are on or snapping with no holder.
    const Case cases[] = {
        {camera::Target::kOn, 0, true},   {camera::Target::kSnap, 0, true}, {camera::Target::kOff, 1, true},
        {camera::Target::kOff, 0, false}, {camera::Target::kOff, 0, false}, {camera::Target::kOn, 2, true},
    };
    constexpr int kCases = int(std::size(cases));
    CountingContext* contexts[2] = {&pausable, &always};
    camera::Target* targets[kCases] = {};
    auto make = [&] {
        // The scope ends with the lambda, so the re-test later runs outside it and has to bring
        // about the immediate deactivation on its own.
        svrImmediateScope immediate;
        for (int i = 0; i < kCases; ++i) {
            svrClientList* made = contexts[i % 2]->AddClientToContext(&parm, nullptr);
            ASSERT_NE(made, nullptr);
            ASSERT_TRUE(contexts[i % 2]->ActivateClient(made));
            targets[i] =
                static_cast<camera::Target*>(static_cast<dc::ClientBase*>(static_cast<goClient*>(made)));
            // Written after activation, which would otherwise replace the state with snap. The
            // reference count is set directly, with no real entries behind it.
            targets[i]->State = cases[i].state;
            targets[i]->RefCount = cases[i].refs;
        }
    };
    auto check = [&](const char* how) {
        for (int i = 0; i < kCases; ++i) {
            EXPECT_EQ(targets[i]->IsActive(), cases[i].stays) << how << ", case " << i;
            // A deactivation that was only queued would leave a request here, and the target would
            // still be active.
            EXPECT_EQ(targets[i]->PendingRequest(), kSvrRequestNone) << how << ", case " << i;
            // The snapping case is the telling one: a frame step would have moved it to on.
            EXPECT_EQ(targets[i]->State, cases[i].state) << how << ": no frame step, case " << i;
        }
        EXPECT_EQ(camera::LiveTargetCount(), 4u) << how;
    };
    auto drop = [&] {
        svrImmediateScope immediate;
        for (int i = 0; i < kCases; ++i) {
            // Some targets have already been deactivated by the re-test, so only those still
            // active are deactivated before removal.
            if (targets[i]->IsActive()) ASSERT_TRUE(contexts[i % 2]->DeactivateClient(targets[i]));
            contexts[i % 2]->RemoveClient(targets[i]);
        }
    };

    make();
    EXPECT_EQ(camera::RetestAllTargets(), 2u);
    check("the re-test");
    EXPECT_EQ(camera::RetestAllTargets(), 0u) << "nothing more to drop";
    drop();

    // The load's last step runs it.
    make();
    {
        camera::Blender blender;
        uint8_t record[64] = {};
        const float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // Four floats take 16 bytes, so this fills bytes 48 to 63, the end of the 64-byte record,
        // with the identity rotation, w last. Everything before it stays zero.
        std::memcpy(record + 48, q, sizeof q);
        ASSERT_TRUE(blender.LoadState(record, sizeof record));
    }
    check("the load");
    drop();
}

} // namespace
