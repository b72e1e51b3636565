/*
 * Checks interface elements allocated from a private heap zone: how they are shown, registered,
 * emptied and destroyed, and how their flag and layer accessors behave. The two lifetime tests
 * change elements, destroy them, and then expect the zone to be empty and the shared lists to hold
 * nothing of theirs. The shown list, the registry and the live count are reached through free
 * functions rather than through the fixture, so an element a test leaves behind would still be in
 * them for the next one.
 */
#include "ui/ui_element.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/memory/tests/memory_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class UiElementTest : public testing::Test {
protected:
    void SetUp() override {
        memtest::StartSmallMemory();
        ASSERT_TRUE(space_.ok());
        zone_ = Mem_CreateHeap(space_.At(0), 1 << 20, "ui elements", nullptr);
        ASSERT_NE(zone_, nullptr);
    }
    void TearDown() override { Mem_DestroyHeap(zone_); }
    /// Elements come from the current zone; the test's own allocations must not.
    UiElement* Allocate() {
        ScopedHeap heap(zone_);
        return UiElement::Allocate();
    }
    void* Buffer(uint32_t size) {
        ScopedHeap heap(zone_);
        return Mem_Alloc(size, 16);
    }
    // Follows shownNext from the head, so the result keeps showing order and the tests can compare
    // it by pointer.
    static std::vector<UiElement*> Shown() {
        std::vector<UiElement*> out;
        for (UiElement* e = UiElement_FirstShown(); e != nullptr; e = e->shownNext) out.push_back(e);
        return out;
    }
    memtest::Reservation space_{1 << 20, true};
    HeapZone* zone_ = nullptr;
};

TEST_F(UiElementTest, ShownElementsLinkInShowingOrderAndLeaveFromAnywhere) {
    // Taken as a baseline because the count is not tied to this zone; the test checks the
    // difference of three, then the return to this value.
    const int32_t live = UiElement_LiveCount();
    UiElement* e[3];
    for (UiElement*& x : e) {
        x = Allocate();
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(x) % 16, 0u);
        EXPECT_TRUE(x->ListsEmpty());
        EXPECT_FALSE(x->IsShown());
    }
    EXPECT_EQ(UiElement_LiveCount(), live + 3);

    // Showing starts with e[2] so that showing order differs from allocation order and the two
    // can't be confused.
    e[2]->SetShown(true);
    e[0]->SetShown(true);
    e[0]->SetShown(true); // already shown: not linked twice
    e[1]->SetShown(true);
    EXPECT_EQ(Shown(), (std::vector<UiElement*>{e[2], e[0], e[1]}));
    EXPECT_TRUE(e[0]->RefreshWanted());
    EXPECT_TRUE(e[0]->IsShown());

    e[0]->SetShown(false); // the middle
    EXPECT_EQ(Shown(), (std::vector<UiElement*>{e[2], e[1]}));
    EXPECT_FALSE(e[0]->IsShown());
    e[1]->SetShown(false); // the last
    // The tail has just left, so this append must link behind e[2]; a stale tail would lose e[0]
    // from the walk.
    e[0]->SetShown(true);
    EXPECT_EQ(Shown(), (std::vector<UiElement*>{e[2], e[0]}));

    // e[2] and e[0] are still shown here, so Destroy itself has to unlink them for the list to end
    // up empty.
    for (UiElement* x : e) UiElement::Destroy(x);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(UiElement_LiveCount(), live);
    EXPECT_EQ(Mem_GetHeapUsed(zone_, 0), 0u);
}

TEST_F(UiElementTest, DestroyGivesBackItsListNodesItsRegistryPlaceAndItsBuffers) {
    UiElement* e = Allocate();
    UiElement* other = Allocate();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(PooledList::AppendString(&e->lists[0], "a"));
    ASSERT_TRUE(PooledList::AppendString(&e->lists[0], "b"));
    EXPECT_EQ(e->CountFirstList(), 2);
    EXPECT_FALSE(e->ListsEmpty());
    ASSERT_TRUE(other->Register());
    ASSERT_TRUE(e->Register());
    EXPECT_EQ(PooledList::CountNodes(UiElement_Registry()), 2);
    const uint64_t rootUsed = Mem_GetHeapUsed(Mem_GetRootHeap(), 0); // the node pool has grown

    // This block comes from the root heap, unlike the buffers below, so the zone's count can't
    // show its release; the root heap comparison at the end does.
    e->glyphBuffer = Mem_HeapAlloc(Mem_GetRootHeap(), 64, 16);
    e->flags |= UiElement::kOwnsGlyphs;
    e->textBuffer = Buffer(32);
    e->groups[0].single = Buffer(16);
    e->groups[1].buffers[7] = Buffer(16);
    e->SetShown(true);

    e->ReleaseContent();
    EXPECT_EQ(e->CountFirstList(), 0);
    EXPECT_EQ(PooledList::First(UiElement_Registry())->value, other);
    EXPECT_EQ(e->flags & UiElement::kRegistered, 0);

    UiElement::Destroy(e);
    other->ReleaseContent();
    UiElement::Destroy(other);
    EXPECT_EQ(PooledList::CountNodes(UiElement_Registry()), 0);
    EXPECT_EQ(UiElement_FirstShown(), nullptr);
    EXPECT_EQ(Mem_GetHeapUsed(zone_, 0), 0u);
    // The owned glyph block (64 bytes and its header) went back; the zone may keep a few bytes
    // of book-keeping.
    EXPECT_LT(Mem_GetHeapUsed(Mem_GetRootHeap(), 0) - rootUsed, 64u);
}

TEST_F(UiElementTest, FlagAccessorsAndTheLayerClamp) {
    UiElement* e = Allocate();
    ASSERT_NE(e, nullptr);
    struct {
        int32_t in, stored;
    } layers[] = {{-3, 0}, {0, 0}, {7, 7}, {15, 15}, {40, 15}};
    for (const auto& c : layers) {
        EXPECT_EQ(e->SetLayer(c.in), c.stored) << c.in;
        EXPECT_EQ(e->layer, c.stored);
    }
    EXPECT_EQ(e->SetBit7(), 0x80);
    // 0x310 sets bits 4, 8 and 9. With bit 7 from SetBit7 the flags hold 0x390, and shifting right
    // by seven drops bit 4 and leaves 0x7.
    e->flags |= 0x310;
    EXPECT_TRUE(e->Bit4());
    EXPECT_TRUE(e->Bit8());
    EXPECT_TRUE(e->Bit9());
    EXPECT_EQ(e->FlagsFrom7(), 0x7);
    Mat44 m;
    e->GetTransform(&m);
    EXPECT_EQ(Mat44_Get(m, 3, 3), 1.0f);
    UiElement::Free(nullptr);
    UiElement::Destroy(e);
}

} // namespace
