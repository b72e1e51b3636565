// The forward-plus light packing on light sets built in code: limits, exclusions, shadow slots
// and the bytes of a small list.
#include "render/dx11/dx_texture.h"
#include "render/passes/ren_pass_forward_plus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SetBuilder {
    std::vector<renLightSetLight> lights;
    std::vector<std::array<float, kRenLightParameterCount>> parameters;
    std::vector<renLightSetShadow> shadows;
    std::vector<renLightSetExtra> extras;
    std::vector<std::string> names;
    int32_t firstGroup = 0;
    renLightSet set;

    // Parameter j of light i is 100 i + j; extra record i is filled with i + 0.5.
    void Add(uint32_t type, uint32_t flags = 0, const DxTexture* shadow = nullptr) {
        const int32_t i = static_cast<int32_t>(lights.size());
        renLightSetLight light;
        light.cull.type = type;
        light.cull.position = Vec4_Set(float(i), 0.0f, 0.0f, 1.0f);
        light.cull.direction = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
        light.cull.sphere = Vec4_Set(float(i), 0.0f, 0.0f, 2.0f);
        light.cull.range = 2.0f;
        light.cull.cosHalfAngle = 0.5f;
        light.flags = flags;
        light.shading = 0xA000u + uint32_t(i);
        lights.push_back(light);
        std::array<float, kRenLightParameterCount> p{};
        for (int32_t j = 0; j < kRenLightParameterCount; ++j) p[j] = float(100 * i + j);
        parameters.push_back(p);
        Mat44 m = Mat44_Identity();
        m.r[3] = Vec4_Set(float(i), 1.0f, 2.0f, 1.0f);
        shadows.push_back({m, shadow});
        renLightSetExtra e;
        for (auto& row : e.rows)
            for (float& f : row) f = float(i) + 0.5f;
        extras.push_back(e);
        names.push_back("light" + std::to_string(i));
    }
    void AddMany(int32_t count, uint32_t type) {
        for (int32_t i = 0; i < count; ++i) Add(type);
    }
    const renLightSet& Build() {
        for (size_t i = 0; i < lights.size(); ++i) lights[i].name = names[i].c_str();
        set.lightCount = static_cast<int32_t>(lights.size());
        set.firstGroupCount = firstGroup;
        set.lights = lights.data();
        set.parameters = reinterpret_cast<const float(*)[kRenLightParameterCount]>(parameters.data());
        set.shadows = shadows.data();
        set.extras = extras.data();
        return set;
    }
};

struct Packed {
    std::unique_ptr<ForwardPlusLightList> list = std::make_unique<ForwardPlusLightList>();
    std::unique_ptr<CullPassBlock> block = std::make_unique<CullPassBlock>();
    ForwardPlusLightNames names{};
    const DxTexture* maps[kFpShadowSlots] = {};
    int32_t slots = kFpShadowSlots;

    // `memoryBytes`: what the list's and the block's memory held before; the block's frame is
    // cleared as the pass does.
    Packed(const renLightSet& set, int32_t mode = kFpModeLighting, int32_t capacity = kFpShadowSlots,
           const Mat44* worldToView = nullptr, uint8_t memoryBytes = 0, const Frustum* volume = nullptr) {
        std::memset(static_cast<void*>(list.get()), memoryBytes, sizeof *list);
        std::memset(static_cast<void*>(block.get()), memoryBytes, sizeof *block);
        PassForwardPlus_ClearBlockFrame(block.get());
        slots = capacity;
        PassForwardPlus_BuildLightList(list.get(), block.get(), set, maps, &slots, &names, volume, mode,
                                       worldToView);
    }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(list.get()); }
    template <typename T> T At(uint32_t offset) const {
        T v;
        std::memcpy(&v, Bytes() + offset, sizeof v);
        return v;
    }
    template <typename T> T BlockAt(uint32_t offset) const {
        T v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(block.get()) + offset, sizeof v);
        return v;
    }
};

TEST(RenForwardPlus, EmptySetPacksNothing) {
    SetBuilder b;
    Packed p(b.Build());
    const std::vector<uint8_t> zeros(kFpLightListBytes, 0);
    EXPECT_EQ(std::memcmp(p.Bytes(), zeros.data(), kFpLightListBytes), 0);
    EXPECT_EQ(p.slots, 0);
    EXPECT_EQ(p.block->pointCount + p.block->spotCount + p.block->fillCount, 0u);
}

