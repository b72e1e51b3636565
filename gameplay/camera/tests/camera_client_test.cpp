// Camera clients: their registry entries, the finds through an object tree, the lens caches and
// the context's refusal of records that are not cameras.
#include "gameplay/camera/camera_client.h"

#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_math.h"
#include "gameplay/camera/tests/camera_test_support.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameobjects/tests/go_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>

namespace {

// Cameras on game objects, with an open registry of eight places. The records and parms live in
// deques because clients keep using them while more are added.
class CameraClientTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        dc::InstallSchema();
        CameraRegistry_Reset();
        CameraRegistry_Allocate(8);
        // A registry that is not open drops new entries, so without this call no camera could be
        // found by name.
        CameraRegistry_Open();
    }
    void TearDown() override {
        // Clients leave before the base class tears down the objects they hang from, and before
        // the registry that their destruction removes entries from is reset.
        clients_.clear();
        GameObjectTest::TearDown();
        CameraRegistry_Reset();
    }

    /// A camera client of a record of its own, on `owner` (or none), of the given sub-kind.
    camera::Client* MakeCamera(const char* name, bool registerName, goGameObject* owner = nullptr,
                               uint8_t kind = 0) {
        auto& data = records_.emplace_back();
        data.RegisterName = registerName ? 1 : 0;
        data.AngleOfView = 54.0f;
        data.OrthoWidth = 12.0f;
        auto& parm = parms_.emplace_back();
        // The identity packs the server's id in the low bits and the sub-kind above it: 0 makes a
        // camera, 1 a target.
        const uint32_t identity = camera::kServerId | (uint32_t(kind) << kSvrKindShift);
        if (!dc::InitTypeParm(&parm, identity, name, &data, dc::TypeNumberOf<dc::tCamera>::value))
            return nullptr;
        clients_.emplace_back(new camera::Client(&parm, owner));
        return clients_.back().get();
    }

    std::deque<dc::tCamera> records_;
    std::deque<dc::ClientBase::ClientParmBase> parms_;
    std::deque<std::unique_ptr<camera::Client>> clients_;
};

TEST_F(CameraClientTest, RegisteringCamerasAreFoundByNameAndLeaveWithTheirClient) {
    camera::Client* intro = MakeCamera("CAM_Intro", true);
    camera::Client* quiet = MakeCamera("CAM_Quiet", false);
    ASSERT_TRUE(intro && quiet);
    // The hash ignores case, which is why the lookup of "cam_intro" below finds the entry of
    // "CAM_Intro".
    const uint64_t hash = StringHash64NoCase("CAM_Intro");
    EXPECT_EQ(intro->nameHash, hash);
    EXPECT_EQ(CameraRegistry_Get().count, 1u) << "only the record that asks is registered";

    const CameraRegistryEntry* entry = CameraRegistry_FindByName("cam_intro");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->nameHash, hash);
    EXPECT_EQ(entry->camera, intro);
    EXPECT_EQ(entry->cameraData, intro->data);
    EXPECT_EQ(entry->group, nullptr);
    EXPECT_STREQ(entry->name, "CAM_Intro");
    EXPECT_EQ(CameraRegistry_FindCamera(hash, nullptr), intro);
    EXPECT_EQ(CameraRegistry_FindByName("CAM_Quiet"), nullptr) << "RegisterName 0: a client, never a name";

    // Resets the pointer and leaves its slot in the deque. `intro` dangles from here on, so the
    // checks below use the hash and not the client.
    clients_.front().reset();
    EXPECT_EQ(CameraRegistry_Get().count, 0u);
    EXPECT_EQ(CameraRegistry_FindCamera(hash, nullptr), nullptr) << "no entry outlives its client";

    // A closed registry drops the entry; the client still works.
    CameraRegistry_Close();
    camera::Client* late = MakeCamera("CAM_Late", true);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(CameraRegistry_Get().count, 0u);
    // The angle from the record is still readable, so a missing registry entry costs the name
    // lookup and nothing else here.
    EXPECT_FLOAT_EQ(late->GetFov(), 54.0f);
}

