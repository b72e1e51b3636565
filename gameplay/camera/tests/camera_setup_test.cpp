// The camera module's set-up in a loaded permanent package: the heap from "CAM_GlobalsMem" (or
// its defaults), the directory's rows, the tuning record (or an idle module without it), the
// permanent cameras of "DC_WAD_R_Perm" with their sets, object and script clients, the UI output
// camera, the registered nodes and the pause context; the records built in code.
#include "gameplay/camera/camera_setup.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/tests/camera_test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using cameratest::HostLog;
using tools::Asset;

// Offsets of the record's text fields (its layout is the schema's).
constexpr uint32_t kScriptOffset = 488, kOrbitControlOffset = 392, kTiltControlOffset = 408;

// The script server the permanent cameras' script records go to: it keeps their parms and makes
// a plain client of each.
class ScriptServer final : public svrMultiContext {
public:
    // Holds its own copy of the script text, so the parm does not depend on the record's memory
    // after it is made.
    struct Parm : svrClientParm {
        std::string script;
    };
    ScriptServer() : svrMultiContext(19) { made.reserve(8); } // nothing grows inside the camera heap
    svrClientParm* CreateClientParm(const void*, const svrClientType* record) override {
        auto* parm = new Parm;
        parm->typeWord = record->typeWord;
        // The text starts 12 bytes into the record. It is read up to its terminating zero, so a
        // record without one would be read past its end.
        parm->script = reinterpret_cast<const char*>(record) + 12;
        return parm;
    }
    void ReleaseClientParm(const void*, svrClientParm* parm) override {
        // Deleted through the type that was allocated, so the string member is destroyed too. The
        // counter lets a test check that the parm came back to this server.
        delete static_cast<Parm*>(parm);
        ++released;
    }
    svrClient* Create(const svrClientParm* parm, void*) override {
        // The cast relies on the parm having come from CreateClientParm above, which makes nothing
        // but this type. The text is kept in the order clients are made.
        made.push_back(static_cast<const Parm*>(parm)->script);
        return new svrClientList(parm->typeWord);
    }
    bool Destroy(svrClient* client) override {
        delete static_cast<svrClientList*>(client);
        ++destroyed;
        return true;
    }
    svrContextBase* NewContext(const svrMultiClientParm*, void*) override { return nullptr; }
    void DeleteContext(svrContextBase*) override {}
    std::vector<std::string> made;
    int released = 0, destroyed = 0;
};

