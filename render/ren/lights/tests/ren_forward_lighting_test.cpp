// Per-draw forward light selection on light sets, probes and volumes built in code.
#include "render/ren/lights/ren_forward_lighting.h"

#include "core/memory/frame_allocator.h"
#include "render/ren/lights/ren_light_culling.h"
#include "render/ren/views/ren_scene.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

uint32_t U(const void* data, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(data) + offset, sizeof v);
    return v;
}

class RenForwardLighting : public ::testing::Test {
protected:
    // A point light of radius 1 at x = `x` for each entry (far lights do not touch the draw).
    void Lights(const std::vector<float>& xs, int32_t firstGroup) {
        lights_.clear();
        parameters_.assign(xs.size(), {});
        for (size_t i = 0; i < xs.size(); ++i) {
            renLightSetLight light;
            light.cull.position = Vec4_Set(xs[i], 0, 0, 1);
            light.cull.sphere = Vec4_Set(xs[i], 0, 0, 1);
            light.cull.box = {{Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0)},
                              Vec4_Set(xs[i], 0, 0, 1)};
            light.cull.range = 1.0f;
            lights_.push_back(light);
            for (int32_t j = 0; j < kRenLightParameterCount; ++j) parameters_[i][j] = float(100 * i + j);
        }
        set_.lightCount = int32_t(lights_.size());
        set_.firstGroupCount = firstGroup;
        set_.lights = lights_.data();
        set_.parameters = reinterpret_cast<const float(*)[kRenLightParameterCount]>(parameters_.data());
    }
    const uint8_t* Build(uint32_t mask = ~0u, bool a = false, bool b = false, bool c = false) {
        const renChunkTableHeader* h =
            renBuildForwardLighting(&frame_, Vec4_Set(0, 0, 0, 1), mask, set_, probes_, 77, a, b, c);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(h->size, kRenDrawLightingBytes);
        EXPECT_EQ(static_cast<const void*>(h->data), reinterpret_cast<const uint8_t*>(h) + 24);
        return static_cast<const uint8_t*>(h->data);
    }
    static std::vector<uint32_t> Selected(const uint8_t* data, int32_t word) {
        std::vector<uint32_t> out;
        for (uint32_t r = 0; r < U(data, 8 + 4 * uint32_t(word)); ++r)
            out.push_back(U(data, 16 * r + 4 * word));
        return out;
    }
    static std::vector<uint32_t> Range(uint32_t from, uint32_t count) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count; ++i) out.push_back(from + i);
        return out;
    }

    // Not zeros: a block must clear what it does not write.
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(1u << 20, 0xA5);
    dmaVectorContext frame_{reinterpret_cast<uint64_t>(memory_.data()), memory_.size()};
    std::vector<renLightSetLight> lights_;
    std::vector<std::array<float, kRenLightParameterCount>> parameters_;
    renLightSet set_;
    renProbeVolumeList probes_;
};

TEST_F(RenForwardLighting, EightLightsOfEachGroupInSetOrder) {
    Lights(std::vector<float>(24, 0.5f), 12);
    const uint8_t* data = Build();
    EXPECT_EQ(Selected(data, 0), Range(0, 8));
    EXPECT_EQ(Selected(data, 1), Range(12, 8));
    EXPECT_EQ(U(data, 1228), 77u) << "the caller's value";

    // Far lights and lights whose mask shares no bit with the draw's are skipped.
    std::vector<float> xs(12, 0.5f);
    xs[1] = 50.0f;
    Lights(xs, 0);
    lights_[2].lightMask = 0x4;
    EXPECT_EQ(Selected(Build(0x3), 1), (std::vector<uint32_t>{0, 3, 4, 5, 6, 7, 8, 9}));
}

