// Custom render targets: parameter blocks from tCustomRT records (targets, companions, system
// and wind-adjust names, formats, refusals), their scroll, snap and history, and the registry's
// counting by GUID, attachment, order and full table.
#include "render/ren/materials/ren_custom_target.h"

#include "framework/schema/schema.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/ren/views/ren_targets.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using rentest::CustomTargetBytes;

// Builds targets from record bytes and counts the device objects they create and give back. Make
// remembers each target it got, so that TearDown can destroy those a test leaves; a test that ends
// a target early has to go through Destroy, or TearDown would destroy it a second time.
class RenCustomTarget : public testing::Test {
protected:
    void SetUp() override {
        rig_ = std::make_unique<rentest::MaterialRig>();
        ASSERT_TRUE(rig_->Ok());
        dc::InstallSchema();
        // Creation and release go to counting functions, so tests can compare Targets().made and
        // Targets().released with the masks on the parameter block. The counters outlive a test,
        // hence the reset on the next line.
        renSetTargetFactory(&rentest::CountTargetCreate, &rentest::CountTargetRelease);
        rentest::Targets() = {};
    }
    void TearDown() override {
        // The targets go first, while the counting factory is still installed and the rig that
        // supplied their context still exists.
        for (customRT::ClientParm* parm : parms_) customRT::ClientParm_Destroy(parm);
        renSetTargetFactory(nullptr, nullptr);
        rig_.reset();
    }
    customRT::ClientParm* Make(const char* name, const CustomTargetBytes& bytes) {
        const std::vector<uint8_t> record = bytes.Build();
        const WadChunkHeader header = rentest::ChunkHeaderFor(name, record.size());
        customRT::ClientParm* parm = customRT::ClientParm_Create(
            &header, reinterpret_cast<const svrClientType*>(record.data()), rig_->Context());
        // A refused record gives null, which is handed to the test but not kept for TearDown.
        if (parm != nullptr) parms_.push_back(parm);
        return parm;
    }
    void Destroy(customRT::ClientParm* parm) {
        // Taken off the list before it is destroyed, so that TearDown does not meet a dangling
        // pointer. The target must be one that Make returned and that is still listed: erasing the
        // end iterator is undefined.
        parms_.erase(std::find(parms_.begin(), parms_.end(), parm));
        customRT::ClientParm_Destroy(parm);
    }

    std::unique_ptr<rentest::MaterialRig> rig_;
    std::vector<customRT::ClientParm*> parms_;
};

