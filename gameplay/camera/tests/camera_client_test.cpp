// Camera clients: their registry entries, the finds through an object tree, the lens caches and
// the context's refusal of records that are not cameras.
#include "gameplay/camera/camera_client.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameobjects/tests/go_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

class CameraClientTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        dc::InstallSchema();
        CameraRegistry_Reset();
        CameraRegistry_Allocate(8);
        CameraRegistry_Open();
    }
    void TearDown() override {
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

    clients_.front().reset();
    EXPECT_EQ(CameraRegistry_Get().count, 0u);
    EXPECT_EQ(CameraRegistry_FindCamera(hash, nullptr), nullptr) << "no entry outlives its client";

    // A closed registry drops the entry; the client still works.
    CameraRegistry_Close();
    camera::Client* late = MakeCamera("CAM_Late", true);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(CameraRegistry_Get().count, 0u);
    EXPECT_FLOAT_EQ(late->GetFov(), 54.0f);
}

TEST_F(CameraClientTest, ObjectFindsTakeTheObjectsOwnCamerasBeforeItsChildrenDepthFirst) {
    goGameObject* root = Make("Root");
    goGameObject* first = Make("First");
    goGameObject* deep = Make("Deep");
    goGameObject* second = Make("Second");
    Hang(first, root);
    Hang(deep, first);
    Hang(second, root);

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

    ASSERT_TRUE(c->CreateData(dc::ValueRecordOf("AngleOfView", 40.0f)));
    EXPECT_FLOAT_EQ(c->GetFov(), 40.0f) << "with data the record answers";
    c->SetFov(30.0f);
    c->SetOrthographic(true);
    EXPECT_FLOAT_EQ(c->data->AngleOfView, 30.0f);
    EXPECT_EQ(c->data->AngleOfView_IsNull, 0);
    EXPECT_TRUE(c->IsOrthographic());
    EXPECT_FLOAT_EQ(records_.back().AngleOfView, 54.0f) << "the package's record is untouched";
}

TEST_F(CameraClientTest, CameraTypesDeriveThroughTheirParents) {
    struct Case {
        int32_t type, base;
        bool derives;
    };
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

TEST_F(CameraClientTest, TheContextMakesCamerasOnlyOfKindZero) {
    svrMultiClientParm contextParm{};
    camera::Context context(&contextParm);
    auto& data = records_.emplace_back();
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
    ASSERT_TRUE(dc::InitTypeParm(&targetParm, camera::kServerId | (1u << kSvrKindShift), "TGT", &data,
                                 dc::TypeNumberOf<dc::tCamera>::value));
    EXPECT_EQ(context.AddClientToContext(&targetParm, nullptr), nullptr);

    camera::Server server;
    EXPECT_EQ(server.serverId, camera::kServerId);
}

} // namespace