// Copies the record's raw bytes, so the type must be trivially copyable. Any extra bytes behind it
// are zero.
template <class T> tools::ByteVector BytesOf(const T& record, size_t extra = 0) {
    tools::ByteVector bytes(sizeof record + extra, 0);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// A record with texts placed after it, pointed at by the fields at the given offsets.
template <class T>
Asset RecordAsset(const std::string& name, int32_t type, const T& record,
                  const std::vector<std::pair<uint32_t, std::string>>& texts) {
    Asset asset{name, type, BytesOf(record), {}, {}};
    for (const auto& [field, text] : texts) {
        // Texts go one after another behind the record, each starting where the bytes end at that
        // moment. Places are kept as offsets, not addresses, because the byte vector may move as
        // it grows.
        const auto at = uint32_t(asset.bytes.size());
        tools::PutText(&asset.bytes, at, text);
        // Pairs the offset of the pointer field with the offset it should point to, both counted
        // from the start of this asset.
        asset.pointers.emplace_back(field, at);
    }
    while (asset.bytes.size() % 8 != 0) asset.bytes.push_back(0);
    return asset;
}

Asset GlobalsAsset() {
    dc::tCameraGlobals globals{};
    globals.FilmBackWidthInches = 1.5f;
    globals.AggressionLimit = 0.75f;
    Asset asset{"CAM_Globals", camera::kCameraGlobalsType, BytesOf(globals), {}, {}};
    // DefaultCamera: two names, through an array of text pointers behind the record.
    const auto array = uint32_t(asset.bytes.size());
    // Room for two 8-byte pointers. It is reserved before any text is added, so the array lies
    // directly behind the record and the names behind the array.
    asset.bytes.resize(array + 16, 0);
    asset.pointers.emplace_back(uint32_t(offsetof(dc::tCameraGlobals, DefaultCamera)), array);
    // The count sits 8 bytes into the field, just after the array pointer.
    tools::Set32(&asset.bytes, offsetof(dc::tCameraGlobals, DefaultCamera) + 8, 2);
    const char* names[2] = {"CAM_Perm_B", "CAM_Zoom"};
    for (uint32_t i = 0; i < 2; ++i) {
        const auto at = uint32_t(asset.bytes.size());
        tools::PutText(&asset.bytes, at, names[i]);
        // The two array slots lie at array + 0 and array + 8; each is pointed at its own name.
        asset.pointers.emplace_back(array + 8 * i, at);
    }
    while (asset.bytes.size() % 8 != 0) asset.bytes.push_back(0);
    return asset;
}

struct PermanentRecords {
    // One byte more than 262144, which is 16 times 16384, so the heap size has to round up a whole
    // step to 17 times 16384, or 278528.
    int32_t memInBytes = 262145;
    int32_t directorySize = 8;
    bool withMem = true, withGlobals = true, withTable = true;
};

// Sets the module up from a package written for the test, with a camera server and a script server
// registered beforehand so that set-up can make clients through them.
class CameraSetUpTest : public gotest::GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        dc::InstallSchema();
        log.Install();
        cameras = new camera::Server;
        cameras->Register();
        scripts.Register();
    }
    void TearDown() override {
        // The module is shut down while the package and both servers are still there, since its
        // cameras and script clients go back through them. After a test that has already shut it
        // down, this is a second call.
        camera::Camera_ShutDown();
        GoServerTest::TearDown();
        delete cameras;
        CameraRegistry_Reset();
    }

    wadContext* LoadPermanent(const PermanentRecords& r) {
        // The package writer's lambdas capture nothing, so the choices reach them through a
        // static, overwritten on every call.
        static PermanentRecords records;
        records = r;
        tools::WadWriter writer = LevelPackage(
            [](tools::WadWriter&) {}, true,
            [](tools::WadWriter& w) {
                std::vector<Asset> globals;
                if (records.withMem)
                    globals.push_back(
                        {"CAM_GlobalsMem",
                         camera::kCameraGlobalsMemType,
                         BytesOf(dc::tCameraGlobalsMem{records.memInBytes, records.directorySize, 128, 0}),
                         {},
                         {}});
                if (records.withGlobals) globals.push_back(GlobalsAsset());
                dc::tCameraControl control{};
                control.RotationMax = 33.0f;
                // Placed in another data package than the camera that names it, so the link is
                // found only by a search beyond the camera's own package. The value 33 identifies
                // the record afterwards.
                globals.push_back({"CTL_Orbit", camera::kCameraControlType, BytesOf(control), {}, {}});
                w.DataPackage("PKG_Perm", globals);
                // Stopping here leaves the permanent camera package out altogether, while the
                // globals package is still written.
                if (!records.withTable) return;
                // Written in this order (record address order), listed by name hash.
                dc::tCamera b{};
                b.RegisterName = 1;
                b.AngleOfView = 40.0f;
                b.Position = {1, 2, 3};
                dc::tDynamicCamera a{};
                a.CameraType = camera::kDynamicCamera;
                a.RegisterName = 1;
                // The limits are deliberately the wrong way round, minimum 9 above maximum 4, to
                // see set-up bring the minimum down to 4.
                a.MinDistanceToDolly = 9;
                a.MaxDistanceToDolly = 4;
                dc::tCamera shared{};
                shared.RegisterName = 1;
                dc::tCameraSet set{};
                set.Priority = 3;
                // The set shares its name with one of the cameras and differs from it by type
                // alone. Only CAM_Perm_B carries a script text, and CAM_Perm_A names one control
                // that exists and one that does not.
                w.DataPackage(
                    "DC_WAD_R_Perm",
                    {RecordAsset("CAM_Perm_B", camera::kCameraRecordType, b, {{kScriptOffset, "cam.perm_b"}}),
                     RecordAsset("CAM_Perm_A", camera::kDynamicCameraRecordType, a,
                                 {{kOrbitControlOffset, "CTL_Orbit"}, {kTiltControlOffset, "CTL_None"}}),
                     RecordAsset("CAM_Shared", camera::kCameraRecordType, shared, {}),
                     RecordAsset("CAM_Shared", camera::kCameraSetType, set, {})});
            },
            "Perm");
        return LoadAndConstruct(writer, "Perm");
    }

    HostLog log;
    camera::Server* cameras = nullptr;
    ScriptServer scripts;
};

