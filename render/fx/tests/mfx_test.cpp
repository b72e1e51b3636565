/*
 * Checks the fixed-size lists of the material effects, the lookups in package tables and the
 * default values of action records. The lists are filled to their limits, thinned out and read
 * through snapshots. The table tests build a small package block in memory, with a view marking
 * the end that lookups must respect. The audio filter table made from it is module-wide and stays
 * until it is built again.
 */
#include "render/fx/mfx/fx_action_defaults.h"
#include "render/fx/mfx/mfx_arrays.h"
#include "render/fx/mfx/mfx_tables.h"

#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "resources/wad_data_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(MaterialEffectArrays, FillRefuseRemoveFindAndSnapshot) {
    MfxActiveFilters filters;
    EXPECT_EQ(filters.Find(MfxFilterEntry{1, 2, 3, 0}), -1) << "empty: nothing read";
    for (uint64_t i = 0; i < 64; ++i) ASSERT_TRUE(filters.Push(MfxFilterEntry{i, 1, 2, 0.5f}));
    EXPECT_TRUE(filters.IsFull());
    EXPECT_FALSE(filters.Push(MfxFilterEntry{99, 1, 2, 0})) << "full at 64";
    // The time 9.0 differs from the stored 0.5 and the entry is still found, so time is no part of
    // the match.
    EXPECT_EQ(filters.Find(MfxFilterEntry{10, 1, 2, 9.0f}), 10) << "source and both ids compare";
    EXPECT_EQ(filters.Find(MfxFilterEntry{10, 2, 1, 0}), -1);

    MfxActiveFilters three;
    for (uint64_t i = 0; i < 3; ++i) ASSERT_TRUE(three.Push(MfxFilterEntry{i, 0, 0, 0}));
    // From 0, 1, 2 this leaves 2, 1. Removal does not keep the order, so an index held across it
    // may name another entry.
    three.RemoveAt(0);
    ASSERT_EQ(three.Count(), 2);
    EXPECT_EQ(three.At(0).source, 2u) << "the last moves into the gap";
    three.RemoveAt(1);
    EXPECT_EQ(three.Count(), 1);
    EXPECT_EQ(three.At(0).source, 2u);

    MfxFilterRequests requests;
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(requests.Push(MfxFilterRequest{}));
    EXPECT_TRUE(requests.IsFull()) << "full at 32";

    MfxCollisions collisions;
    collisions.Snapshot();
    EXPECT_EQ(collisions.SnapshotCount(), 0);
    ASSERT_TRUE(collisions.Push(MfxCollisionEvent{Vec4_Set(1, 2, 3, 0), 77, {4, 5}}));
    // The snapshot fixes how many events a reader sees; object 78 is pushed after it and stays
    // outside.
    collisions.Snapshot();
    ASSERT_TRUE(collisions.Push(MfxCollisionEvent{Vec4_Zero(), 78, {0, 0}}));
    EXPECT_EQ(collisions.SnapshotCount(), 1) << "new events wait for the next snapshot";
    EXPECT_EQ(collisions.SnapshotAt(0).object, 77u);
    collisions.Clear();
    EXPECT_TRUE(collisions.IsEmpty());
}

// A package block holding a tMFXGlobal whose maps point into the same block.
struct MfxGlobalBlock {
    dc::tMFXGlobal global{};
    // Without an initializer here, it is the braces on the test's variable that zero these pairs.
    uint64_t materials[2 * 3];
    dc::tMFXAudioFilteringParameters filters[3];
};

