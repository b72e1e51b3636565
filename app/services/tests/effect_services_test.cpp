// What effect playing asks of the game about creatures and packages, as the app installs it.
#include "app/services/creatures/effect_services.h"
#include "app/streaming/companion.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_records.h"
#include "gameobjects/player/tests/player_test_support.h"
#include "gameplay/weapons/hand.h"
#include "gameplay/weapons/throwable.h"
#include "script/effects/effect_nodes.h"
#include "script/effects/effect_play.h"
#include "script/msg_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

// Names are hashed without regard to case, so "Shield" and "shield" give one key.
uint64_t H(const char* text) {
    return StringHash64NoCase(text);
}

// What a leave node hears: the effect names of the messages sent to its creature.
struct HeardLeave : msg::EmbeddedListener<LeaveEffectMonitorMessage> {
    // The listener is bound to its message kind here but hears nothing until Subscribe puts it on
    // a creature's list.
    HeardLeave() : msg::EmbeddedListener<LeaveEffectMonitorMessage>(msg::kLeaveEffectMonitor) {}
    bool OnMessage(const LeaveEffectMonitorMessage& message) override {
        // The name hash is copied out, so the entry does not depend on the message's record living
        // on.
        heard.push_back(message.record->GOName);
        return true;
    }
    // One entry is added for each delivery, repeats included, so the size counts how often the
    // listener was told.
    std::vector<uint64_t> heard;
};

using playertest::PlayerWorld;

class EffectServicesTest : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        // The services are copied before the app's own are installed; taken afterwards, the copy
        // would hold the app's set and TearDown would restore nothing.
        saved_ = EffectPlay();
        EffectServices_Install();
    }
    void TearDown() override {
        EffectPlay_Install(&saved_);
        PlayerWorld::TearDown();
    }
    EffectPlayServices saved_{};
};

TEST_F(EffectServicesTest, ThePlayerIsTheCreatureThePlayerDrivesAndHeapCodesNameTheirPackages) {
    const EffectPlayServices& p = EffectPlay();
    goSoldier* guard = Soldier("Guard");
    EXPECT_EQ(p.player(), hero);
    EXPECT_TRUE(p.isPlayer(hero));
    EXPECT_FALSE(p.isPlayer(guard)) << "an AI's creature";
    EXPECT_FALSE(p.isPlayer(nullptr));
    // With no creature driven, the answer has to be null and not the last hero; the pointer is put
    // back for the checks that follow.
    player->creature = nullptr;
    EXPECT_EQ(p.player(), nullptr);
    player->creature = hero;

    // A made-up address that is only handed through and compared, never read.
    auto* given = reinterpret_cast<wadContext*>(0x40);
    EXPECT_EQ(p.resolveSpawnWad(kSpawnWadGiven, guard, given), given);
    // The codes on both sides of the table are tried: -1 before its start and one past
    // kSpawnWadSecondaryWeapon. Both give null although a package was given.
    EXPECT_EQ(p.resolveSpawnWad(-1, guard, given), nullptr) << "a code before the table names nothing";
    EXPECT_EQ(p.resolveSpawnWad(kSpawnWadSecondaryWeapon + 1, guard, given), nullptr);
    EXPECT_EQ(p.resolveSpawnWad(kSpawnWadCreature, nullptr, given), nullptr)
        << "no creature, no package of it";
    EXPECT_EQ(p.resolveSpawnWad(kSpawnWadObject, guard, given),
              goGameObject_GetPackageContext(guard->gameObject));
}

