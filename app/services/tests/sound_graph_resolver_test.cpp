// A package-made sound graph's references: zone and portal objects by id path in the package,
// a zone's region by its volume's name in the package's registry.
#include "app/services/presentation/sound_graph_resolver.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "sound/regions.h"
#include "sound/spatial_clients.h"

#include <gtest/gtest.h>

namespace {

using namespace gotest;
using namespace sound::wwise;

// Builds a small package holding one context with a hall and a door, then resolves zone and portal
// references to them through SoundGraphResolver. PathText supplies each object's id path, which
// selects the object, while the name in a zone reference selects the region. The region and portal
// clients are made directly in the test, so the resolver has known addresses to find.
std::string PathText(goGameObject* object) {
    char text[kGuidListTextSize] = {};
    // Zeroed so that the result is an empty string if nothing is written.
    object->GetIdPathString(text, sizeof text);
    return text;
}

TEST_F(GoServerTest, SoundZonesAndPortalsResolveByIdPathInTheirPackage) {
    dc::InstallSchema();
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("CXT_Rooms", G(0x200), ContextRecord());
        w.ClientParm("VOL_Hall", G(0x211), InstanceRecord("VOL_Hall"));
        w.ClientParm("GO_Door", G(0x221), InstanceRecord("GO_Door"));
        w.EndChildren();
    }));
    ASSERT_NE(wad, nullptr);
    goServerContext* rooms = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)));
    ASSERT_NE(rooms, nullptr);
    goGameObject* hall = rooms->ObjectAt(0);
    goGameObject* door = rooms->ObjectAt(1);
    ASSERT_TRUE(hall != nullptr && door != nullptr);
    const std::string hallPath = PathText(hall), doorPath = PathText(door);

    dc::tWwiseRegion regionRecord{};
    regionRecord.Name = "VOL_Hall";
    // The region is given the package's registry and the name "VOL_Hall", the same name the zone
    // reference below carries.
    WwiseRegionClient region(&regionRecord, "VOL_Hall", wad->registry);
    dc::tSoundPortal portalRecord{};
    dc::ClientBase::ClientParmBase portalParm;
    ASSERT_TRUE(dc::InitTypeParm(&portalParm, 11u | (4u << 16), "Door", &portalRecord,
                                 dc::TypeNumberOf<dc::tSoundPortal>::value));
    // The portal is tied to the door object, so the door's path is what leads to it later.
    WwisePortalClient portal(&portalParm, door, wad);

    const GraphResolver resolver = SoundGraphResolver();
    const ResolveScope scope{wad, nullptr};
    uint64_t object = 0;
    // Starting at -1 makes the 0 expected below proof that the resolver wrote it.
    int32_t sub = -1;
    WwiseRegionClient* found = nullptr;
    ASSERT_TRUE(resolver.zone(scope, {"VOL_Hall", hallPath.c_str(), 1, {}}, &object, &sub, &found));
    EXPECT_EQ(object, reinterpret_cast<uint64_t>(hall));
    EXPECT_EQ(sub, 0);
    EXPECT_EQ(found, &region);
    // A zone whose volume has no region record still resolves, without a region.
    ASSERT_TRUE(resolver.zone(scope, {"", doorPath.c_str(), 1, {}}, &object, &sub, &found));
    EXPECT_EQ(object, reinterpret_cast<uint64_t>(door));
    // The pointer still held the hall's region from the call before, so null shows that it is
    // cleared and not merely left alone.
    EXPECT_EQ(found, nullptr);
    // Seen from an owner, a path that does not continue the owner's is taken alone.
    EXPECT_TRUE(resolver.zone({wad, door}, {"VOL_Hall", hallPath.c_str(), 1, {}}, &object, &sub, &found));
    // The object held the door until this call and the owner is the door as well, so getting the
    // hall shows that the path itself decided.
    EXPECT_EQ(object, reinterpret_cast<uint64_t>(hall));

    // A null, an empty text, a text that is no guid, and a guid-shaped one that matches no object
    // in this package.
    const char* unresolved[] = {nullptr, "", "not a guid", "5D3A0000-1111-2222-0000-00000000DEAD"};
    for (const char* text : unresolved)
        EXPECT_FALSE(resolver.zone(scope, {"VOL_Hall", text, 1, {}}, &object, &sub, &found))
            << (text != nullptr ? text : "(null)");
    // The reference is the one that resolved first above; only the package is missing from the
    // scope.
    EXPECT_FALSE(
        resolver.zone({nullptr, nullptr}, {"VOL_Hall", hallPath.c_str(), 1, {}}, &object, &sub, &found));

    EXPECT_EQ(resolver.portal(scope, {"GO_Door", doorPath.c_str(), 1, {}}),
              static_cast<WwisePortal*>(&portal));
    // The hall resolves as a zone, so its path is good, and the null comes from its having no
    // portal.
    EXPECT_EQ(resolver.portal(scope, {"VOL_Hall", hallPath.c_str(), 1, {}}), nullptr)
        << "an object without a portal client";
}

} // namespace
