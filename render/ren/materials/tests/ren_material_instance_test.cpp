// Material instances: the one-block layout, the write mask, parameter lookups and conversions,
// the frame copy and the once-a-frame flip through the server's update, texture handles, the
// custom targets' constants and the saved animation state.
#include "render/ren/materials/ren_material.h"

#include "core/memory/frame_allocator.h"
#include "core/system/byte_order.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/ren/ren_shader.h"
#include "render/textures/texture_server.h"
#include "testsupport/log_capture.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using rentest::MaterialBytes;
using rentest::MaterialRig;
using tools::MaterialParameterDesc;

// The offset is in bytes, not in floats. Copying the bytes out avoids reading the block through a
// float pointer of the wrong type or alignment.
float FloatAt(const void* base, uint32_t offset) {
    float value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
    return value;
}

// A definition of two numbers (conversions 0 and 4) and a colour, with defaults.
MaterialBytes Parameters() {
    MaterialBytes bytes;
    bytes.flags = kMatFlagPerObject;
    // The columns are name, entry type, conversion, size in bytes and byte offset. Pulse takes 8
    // bytes for one number because conversion 4 stores a pair; Tint ends at 32 + 12 = 44, inside
    // the 48 bytes of constants.
    bytes.parameters = {{"$material.cst_Amount", kMatEntryNumber, 0, 4, 0},
                        {"$material.cst_Pulse", kMatEntryNumber, 4, 8, 16},
                        {"$material.cst_Tint", kMatEntryColour, 0, 12, 32}};
    bytes.constants.assign(12, 0.0f);
    bytes.constants[0] = 0.5f;
    return bytes;
}

class RenMaterialInstance : public testing::Test {
protected:
    void SetUp() override {
        rig_ = std::make_unique<MaterialRig>();
        ASSERT_TRUE(rig_->Ok());
        server_ = rig_->Server();
    }
    void TearDown() override { rig_.reset(); }
    renMaterialClientParm* Definition(const MaterialBytes& bytes) { return rig_->Definition(bytes); }
    renMaterial* Material(const renMaterialClientParm* d) { return rig_->Material(d); }

    std::unique_ptr<MaterialRig> rig_;
    // Borrowed from the rig, so it is valid until the rig is reset in TearDown.
    renMaterialServer* server_ = nullptr;
};

// Layout