// Limits in set order: 16 first-group and 32 second-group local lights, 32 points and 32 spots
// in all, 2 directional lights, 16 fills; the first lights of each group win.
TEST(RenForwardPlus, PackingLimits) {
    const struct {
        const char* what;
        int32_t firstPoints, firstSpots, secondPoints, secondSpots;
        int32_t first, second, points, spots;
    } cases[] = {
        {"40 second-group points", 0, 0, 40, 0, 0, 32, 32, 0},
        {"20 first-group points", 20, 0, 0, 0, 16, 0, 16, 0},
        {"points are counted over both groups", 12, 0, 40, 0, 12, 20, 32, 0},
        {"spots and points share the group limit", 0, 0, 20, 20, 0, 32, 20, 12},
        {"first-group spots", 4, 16, 0, 0, 16, 0, 4, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetBuilder b;
        b.AddMany(c.firstPoints, kRenSetLightPoint);
        b.AddMany(c.firstSpots, kRenSetLightSpot);
        b.firstGroup = c.firstPoints + c.firstSpots;
        b.AddMany(c.secondPoints, kRenSetLightPoint);
        b.AddMany(c.secondSpots, kRenSetLightSpot);
        Packed p(b.Build());
        EXPECT_EQ(p.list->firstGroupCount, c.first);
        EXPECT_EQ(p.list->secondGroupCount, c.second);
        EXPECT_EQ(p.block->pointCount, uint32_t(c.points));
        EXPECT_EQ(p.block->spotCount, uint32_t(c.spots));
        EXPECT_EQ(p.names.firstGroupCount, c.first);
        EXPECT_EQ(p.names.secondGroupCount, c.second);
        // Packed in set order: record k names light k of its group.
        for (int32_t k = 0; k < c.first; ++k) EXPECT_EQ(int32_t(p.list->firstGroup[k][14]), k);
        for (int32_t e = 0; e < c.second; ++e) {
            EXPECT_EQ(int32_t(p.list->secondGroup[e][14]), b.firstGroup + e);
            EXPECT_STREQ(p.names.names[2 + e], b.names[size_t(b.firstGroup + e)].c_str());
        }
    }
}

// Every byte of the list and of the block's records is written, whatever the memory held, and a
// set with its keys packs as one without: mixed kinds, exclusions and shadow maps, from a few
// lights to past every limit, with and without a culling volume.
TEST(RenForwardPlus, TheListIsWrittenWholeWithOrWithoutTheSetsKeys) {
    const struct {
        const char* what;
        int32_t first, second;
        bool extras;
        int32_t mode;
        bool volume = false;
    } cases[] = {
        {"no lights", 0, 0, true, kFpModeLighting},
        {"a few lights, most records unused", 3, 5, true, kFpModeLighting},
        {"past every limit", 20, 90, true, kFpModeLighting},
        {"no extra records", 20, 90, false, kFpModeLighting},
        {"the fog's mode", 20, 90, true, kFpModeFog},
        {"a volume dropping lights before and after a full second group", 20, 90, true, kFpModeLighting,
         true},
    };
    // Lights past x = 80 and the first group's odd lights lie outside.
    Frustum volume{};
    volume.planes[0] = Vec4_Set(-1.0f, 0.0f, 0.0f, 80.0f);
    volume.count = 1;
    DxTexture maps[3]{};
    const renLightSetVolumeBox boxes[3] = {{{1, 2, 3}, 0.5f, {2, 2, 2}, 1.0f},
                                           {{4, 0, 0}, 1.0f, {1, 1, 1}, 0.0f},
                                           {{0, 0, 9}, 0.0f, {3, 3, 3}, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetBuilder b;
        for (int32_t i = 0; i < c.first + c.second; ++i) {
            const uint32_t type = i % 11 == 7  ? kRenSetLightDirectional
                                  : i % 5 == 2 ? kRenSetLightFill
                                  : i % 3 == 0 ? kRenSetLightSpot
                                               : kRenSetLightPoint;
            const uint32_t flags = i % 13 == 4  ? kRenLightNotTiled
                                   : i % 7 == 5 ? kRenLightNotInFog
                                   : i % 4 == 1 ? kRenLightProjector
                                                : 0u;
            b.Add(type, flags, i % 6 == 0 ? &maps[i % 3] : nullptr);
        }
        b.firstGroup = c.first;
        b.Build();
        for (size_t i = 0; i < b.lights.size(); ++i)
            b.lights[i].cull.box = {{Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0)},
                                    Vec4_Set(i < 20 && i % 2 == 1 ? 200.0f : float(i), 0, 0, 1)};
        if (!c.extras) b.set.extras = nullptr;
        b.set.volumeBoxes = boxes;
        b.set.volumeBoxCount = 3;
        std::vector<renLightSetKey> keys(b.lights.size());
        renLightSet_BuildKeys(keys.data(), b.lights.data(), b.shadows.data(), int32_t(keys.size()));
        renLightSet keyed = b.set;
        keyed.keys = keys.data();
        // And past a full second group, only the lights that can still change the list.
        std::vector<int32_t> fullListLights(keys.size());
        keyed.fullListLightCount =
            renLightSet_BuildFullListLights(fullListLights.data(), keys.data(), int32_t(keys.size()));
        keyed.fullListLights = fullListLights.data();

        const Frustum* v = c.volume ? &volume : nullptr;
        const Packed clean(b.set, c.mode, kFpShadowSlots, nullptr, 0, v);
        const Packed dirty(b.set, c.mode, kFpShadowSlots, nullptr, 0xA5, v);
        const Packed withKeys(keyed, c.mode, kFpShadowSlots, nullptr, 0xA5, v);
        for (const Packed* p : {&dirty, &withKeys}) {
            EXPECT_EQ(std::memcmp(p->Bytes(), clean.Bytes(), kFpLightListBytes), 0);
            EXPECT_EQ(std::memcmp(p->block.get(), clean.block.get(), sizeof(CullPassBlock)), 0);
            EXPECT_EQ(std::memcmp(&p->names, &clean.names, sizeof clean.names), 0);
            EXPECT_EQ(std::memcmp(p->maps, clean.maps, sizeof clean.maps), 0);
            EXPECT_EQ(p->slots, clean.slots);
        }
    }
}

// A culling volume drops the lights wholly outside it before anything else looks at them.
TEST(RenForwardPlus, ACullingVolumeDropsTheLightsOutsideIt) {
    SetBuilder b;
    b.AddMany(12, kRenSetLightPoint); // light i at x = i, radius 2
    b.Build();
    for (size_t i = 0; i < b.lights.size(); ++i)
        b.lights[i].cull.box = {{Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0)},
                                Vec4_Set(float(i), 0, 0, 1)};
    Frustum volume{};
    volume.planes[0] = Vec4_Set(1.0f, 0.0f, 0.0f, -10.0f); // x >= 10 inside
    volume.count = 1;
    auto list = std::make_unique<ForwardPlusLightList>();
    int32_t slots = kFpShadowSlots;
    PassForwardPlus_BuildLightList(list.get(), nullptr, b.set, nullptr, &slots, nullptr, &volume,
                                   kFpModeLighting, nullptr);
    // Spheres reach x >= 10 from light 8 on, unit boxes from light 9 on: both must.
    ASSERT_EQ(list->secondGroupCount, 3);
    for (int32_t e = 0; e < 3; ++e) EXPECT_EQ(int32_t(list->secondGroup[e][14]), 9 + e);
}