TEST_F(CameraClientTest, ObjectFindsTakeTheObjectsOwnCamerasBeforeItsChildrenDepthFirst) {
    goGameObject* root = Make("Root");
    goGameObject* first = Make("First");
    goGameObject* deep = Make("Deep");
    goGameObject* second = Make("Second");
    // Hang takes the child first and then the parent. The tree is Root with First and Second below
    // it, and Deep below First.
    Hang(first, root);
    Hang(deep, first);
    Hang(second, root);

    // The camera in Second is made before the one in Deep, so the order of creation cannot be what
    // makes the search from the root prefer Deep.
    camera::Client* inSecond = MakeCamera("CAM_Shared", false, second);
    camera::Client* inDeep = MakeCamera("CAM_Shared", false, deep);
    camera::Client* target = MakeCamera("CAM_Target", false, root, 1); // sub-kind 1: not a camera
    camera::Client* own = MakeCamera("CAM_Own", false, root);
    ASSERT_TRUE(inSecond && inDeep && target && own);

    EXPECT_EQ(goGameObject_FindCameraByName(root, "cam_own"), own);
    EXPECT_EQ(goGameObject_FindCameraByName(root, "CAM_Shared"), inDeep)
        << "the first child's subtree is searched before the second child";
    EXPECT_EQ(goGameObject_FindCameraByName(second, "CAM_Shared"), inSecond);
    EXPECT_EQ(goGameObject_FindCameraByHash(root, StringHash64NoCase("CAM_Shared")), inDeep);
    EXPECT_EQ(goGameObject_FindCameraByName(root, "CAM_Target"), nullptr);
    EXPECT_EQ(goGameObject_FindCameraByHash(root, StringHash64NoCase("CAM_Target")), nullptr);
    EXPECT_EQ(goGameObject_FindCameraByName(deep, "CAM_Own"), nullptr) << "parents are not searched";
    // A null name and a null object are both answered with null.
    EXPECT_EQ(goGameObject_FindCameraByName(root, nullptr), nullptr);
    EXPECT_EQ(goGameObject_FindCameraByName(nullptr, "CAM_Own"), nullptr);
    clients_.clear(); // before their objects
}

TEST_F(CameraClientTest, LensValuesComeFromTheRecordOnlyWhileTheClientHasData) {
    camera::Client* c = MakeCamera("CAM_Lens", false);
    ASSERT_NE(c, nullptr);
    // The package's record is read, never written, until the client has data of its own.
    c->SetFov(70.0f);
    c->SetOrthoWidth(3.0f);
    c->SetOrthographic(true);
    EXPECT_FLOAT_EQ(c->GetFov(), 70.0f);
    EXPECT_FLOAT_EQ(c->GetOrthoWidth(), 3.0f);
    EXPECT_FLOAT_EQ(records_.back().AngleOfView, 54.0f);
    EXPECT_FALSE(c->IsOrthographic());

    // Gives the client its own copy of the record with this one field changed. From here the
    // getters read the copy, so 40 replaces the cached 70.
    ASSERT_TRUE(c->CreateData(dc::ValueRecordOf("AngleOfView", 40.0f)));
    EXPECT_FLOAT_EQ(c->GetFov(), 40.0f) << "with data the record answers";
    c->SetFov(30.0f);
    c->SetOrthographic(true);
    EXPECT_FLOAT_EQ(c->data->AngleOfView, 30.0f);
    // Setting a value also clears its null flag; with the flag left on, the field could be taken
    // as not given.
    EXPECT_EQ(c->data->AngleOfView_IsNull, 0);
    EXPECT_TRUE(c->IsOrthographic());
    EXPECT_FLOAT_EQ(records_.back().AngleOfView, 54.0f) << "the package's record is untouched";
}

