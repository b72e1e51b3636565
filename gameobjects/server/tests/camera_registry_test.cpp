#include "gameobjects/server/go_camera_registry.h"

#include "gameobjects/tests/go_package_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace gotest;

class CameraRegistryTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        for (const char* name : {"CamA", "CamB", "CamC"}) {
            wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter&) {}, false), name);
            ASSERT_NE(wad, nullptr) << name;
            packages.push_back(wad);
        }
        CameraRegistry_Reset();
        CameraRegistry_Allocate(8);
        CameraRegistry_Open();
    }
    void TearDown() override {
        CameraRegistry_Reset();
        GoServerTest::TearDown();
    }
    void Add(const char* name, wadContext* package, goClient* camera = nullptr) {
        CameraRegistryEntry entry;
        CameraRegistryEntry_FromNameData(&entry, name, name, package);
        entry.camera = camera;
        CameraRegistry_Add(entry);
    }
    static uint64_t H(const char* name) { return StringHash64NoCase(name); }
    std::vector<wadContext*> packages;
};

TEST_F(CameraRegistryTest, PackagesTellEqualNamesApartAndDependenciesAnswerMisses) {
    wadContext* a = packages[0];
    wadContext* b = packages[1];
    wadContext* c = packages[2];
    a->dependencies[3] = c; // after empty slots: still searched
    Add("Intro", a);
    Add("Intro", b);
    Add("Shared", c);
    Add("Orbit", b);

    const CameraRegistry& registry = CameraRegistry_Get();
    EXPECT_EQ(registry.sorted, 0);
    ASSERT_NE(CameraRegistry_Find(H("Intro"), a), nullptr);
    EXPECT_EQ(registry.sorted, 1); // the first lookup sorted
    EXPECT_EQ(registry.peak, 4u);
    EXPECT_EQ(CameraRegistry_Find(H("intro"), a)->package, a);
    EXPECT_EQ(CameraRegistry_Find(H("Intro"), b)->package, b);
    // Without a package the higher package address wins the tie (the order is the addresses').
    ASSERT_NE(CameraRegistry_FindByName("INTRO"), nullptr);
    EXPECT_EQ(CameraRegistry_FindByName("INTRO")->package, uintptr_t(a) > uintptr_t(b) ? a : b);
    // A miss in the package is answered by its dependency; b has none.
    EXPECT_EQ(CameraRegistry_Find(H("Shared"), a)->package, c);
    EXPECT_EQ(CameraRegistry_Find(H("Shared"), b), nullptr);
    EXPECT_EQ(CameraRegistry_Find(H("Nowhere"), a), nullptr);
    // Descending by hash, then by package address.
    for (uint32_t i = 1; i < registry.count; ++i) {
        const CameraRegistryEntry& p = registry.entries[i - 1];
        const CameraRegistryEntry& q = registry.entries[i];
        EXPECT_TRUE(p.nameHash > q.nameHash ||
                    (p.nameHash == q.nameHash && uintptr_t(p.package) > uintptr_t(q.package)));
    }

    // Removing b keeps the rest findable and gives its room back.
    CameraRegistry_RemovePackage(b);
    EXPECT_EQ(registry.count, 2u);
    EXPECT_EQ(CameraRegistry_Find(H("Intro"), b), nullptr);
    EXPECT_EQ(CameraRegistry_Find(H("Intro"), a)->package, a);
    EXPECT_EQ(CameraRegistry_FindByName("Orbit"), nullptr);
    for (int i = 0; i < 6; ++i) Add("Refill", b);
    EXPECT_EQ(registry.count, 8u);
    a->dependencies[3] = nullptr;
}

TEST_F(CameraRegistryTest, AppendsStopWhenClosedOrFullAndCyclesEnd) {
    const CameraRegistry& registry = CameraRegistry_Get();
    CameraRegistry_Close();
    Add("Dropped", packages[0]);
    EXPECT_EQ(registry.count, 0u);
    CameraRegistry_Open();
    goClient* cameras = reinterpret_cast<goClient*>(alignof(goClient) * 16); // identities only
    for (int i = 0; i < 9; ++i) Add(i == 8 ? "Ninth" : "Cam", packages[0], cameras + i);
    EXPECT_EQ(registry.count, 8u);
    EXPECT_EQ(CameraRegistry_FindByName("Ninth"), nullptr);

    // Removing one camera keeps the order of the others.
    CameraRegistry_Sort();
    std::vector<goClient*> before;
    for (uint32_t i = 0; i < registry.count; ++i) before.push_back(registry.entries[i].camera);
    CameraRegistry_RemoveCamera(before[2]);
    before.erase(before.begin() + 2);
    ASSERT_EQ(registry.count, 7u);
    for (uint32_t i = 0; i < registry.count; ++i) EXPECT_EQ(registry.entries[i].camera, before[i]);
    EXPECT_EQ(registry.sorted, 1);

    // Packages that depend on each other: the search ends instead of recursing forever.
    packages[1]->dependencies[0] = packages[2];
    packages[2]->dependencies[0] = packages[1];
    EXPECT_EQ(CameraRegistry_Find(H("Cam"), packages[1]), nullptr);
    packages[1]->dependencies[0] = packages[2]->dependencies[0] = nullptr;
}

// Finds go through a hash index kept beside the entries: after sorting, removing cameras
// from the middle and removing a package, every name still finds what a walk over the entries
// in their order finds (the first of its hash; with a package, that package's own entry).
TEST_F(CameraRegistryTest, FindsAgreeWithAWalkOverTheEntriesAfterRemovals) {
    CameraRegistry_Allocate(256);
    CameraRegistry_Open();
    const CameraRegistry& registry = CameraRegistry_Get();
    std::vector<std::string> names;
    for (int i = 0; i < 70; ++i) names.push_back("Shot" + std::to_string(i));
    goClient* cameras = reinterpret_cast<goClient*>(alignof(goClient) * 16); // identities only
    for (int i = 0; i < 200; ++i) Add(names[(i * 37) % 60].c_str(), packages[i % 3], cameras + i);

    auto expectAsWalk = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const std::string& name : names) {
            const uint64_t hash = H(name.c_str());
            const CameraRegistryEntry* first = CameraRegistry_Find(hash, nullptr);
            ASSERT_EQ(registry.sorted, 1);
            const CameraRegistryEntry* walked = nullptr;
            for (uint32_t i = 0; i < registry.count && walked == nullptr; ++i)
                if (registry.entries[i].nameHash == hash) walked = &registry.entries[i];
            ASSERT_EQ(first, walked) << name;
            for (wadContext* package : packages) {
                const CameraRegistryEntry* own = nullptr;
                for (uint32_t i = 0; i < registry.count && own == nullptr; ++i)
                    if (registry.entries[i].nameHash == hash && registry.entries[i].package == package)
                        own = &registry.entries[i];
                ASSERT_EQ(CameraRegistry_Find(hash, package), own) << name;
            }
        }
    };
    expectAsWalk("sorted");
    for (int i : {0, 5, 77, 150, 199}) CameraRegistry_RemoveCamera(cameras + i);
    ASSERT_EQ(registry.count, 195u);
    expectAsWalk("cameras removed");
    CameraRegistry_RemovePackage(packages[1]);
    expectAsWalk("package removed");
    Add("Shot65", packages[0]); // an unsorted registry sorts again on the next find
    expectAsWalk("appended");
    EXPECT_NE(CameraRegistry_FindByName("Shot65"), nullptr);
}

} // namespace