TEST_F(CameraSetUpTest, ThePermanentPackageSizesTheModuleAndMakesItsCameras) {
    // Takes every default of the options: all records are present and the directory has 8 rows.
    wadContext* perm = LoadPermanent({});
    ASSERT_NE(perm, nullptr);
    camera::Camera_SetUp(perm);
    const camera::CameraModule& m = camera::Camera_Module();
    EXPECT_EQ(m.heapBytes, 278528u) << "262145 rounded up to 16384";
    ASSERT_NE(m.heap, nullptr);
    EXPECT_STREQ(m.heap->name, "CamBlenderDC");
    EXPECT_EQ(CameraRegistry_Get().capacity, 8u);
    EXPECT_FALSE(m.idle);
    ASSERT_NE(camera::Camera_Globals(), nullptr);
    EXPECT_EQ(camera::Camera_FilmBackWidthInches(), 1.5f);
    EXPECT_EQ(camera::Camera_AggressionLimit(), 0.75f);
    ASSERT_EQ(camera::Camera_DefaultCameraCount(), 2u);
    EXPECT_STREQ(camera::Camera_DefaultCamera(0), "CAM_Perm_B");
    EXPECT_STREQ(camera::Camera_DefaultCamera(1), "CAM_Zoom");
    // Asking one past the last of the two names gives null, not a stale pointer.
    EXPECT_EQ(camera::Camera_DefaultCamera(2), nullptr);
    EXPECT_EQ(camera::Camera_GlobalTransitionCount(), 0u) << "no \"CAM_GlobalTransitions\": none";
    EXPECT_STREQ(camera::Camera_RigName(), "");

    // Three cameras in record order, whatever their hashes; the set has a row of its own.
    ASSERT_EQ(m.parmCount, 3u);
    // Compares neighbours with a strict less-than, which rules out the same record appearing twice
    // as well as a wrong order.
    for (uint32_t i = 1; i < m.parmCount; ++i)
        EXPECT_LT(reinterpret_cast<uintptr_t>(m.parms[i - 1]->defaultData),
                  reinterpret_cast<uintptr_t>(m.parms[i]->defaultData));
    EXPECT_EQ(m.parms[0]->nameHash, StringHash64NoCase("CAM_Perm_B"));
    EXPECT_EQ(m.parms[0]->dataSize, camera::kCameraParmMinDataSize);
    EXPECT_EQ(m.setRows, 1u);
    // The dynamic camera's limits and controls are settled with its parm.
    const auto* a = static_cast<const dc::tDynamicCamera*>(m.parms[1]->defaultData);
    EXPECT_EQ(a->MinDistanceToDolly, 4.0f);
    ASSERT_NE(a->OrbitControl, nullptr);
    EXPECT_EQ(a->OrbitControl->RotationMax, 33.0f);
    // A name that cannot be resolved ends as null and set-up carries on; it must not stay behind
    // as a pointer to text.
    EXPECT_EQ(a->TiltControl, nullptr) << "a control that no package holds";

    ASSERT_NE(m.permanentObject, nullptr);
    std::vector<camera::Client*> made;
    // The object's lists are indexed from zero by server id, hence the minus one. Clients that are
    // not cameras give null from Client_Of and are passed over.
    for (goClient* c = m.permanentObject->clientLists[camera::kServerId - 1]; c != nullptr; c = c->objectLink)
        if (camera::Client* camera = camera::Client_Of(c)) made.push_back(camera);
    ASSERT_EQ(made.size(), 3u);
    for (camera::Client* c : made) EXPECT_EQ(c->ownsData, 1) << "each takes its own record";
    goClient* b = CameraRegistry_FindCamera(StringHash64NoCase("CAM_Perm_B"), perm);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(camera::Client_Of(b)->GetFov(), 40.0f);
    Mat44 local = camera::Client_Of(b)->transform.local;
    EXPECT_TRUE(Vec4_AlmostEqual(local.r[3], Vec4_Set(1, 2, 3, 1), 0, 0)) << "placed by its packed parm";
    // The set and the camera of one name both have rows.
    uint32_t shared = 0;
    // Rows are counted by name hash alone, so the set and the camera called CAM_Shared both match
    // and 2 is expected.
    for (uint32_t i = 0; i < CameraRegistry_Get().count; ++i)
        shared += CameraRegistry_Get().entries[i].nameHash == StringHash64NoCase("CAM_Shared") ? 1 : 0;
    EXPECT_EQ(shared, 2u);
    EXPECT_TRUE(CameraRegistry_Get().sorted);
    // One script client, made through its server from the camera's script record, linked.
    EXPECT_EQ(scripts.made, (std::vector<std::string>{"cam.perm_b"}));
    ASSERT_EQ(log.links.size(), 1u);
    EXPECT_EQ(log.links[0].second, camera::Client_Of(b));

    // The UI output camera owns its copy of the default record; the module's nodes and context.
    ASSERT_NE(m.uiCamera, nullptr);
    EXPECT_EQ(m.uiCamera->flag, 0);
    EXPECT_EQ(m.uiCamera->ownsData, 1);
    EXPECT_FLOAT_EQ(m.uiCamera->GetFov(), 54.4321f);
    EXPECT_EQ(m.uiCamera->data->StateFilter, 4094);
    EXPECT_NE(log.CallsFrom("constructBlender").size(), 0u);
    // CallsFrom gives the log from the named call to its end, so a size of 2 puts that call second
    // to last, with one call after it.
    EXPECT_EQ(log.CallsFrom("setUpDynamicTargets").size(), 2u) << "then the pause context";
    EXPECT_EQ(log.calls.back(), "CTX_SwitchPause_R_Perm");
    EXPECT_EQ(log.registered, (std::vector<std::string_view>{"SCR_CameraAvoid", "SCR_ActionCameraObject"}));

    // Called here as well as in TearDown, so the test can see that the script client and its parm
    // each went back to their server once and that the directory is empty.
    camera::Camera_ShutDown();
    EXPECT_EQ(scripts.destroyed, 1);
    EXPECT_EQ(scripts.released, 1);
    EXPECT_EQ(CameraRegistry_Get().count, 0u);
}

