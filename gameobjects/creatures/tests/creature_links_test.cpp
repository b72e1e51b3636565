// A creature's links to its object and data: the default sound emitter, model client and data
// context, the child breakables it resets, the plain-state reset, the data tag, the captured
// vectors, the AI's pending action; the soldier's probe record, the data's no-dying flag, its
// handle and the live soldier list; and what a released object leaves behind.
#include "gameobjects/creatures/go_creature.h"

#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/kinds/go_breakable.h"

namespace {

using namespace gotest;

// Soldiers are built with placement new in blocks the fixture owns. Freeing a block runs no
// goSoldier destructor, so each test has to end its soldiers itself with goBody_Destroy and
// kGoDestroyInPlace, while the block is still there.
class CreatureLinksTest : public CreatureWorld {
protected:
    goSoldier* Soldier(goGameObject* object, const dc::tCreature* spawn = nullptr) {
        blocks_.push_back(std::make_unique<Block>());
        return new (blocks_.back()->bytes) goSoldier(object, spawn);
    }
    goSoldier* Soldier(const char* name) { return Soldier(Make(name)); }
    // A plain byte array is aligned to 1, so the alignas is what makes the placement new of a
    // goSoldier valid.
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    // The blocks are held by pointer: when the vector grows it moves the pointers and not the
    // blocks, so soldiers made earlier keep their addresses.
    std::vector<std::unique_ptr<Block>> blocks_;
};

// Packs the type into the low bits and the sub-kind above kSvrKindShift, so the type has to fit
// below that shift. The other fields stay zero.
svrClientParm ClientParm(int32_t type, uint32_t subKind) {
    svrClientParm parm{};
    parm.typeWord = uint32_t(type) | (subKind << kSvrKindShift);
    return parm;
}

// The clients and the breakable are set up before the soldier because its constructor does the
// linking. The sound client of sub-kind 1 is made ahead of the main one, so a search by type alone
// would pick the wrong emitter.
TEST_F(CreatureLinksTest, ConstructionLinksTheEmitterAndResetsTheChildren) {
    goGameObject* object = Make("Guard");
    const svrClientParm other = ClientParm(kGoClientTypeSound, 1);
    const svrClientParm main = ClientParm(kGoClientTypeSound, kGoClientSubKindMain);
    const svrClientParm model = ClientParm(kGoClientTypeModel, kGoClientSubKindMain);
    goClient voice(&other, object);
    goClient emitter(&main, object);
    goClient body(&model, object);
    goGameObject* plain = Make("Strap");
    goGameObject* shield = Make("Shield");
    HangFromModelRoot(plain, object);
    HangFromModelRoot(shield, object);
    goBreakable breakable(shield);
    breakable.Bind(shield, kGoControllerBreakable);
    // Saved: broken and hidden; held now: disposed only.
    breakable.savedBits = 1 | 4;
    breakable.stateFlags = kBreakableSavedStateHeld | kBreakableDisposed;

    goSoldier* s = Soldier(object);
    EXPECT_EQ(s->defaultSoundEmitter, &emitter) << "the first sound client of sub-kind 2";
    EXPECT_EQ(s->modelClient, nullptr) << "taken at the banter registration";
    EXPECT_NE(plain->state & kGoStateChildOfCreature, 0u);
    EXPECT_NE(shield->state & kGoStateChildOfCreature, 0u);
    EXPECT_EQ(breakable.stateFlags & (kBreakableBroken | kBreakableDisposed | kBreakableHidden),
              kBreakableBroken | kBreakableHidden)
        << "the saved broken and hidden bits back, the disposed bit gone";
    s->LoadBanterFacts(3);
    EXPECT_EQ(s->modelClient, &body);

    // Assigning the whole word also drops kBreakableSavedStateHeld. savedBits still holds 5, but
    // without that flag the reset ignores it and clears all three bits.
    breakable.stateFlags = kBreakableBroken | kBreakableDisposed;
    s->ResetChildBreakables();
    EXPECT_EQ(breakable.stateFlags & (kBreakableBroken | kBreakableDisposed | kBreakableHidden), 0)
        << "nothing saved: whole again";
    goBody_Destroy(s, kGoDestroyInPlace);
    // The breakable is a local while the shield belongs to the world, so it is unbound before it
    // goes out of scope.
    breakable.Unbind();
}

// Each field is first moved off its plain value, so that a reset which skips one shows up below.
TEST_F(CreatureLinksTest, ClearStateTagCapturesAndThePendingAIAction) {
    goSoldier* s = Soldier("Guard");
    s->controlKind = 8;
    s->stateWord = 0xF0;
    s->SetCollisionMode(6);
    s->timeScaleFactors[3] = 0.5f;
    s->frameValues[1] = 2.0f;
    s->velocity = s->motionVector2 = Vec4_Set(1.0f, 1.0f, 1.0f, 0.0f);
    s->cameraTargetMask = 3;
    s->damageOwner = 9;
    s->aiOverrides.fightWeightLimit = {1, 40};
    s->materialEffectSwitches[1] = 7;
    s->ClearState();
    EXPECT_EQ(s->controlKind, kCreatureControlDefault);
    EXPECT_EQ(s->stateWord, 0u);
    // Three modes of 1 give 3; the check is on the sum and not on each mode.
    EXPECT_EQ(s->collisionMode + s->previousCollisionMode + s->savedCollisionMode, 3);
    EXPECT_EQ(s->timeScaleFactors[3], 1.0f);
    EXPECT_EQ(s->frameValues[1], -1.0f);
    // The x components were 1 and 1, so leaving either vector uncleared would give at least 1
    // here. The w of scaleVector has to be 0 as well.
    EXPECT_EQ(Vec4_GetX(s->velocity) + Vec4_GetX(s->motionVector2) + Vec4_GetW(s->scaleVector), 0.0f);
    EXPECT_EQ(s->cameraTargetMask, ~0u);
    EXPECT_EQ(s->damageOwner, 0u);
    EXPECT_EQ(s->aiOverrides.fightWeightLimit.set, 0);
    EXPECT_EQ(s->materialEffectSwitches[1], 0);
    EXPECT_EQ(s->meters, &s->meterRecords[0]) << "sub-objects are left as they are";

    EXPECT_EQ(s->GetCreatureDataTag(), 0u) << "no data";
    dc::tCombat combat{};
    combat.ID = 0xC0FFEE;
    dc::tCreature data{};
    data.Combat = &combat;
    // The tag is reached through spawnRecord, then Combat, then its ID. GetDataId gives the same
    // number through its out parameter, which starts at 0 so that a missing write is noticed.
    s->spawnRecord = &data;
    EXPECT_EQ(s->GetCreatureDataTag(), 0xC0FFEEu);
    uintptr_t id = 0;
    s->GetDataId(&id);
    EXPECT_EQ(id, 0xC0FFEEu);
    s->spawnRecord = nullptr;

    s->moveInput.direction = Vec4_Set(0.0f, 0.0f, 1.0f, 3.0f);
    s->CaptureMoveStateVector();
    // The capture takes all four components: the 3 in w arrives along with the direction.
    EXPECT_EQ(Vec4_GetW(s->moveStateVector), 3.0f);
    s->cameraBackVector = Vec4_Set(5.0f, 0.0f, 0.0f, 0.0f);
    s->CaptureCameraBackVector();
    EXPECT_EQ(Vec4_GetX(s->cameraBackVector), 5.0f) << "no camera state: kept";
    // Starts from the installed hooks and replaces two, so the fixture's other doubles stay in
    // force.
    goCreatureSeamHooks hooks = goCreatureSeams_Installed();
    hooks.cameraDirection = [](Vec4* out) {
        *out = Vec4_Set(0.0f, 0.0f, 2.0f, 0.0f);
        return true;
    };
    hooks.commitDTreeSlot = [](goAI*) { CreatureDoubles::Note("commit"); };
    goCreatureSeams_Install(&hooks);
    s->CaptureCameraBackVector();
    // The camera direction (0, 0, 2) is negated and not normalised, hence -2.
    EXPECT_EQ(Vec4_GetZ(s->cameraBackVector), -2.0f);

    goAI ai;
    int action = 0;
    s->brain = &ai;
    doubles().calls.clear();
    // The first call meets a fresh brain with nothing pending and must not reach the hook. The
    // single "commit" recorded below belongs to the second call.
    s->CommitPendingAIAction();
    ai.pendingAction = &action;
    ai.pendingHoldTime = 0.5f;
    s->CommitPendingAIAction();
    EXPECT_EQ(ai.pendingAction, nullptr);
    EXPECT_EQ(ai.pendingHoldTime, 0.0f);
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"commit"})) << "only with a hold time above 0";
    // The brain is a local and not the soldier's to deal with, so the link is cut before the
    // soldier is destroyed.
    s->brain = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
}

