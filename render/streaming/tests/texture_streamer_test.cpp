/*
 * Tests the texture streamer from slot bookkeeping up to whole loads. Records join slots by
 * content key, requests from lists or materials become wanted mips, and updates commit budget
 * pages, hand batches to the reader and show what has landed. Pages are taken back by decommit,
 * reduction, eviction and the retired sweep. Much of the state is set by hand, so a test can check
 * a single rule without loading anything; the tests that build GPU textures run on an initialized
 * device. Frame numbers drive the ageing rules, so the tests move the streaming frame themselves.
 */
#include "render/streaming/texture_streamer.h"

#include "core/memory/texture_page_pool.h"
#include "core/threads/tests/job_test_support.h"
#include "filesystem/tests/file_test_support.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_memory_pools.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/ren/materials/ren_material.h"
#include "render/streaming/material_mip_requests.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/textures/texture_server.h"
#include "shim/kdx/gpu_address.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kTextureStreamerPage = kStreamedTexPageBytes;
constexpr uint32_t kBudgetPages = 64;

class TextureStreamerTest : public testing::Test {
protected:
    void SetUp() override {
        // Starting at 100 leaves room to date a last use many frames back without going below
        // zero.
        renSetStreamingFrame(100);
        TexturePagePool_Init(&budget_, entries_, kBudgetPages);
        vm_.InitFreeList();
        streamer_ = std::make_unique<renTextureStreamer>(renStreamMemory{&vm_, &budget_});
    }
    void TearDown() override {
        // The streamer holds pointers to the budget and the address pool, so it goes while both
        // are still alive.
        streamer_.reset();
        // The update's plan makes the level-of-detail manager over the page pool of the moment:
        // it goes with the case, so a later one's manager takes that case's pool.
        renStreamedLodManager_Destroy();
        renSetStreamingFrame(0);
    }

    // A streamable record of `mips` mips whose k smallest need k pages, 2 base mips.
    renTexture* Record(uint64_t key, uint8_t mips = 10, uint32_t flags = kTexStreamed) {
        renTexture* t = textures_.AllocRecord();
        EXPECT_NE(t, nullptr);
        t->flags |= flags;
        t->contentKey = key;
        t->streamByte = 2;
        t->description.mipCount = mips;
        t->description.lastMip = static_cast<uint8_t>(mips - 1);
        // Entry k is the cost of k + 1 mips: three mips read entry 2 and need 3 pages. From entry
        // 11 on the cost stays at 12 pages.
        for (int k = 0; k < 16; ++k) t->pageTable[k] = static_cast<uint8_t>(std::min(k + 1, 12));
        t->dataSize = 12 * kTextureStreamerPage - 1000; // padded to 12 pages
        records_.push_back(t);
        return t;
    }
    // A failed add is reported but does not stop the test; the returned slot is then whatever the
    // record holds.
    renStreamedTex* Add(renTexture* record, bool character = false, bool raised = false) {
        EXPECT_TRUE(streamer_->AddTextureRecord(record, character, raised));
        return record->streamed;
    }

    renTextureServer textures_;
    TexturePagePool budget_{};
    uint32_t entries_[kBudgetPages];
    DxTextureVirtualMemoryPool vm_{64};
    std::unique_ptr<renTextureStreamer> streamer_;
    std::vector<renTexture*> records_;
};

TEST_F(TextureStreamerTest, SlotsComeFromTheStackAndRecordsOfOneKeyShareThem) {
    renStreamedTex* a = Add(Record(0x1111));
    renStreamedTex* b = Add(Record(0x2222));
    renStreamedTex* c = Add(Record(0x3333));
    EXPECT_EQ(streamer_->SlotIndex(a), 0);
    // After slot 0 the indices come from the top of the table downwards.
    EXPECT_EQ(streamer_->SlotIndex(b), 11263);
    EXPECT_EQ(streamer_->SlotIndex(c), 11262);
    EXPECT_EQ(a->ResidentCount(), 0) << "nothing streamed yet";
    // In the slot's own table entry 0 holds the count of base mips, and the page counts follow
    // from entry 1.
    EXPECT_EQ(a->pageTable[0], 2);

    // The same key joins the slot; key 0 names no entry and never shares.
    EXPECT_EQ(Add(Record(0x1111)), a);
    EXPECT_EQ(a->userCount, 2);
    EXPECT_EQ(streamer_->FindByKey(0x2222), b);
    renStreamedTex* zero1 = Add(Record(0));
    renStreamedTex* zero2 = Add(Record(0));
    EXPECT_NE(zero1, zero2);
    EXPECT_EQ(streamer_->FindByKey(0), nullptr);

    // Up to 32 records: the 33rd is refused and stays on its base mips.
    for (int i = 2; i < kStreamedTexMaxUsers; ++i) Add(Record(0x1111));
    renTexture* extra = Record(0x1111);
    EXPECT_FALSE(streamer_->AddTextureRecord(extra, false, false));
    EXPECT_EQ(extra->streamed, nullptr);
    EXPECT_EQ(a->userCount, kStreamedTexMaxUsers);
}

TEST_F(TextureStreamerTest, ASecondRecordShowsTheStreamedMipsAtOnce) {
    renTexture* first = Record(0x77);
    renStreamedTex* slot = Add(first);
    slot->gpu.firstResidentMip = 6; // mips 6..9 held and built
    slot->built = 1;
    // A width no real mip has, so it can be recognised when the second record takes over the
    // slot's texture.
    slot->gpu.width = 321;
    renTexture* second = Record(0x77);
    second->loadTime.width = 5;
    // A record shows its load-time texture until something streamed replaces it, so both start out
    // equal here.
    second->bound = second->loadTime;
    Add(second);
    EXPECT_EQ(second->bound.width, 321);
    EXPECT_EQ(second->bound.firstResidentMip, 6);

    // Leaving puts the package's own texture back.
    streamer_->RemoveTextureRecord(second);
    EXPECT_EQ(second->bound.width, 5);
    EXPECT_EQ(second->streamed, nullptr);
    EXPECT_EQ(slot->userCount, 1);
}

TEST_F(TextureStreamerTest, TheLastRecordRetiresOnlyASlotWithoutResidentMips) {
    renTexture* empty = Record(0x10);
    renStreamedTex* emptySlot = Add(empty);
    renTexture* holding = Record(0x20);
    renStreamedTex* holdingSlot = Add(holding);
    // Two mips, 8 and 9, count as resident. This slot has no pages committed, so the retired page
    // count below comes from the other one alone.
    holdingSlot->gpu.firstResidentMip = 8;
    ASSERT_EQ(streamer_->CommitForMips(emptySlot, 2), 2u); // a load that never landed

    streamer_->RemoveTextureRecord(empty);
    streamer_->RemoveTextureRecord(holding);
    EXPECT_TRUE(streamer_->IsRetired(emptySlot));
    EXPECT_FALSE(streamer_->IsRetired(holdingSlot)) << "kept for its key to come back";
    // The slot stays in the table under its key, but with no record left it asks for nothing.
    EXPECT_EQ(holdingSlot->wanted, 0);
    EXPECT_EQ(streamer_->FindByKey(0x20), holdingSlot);
    EXPECT_EQ(streamer_->GetRetiredPages(), 2u);

    // The sweep waits 3 frames from the slot's own last use, in either direction.
    const int32_t index = streamer_->SlotIndex(emptySlot);
    const int32_t freeBefore = streamer_->FreeCount();
    // Frame 102 is two after the last use at 100 and 98 is two before it; both are closer than
    // three.
    for (uint32_t frame : {102u, 98u}) {
        renSetStreamingFrame(frame);
        EXPECT_FALSE(streamer_->ReleaseRetired());
        EXPECT_TRUE(streamer_->IsRetired(emptySlot));
    }
    renSetStreamingFrame(103);
    EXPECT_TRUE(streamer_->ReleaseRetired());
    EXPECT_EQ(streamer_->Slots()[index].key, 0u);
    EXPECT_EQ(streamer_->GetRetiredPages(), 0u);
    EXPECT_EQ(budget_.count, kBudgetPages) << "the sweep gave the pages back";
    // A swept slot goes back to the free stack, which a slot that is only retired has not done
    // yet.
    EXPECT_EQ(streamer_->FreeCount(), freeBefore + 1);
    EXPECT_EQ(streamer_->FindByKey(0x10), nullptr);
}

