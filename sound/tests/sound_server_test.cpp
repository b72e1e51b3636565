/*
 * Runs a real server against the test kit, whose log of calls, settings, stops and positions is
 * what the tests read. g_world holds the answers of the neighbour callbacks, so a test sets it
 * before Start or before the Update that asks. Start builds the server and then sets up the
 * runtime; clients are made between PushContext and PopContext, which decide their owner, and act
 * in Update once they and their context are active. TearDown destroys the server and checks that
 * its memory, its zones and its heap are gone.
 */
#include "sound/sound_server.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_client.h"
#include "resources/external_file_loader.h"
#include "resources/wad_chunk.h"
#include "shim/soundkit/tests/kit_fixture.h"
#include "sound/banks.h"
#include "sound/builtin_emitters.h"
#include "sound/contexts.h"
#include "sound/emitter.h"
#include "sound/global_controls.h"
#include "sound/impact_emitters.h"
#include "sound/pause_sounds.h"
#include "sound/sound_seams.h"
#include "sound/spatial_clients.h"
#include "sound/tests/server_memory.h"
#include "testsupport/small_memory.h"
#include "tools/wad_writer.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>

namespace sound::wwise {
namespace {

using namespace soundkit;
using soundkit::testing::AlignedBlock;

void StartMemory() {
    testing::StartServerMemory();
}

// What the neighbours answer, set by each test.
struct World {
    uint32_t frame = 0;
    // Engine frame numbers of the last addition and removal, not counts: the recheck window opens
    // at the update whose frame one of them names.
    uint32_t added = 0, removed = 0;
    bool haveGlobals = false;
    tSoundWwiseGlobals globals{};
};
World g_world;

Neighbours TestNeighbours() {
    Neighbours n;
    n.engineFrame = [] { return g_world.frame; };
    n.secondaryWorldBodyFrames = [](uint32_t* added, uint32_t* removed) {
        *added = g_world.added;
        *removed = g_world.removed;
        return true;
    };
    n.rootWindow = [] { return uintptr_t{0x1234}; };
    // While no globals are present the output is left untouched, and the false result tells the
    // server to use its own defaults.
    n.findGlobals = [](tSoundWwiseGlobals* out) {
        if (g_world.haveGlobals) *out = g_world.globals;
        return g_world.haveGlobals;
    };
    return n;
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartMemory();
        g_world = World{};
        SetNeighbours(TestNeighbours());
        test::ClearCallLog();
        // Counted after StartMemory, so that the zones it makes on the first test are not taken
        // for the server's.
        zonesBefore_ = Mem_GetZoneCount();
    }
    void TearDown() override {
        server_.reset();
        EXPECT_EQ(test::LiveHookBytes(), 0u);
        EXPECT_EQ(Mem_GetZoneCount(), zonesBefore_);
        EXPECT_EQ(SoundHeap(), nullptr);
    }
    // Not part of SetUp, since several tests change g_world, the neighbours or other state before
    // the server comes up.
    void Start() {
        server_ = std::make_unique<Server>();
        InitRuntime();
    }
    std::unique_ptr<Server> server_;
    int zonesBefore_ = 0;
};

TEST_F(SoundServerTest, StartsTheKitOnItsHeapAndStopsItInOrder) {
    SetRememberedMusic(0x5151);
    Start();
    EXPECT_EQ(RememberedMusic(), 0u) << "start-up forgets the remembered music event";
    ASSERT_NE(SoundHeap(), nullptr);
    EXPECT_STREQ(SoundHeap()->name, "WwiseHeap");
    EXPECT_GT(Mem_GetHeapUsed(SoundHeap(), 0), 0u); // the kit's tables live there
    EXPECT_EQ(test::LiveHookBytes() > 0, true);
    const test::Recorded r = test::Settings();
    EXPECT_EQ(r.init.defaultPoolSize, 0x1280000u);
    EXPECT_EQ(r.init.monitorPoolSize, 0x80000u);
    EXPECT_EQ(r.init.maxNumPaths, 255u);
    EXPECT_EQ(r.init.numSamplesPerFrame, 1024u);
    EXPECT_EQ(r.platform.lowerEngineDefaultPoolSize, 0xFC0000u);
    EXPECT_EQ(r.platform.window, 0x1234u);
    EXPECT_EQ(r.stream.memorySize, 0x80000u);
    EXPECT_EQ(r.stream.blockBytes, 32u);
    EXPECT_EQ(std::u16string(StreamMgr::GetCurrentLanguage()), u"English(US)");
    ASSERT_NE(SoundLock(), nullptr);
    // Index 0 holds the sine and index 2 the cosine of the speaker's angle: sin 110 degrees is
    // about 0.940 for speaker 4, cos 30 degrees about 0.866 for speaker 1.
    EXPECT_FLOAT_EQ(SpeakerDirections()[4][0], std::sin(110.0f * 3.14159265f / 180.0f));
    EXPECT_FLOAT_EQ(SpeakerDirections()[1][2], std::cos(30.0f * 3.14159265f / 180.0f));
    server_.reset();
    // Memory comes up first and goes last, as the other parts allocate from it. The stream manager
    // is there before the device and outlives it, and the objects are unregistered while the
    // engine still runs.
    const std::vector<std::string> expected = {"MemoryInit",
                                               "StreamMgr::Create",
                                               "Init",
                                               "MusicEngine::Init",
                                               "CreateDevice",
                                               "UnregisterAllGameObj",
                                               "MusicEngine::Term",
                                               "Term",
                                               "DestroyDevice",
                                               "StreamMgr::Destroy",
                                               "MemoryTerm"};
    std::vector<std::string> calls = test::CallLog();
    std::erase(calls, "DestroyPool"); // the kit's own pools, between the calls above
    EXPECT_EQ(calls, expected);
}

// Two rows share bus 1 under different parameters, two have no usable parameter name, and the last
// has a good one, so a read past the sixth row would show up as an extra parameter.
tSoundBusVolumeRTPC g_buses[7] = {
    {0, {}, "Music", "Music_Volume"},
    {1, {}, "Dialog", "Dialog_Volume"},
    {2, {}, "SFX", "SFX_Volume"},
    {1, {}, "Dialog", "Dialog_Volume_Two"},
    {3, {}, "Pad", ""},
    {4, {}, "Pad", nullptr},
    {5, {}, "Pad", "Last_Volume"},
};

TEST_F(SoundServerTest, GlobalsAbsentOrPresentSetRangeCapsDeviceAndBusVolumes) {
    struct Case {
        const char* what;
        bool present;
        uint32_t buses;
        std::vector<const char*> sent;
    } cases[] = {
        {"absent", false, 0, {}},
        {"no buses", true, 0, {}},
        {"one", true, 1, {"Music_Volume"}},
        {"six: a second dialog, an empty and a null name",
         true,
         6,
         {"Music_Volume", "Dialog_Volume", "SFX_Volume", "Dialog_Volume_Two"}},
        {"seven: the first six",
         true,
         7,
         {"Music_Volume", "Dialog_Volume", "SFX_Volume", "Dialog_Volume_Two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_world.haveGlobals = c.present;
        // The bus table is set in every case; in the absent one findGlobals returns false and none
        // of it may arrive.
        g_world.globals = DefaultGlobals();
        g_world.globals.busVolumeRtpcs = g_buses;
        g_world.globals.busVolumeRtpcCount = c.buses;
        if (c.present) {
            g_world.globals.soundEmitterCullingRadius = 42.0f;
            g_world.globals.rayCastsSoftCap = 7;
            g_world.globals.streamingIOMemory = 0x100000;
            g_world.globals.targetAutoStreamBufferLength = 200.0f;
        }
        Start();
        EXPECT_FLOAT_EQ(server_->audibleRange, c.present ? 42.0f : 30.0f);
        EXPECT_EQ(server_->rayCastsSoftCap, c.present ? 7 : 50);
        EXPECT_EQ(server_->rayCastsHardCap, 100);
        EXPECT_FLOAT_EQ(server_->minimumObstructionDistance, 5.0f);
        const test::Recorded r = test::Settings();
        ASSERT_FALSE(r.devices.empty());
        const DeviceSettings& device = r.devices.back();
        EXPECT_EQ(device.schedulerTypeFlags, kSchedulerDeferredLinedUp);
        EXPECT_EQ(device.ioMemorySize, c.present ? 0x100000u : 0x200000u);
        EXPECT_EQ(device.granularity, 0x4000u);
        EXPECT_FLOAT_EQ(device.targetAutoStmBufferLength, c.present ? 200.0f : 380.0f);
        EXPECT_EQ(device.maxConcurrentIO, 8u);
        std::vector<test::Parameter> expected;
        // Rows without a name send nothing: six buses give four parameters, and the two Dialog
        // rows one each.
        for (const char* name : c.sent) expected.push_back({GetIDFromString(name), 100.0f});
        const std::vector<test::Parameter> sent = test::Global().parameters;
        ASSERT_EQ(sent.size(), expected.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].id, expected[i].id);
            EXPECT_EQ(sent[i].value, 100.0f);
        }
        // Start assigns over server_, which would build the new server before the old one is
        // destroyed; two would then exist at once.
        server_.reset();
        EXPECT_EQ(test::LiveHookBytes(), 0u);
    }
}

TEST_F(SoundServerTest, ZoneRecheckWindowStaysOpenTwentyUpdatesAndRestartsOnAChange) {
    Start();
    // No frame in this test reaches 1000, so neither value can open the window.
    g_world.added = g_world.removed = 1000; // long ago
    auto frame = [&](uint32_t n) {
        g_world.frame = n;
        server_->Update(nullptr);
        return ZoneRecheck().open;
    };
    EXPECT_FALSE(frame(1));
    g_world.added = 2;
    EXPECT_TRUE(frame(2));
    // The change at frame 2 counts as the first update, so the twenty are frames 2 to 21.
    for (uint32_t n = 3; n <= 21; ++n) EXPECT_TRUE(frame(n)) << n;
    EXPECT_FALSE(frame(22)); // closed at the end of the 20th update after the change
    g_world.removed = 30;
    EXPECT_TRUE(frame(30));
    for (uint32_t n = 31; n <= 40; ++n) frame(n);
    // The window from frame 30 would close at 50; the change at 41 gives twenty updates from
    // there, up to 60.
    g_world.added = 41; // a change inside the window restarts the count
    EXPECT_TRUE(frame(41));
    for (uint32_t n = 42; n <= 60; ++n) EXPECT_TRUE(frame(n)) << n;
    EXPECT_FALSE(frame(61));
    // Counts the calls, not engine frames: frames 23 to 29 had no update and add nothing.
    EXPECT_EQ(SoundFrameCounter(), 22u + 11u + 21u); // one update per call
}

TEST_F(SoundServerTest, DetachedEventsStopOnlyWhenOlderThan120SoundFrames) {
    Start();
    // 2048 samples last two mix frames of 1024, so unpaused the event would be over long before
    // update 120.
    const AlignedBlock bank(BankWriter(1).Event("Hold", 1.0f, std::vector<int16_t>(2048, 1)).Build());
    BankId id = 0;
    ASSERT_EQ(LoadBank(bank.data(), bank.size(), nullptr, nullptr, id), kSuccess);
    test::Drain();
    ASSERT_EQ(RegisterGameObj(3), kSuccess);
    const PlayingId playing = PostEvent("Hold", 3);
    ASSERT_NE(playing, kInvalidPlayingId);
    ExecuteActionOnEvent(GetIDFromString("Hold"), kActionPause, 3); // keeps it playing
    DetachedEvents_Clear();
    EventInstance detached{};
    detached.playingId = playing;
    detached.eventId = GetIDFromString("Hold");
    // The age is counted in sound frames; the engine frame stays at 0 throughout this test.
    detached.detachFrame = static_cast<int32_t>(SoundFrameCounter());
    ASSERT_TRUE(DetachedEvents_Add(detached));
    // After 120 updates the age is not yet more than 120, so the event is left alone. The next
    // update stops it with a fade of 100 ms.
    for (int i = 0; i < 120; ++i) server_->Update(nullptr);
    EXPECT_TRUE(test::Object(3).stops.empty());
    EXPECT_EQ(DetachedEvents_Count(), 1u);
    server_->Update(nullptr);
    const test::ObjectLog log = test::Object(3);
    ASSERT_EQ(log.stops.size(), 1u);
    EXPECT_EQ(log.stops[0].playing, playing);
    EXPECT_EQ(log.stops[0].ms, 100);
    EXPECT_EQ(log.stops[0].curve, kCurveLinear);
    // The entry stays listed after its stop, so the next update meets it again and must not stop
    // it twice.
    server_->Update(nullptr);
    EXPECT_EQ(test::Object(3).stops.size(), 1u) << "stopped once";
    EXPECT_EQ(DetachedEvents_Count(), 1u) << "until its end-of-event callback";
    DetachedEvents_Clear();
    test::Drain();
    // The kit reads the bank in place, so it has to finish the unload before the block goes out of
    // scope; the second Drain waits for that.
    UnloadBank(id, bank.data(), nullptr, nullptr);
    test::Drain();
}

TEST_F(SoundServerTest, ContextsWaitForTheirClientsAndUpdatesMixAFrame) {
    Start();
    // No package is current: a plain context, which the server deletes.
    svrContextBase* context = server_->NewContext(nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(dynamic_cast<WwiseWadContext*>(context), nullptr);
    server_->DeleteContext(context);
    server_->Update(nullptr);
    // Lets the kit finish the frame the update asked for, so the count is final: one update, 1024
    // samples.
    test::Drain();
    EXPECT_EQ(test::SamplesMixed(), 1024u);
    EXPECT_EQ(server_->currentPackage, nullptr);
}

// The update reaches every emitter of the active contexts: the emitter sends its position.
TEST_F(SoundServerTest, TheUpdateRunsTheEmittersOfActiveContexts) {
    Start();
    dc::InstallSchema();
    SetBlackScreenEnded(true);
    svrMultiClientParm contextParm;
    // With the context bit set, Create makes a context and not a client, hence the cast.
    contextParm.typeWord = kSoundServerId | kSvrContextBit | kSvrDataComponentBit;
    auto* context = static_cast<Context*>(server_->Create(&contextParm, nullptr));
    ASSERT_NE(context, nullptr);
    // Create does not activate anything; the context and the client below each need their own
    // call.
    ASSERT_TRUE(server_->Activate(context));
    static tSoundEmitter record{};
    record.NeverCull = 1;
    static dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(dc::InitTypeParm(&parm, kSoundServerId | (2u << 16), "Lantern", &record,
                                 dc::TypeNumberOf<tSoundEmitter>::value));
    // Create gives the client to the context on top of the stack, so the push and pop enclose just
    // this call.
    server_->PushContext(context);
    svrClient* client = server_->Create(&parm, nullptr);
    server_->PopContext();
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(server_->Activate(client));
    auto* emitter = static_cast<WwiseEmitter*>(static_cast<svrClientList*>(client));
    // The user interface's emitter belongs to no context; the update runs it once set.
    InstancePool uiPool;
    // Built by hand with a pool of its own, so the server does not know it until it is set.
    WwiseEmitter ui(&parm, nullptr, &uiPool);
    server_->Update(nullptr);
    EXPECT_EQ(test::Object(ui.objectId).positionCalls, 0u) << "not yet the server's";
    SetUserInterfaceEmitter(&ui);
    // Second update: the context's emitter has now sent its position twice, the user interface's
    // once.
    server_->Update(nullptr);
    // The server holds a plain pointer to a local object, so it is withdrawn before that object
    // goes.
    SetUserInterfaceEmitter(nullptr);
    EXPECT_TRUE(ui.blackScreenSent);
    EXPECT_EQ(test::Object(ui.objectId).positionCalls, 1u);
    EXPECT_EQ(test::Object(emitter->objectId).positionCalls, 2u);
    EXPECT_TRUE(emitter->blackScreenSent);
    // Copied now, because the emitter no longer exists when the object is looked up.
    const soundkit::GameObjectId object = emitter->objectId;
    server_->DestroyAllContexts();
    EXPECT_FALSE(test::Object(object).registered) << "the emitter went with its context";
    SetBlackScreenEnded(false);
}

// The update's steps 5, 9 and 12: the game parameters (and the light pair), the bus fades and
// one pause command.
TEST_F(SoundServerTest, TheUpdateRunsTheGameParametersTheFadesAndThePauseSounds) {
    Start();
    ResetPauseSounds();
    // A distance written to slot 0 is handed to slot 1 by the update, and slot 0 returns to
    // FLT_MAX for the next one.
    server_->lightDistance[0] = 12.0f;
    // A fade of length 0 is done in one update, so it sends the end value 0 at once.
    StartMusicFadeOut(0.0f);
    ASSERT_TRUE(RequestPauseSoundEnter(kPauseKindSystem));
    ASSERT_TRUE(RequestPauseSoundLeave(kPauseKindSystem));
    test::ClearCallLog();
    // Start may already have sent parameters, so the checks count from here. The fade's is the
    // second of the three new ones, at before + 1.
    const size_t before = test::Global().parameters.size();
    server_->Update(nullptr);
    EXPECT_FLOAT_EQ(server_->lightDistance[1], 12.0f);
    EXPECT_EQ(server_->lightDistance[0], FLT_MAX);
    const std::vector<test::Parameter> sent = test::Global().parameters;
    ASSERT_EQ(sent.size(), before + 3);
    EXPECT_EQ(sent[before + 1].id, GetIDFromString("Music_Volume"));
    EXPECT_EQ(sent[before + 1].value, 0.0f);
    EXPECT_EQ(PauseSoundRequested(kPauseKindSystem), kPauseRequested) << "one command an update";
    server_->Update(nullptr);
    EXPECT_EQ(PauseSoundRequested(kPauseKindSystem), 0u);
    ResetPauseSounds();
}

// Clients live in their context's own pools, which go with the context.
TEST_F(SoundServerTest, ClientsLiveInTheirContextsPools) {
    Start();
    dc::InstallSchema();
    svrMultiClientParm contextParm;
    contextParm.typeWord = kSoundServerId | kSvrContextBit | kSvrDataComponentBit;
    auto* first = static_cast<Context*>(server_->Create(&contextParm, nullptr));
    auto* second = static_cast<Context*>(server_->Create(&contextParm, nullptr));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->ownsPools);
    for (MemPool* pool : first->pools) ASSERT_NE(pool, nullptr);
    // Separate pools mean that one context can free its memory without touching clients of the
    // other.
    EXPECT_NE(first->pools[Context::kPoolEmitters], second->pools[Context::kPoolEmitters]);
    EXPECT_GE(first->pools[Context::kPoolEmitters]->blockSize, sizeof(WwiseEmitter));
    EXPECT_GE(first->pools[Context::kPoolGraphs]->blockSize, sizeof(WwiseGraphClient));
    static tSoundEmitter record{};
    static dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(dc::InitTypeParm(&parm, kSoundServerId | (2u << 16), "Lantern", &record,
                                 dc::TypeNumberOf<tSoundEmitter>::value));
    std::vector<svrClient*> clients;
    for (int i = 0; i < 20; ++i) { // past one growth of 16
        // The contexts take turns, so blocks of the two would mix if they shared a pool.
        server_->PushContext(i % 2 == 0 ? first : second);
        clients.push_back(server_->Create(&parm, nullptr));
        server_->PopContext();
        ASSERT_NE(clients.back(), nullptr);
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        Context* owner = i % 2 == 0 ? first : second;
        EXPECT_TRUE(
            Mem_PoolOwns(owner->pools[Context::kPoolEmitters], static_cast<svrClientList*>(clients[i])));
    }
    ASSERT_TRUE(server_->Destroy(clients[0]));
    server_->PushContext(first);
    svrClient* again = server_->Create(&parm, nullptr);
    server_->PopContext();
    EXPECT_EQ(again, clients[0]) << "the freed block is taken again";
    server_->DestroyAllContexts();
    EXPECT_EQ(server_->inactiveContexts.count, 0);
}

// Set-up makes the 32 pooled emitters and hands them to the impact pool (free in index order);
// they are updated and flushed only while active and go before the kit stops. A package's first
// sound context makes the default emitter; it goes with that context.
TEST_F(SoundServerTest, PooledAndDefaultEmittersComeWithTheSetUpAndTheFirstPackageContext) {
    dc::InstallSchema();
    SetBlackScreenEnded(true);
    // Static since the callback hands out its address and captures nothing.
    static SoundEventClient event{};
    event.nameHash = 0x1234;
    event.kind = 1;
    EmitterNeighbours n;
    n.findEvent = [](uint64_t hash, int32_t kind) -> const SoundEventClient* {
        return hash == 0x1234 && kind == 1 ? &event : nullptr;
    };
    SetEmitterNeighbours(n);
    Start();
    ASSERT_NE(MusicEmitter(), nullptr);
    ASSERT_NE(AmbienceBedEmitter(kAmbienceBedEmitters - 1), nullptr);
    ASSERT_EQ(Impacts().FreeCount(), kPooledEmitters);
    for (uint32_t i = 0; i < kPooledEmitters; ++i) {
        WwiseEmitter* e = PooledEmitter(i);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->neverCull && e->noObstruction);
        EXPECT_TRUE(test::Object(e->objectId).registered);
        EXPECT_FALSE(PooledEmitterActive(i));
    }
    // Play takes from the end of the free list; with indices 0 to 31 free in order, that is 31.
    const int32_t played = Impacts().Play();
    ASSERT_EQ(played, 31);
    EXPECT_TRUE(PooledEmitterActive(31));
    Impacts().MarkActive(played);
    WwiseEmitter* active = PooledEmitter(31);
    WwiseEmitter* idle = PooledEmitter(30);
    // Both emitters wait with the same event, so the only difference is that 31 is in play and 30
    // is free.
    active->SetPendingEvent(0x1234, false);
    idle->SetPendingEvent(0x1234, false);
    EXPECT_EQ(FlushPendingEmitters(), 1u);
    EXPECT_FALSE(active->pendingPost);
    EXPECT_TRUE(idle->pendingPost) << "an emitter the pool holds free is not the server's";
    server_->Update(nullptr);
    EXPECT_EQ(test::Object(MusicEmitter()->objectId).positionCalls, 1u) << "the music emitter is updated";
    EXPECT_EQ(test::Object(AmbienceBedEmitter(0)->objectId).positionCalls, 1u);
    EXPECT_EQ(test::Object(active->objectId).positionCalls, 1u);
    EXPECT_EQ(test::Object(idle->objectId).positionCalls, 0u);
    active->StopAllEvents();
    test::Drain();
    server_->Update(nullptr); // the refused post's instance leaves at its stop
    // The stop, the drain and the update come first, so that the emitter holds no instance any
    // more when Recycle looks for finished ones; then all 32 are free again.
    Impacts().Recycle();
    EXPECT_FALSE(PooledEmitterActive(31));
    EXPECT_EQ(Impacts().FreeCount(), kPooledEmitters);