TEST_F(RenMaterialInstance, TheBlockHoldsTheTableBuffersAndBothBlocksInOrder) {
    MaterialBytes bytes = Parameters();
    // The first binding names target index 2, which gives a custom target count of 3 although one
    // target is bound. Two bindings also mean two table entries and two texture handles in each
    // constant block.
    bytes.bindings = {{kMatBindingCustomTarget, 2, 1}, {kMatBindingDefinitionTexture, 0}};
    const renMaterialClientParm* d = Definition(bytes);
    ASSERT_NE(d, nullptr);
    // The same checks run for both forms, since a single-buffered material differs just in lacking
    // the second constant block.
    for (const bool single : {false, true}) {
        uint32_t alignment = 0;
        const uint32_t size = renMaterial::AllocationSize(d, single, 64, &alignment);
        EXPECT_EQ(alignment, 64u);
        EXPECT_EQ(size % 64, 0u) << "the end is rounded up to 64";
        rentest::LooseMaterial loose(d, single);
        const renMaterial* m = loose.get();
        const auto base = reinterpret_cast<uintptr_t>(m);
        // Turns a pointer into its offset from the material, so that each part can be compared
        // with the allocation size and with the part before it.
        const auto at = [&](const void* p) { return reinterpret_cast<uintptr_t>(p) - base; };
        EXPECT_GE(at(m->textureTable), sizeof(renMaterial));
        EXPECT_EQ(at(m->customTargetBufferA) % 64, 0u);
        EXPECT_GE(at(m->customTargetBufferA), at(m->textureTable) + 2 * sizeof(void*));
        EXPECT_EQ(at(m->customTargetBufferB), at(m->customTargetBufferA) + sizeof(renCustomTargetBuffer));
        EXPECT_EQ(m->customTargetCount, 3) << "1 + the highest target index of the kind-2 bindings";
        EXPECT_EQ(m->clientFlags & kMatClientCustomTargets, kMatClientCustomTargets);
        const renMaterialConstantBlock* a = m->currentBlock;
        EXPECT_GE(at(a), at(m->customTargetBufferB) + sizeof(renCustomTargetBuffer));
        EXPECT_EQ(at(a->constants) % 64, 0u);
        // Twelve default floats of 4 bytes make 48, and the texture handles begin right behind
        // them with no gap.
        EXPECT_EQ(a->constantSize, 48u);
        EXPECT_EQ(a->textureCount, 2u);
        EXPECT_EQ(at(a->textureHandles), at(a->constants) + 48);
        EXPECT_EQ(FloatAt(a->constants, 0), 0.5f) << "the defaults";
        if (single) {
            EXPECT_EQ(m->otherBlock, nullptr);
        } else {
            ASSERT_NE(m->otherBlock, nullptr);
            // The second block has to start past the first one's two handles and end within the
            // allocation; an overlap would let a write for the next frame reach the block being
            // drawn.
            EXPECT_GE(at(m->otherBlock), at(a->textureHandles) + 2 * sizeof(void*));
            EXPECT_LE(at(m->otherBlock->textureHandles) + 2 * sizeof(void*), size);
        }
        EXPECT_LE(at(a->textureHandles) + 2 * sizeof(void*), size);
    }
    // A block of 16-byte alignment may start anywhere below 64: it is sized for the worst.
    uint32_t alignment = 0;
    EXPECT_GE(renMaterial::AllocationSize(d, true, 16, &alignment),
              renMaterial::AllocationSize(d, true, 64, &alignment));

    // Without kind-2 bindings both buffers are the shared empty one, which goes nowhere.
    rentest::LooseMaterial plain(Definition(Parameters()));
    EXPECT_EQ(plain->customTargetBufferA, renMaterial_SharedEmptyBuffer());
    EXPECT_EQ(plain->customTargetBufferB, renMaterial_SharedEmptyBuffer());
    EXPECT_EQ(plain->clientFlags & kMatClientCustomTargets, 0);
    EXPECT_EQ(plain->GetCustomTargetBuffer(), &renMaterial_SharedEmptyBuffer()->buffer);
    EXPECT_FALSE(plain->RefreshCustomTargets());
}

TEST_F(RenMaterialInstance, TheWriteMaskFollowsTheTargetFlags) {
    // Each target flag opens four bits of the mask, target 0 in the lowest: targets 0 and 2 give
    // 0xF | 0xF00 = 0xF0F. The decal flag then clears bits, so target 1 falls from 0xF0 to 0x70,
    // and targets 0 and 3 from 0xF00F to 0x7.
    const struct {
        uint32_t flags;
        uint32_t mask;
    } rows[] = {{kMatFlagTarget0, 0xF},
                {kMatFlagTarget1, 0xF0},
                {kMatFlagTarget2, 0xF00},
                {kMatFlagTarget3, 0xF000},
                {kMatFlagTarget0 | kMatFlagTarget2, 0xF0F},
                {kMatFlagTarget1 | kMatFlagDecalWriteMask, 0x70}, // the decals' mask drops alpha
                {kMatFlagTarget0 | kMatFlagTarget3 | kMatFlagDecalWriteMask, 0x7}, // and all of target 3
                {0, 0}};
    for (const auto& row : rows) {
        MaterialBytes bytes;
        bytes.flags = row.flags;
        // The mask is read from the raw record, with no material involved. The built bytes are a
        // temporary that lives until the end of the full expression, long enough for this call.
        EXPECT_EQ(renMaterial::GetWriteMask(bytes.Build().data()), row.mask) << std::hex << row.flags;
    }
}

// Parameters

