// Saved object states given back to a level's objects: a capture written and read back puts a
// hidden, moved, re-parented and faded object back as it was; the refusals (no template, the
// level's filter, kept out of saves) change nothing; fade 255 keeps the fade; an attachment
// whose parent is gone only detaches; the attachment list holds 256; a queued activation runs
// before the state is applied.
#include "lua/api/world/saved_state.h"

#include "lua/api/tests/api_test_support.h"

#include "core/reflection/half_float.h"
#include "core/system/save_bit_stream.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "lua/api/object/lua_hierarchy_requests.h"
#include "resources/wad_context.h"
#include "save/go_state_capture.h"
#include "save/level_save_slot.h"
#include "save/save_list.h"
#include "testsupport/hash_id_nodes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The slot that SetUp places and TearDown frees again.
constexpr uint32_t kSlot = 6;
// The visibility calls made through the replaced seam, in order, as "GO_Stone hidden". It is a
// global because the seam's lambda captures nothing.
std::vector<std::string> g_shown;

// Fixture with a package, a save slot and two templates of different guids. Each object a test
// places can be looked up as a level's object would be.
class SavedStateTest : public apitest::ApiTest {
protected:
    // The order matters: the slots are initialised before one is placed, and it is placed before
    // it is fetched. The installed seams are copied before the change, so the test replaces
    // setVisible alone and TearDown can put the old set back.
    void SetUp() override {
        ApiTest::SetUp();
        testsupport::StartHashIdNodePool();
        ASSERT_TRUE(LevelSaveSlots_Init(Mem_GetRootHeap()));
        LevelSaveSlot_Place(kSlot, &package_, 0, apitest::kLevelPool);
        slot_ = LevelSaveSlot_Get(kSlot);
        slot_->captureArena = &arena_;
        stoneTemplate_.guid = Guid{0x51, 0x52, 0x53, 0x54};
        cartTemplate_.guid = Guid{0x61, 0x62, 0x63, 0x64};
        g_shown.clear();
        kept_ = goKindSeams_Installed();
        goKindSeamHooks hooks = kept_;
        hooks.setVisible = [](goGameObject* object, bool on) {
            g_shown.push_back(std::string(object->GetName()) + (on ? " shown" : " hidden"));
        };
        goKindSeams_Install(&hooks);
    }
    // Seams, filter and current level are shared state that outlives the fixture, so each is reset
    // here. The package's indexes point at objects spawned through the base fixture and are
    // emptied before that is torn down.
    void TearDown() override {
        goKindSeams_Install(&kept_);
        SavedState_SetFilter(nullptr);
        SavedState_BeginLevel(nullptr);
        package_.objectsByPath.Clear();
        package_.clientsByPath.Clear();
        LevelSaveSlot_Free(kSlot);
        ApiTest::TearDown();
    }
    /// An object of the template in the level's pool and the package's two indexes.
    goGameObject* Placed(const char* name, const goTemplateRecord* templ) {
        // Spawn appends to objects_, so back() on the next line is the record of this very object.
        // The size then serves as a number that differs per object: the first gets id {7, 7, 7,
        // 1}, the second {7, 7, 7, 2}.
        goGameObject* object = Spawn(name);
        objects_.back()->record.templateRecord = templ;
        object->id = Guid{7, 7, 7, uint32_t(objects_.size())}; // its identity in the level
        package_.objectsByPath.Insert(object, objects_.size());
        // The key is the save identity, the same value a test item carries in its key field.
        package_.clientsByPath.Insert(static_cast<svrClient*>(object), SaveIdentity_OfObject(object));
        return object;
    }
    /// The object's item captured, written and read back as a load would.
    GOState_SaveListItem RoundTrip(goGameObject* object) {
        GOState_SaveListItem back;
        GOState_SaveListItem* item = GOState_CaptureIfChanged(slot_, object);
        // EXPECT and an early return replace ASSERT, which cannot be used in a function that
        // returns a value. With no item captured, the caller gets a default one and the test is
        // already marked failed.
        EXPECT_NE(item, nullptr);
        if (item == nullptr) return back;
        std::vector<uint8_t> bytes(512);
        SaveBitWriter out(bytes.data(), uint32_t(bytes.size()));
        EXPECT_TRUE(item->WriteBits(out));
        // The reader is given the size that Finish returns, not the 512 bytes of the buffer, so it
        // is not offered the unused tail.
        SaveBitReader in(bytes.data(), out.Finish());
        EXPECT_TRUE(back.ReadBits(in));
        return back;
    }
    static Vec4 WorldTranslation(goGameObject* object) {
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        // Row 3 of the matrix holds the translation.
        return world.r[3];
    }

    wadContextParm packageParm_{};
    // Built from the address of packageParm_, so it has to be declared after it.
    wadContext package_{&packageParm_};
    LevelSaveSlot* slot_ = nullptr;
    tb::ScopedStandardBookmarkAllocator arena_;
    goTemplateRecord stoneTemplate_{};
    goTemplateRecord cartTemplate_{};
    goKindSeamHooks kept_{};
};