TEST_F(TextureStreamerTest, AFullTableTakesBackOnlyASlotIdleForThreeFrames) {
    std::vector<renTexture*> all;
    // Distinct keys, so that no two records share and the table fills completely.
    for (int i = 0; i < kTexStreamSlotCount; ++i) all.push_back(Record(0x100000 + i));
    for (renTexture* r : all) ASSERT_TRUE(streamer_->AddTextureRecord(r, false, false));
    EXPECT_EQ(streamer_->FreeCount(), 0);
    renStreamedTex* leaving = all[5]->streamed;
    streamer_->RemoveTextureRecord(all[5]);

    renTexture* late = Record(0x42);
    renSetStreamingFrame(102);
    EXPECT_FALSE(streamer_->AddTextureRecord(late, false, false)) << "used 2 frames ago";
    renSetStreamingFrame(103);
    // No sweep was called: with the free stack empty, adding a record itself takes over a retired
    // slot that is old enough.
    ASSERT_TRUE(streamer_->AddTextureRecord(late, false, false));
    EXPECT_EQ(late->streamed, leaving);
    EXPECT_FALSE(streamer_->IsRetired(leaving));
    // The old key must stop leading to the slot, or a record with that key would join a texture
    // that is not its own.
    EXPECT_EQ(streamer_->FindByKey(0x100005), nullptr);
    EXPECT_EQ(streamer_->FindByKey(0x42), leaving);
    // The list still contains the record removed earlier, so removing one without a slot has to be
    // accepted.
    for (renTexture* r : all) streamer_->RemoveTextureRecord(r);
}

TEST_F(TextureStreamerTest, SetWantedReplacesOncePerFrameAndAppliesTheBiasOnce) {
    struct Call {
        uint32_t frame;
        int32_t mips;
    };
    struct Case {
        const char* what;
        int32_t bias;
        uint32_t recordFlags;
        uint8_t mipCount;
        uint8_t firstResident; // 10: nothing
        std::vector<Call> calls;
        int32_t wanted;
        float priority;
    };
    // The expected priority is 16 less the wanted mips not yet resident, less 50 for high priority
    // or 100 for top priority. With first resident mip 7 of 10, three mips are held, so wanting 5
    // leaves 2 missing: 16 - 50 - 2. With bias +2 a request for 10 becomes 12 and is cut to 11.
    // With bias +1, two requests for 3 in one frame end at 5: 3 + 1, then one more on the second
    // request.
    const std::vector<Case> cases = {
        {"the frame's first request replaces, later ones raise",
         0,
         0,
         10,
         10,
         {{100, 3}, {100, 5}},
         5,
         16 - 5},
        {"the next frame's first request replaces", 0, 0, 10, 10, {{100, 5}, {101, 2}}, 2, 16 - 2},
        {"at most 16", 0, kTexTopPriority, 10, 10, {{100, 20}}, 16, -84 - 16},
        {"at bias 0 at most the chain", 0, 0, 10, 10, {{100, 14}}, 10, 16 - 10},
        {"bias -2 takes 1 mip to 0", -2, 0, 10, 10, {{100, 1}}, 0, 16},
        {"bias +2 may ask one mip beyond the chain", 2, 0, 10, 10, {{100, 10}}, 11, 16 - 11},
        {"bias +1 at the frame's second request too", 1, 0, 10, 10, {{100, 3}, {100, 3}}, 5, 16 - 5},
        {"top priority ignores the bias", 2, kTexTopPriority, 10, 10, {{100, 4}}, 4, -84 - 4},
        {"high priority, resident mips count", 0, kTexHighPriority, 10, 7, {{100, 5}}, 5, 16 - 50 - 2},
        {"a forced record ignores the bias", -2, kTexForced, 10, 10, {{100, 3}}, 3, 16 - 3},
    };
    uint64_t key = 0x5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        streamer_->SetBias(c.bias);
        // A new key per case gives each its own slot, so no wanted count or priority carries over.
        renTexture* r = Record(++key, c.mipCount, kTexStreamed | c.recordFlags);
        renStreamedTex* slot = Add(r);
        slot->gpu.firstResidentMip = c.firstResident;
        // The record's flags were set directly, so the slot's forced state is brought up to date
        // before the requests rely on it.
        slot->RefreshForced();
        for (const Call& call : c.calls) {
            renSetStreamingFrame(call.frame);
            streamer_->SetWanted(slot, call.mips);
        }
        EXPECT_EQ(slot->wanted, c.wanted);
        // Small whole numbers are exact in a half float, so the comparison needs no tolerance.
        EXPECT_EQ(HalfToFloat(slot->priority), c.priority);
    }
    // A level resource package lowers the priority by 5.
    streamer_->SetBias(0);
    renStreamedTex* raised = Add(Record(++key), false, true);
    streamer_->SetWanted(raised, 3);
    EXPECT_EQ(HalfToFloat(raised->priority), 16 - 5 - 3);
    EXPECT_EQ(HalfToFloat(kStreamPriorityDefault), HalfToFloat(0x3BFF));
    // 0x3BFF is the largest half below 1: 0.5 * (1 + 1023 / 1024) = 0.99951.
    EXPECT_NEAR(HalfToFloat(kStreamPriorityDefault), 0.99951f, 1e-5f);
}

TEST_F(TextureStreamerTest, RequestWordsAreWholeAndProcessedByTheirRules) {
    renTexture* r = Record(0x900);
    const uint64_t word = renStreamRequest_Make(r, 40, true);
    EXPECT_EQ(word >> 56, 0u) << "no stale top byte";
    EXPECT_EQ(renStreamRequest_Record(word), r);
    // 40 does not fit the mip field. It saturates at 31; dropping the high bits instead would have
    // left 40 - 32 = 8.
    EXPECT_EQ(renStreamRequest_Mips(word), 31u);
    EXPECT_TRUE(renStreamRequest_Forced(word));
    // A full request asks for 16 mips and is always forced.
    const uint64_t full = renStreamRequest_MakeFull(r);
    EXPECT_EQ(renStreamRequest_Mips(full), 16u);
    EXPECT_TRUE(renStreamRequest_Forced(full));

    renStreamedTex* slot = Add(r);
    renTexture* plain = Record(0x901, 10, 0); // not streamable
    Add(plain);
    renTexture* retiredRecord = Record(0x902);
    renStreamedTex* retiredSlot = Add(retiredRecord);
    // Two records share the key, so the slot retires only when the second one leaves.
    renTexture* other = Record(0x902);
    Add(other);
    streamer_->RemoveTextureRecord(retiredRecord);
    streamer_->RemoveTextureRecord(other);
    ASSERT_TRUE(streamer_->IsRetired(retiredSlot));

    const uint64_t words[] = {
        renStreamRequest_Make(r, 2, false),           // the base covers it, nothing streamed: no change
        renStreamRequest_Make(plain, 6, false),       // not streamable
        renStreamRequest_Make(other, 6, false),       // no slot any more
        renStreamRequest_Make(retiredRecord, 6, true) // slot retired
    };
    streamer_->ProcessRequests(words, 4);
    // 1 is what a new slot starts with, so an ignored request has to leave it there.
    EXPECT_EQ(slot->wanted, 1);
    EXPECT_FALSE(streamer_->IsRequested(slot));
    EXPECT_EQ(plain->streamed->wanted, 1);

    renSetStreamingFrame(105);
    // The same two mips were ignored above because the base covers them; the forced bit makes them
    // count.
    const uint64_t forced = renStreamRequest_Make(r, 2, true);
    streamer_->ProcessRequests(&forced, 1);
    EXPECT_TRUE(streamer_->IsRequested(slot));
    EXPECT_EQ(slot->wanted, 2);
    EXPECT_NE(r->flags & kTexForced, 0u) << "sticky on the record";
    EXPECT_NE(slot->flags & kStexForced, 0u);
    EXPECT_EQ(r->lastUseFrame, 105u);

    // The list drops what does not fit and keeps its count at the capacity.
    renStreamRequestList& list = renStreamRequests();
    list.Reset();
    // The same record may be listed many times; entries are not merged on the way in, so the list
    // fills to its capacity.
    for (int i = 0; i < kTexStreamSlotCount; ++i) ASSERT_TRUE(list.Add(r, 3, false));
    EXPECT_FALSE(list.Add(r, 3, false));
    EXPECT_EQ(list.Count(), kTexStreamSlotCount);
    list.Reset();
}

