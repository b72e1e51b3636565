// The light server's clients: kinds, what creation looks up and allocates, GPU slots with
// activation, and removal taking back pending texture references.
#include "render/ren/lights/ren_light_clients.h"

#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/lights/ren_light_references.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Packs the server's id and a client kind, shifted by kSvrKindShift, into the one identity that
// Make gives each parm. The kind part alone decides which client class the context creates: 5 to 8
// each give their own class, while 4 and 9 give none.
uint32_t Identity(uint8_t kind) {
    return kRenLightServerId | (uint32_t(kind) << kSvrKindShift);
}

// Each test gets a fresh context and parm list, but the GPU slot table and the pending texture
// references are global, so SetUp and TearDown both clear them and the counts a test checks are
// its own.
class RenLightClients : public ::testing::Test {
protected:
    // The members, context_ among them, are already constructed when this runs; memory and schema
    // must be up before the first Make.
    void SetUp() override {
        svrtest::StartMemory();
        dc::InstallSchema();
        renGpuSlotTable::Reset();
        renGpuSlotTable::Init();
        renLightServer_ClearCrtReferences();
    }
    void TearDown() override {
        renGpuSlotTable::Reset();
        renLightServer_ClearCrtReferences();
    }

    // Null means either that the parm was refused for its type or that the context made no client.
    // Each call uses up one entry of parms_, even a failed one, and every client gets the same
    // guid. The caller's `defaults` must outlive the client.
    template <class T>
    svrClientList* Make(uint8_t kind, T* defaults, int32_t type = dc::TypeNumberOf<T>::value) {
        parms_.emplace_back();
        dc::ClientBase::ClientParmBase& parm = parms_.back();
        if (!dc::InitTypeParm(&parm, Identity(kind), "Light", defaults, type)) return nullptr;
        parm.guid = Guid{0x1234u, 5, 6, 7};
        return context_.CreateClient(&parm, nullptr);
    }

    svrMultiClientParm contextParm_{};
    renLightServerContext context_{&contextParm_};
    // The reserve keeps parms in place: growth past 16 would move them and leave earlier `&parm`
    // pointers dangling. The kinds test makes the most, 7.
    std::vector<dc::ClientBase::ClientParmBase> parms_ = [] {
        std::vector<dc::ClientBase::ClientParmBase> v;
        v.reserve(16);
        return v;
    }();
};

TEST_F(RenLightClients, KindsFiveToEightOnly) {
    alignas(16) dc::tTbLight light{};
    alignas(16) dc::tGIVolume gi{};
    alignas(16) dc::tMirrorShadowRegion mirror{};
    alignas(16) dc::tVolumetricFogDensityMap fog{};
    svrClientList* made[] = {Make(kRenLightKindFogDensityMap, &fog), Make(kRenLightKindGIVolume, &gi),
                             Make(kRenLightKindLight, &light),
                             Make(kRenLightKindMirrorShadowRegion, &mirror)};
    for (svrClientList* c : made) ASSERT_NE(c, nullptr);
    // The dynamic_cast is what proves the concrete class; the other tests go down with an
    // unchecked static_cast and rely on this result.
    EXPECT_NE(dynamic_cast<VolumetricFogDensityMapClient*>(static_cast<goClient*>(made[0])), nullptr);
    EXPECT_NE(dynamic_cast<GIVolumeClient*>(static_cast<goClient*>(made[1])), nullptr);
    EXPECT_NE(dynamic_cast<SmLightClient*>(static_cast<goClient*>(made[2])), nullptr);
    EXPECT_NE(dynamic_cast<MirrorShadowRegionClient*>(static_cast<goClient*>(made[3])), nullptr);
    for (svrClientList* c : made) context_.DestroyClient(c);

    // The data is a valid light, so only the kind can be the reason for the refusal.
    EXPECT_EQ(Make(4, &light, dc::TypeNumberOf<dc::tTbLight>::value), nullptr) << "kind 4";
    EXPECT_EQ(Make(9, &light, dc::TypeNumberOf<dc::tTbLight>::value), nullptr) << "kind 9";
    EXPECT_EQ(Make(kRenLightKindLight, &gi, dc::TypeNumberOf<dc::tGIVolume>::value), nullptr)
        << "a light kind over another type's data";
    EXPECT_EQ(context_.CreateClientParm(nullptr, nullptr), nullptr);
}

