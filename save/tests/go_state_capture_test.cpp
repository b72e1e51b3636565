// Object-state captures from live game objects: the save marks they read, which objects get an
// item, and what the item holds once written and read back.
#include "save/go_state_capture.h"

#include "core/reflection/half_float.h"
#include "core/system/save_bit_stream.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/go_saved_placement.h"

#include <memory>
#include <vector>

namespace {

// This pool belongs to the level slot under test. Pool 17, also created by the fixture, is the
// contrast: its objects take no change marks.
constexpr int32_t kLevelPool = 20;

// It adds nothing but the inherited constructors. What kind of client it stands for comes from the
// type word in its parm.
struct TypeClient : goAttachmentClient {
    using goAttachmentClient::goAttachmentClient;
};

// The fixture ties save slot 5 to pool 20 and gives the slot an arena for captures. A test makes
// an object with Placed, changes it or hangs clients on it, and then captures it through slot_.
// Placed, DropTemplate and AddClient work on state kept here, so records, parms and clients last
// until TearDown.
class GOStateCaptureTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        ASSERT_TRUE(LevelSaveSlots_Init(Mem_GetRootHeap()));
        ASSERT_TRUE(GameObjectPool_CreateWithId(kLevelPool));
        ASSERT_TRUE(GameObjectPool_CreateWithId(17));
        templ_.guid = Guid{0x11, 0x22, 0x33, 0x44};
        LevelSaveSlot_Place(5, nullptr, 0, kLevelPool);
        slot_ = LevelSaveSlot_Get(5);
        // The arena is a member of the fixture, so it is still there when TearDown frees the slot.
        slot_->captureArena = &arena_;
    }
    void TearDown() override {
        // A test may end with its hooks installed, through a failed ASSERT or because it does not
        // remove them, so they are taken out here before the next test.
        GOStateCapture_InstallHooks(nullptr);
        LevelSaveSlot_Free(5);
        // The clients were built on objects of the base fixture, so they go before its teardown.
        // The pools are released after it.
        clients_.clear();
        GameObjectTest::TearDown();
        GameObjectPool_ReleaseId(kLevelPool, false);
        GameObjectPool_ReleaseId(17, false);
    }
    /// An object of the template in the level's pool, as its package made it.
    goGameObject* Placed(const char* name, uint32_t flags = 0, int32_t pool = kLevelPool) {
        goGameObject* object = Make(name, nullptr, flags);
        // The record reached here is the one the Make call above has just added, so the template
        // has to be set before another object is made.
        const_cast<goInstanceRecord&>(records_.back()->record).templateRecord = &templ_;
        EXPECT_TRUE(GameObjectPool_Register(object, pool, nullptr));
        return object;
    }

public:
    // This works on the newest record only, so it must run before another object is made. It is
    // public, like AddClient, because the lambdas in the row table call it through a
    // GOStateCaptureTest pointer, which protected access from a derived test does not allow.
    void DropTemplate() { const_cast<goInstanceRecord&>(records_.back()->record).templateRecord = nullptr; }
    TypeClient* AddClient(goGameObject* object, uint8_t type, uint8_t subKind, bool active) {
        parms_.push_back(std::make_unique<goAttachmentClientParm>());
        // The type sits in the low bits of the word and the sub-kind is shifted above it. Parms
        // and clients are held by pointer, so the addresses handed out stay good while the vectors
        // grow.
        parms_.back()->typeWord = type | (uint32_t(subKind) << kSvrKindShift);
        parms_.back()->animChannelFirst = 0xFFFF;
        clients_.push_back(std::make_unique<TypeClient>(parms_.back().get(), object));
        clients_.back()->stateFlags = active ? kSvrStateActive : 0;
        return clients_.back().get();
    }