TEST_F(TextureStreamerTest, DecayTakesOneMipPerUpdateOverEightSlices) {
    std::vector<renStreamedTex*> slots;
    // More slots than slices, so at least one slice has to handle several of them.
    for (int i = 0; i < 11; ++i) {
        slots.push_back(Add(Record(0x700 + i), i == 3));
        slots.back()->wanted = 4;
    }
    renTexture* forcedRecord = Record(0x7FF, 10, kTexStreamed | kTexForced);
    renStreamedTex* forced = Add(forcedRecord);
    forced->RefreshForced();
    forced->wanted = 9;
    renSetStreamingFrame(120);
    // One pass over the eight slices makes a full round, in which each slot loses one mip.
    for (int s = 0; s < kTexStreamDecaySlices; ++s) streamer_->DecayWanted(s);
    for (renStreamedTex* t : slots) {
        EXPECT_EQ(t->wanted, 3) << "every slot in exactly one slice";
        EXPECT_EQ(t->lastUse, 120u);
    }
    EXPECT_EQ(forced->wanted, 9);
    // A forced slot keeps its wanted count but still has its last use stamped.
    EXPECT_EQ(forced->lastUse, 120u);

    // In pause-menu streaming only character textures decay.
    streamer_->SetMode(1);
    for (int s = 0; s < kTexStreamDecaySlices; ++s) streamer_->DecayWanted(s);
    EXPECT_EQ(slots[3]->wanted, 2);
    EXPECT_EQ(slots[4]->wanted, 3);
}

TEST_F(TextureStreamerTest, CommitsAndDecommitsMoveBudgetPagesExactly) {
    renTexture* r = Record(0xABC);
    renStreamedTex* slot = Add(r);
    EXPECT_EQ(slot->PagesFor(0), 0u) << "entry 0 is the base mip count, not pages";
    EXPECT_EQ(slot->PagesFor(20), slot->pageTable[16]);
    EXPECT_EQ(streamer_->CommitForMips(slot, 0), 0u);
    EXPECT_EQ(budget_.count, kBudgetPages);

    EXPECT_EQ(streamer_->CommitForMips(slot, 3), 3u);
    ASSERT_NE(slot->memory, nullptr);
    // The address range for all 12 pages is reserved by the first commit, although only 3 pages
    // are backed.
    EXPECT_EQ(slot->reservedPages, 12u);
    EXPECT_EQ(slot->reservedBytes, 12ull * kTextureStreamerPage) << "padded to whole pages";
    EXPECT_EQ(budget_.count, kBudgetPages - 3);
    // The reservation is 12 pages and 3 are committed, so the committed part begins at page 12 - 3
    // = 9.
    EXPECT_EQ(slot->CommittedBegin(), slot->memory + 9ull * kTextureStreamerPage) << "from the small-mip end";
    // Writes the first and the last committed byte; a page missing at either end would fault here.
    slot->CommittedBegin()[0] = 1; // committed and writable
    slot->memory[12ull * kTextureStreamerPage - 1] = 2;

    // Two mips need fewer pages than are held. The call reports the three in place, and the budget
    // does not move.
    EXPECT_EQ(streamer_->CommitForMips(slot, 2), 3u) << "never shrinks";
    EXPECT_EQ(streamer_->CommitForMips(slot, 7), 7u);
    EXPECT_EQ(budget_.count, kBudgetPages - 7);
    EXPECT_EQ(streamer_->UsedStreamingBytes(), 7ull * kTextureStreamerPage);
    EXPECT_EQ(streamer_->TotalStreamingBytes(), uint64_t{kBudgetPages} * kTextureStreamerPage);
    // Set by hand, as nothing was loaded: 10 - 3 = 7 mips match the seven pages.
    slot->gpu.firstResidentMip = 3; // 7 mips held

    // Returns the pages given back, 7 - 4 = 3. The first resident mip moves along to 10 - 4 = 6,
    // so the slot never claims mips whose pages are gone.
    EXPECT_EQ(streamer_->DecommitToMips(slot, 4), 3u);
    EXPECT_EQ(slot->committedPages, 4u);
    EXPECT_EQ(slot->gpu.firstResidentMip, 6);
    EXPECT_EQ(budget_.count, kBudgetPages - 4);

    EXPECT_EQ(streamer_->DecommitToMips(slot, 0), 4u);
    EXPECT_EQ(slot->memory, nullptr) << "the reservation goes with the last page";
    EXPECT_EQ(budget_.count, kBudgetPages);

    // Pages committed for a load that never landed still come back.
    EXPECT_EQ(streamer_->CommitForMips(slot, 5), 5u);
    EXPECT_EQ(streamer_->DecommitToMips(slot, 0), 5u);
    EXPECT_EQ(budget_.count, kBudgetPages);
    EXPECT_EQ(vm_.GetStats().slotsInUse, 0u);

    // More than the budget holds commits nothing rather than wrapping its count.
    budget_.count = 2;
    EXPECT_EQ(streamer_->CommitForMips(slot, 5), 0u);
    EXPECT_EQ(budget_.count, 2u);
    budget_.count = kBudgetPages;
    streamer_->DecommitToMips(slot, 0);
}

TEST_F(TextureStreamerTest, FadesKeepTheVisibleLevelWhenTheTargetMoves) {
    renStreamedTex* slot = Add(Record(0xFADE));
    // The arguments count mips held and the fade runs between mip indices: 10 - 2 = 8 and 10 - 4 =
    // 6.
    slot->SetFadeTarget(2, 4); // from mip 8 to mip 6
    EXPECT_EQ(slot->gpu.fadeFromMip, 8);
    EXPECT_EQ(slot->gpu.fadeToMip, 6);
    EXPECT_EQ(slot->FadeFraction(), 0.0f);
    EXPECT_TRUE(slot->AdvanceFade(0.5f));
    // Halfway from 8 to 6 is level 7. Whatever end points the new target sets, the blend has to
    // come out at 7 again or the texture would visibly jump.
    const float visible = 8 + (6 - 8) * slot->FadeFraction(); // 7
    slot->SetFadeTarget(4, 6);                                // now to mip 4
    const float after =
        slot->gpu.fadeFromMip + (slot->gpu.fadeToMip - slot->gpu.fadeFromMip) * slot->FadeFraction();
    EXPECT_NEAR(after, visible, 0.01f);
    // AdvanceFade returns false once the fade is complete, which ends the loop.
    while (slot->AdvanceFade(0.25f)) {
    }
    EXPECT_EQ(slot->FadeFraction(), 1.0f);
    slot->ClampFade(0);
    EXPECT_EQ(slot->FadeFraction(), 1.0f);
}

class StreamedTexGpuTest : public dxtest::DxTest {};

// Eight pages of budget and reservations.
struct SmallStreamMemory {
    TexturePagePool budget{};
    uint32_t entries[8];
    DxTextureVirtualMemoryPool vm{8};
    SmallStreamMemory() {
        TexturePagePool_Init(&budget, entries, 8);
        vm.InitFreeList();
    }
    // Hands out pointers into this object, so it has to outlive any streamer or slot that uses
    // them.
    renStreamMemory Memory() { return {&vm, &budget}; }
};