TEST_F(RenMaterialInstance, LookupsFindUsableDescriptorsOnly) {
    MaterialBytes bytes = Parameters();
    bytes.parameters.push_back({"$material.cst_Outside", kMatEntryNumber, 0, 8, 44}); // 44 + 8 > 48
    bytes.parameters.push_back({"$material.cst_Type", 13, 0, 4, 0});                  // no entry type 13
    bytes.parameters.push_back({"$material.cst_Convert", kMatEntryNumber, 8, 4, 0});  // no conversion 8
    // Capturing has to begin before the definition is made, since that is when the count of
    // unusable parameters is logged.
    testsupport::LogCapture log;
    renMaterialClientParm* d = Definition(bytes);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(log.Contains("3 of 6 parameters"));
    rentest::LooseMaterial m(d);
    EXPECT_EQ(m->FindParameterByName("$material.cst_Tint"), 2);
    EXPECT_EQ(m->FindParameterByName("$MATERIAL.CST_tint"), 2) << "upper-case hashes";
    EXPECT_EQ(m->FindParameterByHash(StringHash64NoCase("$material.cst_Pulse")), 1);
    Guid id;
    // The id is taken from the first bytes of the descriptor array, that is from descriptor 0, so
    // the lookup has to return 0.
    std::memcpy(&id, d->parameters, sizeof id);
    EXPECT_EQ(m->FindParameterById(id), 0);
    for (const char* name :
         {"$material.cst_Outside", "$material.cst_Type", "$material.cst_Convert", "nothing"})
        EXPECT_EQ(m->FindParameterByName(name), -1) << name;
    const float one = 1.0f;
    // -1 is what a failed lookup returns, so its result can be passed straight on and is refused
    // here. Index 3 is the descriptor that runs past the constants, and 6 is one past the last of
    // the six.
    EXPECT_FALSE(m->SetParameter(-1, &one, 4));
    EXPECT_FALSE(m->SetParameter(3, &one, 4)) << "a disabled descriptor is not written";
    EXPECT_EQ(m->GetParameterData(6), nullptr);
}