// Bit k of madeMask stands for texture k, and the history of target k sits at k + 4. Two targets
// in mode 4 therefore give 0x03 | 0x30 = 0x33. In mode 5 a count of 6 is cut to 4 and the
// companions fill the upper half, while mode 1 cuts 12 to 8 and uses all the bits for targets. The
// wind-adjust name brings companions even in mode 0. A system target keeps its colour count but
// creates nothing.
TEST_F(RenCustomTarget, TargetsCompanionsAndNamesAtLoad) {
    const struct {
        const char* name;
        uint8_t mode;
        int8_t count;
        uint8_t madeMask;
        uint8_t colourCount;
        bool system;
        bool wind;
    } rows[] = {
        {"CRT_Plain", 0, 2, 0x03, 2, false, false},
        {"CRT_Trails", 4, 2, 0x33, 2, false, false}, // records 4 and 5 keep the history of 0 and 1
        {"CRT_Wide", 5, 6, 0xFF, 4, false, false},   // a scrolling target holds four at most
        {"CRT_Many", 1, 12, 0xFF, 8, false, false},  // others eight
        {"CRT_None", 2, -3, 0x00, 0, false, false},
        {"MTL_WindAdjust", 0, 6, 0xFF, 4, false, true},
        {"MTL_System_MirrorRT", 3, 2, 0x00, 2, true, false},
        {"MTL_System_OpqaueRefractionDepthRT", 0, 1, 0x00, 1, true, false},
        {"MTL_System_OpaqueRefractionDepthRT", 0, 1, 0x01, 1, false, false}, // not the name the data uses
    };
    uint8_t(*views)[16] = customRT::DefaultViewRecords();
    // Each default view gets its own non-zero first byte, so the comparison below fails if a
    // system target's copy is missing, zeroed or in the wrong order.
    for (int i = 0; i < customRT::kDefaultViewRecords; ++i) views[i][0] = uint8_t(0x40 + i);
    for (const auto& row : rows) {
        CustomTargetBytes bytes;
        bytes.clearMethod = row.mode;
        bytes.count = row.count;
        bytes.file = "";
        // Counted afresh for each row. Equality with the mask's bit count also shows that no depth
        // target was made for these records.
        rentest::Targets().made = 0;
        customRT::ClientParm* parm = Make(row.name, bytes);
        ASSERT_NE(parm, nullptr) << row.name;
        EXPECT_EQ(parm->madeMask, row.madeMask) << row.name;
        EXPECT_EQ(rentest::Targets().made, __builtin_popcount(row.madeMask)) << row.name;
        EXPECT_EQ(parm->colourCount, row.colourCount) << row.name;
        EXPECT_EQ(parm->systemTarget, row.system ? 1 : 0) << row.name;
        EXPECT_EQ(parm->hasTextures, row.madeMask != 0 ? 1 : 0) << row.name;
        EXPECT_EQ(parm->windAdjust, row.wind ? 1 : 0) << row.name;
        if (row.system) EXPECT_EQ(std::memcmp(parm->defaultViews, views, sizeof parm->defaultViews), 0);
    }
    // The default views are shared by all targets, so the marks are wiped before anything else is
    // built from them.
    std::memset(views, 0, 16 * customRT::kDefaultViewRecords);

    // The descriptions: size, format through the table, flags 0x188 with one sample.
    CustomTargetBytes bytes;
    bytes.count = 2;
    bytes.formats[0] = 7;
    bytes.formats[1] = 0;
    bytes.width = 96;
    bytes.height = 48;
    bytes.depth = 1;
    customRT::ClientParm* parm = Make("CRT_Formats", bytes);
    ASSERT_NE(parm, nullptr);
    // Code 7 maps to 28 in the format table, and code 0 falls back to 2; the FormatCodes test
    // holds the whole table.
    EXPECT_EQ(parm->descriptions[0].format, 28);
    EXPECT_EQ(parm->descriptions[1].format, 2) << "a code outside 1-10";
    EXPECT_EQ(parm->descriptions[0].width, 96);
    EXPECT_EQ(parm->descriptions[0].height, 48u);
    EXPECT_EQ(parm->descriptions[0].flags, 0x188);
    EXPECT_EQ(parm->descriptions[0].sampleCount, 1);
    EXPECT_EQ(parm->descriptions[0].sampleQuality, 1);
    EXPECT_EQ(parm->textures[0].texture.width, 96) << "the texture record wraps the target";
    EXPECT_EQ(parm->hasDepth, 1);
    EXPECT_EQ(parm->depthDescription.format, 6);
    EXPECT_EQ(parm->depthDescription.flags, 0xA0);
    EXPECT_EQ(parm->depthDescription.sampleCount, 1);

    // The wind-adjust target renders target 0 in format 8 and reads its history rows above 3.
    CustomTargetBytes wind;
    wind.count = 1;
    // The record asks for code 2, which would map to 33. The wind-adjust name overrides it with
    // code 8, which maps to 29, both in the stored data and in the descriptions of target 0 and
    // its companion 4.
    wind.formats[0] = 2;
    customRT::ClientParm* windParm = Make("MTL_WindAdjust", wind);
    ASSERT_NE(windParm, nullptr);
    EXPECT_EQ(windParm->data->TargetFormat0, 8);
    EXPECT_EQ(windParm->descriptions[0].format, customRT::TextureFormat(8));
    EXPECT_EQ(windParm->descriptions[4].format, customRT::TextureFormat(8));
    // Index 4 is where the two kinds differ: the wind-adjust target answers with the second
    // parameter record, an ordinary target with the first. Index 3 still belongs to the first
    // record for both the history layout and the plain one.
    EXPECT_EQ(windParm->ParameterRecordFor(4), windParm->parameters[1]);
    EXPECT_EQ(windParm->ParameterRecordFor(3), windParm->parameters[0]);
    EXPECT_EQ(parm->ParameterRecordFor(4), parm->parameters[0]);

    // Other targets of this test are still alive, so the check takes the difference. The expected
    // number has to be read before Destroy, because the block is gone afterwards; the added 1 is
    // the depth target.
    const int released = rentest::Targets().released;
    const int made = __builtin_popcount(parm->madeMask) + 1;
    Destroy(parm);
    EXPECT_EQ(rentest::Targets().released - released, made) << "its colour targets and its depth target";
}

