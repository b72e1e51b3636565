// The "Camera" library and the camera classes' methods over the process-wide camera blender:
// StartCamera's argument forms and its submission, the settings table waiting for the camera's
// state (by the camera's id, dropped when the camera goes, a bad "Target" refused without
// unwinding the camera update), the lists, the orbit wrap, SetPan/SetTilt's checks and writes, the
// zone names, zoom snap, the orbit-control weight, and a map camera's box posting only into the collector's
// queue.
#include "lua/api/game/lua_camera.h"
#include "lua/api/game/lua_camera_library.h"

#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_state.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_view.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_binding.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_dc_pointer.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "render/fx/blend/fx_blend_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCameraLibraryPool = 24;

// The zones that the installed service reports. It is process-wide because the service lambda
// captures nothing, and SetUp empties it for each test.
struct Seen {
    std::vector<goGameObject*> zones;
    static Seen& Current() {
        static Seen seen;
        return seen;
    }
};

// Requests in plain memory (16-aligned), freed with the allocator.
class HeapRequests : public RequestAllocator {
public:
    void* Alloc(uint32_t size, uint32_t) override {
        // Rounds the size up to whole max_align_t units, which gives the block that type's
        // alignment. With 16-byte units a 40-byte request takes (40 + 15) / 16 = 3 units, or 48
        // bytes. The alignment argument is not used.
        blocks_.emplace_back(
            new std::max_align_t[(size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)]);
        return blocks_.back().get();
    }

private:
    std::vector<std::unique_ptr<std::max_align_t[]>> blocks_;
};

