// Map icons: spawned, registered with the token, placed at the token's map position, the
// tracked child registered too, recycled out of the table; the host is a recording double.
#include "gameobjects/go_client_types.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameplay/quests/map_icon_table.h"
#include "gameplay/quests/tests/map_fixture.h"
#include "gameplay/quests/world_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using questtest::Id;

namespace {

// SetUp creates this pool and TearDown releases it; the objects made by Spawn are registered in
// it.
constexpr int32_t kIconPool = 29;

// The host's calls go into one log in the order they come, so an expected list checks the order of
// steps as well as the steps themselves.
class MapIconsTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kIconPool));
        // The host lambdas capture nothing and find the running test through this pointer, so it
        // is set before they are installed.
        g_self = this;
        map.Build(fixture.Source(questtest::SharedHeap()));
        MapIconHost& host = MapIcons_Host();
        host.spawnIcon = [](uint64_t hash) -> goGameObject* {
            g_self->log.push_back("spawn");
            // A hash of 0 means that the token names no icon. Such tokens still get an object by
            // default; clearing spawnWithoutName makes the host refuse, after "spawn" has been
            // logged.
            if (hash == 0 && !g_self->spawnWithoutName) return nullptr;
            goGameObject* icon = g_self->Spawn("Icon", nullptr);
            if (g_self->withTrackedChild) {
                goGameObject* tracked = g_self->Spawn("gountracked", icon);
                // CreateIcon has to recognise the child by the hash in its instance record. The
                // record is reached as const, hence the cast, and the hash must be in place before
                // the icon is returned.
                const_cast<goInstanceRecord*>(goRecord_AsInstance(tracked->parameters))->nameHash =
                    StringHash64NoCase("gountracked");
            }
            return icon;
        };
        host.registerAnchors = [](goGameObject* o) { g_self->log.push_back(std::string("anchors ") + o->GetName()); };
        host.unregisterAnchors = [](goGameObject* o) { g_self->log.push_back(std::string("forget ") + o->GetName()); };
        // Doubles all four components, w included, so a position that went through the host can be
        // told from one that did not.
        host.transformFromWad = [](const char* wad, const float p[4], float out[4]) {
            g_self->log.push_back(std::string("wad ") + wad);
            for (int i = 0; i < 4; ++i) out[i] = p[i] * 2.0f;
        };
        // Just logs and leaves the object alive, so tests may still look up an icon's pointer
        // after recycling it.
        host.release = [](goGameObject* o) { g_self->log.push_back(std::string("release ") + o->GetName()); };
    }
    // The icon table is cleared before the map is released because its entries point at the map's
    // tokens. The pool goes after the host's lambdas, which spawn into it.
    void TearDown() override {
        MapIcons_Host() = {};
        MapIconTable::Clear();
        map.Release();
        g_self = nullptr;
        GameObjectPool_ReleaseId(kIconPool, false);
        GameObjectTest::TearDown();
    }
    goGameObject* Spawn(const char* name, goGameObject* parent) {
        // The check below is an EXPECT because a gtest ASSERT cannot be used in a function that
        // returns a value.
        goGameObject* object = Make(name, parent);
        EXPECT_TRUE(GameObjectPool_Register(object, kIconPool, nullptr));
        return object;
    }
    MapToken* Marker(const char* name) { return map.FindToken(kTokenKindMarker, Id(name)); }

    static MapIconsTest* g_self;
    questtest::MapFixture fixture;
    WorldMapData& map = WorldMapData::Instance();
    std::vector<std::string> log;
    bool spawnWithoutName = true;
    bool withTrackedChild = false;
};
MapIconsTest* MapIconsTest::g_self = nullptr;

// Row 3 of the local transform holds the translation.
float X(const goGameObject* o) {
    return Vec4_GetX(o->transform.local.r[3]);
}

TEST_F(MapIconsTest, AnIconIsRegisteredAndPlacedAtTheTokensMapPosition) {
    MapToken* m4 = Marker("Marker_4"); // placed at (0.5, 2, -1) in "level_m4"
    goGameObject* icon = m4->CreateIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(MapIconTable::FindForObject(icon), m4);
    EXPECT_NE(icon->flags & kGoFlagMapTree, 0u);
    // Carried through the package's anchor (the double doubles it): x 1, w 2.
    EXPECT_FLOAT_EQ(X(icon), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(icon->transform.local.r[3]), 2.0f);
    // The icon is spawned, its anchors are registered, and then the position is carried through
    // the wad named by the coordinates record.
    EXPECT_EQ(log, (std::vector<std::string>{"spawn", "anchors Icon", "wad level_m4"}));
    EXPECT_EQ(MapIconTable::FindForObject(nullptr), nullptr);
}

TEST_F(MapIconsTest, ATokenWithoutCoordinatesKeepsTheSpawnPosition) {
    MapToken* m2 = Marker("Marker_2"); // no coordinates record
    goGameObject* icon = m2->CreateIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_FLOAT_EQ(X(icon), 0.0f);
    // The w tells more than the x, as a doubled zero is still zero; a trip through
    // transformFromWad would have made w 2.
    EXPECT_FLOAT_EQ(Vec4_GetW(icon->transform.local.r[3]), 1.0f) << "untouched";
    // A second icon of the same token: both in the table.
    goGameObject* again = m2->CreateIcon();
    EXPECT_EQ(MapIconTable::FindForObject(icon), m2);
    EXPECT_EQ(MapIconTable::FindForObject(again), m2);
    spawnWithoutName = false;
    EXPECT_EQ(m2->CreateIcon(), nullptr) << "no icon name: nothing spawns, nothing registers";
}

TEST_F(MapIconsTest, RecyclingTakesTheTrackedChildOutTooAndReleasesAnyObject) {
    withTrackedChild = true;
    MapToken* m1 = Marker("Marker_1");
    goGameObject* icon = m1->CreateIcon();
    ASSERT_NE(icon, nullptr);
    // CreateIcon found the child under the icon and kept it on the token; the child has a table
    // entry of its own.
    ASSERT_NE(m1->trackedIcon, nullptr);
    EXPECT_EQ(MapIconTable::FindForObject(m1->trackedIcon), m1);
    log.clear();
    MapToken::RecycleIcon(icon);
    EXPECT_EQ(MapIconTable::FindForObject(icon), nullptr);
    EXPECT_EQ(MapIconTable::FindForObject(m1->trackedIcon), nullptr);
    // The child leaves the table without lines of its own: anchors and release are handled for the
    // icon alone.
    EXPECT_EQ(log, (std::vector<std::string>{"forget Icon", "release Icon"}));
    // An object the table never knew is released all the same.
    goGameObject* stranger = Spawn("Stranger", nullptr);
    log.clear();
    MapToken::RecycleIcon(stranger);
    // RecycleIcon does not depend on a table entry, so an icon that found no free slot can still
    // be recycled.
    EXPECT_EQ(log, (std::vector<std::string>{"forget Stranger", "release Stranger"}));
}

TEST_F(MapIconsTest, TheTwoHundredFiftySeventhIconIsShownButNotFound) {
    MapToken* m2 = Marker("Marker_2");
    goGameObject* last = nullptr;
    // Each icon takes a slot even though the token is the same, so 256 creations fill the table
    // and the last finds no room. CreateIcon still returns that object.
    for (int i = 0; i < MapIconTable::kSlots + 1; ++i) last = m2->CreateIcon();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(MapIconTable::FindForObject(last), nullptr);
}

} // namespace