TEST_F(CameraSetUpTest, MissingRecordsGiveTheDefaultsOrAnIdleModule) {
    PermanentRecords records;
    // With no memory record the sizes fall back to built-in defaults. The heap default of 262144
    // is already a multiple of 16384, so it is not rounded.
    records.withMem = false;
    records.withGlobals = false;
    records.withTable = false;
    wadContext* perm = LoadPermanent(records);
    ASSERT_NE(perm, nullptr);
    camera::Camera_SetUp(perm);
    const camera::CameraModule& m = camera::Camera_Module();
    EXPECT_EQ(m.heapBytes, 262144u);
    EXPECT_EQ(CameraRegistry_Get().capacity, 1536u);
    EXPECT_EQ(camera::Camera_DirectorySize(), 1536);
    EXPECT_EQ(camera::Camera_StateCount(), 128);
    EXPECT_EQ(camera::Camera_RigCount(), 64);
    // Being idle comes from the missing globals record, not from the missing memory record, which
    // has defaults to fall back on.
    EXPECT_TRUE(m.idle) << "no \"CAM_Globals\": a data error, no blender updates";
    EXPECT_EQ(camera::Camera_DefaultCameraCount(), 0u);
    EXPECT_EQ(m.parmCount, 0u);
    EXPECT_EQ(m.permanentObject, nullptr);
    log.calls.clear();
    // An idle module still runs the frame: the blender's update is missing from the log, but the
    // last two calls, startUiBehaviour and the one after it, are made.
    cameras->Update(nullptr);
    EXPECT_TRUE(log.CallsFrom("updateBlender").empty());
    EXPECT_EQ(log.CallsFrom("startUiBehaviour").size(), 2u);
}