// Builds the camera blender with everything it needs, then a Lua state with the "Camera" library.
// Tests add cameras through Camera(), which keeps the record, the parm and the client alive until
// TearDown.
class CameraLibraryTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        dc::InstallSchema();
        CameraRegistry_Reset();
        CameraRegistry_Allocate(16);
        CameraRegistry_Open();
        // The blend entry pool and the default views exist before the blender is constructed;
        // TearDown takes the three down in the reverse order.
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        ASSERT_TRUE(camera::View::CreateDefaultViews());
        ASSERT_TRUE(camera::Blender_Construct());
        LuaCodeSideClasses_Register();
        LuaDataTypes_Register();
        // The schema classes are bound once per process, but the field index after it is built
        // again for each test.
        static const bool bound = [] {
            LuaRegisterSchemaClasses();
            return true;
        }();
        (void)bound;
        dc::BuildFieldIndex();
        LuaCameraClassesInit();
        LuaVectorClassInit();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kCameraLibraryPool));
        Seen::Current() = Seen{};
        LuaCameraServices services{};
        // Writes no more than the capacity and answers the number written, so zones that do not
        // fit are dropped without notice. Duplicates pass through, which the zone name test makes
        // use of.
        services.zones = [](goGameObject** out, uint32_t capacity) {
            uint32_t n = 0;
            for (goGameObject* z : Seen::Current().zones)
                if (n < capacity) out[n++] = z;
            return n;
        };
        LuaCameraServices_Set(&services);
        // The script state is process-wide; clearing it keeps one test's zoom or orbit weight out
        // of the next.
        LuaCamera_ScriptState() = {};
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        // The module table is placed into the globals, which is how scripts come to call
        // Camera.StartCamera and the others. The settop drops whatever is left on the stack.
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassCamera, L, -1);
        lua_settop(L, 0);
    }
    void TearDown() override {
        // Takes the Lua state, so it has to run before lua_close makes that pointer invalid.
        LuaCamera_ForgetState(L);
        lua_close(L);
        LuaCameraServices_Set(nullptr);
        // The blender's states point at their clients: they go first.
        camera::Blender_Destroy();
        clients_.clear();
        camera::View::DestroyDefaultViews();
        camera::View_ReleaseNodePool();
        fxBlendEntryPool_Destroy();
        dc::ReleaseFieldIndex();
        GameObjectPool_ReleaseId(kCameraLibraryPool, false);
        CameraRegistry_Reset();
        GameObjectTest::TearDown();
    }

    /// A registered camera of the type on an object of its own; `own`: the client writes its
    /// own copy of the record (scripts may change it).
    camera::Client* Camera(const char* name, uint8_t type, int32_t priority = 0, bool own = true) {
        goGameObject* owner = Make(name);
        EXPECT_TRUE(GameObjectPool_Register(owner, kCameraLibraryPool, nullptr));
        auto& data = records_.emplace_back().camera;
        data.CameraType = type;
        data.Priority = priority;
        data.RegisterName = 1;
        data.AngleOfView = 50.0f;
        // StartCamera without a "TweenIn" table is expected to submit with this quarter of a
        // second.
        data.DefaultTweenTime = 0.25f;
        auto& parm = parms_.emplace_back();
        // The storage is a player camera's record in either case; the type number decides whether
        // the client treats it as a player camera or a dynamic one.
        const int32_t record = type == camera::kPlayerCamera ? camera::kPlayerCameraRecordType
                                                             : camera::kDynamicCameraRecordType;
        EXPECT_TRUE(dc::InitTypeParm(&parm, camera::kServerId, name, &data, record));
        clients_.emplace_back(new camera::Client(&parm, owner));
        camera::Client* client = clients_.back().get();
        if (client->clientIndex < 0) client->clientIndex = 0;
        // With a copy of its own the client can be written by scripts. Without one it keeps
        // reading the record in records_: SetPan then reports it as read-only, and a test can
        // still change the record after the client is made.
        if (own) {
            EXPECT_TRUE(client->MakeOwnData());
        }
        return client;
    }
    // Chooses the Lua class by the client's record type, so a player camera gets the player class
    // and its extra attributes.
    void Bind(const char* global, camera::Client* client) {
        LuaPushCamera(L, client,
                      client->GetDataTypeIndex() == camera::kPlayerCameraRecordType ? &g_LuaClassPlayerCamera
                                                                                    : &g_LuaClassCamera);
        lua_setglobal(L, global);
    }
    // Gives the first result of a chunk as text, an empty string for nil or nothing, or the
    // message after "error: ". One result is requested from lua_pcall, so further return values
    // are lost; scripts that care about their number use select('#', ...).
    std::string Run(const std::string& script) {
        std::string got;
        if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
            got = lua_isnoneornil(L, -1) ? "" : luaL_tolstring(L, -1, nullptr);
        else
            got = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, 0);
        return got;
    }
    // Finds the first entry in the blender's submission list that belongs to the client, or null
    // when it was not submitted. The blender keeps ownership of the entry.
    static fxBlendEntry* Submission(const camera::Client* client) {
        for (fxBlendEntry* e = camera::Blender_Get()->Submissions(); e != nullptr; e = e->next)
            if (e->refs.ownerClient == client) return e;
        return nullptr;
    }

    // Room past the record: a parm's data block may be longer than the type.
    struct alignas(16) Record {
        dc::tPlayerCamera camera{};
        unsigned char spare[512]{};
    };
    // Deques, because adding at the end leaves earlier elements where they are: each parm refers
    // to its record and each client to its parm while more cameras are added.
    std::deque<Record> records_;
    std::deque<dc::ClientBase::ClientParmBase> parms_;
    std::deque<std::unique_ptr<camera::Client>> clients_;
    lua_State* L = nullptr;
};