TEST_F(RenMaterialInstance, ConversionsStoreTheirForms) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        // For example 0x64 is entry type 4 with conversion 6, and 0x01 is a number copied with
        // conversion 0.
        uint8_t format; // entry type | conversion << 4
        // Divides the input of a number: 2 and 8 over a scale of 4 are stored as 0.5 and 2.
        float scale;
        // Its length, in bytes, is passed as the input size. The rotation rows give five floats
        // because the angle is read from the fifth: 0 is stored as (1, 0), the cosine and the
        // sine.
        std::vector<float> input;
        // A size in bytes that rules over the input's: one float stored into 16 bytes leaves three
        // zeros behind it, and three floats stored into 4 bytes keep the first.
        uint8_t stored;
        std::vector<float> expected; // floats, or bit patterns through `mask`
        bool mask;
    } rows[] = {
        {"copy", 0x01, 1.0f, {1.5f, 2.5f}, 8, {1.5f, 2.5f}, false},
        {"number over its scale", 0x01, 4.0f, {2.0f, 8.0f}, 8, {0.5f, 2.0f}, false},
        {"a zero scale divides by 1", 0x01, 0.0f, {3.0f}, 4, {3.0f}, false},
        {"boolean", 0x00, 1.0f, {-2.0f}, 4, {1.0f}, false},
        {"boolean zero", 0x00, 1.0f, {0.0f}, 4, {0.0f}, false},
        {"sRGB below the knee",
         0x02,
         1.0f,
         {0.04f, 1.0f, 0.0f},
         12,
         {0.04f * 0.07739938f, 1.0f, 0.0f},
         false},
        {"integer mask", 0x13, 1.0f, {2.0f, 0.0f}, 8, {}, true},
        {"wave", 0x21, 1.0f, {0.0f}, 4, {1.0f}, false},
        {"reciprocal", 0x31, 1.0f, {4.0f}, 8, {4.0f, 0.25f}, false},
        {"reciprocal of 0", 0x31, 1.0f, {0.0f}, 8, {0.0f, 10000.0f}, false},
        {"reciprocal of NaN", 0x31, 1.0f, {kNaN}, 8, {kNaN, 10000.0f}, false},
        {"rotation", 0x64, 1.0f, {0, 0, 0, 0, 0.0f}, 8, {1.0f, 0.0f}, false},
        {"rotation negated", 0x74, 1.0f, {0, 0, 0, 0, 1.5707964f}, 8, {std::cos(-1.5707964f), -1.0f}, false},
        {"fewer floats than stored: zeros", 0x01, 1.0f, {7.0f}, 16, {7.0f, 0.0f, 0.0f, 0.0f}, false},
        {"more floats than stored: cut", 0x01, 1.0f, {1.0f, 2.0f, 3.0f}, 4, {1.0f}, false},
    };
    for (const auto& row : rows) {
        uint8_t out[64];
        // The fill marks untouched bytes, so the check at the end of the loop can see a write that
        // runs over the stored size.
        std::memset(out, 0xCD, sizeof out);
        MaterialValue_Convert(out, row.stored, row.format, row.scale, row.input.data(),
                              uint32_t(row.input.size() * sizeof(float)));
        // The mask row is compared as integers because all bits set reads as a NaN when taken for
        // a float. Its expected list is empty, so the float loop below does nothing for it.
        if (row.mask) {
            EXPECT_EQ(LoadLe32(out), 0xFFFFFFFFu) << row.what;
            EXPECT_EQ(LoadLe32(out + 4), 0u) << row.what;
        }
        for (size_t i = 0; i < row.expected.size(); ++i) {
            const float got = FloatAt(out, uint32_t(4 * i));
            // A NaN equals nothing, itself included, and would fail any nearness check, so it is
            // tested on its own.
            if (std::isnan(row.expected[i]))
                EXPECT_TRUE(std::isnan(got)) << row.what;
            else
                EXPECT_NEAR(got, row.expected[i], 1e-6f) << row.what << " [" << i << "]";
        }
        EXPECT_EQ(out[row.stored], 0xCD) << row.what << ": nothing past the stored size";
    }
    // A full sRGB component: ((c x 0.9478673 + 0.0521327) ^ 2.4).
    uint8_t out[12];
    // 0.5 lies above the knee and takes the power curve: 0.5 x 0.9478673 + 0.0521327 is about
    // 0.526, and that to the power 2.4 is about 0.214. The row in the table with 0.04 takes the
    // linear part instead.
    const float half[3] = {0.5f, 0.5f, 0.5f};
    MaterialValue_Convert(out, 12, 0x02, 1.0f, half, 12);
    EXPECT_NEAR(FloatAt(out, 0), std::pow(0.5f * 0.9478673f + 0.0521327f, 2.4f), 1e-6f);
}