TEST(RenForwardPlus, DirectionalAndFillLights) {
    SetBuilder b;
    b.AddMany(3, kRenSetLightDirectional); // the third is dropped
    b.Add(kRenSetLightFill);               // a first-group fill is dropped
    b.firstGroup = 4;
    b.Add(kRenSetLightDirectional); // no room left
    b.AddMany(18, kRenSetLightFill);
    Packed p(b.Build());
    EXPECT_EQ(p.list->directionalCount, 2);
    EXPECT_EQ(p.list->directionalFromFirst, 2);
    EXPECT_EQ(p.list->fillCount, 16);
    EXPECT_EQ(p.block->fillCount, 16u);
    EXPECT_EQ(p.names.directionalCount, 2);
    EXPECT_EQ(p.At<float>(9392), 500.0f + 4.0f) << "the first packed fill is light 5";

    SetBuilder second;
    second.Add(kRenSetLightDirectional);
    second.firstGroup = 1;
    second.Add(kRenSetLightDirectional);
    second.Add(kRenSetLightFill);
    second.AddMany(4, kRenSetLightFill);
    Packed q(second.Build());
    EXPECT_EQ(q.list->directionalCount, 2);
    EXPECT_EQ(q.list->directionalFromFirst, 1);
    EXPECT_EQ(q.At<int32_t>(320 + 48 + 36), -1) << "a second-group directional light has no index";
    EXPECT_EQ(q.At<float>(416 + 208), 0.0f) << "nor an extra record";
    EXPECT_EQ(q.At<float>(416), 0.5f);
    Packed fog(second.Build(), kFpModeFog);
    EXPECT_EQ(fog.list->fillCount, 0) << "the fog packs no fill lights";
}