// Bad arguments come first and the starts that work follow, all against the same camera. The
// successful starts must therefore end in a single submission, which the list at the end confirms.
TEST_F(CameraLibraryTest, StartCameraTakesANameOrATableAndRefusesWhatItCannotStart) {
    camera::Client* gate = Camera("CAM_Gate", camera::kDynamicCamera, 3);
    Bind("gate", gate);
    // Results are matched as substrings, because errors carry a chunk name and position in front.
    // The cases also show that names ignore case and that a table's Name wins over the first
    // argument.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return Camera.StartCamera()", "error: [string \"return Camera.StartCamera()\"]:1: Expected Name or "
                                        "Animation for camera "},
        {"return Camera.StartCamera({})", "Expected Name or Animation for camera "},
        {"return Camera.StartCamera({Name = {}})", "Expected string for Name"},
        {"return Camera.StartCamera({Animation = true})", "Expected string for Animation"},
        {"return Camera.StartCamera({Name = 'CAM_Gate', Animation = 'walk'})",
         "Can't specify both Name and Animation for camera (yet)"},
        {"return Camera.StartCamera('CAM_Gate', {Animation = 'walk'})",
         "Can't specify both Name and Animation for camera (yet)"},
        {"return Camera.StartCamera('CAM_Nowhere')", "Couldn't find camera"},
        {"return Camera.StartCamera('cam_gate').name", "CAM_Gate"},
        {"return Camera.StartCamera({Name = 'CAM_Gate'}).name", "CAM_Gate"},
        {"return Camera.StartCamera('CAM_Other', {Name = 'CAM_Gate'}).name", "CAM_Gate"},
        // No rig template: an animated camera cannot be built, and nothing is returned.
        {"return select('#', Camera.StartCamera({Animation = 'walk'}))", "0"},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " -> " << got;
    }
    const fxBlendEntry* e = Submission(gate);
    ASSERT_NE(e, nullptr);
    // The priority of 3 given to Camera() is scaled, which gives 3,000,000 in the entry.
    EXPECT_EQ(e->requestedPriority, 3000000) << "priority x 1,000,000";
    EXPECT_FLOAT_EQ(e->tweenIn.Time, 0.25f) << "the camera's own tween-in";
    EXPECT_EQ(Run("local all = Camera.GetSubmittedCameras() return #all .. ' ' .. all[1].name"), "1 CAM_Gate")
        << "submitted once";
    // The shorter name answers the same list as GetSubmittedCameras.
    EXPECT_EQ(Run("return Camera.GetSubmitted()[1].name"), "CAM_Gate");
}

// An argument of the wrong type raises an error, while an unknown name is an ordinary answer:
// false from SubmitCameraByName and no value at all from FindActionCamera.
TEST_F(CameraLibraryTest, SubmitByNameAndFindActionCameraTakeNamesOnly) {
    camera::Client* gate = Camera("CAM_Gate", camera::kDynamicCamera, 2);
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return Camera.SubmitCameraByName({})", "Expected string camera name"},
        {"return Camera.SubmitCameraByName('CAM_None')", "false"},
        {"return Camera.SubmitCameraByName('cam_GATE')", "true"},
        {"return Camera.FindActionCamera(true)", "Expected string action name"},
        {"return select('#', Camera.FindActionCamera('ACT_None'))", "0"},
        {"return Camera.SubmitCamera(7)", "Failed to unbox argument 1 as a 'Camera'"},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " -> " << got;
    }
    const fxBlendEntry* e = Submission(gate);
    ASSERT_NE(e, nullptr);
    // Submitting by name applies the same scale as StartCamera: 2 becomes 2,000,000.
    EXPECT_EQ(e->requestedPriority, 2000000);
}

// Run turns nil and no value into the same empty string, so select('#', ...) counts the results
// instead; 0 means that not even a nil was returned.
TEST_F(CameraLibraryTest, NoActiveCameraGivesAnEmptyListAndNoPrimaryValueAtAll) {
    EXPECT_EQ(Run("return #Camera.GetActiveCameras()"), "0");
    EXPECT_EQ(Run("return #Camera.GetActive()"), "0");
    EXPECT_EQ(Run("return select('#', Camera.GetPrimaryCamera())"), "0");
    EXPECT_EQ(Run("return select('#', Camera.GetPrimary())"), "0");
}