    svrMultiClientParm contextParm;
    contextParm.typeWord = kSoundServerId | kSvrContextBit | kSvrDataComponentBit;
    WwiseWadContext* packages[2] = {};
    for (WwiseWadContext*& p : packages) {
        // Made by hand, because the server makes a plain context while no package is current. Once
        // appended it belongs to the server, which deletes it.
        p = new WwiseWadContext(&contextParm);
        ASSERT_TRUE(server_->inactiveContexts.Append(p));
        ASSERT_TRUE(server_->InitContext(p, nullptr));
    }
    WwiseEmitter* byDefault = DefaultEmitter();
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(server_->OwnerContext(byDefault), packages[0]) << "the second context finds it made";
    EXPECT_TRUE(byDefault->IsActive());
    EXPECT_TRUE(byDefault->neverCull);
    ASSERT_TRUE(server_->Destroy(packages[0]));
    EXPECT_EQ(DefaultEmitter(), nullptr) << "gone with its context";

    server_->DestroyAllContexts();
    server_.reset();
    // The accessors give null after the server has gone, where a kept pointer would lead to a
    // destroyed emitter.
    EXPECT_EQ(MusicEmitter(), nullptr);
    EXPECT_EQ(AmbienceBedEmitter(0), nullptr);
    EXPECT_EQ(PooledEmitter(0), nullptr);
    EXPECT_EQ(Impacts().FreeCount(), 0u);
    SetEmitterNeighbours({});
    SetBlackScreenEnded(false);
}

