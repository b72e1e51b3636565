// Cameras of a package: the camera records of a loaded package become camera parms, their
// clients register under the package, and what is not a whole camera record makes none.
#include "gameplay/camera/camera_context.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/tests/camera_test_support.h"
#include "resources/tests/resources_test_support.h"

#include <cstring>

namespace {

using tools::ClientRecordFields;
using tools::MakeGuid;
using tools::WadWriter;

ClientRecordFields CameraRecord(bool registerName, uint32_t dataSize = sizeof(dc::tCamera),
                                uint32_t type = dc::TypeNumberOf<dc::tCamera>::value) {
    ClientRecordFields fields;
    fields.identity = camera::kServerId;
    fields.typeIndex = type;
    fields.dataSize = dataSize;
    fields.dataAlign = 8;
    dc::tCamera record{};
    record.RegisterName = registerName ? 1 : 0;
    record.AngleOfView = 48.0f;
    fields.defaults.resize(dataSize, 0);
    std::memcpy(fields.defaults.data(), &record, std::min<size_t>(dataSize, sizeof record));
    return fields;
}

// Keeps the parms the package's records gave.
class RecordingContext : public camera::Context {
public:
    RecordingContext(const svrMultiClientParm* parm, const cameratest::ContextPools& pools)
        : camera::Context(parm, pools.clients, pools.targets) {}
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        svrClientParm* parm = camera::Context::CreateClientParm(chunkHeader, record);
        ScopedHeap outside(nullptr); // a package heap is current while it loads
        if (parm != nullptr) parms.push_back(static_cast<const dc::ClientBase::ClientParmBase*>(parm));
        return parm;
    }
    std::vector<const dc::ClientBase::ClientParmBase*> parms;
};

// A dynamic camera whose limits are out of order.
ClientRecordFields DynamicRecord(uint8_t cameraType) {
    ClientRecordFields fields;
    fields.identity = camera::kServerId;
    fields.typeIndex = dc::TypeNumberOf<dc::tDynamicCamera>::value;
    fields.dataSize = sizeof(dc::tDynamicCamera);
    fields.dataAlign = 8;
    dc::tDynamicCamera record{};
    record.CameraType = cameraType;
    record.SafeZone = {10, 20, 5, -5};        // top below bottom, right left of left
    record.PlayerSafeZone = {30, -30, -9, 9}; // wider than the safe zone
    record.MinDistanceToDolly = 8;
    record.MaxDistanceToDolly = 3;
    record.MinDistanceToTarget = 1;
    record.MaxDistanceToTarget = 2;
    fields.defaults.resize(sizeof record, 0);
    std::memcpy(fields.defaults.data(), &record, sizeof record);
    return fields;
}

class CameraPackageTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        dc::InstallSchema();
        CameraRegistry_Reset();
        CameraRegistry_Allocate(16);
        CameraRegistry_Open();
        server = new camera::Server;
        server->Register();
        server->PushContext(&context); // the package's camera records are parsed into it
    }
    void TearDown() override {
        PackageTest::TearDown();
        server->PopContext();
        delete server;
        CameraRegistry_Reset();
    }

    svrMultiClientParm contextParm{};
    cameratest::ContextPools pools;
    RecordingContext context{&contextParm, pools};
    camera::Server* server = nullptr;
};

TEST_F(CameraPackageTest, APackagesCameraRecordRegistersItsClientUnderThePackage) {
    Write("R_Cam", Wad("R_Cam", 2u << 20, 4,
                       [](WadWriter& w) {
                           w.ClientParm("DC_CAM_Gate", MakeGuid(1, 1, 1, 1),
                                        tools::ClientRecordBytes(CameraRecord(true)));
                           w.ClientParm("DC_CAM_Free", MakeGuid(2, 2, 2, 2),
                                        tools::ClientRecordBytes(CameraRecord(false)));
                           // Shorter than a camera record, and a record of another type: no parms.
                           w.ClientParm("DC_CAM_Short", MakeGuid(3, 3, 3, 3),
                                        tools::ClientRecordBytes(CameraRecord(true, 64)));
                           w.ClientParm("DC_CAM_Other", MakeGuid(4, 4, 4, 4),
                                        tools::ClientRecordBytes(CameraRecord(true, 512, 1)));
                           w.ClientParm("DC_CAM_Dynamic", MakeGuid(5, 5, 5, 5),
                                        tools::ClientRecordBytes(DynamicRecord(camera::kTrackToFrameCamera)));
                           w.ClientParm("DC_CAM_Animated", MakeGuid(6, 6, 6, 6),
                                        tools::ClientRecordBytes(DynamicRecord(camera::kAnimatedCamera)));
                       },
                       8, {{camera::kServerId, 0, 0, 8}}));
    wadContext* wad = LoadSync("R_Cam");
    ASSERT_NE(wad, nullptr);

    ASSERT_EQ(context.parms.size(), 4u) << "a short record and another type make no camera";
    wads->PushContext(wad); // the package's objects make their cameras while it is current
    svrClientList* gate = context.AddClientToContext(context.parms[0], nullptr);
    svrClientList* loose = context.AddClientToContext(context.parms[1], nullptr);
    wads->PopContext();
    ASSERT_TRUE(gate && loose);

    const uint64_t hash = StringHash64NoCase("CAM_Gate");
    const CameraRegistryEntry* entry = CameraRegistry_Find(hash, wad);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->camera, gate);
    auto* cam = static_cast<camera::Client*>(gate);
    EXPECT_EQ(cam->nameHash, hash);
    EXPECT_STREQ(cam->name, "CAM_Gate");
    EXPECT_FLOAT_EQ(cam->GetFov(), 48.0f);
    EXPECT_EQ(entry->package, wad) << "the package current while the client was made";
    EXPECT_EQ(entry->cameraData, cam->data);
    EXPECT_EQ(CameraRegistry_FindByName("CAM_Free"), nullptr);
    EXPECT_EQ(CameraRegistry_Get().count, 1u);

    // A camera of a type derived from the dynamic camera gets consistent limits with its parm;
    // an animated one keeps its record as it came.
    const auto* dynamic = static_cast<const dc::tDynamicCamera*>(context.parms[2]->defaultData);
    EXPECT_EQ(dynamic->SafeZone.Bottom, 10.0f);
    EXPECT_EQ(dynamic->SafeZone.Left, -5.0f);
    EXPECT_EQ(dynamic->PlayerSafeZone.Top, 10.0f);
    EXPECT_EQ(dynamic->PlayerSafeZone.Bottom, 10.0f);
    EXPECT_EQ(dynamic->PlayerSafeZone.Left, -5.0f);
    EXPECT_EQ(dynamic->PlayerSafeZone.Right, -5.0f);
    EXPECT_EQ(dynamic->MinDistanceToDolly, 3.0f);
    EXPECT_EQ(dynamic->MinDistanceToTarget, 1.0f) << "an ordered pair stays";
    const auto* animated = static_cast<const dc::tDynamicCamera*>(context.parms[3]->defaultData);
    EXPECT_EQ(animated->SafeZone.Bottom, 20.0f);
    EXPECT_EQ(animated->MinDistanceToDolly, 8.0f);

    context.RemoveClient(gate);
    context.RemoveClient(loose);
    EXPECT_EQ(CameraRegistry_Find(hash, wad), nullptr);
    Destroy(wad);
}

} // namespace