// The table waits under the camera's id (not an address) until its track-to-frame state is
// built, which takes the record's fields; another kind of state, or the camera going, drops it.
TEST_F(CameraLibraryTest, TheSettingsTableWaitsForTheCameraStateAndGoesWithTheCamera) {
    camera::Client* gate = Camera("CAM_Gate", camera::kDynamicCamera);
    camera::Client* pass = Camera("CAM_Pass", camera::kDynamicCamera);
    const uint64_t gateId = GameObjectId_OfClient(gate), passId = GameObjectId_OfClient(pass);
    // The checks below tell the two cameras apart by id, so they would prove nothing if the ids
    // were equal.
    ASSERT_NE(gateId, passId);
    ASSERT_EQ(Run("Camera.StartCamera('CAM_Pass')"), "");
    EXPECT_FALSE(LuaCamera_HasConstruction(passId)) << "no table, nothing stored";
    // The two settings act at different times: TweenIn shapes the submission at once, replacing
    // the camera's own 0.25, while AngleOfView waits for the camera's state to be built.
    ASSERT_EQ(Run("Camera.StartCamera('CAM_Gate', {AngleOfView = 70, TweenIn = {Time = 2}})"), "");
    EXPECT_TRUE(LuaCamera_HasConstruction(gateId));
    EXPECT_FLOAT_EQ(Submission(gate)->tweenIn.Time, 2.0f) << "the table's TweenIn";
    // Counted with pairs because the keys are camera ids and not a sequence, so the length
    // operator would not give the number of entries.
    EXPECT_EQ(Run("local n = 0 for k, v in pairs(debug.getregistry()._CAMERACONSTRUCTION) do n = n + 1 end "
                  "return n"),
              "1");
    // Calls the hook directly with a null state. The last flag says that the state takes settings,
    // so the 70 is written into the client's own record and the entry is removed.
    EXPECT_TRUE(LuaCamera_OnStateConstructed(gate, nullptr, true));
    EXPECT_FLOAT_EQ(gate->data->AngleOfView, 70.0f);
    EXPECT_FALSE(LuaCamera_HasConstruction(gateId));
    EXPECT_EQ(Run("return next(debug.getregistry()._CAMERACONSTRUCTION)"), "");

    ASSERT_EQ(Run("Camera.StartCamera('CAM_Gate', {AngleOfView = 20})"), "");
    // With the flag false the table is thrown away unapplied: the angle stays at 70 instead of
    // becoming 20, and the call still counts as a success.
    EXPECT_TRUE(LuaCamera_OnStateConstructed(gate, nullptr, false)) << "a state that takes no settings";
    EXPECT_FLOAT_EQ(gate->data->AngleOfView, 70.0f);
    EXPECT_FALSE(LuaCamera_HasConstruction(gateId));

    ASSERT_EQ(Run("Camera.StartCamera('CAM_Pass', {AngleOfView = 20})"), "");
    // Forgetting by id is the path for a camera that goes before its state is built. It must clear
    // the registry table as well, or the settings would stay referenced there.
    LuaCamera_ForgetConstruction(passId);
    EXPECT_FALSE(LuaCamera_HasConstruction(passId));
    EXPECT_EQ(Run("return next(debug.getregistry()._CAMERACONSTRUCTION)"), "");
}

TEST_F(CameraLibraryTest, ATargetThatIsNoObjectIsRefusedInsideTheHookAndTheEntryStillGoes) {
    camera::Client* gate = Camera("CAM_Gate", camera::kDynamicCamera);
    // StartCamera accepts the wrong Target, since that field is not examined until the state is
    // constructed.
    ASSERT_EQ(Run("Camera.StartCamera('CAM_Gate', {Target = 5})"), "");
    char error[128];
    // The failure comes back as false with its text in the caller's buffer, not as a Lua error, so
    // the code that constructs the state carries on. The waiting entry is removed on this path
    // too.
    EXPECT_FALSE(LuaCamera_OnStateConstructed(gate, nullptr, true, error, sizeof error));
    EXPECT_NE(std::string(error).find("unexpected argument for Target"), std::string::npos) << error;
    EXPECT_FALSE(LuaCamera_HasConstruction(GameObjectId_OfClient(gate)));
    EXPECT_EQ(lua_gettop(L), 0) << "the VM's stack is left as it was";
}