// Lights are tested several at a time: each light's answer must stay in its own place, in full
// groups and in the remainder alike.
TEST_F(RenForwardLighting, EachLightKeepsItsOwnAnswerAcrossTheSet) {
    std::vector<float> xs(11, 50.0f);
    for (size_t i : {0u, 5u, 7u, 10u}) xs[i] = 0.5f;
    Lights(xs, 0);
    for (size_t i : {3u, 6u, 9u}) lights_[i].cull.type = kRenLightCullDirectional; // far, yet they reach
    lights_[7].lightMask = 0x4;
    lights_[2].flags = lights_[5].flags = lights_[8].flags = kRenLightNearestFlagged; // 2 and 8 far
    const uint8_t* data = Build(0x3, false, true, false);
    EXPECT_EQ(Selected(data, 1), (std::vector<uint32_t>{0, 3, 5, 6, 9, 10}));
    float p0;
    std::memcpy(&p0, data + 1232, 4);
    EXPECT_EQ(p0, 500.0f) << "the only flagged light in reach";

    // The set's own keys, as its builder makes them, give the same block.
    const std::vector<uint8_t> fromRecords(data, data + kRenDrawLightingBytes);
    std::vector<renLightSetKey> keys(lights_.size());
    renLightSet_BuildKeys(keys.data(), lights_.data(), nullptr, int32_t(lights_.size()));
    set_.keys = keys.data();
    EXPECT_EQ(std::memcmp(Build(0x3, false, true, false), fromRecords.data(), kRenDrawLightingBytes), 0);
}

// Boxes are tested several at a time: lights whose spheres reach the draw but whose boxes do
// not, in every lane of a group and alone, are left out of the lists and of the nearest flagged
// choice, with or without the set's keys; ambient volumes likewise.
TEST_F(RenForwardLighting, ALightWhoseBoxMissesTheDrawIsLeftOut) {
    const Vec4 draw = Vec4_Set(0, 0, 0, 1);
    std::vector<float> xs(30, 0.5f);
    Lights(xs, 10);
    for (size_t i = 0; i < lights_.size(); ++i) {
        renLightCullData& c = lights_[i].cull;
        c.sphere = Vec4_Set(0.5f, 0, 0, 20); // every sphere reaches
        c.position = Vec4_Set(0.1f * float(30 - i), 0, 0, 1);
        if (i % 3 == 1 || i % 7 == 2 || i == 23 || i == 27 || i == 29)
            c.box.centre = Vec4_Set(0, 5, 0, 1);                  // out of reach
        if (i == 9 || i == 16) c.type = kRenLightCullDirectional; // its far box does not matter
        if (i % 4 == 1 || i == 22 || i == 23 || i == 27) lights_[i].flags = kRenLightNearestFlagged;
    }
    std::vector<uint32_t> first, second;
    const float* nearest = nullptr;
    float nearestDistance = 1e30f;
    for (uint32_t i = 0; i < lights_.size(); ++i) {
        if (!Light_IntersectsSphere(lights_[i].cull, draw)) continue;
        std::vector<uint32_t>& group = i < 10 ? first : second;
        if (group.size() < 8) group.push_back(i);
        const float d = 0.1f * float(30 - i);
        if ((lights_[i].flags & kRenLightNearestFlagged) != 0 && d * d < nearestDistance) {
            nearestDistance = d * d;
            nearest = parameters_[i].data();
        }
    }
    ASSERT_EQ(second.size(), 8u) << "the second group fills before the set ends";
    ASSERT_EQ(nearest, parameters_[21].data()) << "the nearer flagged lights miss";

    std::vector<renAmbientVolume> volumes(3);
    for (size_t i = 0; i < volumes.size(); ++i) {
        volumes[i].transform.r[3] = Vec4_Set(i == 1 ? 4.0f : 0.0f, 0, 0, 1);
        volumes[i].intensity = float(i + 1);
    }
    set_.ambientVolumes = volumes.data();
    set_.ambientVolumeCount = int32_t(volumes.size());

    std::vector<renLightSetKey> keys(lights_.size());
    std::vector<renLightSetKeyQuad> quads((lights_.size() + 3) / 4);
    renLightSet_BuildKeys(keys.data(), lights_.data(), nullptr, int32_t(keys.size()));
    renLightSet_BuildKeyQuads(quads.data(), keys.data(), int32_t(keys.size()));
    for (int withKeys = 0; withKeys < 2; ++withKeys) {
        SCOPED_TRACE(withKeys);
        set_.keys = withKeys != 0 ? keys.data() : nullptr;
        set_.keyQuads = withKeys != 0 ? quads.data() : nullptr;
        const uint8_t* data = Build(~0u, false, true, false);
        EXPECT_EQ(Selected(data, 0), first);
        EXPECT_EQ(Selected(data, 1), second);
        EXPECT_EQ(std::memcmp(data + 1232, nearest, 80), 0);
        EXPECT_EQ(renLightSet_NearestFlaggedLight(set_, draw), nearest);
        // Volumes 0 and 2 hold the draw, 1 lies beside it.
        EXPECT_EQ(U(data, 1380), 2u);
        float intensities[2];
        std::memcpy(&intensities[0], data + 128 + 300, 4);
        std::memcpy(&intensities[1], data + 448 + 300, 4);
        EXPECT_EQ(intensities[0] + intensities[1], 4.0f);
    }
}