TEST_F(StreamedTexGpuTest, TheGpuTextureIsBuiltOverTheResidentMipsAndTheOldOneKept) {
    ASSERT_TRUE(DxInitialize(64, 64));
    {
        // The inner scope ends the server and its textures before the device shuts down.
        renTextureServer textures;
        SmallStreamMemory small;
        const renStreamMemory memory = small.Memory();
        TexturePagePool& budget = small.budget;

        // A 64 x 64 RGBA8 chain of 7 mips in one page.
        kdx::Tlx::Texture descriptor;
        ASSERT_EQ(descriptor.initAs2d(64, 64, 7, kdx::Tlx::DataFormat{DxPixelDataFormat(kPixelRGBA8)},
                                      kdx::Tlx::kTileModeDisplay_LinearAligned, kdx::Tlx::kNumFragments1),
                  0);
        renTexture* record = textures.AllocRecord();
        // The texture descriptor sits in the record's platform bytes, right behind the prefix.
        std::memcpy(record->platform + sizeof(TexturePlatformPrefix), &descriptor, sizeof descriptor);
        record->dataSize = static_cast<uint32_t>(descriptor.getSizeAlign().m_size);
        record->description.mipCount = 7;
        record->description.lastMip = 6;
        // The whole chain fits one page, so committing for three mips already covers all seven.
        for (uint8_t& pages : record->pageTable) pages = 1;

        renStreamedTex slot;
        slot.Reset();
        // The slot takes its chain, page table and descriptor from its first user, so a user has
        // to be added before the init.
        slot.AddUser(record);
        slot.InitFromFirstUser();
        EXPECT_FALSE(slot.RebuildGpuTexture()) << "nothing resident";
        ASSERT_EQ(slot.CommitForMips(3, memory), 1u);
        // Gives the page known contents before a texture is built over it.
        std::memset(slot.CommittedBegin(), 0x7F, kStreamedTexPageBytes);
        slot.gpu.firstResidentMip = 4;
        ASSERT_TRUE(slot.RebuildGpuTexture());
        EXPECT_NE(slot.gpu.srv, nullptr);
        EXPECT_EQ(slot.built, 1);
        // Mip 4 of a 64 wide chain is 64 >> 4 = 4 texels wide.
        EXPECT_EQ(slot.gpu.width, 4) << "the objects start at the first resident mip";
        EXPECT_EQ(slot.gpu.mipCount, 7) << "the description keeps the chain";
        EXPECT_EQ(slot.gpu.firstResidentMip, 4);
        EXPECT_EQ(slot.gpu.lastMip, 6);

        // Mip 1 is 32 wide. No further commit is needed, as the page is already there.
        slot.gpu.firstResidentMip = 1;
        ASSERT_TRUE(slot.RebuildGpuTexture());
        EXPECT_NE(slot.previous.srv, nullptr) << "kept while the records still sample it";
        EXPECT_EQ(slot.gpu.width, 32);
        // The old texture stays until this call, and in the real update the records have moved to
        // the new one by then.
        slot.ReleasePreviousTexture();
        EXPECT_EQ(slot.previous.srv, nullptr);
        slot.DecommitToMips(0, memory);
        EXPECT_EQ(slot.memory, nullptr);
        EXPECT_EQ(slot.built, 0);
        EXPECT_EQ(budget.count, 8u);
        textures.ReleaseAll();
    }
    DxShutdown();
}