// The blender's hook hands the table to the track-to-frame state it builds: the record's fields
// and a "Target" object; the active camera then takes targets by box and by object and joint.
TEST_F(CameraLibraryTest, ATrackToFrameStateTakesItsTableAndTheActiveCameraTakesTargets) {
    camera::CameraHost host;
    // The hook's result is dropped here: the blender's state is built whether or not the table
    // could be applied.
    host.stateConstructed = [](camera::Client* c, camera::State* state, bool trackToFrame) {
        (void)LuaCamera_OnStateConstructed(c, state, trackToFrame);
    };
    camera::CameraHost_Install(&host);
    camera::Client* track = Camera("CAM_Track", camera::kDynamicCamera);
    auto* dynamic = static_cast<dc::tDynamicCamera*>(static_cast<dc::tCamera*>(track->data));
    // Together these two flags turn a dynamic camera's effective type into track-to-frame. The
    // assertion checks this first, since the rest of the test depends on it.
    dynamic->Dynamic = 1;
    dynamic->TrackToFrameTargets = 1;
    ASSERT_EQ(track->GetEffectiveType(), camera::kTrackToFrameCamera);
    Bind("track", track);
    goGameObject* shrine = Make("GO_Shrine");
    ASSERT_TRUE(GameObjectPool_Register(shrine, kCameraLibraryPool, nullptr));
    LuaPushGameObjectHandle(L, shrine);
    lua_setglobal(L, "shrine");

    // The camera has no state yet, so adding a target is refused with a message that names the
    // camera.
    EXPECT_NE(Run("track:AddTarget(shrine)").find("Camera CAM_Track is inactive"), std::string::npos);
    ASSERT_EQ(Run("Camera.StartCamera('CAM_Track', {AngleOfView = 65, Target = shrine})"), "");
    // Builds the state straight from the blender instead of stepping it. The installed host hook
    // fires during this call, which is why the table's 65 is already in the record when it
    // returns.
    camera::State* state = camera::Blender_Get()->CreateTrackToFrameState(track, false);
    ASSERT_NE(state, nullptr);
    EXPECT_FLOAT_EQ(track->data->AngleOfView, 65.0f) << "the table's field in the camera's record";
    EXPECT_FALSE(LuaCamera_HasConstruction(GameObjectId_OfClient(track)));
    // With its current state set the camera counts as active, and the same AddTarget call that
    // failed above now goes through.
    ASSERT_EQ(track->currentState, state);

    // A target may be an object, an object with a joint name, or a name pattern. A success returns
    // nothing, while an unknown joint and a value of another type raise errors.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return select('#', track:AddTarget(shrine))", "0"},
        {"track:AddTarget(shrine, 'Head')", "Couldn't find joint Head on game object GO_Shrine"},
        {"track:AddTarget(true)", "Target object, or target name expected"},
        {"return select('#', track:AddTarget('GO_*'))", "0"},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " -> " << got;
    }
    // The host is a local of this test, so it is uninstalled before it goes out of scope.
    camera::CameraHost_Install(nullptr);
}

TEST_F(CameraLibraryTest, PanAndTiltNeedAWritablePlayerCamera) {
    camera::Client* player = Camera("CAM_Player", camera::kPlayerCamera);
    // Made without a data block of its own, which is what makes this camera read-only to scripts.
    camera::Client* fixed = Camera("CAM_Fixed", camera::kPlayerCamera, 0, false);
    Bind("player", player);
    Bind("dynamic", Camera("CAM_Dynamic", camera::kDynamicCamera));
    Bind("fixed", fixed);
    // Rates left by an earlier move: the script's value replaces them.
    player->scriptPan = {5.0f, 12.0f, {1.5f, -2.0f}};
    fixed->scriptPan = {5.0f, 12.0f, {1.5f, -2.0f}};
    // The order matters for the player: the accepted SetPan(30) comes before the refused 'far',
    // and the check afterwards shows that the refusal did not disturb the 30.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"player:SetPan(30)", ""},
        {"player:SetTilt(-10)", ""},
        {"dynamic:SetPan(30)",
         "Camera CAM_Dynamic is not a player camera and doesn't support setting pan directly"},
        {"dynamic:SetTilt(30)",
         "Camera CAM_Dynamic is not a player camera and doesn't support setting tilt directly"},
        {"fixed:SetPan(30)", "Camera CAM_Fixed is read-only"},
        {"player:SetPan('far')", "number expected"},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " -> " << got;
        // An empty expected text is found in any string, so a call that should succeed is checked
        // again for exact emptiness; otherwise an error would pass unnoticed.
        if (c.result[0] == '\0') {
            EXPECT_EQ(got, "") << c.script;
        }
    }
    // Prints the angles as whole numbers and the rates with six decimals, so one string shows all
    // four values, as in "5 12 1.500000 -2.000000".
    const auto angle = [](const camera::Client::ScriptAngle& a) {
        return std::to_string(int(a.current)) + " " + std::to_string(int(a.target)) + " " +
               std::to_string(a.rates[0]) + " " + std::to_string(a.rates[1]);
    };
    // Current and target take the same value and both rates drop to 0, so the camera jumps to the
    // angle and does not glide on from the earlier move.
    EXPECT_EQ(angle(player->scriptPan), "30 30 0.000000 0.000000") << "the number refused left it";
    EXPECT_EQ(angle(player->scriptTilt), "-10 -10 0.000000 0.000000");
    EXPECT_EQ(angle(fixed->scriptPan), "5 12 1.500000 -2.000000") << "a read-only camera keeps its own";
    EXPECT_EQ(Run("return player.name"), "CAM_Player") << "no state: the object's name";
    // A target a template gave its object is no dynamic one.
    dc::tCameraTarget targetRecord{};
    dc::ClientBase::ClientParmBase targetParm{};
    const uint32_t identity = uint32_t(camera::kServerId) | (uint32_t(camera::kClientKindTarget) << 16);
    ASSERT_TRUE(dc::InitTypeParm(&targetParm, identity, "ShrineTop", &targetRecord,
                                 dc::TypeNumberOf<dc::tCameraTarget>::value));
    goGameObject* shrine = Make("GO_Shrine");
    ASSERT_TRUE(GameObjectPool_Register(shrine, kCameraLibraryPool, nullptr));
    // Constructed directly and not through a script's AddTarget, so RemoveTarget has to refuse it.
    camera::Target target(&targetParm, shrine);
    if (target.clientIndex < 0) target.clientIndex = 0;
    LuaPushCameraTarget(L, &target);
    lua_setglobal(L, "top");
    EXPECT_NE(Run("top:RemoveTarget()").find("Trying to remove a non-dynamic camera target"),
              std::string::npos);
    // The player camera's class has no RemoveTarget, so the lookup gives nil and Lua itself
    // reports the call.
    EXPECT_NE(Run("player.RemoveTarget(top)").find("attempt to call"), std::string::npos)
        << "a target's method";
    EXPECT_NE(Run("player:AddTarget('GO_*')").find("Camera CAM_Player is inactive, can only add targets"),
              std::string::npos);
}