// At shutdown an emitter of a second context, made from a record the first context owns, goes
// before that record is freed (its destructor reads the parm).
TEST_F(SoundServerTest, ShutdownDestroysClientsBeforeTheParmsOtherContextsOwn) {
    Start();
    dc::InstallSchema();
    svrMultiClientParm contextParm;
    contextParm.typeWord = kSoundServerId | kSvrContextBit | kSvrDataComponentBit;
    // The order matters: the first context created is the first deleted, so the parm's owner goes
    // before its user.
    auto* owner = static_cast<Context*>(server_->Create(&contextParm, nullptr));
    auto* user = static_cast<Context*>(server_->Create(&contextParm, nullptr));
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(user, nullptr);
    tools::ClientRecordFields fields;
    fields.identity = kSoundServerId | (uint32_t{kSoundClientEmitter} << 16);
    fields.typeIndex = static_cast<uint32_t>(dc::TypeNumberOf<tSoundEmitter>::value);
    fields.dataSize = sizeof(tSoundEmitter);
    fields.dataAlign = 8;
    fields.defaults.assign(sizeof(tSoundEmitter), 0);
    const tools::ByteVector bytes = tools::ClientRecordBytes(fields);
    WadChunkHeader header{};
    header.type = kWadChunkClientParm;
    header.length = static_cast<uint32_t>(bytes.size());
    std::strcpy(header.name, "SND_Lantern");
    // Builds the parm in the owner's memory; the client made from it below belongs to the other
    // context, so deleting each context with its clients in turn would leave the emitter's
    // destructor a freed parm.
    svrClientParm* parm =
        owner->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(bytes.data()));
    ASSERT_NE(parm, nullptr);
    server_->PushContext(user);
    svrClient* client = server_->Create(parm, nullptr);
    server_->PopContext();
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(server_->OwnerContext(client), user);
    server_->DestroyAllContexts(); // the owner is deleted first
    EXPECT_EQ(server_->inactiveContexts.count, 0);
}

