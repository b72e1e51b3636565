// Static mesh parts with per-object materials: their own instances (the material's and one per
// swap variant) made in the package's material set with the draw information, drawn through
// the draw information, and given back when the package releases its materials, before the
// shared instances go.
#include "render/streaming/ren_model.h"

#include "core/memory/global_operators.h"
#include "core/threads/thread.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_records.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/streaming/tests/static_mesh_bytes.h"
#include "resources/seams.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace ren_static_mesh_materials {
namespace {

renStaticMeshClientParm* g_released = nullptr;
bool g_sharedAliveAtRelease = false;

class StaticMaterialsTest : public testing::Test {
protected:
    void SetUp() override {
        Thread_RegisterMain();
        renGpuSlotTable::Reset();
        rig = std::make_unique<rentest::MaterialRig>();
        ASSERT_TRUE(rig->Ok());
        package = std::make_unique<wadContext>(&packageParm);
        package->materialContext = rig->Context();
    }
    void TearDown() override {
        renMaterialServer_SetPackageReleaseHook(nullptr);
        if (set != nullptr) renStaticMeshClientParm_Destroy(set);
        if (copy != nullptr) renModelRecord_Free(copy);
        package->materialContext = nullptr;
        package.reset();
        rig.reset();
        renGpuSlotTable::Reset();
    }
    // Two instances of one part each: part 0 draws material slot 0, part 1 slot 1.
    void MakeSet(const renMaterialClientParm* first, const renMaterialClientParm* second) {
        StaticMeshSpec spec = StaticMeshTwoGroups();
        spec.parts[1].materialSlot = 1;
        bytes = std::make_unique<StaticMeshBytes>(spec);
        copy = renModelRecord_Copy(bytes->bytes.data(), static_cast<uint32_t>(bytes->bytes.size()));
        std::vector<uint8_t> record(40, 0);
        set = renStaticMeshClientParm_Create(record.data(), static_cast<uint32_t>(record.size()));
        ASSERT_NE(set, nullptr);
        ASSERT_TRUE(renStaticMeshClientParm_Resolve(set, copy, package.get()));
        set->materials =
            static_cast<const renMaterialClientParm**>(Mem_GlobalAlloc(2 * sizeof(void*), alignof(void*)));
        set->materials[0] = first;
        set->materials[1] = second;
        set->materialCount = 2;
    }

    std::unique_ptr<rentest::MaterialRig> rig;
    wadContextParm packageParm{};
    std::unique_ptr<wadContext> package;
    std::unique_ptr<StaticMeshBytes> bytes;
    svrClientParm* copy = nullptr;
    renStaticMeshClientParm* set = nullptr;
};

TEST_F(StaticMaterialsTest, PerObjectPartsDrawTheirOwnInstancesUntilThePackageReleasesItsMaterials) {
    rentest::MaterialBytes perObject;
    perObject.flags = kMatFlagPerObject;
    perObject.variants = {0}; // one swap variant slot
    renMaterialClientParm* material = rig->Definition(perObject);
    rentest::MaterialBytes variantBytes;
    variantBytes.flags = kMatFlagPerObject;
    renMaterialClientParm* variant = rig->Definition(variantBytes);
    rentest::MaterialBytes sharedBytes;
    sharedBytes.flags = 0x80; // asks for its own draw slots
    renMaterialClientParm* shared = rig->Definition(sharedBytes);
    ASSERT_TRUE(material != nullptr && variant != nullptr && shared != nullptr);
    ASSERT_EQ(material->swapVariantCapacity, 1);
    material->swapVariants[0] = variant;
    shared->sharedInstance = rig->Material(shared);
    MakeSet(material, shared);
    const uint32_t before = rig->Context()->activeClientCount;

    { renStaticMesh client(set, nullptr); }
    ASSERT_NE(set->partMaterials, nullptr);
    const renStaticPartMaterials own = set->partMaterials[0];
    ASSERT_EQ(own.count, 2);
    EXPECT_EQ(own.current, 0);
    ASSERT_TRUE(own.entries[0] != nullptr && own.entries[1] != nullptr);
    EXPECT_EQ(own.entries[0]->Definition(), material);
    EXPECT_EQ(own.entries[1]->Definition(), variant);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(own.entries[i]->IsActive()) << i;
        EXPECT_EQ(own.entries[i]->ownerKey, reinterpret_cast<uintptr_t>(set)) << i;
    }
    EXPECT_EQ(rig->Context()->activeClientCount, before + 2); // made in the package's set
    // The shared part has no list and draws the shared instance.
    EXPECT_EQ(set->partMaterials[1].entries, nullptr);
    EXPECT_EQ(set->partMaterials[1].current, -1);
    EXPECT_EQ(set->drawInfo[0].instance, own.entries[0]);
    EXPECT_EQ(set->drawInfo[1].instance, shared->sharedInstance);
    EXPECT_EQ(renStaticMeshClientParm_PartInstance(set, 0), own.entries[0]);
    EXPECT_EQ(renStaticMeshClientParm_PartInstance(set, 1), shared->sharedInstance);
    // The own-slot mask has the shared part's bit only; the one part node record's byte is 0.
    EXPECT_EQ(set->ownSlotBits[0], 0x2u);
    EXPECT_EQ(set->ownSlotAny, 1);
    EXPECT_EQ(set->smallestPartNode, 0);