TEST_F(CameraSetUpTest, ADirectoryOfNoRowsSkipsEveryCamera) {
    PermanentRecords records;
    // Zero is taken as given and not replaced by the default of 1536 rows.
    records.directorySize = 0;
    wadContext* perm = LoadPermanent(records);
    ASSERT_NE(perm, nullptr);
    camera::Camera_SetUp(perm);
    EXPECT_EQ(CameraRegistry_Get().capacity, 0u);
    EXPECT_EQ(CameraRegistry_Get().count, 0u);
    EXPECT_EQ(camera::Camera_Module().parmCount, 3u) << "the cameras are made all the same";
    // With no row to find, the lookup gives null although the camera itself exists.
    EXPECT_EQ(CameraRegistry_FindCamera(StringHash64NoCase("CAM_Perm_B"), perm), nullptr);
}

TEST(CameraRecords, TheDefaultsBuiltInCode) {
    dc::InstallSchema();
    dc::tCameraGlobalsMem mem{};
    // Zeroed first, so the non-zero values expected below can only come from the default builder.
    camera::CameraGlobalsMem_InitDefault(&mem);
    EXPECT_EQ(mem.MemInBytes, 262144);
    EXPECT_EQ(mem.DirectorySize, 1536);
    EXPECT_EQ(mem.States, 128);
    EXPECT_EQ(mem.Rigs, 64);
    dc::tActionCamera action{};
    camera::ActionCamera_InitDefault(&action);
    EXPECT_EQ(action.Type, 29);
    EXPECT_EQ(action.Off.Get(), 1.0f);
    EXPECT_EQ(action.ScriptName, StringHash64NoCase("SCR_ActionCamera"));
    EXPECT_EQ(action.TweenIn.Time, -1.0f);
    EXPECT_EQ(action.TweenOut.LengthOut, 1.0f);
    dc::tActionCameraObject object{};
    camera::ActionCameraObject_InitDefault(&object);
    EXPECT_EQ(object.ScriptName, StringHash64NoCase("SCR_ActionCameraObject"));
    EXPECT_EQ(object.Object, StringHash64NoCase("Camera"));
    EXPECT_EQ(object.TweenIn.Time, 1.5f);
    EXPECT_EQ(object.Priority, 1000);
    EXPECT_EQ(object.TweenPriority, -100);
    EXPECT_EQ(object.Amount.Get(), 1.0f);
    EXPECT_EQ(object.Shake.Get(), 1.0f);
    EXPECT_EQ(object.SelfTweenTime.Get(), -1.0f);
    dc::tCamera record{};
    camera::Camera_InitDefaultRecord(&record);
    EXPECT_EQ(record.ID, 24);
    EXPECT_EQ(record.ViewMask, 1u);
    EXPECT_EQ(record.TargetFilter, 2u);
    EXPECT_EQ(record.Duration, -1.0f);
    EXPECT_EQ(record.TweenIn.Time, -1.0f);
    EXPECT_EQ(record.AngleOfView, 54.4321f);
    EXPECT_EQ(record.FocusDistance, 5.0f);
    EXPECT_EQ(record.FStop, 8.0f);
    EXPECT_EQ(record.LensDistortion, 1.0f);
    // The same filter value and the same 54.4321 angle appear on the UI output camera above, which
    // holds a copy of this default record.
    EXPECT_EQ(record.StateFilter, 4094);
    EXPECT_EQ(record.DefaultTweenTime, 2.0f);
    EXPECT_EQ(record.AngleOfView_IsNull, 1);
    EXPECT_EQ(record.OrbitConstraint_IsNull, 1);
    // Off by default; the cameras written for the set-up tests turn it on explicitly.
    EXPECT_EQ(record.RegisterName, 0);
}

} // namespace