TEST_F(SavedStateTest, AHiddenMovedFadedObjectComesBackFromItsSavedItemAndIsReattached) {
    goGameObject* cart = Placed("GO_Cart", &cartTemplate_);
    goGameObject* stone = Placed("GO_Stone", &stoneTemplate_);
    // A direct write to the local matrix is followed by a Touch of the node; the same pair appears
    // where the stone is put back at the origin.
    cart->transform.local.r[3] = Vec4_Set(10, 0, 0, 1);
    cart->transform.node.Touch();
    // Moved to (10, 0, 2), faded to half and hidden.
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(10, 0, 2, 1);
    stone->transform.SetWorldMatrix(at);
    stone->factors[0] = HalfFromFloat(0.5f);
    // The hidden state enters here: the test makes no hide call on the object, so the "hidden"
    // expected after the restore comes from this mark.
    GoSave_MarkChanged(stone, kGoSaveAspectPlacement | 1u, kGoSaveHidden);
    const GOState_SaveListItem saved = RoundTrip(stone);

    // As the package makes it again: at the origin, shown and opaque.
    stone->transform.local = Mat44_Identity();
    stone->transform.node.Touch();
    stone->factors[0] = HalfFromFloat(1.0f);
    // Marks and visibility bits are cleared so that the checks on saveWordA and saveWordB below
    // can pass only if the restore sets them again.
    GoSave_ForgetChanges(stone);
    stone->saveWordB &= ~kGoSaveVisibilityBits;

    SavedState_BeginLevel(slot_);
    // The count is compared with this starting value, so the check does not depend on what was
    // applied earlier.
    const uint32_t applied = SavedState_AppliedCount();
    SavedState_ApplyItem(slot_, const_cast<GOState_SaveListItem*>(&saved));
    EXPECT_EQ(SavedState_AppliedCount(), applied + 1);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"GO_Stone hidden"}));
    // The fade travels as a byte: 0.5 * 255 is 127.5, kept as 127, which reads back as about
    // 0.498. The tolerance of 0.001 tells this from 0.5 and from 128 / 255.
    EXPECT_NEAR(HalfToFloat(stone->factors[0]), 127.0f / 255.0f, 1e-3f);
    EXPECT_EQ((stone->saveWordB & kGoSaveVisibilityBits) >> kGoSaveVisibilityShift, uint32_t(kGoSaveHidden));
    EXPECT_NE(stone->saveWordA & kGoSavePlacementChanged, 0u) << "the next save keeps the placement";
    apitest::ExpectRow(WorldTranslation(stone), 10, 0, 2, "placed");
    EXPECT_EQ(SavedState_AttachmentCount(), 0)
        << "its link is its own template's: it stays where the package put it";

    // A saved parent is found among the level's objects by its template; the world placement stays.
    uint32_t cartGuid[4];
    std::memcpy(cartGuid, &cartTemplate_.guid, sizeof cartGuid);
    ASSERT_TRUE(SavedState_AddAttachment(stone, cartGuid, 0));
    SavedState_ApplyAttachments();
    EXPECT_EQ(stone->Parent(), cart);
    // The cart stands at (10, 0, 0). Had the stone kept its local matrix when linked, it would now
    // be at (20, 0, 2).
    apitest::ExpectRow(WorldTranslation(stone), 10, 0, 2, "kept where it was", 1e-3f);
    EXPECT_EQ(SavedState_AttachmentCount(), 0);
}

TEST_F(SavedStateTest, RefusedObjectsKeepTheirStateAndFadeAndVisibilityFollowTheirBytes) {
    goGameObject* stone = Placed("GO_Stone", &stoneTemplate_);
    GOState_SaveListItem item;
    item.key = SaveIdentity_OfObject(stone);
    std::memcpy(item.bindingGuid, &stoneTemplate_.guid, 16); // its own: no re-attachment
    item.visibility = 2;
    // Opacity 0 would bring the fade factor to 0, so a refusal that still applied the item would
    // fail the check for 1.0 below.
    item.opacity = 0;

    // Each cause of refusal is lifted before the next is set, so every check rests on one cause
    // alone.
    objects_.back()->record.templateRecord = nullptr;
    EXPECT_FALSE(SavedState_ApplyToObject(&package_, stone, item)) << "no template";
    objects_.back()->record.templateRecord = &stoneTemplate_;
    SavedState_SetFilter([](const svrContextBase*, const goGameObject*) { return false; });
    EXPECT_FALSE(SavedState_ApplyToObject(&package_, stone, item)) << "the level's filter";
    SavedState_SetFilter(nullptr);
    GoSave_Exclude(stone);
    EXPECT_FALSE(SavedState_ApplyToObject(&package_, stone, item)) << "kept out of saves";
    GoSave_Include(stone);
    EXPECT_TRUE(g_shown.empty());
    EXPECT_EQ(stone->factors[0], HalfFromFloat(1.0f));
    EXPECT_FALSE(SavedState_ApplyToObject(&package_, nullptr, item));

    // One applied item: its two bytes, the fade factor before and after, and the expected seam
    // call, null when none may come.
    struct Case {
        uint8_t visibility, opacity;
        float fadeBefore, fadeAfter;
        const char* shown;
    };
    // Opacity is a share of 255: 0 gives 0.0 and 51 gives 0.2. The first row starts at 0.25
    // because 255 read as a plain share would give 1.0.
    const Case cases[] = {
        {0, 255, 0.25f, 0.25f, nullptr},
        {1, 0, 1.0f, 0.0f, "GO_Stone shown"},
        {3, 51, 1.0f, 0.2f, "GO_Stone hidden"},
    };
    for (const Case& c : cases) {
        g_shown.clear();
        stone->factors[0] = HalfFromFloat(c.fadeBefore);
        item.visibility = c.visibility;
        item.opacity = c.opacity;
        EXPECT_TRUE(SavedState_ApplyToObject(&package_, stone, item));
        EXPECT_NEAR(HalfToFloat(stone->factors[0]), c.fadeAfter, 1e-3f) << int(c.opacity);
        EXPECT_EQ(g_shown.size(), c.shown != nullptr ? 1u : 0u) << int(c.visibility);
        if (c.shown != nullptr && !g_shown.empty()) EXPECT_EQ(g_shown[0], c.shown);
    }
    // The item's binding guid equals the object's own template guid, so none of the applied cases
    // queued an attachment.
    EXPECT_EQ(SavedState_AttachmentCount(), 0);
}