    // A swap selects among the part's own instances; a material it has none of leaves it none.
    EXPECT_EQ(renStaticMeshClientParm_FindPartMaterialIndex(set, 0, variant), 1);
    EXPECT_EQ(renStaticMeshClientParm_GetPartMaterial(set, 0, 1), own.entries[1]);
    EXPECT_EQ(renStaticMeshClientParm_GetPartMaterial(set, 0, 2), nullptr);
    struct Swap {
        const renMaterialClientParm* to;
        int32_t current;
        const renMaterial* drawn;
    };
    const Swap swaps[] = {{variant, 1, own.entries[1]}, {shared, -1, nullptr}, {material, 0, own.entries[0]}};
    for (const Swap& swap : swaps) {
        ASSERT_TRUE(renStaticMeshClientParm_SetPartMaterial(set, 0, swap.to));
        EXPECT_EQ(set->partMaterials[0].current, swap.current);
        EXPECT_EQ(renStaticMeshClientParm_PartInstance(set, 0), swap.drawn);
        EXPECT_EQ(set->drawInfo[0].instance, swap.drawn);
    }
    EXPECT_FALSE(renStaticMeshClientParm_SetPartMaterial(set, 1, material)); // the shared part has no list
    EXPECT_EQ(set->drawInfo[1].instance, shared->sharedInstance);

    // The package's material release gives the set's instances back first.
    g_released = set;
    g_sharedAliveAtRelease = false;
    renMaterialServer_SetPackageReleaseHook([](wadContext*) {
        g_sharedAliveAtRelease = g_released->drawInfo[1].instance != nullptr;
        renStaticMeshClientParm_ReleasePartMaterials(g_released);
    });
    renMaterialServer_ReleaseWadHandles(package.get());
    EXPECT_TRUE(g_sharedAliveAtRelease);
    EXPECT_EQ(set->partMaterials, nullptr);
    EXPECT_EQ(set->drawInfo[0].instance, nullptr);
    EXPECT_EQ(renStaticMeshClientParm_PartInstance(set, 0), nullptr);
    EXPECT_EQ(rig->Context()->activeClientCount, before);
    // A client made after that (the package loaded again in place) gives the part new instances.
    { renStaticMesh again(set, nullptr); }
    ASSERT_NE(set->partMaterials, nullptr);
    ASSERT_NE(set->partMaterials[0].entries[0], nullptr);
    EXPECT_EQ(set->drawInfo[0].instance, set->partMaterials[0].entries[0]);
    EXPECT_EQ(set->drawInfo[1].instance, shared->sharedInstance);
    EXPECT_EQ(rig->Context()->activeClientCount, before + 2);
    // The set's own release gives them back too.
    renStaticMeshClientParm_Release(set);
    EXPECT_EQ(set->partMaterials, nullptr);
    EXPECT_EQ(rig->Context()->activeClientCount, before);
}