TEST_F(RenForwardLighting, SecondGroupIndicesFromSixtyFourAreNeverSelected) {
    std::vector<float> xs(70, 50.0f);
    for (size_t i = 64; i < 70; ++i) xs[i] = 0.5f;
    Lights(xs, 0);
    EXPECT_TRUE(Selected(Build(), 1).empty());

    // Past the shaders' records (16 first-group, 64 second-group) nothing is written; the
    // lights within them around those past them are still taken in set order.
    std::vector<float> mixed(72, 50.0f);
    for (size_t i : {3u, 17u, 40u, 63u, 64u, 70u}) mixed[i] = 0.5f;
    Lights(mixed, 20);
    const uint8_t* data = Build();
    EXPECT_EQ(Selected(data, 0), (std::vector<uint32_t>{3}));
    EXPECT_EQ(Selected(data, 1), (std::vector<uint32_t>{40, 63}));
}

// What the set builder works out once a frame (key quads, the flagged lights, baked ambient
// volumes) gives each draw the block the records give, whatever the memory held before, over 70
// lights (a part quad past 64, flagged lights on both sides of 64 and at it) of mixed types,
// masks and flags, volumes of mixed sizes (one that cannot be inverted), draws near and far and
// every switch.
TEST_F(RenForwardLighting, TheSetsBakedKeysAndVolumesGiveTheSameBlock) {
    std::vector<float> xs(70);
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = float(int(i * 7 % 23) - 11) * 0.5f;
    Lights(xs, 9);
    for (size_t i = 0; i < lights_.size(); ++i) {
        if (i % 13 == 4) lights_[i].cull.type = kRenLightCullDirectional;
        lights_[i].lightMask = i % 5 == 1 ? 0x4ull : i % 7 == 2 ? 1ull << 40 : ~0ull;
        lights_[i].flags = (i % 3 == 0 || i == 64 ? kRenLightNearestFlagged : 0) |
                           (i % 11 == 6 ? kRenLightFlag40 : 0) | (i % 17 == 3 ? kRenLightFlag400 : 0);
    }
    std::vector<renAmbientVolume> volumes(4);
    const float scales[4] = {3, 1.5f, 0, 2};
    for (size_t i = 0; i < volumes.size(); ++i) {
        for (int a = 0; a < 3; ++a) volumes[i].transform.r[a] = Vec4_Scale(Mat44_Identity().r[a], scales[i]);
        volumes[i].transform.r[3] = Vec4_Set(float(i) - 1.0f, 0, 0, 1);
        volumes[i].halfExtents[0] = volumes[i].halfExtents[1] = volumes[i].halfExtents[2] = 1.0f + float(i);
        volumes[i].intensity = float(i + 1);
        volumes[i].hasMain = i % 2 == 0;
    }
    set_.ambientVolumes = volumes.data();
    set_.ambientVolumeCount = int32_t(volumes.size());

    std::vector<renLightSetKey> keys(lights_.size());
    std::vector<renLightSetKeyQuad> quads((lights_.size() + 3) / 4);
    std::vector<renAmbientVolumeBaked> baked(volumes.size());
    renLightSet_BuildKeys(keys.data(), lights_.data(), nullptr, int32_t(keys.size()));
    renLightSet_BuildKeyQuads(quads.data(), keys.data(), int32_t(keys.size()));
    renAmbientVolumes_Bake(baked.data(), volumes.data(), int32_t(volumes.size()));
    std::vector<renLightSetFlaggedQuad> flagged(
        size_t(renLightSet_CountFlagged(keys.data(), int32_t(keys.size())) + 3) / 4);
    renLightSet_BuildFlaggedQuads(flagged.data(), keys.data(), int32_t(keys.size()));
    renLightSet built = set_;
    built.keys = keys.data();
    built.keyQuads = quads.data();
    built.flaggedCount = renLightSet_CountFlagged(keys.data(), int32_t(keys.size()));
    built.flaggedQuads = flagged.data();
    built.ambientBaked = baked.data();

    std::vector<uint8_t> cleanMemory(1u << 20);
    dmaVectorContext cleanFrame{reinterpret_cast<uint64_t>(cleanMemory.data()), cleanMemory.size()};
    const Vec4 spheres[] = {Vec4_Set(0, 0, 0, 1), Vec4_Set(2.2f, 0.3f, 0, 0.5f), Vec4_Set(-4.5f, 0, 0, 0.3f),
                            Vec4_Set(-40, 0, 0, 1)};
    for (const Vec4& sphere : spheres)
        for (uint32_t mask : {~0u, 0x4u})
            for (int switches = 0; switches < 8; ++switches) {
                SCOPED_TRACE(testing::Message()
                             << Vec4_GetX(sphere) << " mask " << mask << " switches " << switches);
                const bool a = (switches & 1) != 0, b = (switches & 2) != 0, c = (switches & 4) != 0;
                // Over zeroed memory and over the fixture's, which is not.
                const auto* clean = static_cast<const uint8_t*>(
                    renBuildForwardLighting(&cleanFrame, sphere, mask, set_, probes_, 5, a, b, c)->data);
                const auto* plain = static_cast<const uint8_t*>(
                    renBuildForwardLighting(&frame_, sphere, mask, set_, probes_, 5, a, b, c)->data);
                const auto* fast = static_cast<const uint8_t*>(
                    renBuildForwardLighting(&frame_, sphere, mask, built, probes_, 5, a, b, c)->data);
                EXPECT_EQ(std::memcmp(clean, plain, kRenDrawLightingBytes - kRenChunkHeaderBytes), 0);
                EXPECT_EQ(std::memcmp(clean, fast, kRenDrawLightingBytes - kRenChunkHeaderBytes), 0);
            }
    // The cases reach what they are meant to: lights in both groups and several volumes.
    const auto* near = static_cast<const uint8_t*>(
        renBuildForwardLighting(&frame_, spheres[0], ~0u, built, probes_, 5, false, true, false)->data);
    EXPECT_GT(U(near, 8), 0u);
    EXPECT_GT(U(near, 12), 0u);
    EXPECT_GE(U(near, 1380), 2u);
    EXPECT_EQ(U(near, 1384), 1u);
    // The nearest flagged light past the 64 indexed ones: 66, at the draw's centre.
    float p0;
    std::memcpy(
        &p0,
        static_cast<const uint8_t*>(
            renBuildForwardLighting(&frame_, spheres[2], ~0u, built, probes_, 5, false, true, false)->data) +
            1232,
        4);
    EXPECT_EQ(p0, 6600.0f);
    EXPECT_EQ(renLightSet_NearestFlaggedLight(built, spheres[2]),
              renLightSet_NearestFlaggedLight(set_, spheres[2]));
}

