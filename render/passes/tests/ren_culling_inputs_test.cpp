// The culling pass's inputs: candidates handed by the draw side widen the two sets to their
// highest slot, and Execute uploads the slot table's records of both sets before it culls them.
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class RenCullInputs : public rentest::PassFrame {
protected:
    void SetUp() override {
        renGpuSlotTable::Reset();
        PassFrame::SetUp();
        pass_ = static_cast<PassCullBoundingBoxes*>(renGetPassSlot(68)->pass);
        renCullSettingsRef() = {};
        for (const void*& s : pass_->shaders) s = Compute();
    }
    void TearDown() override {
        for (const void*& s : pass_->shaders) s = nullptr;
        PassFrame::TearDown();
        renGpuSlotTable::Reset();
    }
    // The frame's discarding writes: bytes and the first word of each.
    struct Write {
        uint32_t bytes;
        float first;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> Writes() const {
        std::vector<Write> out;
        for (const DxCommand* p : OfKind(kDxCmd_MapWrite)) {
            const auto* w = static_cast<const DxCmdMapWrite*>(p);
            float first = 0.0f;
            std::memcpy(&first, w->data, sizeof first);
            out.push_back({w->byteCount, first});
        }
        return out;
    }
    // The culling dispatches' group counts (after the depth steps, which run 1 x 1 here).
    std::vector<uint32_t> CullGroups() const {
        std::vector<uint32_t> out;
        const std::vector<const DxCommand*> all = OfKind(kDxCmd_Dispatch);
        for (size_t i = 4; i < all.size(); ++i) out.push_back(rentest::PassFrame::Shape(all[i])[0]);
        return out;
    }
    PassCullBoundingBoxes* pass_ = nullptr;
};

TEST_F(RenCullInputs, CandidatesWidenTheSetsAndTheirRecordsAreUploadedBeforeCulling) {
    // 70 node boxes and 3 instance spheres in the table, each volume's first float its slot + 1.
    for (uint16_t i = 0; i < 70; ++i) {
        const uint16_t slot = renGpuSlotTable::AllocPrimarySlot();
        float rows[12] = {static_cast<float>(slot + 1)};
        const float parameters[4] = {-static_cast<float>(slot + 1)};
        renGpuSlotTable::SetTransform(slot, rows, parameters);
    }
    for (uint16_t i = 0; i < 3; ++i) {
        const uint16_t slot = renGpuSlotTable::AllocSecondarySlot();
        const float sphere[4] = {static_cast<float>(slot + 1), 0, 0, 1};
        const float parameters[4] = {-static_cast<float>(slot + 1)};
        renGpuSlotTable::SetSecondaryBounds(slot, sphere, parameters);
    }
    // Nothing handed: nothing uploaded, nothing culled.
    Frame(68, kDxCmd_Dispatch);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(CullGroups().empty());

    // Slot 69 of set A and slot 2 of set B, from two jobs; no-slot values are ignored.
    const uint16_t a[3] = {4, 69, kRenGpuSlotNone};
    const uint16_t b[1] = {2};
    pass_->AddCandidates(a, 3, nullptr, 0);
    pass_->AddCandidates(a, 1, b, 1);
    Frame(68, kDxCmd_Dispatch);
    EXPECT_EQ(Writes(),
              (std::vector<Write>{{70 * 48, 1.0f}, {70 * 16, -1.0f}, {3 * 16, 1.0f}, {3 * 16, -1.0f}}));
    EXPECT_EQ(CullGroups(), (std::vector<uint32_t>{2, 1}));
    const uint32_t words[2] = {rentest::At<uint32_t>(pass_->Block(), kRenCullSetupWords + 24),
                               rentest::At<uint32_t>(pass_->Block(), kRenCullSetupWords + 28)};
    EXPECT_EQ(words[0], 70u);
    EXPECT_EQ(words[1], 3u);

    // The sets stay as wide without new candidates, and a lower one narrows nothing.
    pass_->AddCandidates(b, 1, nullptr, 0);
    Frame(68, kDxCmd_Dispatch);
    EXPECT_EQ(Writes().size(), 4u);
    EXPECT_EQ(CullGroups(), (std::vector<uint32_t>{2, 1}));
}

} // namespace