// The no-dying flag is read from the data at each reset: clearing Flags in the local record and
// resetting again is enough to lift it.
TEST_F(CreatureLinksTest, TheResetClearsTheProbeRecordAndTakesTheNoDyingFlag) {
    dc::tSoldier soldierData{};
    soldierData.Flags = kSoldierDataFlagNoDying;
    dc::tCreature data{};
    data.Soldier = &soldierData;
    goSoldier* s = Soldier(Make("Ghost"), &data);
    EXPECT_EQ(s->probeState.farDistance, -1.0f) << "cleared at construction";
    // Dirties the record so that the reset has something to clear. The cleared state is not all
    // zero: farDistance goes to -1 and limit to 1.
    s->probeState.probeDistance = 100.0f;
    s->probeState.hit = 1;
    s->ResetToSpawn();
    EXPECT_EQ(s->probeState.probeDistance, 0.0f);
    EXPECT_EQ(s->probeState.hit, 0);
    EXPECT_EQ(s->probeState.limit, 1.0f);
    EXPECT_TRUE(s->HasFlag6()) << "surfaceFlags bit 16 from kFNoDying";
    soldierData.Flags = 0;
    s->ResetToSpawn();
    EXPECT_FALSE(s->IsDeathPrevented());
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureLinksTest, TheResetListsTheDataMetersOnceEachHealthFirst) {
    dc::tMeterBase blood{};
    blood.Name = StringHash64NoCase("Blood");
    dc::tMeterBase again{};
    // Duplicates are told by Name and not by address: this is a record of its own, but its key
    // equals that of HealthMeter.
    again.Name = StringHash64NoCase("Health");
    dc::tMeterBase stamina{};
    stamina.Name = StringHash64NoCase("Stamina");
    // Traced: Blood takes record 1, the second Health is skipped as listed, the null is skipped,
    // and Stamina takes record 2.
    dc::tMeterBase* further[] = {&blood, &again, nullptr, &stamina};
    dc::tCreature data{};
    data.HealthMeter.Name = StringHash64NoCase("Health");
    data.Meters.Set(further, 4);
    goSoldier* s = Soldier(Make("Guard"), &data);
    s->ResetToSpawn();
    ms::CreatureMeter* r = s->meterRecords;
    EXPECT_EQ(r[0].definition, &data.HealthMeter);
    EXPECT_EQ(r[1].definition, &blood);
    EXPECT_EQ(r[2].definition, &stamina) << "a key already listed is not listed again";
    EXPECT_EQ(r[3].definition, nullptr);
    EXPECT_EQ(s->meters, &r[0]);
    EXPECT_EQ(r[0].next, &r[1]);
    EXPECT_EQ(r[2].next, &r[0]) << "a ring of the three";
    EXPECT_EQ(s->FindMeter(blood.Name), &r[1]);
    // A miss does not give null, so a caller has to look at the definition to tell a found meter
    // from a free record.
    EXPECT_EQ(s->FindMeter(StringHash64NoCase("Rage")), &r[3]) << "the first record without a definition";
    s->ResetToSpawn();
    EXPECT_EQ(r[2].next, &r[0]) << "rebuilt, not appended";
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureLinksTest, HandlesAreTrackedUnlessTheSwitchNamesTheObject) {
    goSoldier* wolf = Soldier("Wolf");
    goGameObject* special = Make("Special");
    goSoldier* other = Soldier(special);
    // The switch is global state. It is on just for the two LoadBanterFacts calls that make the
    // handles, and off again before anything else runs.
    CreatureHandleSwitch_Set(1, special);
    wolf->LoadBanterFacts(0);
    other->LoadBanterFacts(0);
    CreatureHandleSwitch_Set(0, nullptr);
    EXPECT_TRUE(TypedHandle_IsTracked(wolf->handle));
    EXPECT_FALSE(TypedHandle_IsTracked(other->handle)) << "the switch's object gets a weak handle";
    TypedHandle found = 0;
    TypedHandle_FindByObject(&found, wolf, TypedHandle_CreatureTag());
    EXPECT_EQ(found, wolf->handle);
    // Copied out first, because the soldier's own field cannot be read once it is destroyed.
    const TypedHandle wolfHandle = wolf->handle;
    goBody_Destroy(wolf, kGoDestroyInPlace);
    EXPECT_EQ(TypedHandle_Resolve(wolfHandle), nullptr) << "released with the creature";
    goBody_Destroy(other, kGoDestroyInPlace);
}