TEST_F(RenForwardLighting, FlagsBySwitch) {
    const struct {
        uint32_t flags;
        bool a, c, selected;
    } cases[] = {
        {0, false, false, true},
        {kRenLightNotTiled, false, false, false},
        {kRenLightFlag20, false, false, true},
        {kRenLightFlag20, true, false, false},
        {kRenLightFlag40, false, false, false},
        {kRenLightFlag40, true, false, true},
        {kRenLightFlag400, false, false, true},
        {kRenLightFlag400, false, true, false},
        {kRenLightFlag800, false, false, false},
        {kRenLightFlag800, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Lights({0.5f}, 0);
        lights_[0].flags = c.flags;
        EXPECT_EQ(Selected(Build(~0u, c.a, false, c.c), 1).size(), c.selected ? 1u : 0u);
    }
}

TEST_F(RenForwardLighting, ProbeVolumeByDepthElseTheGlobalOne) {
    // Unit space: scaled copies of world space, so the reach is |x| / half size.
    const auto probe = [](float halfSize, uint32_t tag) {
        renProbeVolumeRecord r{};
        const float rows[12] = {1 / halfSize, 0, 0, 0, 0, 1 / halfSize, 0, 0, 0, 0, 1 / halfSize, 0};
        std::memcpy(r.bytes, rows, sizeof rows);
        std::memcpy(r.bytes + 148, &tag, 4);
        return r;
    };
    const renProbeVolumeRecord volumes[3] = {probe(0.5f, 1), probe(4.0f, 2), probe(4.0f, 3)};
    const renProbeVolumeRecord global = probe(1.0f, 9);
    probes_ = {volumes, 3, &global};
    Lights({}, 0);
    // The centre of all three: the first one; off centre the smallest reach, the earlier of a tie.
    EXPECT_EQ(U(Build(), 1224), 1u);
    EXPECT_EQ(renProbeVolumes_Choose(probes_, Vec4_Set(0.3f, 0, 0, 1)), &volumes[1]);
    EXPECT_EQ(renProbeVolumes_Choose(probes_, Vec4_Set(3, 0, 0, 1)), &volumes[1]);
    EXPECT_EQ(renProbeVolumes_Choose(probes_, Vec4_Set(9, 0, 0, 1)), &global) << "outside every volume";
    EXPECT_EQ(U(Build(), 1144), 1u) << "no texture object";
}

TEST_F(RenForwardLighting, AmbientVolumeByDepthThenPriorityThenTieValue) {
    const auto volume = [](float priority, float tie, float intensity) {
        renAmbientVolume v;
        v.halfExtents[0] = v.halfExtents[1] = v.halfExtents[2] = 4.0f;
        v.priority = priority;
        v.tieValue = tie;
        v.intensity = intensity;
        return v;
    };
    const struct {
        const char* what;
        std::vector<renAmbientVolume> volumes;
        float intensity; // of the winner
    } cases[] = {
        {"higher priority", {volume(0, 0, 1), volume(2, 0, 2)}, 2},
        {"smaller tie value", {volume(1, 5, 1), volume(1, 3, 2), volume(1, 4, 3)}, 2},
        {"none: the default record", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lights({}, 0);
        set_.ambientVolumes = c.volumes.data();
        set_.ambientVolumeCount = int32_t(c.volumes.size());
        const uint8_t* data = Build();
        EXPECT_EQ(U(data, 1380), 1u);
        float intensity;
        std::memcpy(&intensity, data + 128 + 300, 4);
        EXPECT_EQ(intensity, c.intensity);
    }
    // A shallower volume loses to a deeper one whatever its priority.
    std::vector<renAmbientVolume> two = {volume(9, 0, 1), volume(0, 0, 2)};
    two[0].transform.r[3] = Vec4_Set(3.5f, 0, 0, 1);
    set_.ambientVolumes = two.data();
    set_.ambientVolumeCount = 2;
    float intensity;
    std::memcpy(&intensity, Build() + 128 + 300, 4);
    EXPECT_EQ(intensity, 2.0f);
}

TEST_F(RenForwardLighting, BoxVolumeAndFlaggedLightOnRequest) {
    const auto box = [](float x, float priority, uint32_t value) {
        renLightSetBoxVolume b{};
        b.axes[0] = Vec4_Set(20, 0, 0, 0);
        b.axes[1] = Vec4_Set(0, 20, 0, 0);
        b.axes[2] = Vec4_Set(0, 0, 20, 0);
        b.centre = Vec4_Set(x, 0, 0, 1);
        b.matrix = Mat44_Identity();
        b.value = value;
        b.priority = priority;
        return b;
    };
    const struct {
        const char* what;
        std::vector<renLightSetBoxVolume> boxes;
        uint32_t value; // 0: none chosen
    } cases[] = {
        {"a nearer box replaces", {box(5, 0, 1), box(2, 0, 2)}, 2},
        {"higher priority but farther keeps the nearer", {box(2, 0, 1), box(5, 3, 2)}, 1},
        {"lower priority never replaces", {box(5, 1, 1), box(2, 0, 2)}, 1},
        {"below -1 is never chosen", {box(0, -2, 1)}, 0},
        {"out of reach", {box(30, 0, 1)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_.boxVolumes = c.boxes.data();
        set_.boxVolumeCount = int32_t(c.boxes.size());
        const renLightSetBoxVolume* chosen = renLightSet_ChooseBox(set_, Vec4_Set(0, 0, 0, 1));
        EXPECT_EQ(chosen != nullptr ? chosen->value : 0u, c.value);
    }
    set_.boxVolumes = nullptr;
    set_.boxVolumeCount = 0;

    Lights({0.9f, 0.5f, 0.2f, 0.2f}, 0);
    lights_[0].flags = lights_[1].flags = kRenLightNearestFlagged;
    lights_[3].flags = kRenLightNearestFlagged;
    const uint8_t* plain = Build();
    EXPECT_EQ(U(plain, 1384), 0u) << "only on request";
    const uint8_t* asked = Build(~0u, false, true, false);
    EXPECT_EQ(U(asked, 1384), 1u);
    float p0;
    std::memcpy(&p0, asked + 1232, 4);
    EXPECT_EQ(p0, 300.0f) << "the nearest flagged light";
}

} // namespace