TEST_F(RenCustomTarget, FormatCodes) {
    // The index is the code. Codes 1 to 10 have their own entries, from 36 for code 1 to 39 for
    // code 10; 0, 11, 12 and 255 all give the fallback 2.
    const uint8_t expected[] = {2, 36, 33, 3, 37, 35, 38, 28, 29, 27, 39, 2, 2};
    for (uint8_t code = 0; code < 13; ++code)
        EXPECT_EQ(customRT::TextureFormat(code), expected[code]) << int(code);
    EXPECT_EQ(customRT::TextureFormat(255), 2);
}

TEST_F(RenCustomTarget, RecordsWithoutASizeAreRefused) {
    testsupport::LogCapture log;
    // One bad side is enough for a refusal: the pairs cover a zero width, a negative height with a
    // good width, and both sides negative.
    for (const auto& size : {std::pair<int16_t, int16_t>{0, 64}, {64, -1}, {-5, -5}}) {
        CustomTargetBytes bytes;
        bytes.width = size.first;
        bytes.height = size.second;
        EXPECT_EQ(Make("CRT_Flat", bytes), nullptr) << size.first << " x " << size.second;
    }
    EXPECT_TRUE(log.Contains("its size is not positive"));
    // Refusal comes before any device object is created, so there is nothing to give back.
    EXPECT_EQ(rentest::Targets().made, 0);
    EXPECT_EQ(CustomTargetRegistry_Find(Guid{0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF}), -1);
    // A record of another type is not taken for a target.
    std::vector<uint8_t> other = CustomTargetBytes{}.Build();
    // The record's type number is a little-endian word at byte 88. Raising it by one leaves the
    // rest of the record valid, so the type check alone can cause the null result.
    StoreLe32(other.data() + 88, uint32_t(dc::TypeNumberOf<dc::tCustomRT>::value) + 1);
    const WadChunkHeader header = rentest::ChunkHeaderFor("CRT_Other", other.size());
    EXPECT_EQ(customRT::ClientParm_Create(&header, reinterpret_cast<const svrClientType*>(other.data()),
                                          rig_->Context()),
              nullptr);
}

TEST_F(RenCustomTarget, RegisteredUnderItsFileGuid) {
    CustomTargetBytes bytes;
    bytes.sortId = 5;
    customRT::ClientParm* parm = Make("CRT_Named", bytes);
    ASSERT_NE(parm, nullptr);
    Guid guid;
    ASSERT_TRUE(Guid_FromString(&guid, "01234567-89AB-CDEF-0123-456789ABCDEF"));
    // The lookup goes from the file name's GUID to an entry index, and -1 would mean no entry.
    const int32_t entry = CustomTargetRegistry_Find(guid);
    ASSERT_GE(entry, 0);
    const renCustomTargetEntry& e = CustomTargetRegistry_Get().entries[entry];
    EXPECT_EQ(e.target, parm);
    EXPECT_EQ(e.owner, rig_->Context());
    // Registering the target is itself one use; no material has asked for this GUID yet.
    EXPECT_EQ(e.useCount, 1);
    EXPECT_EQ(e.sortId, 5);
    EXPECT_EQ(CustomTargetRegistry_FindActive(guid), parm);
    // A slot lookup returns the address of the target's own texture record, not a copy. Textures
    // are numbered 0 to 7, so slot 8 yields an empty result although the GUID is known.
    EXPECT_EQ(renCustomTargetSlots_Find(guid, 2).texture, &parm->textures[2].texture);
    EXPECT_EQ(renCustomTargetSlots_Find(guid, 8).target, nullptr);

    // A file name that is no GUID: the target exists but is not registered.
    testsupport::LogCapture log;
    CustomTargetBytes unnamed;
    unnamed.file = "not a guid";
    customRT::ClientParm* loose = Make("CRT_Unnamed", unnamed);
    ASSERT_NE(loose, nullptr);
    // A bad name costs the target its registration, not its existence: creation succeeds, the flag
    // stays 0 and the log says why.
    EXPECT_EQ(loose->registered, 0);
    EXPECT_TRUE(log.Contains("without a GUID"));

    Destroy(parm);
    EXPECT_EQ(CustomTargetRegistry_Find(guid), -1) << "its only use went";
}