TEST(MaterialEffectTables, MapValuesAndAudioFiltersAreFoundWithinThePackage) {
    MfxGlobalBlock block{};
    const uint64_t sorted[] = {0x100, 0x200, 0x8000000000000000ull};
    int32_t order[3];
    BreadthFirst_Layout(3, order);
    // The search expects breadth-first order, and order[slot] tells which sorted key belongs in a
    // slot. The value goes with the key, 10 plus its sorted position: 0x200 has position 1 and
    // gives 11 wherever it is stored.
    for (int slot = 0; slot < 3; ++slot) {
        block.materials[2 * slot] = uint64_t(10 + order[slot]); // the 16-bit value in the first bytes
        block.materials[2 * slot + 1] = sorted[order[slot]];
    }
    block.global.MFXMaterialToIndicesMap.Set(block.materials, 3);
    const WadDataView view{reinterpret_cast<const uint8_t*>(&block),
                           reinterpret_cast<const uint8_t*>(&block + 1)};
    const void* map = &block.global.MFXMaterialToIndicesMap;
    EXPECT_EQ(mfx_FindMapValue(map, 0x200, view), 11);
    // This key has its top bit set, so keys must compare as unsigned; as a signed number it would
    // count as the smallest.
    EXPECT_EQ(mfx_FindMapValue(map, 0x8000000000000000ull, view), 12);
    EXPECT_EQ(mfx_FindMapValue(map, 0x300, view), -1);
    block.global.MFXMaterialToIndicesMap.Set(block.materials, 1000);
    // The pair for 0x200 still lies inside the block, so a count that runs past the end fails the
    // lookup as a whole.
    EXPECT_EQ(mfx_FindMapValue(map, 0x200, view), -1) << "entries past the package block are not read";
    EXPECT_EQ(mfx_FindMapValue(map, 0x200, WadDataView{nullptr, nullptr}), -1);
    EXPECT_EQ(mfx_FindMasterTable(), nullptr) << "no package holds the master table";

    // Out of order, and each row carries its id as cooldown and twice that as threshold, 30 and 60
    // for id 30, so a wrong match would show in the numbers.
    const int16_t ids[] = {30, 10, 20};
    for (int i = 0; i < 3; ++i) {
        block.filters[i].MFXSwitch = ids[i];
        block.filters[i].PerJointCooldown.Set(float(ids[i]));
        block.filters[i].ImpulseThreshold.Set(float(ids[i]) * 2.0f);
    }
    block.global.DefaultAudioFilteringParameters.PerJointCooldown.Set(0.25f);
    block.global.MFXAudioFilteringParameters.Set(block.filters, 3);
    mfx_BuildAudioFilterTable(&block.global, view);
    EXPECT_EQ(mfx_AudioFilterCount(), 3);
    EXPECT_EQ(mfx_FindAudioFilter(20).cooldown, 20.0f) << "sorted by switch id";
    EXPECT_EQ(mfx_FindAudioFilter(30).threshold, 60.0f);
    EXPECT_EQ(mfx_FindAudioFilter(40).cooldown, 0.25f) << "an id past every id: the default";
    // Building from null empties the module's table, so no later test meets these rows.
    mfx_BuildAudioFilterTable(nullptr, view);
    EXPECT_EQ(mfx_AudioFilterCount(), 0);
}

TEST(MaterialEffectTables, EffectActionDefaultsSetNothing) {
    dc::tFXAct_Decal decal;
    FXActDecal_InitDefaults(&decal);
    EXPECT_EQ(decal.ActType, kActDecal);
    // The type is written and yet flagged null: the flag says that nobody set the field, while the
    // field itself holds a usable value.
    EXPECT_EQ(decal.ActType_IsNull, 1);
    EXPECT_EQ(decal.Duration, 15.0f);
    EXPECT_EQ(decal.FadeTime, 4.0f);
    // The cast makes the comparison hold whether the field is signed or not.
    EXPECT_EQ(uint8_t(decal.CollisionLayer), 0xFF);
    EXPECT_EQ(decal.GameObjectNames.Count(), 0u);
    EXPECT_EQ(decal.LowPriority_IsNull, 1);
    dc::tFXAction action;
    FXAction_InitDefaults(&action);
    EXPECT_EQ(action.ActType, kActParticleFX);
    EXPECT_EQ(action.LODDistance_IsNull, 1);
    const MfxDecalRequest request;
    EXPECT_EQ(request.kind, 2);
    EXPECT_EQ(request.action.MinScale, 1.0f);
}

} // namespace
