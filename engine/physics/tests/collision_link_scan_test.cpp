// The registration scan through a package's link resolution: a world-5 collision client queues
// its surface records with its package, and the package's resolution marks the shapes whose
// surface chains it registered.
#include "engine/physics/collision_client.h"
#include "engine/physics/tests/collision_record_writer.h"

#include "gameobjects/tests/go_package_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace gotest;

class CollisionLinkScan : public GoServerTest {};

TEST_F(CollisionLinkScan, APackagesLinkResolutionMarksTheShapesWhoseSurfaceChainsItRegistered) {
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
        w.ClientParm("GO_One", G(0x211), InstanceRecord("GO_One"));
        w.EndChildren();
    }));
    ASSERT_NE(wad, nullptr);
    goServerContext* context = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)));
    ASSERT_NE(context, nullptr);
    goGameObject* object = context->ObjectAt(0);
    ASSERT_NE(object, nullptr);
    CollisionClient_InstallPackageHooks();

    // A template the first surface's hash names; the second names nothing the package holds.
    svrMultiClientParm objectTemplate{};
    objectTemplate.typeWord = kGoServerId | kSvrContextBit;
    ASSERT_TRUE(wad->registry->Add("TPL_Region", &objectTemplate));
    const uint64_t region = StringHash64NoCase("TPL_Region"), stray = StringHash64NoCase("TPL_Nothing");

    // Shapes 0 and 2 on record 0 (registered), shape 1 on record 1 (not).
    physicstest::RecordSpec spec;
    spec.world = 5;
    spec.stride = 108;
    spec.groundTypes = {0, 0};
    spec.shapes = {physicstest::Box(1, 1, 1, 0), physicstest::Box(1, 1, 1, 1), physicstest::Box(1, 1, 1, 0)};
    std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
    const size_t surfaces = 148 + 40 * spec.shapes.size();
    const int32_t end = -1;
    std::memcpy(&bytes[surfaces], &region, 8);
    std::memcpy(&bytes[surfaces + 68], &end, 4);
    std::memcpy(&bytes[surfaces + 108], &stray, 8);
    std::memcpy(&bytes[surfaces + 108 + 68], &end, 4);
    CollisionClientData data;
    ASSERT_NE(CollisionClientData::Load(&data, bytes.data(), bytes.size()), nullptr);

    wad->linkQueueEnabled = 1;
    CollisionClient* client = CollisionClient::Create(&data, object, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(wad->linkCount, 2u) << "one link per surface record";
    wad->ResolvePhysicsLinks();
    EXPECT_TRUE(client->IsShapeRegistered(0));
    EXPECT_FALSE(client->IsShapeRegistered(1));
    EXPECT_TRUE(client->IsShapeRegistered(2));
    EXPECT_NE(client->optionFlags & kCollisionHasRegisteredShapes, 0);

    CollisionClient::Destroy(client);
    data.Release();
    wad->registry->Remove("TPL_Region");
}

} // namespace