TEST_F(RenMaterialInstance, WritesInOneFrameShareOneCopyAndTheFlipMakesThemCurrent) {
    renMaterial* m = Material(Definition(Parameters()));
    ASSERT_NE(m, nullptr);
    server_->Update(nullptr); // the activation's refresh
    // Kept to show two things later: that writes during the frame leave this block alone, and that
    // the flip puts the other one in its place.
    const renMaterialConstantBlock* drawn = m->GetDrawConstants();
    const int32_t pulse = m->FindParameterByName("$material.cst_Pulse");
    const float one = 1.0f, two = 2.0f;
    ASSERT_TRUE(m->SetParameter(pulse, &one, 4));
    renMaterialConstantBlock* copy = m->frameCopy;
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(m->SetParameter(pulse, &two, 4));
    EXPECT_EQ(m->frameCopy, copy) << "the second write lands in the same copy";
    EXPECT_EQ(server_->RefreshCount(), 1u) << "listed once";
    EXPECT_EQ(FloatAt(copy->constants, 16), 2.0f);
    // The previous value comes from the earlier write in this frame, not from the drawn block,
    // where the number is still 0: writing 1 and then 2 gives the pair (2, 1).
    EXPECT_EQ(FloatAt(copy->constants, 20), 1.0f) << "conversion 4 keeps (new, previous)";
    EXPECT_EQ(FloatAt(drawn->constants, 16), 0.0f) << "drawing's block is untouched";

    // The update flips each listed material: the copy's values reach the other block, that block
    // becomes current, and the copy and the list slot are cleared for the next frame's writes.
    server_->Update(nullptr);
    EXPECT_EQ(m->frameCopy, nullptr);
    EXPECT_EQ(m->dirtySlot, kRenDirtyNone);
    EXPECT_NE(m->GetDrawConstants(), drawn) << "double-buffered: the blocks swapped";
    EXPECT_EQ(FloatAt(m->GetDrawConstants()->constants, 16), 2.0f);

    // A flip that already ran this frame changes nothing.
    const renMaterialConstantBlock* current = m->currentBlock;
    // The update already flipped with this frame number, and a second swap would bring the old
    // block back to drawing.
    m->FlipConstants(server_->FrameNumber());
    EXPECT_EQ(m->currentBlock, current);
    // Without a copy the next flip carries the values on into the other block.
    m->FlipConstants(server_->FrameNumber() + 1);
    EXPECT_EQ(m->currentBlock, drawn);
    EXPECT_EQ(FloatAt(drawn->constants, 16), 2.0f);

    // Defaults again: off the list, the defaults in the current block.
    ASSERT_TRUE(m->SetParameter(pulse, &one, 4));
    // A write is pending here, so the reset has to drop the copy and leave the list too; otherwise
    // the next flip would put the 1 back over the defaults.
    m->ResetToDefaults(server_->FrameNumber() + 2);
    EXPECT_EQ(m->dirtySlot, kRenDirtyNone);
    EXPECT_EQ(m->frameCopy, nullptr);
    EXPECT_EQ(FloatAt(m->currentBlock->constants, 16), 0.0f);
    EXPECT_EQ(FloatAt(m->currentBlock->constants, 0), 0.5f);
}

TEST_F(RenMaterialInstance, SingleBufferedMaterialsHandOutFreshCopies) {
    rentest::LooseMaterial m(Definition(Parameters()), true);
    // Every call returns another block filled from the current one, so a caller that needs one
    // consistent set of constants has to keep the pointer and not ask again.
    const renMaterialConstantBlock* a = m->GetDrawConstants();
    const renMaterialConstantBlock* b = m->GetDrawConstants();
    EXPECT_NE(a, b);
    EXPECT_NE(a, m->currentBlock);
    EXPECT_EQ(FloatAt(a->constants, 0), 0.5f);
    const renMaterialConstantBlock* current = m->currentBlock;
    m->FlipConstants(1);
    EXPECT_EQ(m->currentBlock, current) << "nothing to copy, nothing to swap";
    const float three = 3.0f;
    ASSERT_TRUE(m->SetParameter(0, &three, 4));
    // The write waits in the frame copy, and the current block changes at the next flip even
    // though there is no second block to protect.
    EXPECT_EQ(FloatAt(m->currentBlock->constants, 0), 0.5f);
    m->FlipConstants(2);
    // With no other block to swap to, the flip brings the pending values into the material's one
    // block.
    EXPECT_EQ(FloatAt(m->currentBlock->constants, 0), 3.0f);
}

TEST_F(RenMaterialInstance, TheWatchedParameter) {
    MaterialBytes bytes = Parameters();
    bytes.flags |= kMatFlagWatched;
    rentest::LooseMaterial without(Definition(bytes));
    EXPECT_EQ(without->watchedParameter, -1);
    EXPECT_EQ(without->watchedPositive, 1) << "flag 0x2000 without the parameter";
    // Byte 40 is float 10 of the constants, so the default of 2 set on the next line belongs to
    // this parameter. It is appended fourth, hence index 3.
    bytes.parameters.push_back({kMatWatchedParameterName, kMatEntryNumber, 0, 4, 40});
    bytes.constants[10] = 2.0f;
    rentest::LooseMaterial with(Definition(bytes));
    EXPECT_EQ(with->watchedParameter, 3);
    EXPECT_EQ(with->watchedPositive, 1);
    const float zero = 0.0f;
    // The positive mark follows the write at once; no flip has run between this call and the
    // check.
    ASSERT_TRUE(with->SetParameter(3, &zero, 4));
    EXPECT_EQ(with->watchedPositive, 0);
    rentest::LooseMaterial plain(Definition(Parameters()));
    EXPECT_EQ(plain->watchedPositive, 0);
}