protected:
    goTemplateRecord templ_{};
    LevelSaveSlot* slot_ = nullptr;
    gotest::KeepingAllocator arena_;
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms_;
    // Declared after parms_, so the clients are destroyed before the parms they were built from.
    std::vector<std::unique_ptr<TypeClient>> clients_;
};

TEST_F(GOStateCaptureTest, SaveMarksFollowTheirRulesAndPoolsBelowTheLevelsAreNeverMarked) {
    goGameObject* object = Placed("GO_Marks");
    EXPECT_EQ(object->saveWordA, kGoSaveCaptured | kGoSavePooled) << "registration enables capture";
    // 0x49 is bits 0, 3 and 6. Six aspects fit into bits 1 to 6 of saveWordB, with the visibility
    // in bits 7 and 8. Bit 6 shifted along with the others would land on bit 7 and turn the
    // visibility 2 into 3, so it has to be masked off.
    GoSave_MarkChanged(object, 0x49, kGoSaveHidden); // aspects 0, 3 and 6 (the seventh bit dropped)
    EXPECT_EQ(object->saveWordB, kGoSaveChanged | 0x09u << 1 | 2u << 7);
    EXPECT_EQ(object->saveWordA & kGoSavePlacementChanged, 0u);
    // A placement change has its own mark in saveWordA, next to the captured and pooled bits,
    // which is why both words are checked.
    GoSave_MarkChanged(object, kGoSaveAspectPlacement, 0);
    EXPECT_NE(object->saveWordA & kGoSavePlacementChanged, 0u);
    EXPECT_EQ(object->saveWordB >> 7 & 3u, 2u) << "visibility 0 keeps the stored one";
    GoSave_MarkChanged(object, 0, kGoSaveShown);
    EXPECT_EQ(object->saveWordB >> 7 & 3u, 1u);
    EXPECT_TRUE(GoSave_HasChange(object));

    // Forgetting clears the changed bit, the aspects and the placement mark, so the word equals
    // the visibility alone.
    GoSave_ForgetChanges(object);
    EXPECT_EQ(object->saveWordB, 1u << 7) << "the visibility stays";
    EXPECT_EQ(object->saveWordA & kGoSavePlacementChanged, 0u);
    GoSave_Exclude(object);
    GoSave_MarkChanged(object, 1, 0);
    EXPECT_FALSE(GoSave_HasChange(object)) << "an excluded object takes no change";
    GoSave_Include(object);
    GoSave_MarkChanged(object, 1, 0);
    EXPECT_TRUE(GoSave_HasChange(object));
    // The exclusion bit in saveWordB wins over a change already noted: the mark made above is
    // still there but no longer counts.
    object->saveWordB |= kGoSaveExcludedB;
    EXPECT_FALSE(GoSave_HasChange(object));

    goGameObject* neverSaved = Placed("GO_Flagged", kGoFlagSaveExcluded);
    GoSave_MarkChanged(neverSaved, 1, 0);
    EXPECT_EQ(neverSaved->saveWordB, 0u);
    goGameObject* permanent = Placed("GO_Pool17", 0, 17);
    // The object is captured and pooled like one of the level's, yet neither word moves, so the
    // pool number alone decides.
    GoSave_MarkChanged(permanent, 0x3F, kGoSaveHidden);
    EXPECT_EQ(permanent->saveWordA, kGoSaveCaptured | kGoSavePooled);
    EXPECT_EQ(permanent->saveWordB, 0u);
}

TEST_F(GOStateCaptureTest, ObjectsAtAPackagesTopAreKeyedByTheirOwnIds) {
    goGameObject* a = Placed("GO_A");
    goGameObject* b = Placed("GO_B");
    // The ids differ in their last word only, so a key that left that word out would make the two
    // objects equal.
    a->id = Guid{1, 2, 3, 4};
    b->id = Guid{1, 2, 3, 5};
    const uint64_t keyA = SaveIdentity_OfObject(a);
    // An object without a parent has a chain of one GUID, so its key is the same as that of its id
    // by itself.
    EXPECT_EQ(keyA, SaveIdentity_OfGuids(&a->id, 1));
    EXPECT_NE(keyA, SaveIdentity_OfObject(b));
}