TEST_F(CameraLibraryTest, TheOrbitWrapAndWeightZonesOnceAndZoomSnap) {
    // The difference of the two angles is wrapped into -180 up to, but not including, 180. So 170
    // - (-170) = 340 becomes -20, 90 - 450 = -360 becomes 0, and exactly 180 comes out as -180.
    const struct {
        float rotation, player, relative;
    } wraps[] = {{170, -170, -20}, {-170, 170, 20}, {0, 0, 0}, {180, 0, -180}, {90, 450, 0}, {-180, 0, -180}};
    for (const auto& w : wraps)
        EXPECT_FLOAT_EQ(LuaCamera_RelativeRotation(w.rotation, w.player), w.relative)
            << w.rotation << " - " << w.player;

    goGameObject* cave = Make("ZONE_Cave");
    goGameObject* ford = Make("ZONE_Ford");
    // The same zone is reported twice; the names must list it once, in the order of first
    // appearance.
    Seen::Current().zones = {cave, ford, cave};
    EXPECT_EQ(Run("return table.concat(Camera.GetZoneNames(), ',')"), "ZONE_Cave,ZONE_Ford");
    // Zone names are compared without regard to case.
    EXPECT_EQ(Run("return Camera.IsPlayerInsideZone('zone_ford')"), "true");
    EXPECT_EQ(Run("return Camera.IsPlayerInsideZone('ZONE_Den')"), "false");

    // A zoom transition part way through: 0 or less leaves it, anything else resets it.
    LuaCameraScriptState& script = LuaCamera_ScriptState();
    const auto midway = [&script] { script = {0.0f, {0.4f, -1.0f}, 0.5f, false}; };
    const auto reset = [&script] {
        return script.zoomOffsets[0] == 0.0f && script.zoomOffsets[1] == 0.0f && script.zoomBlend == 0.0f &&
               script.zoomSnap;
    };
    for (const char* call : {"Camera.ZoomSnap(0)", "Camera.ZoomSnap(-2)"}) {
        midway();
        EXPECT_EQ(Run(call), "") << call;
        EXPECT_TRUE(script.zoomOffsets[0] == 0.4f && script.zoomBlend == 0.5f && !script.zoomSnap) << call;
    }
    // A missing argument and one that is no number act like a positive value: both reset the zoom
    // without raising an error.
    for (const char* call : {"Camera.ZoomSnap()", "Camera.ZoomSnap(1)", "Camera.ZoomSnap('x')"}) {
        midway();
        EXPECT_EQ(Run(call), "") << call;
        EXPECT_TRUE(reset()) << call;
    }

    // The weight is in degrees: a half turn or more is the whole weight.
    const struct {
        float degrees;
        const char* weight;
    } weights[] = {{0, "0"}, {90, "0.5"}, {180, "1"}, {400, "1"}};
    // The stored degrees are divided by 180 and capped at 1, so 90 gives 0.5 and 400 still gives
    // 1.
    for (const auto& w : weights) {
        script.orbitControlWeight = w.degrees;
        EXPECT_EQ(Run("return string.format('%g', Camera.GetOrbitControlWeight())"), w.weight) << w.degrees;
    }

    // Run keeps the first of the two results, so the text compared is the InvertY value.
    EXPECT_EQ(
        Run("Camera.SetControlInvertY(0) return Camera.GetControlInvertY(), Camera.GetControlInvertX()"),
        "true")
        << "0 is true in Lua";
    EXPECT_TRUE(camera::Control_UserSettings().InvertElevation) << "the stick's handling reads it";
    EXPECT_EQ(Run("Camera.SetControlInvertY(nil) return Camera.GetControlInvertY()"), "false");
    // The default ratio is compared with a bound just under 16:9, which is about 1.7778, to avoid
    // an exact floating-point comparison.
    EXPECT_EQ(Run("return Camera.GetAspectRatio() > 1.7777 and not Camera.IsCustomAspectRatioEnabled()"),
              "true");
}