// The refresh list past its end: the overflowing material gets slot 16,384 and the frame
// refreshes every material.
TEST_F(RenMaterialInstance, TheMaterialPastTheListIsStillRefreshed) {
    renMaterialClientParm* d = Definition(Parameters());
    std::vector<renMaterial*> materials;
    for (int i = 0; i < 3; ++i) materials.push_back(Material(d));
    // Empties the list of what the activations queued, so that the filler below takes up exactly
    // the whole capacity.
    server_->Update(nullptr);
    rentest::LooseMaterial filler(d);
    // The same material is queued again and again: this call does not look for duplicates, so each
    // one uses up a slot. The filler is a loose material, separate from the three whose refresh is
    // checked.
    for (int i = 0; i < kRenRefreshListCapacity; ++i) (void)server_->QueueMaterialRefresh(filler.get());
    const float value = 9.0f;
    ASSERT_TRUE(materials[1]->SetParameter(0, &value, 4));
    EXPECT_EQ(materials[1]->dirtySlot, kRenDirtyOverflow);
    server_->Update(nullptr);
    EXPECT_EQ(FloatAt(materials[1]->GetDrawConstants()->constants, 0), 9.0f);
    // Materials 0 and 2 were not written to, so their flip frame being the current one shows that
    // the whole set was swept and not just the one that overflowed.
    for (renMaterial* m : materials) EXPECT_EQ(m->lastFlipFrame, server_->FrameNumber());
    EXPECT_EQ(materials[1]->dirtySlot, kRenDirtyNone);
}

// Writers on several threads claim one frame copy and list the material once; each write lands.
TEST_F(RenMaterialInstance, ConcurrentWritersShareOneCopy) {
    MaterialBytes bytes;
    bytes.flags = kMatFlagPerObject;
    constexpr int kWriters = 8;
    // Each writer has its own four bytes, from offset 0 up to 28, so the writes never overlap.
    // What the threads contend for is the claim on the copy and the place in the list.
    for (int i = 0; i < kWriters; ++i)
        bytes.parameters.push_back(
            {"$material.cst_P" + std::to_string(i), kMatEntryNumber, 0, 4, uint16_t(4 * i)});
    bytes.constants.assign(kWriters, 0.0f);
    renMaterialClientParm* d = Definition(bytes);
    // A race depends on timing, so the case is repeated with a new material each time, whose copy
    // has not been claimed yet.
    for (int round = 0; round < 20; ++round) {
        renMaterial* m = Material(d);
        // Clears the activation's own refresh, so that the count of 1 checked after the threads
        // have joined comes from the writers alone.
        server_->Update(nullptr);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kWriters; ++i)
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                // Spins until all eight threads have arrived, so that their first writes fall as
                // close together as possible.
                while (ready.load() < kWriters) {
                }
                const float value = float(i + 1);
                (void)m->SetParameter(i, &value, 4);
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(server_->RefreshCount(), 1u);
        server_->Update(nullptr);
        // The values run from 1 to 8 and the defaults are 0, so a write lost to a second copy
        // would show as a 0 here.
        for (int i = 0; i < kWriters; ++i)
            EXPECT_EQ(FloatAt(m->GetDrawConstants()->constants, uint32_t(4 * i)), float(i + 1)) << round;
        svrImmediateScope immediate;
        server_->Deactivate(m);
        server_->Destroy(m);
    }
}