// A bank record of the package's loader: the kit reads it in place until it is unloaded, so a
// payload outside every heap (the loader's reused buffer) is copied, and one in a heap is marked
// as the package's client.
TEST_F(SoundServerTest, PackageBanksStayWhereTheKitReadsThemUntilUnloaded) {
    Start();
    static wcUnloadActionList unloads;
    static std::vector<void*> freed;
    freed.clear();
    // The last hook both records and frees a block, so the list at the end shows which blocks were
    // freed and how often.
    SetBankPackageHooks({[](wadContext*) -> NameRegistry* { return nullptr; },
                         [](wadContext*) { return &unloads; },
                         [](void* block) {
                             freed.push_back(block);
                             Mem_GlobalFree(block);
                         }});
    const std::vector<uint8_t> bank = BankWriter(5).AuxBus("Hall").Build();
    // A record is 112 bytes of header followed by the bank. Byte 0 names the server and byte 2 the
    // kind; of the three words at offset 12 the second is the bank's offset, 112, and the third
    // its size.
    std::vector<uint8_t> bytes(112 + bank.size(), 0);
    bytes[0] = kSoundServerByte;
    bytes[2] = kSoundKindBank;
    const uint32_t fields[] = {0, 112, static_cast<uint32_t>(bank.size())};
    std::memcpy(bytes.data() + 12, fields, sizeof fields);
    std::memcpy(bytes.data() + 112, bank.data(), bank.size());

    ASSERT_TRUE(ExternalFileLoader_Init());
    WwiseWadContext wadSound(nullptr);
    WadChunkHeader header{};
    header.length = static_cast<uint32_t>(bytes.size());
    header.flags = kWadChunkFlagLoaderOwned; // a heap payload the loader can hand over
    // With the loader's flag set the handler keeps this very block, so it must come from the heap
    // that the unload hook frees to.
    void* inHeap = Mem_Alloc(header.length, 16);
    std::memcpy(inHeap, bytes.data(), bytes.size());
    EXPECT_EQ(wadSound.CreateClientParm(&header, static_cast<svrClientType*>(inHeap)),
              static_cast<svrClientParm*>(inHeap));
    EXPECT_EQ(header.flags, kWadChunkFlagLoaderOwned | kResourceHeldByClient | kResourceClientAlive)
        << "the loader leaves the block";

    // A payload the loader does not hand over (a caller's transient copy) is copied: the kit
    // must not read it after the handler returns.
    std::vector<uint8_t> transient(bytes);
    // Offset 12 in the bank holds the low byte of its id: the kit already has bank 5, so this copy
    // becomes bank 7.
    transient[112 + 12] = 7;
    header.flags = 0;
    auto* kept = reinterpret_cast<SoundBankRecord*>(
        wadSound.CreateClientParm(&header, reinterpret_cast<const svrClientType*>(transient.data())));
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(static_cast<void*>(kept), static_cast<void*>(transient.data()));
    EXPECT_EQ(header.flags, 0);

    uint8_t* reused = ExternalFileLoader_ReusedBuffer();
    ASSERT_NE(reused, nullptr);
    std::memcpy(reused, bytes.data(), bytes.size());
    reused[112 + 12] = 6; // another bank id: the kit holds bank 5
    header.flags = 0;
    auto* copy = reinterpret_cast<SoundBankRecord*>(
        wadSound.CreateClientParm(&header, reinterpret_cast<const svrClientType*>(reused)));
    // Had the kit been given the reused buffer itself, this would wipe the bank before its load is
    // finished.
    std::memset(reused, 0, bytes.size()); // the loader's next chunk
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(static_cast<void*>(copy), static_cast<void*>(reused));
    EXPECT_EQ(header.flags, 0) << "the loader keeps its own buffer";
    EXPECT_EQ(unloads.count, 3);

    test::Drain();
    // The kit loads on its own thread; the drain waits for it and this call then carries the
    // results over to the records.
    ProcessFinishedBankLoads();
    EXPECT_EQ(copy->state, kBankRegistered);
    // Unload starts the work and may return before it is done, so FinishUnload is asked again
    // after each drain, at most 50 times.
    bool done = unloads.Unload(true);
    for (int i = 0; i < 50 && !done; ++i) {
        test::Drain();
        done = unloads.FinishUnload(true);
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(test::LoadedBanks().empty());
    // The kit finishes the three unloads on its own thread, in any order.
    std::vector<void*> expected{inHeap, kept, copy};
    std::sort(freed.begin(), freed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(freed, expected) << "each block freed by its unloader";
    ExternalFileLoader_Shutdown();
    SetBankPackageHooks({});
}

} // namespace
} // namespace sound::wwise