// At shutdown the device goes before the packages: the registered targets give their device
// objects back first, once, and stay registered until their package releases them.
TEST_F(RenCustomTarget, ShutdownReleasesTheRegisteredTargetsObjectsOnce) {
    customRT::ClientParm* parm = Make("CRT_Named", CustomTargetBytes{});
    ASSERT_NE(parm, nullptr);
    const int made = rentest::Targets().made;
    ASSERT_GT(made, 0);
    // Releasing the objects also clears madeMask and the resource pointers. That is what keeps the
    // later Destroy from releasing them again, while the entry and its use stay until then.
    CustomTargetRegistry_ReleaseTargetObjects();
    EXPECT_EQ(rentest::Targets().released, made);
    EXPECT_EQ(parm->madeMask, 0);
    EXPECT_EQ(parm->textures[0].texture.resource, nullptr);
    Guid guid;
    ASSERT_TRUE(Guid_FromString(&guid, "01234567-89AB-CDEF-0123-456789ABCDEF"));
    EXPECT_EQ(CustomTargetRegistry_FindActive(guid), parm);
    Destroy(parm);
    EXPECT_EQ(rentest::Targets().released, made) << "nothing released twice";
    EXPECT_EQ(CustomTargetRegistry_Find(guid), -1);
}

TEST_F(RenCustomTarget, ScrollAndSnapOfCameraAnchoredTargets) {
    CustomTargetBytes bytes;
    // Mode 3 is one that scrolls and snaps. With a 1 x 1 target and the identity-like rows set
    // below, one world unit equals one texel, so the expected shifts can be read straight from the
    // positions.
    bytes.clearMethod = 3;
    bytes.width = 1;
    bytes.height = 1;
    bytes.sizeX = 32.0f;
    bytes.sizeZ = 16.0f;
    customRT::ClientParm* parm = Make("CRT_Scroll", bytes);
    ASSERT_NE(parm, nullptr);
    // Rows that read x and y of the position as texture coordinates.
    parm->parameters[0][0] = 1.0f;
    parm->parameters[0][5] = 1.0f;
    const float anchor[3] = {0.3f, 0.3f, 0.0f};
    parm->Update(anchor, 10.7f);
    // Starting at 9 shows that GetScroll writes the outputs; a first update has no earlier
    // position to differ from and must report 0.
    int32_t x = 9, y = 9;
    float vertical = 9.0f;
    parm->GetScroll(&x, &y, &vertical);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(parm->parameters[1][0], 1.0f) << "the first update copies the rows";
    const struct {
        float to;
        int32_t shift;
        float height;
        float vertical;
    } rows[] = {{0.56f, 1, 9.2f, 1.0f}, {0.45f, 0, 10.2f, 0.0f}, {-0.6f, -1, 12.0f, -2.0f}};
    for (const auto& row : rows) {
        // Scroll is measured from the previous update, so each row has to start from the same
        // place. Without this step the rows would depend on their order.
        parm->Update(anchor, 10.7f); // back to the anchor
        const float to[3] = {row.to, 0.3f, 0.0f};
        parm->Update(to, row.height);
        parm->GetScroll(&x, &y, &vertical);
        EXPECT_EQ(x, row.shift) << row.to;
        EXPECT_EQ(y, 0);
        EXPECT_EQ(vertical, row.vertical) << row.to;
    }
    // Huge and NaN positions give no undefined conversions.
    const float wild[3] = {3.0e38f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
    parm->Update(wild, 1.0e30f);
    parm->GetScroll(&x, &y, &vertical);

    const float position[4] = {33.3f, 7.0f, -8.2f, 1.0f};
    float snapped[4];
    // A texel covers 32 x 16 world units here, the whole box over one texel. So x = 33.3 lands on
    // 32 and z = -8.2 on -16, one texel below zero; y is passed through.
    parm->SnapToTexels(snapped, position);
    EXPECT_EQ(snapped[0], 32.0f);
    EXPECT_EQ(snapped[1], 7.0f);
    EXPECT_EQ(snapped[2], -16.0f);
    parm->clearMode = 0;
    parm->SnapToTexels(snapped, position);
    EXPECT_EQ(snapped[0], 33.3f) << "other modes keep the position";
    // Mode 0 leaves the stored scroll as the last scrolling update set it, so this compares with
    // that value instead of with zero.
    const float before = vertical;
    parm->Update(position, 0.0f);
    parm->GetScroll(&x, &y, &vertical);
    EXPECT_EQ(vertical, before) << "nor scroll";
}

TEST_F(RenCustomTarget, HistorySwapsReachOnlyTheCompanions) {
    CustomTargetBytes bytes;
    bytes.clearMethod = 4;
    bytes.count = 2;
    customRT::ClientParm* parm = Make("CRT_History", bytes);
    ASSERT_NE(parm, nullptr);
    // The widths are labels that show which record sits where after the swap: 0 trades with 4 and
    // 1 with 5.
    parm->textures[0].texture.width = 10;
    parm->textures[4].texture.width = 40;
    parm->textures[1].texture.width = 11;
    parm->textures[5].texture.width = 50;
    parm->SwapHistory();
    EXPECT_EQ(parm->textures[0].texture.width, 40);
    EXPECT_EQ(parm->textures[4].texture.width, 10);
    EXPECT_EQ(parm->textures[1].texture.width, 50);
    // Both halves of each pair exist, so trading them leaves the mask at 0x33.
    EXPECT_EQ(parm->madeMask, 0x33);
    CustomTargetBytes plain;
    plain.count = 2;
    customRT::ClientParm* still = Make("CRT_Still", plain);
    ASSERT_NE(still, nullptr);
    still->textures[0].texture.width = 1;
    // This target has no companions. A swap that ignored this would move an empty record into slot
    // 0 and lose the width of 1.
    still->SwapHistory();
    EXPECT_EQ(still->textures[0].texture.width, 1);
}

// The registry: counting by GUID, attaching, releasing, the order and a full table.
TEST_F(RenCustomTarget, TheRegistryCountsUsesByGuid) {
    const Guid a{1, 0, 0, 0}, b{2, 0, 0, 0};
    EXPECT_EQ(CustomTargetRegistry_AddRef(Guid{}), -1) << "the zero GUID names nothing";
    EXPECT_EQ(CustomTargetRegistry_AddRef(a), 0);
    EXPECT_EQ(CustomTargetRegistry_AddRef(a), 0) << "a second definition shares the entry";
    EXPECT_EQ(CustomTargetRegistry_Get().entries[0].useCount, 2);
    // Release returns the index of the entry it touched, also when it takes the last use and frees
    // the entry; -1 is kept for a GUID that is not in the table.
    EXPECT_EQ(CustomTargetRegistry_Release(a), 0);
    EXPECT_EQ(CustomTargetRegistry_Find(a), 0) << "one use keeps it";
    EXPECT_EQ(CustomTargetRegistry_Release(a), 0);
    EXPECT_EQ(CustomTargetRegistry_Find(a), -1);
    EXPECT_EQ(CustomTargetRegistry_AddRef(b), 0) << "the freed entry takes the next GUID";
    EXPECT_EQ(CustomTargetRegistry_Release(Guid{9, 9, 9, 9}), -1);

    // A target joins the materials' entry and counts once; a second one of the GUID replaces it.
    customRT::ClientParm first, second;
    // The entry for b already holds one use from AddRef, so attaching a target raises it to 2.
    // Replacing that target passes its use on, which is why the count stays 2 below and the first
    // target loses its registered flag.
    EXPECT_EQ(CustomTargetRegistry_Add(b, &first, rig_->Context(), 3), 0);
    EXPECT_EQ(CustomTargetRegistry_Get().entries[0].useCount, 2);
    EXPECT_EQ(CustomTargetRegistry_Add(b, &second, rig_->Context(), 3), 0);
    EXPECT_EQ(CustomTargetRegistry_Get().entries[0].useCount, 2);
    EXPECT_EQ(first.registered, 0);
    CustomTargetRegistry_RemoveTarget(&first); // no longer there: nothing
    EXPECT_EQ(CustomTargetRegistry_Get().entries[0].useCount, 2);
    // Detaching gives back the target's use alone. The entry survives without a target, so
    // materials holding the GUID keep their index.
    CustomTargetRegistry_RemoveTarget(&second);
    EXPECT_EQ(CustomTargetRegistry_Get().entries[0].target, nullptr);
    EXPECT_EQ(CustomTargetRegistry_Get().entries[0].useCount, 1) << "the material's use stays";
    EXPECT_EQ(CustomTargetRegistry_Add(Guid{}, &first, rig_->Context(), 0), -1);
}

TEST_F(RenCustomTarget, TheOrderFollowsSortIdsAndAFullRegistryRecordsNothing) {
    customRT::ClientParm targets[kCustomTargetEntries];
    // Repeated sort ids check the ties: entries with equal ids must keep their index order, as 1
    // before 4 and 0 before 2 do.
    const uint8_t sortIds[] = {5, 1, 5, 0, 1};
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_EQ(CustomTargetRegistry_Add(Guid{uint32_t(i + 1), 7, 7, 7}, &targets[i], rig_->Context(),
                                           sortIds[i]),
                  i);
    const uint8_t* order = CustomTargetRegistry_Get().order;
    // The 13 free entries have sort id 0 too: 3, then 5..17, then 1, 4, then 0, 2.
    EXPECT_EQ(order[0], 3);
    EXPECT_EQ(order[1], 5);
    EXPECT_EQ(order[13], 17);
    EXPECT_EQ(order[14], 1);
    EXPECT_EQ(order[15], 4);
    EXPECT_EQ(order[16], 0);
    EXPECT_EQ(order[17], 2);
    // Sorting a copy shows that the order is a permutation of all 18 indices, free entries
    // included.
    std::vector<uint8_t> sorted(order, order + kCustomTargetEntries);
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < kCustomTargetEntries; ++i) EXPECT_EQ(sorted[i], i) << "each entry once";

    // Plain references without a target take the other 13 entries, since a use is enough to occupy
    // one.
    for (int32_t i = 5; i < kCustomTargetEntries; ++i)
        ASSERT_EQ(CustomTargetRegistry_AddRef(Guid{uint32_t(i + 1), 7, 7, 7}), i);
    testsupport::LogCapture log;
    EXPECT_EQ(CustomTargetRegistry_AddRef(Guid{99, 7, 7, 7}), -1);
    // A new GUID finds no room, so the target is turned away with its flag still 0. targets[17] is
    // just a spare block here; entry 17 belongs to another GUID.
    EXPECT_EQ(CustomTargetRegistry_Add(Guid{98, 7, 7, 7}, &targets[17], rig_->Context(), 0), -1);
    EXPECT_EQ(targets[17].registered, 0);
    EXPECT_TRUE(log.Contains("all 18 custom render-target entries are taken"));
    // Entry e has bit 8 + e, so entry 17 has bit 25. No entry gives bit 0.
    EXPECT_EQ(CustomTargetRegistry_ViewMask(-1), 1u);
    EXPECT_EQ(CustomTargetRegistry_ViewMask(17), 256u << 17);
}

} // namespace