TEST_F(SavedStateTest, AnAttachmentWhoseParentIsGoneOnlyDetachesAndTheListHolds256) {
    goGameObject* cart = Placed("GO_Cart", &cartTemplate_);
    goGameObject* stone = Placed("GO_Stone", &stoneTemplate_);
    AddChildRequest(cart, stone, 0, false).Execute(nullptr);
    ASSERT_EQ(stone->Parent(), cart);
    SavedState_BeginLevel(slot_);
    // Matches the guid of neither placed template, so the search for a parent finds nothing.
    const uint32_t unknown[4] = {9, 9, 9, 9};
    ASSERT_TRUE(SavedState_AddAttachment(stone, unknown, 0));
    SavedState_ApplyAttachments();
    EXPECT_EQ(stone->Parent(), nullptr);
    EXPECT_EQ(SavedState_AttachmentCount(), 0);

    SavedState_BeginLevel(slot_);
    // The same object and parent are added over and over: duplicates each take an entry and are
    // not merged.
    for (int32_t i = 0; i < kRestoreAttachCapacity; ++i)
        ASSERT_TRUE(SavedState_AddAttachment(stone, unknown, 0));
    EXPECT_FALSE(SavedState_AddAttachment(stone, unknown, 0)) << "the 257th is dropped";
    EXPECT_EQ(SavedState_AttachmentCount(), kRestoreAttachCapacity);
    EXPECT_FALSE(SavedState_AddAttachment(nullptr, unknown, 0));
}

/// The object server as far as the restore uses it: queued requests, and activations recorded.
class ActivationRecorder final : public svrMultiContext {
public:
    ActivationRecorder() : svrMultiContext(1) {}
    svrContextBase* NewContext(const svrMultiClientParm*, void*) override { return nullptr; }
    void DeleteContext(svrContextBase*) override {}
    // Replaces the real activation: it notes the object and reports success, so the test can count
    // the runs.
    bool Activate(svrClient* object) override {
        activated.push_back(object);
        return true;
    }
    std::vector<svrClient*> activated;
};

TEST_F(SavedStateTest, AQueuedActivationRunsBeforeTheStateIsApplied) {
    goGameObject* stone = Placed("GO_Stone", &stoneTemplate_);
    ActivationRecorder objects;
    // ApplyToObject is handed the package, the object and the item, but not this server, which is
    // registered before anything is queued on it.
    objects.Register();
    GOState_SaveListItem item;
    std::memcpy(item.bindingGuid, &stoneTemplate_.guid, 16);

    objects.QueueActivate(stone);
    SavedState_SetFilter([](const svrContextBase*, const goGameObject*) { return false; });
    EXPECT_FALSE(SavedState_ApplyToObject(&package_, stone, item));
    EXPECT_EQ(stone->PendingRequest(), kSvrRequestActivate) << "a refused object is left alone";
    SavedState_SetFilter(nullptr);

    EXPECT_TRUE(SavedState_ApplyToObject(&package_, stone, item));
    // The request is used up by the restore, so it does not stay queued to activate the object a
    // second time.
    EXPECT_EQ(stone->PendingRequest(), kSvrRequestNone);
    EXPECT_EQ(objects.activated, (std::vector<svrClient*>{stone}));

    // Nothing queued, or another request queued: no activation.
    objects.activated.clear();
    EXPECT_TRUE(SavedState_ApplyToObject(&package_, stone, item));
    objects.QueueDeactivate(stone);
    EXPECT_TRUE(SavedState_ApplyToObject(&package_, stone, item));
    // A queued deactivation is neither run nor dropped by the restore.
    EXPECT_EQ(stone->PendingRequest(), kSvrRequestDeactivate);
    EXPECT_TRUE(objects.activated.empty());
    (void)objects.CancelRequest(stone);
}

} // namespace