TEST_F(RenLightClients, GIVolumeNamesFromTheGuidHash) {
    // The hash by hand: h += upper-cased character; h *= 1025; h ^= h >> 6, from 0, 64 bits.
    auto expected = [](const Guid& guid) {
        char text[kGuidTextSize];
        guid.ToString(text);
        // The state must be 64 bits wide, since the shift brings high bits back down; only the
        // result is cut to 32. One step from 0 with '0' (48): 48 * 1025 = 49200, then 49200 ^ 768
        // = 49968.
        uint64_t h = 0;
        for (const char* c = text; *c; ++c) {
            h += uint64_t(std::toupper(static_cast<unsigned char>(*c)));
            h *= 1025;
            h ^= h >> 6;
        }
        return uint32_t(h);
    };
    bool sawShort = false;
    // About one hash in 16 has a zero top hex digit, so 4000 guids all but surely include one; the
    // loop stops at the first.
    for (uint32_t i = 0; i < 4000 && !sawShort; ++i) {
        const Guid guid{i, 0xABCDu, 0, 0};
        const uint32_t hash = expected(guid);
        char index[16], sh3[16], want[32];
        renGIVolumeResourceName(index, guid, 0);
        renGIVolumeResourceName(sh3, guid, 4);
        std::snprintf(want, sizeof want, "%XIND", hash);
        ASSERT_STREQ(index, want);
        std::snprintf(want, sizeof want, "%XSH3", hash);
        ASSERT_STREQ(sh3, want);
        if (hash < (1u << 28)) {
            sawShort = true;
            // A full name is 8 digits and 3 letters, 11 characters; a hash below 2^28 has at most
            // 7 digits, so at most 10.
            EXPECT_LT(std::strlen(index), 11u) << "no leading zeros";
            EXPECT_NE(index[0], '0');
        }
    }
    // Without this the leading-zero checks could be passed over unnoticed.
    EXPECT_TRUE(sawShort);

    // Nothing of it exists: the volume is made all the same, without textures.
    alignas(16) dc::tGIVolume gi{};
    gi.disableCompression = 1;
    auto* volume = static_cast<GIVolumeClient*>(static_cast<goClient*>(Make(kRenLightKindGIVolume, &gi)));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->index, nullptr);
    EXPECT_EQ(volume->sh[0], nullptr);
    EXPECT_EQ(volume->compressed, 0);
    context_.DestroyClient(volume);
}