// Materials made at once on several threads before any material server started share one empty
// buffer, set up once. The case runs in a fresh process, where no earlier case set the buffer
// up; under ThreadSanitizer a set-up by plain stores on first use ends that process with a race.
TEST(RenMaterialSharedEmpty, MaterialsMadeAtOnceFirstShareOneEmptyBufferSetUpOnce) {
    // In this style the child process runs the test program afresh instead of carrying on from a
    // fork, so the buffer really is unused when the threads start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, where a failed expectation would not reach this process. The
    // outcome is therefore gathered in one flag and handed over as the exit code, 0 for success.
    EXPECT_EXIT(
        {
            constexpr int kThreads = 8;
            struct alignas(renMaterial) Storage {
                unsigned char bytes[sizeof(renMaterial)];
            };
            std::vector<Storage> storage(kThreads);
            std::vector<renMaterial*> made(kThreads, nullptr);
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&, i] {
                    ready.fetch_add(1);
                    while (ready.load() < kThreads) {
                    }
                    // Each thread writes its own element of a vector that was sized beforehand, so
                    // the vector itself needs no lock. With no definition given, both buffer
                    // pointers must end up at the shared empty one.
                    made[size_t(i)] =
                        ::new (storage[size_t(i)].bytes) renMaterial(nullptr, nullptr, false, false);
                });
            for (std::thread& t : threads) t.join();
            const renCustomTargetBuffer* empty = renMaterial_SharedEmptyBuffer();
            bool same =
                empty->buffer.source == empty->data && empty->buffer.size == kRenCustomTargetBufferBytes;
            for (renMaterial* m : made) {
                same = same && m->customTargetBufferA == empty && m->customTargetBufferB == empty;
                // The material was built by placement new, so its destructor has to be called by
                // hand; the vector just frees the bytes. The buffer pointers are read before this.
                m->~renMaterial();
            }
            std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(RenMaterialInstance, SavedAnimationStateIsSanitized) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every kind of bad field at once: numbers that are not finite fall back to 0 for time and
    // blend and to 1 for speed and rate, while the good 0.25 is kept. The mode 0xFF is cut to its
    // low three bits, 7, and the active value 9 becomes 1.
    const renMaterialAnimState in{7, nan, {inf, 0.25f}, -inf, nan, 0xFFu, 9};
    const renMaterialAnimState out = renMaterialAnimState_Sanitize(in);
    EXPECT_EQ(out.animationId, 7u);
    EXPECT_EQ(out.playTime, 0.0f);
    EXPECT_EQ(out.blend[0], 0.0f);
    EXPECT_EQ(out.blend[1], 0.25f);
    EXPECT_EQ(out.speed, 1.0f);
    EXPECT_EQ(out.playbackRate, 1.0f);
    EXPECT_EQ(out.mode, 7u);
    EXPECT_EQ(out.active, 1);
    rentest::LooseMaterial m(Definition(Parameters()));
    renMaterialAnimState got{};
    EXPECT_FALSE(m->GetAnimState(&got)) << "no animation client";
    EXPECT_FALSE(m->SetAnimState(in));
}

// Textures: the table by binding kind, the handles at the flip, and the custom targets.
class RenMaterialTextures : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        rig_ = std::make_unique<MaterialRig>();
        ASSERT_TRUE(rig_->Ok());
        ASSERT_TRUE(DxInitialize(64, 36));
        // Made after the device has been initialized, and before any material, since bindings
        // without a texture of their own take these defaults.
        renCreateDefaultTextures();
    }
    void TearDown() override {
        // The reverse of SetUp: the rig goes while the default textures exist, and those go while
        // the device does.
        rig_.reset();
        renReleaseDefaultTextures();
        DxTest::TearDown();
    }
    std::unique_ptr<MaterialRig> rig_;
};