TEST_F(EffectServicesTest, AKRemoveRecordReachesTheListenersOfTheCreatureThatHoldsTheTarget) {
    goSoldier* guard = Soldier("Guard");
    const EffectPlayServices& p = EffectPlay();
    msg::ListenerList* guardList = p.listeners(guard);
    EXPECT_EQ(guardList, &guard->messageListeners) << "the creature's own";
    EXPECT_NE(p.listeners(hero), guardList);
    EXPECT_EQ(p.listeners(nullptr), nullptr);

    HeardLeave first, second, heroOwn;
    // Two listeners join the guard's list, one through the saved pointer and one through a fresh
    // lookup, so both lookups must lead to the same list.
    first.Subscribe(guardList);
    second.Subscribe(p.listeners(guard));
    heroOwn.Subscribe(p.listeners(hero));
    // The record is played on the sword the guard holds: its holder's listeners hear it.
    goGameObject* sword = Make("Sword");
    TypedHandle swordHandle = 0;
    GameObject_MakeTypedHandle(&swordHandle, sword);
    ASSERT_NE(swordHandle, 0u);
    // The attachment is what makes the guard the sword's holder; the sword itself has no listeners
    // of its own.
    sword->transform.node.AttachToObject(guard->gameObject, 0xFFFF);
    PlayFX remove = PlayFX_Default();
    remove.GOName = H("FX_Glow");
    // The flag turns the record from a play into a removal: the listeners are told the name, and
    // the handle's monitor is still 0 at the end.
    remove.Flags |= kFRemove;
    fxPlayHandle handle{};
    // One removal on the sword and one on the guard both arrive at the guard's list, which gives
    // the two equal entries expected below.
    fxPlayHandle::PlayOnGameObject(&handle, sword, &remove, nullptr, nullptr);
    fxPlayHandle::PlayOnGameObject(&handle, guard->gameObject, &remove, nullptr, nullptr);
    EXPECT_EQ(first.heard, (std::vector<uint64_t>{H("FX_Glow"), H("FX_Glow")}));
    EXPECT_EQ(second.heard, first.heard);
    EXPECT_TRUE(heroOwn.heard.empty()) << "another creature's list is not told";

    // A listener that leaves is no longer told; a lone object has no list to tell.
    second.Unsubscribe();
    // The rock hangs on no creature, so this play adds nothing. Only the next one on the guard
    // counts: the first listener goes from 2 to 3, and the second, which has left, stays at 2.
    fxPlayHandle::PlayOnGameObject(&handle, Make("Rock"), &remove, nullptr, nullptr);
    fxPlayHandle::PlayOnGameObject(&handle, guard->gameObject, &remove, nullptr, nullptr);
    EXPECT_EQ(first.heard.size(), 3u);
    EXPECT_EQ(second.heard.size(), 2u);
    EXPECT_EQ(handle.monitor, 0u);
    // The listeners are locals on lists the creatures own, so they leave before the end of the
    // test destroys them.
    first.Unsubscribe();
    heroOwn.Unsubscribe();
    sword->DetachFromParent();
    TypedHandle_Release(swordHandle);
}

// Two attachments on the guard: a shield (a hand, left) and a chained throwable (right).
class EffectAttachmentsTest : public EffectServicesTest {
protected:
    void SetUp() override {
        EffectServicesTest::SetUp();
        guard = Soldier("Guard");
        shieldObject = Make("ShieldObject");
        axeObject = Make("AxeObject");
        Named(axeObject, "AxeObject");
        // The attachments are given pointers to these entries, so the entries are members of the
        // fixture and live as long as the attachments do.
        shieldEntry.AttachName = H("Shield");
        shieldEntry.Side = 1;
        axeEntry.AttachName = H("Axe");
        axeEntry.Side = 2;
        axeEntry.SubType = attachment::kThrowChained;
        // The fixture owns the system and the guard only borrows the pointer, which is why
        // TearDown clears it before the system is reset.
        system = std::make_unique<attachment::AttachmentSystem>(guard);
        guard->attachmentSystem = system.get();
        // The list is constructed in the fixture's own bytes, so it is never deleted; TearDown
        // calls its destructor by hand.
        list = ::new (listBytes) AttachmentList;
        ASSERT_TRUE(system->AddList(list));
        // The order of the pushes is the order of every walk: the shield comes first and the axe
        // second, and later tests count on it.
        ASSERT_TRUE(PtrList_PushBack(&list->attachments,
                                     new attachment::tAttachment(attachment::eKind::kHand, system.get(),
                                                                 nullptr, &shieldEntry, shieldObject, -1)));
        ASSERT_TRUE(PtrList_PushBack(&list->attachments,
                                     new attachment::tAttachment(attachment::eKind::kThrowable, system.get(),
                                                                 nullptr, &axeEntry, axeObject, -1)));
    }
    void TearDown() override {
        guard->attachmentSystem = nullptr;
        // Each attachment lets go of its object before the list is destroyed, because the objects
        // are not the attachments' to clean up here. The list is a ring around its head, so the
        // walk ends on coming back to it.
        for (PooledListNode* n = list->attachments.head.next; n != &list->attachments.head; n = n->next)
            static_cast<attachment::tAttachment*>(n->value)->object = nullptr;
        list->~AttachmentList();
        // The system still lists the destroyed list, so that entry is dropped before the system
        // itself goes.
        PtrList_Clear(&system->lists);
        system.reset();
        EffectServicesTest::TearDown();
    }
    // Sets the name hash in the object's own record, which the object exposes as const. The object
    // must have been made from an instance record, as the conversion is used unchecked.
    static void Named(goGameObject* object, const char* name) {
        const_cast<goInstanceRecord*>(goRecord_AsInstance(object->parameters))->nameHash = H(name);
    }