// A swap reaching a group's parts by path: each part of the group's entries takes the variant
// of the definition its slot names; parts of other groups stay, keys matching nothing restore.
TEST_F(StaticMaterialsTest, AGroupSwapSelectsTheVariantOfTheGroupsPartsOnly) {
    constexpr uint64_t kBurnt = 0xB0;
    rentest::MaterialBytes perObject;
    perObject.flags = kMatFlagPerObject;
    perObject.variants = {0};
    perObject.variantKeys = {kBurnt};
    renMaterialClientParm* material = rig->Definition(perObject);
    rentest::MaterialBytes variantBytes;
    variantBytes.flags = kMatFlagPerObject;
    renMaterialClientParm* variant = rig->Definition(variantBytes);
    ASSERT_TRUE(material != nullptr && variant != nullptr);
    material->swapVariants[0] = variant;
    MakeSet(material, material);
    { renStaticMesh client(set, nullptr); }
    ASSERT_NE(set->partMaterials, nullptr);
    const uint32_t passMask = set->passMask;

    renSwapKeyList burnt;
    burnt.Append(kBurnt);
    renSwapKeyList other;
    other.Append(0x77);
    struct Step {
        uint64_t group;
        const renSwapKeyList* keys;
        uint32_t changed;
        int32_t current0, current1;
    };
    const Step steps[] = {
        {0x1111, &burnt, 1, 1, 0},                            // group 0x1111 holds part 0
        {0x1111, &burnt, 0, 1, 0},                            // drawn already
        {0x3333, &burnt, 0, 1, 0},                            // no such group
        {0x2222, &burnt, 1, 1, 1}, {0x1111, &other, 1, 0, 1}, // no key matches: the named definition again
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.group);
        EXPECT_EQ(renStaticMesh_ApplySwapToGroup(package.get(), step.group, *step.keys), step.changed);
        EXPECT_EQ(set->partMaterials[0].current, step.current0);
        EXPECT_EQ(set->partMaterials[1].current, step.current1);
        EXPECT_EQ(set->drawInfo[0].instance, set->partMaterials[0].entries[step.current0]);
    }
    EXPECT_EQ(set->passMask, passMask);
}

TEST(RenModelPathSwaps, Level2AlwaysLevel1OnlyForPlacedObjectsWithTheirFlag) {
    goInstanceRecord flagged{};
    flagged.typeWord = 1 | (uint32_t{kGoRecordInstance} << 16);
    flagged.flags = 0x80000;
    goInstanceRecord plain = flagged;
    plain.flags = 0x40000;
    goTemplateRecord templ{};
    templ.typeWord = 1 | (uint32_t{kGoRecordTemplate} << 16);
    const std::array<const svrClientParm*, 4> records = {
        reinterpret_cast<const svrClientParm*>(&flagged), reinterpret_cast<const svrClientParm*>(&plain),
        reinterpret_cast<const svrClientParm*>(&templ), nullptr};
    const bool expected[3][4] = {
        {false, false, false, false}, // level 0
        {true, false, false, false},  // level 1
        {true, true, true, true},     // level 2
    };
    for (int32_t level = 0; level < 3; ++level)
        for (size_t r = 0; r < records.size(); ++r)
            EXPECT_EQ(renModel_SwapReachesPathParts(records[r], level), expected[level][r])
                << level << " " << r;
}

TEST_F(StaticMaterialsTest, ASetWithoutPerObjectMaterialsMakesNoLists) {
    rentest::MaterialBytes plain;
    plain.feature = kMatFeaturePixelPasses;
    renMaterialClientParm* material = rig->Definition(plain);
    ASSERT_NE(material, nullptr);
    material->sharedInstance = rig->Material(material);
    MakeSet(material, material);
    { renStaticMesh client(set, nullptr); }
    // The parts' draw material carries the feature word: bit 13 keeps the pixel shader in the
    // depth pre-passes.
    ASSERT_NE(set->drawMaterials, nullptr);
    EXPECT_EQ(set->drawMaterials[0].secondFlags, kMatFeaturePixelPasses);
    EXPECT_EQ(set->partMaterials, nullptr);
    EXPECT_EQ(set->partAnimations, nullptr);
    EXPECT_EQ(set->ownSlotAny, 0);
    EXPECT_EQ(set->drawInfo[0].instance, material->sharedInstance);
}

} // namespace
} // namespace ren_static_mesh_materials