TEST_F(CreatureLinksTest, TheSoldierListWalksTheLiveSoldiersOldestFirst) {
    goSoldier* a = Soldier("A");
    goSoldier* b = Soldier("B");
    goSoldier* c = Soldier("C");
    auto names = [] {
        std::string out;
        // The walk takes a plain function and a user pointer, so the lambda cannot capture and the
        // string travels through user.
        SoldierList_ForEach(
            [](goSoldier* s, void* user) { *static_cast<std::string*>(user) += s->gameObject->GetName(); },
            &out);
        return out;
    };
    EXPECT_EQ(names(), "ABC");
    // Takes out the middle one, so the link from A has to be joined to C.
    goBody_Destroy(b, kGoDestroyInPlace);
    EXPECT_EQ(names(), "AC");
    EXPECT_EQ(SoldierList_Next(a), c);
    // A walk may destroy the soldier it is at.
    SoldierList_ForEach([](goSoldier* s, void*) { goBody_Destroy(s, kGoDestroyInPlace); }, nullptr);
    EXPECT_EQ(SoldierList_First(), nullptr);
}

// Covers two kinds of tie: the rope is held through the soldier's own fields, while the cart is
// the parent of the soldier's object.
TEST_F(CreatureLinksTest, AReleasedObjectIsLetGoOf) {
    goGameObject* cart = Make("Cart");
    goGameObject* rider = Make("Rider");
    HangFromModelRoot(rider, cart);
    goSoldier* s = Soldier(rider);
    goGameObject* rope = Make("Rope");
    s->attachState = 1;
    s->attachTarget = rope;
    s->carrier = rope;
    // Uses slot 2 and not the first, so the release has to search the slots.
    s->linkedObjects[2] = {rope, 1};
    doubles().calls.clear();
    s->OnObjectReleased(rope);
    EXPECT_EQ(s->attachState, 0);
    EXPECT_EQ(s->attachTarget, nullptr);
    EXPECT_EQ(s->carrier, nullptr);
    EXPECT_FALSE(s->IsChildAttached(rope));
    EXPECT_EQ(rider->Parent(), cart) << "it does not hang from the rope";
    s->OnObjectReleased(cart);
    EXPECT_EQ(rider->Parent(), nullptr) << "detached, keeping its placement";
    goBody_Destroy(s, kGoDestroyInPlace);
}

} // namespace