TEST_F(RenLightClients, SlotsWithActivationAndNewOnesAfterwards) {
    alignas(16) dc::tTbLight data{};
    alignas(16) dc::tGIVolume gi{};
    auto* light = static_cast<SmLightClient*>(static_cast<goClient*>(Make(kRenLightKindLight, &data)));
    auto* volume = static_cast<GIVolumeClient*>(static_cast<goClient*>(Make(kRenLightKindGIVolume, &gi)));
    ASSERT_TRUE(light && volume);
    EXPECT_EQ(light->secondarySlot, 0xFFFF);
    // Lowered first, so that the check after activation shows that activating the light raised it.
    renLightServer_ListsDirty() = false;
    // Despite its name this call does the activation: the slots are allocated in it, and
    // CanDeactivateClient gives them back.
    ASSERT_TRUE(context_.CanActivateClient(light));
    EXPECT_TRUE(renLightServer_ListsDirty());
    ASSERT_TRUE(context_.CanActivateClient(volume));
    // Copied now because deactivation resets the fields to 0xFFFF.
    const uint16_t secondary = light->secondarySlot, primary = light->primarySlot;
    EXPECT_LT(secondary, kRenGpuSlotNone);
    EXPECT_LT(primary, kRenGpuSlotNone);
    EXPECT_NE(volume->primarySlot, primary);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 2u);

    renLightServer_ListsDirty() = false;
    ASSERT_TRUE(context_.CanDeactivateClient(light));
    ASSERT_TRUE(context_.CanDeactivateClient(volume));
    EXPECT_TRUE(renLightServer_ListsDirty());
    EXPECT_EQ(light->secondarySlot, 0xFFFF);
    EXPECT_EQ(volume->primarySlot, 0xFFFF);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 0u);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary), 0u);

    // The old slots are free for others; the light, active again, takes other ones.
    alignas(16) dc::tTbLight otherData{};
    auto* other = static_cast<SmLightClient*>(static_cast<goClient*>(Make(kRenLightKindLight, &otherData)));
    // The order matters: `other` takes the freed secondary slot before the light asks again, so
    // the light cannot get its old one back.
    ASSERT_TRUE(context_.CanActivateClient(other));
    ASSERT_TRUE(context_.CanActivateClient(light));
    EXPECT_EQ(other->secondarySlot, secondary);
    EXPECT_NE(light->secondarySlot, secondary);
    EXPECT_NE(light->primarySlot, primary);
    EXPECT_NE(light->primarySlot, other->primarySlot);
    ASSERT_TRUE(context_.CanDeactivateClient(light));
    ASSERT_TRUE(context_.CanDeactivateClient(other));
    context_.DestroyClient(other);
    // The client was deactivated before it was destroyed, so its slots must not be freed a second
    // time.
    EXPECT_EQ(renGpuSlotTable::RefusedFrees(), 0u);
    context_.DestroyClient(light);
    context_.DestroyClient(volume);
}

TEST_F(RenLightClients, StaticShadowBuffersAndWithdrawnReferences) {
    alignas(16) dc::tTbLight data{};
    data.StaticShadow = 1;
    data.ShadowResolution = 64;
    data.CaptureFilenameTex = "SHD_Only_One_Name";
    data.ProjectorTextureFilename = "CRT_1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    alignas(8) dc::tVolumetricFogDensityMap fog{};
    // The same name as the light's projector texture, so withdrawal has to go by the field that
    // waits for the texture, not by the name.
    fog.Filename = "CRT_1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    fog.FlowMapName = "CRT_2B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    auto* light = static_cast<SmLightClient*>(static_cast<goClient*>(Make(kRenLightKindLight, &data)));
    ASSERT_NE(light, nullptr);
    EXPECT_NE(light->depthBuffer, nullptr);
    EXPECT_NE(light->tileBuffer, nullptr);
    EXPECT_EQ(light->captureTexture, nullptr) << "one capture name is not enough";
    // The last byte of 64 x 64 texels at 4 bytes each, offset 16383: the buffer is zeroed to its
    // end.
    EXPECT_EQ(static_cast<const uint8_t*>(light->depthBuffer)[64 * 64 * 4 - 1], 0);
    auto* map = static_cast<VolumetricFogDensityMapClient*>(
        static_cast<goClient*>(Make(kRenLightKindFogDensityMap, &fog)));
    ASSERT_NE(map, nullptr);
    // One for the light's projector texture and two for the fog map, its density and its flow map.
    ASSERT_EQ(renLightServer_CrtReferenceCount(), 3);
    context_.DestroyClient(light);
    ASSERT_EQ(renLightServer_CrtReferenceCount(), 2);
    // Either field will do, as the order of the remaining references is not fixed; what matters is
    // that the entry belongs to the map and not to the destroyed light.
    EXPECT_EQ(renLightServer_CrtReferenceAt(0)->field == &map->density ||
                  renLightServer_CrtReferenceAt(0)->field == &map->flowMap,
              true);
    context_.DestroyClient(map);
    // A reference left behind would point into a destroyed client.
    EXPECT_EQ(renLightServer_CrtReferenceCount(), 0);

    data.ShadowResolution = -3; // no buffers for a size outside 1..8192
    light = static_cast<SmLightClient*>(static_cast<goClient*>(Make(kRenLightKindLight, &data)));
    // A bad resolution costs the light its buffers, not its creation.
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->depthBuffer, nullptr);
    context_.DestroyClient(light);
}

} // namespace