// The output lens's pan and tilt are the blended tilt control's ranges, which a player camera
// builds from its pan and tilt limits (left and up the positive sides).
TEST_F(CameraLibraryTest, TheOutputPanAndTiltAreTheBlendedPlayerCamerasLimits) {
    // The %g format drops trailing zeros, so the four limits can be compared as one short string.
    const char* const kLens =
        "return string.format('%g %g %g %g', Camera.GetOutputPanLeft(), "
        "Camera.GetOutputPanRight(), Camera.GetOutputTiltUp(), Camera.GetOutputTiltDown())";
    EXPECT_EQ(Run(kLens), "0 0 0 0") << "no camera";
    // Supplies what a player camera asks of the game: that a player exists, where it stands and
    // the point to look at. The two getters that fill an output return true to say that they did.
    camera::CameraHost host;
    host.playerExists = [] { return true; };
    host.playerHasCameraTarget = [] { return true; };
    host.playerFocusMatrix = [](Mat44* out) {
        *out = Mat44_Identity();
        return true;
    };
    host.playerCameraTargetPoint = [](Vec4* out) {
        *out = Vec4_Set(0, 1.5f, 0, 1);
        return true;
    };
    host.playerCameraJoint = host.playerCameraTargetPoint;
    host.playerStateFilter = [] { return 0xFFFFFFFFu; };
    camera::CameraHost_Install(&host);
    // Made without its own copy, so the fields set through d after construction are the ones the
    // client reads.
    camera::Client* hero = Camera("CAM_Hero", camera::kPlayerCamera, 0, false);
    dc::tPlayerCamera& d = records_.back().camera;
    d.StateFilter = 4094;
    d.LensDistortion = 1.0f;
    d.TweenOut = dc::tTween{-1.0f, 0, 0, 1, 1};
    d.Position = dc::tPosition{0.0f, 2.0f, 5.0f};
    d.Distance = 5.0f;
    d.PanLeft = 25.0f; // an off-centre span: centre 5, half 20
    d.PanRight = -15.0f;
    // Off centre as well: the middle is (30 - 10) / 2 = 10 and the half span 20. A result that
    // lost the centre would read 20 and -20 instead of 30 and -10.
    d.TiltUp = 30.0f;
    d.TiltDown = -10.0f;
    d.TiltFrame = dc::tScreenBounds{0.5f, -0.5f, -0.5f, 0.5f};
    camera::Blender* blender = camera::Blender_Get();
    blender->SubmitCamera(hero, 1000000, 1.0f, dc::tTween{0, 0, 0, 1, 1}, dc::tTween{-1, 0, 0, 1, 1},
                          nullptr);
    // One frame of the blender by hand, in the order it depends on: the states are updated, then
    // weighted, then composed into the output that the Lua getters read.
    blender->RequestStep();
    blender->UpdateStates(1.0f / 60.0f);
    blender->Weight(1.0f / 60.0f);
    blender->Compose();
    EXPECT_EQ(Run(kLens), "25 -15 30 -10");
    camera::CameraHost_Install(nullptr);
}