TEST_F(RenMaterialTextures, TheTableTakesEachBindingsTexture) {
    ASSERT_NE(renDefaultTexture(kRenDefault2D), nullptr);
    const Guid there{0xA, 0, 0, 1};
    const Guid missing{0xB, 0, 0, 1};
    MaterialBytes bytes;
    bytes.targets[0] = there;
    bytes.targets[1] = missing;
    // These two are the declaring parameters that a binding's fourth value indexes. Entry type 7
    // at index 0 makes the fallback the 1D default, and type 8 at index 1 makes it the 2D one.
    bytes.parameters = {{"$material.cst_Line", 7, 0, 0, 0}, {"$material.cst_Map", 8, 0, 0, 0}};
    bytes.bindings = {
        {kMatBindingDefinitionTexture, 0},  // 0: the definition's texture
        {kMatBindingDefinitionTexture, 1},  // 1: a texture the package did not give
        {kMatBindingCustomTarget, 0, 5},    // 2: an active target's record 5
        {kMatBindingCustomTarget, 1, 0},    // 3: a target not registered
        {kMatBindingCustomTarget, 8, 0, 1}, // 4: no identifier 8: the placeholder of a 2D declaration
        {6, 0},                             // 5: kinds 5-7 bind nothing
        {0, 0, 0, 0},                       // 6: declared 1D
        {3, 0, 0, 1},                       // 7: declared 2D
        {4, 0, 0, 99},                      // 8: a declaring parameter that does not exist
    };
    renMaterialClientParm* d = rig_->Definition(bytes);
    ASSERT_NE(d, nullptr);
    renTexture own{};
    own.bound.srv = reinterpret_cast<d3d11::ID3D11ShaderResourceView*>(uintptr_t{0x1000});
    // Texture and count are set before the material is built, because its table is filled during
    // construction. Slot 1 is counted but gets no texture here, so its binding ends up on the
    // shared default.
    d->textures[0] = &own;
    d->textureCount = 2;

    customRT::ClientParm target;
    target.textures[5].texture.srv = reinterpret_cast<d3d11::ID3D11ShaderResourceView*>(uintptr_t{0x2000});
    target.parameters[0][0] = 42.0f;
    // Registered before the material is built so that binding 2 finds it. The registry is given
    // the address of a local, which is taken out again before this case ends.
    ASSERT_EQ(CustomTargetRegistry_Add(there, &target, rig_->Context(), 0), 0);

    rentest::LooseMaterial m(d);
    const DxTexture* shared = renDefaultTexture(kRenDefault2D);
    const DxTexture* expected[] = {&own.bound, shared,  &target.textures[5].texture,      shared,
                                   shared,     nullptr, renDefaultTexture(kRenDefault1D), shared,
                                   nullptr};
    // Compares pointers, so a fallback has to be the very default texture and not just one that
    // looks the same.
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(m->textureTable[i], expected[i]) << "binding " << i;
    // The highest real identifier index bound is 1, so the count is 1 + 1 = 2; counting the
    // placeholder would have made it 9.
    EXPECT_EQ(m->customTargetCount, 2) << "identifier 8 is a placeholder, not a target";

    m->RefreshTextureHandles(3);
    EXPECT_EQ(m->textureFrame, 3);
    EXPECT_EQ(m->currentBlock->textureHandles[0], own.bound.srv);
    EXPECT_EQ(m->currentBlock->textureHandles[2], target.textures[5].texture.srv);

    // The custom-target check: buffers swap once, the row lands at the identifier's index, an
    // unchanged texture is no texture change.
    renCustomTargetBuffer* a = m->customTargetBufferA;
    // Returns true although no texture changed: an active target's constants were written into the
    // buffer that was not in use, and the two were then swapped.
    EXPECT_TRUE(m->RefreshCustomTargets());
    EXPECT_EQ(m->customTargetBufferB, a);
    renCustomTargetBuffer* afterSwap = m->customTargetBufferA;
    EXPECT_EQ(FloatAt(m->customTargetBufferA->data, 0), 42.0f);
    EXPECT_EQ(m->textureFrame, 3) << "no texture changed";
    // The target goes: the default texture takes its place, and the change is reported.
    CustomTargetRegistry_RemoveTarget(&target);
    // Here the result is true for the other reason, a changed texture. The frame mark falls from 3
    // to -1, which shows that the handles taken for frame 3 no longer match the table.
    EXPECT_TRUE(m->RefreshCustomTargets());
    EXPECT_EQ(m->textureTable[2], shared);
    EXPECT_EQ(m->textureFrame, -1);
    EXPECT_EQ(m->customTargetBufferA, afterSwap) << "no active target, no swap";
}

} // namespace