// A streamed texture taken from nothing to its whole chain by the update: one request, the
// planner's batch through the reader from a real pack file (two contiguous chunks: one read,
// two decodes), then the next update builds and shows it. A pack that cannot be opened gives
// every page back and leaves the base showing.
TEST_F(StreamedTexGpuTest, AnUpdateStreamsATextureFromItsPackAndAFailedOneGivesItsPagesBack) {
    ASSERT_TRUE(DxInitialize(64, 64));
    filetest::TempFolder root;
    // Set ahead of the start so that the file system starts with the temporary folder in its
    // environment.
    setenv("PUB_PATH", root.Path().c_str(), 1);
    sysStartFileSystem();
    {
        renSetStreamingFrame(50);
        renTextureServer textures;
        SmallStreamMemory small;
        TexturePagePool& budget = small.budget;
        auto streamer = std::make_unique<renTextureStreamer>(small.Memory());
        ASSERT_TRUE(streamer->StartWorker());
        streamer->SetLodWaiting([] { return false; });

        kdx::Tlx::Texture d;
        ASSERT_EQ(d.initAs2d(64, 64, 7, kdx::Tlx::DataFormat{DxPixelDataFormat(kPixelRGBA8)},
                             kdx::Tlx::kTileModeDisplay_LinearAligned, kdx::Tlx::kNumFragments1),
                  0);
        const auto total = static_cast<uint32_t>(d.getSizeAlign().m_size);
        uint64_t off2 = 0, size2 = 0;
        kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(&off2, &size2, &d, 2, 0);
        // Chunk A: mips 2..6 (5 from the end), level 4; chunk B: mips 0..1, level 6.
        auto chunk = [](uint8_t fromEnd, uint8_t count, const uint8_t* mips, uint32_t bytes) {
            std::vector<uint8_t> c(64, 0);
            // Five words fill bytes 0 to 19: a 12-byte record naming the data area at 64, then the
            // type and data offset of the mips record. Its from-end, slice and count bytes follow
            // at 20 to 22, and the end record sits at 28.
            const uint32_t head[] = {kTexChunkA, 64, 0, kTexChunkMips, 0};
            std::memcpy(c.data(), head, sizeof head);
            c[20] = fromEnd;
            c[21] = 0;
            c[22] = count;
            const uint32_t end = kTexChunkEnd;
            std::memcpy(c.data() + 28, &end, 4); // the mip record is 16 bytes
            c.insert(c.end(), mips, mips + bytes);
            // Pack records give offsets in units of 16 bytes, so each chunk is padded for the next
            // one to start on such a boundary.
            c.resize((c.size() + 15) / 16 * 16, 0);
            return c;
        };
        std::vector<uint8_t> image(total);
        for (uint32_t i = 0; i < total; ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
        const std::vector<uint8_t> a = chunk(5, 5, image.data() + off2, total - static_cast<uint32_t>(off2));
        const std::vector<uint8_t> b = chunk(7, 2, image.data(), static_cast<uint32_t>(off2));
        std::string pack(a.begin(), a.end());
        pack.append(b.begin(), b.end());
        filetest::WriteBytes(root / "p.texpack", pack);
        // The path and size callbacks are lambdas without captures, so what they return has to
        // live in static storage.
        static std::string packPath;
        packPath = root / "p.texpack";
        static uint64_t packBytes;
        packBytes = pack.size();
        streamer->SetPackPaths([](uint16_t toc, char* path, int32_t capacity) {
            if (toc != 0) return false;
            std::snprintf(path, static_cast<size_t>(capacity), "%s", packPath.c_str());
            return true;
        });
        streamer->SetPackSizes({[](void*, uint16_t) { return packBytes; }, nullptr});

        TexPackRecord recs[2] = {};
        recs[0].offset16 = 0;
        recs[0].size = static_cast<uint32_t>(a.size());
        recs[0].level = 4;
        // Chunk B starts right behind chunk A, which is what lets the planner join both into one
        // read.
        recs[1].offset16 = static_cast<uint32_t>(a.size() / 16);
        recs[1].size = static_cast<uint32_t>(b.size());
        recs[1].level = 6;
        // The pack entry points at the record of the small mips, and that one links to the record
        // of the large ones.
        recs[0].next = reinterpret_cast<uint64_t>(&recs[1]);
        TexPackEntry entry{0, 0x1234, reinterpret_cast<uint64_t>(&recs[0])};

        auto makeRecord = [&](uint64_t key) {
            renTexture* r = textures.AllocRecord();
            std::memcpy(r->platform + sizeof(TexturePlatformPrefix), &d, sizeof d);
            r->flags |= kTexStreamed;
            r->contentKey = key;
            r->streamByte = 2;
            r->dataSize = total;
            r->description.mipCount = 7;
            r->description.lastMip = 6;
            for (uint8_t& pages : r->pageTable) pages = 1;
            r->packEntry = &entry;
            // Width 1 identifies the base texture, so the tests can tell whether a record shows it
            // or the streamed chain.
            r->loadTime.width = 1; // the base, as the package made it
            r->bound = r->loadTime;
            EXPECT_TRUE(streamer->AddTextureRecord(r, false, false));
            return r;
        };
        renTexture* record = makeRecord(0x1234);
        renStreamedTex* slot = record->streamed;
        const uint64_t request = renStreamRequest_Make(record, 7, false);

        streamer->Update(&request, 1);
        EXPECT_FALSE(streamer->idle) << "a batch was handed over";
        EXPECT_EQ(budget.count, 7u) << "the page for seven mips is committed before the read";
        while (!streamer->Reader().IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A finished load is only picked up by the next update, which builds the texture and
        // points the record at it.
        streamer->Update(nullptr, 0);
        EXPECT_EQ(streamer->LoadsDone(), 1u);
        EXPECT_EQ(slot->ResidentCount(), 7);
        EXPECT_EQ(slot->built, 1);
        // What the reader's de-tiling makes of the two chunks' mips.
        std::vector<uint8_t> expected(total, 0);
        // The expected image is made from the same source bytes, one call per chunk, because a
        // tiled texture need not match the linear mip data.
        ASSERT_TRUE(renTexStream_DetileMips(expected.data(), image.data() + off2, 2, 6, d));
        ASSERT_TRUE(renTexStream_DetileMips(expected.data(), image.data(), 0, 1, d));
        EXPECT_EQ(std::memcmp(slot->memory, expected.data(), total), 0) << "both chunks landed in place";
        EXPECT_NE(record->bound.srv, nullptr);
        EXPECT_EQ(record->bound.width, 64) << "the record samples the streamed chain";
        EXPECT_FALSE(streamer->IsInFlight(slot));

        // The same texture from a pack that is not there.
        renTexture* lost = makeRecord(0x5678);
        streamer->SetPackPaths([](uint16_t, char* path, int32_t capacity) {
            std::snprintf(path, static_cast<size_t>(capacity), "%s.missing", packPath.c_str());
            return true;
        });
        const uint64_t again = renStreamRequest_Make(lost, 7, false);
        streamer->Update(&again, 1);
        // The first texture keeps its page and the new load takes another: 8 - 1 - 1 = 6.
        EXPECT_EQ(budget.count, 6u);
        while (!streamer->Reader().IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        streamer->Update(nullptr, 0);
        EXPECT_EQ(budget.count, 7u) << "every page of the failed load came back";
        EXPECT_EQ(lost->streamed->memory, nullptr);
        EXPECT_EQ(lost->bound.width, 1) << "its record shows the base";
        // A failed load is not counted as done.
        EXPECT_EQ(streamer->LoadsDone(), 1u);
        // The streamer goes before the records it points to, and both before the file system and
        // the device shut down.
        streamer.reset();
        textures.ReleaseAll();
        renSetStreamingFrame(0);
    }
    sysStopFileSystem();
    unsetenv("PUB_PATH");
    DxShutdown();
}

} // namespace

namespace {

// A slot of `record` holding its `resident` smallest mips (one page each).
renStreamedTex* Hold(renTextureStreamer& s, renTexture* record, int32_t resident) {
    // Commits real pages first, then writes the bookkeeping a finished load would leave. With last
    // mip 9 and six mips the first resident one is 9 + 1 - 6 = 4. The record has to be added
    // already and its mips must cost one page each.
    renStreamedTex* slot = record->streamed;
    EXPECT_EQ(s.CommitForMips(slot, resident), static_cast<uint32_t>(resident));
    slot->gpu.firstResidentMip = static_cast<uint8_t>(slot->gpu.lastMip + 1 - resident);
    slot->resident = static_cast<uint8_t>(resident);
    slot->wanted = static_cast<uint8_t>(resident);
    return slot;
}

uint64_t g_clockUs = 0;
// Reads as a clock in microseconds that moves by itself, so a time limit runs out after a known
// number of looks and not by real time.
uint64_t TickingClock() {
    return g_clockUs += 1000; // every look costs a millisecond
}

} // namespace

TEST_F(TextureStreamerTest, ReductionRetiresWhatIsInUseAndDecommitsWhatIsNot) {
    struct Case {
        const char* what;
        uint32_t age;
        bool forced;
        int32_t keep;
        // Freed pages are back in the budget when the call returns; pending ones stay committed
        // until the retired slot is swept.
        uint32_t freed, pending;
        bool retired;
        uint32_t committed;
    };
    // A slot used less than 3 frames ago or forced is retired with its pages pending: holding 6
    // and keeping 4 leaves 2 pending. An idle one gives the pages back at once. Keeping only the 2
    // base mips frees all 6, because the base is shown from the record's own texture.
    const Case cases[] = {
        {"used now, to 0: base at once, pages later", 0, false, 0, 0, 6, true, 6},
        {"used 1 frame ago, to 4", 1, false, 4, 0, 2, true, 6},
        {"forced, idle, to 4", 5, true, 4, 0, 2, true, 6},
        {"idle 3 frames, to 4: decommitted now", 3, false, 4, 2, 0, false, 4},
        {"idle, to the base count 2: every streamed mip goes", 3, false, 2, 6, 0, false, 0},
        {"idle, to more than it holds", 3, false, 8, 0, 0, false, 6},
    };
    uint64_t key = 0x500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renTexture* r = Record(++key);
        renStreamedTex* slot = Add(r);
        // The cases do not clean up after themselves. The six slots end with 6 + 6 + 6 + 4 + 0 + 6
        // = 28 pages, which the budget of 64 can carry.
        Hold(*streamer_, r, 6);
        r->lastUseFrame = renStreamingFrame() - c.age;
        if (c.forced) slot->flags |= kStexForced;
        const uint32_t before = budget_.count;
        // 99 is no valid result here, so the test notices if either output is left unwritten.
        uint32_t freed = 99, pending = 99;
        streamer_->ReduceTexture(&freed, slot, c.keep, &pending);
        EXPECT_EQ(freed, c.freed);
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(streamer_->IsRetired(slot), c.retired);
        EXPECT_EQ(slot->committedPages, c.committed);
        EXPECT_EQ(budget_.count, before + c.freed) << "the budget moves by exactly what was freed";
        if (c.committed == 0) EXPECT_EQ(slot->memory, nullptr);
        if (c.keep == 0 || c.committed == 0) EXPECT_EQ(slot->wanted, 0);
    }
}

TEST_F(TextureStreamerTest, CandidatesAreRequestedSlotsShortOfTheirWantedMipsAndNotRetired) {
    // Requested: one short of its wanted mips, one holding them, one short but retired.
    renTexture* records[] = {Record(0x601), Record(0x602), Record(0x603)};
    renStreamedTex* slots[3];
    for (int i = 0; i < 3; ++i) {
        slots[i] = Add(records[i]);
        Hold(*streamer_, records[i], 4);
        const int32_t index = streamer_->SlotIndex(slots[i]);
        // The requested set has one bit per slot in 64-bit words: slot 11263 is bit 63 of word
        // 175.
        streamer_->RequestedWords()[index >> 6] |= uint64_t{1} << (index & 63);
    }
    records[2]->lastUseFrame = renStreamingFrame(); // in use: cut and retired
    uint32_t freed = 0, pending = 0;
    streamer_->ReduceTexture(&freed, slots[2], 3, &pending);
    ASSERT_TRUE(streamer_->IsRetired(slots[2]));
    // Set after the cut, so slot 2 is short of mips just like slot 0 and only its retired state
    // keeps it out. Slot 1 wants the 4 mips it holds.
    slots[0]->wanted = slots[2]->wanted = 8;
    uint16_t out[4] = {};
    ASSERT_EQ(streamer_->CollectCandidates(out, 4), 1);
    EXPECT_EQ(out[0], streamer_->SlotIndex(slots[0]));
}

TEST_F(TextureStreamerTest, EvictionOrderPutsMuchOlderFirstThenTheRules) {
    auto entry = [](uint32_t age, bool noRecords, bool needed, int32_t excess, int32_t aboveBase) {
        renEvictEntry e{};
        e.age = age;
        e.noRecords = noRecords;
        e.neededPools = needed;
        e.excess = excess;
        e.aboveBase = aboveBase;
        return e;
    };
    struct Case {
        const char* what;
        renEvictEntry better, worse;
    };
    // Each pair lets the worse entry win on the rules further down, so a case passes only if the
    // rules apply in this order.
    const Case cases[] = {
        {"30 frames older wins over everything", entry(40, false, false, 0, 9), entry(10, true, true, 9, 0)},
        {"29 frames apart: no records first", entry(10, true, false, 0, 0), entry(39, false, true, 9, 0)},
        {"then the needed pools", entry(10, false, true, 0, 0), entry(12, false, false, 5, 0)},
        {"then the larger excess", entry(10, false, true, 3, 5), entry(12, false, true, 2, 0)},
        {"then the smaller wanted - base", entry(10, false, true, 3, 1), entry(12, false, true, 3, 2)},
        {"then the older", entry(12, false, true, 3, 1), entry(10, false, true, 3, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(renEvictEntry_Better(c.better, c.worse));
        // Checked the other way round too, since a sort needs a strict order.
        EXPECT_FALSE(renEvictEntry_Better(c.worse, c.better));
    }
}

TEST_F(TextureStreamerTest, RankingSkipsOnePageSlotsKeeps24AndStopsOnItsClock) {
    std::vector<renStreamedTex*> slots;
    for (int i = 0; i < 30; ++i) {
        renTexture* r = Record(0x900 + i);
        Add(r);
        // Slot 0 holds a single page and the others two, 1 + 29 * 2 = 59 pages in all, which stays
        // within the budget.
        slots.push_back(Hold(*streamer_, r, i == 0 ? 1 : 2));
        // The ages run from 0 to 29, so no two slots are the 30 frames apart that would override
        // the other rules.
        r->lastUseFrame = renStreamingFrame() - static_cast<uint32_t>(i); // later ones older
    }
    renEvictEntry list[kTexEvictEntries];
    const renPageVector lots{{0, 0, 1000}};
    const int32_t n = streamer_->RankForEviction(list, lots, 1.0);
    ASSERT_EQ(n, kTexEvictEntries);
    for (int32_t i = 0; i < n; ++i) EXPECT_NE(list[i].slot, streamer_->SlotIndex(slots[0])) << "one page";
    for (int32_t i = 1; i < n; ++i) EXPECT_GE(list[i - 1].age, list[i].age) << "older first at equal rules";
    EXPECT_EQ(list[0].slot, streamer_->SlotIndex(slots[29]));
    // From slot 29 down to slot 6 makes 24 entries; the younger slots 1 to 5 drop out.
    EXPECT_EQ(list[23].slot, streamer_->SlotIndex(slots[6])) << "the 24 oldest of 29";

    // A need the first entries cover still fills 24; a clock that runs out stops early.
    streamer_->SetClock(&TickingClock);
    // The limit is half a millisecond and one look costs a whole one, so the first check inside
    // the loop already ends the ranking.
    EXPECT_EQ(streamer_->RankForEviction(list, lots, 0.0005), 14)
        << "the first look, before the 16th slot, finds 1 ms gone: slots 1-14 ranked";
    EXPECT_EQ(streamer_->RankForEviction(list, renPageVector{{0, 0, 0}}, 1.0), 0) << "no need, no candidates";
    streamer_->SetClock(nullptr);

    struct Budget {
        double used, seconds;
    };
    // With nothing used the budget is a 60th of a second. Once the 30th is used up, or only 0.1 ms
    // of it is left, the budget is 1/3000 s, so eviction still gets a little time in a late frame.
    for (const Budget& b : {Budget{0, 1.0 / 60}, Budget{1.0 / 30, 1.0 / 3000}, Budget{0.05, 1.0 / 3000},
                            Budget{1.0 / 30 - 0.0001, 1.0 / 3000}})
        EXPECT_DOUBLE_EQ(renTextureStreamer::EvictionBudget(b.used), b.seconds) << b.used;
}

TEST_F(TextureStreamerTest, EvictForPagesTakesTopMipsUntilTheNeedIsMet) {
    renTexture* idle = Record(0xA01);
    Add(idle);
    renStreamedTex* a = Hold(*streamer_, idle, 6);
    // 50 frames against 0 puts the idle slot ahead of the busy one in the ranking.
    idle->lastUseFrame = renStreamingFrame() - 50;
    renTexture* busy = Record(0xA02);
    Add(busy);
    renStreamedTex* b = Hold(*streamer_, busy, 6);
    busy->lastUseFrame = renStreamingFrame();

    renPageVector freed{}, pending{};
    const uint32_t before = budget_.count;
    streamer_->EvictForPages(&freed, renPageVector{{0, 0, 3}}, &pending, 0.0);
    // One mip a pass from each, in rank order: a, b, a.
    EXPECT_EQ(a->committedPages, 4u);
    EXPECT_EQ(freed.pages[2], 2);
    EXPECT_EQ(pending.pages[2], 1) << "the texture in use gives its page back later";
    EXPECT_TRUE(streamer_->IsRetired(b));
    EXPECT_EQ(b->wanted, 5);
    // Two pages came back now. The third part of the need is the pending page, which counts
    // towards it without being in the budget yet.
    EXPECT_EQ(budget_.count, before + 2);
}

TEST_F(TextureStreamerTest, QualitySetsTheBiasAndTheAllowance) {
    struct Case {
        int32_t level;
        uint32_t mib, total;
        int32_t bias;
        uint32_t allowance;
    };
    // At 4,096 MiB the levels get 5/8, 1/2, 5/16, about 5/24 and none of the 10,000 pages. Below
    // that the distance from 3.5 GiB (14,336 pages) counts: 22,288 * 5/16 = 6,965 less the 6,144
    // missing gives 821, and 7,136 / 2 plus 864 extra gives 4,432.
    const Case cases[] = {
        {0, 4096, 10000, -2, 6250},
        {1, 4096, 10000, -1, 5000},
        {2, 4096, 10000, 0, 3125},
        {3, 4096, 10000, 1, 2084},
        {4, 4096, 10000, 2, 0},
        {2, 2047, 16144, 0, 821},  // 2,048 MiB: 8,192 pages, 6,144 short of 3.5 GiB, h = 22,288
        {0, 8192, 2000, -2, 1250}, // h below 4,096: not capped
        {1, 3800, 8000, -1, 4432}, // 15,200 pages: 864 extra, h = 7,136
        {1, 4000, 2000, -1, 336},  // 1,664 extra over h = 336: capped at h
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " at " << c.mib << " MiB");
        const renTexQuality q = renTexQuality_For(c.level, c.mib, c.total);
        EXPECT_EQ(q.bias, c.bias);
        EXPECT_EQ(q.allowance, c.allowance);
    }
    // The spare count follows the free pages below the allowance.
    streamer_->SetDedicatedMemory([] { return 16384u; });
    // The level takes effect in the update that follows, where the bias and the allowance are
    // worked out.
    streamer_->SetQuality(0);
    streamer_->Update(nullptr, 0);
    EXPECT_EQ(streamer_->Bias(), -2);
    EXPECT_EQ(streamer_->SparePages(), int64_t{std::min<uint32_t>(budget_.count, streamer_->Allowance())});
    streamer_->SetDedicatedMemory(nullptr);
}

TEST_F(TextureStreamerTest, PauseModeTrimsAtMost160MiBAndLeavingWantsEveryForcedMip) {
    // Five textures of 200 committed pages (50 MiB) each, wanting one mip: three fit in 160 MiB.
    std::vector<renStreamedTex*> slots;
    for (int i = 0; i < 5; ++i) {
        renTexture* r = Record(0xB00 + i);
        // One mip costs 20 pages and ten cost 200, the most this table asks for; 200 still fits a
        // byte.
        for (int k = 0; k < 16; ++k) r->pageTable[k] = static_cast<uint8_t>(std::min(20 * (k + 1), 200));
        renStreamedTex* slot = Add(r);
        slot->committedPages = 200; // bookkeeping only: nothing is mapped
        slot->gpu.firstResidentMip = 0;
        slot->wanted = 1;
        slots.push_back(slot);
    }
    // Sixteen mips cost the same 200 pages the slot has committed, so there is nothing to trim.
    slots[4]->flags |= kStexForced;
    slots[4]->wanted = 16;
    // This only stores the input; the mode itself changes in the next update.
    streamer_->SetPauseInputs(true, 0);
    streamer_->Update(nullptr, 0);
    EXPECT_EQ(streamer_->Mode(), 1);
    uint64_t trimmed = 0;
    int kept = 0;
    for (renStreamedTex* s : slots) {
        if ((s->flags & kStexPauseKeep) != 0) {
            ++kept;
        } else {
            // What a slot would lose if cut to its wanted mips. A slot wanting 0 counts its full
            // 200 pages; one wanting a single mip would count 180.
            trimmed += uint64_t{s->committedPages - s->PagesFor(s->wanted)} * kStreamedTexPageBytes;
        }
    }
    // 0xA000000 is 160 MiB.
    EXPECT_LE(trimmed, 0xA000000u);
    // Three 50 MiB cuts; the fourth would pass 160 MiB. The forced slot holds no more than it
    // wants, so it is not in the list.
    EXPECT_EQ(trimmed, 3ull * 200 * kStreamedTexPageBytes);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(slots[4]->wanted, 16);
    // Lowered by hand, so the 16 seen after leaving the mode has to come from the streamer.
    slots[4]->wanted = 3;

    streamer_->SetPauseInputs(false, 0);
    streamer_->Update(nullptr, 0);
    EXPECT_EQ(streamer_->Mode(), 0);
    EXPECT_EQ(slots[4]->wanted, 16);
    // The pages were never taken from the budget, so the counts are cleared before the streamer is
    // destroyed.
    for (renStreamedTex* s : slots) s->committedPages = 0;
}

TEST_F(TextureStreamerTest, TheFrameGraphDecaysThenUpdatesOnlyAfterBothKicks) {
    jobtest::ScopedScheduler scheduler(2);
    ASSERT_TRUE(scheduler.started());
    jobtest::FrameMemory memory(1 << 20);
    renTexture* r = Record(0xC01);
    renStreamedTex* slot = Add(r);
    slot->wanted = 5;
    // Dated one frame back, so the request counts as the frame's first and replaces the wanted
    // mips.
    slot->frameStamp = renStreamingFrame() - 1;
    renStreamRequests().Reset();
    ASSERT_TRUE(renStreamRequests().Add(r, 3, false));
    slot->gpu.firstResidentMip = 7; // 3 held, so the request counts

    tb::Scheduler::JobGroup* first = nullptr;
    tb::Scheduler::JobGroup* last = nullptr;
    ASSERT_TRUE(streamer_->BuildFrameJobs(&first, &last, memory.range()));
    // The jobs work on requests taken when they are built, so the shared list is free for the next
    // frame.
    EXPECT_EQ(renStreamRequests().Count(), 0) << "the frame's requests were taken";
    const uint32_t frame = renStreamingFrame();
    // The graph needs two kicks. This is the first; the frame number shows that the update has not
    // run yet.
    first->Kick();
    first->Wait(true);
    EXPECT_EQ(renStreamingFrame(), frame) << "one kick does not start the update";
    streamer_->KickFrameJobs();
    streamer_->WaitFrameJobs(first, last);
    EXPECT_EQ(renStreamingFrame(), frame + 1);
    // Decay first (5 -> 4), then the frame's first request replaces it: 3. The other order gives 2.
    EXPECT_EQ(slot->wanted, 3);
    EXPECT_FALSE(streamer_->IsRequested(slot)) << "an unforced slot leaves the requested set";
}

namespace {

// A material definition over `textures`, binding i naming texture i with its own descriptor
// and scale; UV set s has scales `uv[s]` (both floats).
struct Definition {
    // Holds raw pointers into the vectors below, so it is usable only while this object lives and
    // the vectors are not resized.
    renMaterialClientParm parm;
    std::vector<uint8_t> data = std::vector<uint8_t>(512, 0);
    std::vector<uint8_t> bindings;
    std::vector<renTexture*> textures;

    Definition(std::vector<renTexture*> t, std::vector<std::pair<uint32_t, float>> binds,
               std::vector<float> uv = {})
        : textures(std::move(t)) {
        // The UV sets are placed at byte 256 of the data block, and the block's header is given
        // that offset and their count.
        const uint32_t offset = 256, count = static_cast<uint32_t>(uv.size());
        std::memcpy(&data[kMatDataUvSetOffset], &offset, 4);
        std::memcpy(&data[kMatDataUvSetCount], &count, 4);
        for (size_t s = 0; s < uv.size(); ++s) {
            std::memcpy(&data[offset + s * kMatUvSetBytes + 4], &uv[s], 4);
            std::memcpy(&data[offset + s * kMatUvSetBytes + 8], &uv[s], 4);
        }
        for (size_t i = 0; i < binds.size(); ++i) {
            const uint32_t slot = static_cast<uint32_t>(i);
            bindings.resize(bindings.size() + kMatBindingBytes);
            // Taken anew on each pass because the resize may move the buffer; for the same reason
            // the parm gets its pointer only after the loop.
            uint8_t* b = &bindings[bindings.size() - kMatBindingBytes];
            std::memcpy(b, &binds[i].first, 4);
            std::memcpy(b + 4, &slot, 4);
            std::memcpy(b + 8, &binds[i].second, 4);
        }
        parm.data = data.data();
        parm.dataBytes = static_cast<uint32_t>(data.size());
        parm.bindings = bindings.data();
        parm.bindingCount = static_cast<uint32_t>(binds.size());
        parm.textures = textures.data();
        parm.textureCount = static_cast<uint32_t>(textures.size());
        // Sets one low bit per texture: three textures give 7. The shift is only defined for fewer
        // than 64 textures.
        parm.textureFlagMask = (uint64_t{1} << textures.size()) - 1;
    }
    // Asks for a level in one class and 0 in the other four.
    void Ask(int8_t level, uint8_t cls = 0, bool force = false) {
        uint8_t levels[5] = {};
        levels[cls] = static_cast<uint8_t>(level);
        parm.RequestStreaming(levels, force ? 1 : 0);
    }
};

// Descriptor of a texture binding: class, UV set (or none).
constexpr uint32_t Bind(uint32_t cls, int32_t uvSet = -1) {
    // The class starts at bit 16 and the UV set at bit 24; the top bit means there is no UV set.
    // Bind(1, 0) adds 0x10000 to the definition texture bits.
    return kMatBindingDefinitionTexture | cls << 16 |
           (uvSet < 0 ? 0x80000000u : static_cast<uint32_t>(uvSet) << 24);
}

void FlushAll(renTextureStreamer& s) {
    // Collected levels reach the slots in chunks, so wanted mips are complete only after each
    // chunk has been flushed.
    for (int k = 0; k < kMipRequestChunks; ++k) MaterialMipRequests_Flush(&s, k);
}

} // namespace

TEST(MipRequests, LevelShiftFollowsTheTextureScale) {
    // Below 1 the shift rounds down, so 0.9 gives -1 and 0.3 gives -2. Above 1 it is not a plain
    // rounding: 3 goes up to 2 while 1.9 stays at 0.
    const std::pair<float, int32_t> cases[] = {{1.0f, 0},   {0.5f, -1}, {4.0f, 2},  {3.0f, 2}, {1.9f, 0},
                                               {0.25f, -2}, {0.3f, -2}, {0.9f, -1}, {64.f, 6}, {1e-9f, -30}};
    for (const auto& [scale, shift] : cases) EXPECT_EQ(MaterialMipRequests_LevelShift(scale), shift) << scale;
}

TEST_F(TextureStreamerTest, MaterialRequestsBecomeWantedMipsOfTheirSlots) {
    MaterialMipRequests_Clear();
    renTexture* a = Record(0xD01);
    renTexture* b = Record(0xD02);
    renTexture* c = Record(0xD03);
    renStreamedTex* sa = Add(a);
    renStreamedTex* sb = Add(b);
    renStreamedTex* sc = Add(c);
    c->lastUseFrame = renStreamingFrame(); // in use: cut and retired, so locked
    uint32_t freed = 0, pending = 0;
    streamer_->ReduceTexture(&freed, sc, 0, &pending);
    ASSERT_TRUE(streamer_->IsRetired(sc));
    // a at scale 1 (10 mips asked: stored 11), b at 4 through UV set 0 (scale 0.5 there: -1).
    Definition def({a, b, c}, {{Bind(0), 1.0f}, {Bind(1, 0), 4.0f}, {Bind(0), 1.0f}}, {0.5f});
    def.Ask(10, 0, true);
    uint8_t levels[5] = {10, 6, 0, 0, 0};
    // A second request on the same parm before it is collected. Class 0 stays at level 10 and
    // class 1 gets level 6, which is what b's binding reads.
    def.parm.RequestStreaming(levels, 1);

    MaterialMipRequests_Collect(streamer_.get(), std::vector<renMaterialClientParm*>{&def.parm}.data(), 1, 3);
    // Rows store the level plus one, so that 0 can mean that nothing was asked.
    EXPECT_EQ(MaterialMipRequests_Row(3)[streamer_->SlotIndex(sa)], 11);
    // The UV set's scale of 0.5 decides here; the binding's own 4 would have given 6 - 2 + 1 = 5.
    EXPECT_EQ(MaterialMipRequests_Row(3)[streamer_->SlotIndex(sb)], 8) << "6 - (-1) + 1";
    EXPECT_EQ(MaterialMipRequests_Row(3)[streamer_->SlotIndex(sc)], 0)
        << "a retired slot is locked, forced or not";
    EXPECT_TRUE(streamer_->IsRequested(sa));
    EXPECT_FALSE(streamer_->IsRequested(sc));
    EXPECT_NE(a->flags & kTexForced, 0u);
    EXPECT_EQ(a->lastUseFrame, renStreamingFrame());
    uint8_t after[5];
    def.parm.ReadStreamingRequest(after);
    EXPECT_EQ(after[0], 0) << "the request word is consumed";

    FlushAll(*streamer_);
    // The flush takes the stored one off again: 11 becomes 10 and 8 becomes 7.
    EXPECT_EQ(sa->wanted, 10);
    EXPECT_EQ(sb->wanted, 7);

    // Nothing asked: the word stays; a base that covers the level asks nothing unless forced.
    MaterialMipRequests_Clear();
    Definition idle({a}, {{Bind(0), 1.0f}});
    uint8_t none[5] = {0, 0, 0, 0, 0};
    // The forced bit is set but no class asks for a level, so the word has to survive the
    // collection unread.
    idle.parm.RequestStreaming(none, 1);
    const uint64_t word = idle.parm.streamingRequest.load();
    MaterialMipRequests_Collect(streamer_.get(), std::vector<renMaterialClientParm*>{&idle.parm}.data(), 1,
                                0);
    EXPECT_EQ(idle.parm.streamingRequest.load(), word);
}

TEST_F(TextureStreamerTest, MaterialEntriesWithBadDataAreIgnoredAndCounted) {
    MaterialMipRequests_Clear();
    renTexture* t = Record(0xE01);
    renStreamedTex* slot = Add(t);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        uint32_t descriptor;
        float scale;
        // A pointer to member, so each case names the counter that its bad value must raise.
        std::atomic<uint32_t> MaterialMipRequestFaults::*counter;
    };
    const Case cases[] = {
        {"UV set past the count", Bind(0, 1), 1.0f, &MaterialMipRequestFaults::uvSetPastCount},
        {"NaN scale", Bind(0), nan, &MaterialMipRequestFaults::badScale},
        {"zero scale", Bind(0), 0.0f, &MaterialMipRequestFaults::badScale},
        {"class 5", Bind(5), 1.0f, &MaterialMipRequestFaults::classAbove4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The definition has one UV set, so naming set 1 is already past the count.
        Definition def({t}, {{c.descriptor, c.scale}}, {1.0f});
        def.Ask(10, 0, true);
        // The counters keep their values between cases and two cases share one, so the test looks
        // at the increase.
        const uint32_t before = (MaterialMipRequests_Faults().*c.counter).load();
        MaterialMipRequests_Collect(streamer_.get(), std::vector<renMaterialClientParm*>{&def.parm}.data(), 1,
                                    0);
        EXPECT_EQ((MaterialMipRequests_Faults().*c.counter).load(), before + 1);
        // A row value of 0 shows that the faulty binding asked for nothing, even though the
        // request was forced.
        EXPECT_EQ(MaterialMipRequests_Row(0)[streamer_->SlotIndex(slot)], 0);
    }
}

TEST_F(TextureStreamerTest, RowsMergeAlikeFromOneOrManyWorkers) {
    std::vector<renTexture*> records;
    for (int i = 0; i < 40; ++i) {
        records.push_back(Record(0xF00 + i));
        Add(records.back());
    }
    // 40 definitions, each asking for texture i % 40 and (i * 7) % 40 at its own level.
    auto run = [&](int workers) {
        MaterialMipRequests_Clear();
        streamer_->RequestedWords()[0] = 0;
        // Held by pointer, because the workers get the addresses of the parms and those must not
        // move as the list grows.
        std::vector<std::unique_ptr<Definition>> defs;
        std::vector<renMaterialClientParm*> parms;
        for (int i = 0; i < 40; ++i) {
            defs.push_back(std::make_unique<Definition>(
                std::vector<renTexture*>{records[i % 40], records[(i * 7) % 40]},
                std::vector<std::pair<uint32_t, float>>{{Bind(0), 1.0f}, {Bind(0), 1.0f}}));
            // The levels run from 3 to 11, so textures named by two definitions usually get two
            // different levels and the higher one has to win.
            defs.back()->Ask(static_cast<int8_t>(3 + i % 9));
            parms.push_back(&defs.back()->parm);
        }
        std::vector<std::thread> threads;
        // 40 divides evenly by the 1, 4 and 8 workers used below, so no definition is left over.
        const int per = 40 / workers;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back(
                [&, w] { MaterialMipRequests_Collect(streamer_.get(), parms.data() + w * per, per, w + 1); });
        // The flush merges the rows, so all workers have to be done first.
        for (std::thread& th : threads) th.join();
        FlushAll(*streamer_);
        std::vector<int> wanted;
        for (renTexture* r : records) wanted.push_back(r->streamed->wanted);
        wanted.push_back(streamer_->RequestedWords()[0] != 0);
        renSetStreamingFrame(renStreamingFrame() + 1); // the next run's first request replaces
        return wanted;
    };
    const std::vector<int> one = run(1);
    EXPECT_EQ(run(4), one);
    EXPECT_EQ(run(8), one);
    // Definition 1 asks for 3 + 1 = 4 and definition 23 for 3 + 23 % 9 = 8; the merged value is
    // the larger.
    EXPECT_EQ(one[1], 8) << "definitions 1 and 23 (23 x 7 = 161) ask for 4 and 8";
}