TEST_F(CameraLibraryTest, AnUnknownMarkerPostsNothingAndAMapCameraBoxPostsOnlyIntoAQueue) {
    // Nothing posted: no queue is needed, where posting would raise.
    EXPECT_EQ(Run("return Camera.PointAtMarker('Marker_None')"), "false");
    LuaPushVec4(L, Vec4_Set(1, 2, 3, 1));
    lua_setglobal(L, "spot");
    // A known position does need a queue, and without an active one the call raises an error. This
    // is the contrast to the unknown marker above.
    const std::string unqueued = Run("Camera.PointAt(spot)");
    EXPECT_NE(unqueued.find("No active request queue available"), std::string::npos) << unqueued;

    dc::tMapCamera record{};
    LuaPushDcPointer(L, &record);
    lua_setglobal(L, "map");
    // Collected with no queue (a finaliser outside any scope): nothing posted, nothing raised.
    EXPECT_EQ(Run("map = nil collectgarbage() collectgarbage() return 1"), "1");

    // The allocator, the queue and the scope are declared in this order so that they are destroyed
    // in reverse, with the request memory outliving everything that refers to it.
    HeapRequests memory;
    RequestQueue queue{&memory, nullptr, nullptr};
    // A deferred scope leaves the posted requests in the queue, where the test can look at them
    // without running them.
    ScopedLuaRequestQueue scope(kLuaRequestScopeDeferred, nullptr, L, &queue);
    // Boxes the record again and drops it at once, so this time the box is collected while a queue
    // is active.
    LuaPushDcPointer(L, &record);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    Request* posted = RequestQueue::FindNextOfType(queue.head, DestroyMapCameraRequest::s_typeId);
    ASSERT_NE(posted, nullptr) << "the collector's queue holds the request";
    // The cast is valid because the search matched the type id. The request holds the address of
    // the boxed record, by which the map camera is recognised later.
    EXPECT_EQ(static_cast<DestroyMapCameraRequest*>(posted)->mapCamera, &record);

    // Point-at requests: a position with its snap, an object's anchor, nothing for no object.
    goGameObject* lamp = Make("GO_Lamp", nullptr, 0, Mat44_Identity());
    ASSERT_TRUE(GameObjectPool_Register(lamp, kCameraLibraryPool, nullptr));
    LuaPushGameObjectHandle(L, lamp);
    lua_setglobal(L, "lamp");
    // Three calls, but two requests: PointAtGO(5) has no object to aim at and passes silently.
    EXPECT_EQ(Run("Camera.PointAt(spot, true) Camera.PointAtGO(lamp) Camera.PointAtGO(5)"), "");
    // The search from the head finds the oldest match, which is the request from PointAt(spot,
    // true), so its snap flag and position are the ones checked.
    auto* first =
        static_cast<PointAtRequest*>(RequestQueue::FindNextOfType(queue.head, PointAtRequest::s_typeId));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->immediate);
    EXPECT_EQ(Vec4_GetZ(first->target), 3.0f);
    EXPECT_EQ(Vec4_GetW(first->target), 1.0f);
    // Counted by type, because the queue also holds the destroy request from the collected box.
    uint32_t pointAts = 0;
    for (RequestNode* n = queue.head; n != nullptr; n = n->next)
        pointAts += n->request->typeId == PointAtRequest::s_typeId;
    EXPECT_EQ(pointAts, 2u);
}

// With no camera active, each call still checks its argument and raises its own message, so a
// script learns what kind of value was expected.
TEST_F(CameraLibraryTest, ViewQuestionsRefuseWhatIsNoPositionOrObject) {
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return Camera.GetViewPenetration(5, 0, 0)", "World Position Required."},
        {"return Camera.DistanceToTargetPlane(5)",
         "DistanceToTargetPlane was expecting a game object or camera target"},
        {"return Camera.IsPlayerInsideZone({})", "string expected"},
        {"return Camera.SetAspectRatio('wide')", "number expected"},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " -> " << got;
    }
}

} // namespace