TEST_F(GOStateCaptureTest, OnlyObjectsThatDifferFromTheirPackageGetAnItem) {
    // Flag bit 15 masks the model type off: a model switched on is then a change.
    struct Row {
        const char* what;
        uint32_t flags;
        // The lambdas capture nothing, so the test is passed in for the rows that need its
        // helpers.
        void (*change)(GOStateCaptureTest*, goGameObject*);
        bool item;
    };
    const Row rows[] = {
        {"package state", 0, [](GOStateCaptureTest*, goGameObject*) {}, false},
        {"not in a pool", 0, [](GOStateCaptureTest*, goGameObject* o) { o->saveWordA = 0; }, false},
        {"masked model, switched off", 1u << 15,
         [](GOStateCaptureTest* t, goGameObject* o) { t->AddClient(o, kGoClientTypeModel, 2, false); },
         false},
        {"masked model, enabled", 1u << 15,
         [](GOStateCaptureTest* t, goGameObject* o) { t->AddClient(o, kGoClientTypeModel, 2, true); }, true},
        {"model switched off", 0,
         [](GOStateCaptureTest* t, goGameObject* o) { t->AddClient(o, kGoClientTypeModel, 2, false); }, true},
        {"faded", 0, [](GOStateCaptureTest*, goGameObject* o) { o->factors[0] = HalfFromFloat(0.5f); }, true},
        {"hidden", 0, [](GOStateCaptureTest*, goGameObject* o) { GoSave_MarkChanged(o, 9, kGoSaveHidden); },
         true},
        {"behaviour without a noted change", 0,
         [](GOStateCaptureTest* t, goGameObject* o) {
             // An object with this client gets an item only for a change that was noted. The fade
             // below would be enough on an object without it, as the faded row shows, but setting
             // the factor leaves no mark.
             t->AddClient(o, 3, 0, true);
             o->factors[0] = HalfFromFloat(0.5f);
         },
         false},
        {"no template", 0,
         [](GOStateCaptureTest* t, goGameObject* o) {
             // Without a template not even a noted change gives an item.
             t->DropTemplate();
             GoSave_MarkChanged(o, 9, kGoSaveHidden);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        goGameObject* object = Placed(row.what, row.flags);
        row.change(this, object);
        // The capture comes after the row's change, so the row names can be read as the state the
        // object is in when it is compared with its package.
        EXPECT_EQ(GOState_Capture(slot_, object) != nullptr, row.item);
    }
    // The four rows that expect an item are the enabled masked model, the model switched off, the
    // faded one and the hidden one. A refused object must not leave an entry in the list.
    EXPECT_EQ(SaveList_Count(&slot_->goStateList), 4u);

    // The neighbours' answers: a refused template, an object a level entity saves.
    goGameObject* faded = Placed("GO_Faded");
    faded->factors[0] = HalfFromFloat(0.5f);
    GOStateCaptureHooks hooks{};
    // Either hook can turn down an object that would otherwise get an item, and a null hook raises
    // no objection. They are tried one at a time, so each null result has one cause.
    hooks.packageAccepts = [](const svrContextBase*, const goTemplateRecord*) { return false; };
    GOStateCapture_InstallHooks(&hooks);
    EXPECT_EQ(GOState_Capture(slot_, faded), nullptr);
    hooks.packageAccepts = nullptr;
    hooks.heldByLevelEntity = [](const goGameObject*) { return true; };
    GOStateCapture_InstallHooks(&hooks);
    EXPECT_EQ(GOState_Capture(slot_, faded), nullptr);
    GOStateCapture_InstallHooks(nullptr);
    // The same object gets its item once the hooks are gone, so the two refusals above came from
    // them.
    EXPECT_NE(GOState_Capture(slot_, faded), nullptr);
    // The plain capture compares the object with its package, while this one first wants a noted
    // change, and the fade did not note one.
    EXPECT_EQ(GOState_CaptureIfChanged(slot_, faded), nullptr) << "no change noted";
}

TEST_F(GOStateCaptureTest, AMovedFadedAnimatedObjectReadsBackAsCaptured) {
    goGameObject* object = Placed("GO_Moved");
    const Mat44 world = gotest::Placement(0.5f, 3.0f, -2.0f, 7.5f);
    object->transform.local = world;
    // The local matrix is written directly, so the node has to be told; the tests here do this
    // after such a write and before a world matrix is read.
    object->transform.node.Touch();
    object->factors[0] = HalfFromFloat(0.5f);
    GoSave_MarkChanged(object, kGoSaveAspectPlacement | 1u, kGoSaveShown);
    AddClient(object, 2, 0, true);
    GOStateCaptureHooks hooks{};
    hooks.animationState = [](const goGameObject*, goClient*, GOStateAnimation* out) {
        *out = GOStateAnimation{0x1234, 2.5f, 0.25f, 0.75f, 1.0f, 1.5f, 3};
        return true;
    };
    GOStateCapture_InstallHooks(&hooks);

    // The marks set above are what this call needs: it gives null for an object without a noted
    // change.
    GOState_SaveListItem* item = GOState_CaptureIfChanged(slot_, object);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->key, SaveIdentity_OfObject(object));
    // Half opacity becomes a byte by truncation: 0.5 x 255 = 127.5 gives 127.
    EXPECT_EQ(item->opacity, 127);
    EXPECT_EQ(item->objectFlags, 0x11u);
    EXPECT_EQ(item->visibility, 1);
    // The value is the first word of the template GUID that SetUp fills in.
    EXPECT_EQ(item->bindingGuid[0], 0x11u) << "no parent: the template's own GUID";
    EXPECT_EQ(item->hiddenKinds, 0) << "the animation client is on";

    std::vector<uint8_t> bytes(512);
    SaveBitWriter out(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(item->WriteBits(out));
    // The reader gets the length that Finish returns, not the whole buffer, so reading more than
    // was written would fail.
    SaveBitReader in(bytes.data(), out.Finish());
    GOState_SaveListItem back;
    ASSERT_TRUE(back.ReadBits(in));
    EXPECT_EQ(back.key, item->key);
    EXPECT_EQ(back.opacity, 127);
    EXPECT_EQ(back.visibility, 1);
    EXPECT_EQ(back.objectFlags, 0x11u);
    EXPECT_EQ(back.animId, 0x1234u);
    // The time may lose a little on its way through the bits, up to 0.025 here, while the id and
    // the mode have to come back exactly.
    EXPECT_NEAR(back.animTime, 2.5f, 0.025f);
    EXPECT_EQ(back.animMode, 3);
    // The packed transform travels bit for bit. What precision is lost goes in the packing, so the
    // compare with the original matrix below allows 0.02.
    EXPECT_EQ(std::memcmp(&back.transform, &item->transform, sizeof back.transform), 0);
    Mat44 unpacked;
    CompactTransform_Unpack(&unpacked, back.transform);
    gotest::ExpectNear(unpacked, world, 0.02f);

    // A behaviour running the reactive class keeps its animation out of the item.
    hooks.runsReactiveClass = [](const goGameObject*) { return true; };
    GOStateCapture_InstallHooks(&hooks);
    GOStateCaptureView view;
    ASSERT_TRUE(GOState_ViewOf(slot_, object, &view));
    // The animation hook is still installed and would answer, so it is the reactive-class answer
    // that keeps the animation out.
    EXPECT_FALSE(view.animationCaptured);
}

} // namespace

namespace {

TEST_F(GOStateCaptureTest, ASavedPlacementFindsItsPooledParentAgainOrFallsBackToItsOwnTransform) {
    goGameObject* parent = Placed("GO_Parent");
    parent->transform.local = gotest::Translation(10.0f, 0.0f, 0.0f);
    parent->transform.node.Touch();
    // The child itself is in no pool. Only its parent has to be, because the saved state names the
    // parent by pool and slot.
    goGameObject* child = Make("GO_Child", parent);
    child->transform.local = gotest::Placement(0.25f, 1.0f, 2.0f, 3.0f);
    child->transform.node.Touch();
    Mat44 childWorld;
    child->transform.GetWorldMatrix(&childWorld);

    GoSavedState state;
    GoSavedState_Reset(&state);
    ASSERT_TRUE(GoSavedState_CaptureFromObject(&state, child));
    EXPECT_EQ(state.linkBits, kSavedLinkParent | kSavedLinkParentId);
    EXPECT_EQ(state.parentPool, kLevelPool);
    EXPECT_EQ(state.parentSlot, uint16_t(parent->slotIndex));
    uint32_t linkWord = 0;
    // The link word is read through raw bytes, so this also pins its place in the struct. Moving a
    // field ahead of it breaks the check.
    std::memcpy(&linkWord, reinterpret_cast<const uint8_t*>(&state) + 48, 4);
    EXPECT_NE(linkWord & kNodeSaveParentByHandle, 0u) << "the link word at byte 48";
    // The link and the packed local matrix work together: the world matrix below is the local one
    // placed under the parent found through the link.
    CompactTransform_Pack(&state.transform, child->transform.local);

    Mat44 world;
    // True means that the parent was found. Its shift of 10 in x is then part of the result.
    EXPECT_TRUE(GoSavedState_GetWorldMatrix(&world, state));
    gotest::ExpectNear(world, childWorld, 0.02f);
    goTransformNode node;
    node.Init();
    EXPECT_TRUE(GoSavedState_AttachNode(&node, state));
    EXPECT_EQ(node.parent, parent);
    node.Destroy();

    // The parent gone from its pool: the saved local stands as the world matrix.
    GameObjectPool_Unregister(parent);
    EXPECT_FALSE(GoSavedState_GetWorldMatrix(&world, state));
    Mat44 local;
    CompactTransform_Unpack(&local, state.transform);
    // Both matrices are unpacked from the same packed transform, so the packing error drops out
    // and the tolerance can be tight.
    gotest::ExpectNear(world, local, 1e-6f);
    node.Init();
    EXPECT_FALSE(GoSavedState_AttachNode(&node, state));
    node.Destroy();

    // An unpooled parent cannot be named.
    ASSERT_TRUE(GoSavedState_CaptureFromObject(&state, child));
    // A capture without a pooled parent still succeeds and merely has no link. It fails only for a
    // null object.
    EXPECT_EQ(state.linkBits, 0);
    EXPECT_FALSE(GoSavedState_CaptureFromObject(&state, nullptr));
}

TEST_F(GOStateCaptureTest, ASavedPlacementPutsASoldierBackOnItsParentOrLeavesItWhereItIs) {
    goGameObject* boat = Placed("GO_Boat");
    boat->transform.local = gotest::Translation(0.0f, 0.0f, 40.0f);
    boat->transform.node.Touch();
    goGameObject* rider = Make("GO_Rider", boat);
    rider->transform.local = gotest::Placement(1.0f, 0.0f, 2.0f, 0.0f);
    rider->transform.node.Touch();
    GoSavedState state;
    GoSavedState_Reset(&state);
    ASSERT_TRUE(GoSavedState_CaptureFromObject(&state, rider));
    CompactTransform_Pack(&state.transform, rider->transform.local);
    Mat44 saved;
    CompactTransform_Unpack(&saved, state.transform);

    // The rider respawned in the world; the saved state puts it back on the boat.
    goGameObject* respawned = Make("GO_RiderAgain");
    // The soldier is built in a buffer on the stack, so nothing destroys it by itself and the test
    // calls the destructor at its end.
    alignas(goSoldier) unsigned char block[sizeof(goSoldier)];
    goSoldier* soldier = new (block) goSoldier(respawned, nullptr);
    // The result tells whether the parent changed, not whether the call succeeded: 1 here, and 0
    // when the same state is applied again to a soldier already on the boat.
    EXPECT_EQ(GoSavedState_ApplyToSoldier(soldier, state), 1) << "re-parented";
    EXPECT_EQ(respawned->Parent(), boat);
    // The object and the soldier each keep a local matrix, and both must take the saved one. The
    // tolerance is 0 because the expected matrix is unpacked from the same state.
    gotest::ExpectNear(respawned->transform.local, saved, 0.0f);
    gotest::ExpectNear(soldier->localTransform, saved, 0.0f);
    Mat44 world, expected;
    respawned->transform.GetWorldMatrix(&world);
    rider->transform.GetWorldMatrix(&expected);
    gotest::ExpectNear(world, expected, 0.02f);
    EXPECT_EQ(GoSavedState_ApplyToSoldier(soldier, state), 0) << "already on the boat";

    // The boat gone: nothing is placed.
    respawned->DetachFromParent();
    // With the parent link removed and the matrix at the identity, a placement made by mistake
    // would show in the checks that follow.
    soldier->localTransform = Mat44_Identity();
    GameObjectPool_Unregister(boat);
    EXPECT_EQ(GoSavedState_ApplyToSoldier(soldier, state), 0);
    EXPECT_EQ(respawned->Parent(), nullptr);
    gotest::ExpectNear(soldier->localTransform, Mat44_Identity(), 0.0f);
    EXPECT_EQ(GoSavedState_ApplyToSoldier(nullptr, state), 0);
    soldier->~goSoldier();
}

TEST_F(GOStateCaptureTest, ANodeParentsToAnEntitysPooledObjectOrItsPooledParentOrTheWorld) {
    goGameObject* tower = Placed("GO_Tower");
    tower->transform.local = gotest::Translation(3.0f, 0.0f, 0.0f);
    tower->transform.node.Touch();
    goGameObject* loose = Make("GO_Loose");      // not pooled, no parent
    goGameObject* flag = Make("GO_Flag", tower); // not pooled, its parent is
    goTransformNode node;
    node.Init();

    // The second field is a joint word. With bit 15 set the node hangs on the model root;
    // otherwise the word is the joint index, such as 2 in the next case.
    const SavedPlacementEntity onTower{tower, 0x8000};
    goTransformNode_ParentToEntity(&node, &onTower);
    EXPECT_EQ(node.parent, tower);
    EXPECT_EQ(node.kind, kTransformParentModelRoot) << "bit 15 of the joint word";
    const SavedPlacementEntity onJoint{tower, 2};
    goTransformNode_ParentToEntity(&node, &onJoint);
    EXPECT_EQ(node.kind, kTransformParentObject);
    EXPECT_EQ(node.joint, 2);

    // An unpooled object under a pooled parent: the object's own link.
    const SavedPlacementEntity onFlag{flag, 0};
    goTransformNode_ParentToEntity(&node, &onFlag);
    // The flag is in no pool, so the node takes over the flag's own link to the tower, with its
    // kind and joint. The entity's joint word is not used.
    EXPECT_EQ(node.parent, tower);
    EXPECT_EQ(node.kind, flag->transform.node.kind);
    EXPECT_EQ(node.joint, flag->transform.node.joint);
    // Neither pooled: the node stays as it was.
    const SavedPlacementEntity onLoose{loose, 0};
    goTransformNode_ParentToEntity(&node, &onLoose);
    // The tower is left over from the case before, so finding it here shows that the call changed
    // nothing.
    EXPECT_EQ(node.parent, tower);

    // No entity: in the world at the identity.
    node.local = gotest::Translation(1.0f, 1.0f, 1.0f);
    goTransformNode_ParentToEntity(&node, nullptr);
    EXPECT_EQ(node.kind, kTransformParentWorld);
    EXPECT_EQ(node.joint, -1);
    EXPECT_EQ(node.parent, nullptr);
    Mat44 world;
    node.GetWorldMatrix(&world);
    gotest::ExpectNear(world, Mat44_Identity(), 0.0f);
    node.Destroy();
}

} // namespace

namespace {

// The hooks capture nothing, so this global carries what they answer and what they were given.
// hasPlayer switches the animation answer off halfway through the test.
struct MaterialCalls {
    goClient* client = nullptr;
    bool hasPlayer = true;
    MaterialAnimation applied{};
    int applies = 0;
};
MaterialCalls g_material;

TEST_F(GOStateCaptureTest, AMaterialItemKeepsItsClientsAnimationAcrossARebuild) {
    goGameObject* object = Placed("GO_Material");
    TypeClient* client = AddClient(object, 7, 0, true);
    client->id = Guid{9, 8, 7, 6};
    EXPECT_EQ(Material_Add(nullptr, client), nullptr);
    Material_SaveListItem* item = Material_Add(slot_, client);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Material_Add(slot_, client), item) << "one item a GUID";
    EXPECT_EQ(SaveList_Count(&slot_->materialList), 1u);

    // Naming only the client leaves the other members at their defaults, so the count of applies
    // starts at 0.
    g_material = MaterialCalls{client};
    MaterialSaveHooks hooks{};
    hooks.find = [](const uint32_t guid[4]) { return guid[0] == 9 ? g_material.client : nullptr; };
    hooks.animation = [](goClient*, MaterialAnimation* out) {
        if (!g_material.hasPlayer) return false;
        *out = MaterialAnimation{0x55AA, true, 3.5f, 0.5f, 0.25f, 2.0f, 0.75f, 6};
        return true;
    };
    hooks.apply = [](goClient*, const MaterialAnimation& state) {
        g_material.applied = state;
        ++g_material.applies;
    };
    MaterialSave_InstallHooks(&hooks);
    Material_CaptureAnim(item);
    EXPECT_EQ(item->AnimId(), 0x55AAu);
    EXPECT_EQ(item->playing, 1u);
    EXPECT_EQ(item->animTime, 3.5f);
    EXPECT_EQ(item->animMode, 6u);
    EXPECT_EQ(item->resolved, 1u);

    // Rebuilt: the item finds its client by GUID and gives the state back.
    item->material = nullptr;
    // Dropping the pointer and the flag leaves the item with its GUID and the captured animation,
    // which is all that Material_Resolve gets to work from.
    item->resolved = 0;
    ASSERT_TRUE(Material_Resolve(item));
    EXPECT_EQ(item->material, client);
    // One apply in total: the capture only reads the client, and resolving writes the state back
    // once.
    EXPECT_EQ(g_material.applies, 1);
    EXPECT_EQ(g_material.applied.animId, 0x55AAu);
    EXPECT_EQ(g_material.applied.scale, 0.75f);
    item->materialGuid[0] = 1;
    // The item still has a client from the successful call, yet the result is false, so the GUID
    // is looked up again each time.
    EXPECT_FALSE(Material_Resolve(item)) << "a GUID no client has";

    // A player gone: the state goes back to rest.
    g_material.hasPlayer = false;
    Material_CaptureAnim(item);
    EXPECT_EQ(item->AnimId(), 0u);
    EXPECT_EQ(item->playing, 0u);
    // Rest is not all zeros: the id and the playing flag go to 0, but rate and scale go to 1.
    EXPECT_EQ(item->animRate, 1.0f);
    EXPECT_EQ(item->animScale, 1.0f);
    MaterialSave_InstallHooks(nullptr);
}

} // namespace