TEST_F(CameraClientTest, CameraTypesDeriveThroughTheirParents) {
    struct Case {
        int32_t type, base;
        bool derives;
    };
    // The relation follows the chain of parents, and a type derives from itself. A debug camera is
    // below the animated one but not below track-to-frame, and a player camera is not a dynamic
    // one. The types -1 and 200 lie outside the table and derive from nothing.
    const Case cases[] = {
        {camera::kTrackToFrameCamera, camera::kDynamicCamera, true},
        {camera::kDebugCamera, camera::kAnimatedCamera, true},
        {camera::kDebugCamera, camera::kTrackToFrameCamera, false},
        {camera::kPlayerCamera, camera::kMinimalCamera, true},
        {camera::kPlayerCamera, camera::kDynamicCamera, false},
        {camera::kMinimalCamera, camera::kMinimalCamera, true},
        {-1, camera::kMinimalCamera, false},
        {200, camera::kMinimalCamera, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(camera::CameraType_DerivesFrom(c.type, c.base), c.derives) << c.type << " from " << c.base;
}

TEST_F(CameraClientTest, TheContextMakesCamerasOfKindZeroAndTargetsOfKindOne) {
    svrMultiClientParm contextParm{};
    // Declared before the context, which is built on these pools, so the pools are destroyed after
    // it.
    cameratest::ContextPools pools;
    camera::Context context(&contextParm, pools.clients, pools.targets);
    auto& data = records_.emplace_back();
    // The camera is registered so that the lookup below can prove which client the context made,
    // and that removing it takes the entry away.
    data.RegisterName = 1;
    auto& parm = parms_.emplace_back();
    ASSERT_TRUE(
        dc::InitTypeParm(&parm, camera::kServerId, "CAM_Made", &data, dc::TypeNumberOf<dc::tCamera>::value));
    svrClientList* made = context.AddClientToContext(&parm, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CameraRegistry_FindCamera(StringHash64NoCase("CAM_Made"), nullptr), made);
    context.RemoveClient(made);
    EXPECT_EQ(CameraRegistry_Get().count, 0u);

    auto& targetParm = parms_.emplace_back();
    // The kind asks for a target while the record is a camera's. Kind and record type have to
    // agree, or a camera record would be read as a target's.
    ASSERT_TRUE(dc::InitTypeParm(&targetParm, camera::kServerId | (1u << kSvrKindShift), "TGT", &data,
                                 dc::TypeNumberOf<dc::tCamera>::value));
    EXPECT_EQ(context.AddClientToContext(&targetParm, nullptr), nullptr) << "kind 1 of another record";
    dc::tCameraTarget targetData{};
    auto& realTarget = parms_.emplace_back();
    ASSERT_TRUE(dc::InitTypeParm(&realTarget, camera::kServerId | (1u << kSvrKindShift), "TGT", &targetData,
                                 dc::TypeNumberOf<dc::tCameraTarget>::value));
    svrClientList* target = context.AddClientToContext(&realTarget, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Kind(), camera::kClientKindTarget);
    // The cast relies on the kind checked just above. A new target starts in the snap state.
    EXPECT_EQ(
        static_cast<camera::Target*>(static_cast<dc::ClientBase*>(static_cast<goClient*>(target)))->State,
        camera::Target::kSnap);
    context.RemoveClient(target);

    camera::Server server;
    EXPECT_EQ(server.serverId, camera::kServerId);
}

// The module's own parms: a record of the type, at least 788 bytes of data for a player
// camera and its constraint.
template <class Record> struct OwnCamera {
    Record record{};
    camera::ClientParm parm;
    // Declared last and so destroyed first, while the record and the parm it was made from still
    // exist.
    std::unique_ptr<camera::Client> client;
    explicit OwnCamera(int32_t type, goGameObject* owner = nullptr, uint16_t joint = 0xFFFF) {
        // Not an ASSERT: that macro returns from the function, which a constructor does not allow.
        EXPECT_TRUE(camera::CameraParm_Init(&parm, "CAM_Own", &record, type));
        // The joint goes into the parm before the client is made from it.
        parm.animChannelFirst = joint;
        client = std::make_unique<camera::Client>(&parm, owner, &parm);
    }
};

TEST_F(CameraClientTest, FocalLengthAndFieldOfViewConvertThroughTheFilmBack) {
    camera::Camera_SetFilmBackWidthInches(1.417f);
    // 35 mm on a 1.417-inch film back: atan(1.417 × 12.7 / 35) × 360/π ≈ 54.4 degrees.
    const float fov35 = camera::Camera_FocalLengthToFov(35.0f);
    EXPECT_NEAR(fov35, 54.42f, 0.01f);
    EXPECT_NEAR(camera::Camera_FovToFocalLength(fov35), 35.0f, 1e-3f);
    // Angles from data stay inside (0, 180); a focal length of 0 or less is the shortest lens.
    for (float fov : {0.0f, -5.0f, 180.0f, 400.0f}) {
        const float focal = camera::Camera_FovToFocalLength(fov);
        EXPECT_TRUE(std::isfinite(focal) && focal > 0.0f) << fov;
    }
    // Focal lengths of 0 and below are read as 0.1, which keeps the division finite.
    EXPECT_FLOAT_EQ(camera::Camera_FocalLengthToFov(0.0f), camera::Camera_FocalLengthToFov(0.1f));
    EXPECT_FLOAT_EQ(camera::Camera_FocalLengthToFov(-3.0f), camera::Camera_FocalLengthToFov(0.1f));
    // Half of one inch is 12.7 mm, so a focal length of 12.7 gives atan(1) = 45 degrees for the
    // half angle and 90 for the whole.
    camera::Camera_SetFilmBackWidthInches(1.0f);
    EXPECT_NEAR(camera::Camera_FocalLengthToFov(12.7f), 90.0f, 1e-4f);
    // The width is a setting shared by all cameras, so it is put back for the checks that follow.
    camera::Camera_SetFilmBackWidthInches(1.417f);

    OwnCamera<dc::tCamera> own(camera::kCameraRecordType);
    EXPECT_EQ(own.parm.dataSize, camera::kCameraParmMinDataSize);
    EXPECT_EQ(own.parm.dataAlign, 8u);
    EXPECT_EQ(own.parm.typeWord, camera::kCameraParmFlags);
    // The setter can store into the record only once the client has its own copy.
    ASSERT_TRUE(own.client->MakeOwnData());
    own.client->SetFocalLength(35.0f);
    EXPECT_FLOAT_EQ(own.client->GetFov(), fov35);
    EXPECT_EQ(own.client->data->AngleOfView_IsNull, 0);
    EXPECT_NEAR(own.client->GetFocalLength(), 35.0f, 1e-3f);
    // The factor π/360 turns the full angle in degrees into the half angle in radians.
    EXPECT_NEAR(own.client->GetFovTanScale(), std::tan(fov35 * 3.14159265f / 360.0f) * 1.9445379f, 1e-5f);
    own.client->data->AngleOfView = 0.0f;
    EXPECT_GT(own.client->GetFov(), 0.0f) << "a field of view from data is clamped when read";
    EXPECT_FLOAT_EQ(own.record.AngleOfView, 0.0f) << "the default record is not the client's own";
}

TEST_F(CameraClientTest, EffectiveTypesAndDynamicBlendsByRecord) {
    struct Case {
        uint8_t cameraType, dynamic, trackToFrame, elevation, rotation, railRelative;
        int8_t fade;
        int32_t effective;
        bool railRelativeResult, blend;
    } cases[] = {
        {camera::kDynamicCamera, 0, 1, 4, 4, 0, 0, camera::kAnimatedCamera, false, false},
        {camera::kDynamicCamera, 1, 1, 4, 4, 0, 0, camera::kTrackToFrameCamera, false, false},
        {camera::kDynamicCamera, 1, 0, 4, 4, 0, 0, camera::kDebugCamera, false, false},
        {camera::kDynamicCamera, 1, 0, 4, 3, 1, 0, camera::kDynamicCamera, true, false},
        {camera::kTrackToFrameCamera, 1, 0, 3, 0, 0, -1, camera::kTrackToFrameCamera, false, true},
        {camera::kMinimalCamera, 1, 1, 4, 4, 1, 1, camera::kMinimalCamera, false, false}, // not dynamic
    };
    for (const Case& c : cases) {
        OwnCamera<dc::tDynamicCamera> own(camera::kDynamicCameraRecordType);
        // The client was built on this record and reads it in place, so changes made afterwards
        // are seen by the queries below.
        own.record.CameraType = c.cameraType;
        own.record.Dynamic = c.dynamic;
        own.record.TrackToFrameTargets = c.trackToFrame;
        own.record.Elevation = c.elevation;
        own.record.Rotation = c.rotation;
        own.record.RailRelative = c.railRelative;
        own.record.RailFadeDirection = c.fade;
        EXPECT_EQ(own.client->GetEffectiveType(), c.effective) << int(c.cameraType);
        EXPECT_EQ(own.client->IsRailRelative(), c.railRelativeResult) << int(c.cameraType);
        EXPECT_EQ(own.client->HasDynamicBlend(), c.blend) << int(c.cameraType);
        EXPECT_EQ(own.client->AsDynamic() != nullptr, camera::CameraType_DerivesFrom(c.cameraType, 2));
    }
    // The shared flags, and a player camera's rail.
    struct Blend {
        uint8_t aggression, activated;
        float minVelocity, maxVelocity;
        bool blend;
    } blends[] = {{1, 0, 0, 0, true},
                  {0, 1, 0, 0, true},
                  {0, 0, 0.5f, 0, true},
                  {0, 0, 0, 2, true},
                  {0, 0, -1, 0, false}};
    for (const Blend& b : blends) {
        OwnCamera<dc::tCamera> own(camera::kCameraRecordType);
        own.record.Aggression = b.aggression;
        own.record.TargetActivated = b.activated;
        own.record.MinVelocity = b.minVelocity;
        own.record.MaxVelocity = b.maxVelocity;
        EXPECT_EQ(own.client->HasDynamicBlend(), b.blend);
    }
    // Keeps the rail in the same object as the camera that points to it, so that both live as long
    // as the client.
    struct PlayerWithRail {
        dc::tPlayerCamera camera;
        dc::tCameraRail rail;
    };
    // A maximum distance of 0 still counts as a rail to blend on; a negative one does not.
    for (float maxDistance : {0.0f, -1.0f}) {
        OwnCamera<PlayerWithRail> own(camera::kPlayerCameraRecordType);
        own.record.camera.CameraType = camera::kPlayerCamera;
        own.record.rail.MaxDistance = maxDistance;
        own.record.camera.RotateToRail = &own.record.rail;
        EXPECT_EQ(own.client->HasDynamicBlend(), maxDistance >= 0.0f);
        EXPECT_NE(own.client->AsPlayer(), nullptr);
        EXPECT_EQ(own.client->AsDynamic(), nullptr);
        EXPECT_EQ(own.client->GetDataTypeIndex(), camera::kPlayerCameraRecordType);
    }
    // A type byte that says dynamic on a record too short to be one is not read as one.
    OwnCamera<dc::tCamera> shortRecord(camera::kCameraRecordType);
    shortRecord.record.CameraType = camera::kDynamicCamera;
    EXPECT_EQ(shortRecord.client->AsDynamic(), nullptr);
    // The record has no `Dynamic` field to ask, so the type byte stands as it is. Reading the flag
    // anyway would go past the end of the record.
    EXPECT_EQ(shortRecord.client->GetEffectiveType(), camera::kDynamicCamera);
    EXPECT_EQ(shortRecord.client->GetDataTypeIndex(), camera::kDynamicCameraRecordType);
}

TEST_F(CameraClientTest, APlayerCamerasCopyCarriesItsOrbitConstraint) {
    dc::tCameraControlConstraints constraint{};
    constraint.RotationMax = 42.0f;
    constraint.ReturnDown = 7.0f;
    for (bool withConstraint : {true, false}) {
        OwnCamera<dc::tPlayerCamera> own(camera::kPlayerCameraRecordType);
        own.record.CameraType = camera::kPlayerCamera;
        own.record.OrbitConstraint = withConstraint ? &constraint : nullptr;
        // The flag says null even when the pointer is set. The copy must go by the pointer: it
        // clears the flag when there is a constraint and leaves it at 1 when there is none.
        own.record.OrbitConstraint_IsNull = 1;
        own.record.Distance = 3.5f;
        ASSERT_TRUE(own.client->MakeOwnData());
        auto* copy = static_cast<dc::tPlayerCamera*>(static_cast<dc::tCamera*>(own.client->data));
        ASSERT_NE(copy, &own.record);
        EXPECT_EQ(copy->Distance, 3.5f);
        // The copy keeps its constraint directly behind the player record in the same block. The
        // pointer must lead there and not to the local `constraint`, or the copy would depend on
        // the lifetime of the source.
        const auto* after = reinterpret_cast<const dc::tCameraControlConstraints*>(
            reinterpret_cast<const uint8_t*>(copy) + sizeof(dc::tPlayerCamera));
        if (withConstraint) {
            EXPECT_EQ(copy->OrbitConstraint, after) << "the copy points at its own constraint";
            EXPECT_EQ(copy->OrbitConstraint_IsNull, 0);
            EXPECT_EQ(after->RotationMax, 42.0f);
            EXPECT_EQ(after->ReturnDown, 7.0f);
        } else {
            EXPECT_EQ(copy->OrbitConstraint, nullptr);
            EXPECT_EQ(copy->OrbitConstraint_IsNull, 1);
            // The space behind the record exists in either case and reads as zeros when there is
            // nothing to copy.
            EXPECT_EQ(after->RotationMax, 0.0f);
        }
        EXPECT_EQ(own.record.OrbitConstraint_IsNull, 1) << "the default record stays as it was";
    }
}

TEST_F(CameraClientTest, PlacementFromTheRecordUnderAParent) {
    // The owner turned a quarter about y and moved; the cameras hang from the object itself.
    const Mat44 parentWorld = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0),
                                             Vec4_Set(1, 0, 0, 0), Vec4_Set(10, 0, 5, 1));
    goGameObject* owner = Make("Rig", nullptr, 0, parentWorld);
    // The joint value 0xFFFD stands for the object itself, so the reference matrix is the owner's
    // world matrix.
    OwnCamera<dc::tDynamicCamera> dynamic(camera::kDynamicCameraRecordType, owner, 0xFFFD);
    dynamic.record.CameraType = camera::kDynamicCamera;
    dynamic.record.ParentRelative = 1;
    dynamic.record.Position = {0, 2, -4};
    dynamic.record.Yaw = 30.0f;
    dynamic.record.Pitch = -15.0f;
    dynamic.record.AngleOfView = 70.0f;
    dynamic.client->PlaceFromData();
    // The expected local pose, built from the same angles (pitch, yaw, roll) and position as the
    // record.
    const Mat44 pose = [&] {
        Mat44 p = camera::Camera_MatrixFromAngles(-15.0f, 30.0f, 0.0f);
        p.r[3] = Vec4_Set(0, 2, -4, 1);
        return p;
    }();
    Mat44 reference, expected, world;
    dynamic.client->GetReferenceMatrix(&reference);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Vec4_AlmostEqual(reference.r[i], parentWorld.r[i], 1e-5f, 0)) << i;
    // The result goes into the middle argument. Vectors are rows, so the local pose comes first:
    // the position (0, 2, -4) becomes 2 × (0, 1, 0) - 4 × (1, 0, 0) + (10, 0, 5) = (6, 2, 5).
    Mat44::Mul(pose, expected, reference);
    dynamic.client->transform.GetWorldMatrix(&world);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Vec4_AlmostEqual(world.r[i], expected.r[i], 1e-4f, 0)) << i;
    // Placing also loads the lens cache from the record.
    EXPECT_FLOAT_EQ(dynamic.client->fovCache, 70.0f);

    // Another record's pose is its local matrix: under the same parent its world is P × parent.
    OwnCamera<dc::tCamera> plain(camera::kCameraRecordType, owner, 0xFFFD);
    plain.record.Position = {1, 0, 0};
    plain.client->PlaceFromData();
    // This compares the transform's local matrix, where the parent has no part yet.
    for (int i = 0; i < 4; ++i) {
        Mat44 p = camera::Camera_MatrixFromAngles(0, 0, 0);
        p.r[3] = Vec4_Set(1, 0, 0, 1);
        EXPECT_TRUE(Vec4_AlmostEqual(plain.client->transform.local.r[i], p.r[i], 1e-6f, 0)) << i;
    }
    Mat44 identity;
    plain.client->GetReferenceMatrix(&identity);
    EXPECT_TRUE(Vec4_AlmostEqual(identity.r[3], Vec4_UnitW(), 0, 0)) << "not parent-relative: identity";
    // Both clients are released while the object they hang from still exists.
    dynamic.client.reset();
    plain.client.reset();
}

} // namespace