// Flags 0x40 and 0x800 are never packed; 0x2 excludes from the lighting, 0x8 from the fog.
TEST(RenForwardPlus, ExclusionFlagsByMode) {
    const struct {
        uint32_t flags;
        bool lighting, fog;
    } cases[] = {
        {0, true, true},
        {kRenLightFlag40, false, false},
        {kRenLightFlag800, false, false},
        {kRenLightNotTiled, false, true},
        {kRenLightNotInFog, true, false},
        {kRenLightProjector, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        for (const bool firstGroup : {true, false}) {
            SetBuilder b;
            b.Add(kRenSetLightPoint, c.flags);
            b.firstGroup = firstGroup ? 1 : 0;
            const renLightSet& set = b.Build();
            const auto packed = [&](int32_t mode) {
                Packed p(set, mode);
                return p.list->firstGroupCount + p.list->secondGroupCount;
            };
            EXPECT_EQ(packed(kFpModeLighting), c.lighting ? 1 : 0);
            EXPECT_EQ(packed(kFpModeFog), c.fog ? 1 : 0);
        }
    }
}

TEST(RenForwardPlus, ShadowSlotsInSetOrderBeforeTheTypeChecks) {
    DxTexture maps[6]{};
    SetBuilder b;
    b.Add(kRenSetLightFill, 0, &maps[0]);  // dropped by type, keeps slot 0
    b.Add(kRenSetLightPoint, 0, &maps[1]); // slot 1
    b.firstGroup = 2;
    b.Add(kRenSetLightPoint);              // no shadow map
    b.Add(kRenSetLightSpot, 0, &maps[2]);  // slot 2
    b.Add(kRenSetLightPoint, 0, &maps[3]); // slot 3
    b.Add(kRenSetLightPoint, 0, &maps[4]); // the fifth: none left
    Packed p(b.Build());
    EXPECT_EQ(p.slots, 4);
    for (int32_t s = 0; s < 4; ++s) EXPECT_EQ(p.maps[s], &maps[s]);
    EXPECT_EQ(int32_t(p.list->firstGroup[0][16]), 1);
    EXPECT_EQ(int32_t(p.list->secondGroup[0][16]), -1);
    EXPECT_EQ(int32_t(p.list->secondGroup[1][16]), 2);
    EXPECT_EQ(int32_t(p.list->secondGroup[2][16]), 3);
    EXPECT_EQ(int32_t(p.list->secondGroup[3][16]), -1);
    // Slot 2's matrix is light 3's, transposed: its translation in the last column.
    EXPECT_EQ(p.list->shadowMatrices[2][3], 3.0f);
    EXPECT_EQ(p.list->shadowMatrices[2][7], 1.0f);

    Packed two(b.Build(), kFpModeLighting, 2);
    EXPECT_EQ(two.slots, 2);
    EXPECT_EQ(int32_t(two.list->secondGroup[1][16]), -1);
}

// Past a full second group a point light is dropped, yet a later shadowed light still takes its
// slot and later directional and fill lights are still packed.
TEST(RenForwardPlus, LightsAfterAFullSecondGroupStillTakeSlotsAndRecords) {
    DxTexture maps[2]{};
    SetBuilder b;
    b.AddMany(kFpMaxSecondGroup + 3, kRenSetLightPoint);
    b.Add(kRenSetLightSpot, 0, &maps[0]); // dropped, keeps slot 0
    b.Add(kRenSetLightDirectional);
    b.Add(kRenSetLightPoint);
    b.Add(kRenSetLightFill, 0, &maps[1]); // slot 1
    Packed p(b.Build());
    EXPECT_EQ(p.list->secondGroupCount, kFpMaxSecondGroup);
    EXPECT_EQ(p.slots, 2);
    EXPECT_EQ(p.maps[0], &maps[0]);
    EXPECT_EQ(p.maps[1], &maps[1]);
    EXPECT_EQ(p.list->directionalCount, 1);
    EXPECT_EQ(p.list->fillCount, 1);
    EXPECT_EQ(p.At<float>(9392), 100.0f * float(kFpMaxSecondGroup + 6) + 4.0f) << "the fill's parameter 4";
}

// The bytes of a small set: one first-group spot, a second-group projector point, a plain point,
// a fill and a volume box, seen from a view 10 units along x.
TEST(RenForwardPlus, ListAndBlockBytes) {
    SetBuilder b;
    b.Add(kRenSetLightSpot);
    b.firstGroup = 1;
    b.Add(kRenSetLightPoint, kRenLightProjector);
    b.Add(kRenSetLightPoint, kRenLightProjector);
    b.Add(kRenSetLightFill);
    renLightSetExtra global;
    for (auto& row : global.rows)
        for (float& f : row) f = 7.0f;
    const renLightSetVolumeBox box{{1, 2, 3}, 0.5f, {2, 2, 2}, 1.0f};
    b.Build();
    b.set.globalExtra = &global;
    b.set.volumeBoxes = &box;
    b.set.volumeBoxCount = 1;
    renForwardPlusSettings& settings = renForwardPlusSettingsRef();
    const renForwardPlusSettings saved = settings;
    settings.volumeOffset[1] = 0.25f;
    settings.volumeRadiusScale = 3.0f;
    Mat44 worldToView = Mat44_Identity();
    worldToView.r[3] = Vec4_Set(-10.0f, 0.0f, 0.0f, 1.0f);
    Packed p(b.set, kFpModeLighting, kFpShadowSlots, &worldToView);
    settings = saved;

    // Counts.
    const int32_t counts[5] = {1, 2, 1, 0, 0};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(p.At<int32_t>(32 + 4 * i), counts[i]) << i;
    EXPECT_EQ(p.BlockAt<uint32_t>(92), 2u);
    EXPECT_EQ(p.BlockAt<uint32_t>(96), 1u);
    EXPECT_EQ(p.BlockAt<uint32_t>(104), 1u);
    // The spot's shading record at 3904: parameters 4-7, 12-14, 8, 0-3, 9, 10, index, projector,
    // slot, parameters 17-19, shading value.
    const float spot[14] = {4, 5, 6, 7, 12, 13, 14, 8, 0, 1, 2, 3, 9, 10};
    for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(p.At<float>(3904 + 4 * i), spot[i]) << i;
    EXPECT_EQ(p.At<int32_t>(3904 + 56), 0);
    EXPECT_EQ(p.At<int32_t>(3904 + 60), -1);
    EXPECT_EQ(p.At<int32_t>(3904 + 64), -1);
    EXPECT_EQ(p.At<float>(3904 + 68), 17.0f);
    EXPECT_EQ(p.At<uint32_t>(3904 + 80), 0xA000u);
    EXPECT_EQ(p.At<float>(5440), 0.5f) << "its extra record";
    // The second group: projector indices count the projector lights before; points carry
    // (-1, 0, 1) where spots have parameters 17-19.
    EXPECT_EQ(p.At<int32_t>(832 + 60), 0);
    EXPECT_EQ(p.At<int32_t>(832 + 96 + 60), 1);
    EXPECT_EQ(p.At<int32_t>(832 + 96 + 56), 2);
    EXPECT_EQ(p.At<float>(832 + 68), -1.0f);
    EXPECT_EQ(p.At<float>(832 + 76), 1.0f);
    // The fill record: parameters 4, 5, 6, 8, 0, 1, 2, 3 of light 3.
    const float fill[8] = {304, 305, 306, 308, 300, 301, 302, 303};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(p.At<float>(9392 + 4 * i), fill[i]) << i;
    EXPECT_EQ(p.At<float>(8768), 7.0f) << "the global extra record";

    // Cull records in view space: the spot at x = 0 becomes x = -10; its first-group mask bit 0.
    EXPECT_EQ(p.BlockAt<float>(1152 + 16), -10.0f);
    EXPECT_EQ(p.BlockAt<float>(1152 + 44), 2.0f) << "range";
    EXPECT_FLOAT_EQ(p.BlockAt<float>(1152 + 28), 2.0f * std::sqrt(0.75f) / 0.5f) << "cone end radius";
    EXPECT_EQ(p.BlockAt<uint32_t>(1152 + 60), 1u);
    EXPECT_EQ(p.BlockAt<uint32_t>(1152 + 64), 0u);
    // Points: light 1 then light 2, second-group masks 1 and 2, parameter 3 at 16.
    EXPECT_EQ(p.BlockAt<float>(128), -9.0f);
    EXPECT_EQ(p.BlockAt<float>(128 + 16), 103.0f);
    EXPECT_EQ(p.BlockAt<uint32_t>(128 + 24), 1u);
    EXPECT_EQ(p.BlockAt<uint32_t>(128 + 32 + 24), 2u);
    EXPECT_EQ(p.BlockAt<float>(3712), -7.0f) << "the fill at x = 3";
    // The volume box: centre corner + size / 2 + (2a + b) x offset, radius (2a + b) x scale.
    EXPECT_EQ(p.BlockAt<int32_t>(100), 1);
    EXPECT_EQ(p.BlockAt<float>(4224), 2.0f - 10.0f);
    EXPECT_EQ(p.BlockAt<float>(4224 + 4), 3.0f + 2.0f * 0.25f);
    EXPECT_EQ(p.BlockAt<float>(4224 + 12), 6.0f);

    Packed fog(b.set, kFpModeFog);
    EXPECT_EQ(fog.BlockAt<int32_t>(100), 0) << "no volume boxes in the fog's mode";
}

TEST(RenForwardPlus, ConeCosineZeroStaysFinite) {
    SetBuilder b;
    b.Add(kRenSetLightSpot);
    b.Build();
    b.lights[0].cull.cosHalfAngle = 0.0f;
    Packed p(b.set);
    EXPECT_TRUE(std::isfinite(p.BlockAt<float>(1152 + 28)));
    EXPECT_EQ(p.BlockAt<float>(1152 + 52), kRenMinConeCosine);
}

TEST(RenForwardPlus, TileCounts) {
    const struct {
        uint32_t w, h, fineX, fineY, coarseX, coarseY;
    } cases[] = {{1922, 1082, 241, 136, 121, 68},
                 {1280, 720, 160, 90, 80, 45},
                 {64, 36, 8, 5, 4, 3},
                 {0, 0, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        const renForwardPlusTiles t = renForwardPlusTileCounts(c.w, c.h);
        EXPECT_EQ(t.fineAcross, c.fineX);
        EXPECT_EQ(t.fineDown, c.fineY);
        EXPECT_EQ(t.coarseAcross, c.coarseX);
        EXPECT_EQ(t.coarseDown, c.coarseY);
    }
}

TEST(RenForwardPlus, TileBuffersFollowTheSize) {
    PassForwardPlus pass;
    EXPECT_TRUE(pass.CreateTileBuffers(1922, 1082));
    EXPECT_EQ(renForwardPlusBuffer(kFpFineTileData).size, 241 * 136 * 16);
    EXPECT_EQ(renForwardPlusBuffer(kFpCoarseTileList).size, 121 * 68 * 12);
    EXPECT_FALSE(pass.CreateTileBuffers(1922, 1082)) << "an unchanged size keeps them";
    EXPECT_TRUE(pass.CreateTileBuffers(1922, 1090)) << "a new height re-makes all four";
    EXPECT_EQ(renForwardPlusBuffer(kFpFineTileList).size, 241 * 137 * 16);
    EXPECT_EQ(renForwardPlusBuffer(kFpCoarseTileData).size, 121 * 69 * 12);
    EXPECT_EQ(pass.TileBufferBuilds(), 2);
}

} // namespace