    goSoldier* guard = nullptr;
    goGameObject* shieldObject = nullptr;
    goGameObject* axeObject = nullptr;
    dc::tAttachments_tHand shieldEntry{};
    dc::tAttachments_tThrowable axeEntry{};
    std::unique_ptr<attachment::AttachmentSystem> system;
    AttachmentList* list = nullptr;
    alignas(AttachmentList) unsigned char listBytes[sizeof(AttachmentList)];
};

// A name that is not 0 decides alone: "Shield" with side 2 still gives the shield, and "Bow" with
// side 1 gives null instead of falling back to the left. The side is looked at only when the name
// is 0.
TEST_F(EffectAttachmentsTest, AttachmentObjectsAreFoundByNameElseBySide) {
    struct Case {
        const char* what;
        uint64_t name;
        int32_t side;
        goGameObject* expected;
    };
    const Case cases[] = {
        {"the definition's AttachName", H("Shield"), 0, shieldObject},
        {"the object's own record name", H("AxeObject"), 0, axeObject},
        {"a name wins over a side", H("Shield"), 2, shieldObject},
        {"a name no attachment bears", H("Bow"), 1, nullptr},
        {"left", 0, 1, shieldObject},
        {"right", 0, 2, axeObject},
        {"no name and no side", 0, 0, nullptr},
        {"a side past right", 0, 3, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EffectPlay().attachmentObject(guard, c.name, c.side), c.expected) << c.what;
    // The hero is asked with both a good name and a good side, so only the lack of a system can
    // make the answer null.
    EXPECT_EQ(EffectPlay().attachmentObject(hero, H("Shield"), 1), nullptr) << "no attachment system";

    // The play handle places a left-weapon record on the shield.
    PlayFX onLeft = PlayFX_Default();
    onLeft.Flags |= kFLeftWeapon;
    fxPlayHandle handle{};
    // The handle has to point at the guard first, since the parent is worked out from its target;
    // the flag then leads from the guard to the attachment on side 1.
    TypedHandle_FirstOfObject(&handle.target, guard->gameObject);
    ASSERT_NE(handle.target, 0u);
    EXPECT_EQ(fxPlayHandle::ResolveParent(&handle, onLeft), shieldObject);
}

TEST_F(EffectAttachmentsTest, OnlyAThrowableOfTheChainedKindCountsAsChained) {
    EXPECT_TRUE(EffectPlay().hasChainedAttachment(guard));
    // The attachment reads its definition through the pointer it was given, so a change to the
    // entry changes the answer with nothing rebuilt.
    axeEntry.SubType = attachment::kThrowStandard;
    EXPECT_FALSE(EffectPlay().hasChainedAttachment(guard)) << "a plain throwable";
    axeEntry.SubType = attachment::kThrowChained;
    // head.next is the shield and the node after it the axe. With the chained SubType back in
    // place, only the changed kind is left to make the answer false.
    static_cast<attachment::tAttachment*>(list->attachments.head.next->next->value)->kind =
        attachment::eKind::kHand;
    EXPECT_FALSE(EffectPlay().hasChainedAttachment(guard)) << "type 1 only";
    EXPECT_FALSE(EffectPlay().hasChainedAttachment(hero)) << "no attachment system";
}

// What "SCR_DecayFX" and "SCR_SendBreakEvent" ask of the attachment system: every object in walk
// order, and a hand's item let go into the world (an attachment that is no hand keeps its own).
TEST_F(EffectAttachmentsTest, TheNodesWalkEveryAttachmentObjectAndAHandLetsGoOfItsItem) {
    const EffectNodeServices& nodes = EffectNodes();
    ASSERT_NE(nodes.attachmentObjects, nullptr);
    goGameObject* found[4] = {};
    // The return value is the number of objects written, in list order, and the last argument is
    // the room in the array.
    ASSERT_EQ(nodes.attachmentObjects(guard, found, 4), 2);
    EXPECT_EQ(found[0], shieldObject);
    EXPECT_EQ(found[1], axeObject);
    EXPECT_EQ(nodes.attachmentObjects(guard, found, 1), 1) << "no more than asked";
    EXPECT_EQ(nodes.attachmentObjects(hero, found, 4), 0) << "no attachment system";
    EXPECT_TRUE(nodes.hasAttachmentSystem(guard));
    EXPECT_FALSE(nodes.hasAttachmentSystem(hero));

    goGameObject* lamp = Make("Lamp");
    dc::tAttachments_tHand lampEntry{};
    lampEntry.ParentPickupId = -1;
    auto* hand = new attachment::tHand(system.get(), nullptr, &lampEntry, lamp, -1);
    // The list keeps untyped pointers that are read back as tAttachment, so the hand is converted
    // to that base before it is stored.
    ASSERT_TRUE(PtrList_PushBack(&list->attachments, static_cast<attachment::tAttachment*>(hand)));
    lamp->transform.node.AttachToObject(guard->gameObject, kTransformJointModelRoot);
    // The shield is attached in the same way as the lamp, so that its staying on the guard below
    // has a meaning.
    shieldObject->transform.node.AttachToObject(guard->gameObject, kTransformJointModelRoot);
    ASSERT_EQ(nodes.attachmentObjects(guard, found, 4), 3);

    nodes.detachAttachmentsOf(guard, lamp);
    EXPECT_EQ(lamp->transform.node.parent, nullptr) << "in the world";
    EXPECT_EQ(hand->tAttachment::object, nullptr);
    // The hand is still on the list; the walk passes over an attachment without an object, so
    // three becomes two.
    EXPECT_EQ(nodes.attachmentObjects(guard, found, 4), 2) << "the hand holds nothing now";
    nodes.detachAttachmentsOf(guard, shieldObject);
    EXPECT_EQ(shieldObject->transform.node.parent, guard->gameObject) << "not a hand";
    // The shield is still on the guard here, so the test frees its node itself before teardown.
    shieldObject->transform.node.Reset();
}

TEST_F(EffectServicesTest, VisibilityBitsAskForTheLocalMachineThenTheTeamThenTheLastAttacker) {
    goSoldier* guard = Soldier("Guard");
    const auto& known = healthtest::Seen::Get().soldiers;
    // An attacker id in this fixture is the soldier's place in the known list plus one, so the
    // first soldier is 1 and 0 remains free to mean that nobody hit.
    const uint64_t heroId = uint64_t(std::find(known.begin(), known.end(), hero) - known.begin()) + 1;
    // The unset team is listed as its own enemy, so with this table installed two creatures
    // without a team are hostile, and without it they are friends.
    static const uint8_t kEnemies[] = {kCreatureTeamUnset};
    static const FactionEntry kEntries[] = {{kCreatureTeamUnset, kEnemies, 1}};
    static const FactionTable kHostile{kEntries, 1};
    constexpr uint8_t kVAllTeams = kVFriendly | kVHostile,
                      kVAllAttackers = kVLastAttacker | kVNonLastAttacker;
    struct Case {
        const char* what;
        uint8_t bits;
        bool hostile;
        bool hitByPlayer;
        bool expected;
    };
    // Three questions must all pass: the local bit, the bit for friend or hostile, and the bit for
    // whether the player was the last attacker. Each failing row lacks one needed bit. In the last
    // row nobody hit the guard, so kVLastAttacker alone is not enough and kVNonLastAttacker is
    // needed.
    const Case cases[] = {
        {"the default passes a friend", kVDefault, false, false, true},
        {"the default passes a hostile the player hit", kVDefault, true, true, true},
        {"not on the local machine", uint8_t(kVDefault & ~kVLocal), false, false, false},
        {"a friend without kVFriendly", uint8_t(kVLocal | kVHostile | kVAllAttackers), false, false, false},
        {"a hostile without kVHostile", uint8_t(kVLocal | kVFriendly | kVAllAttackers), true, false, false},
        {"a hostile with kVHostile", uint8_t(kVLocal | kVHostile | kVAllAttackers), true, false, true},
        {"the player's victim without kVLastAttacker", uint8_t(kVLocal | kVAllTeams | kVNonLastAttacker),
         false, true, false},
        {"the player's victim with it", uint8_t(kVLocal | kVAllTeams | kVLastAttacker), false, true, true},
        {"another's victim needs kVNonLastAttacker", uint8_t(kVLocal | kVAllTeams | kVLastAttacker), false,
         false, false},
    };
    for (const Case& c : cases) {
        FactionTable_Install(c.hostile ? &kHostile : nullptr);
        guard->lastHit[kHitRecordLast].attacker = c.hitByPlayer ? heroId : 0;
        // Checks the setup itself: were the id worked out wrongly, the attacker cases would fail
        // here and not in the filter.
        ASSERT_EQ(guard->GetLastAttacker() == hero, c.hitByPlayer) << c.what;
        EXPECT_EQ(EffectPlay().matchesEffectFilter(guard, c.bits), c.expected) << c.what;
    }
    // The table is global and the last case may have left it set, so it is removed for the hero's
    // check and for later tests.
    FactionTable_Install(nullptr);
    EXPECT_TRUE(EffectPlay().matchesEffectFilter(hero, uint8_t(kVLocal | kVFriendly | kVNonLastAttacker)))
        << "the player is no foe of its own team";
}

} // namespace
