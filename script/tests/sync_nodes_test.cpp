// The synchronised-move nodes over real ms::SyncMove records: partners found by character id,
// leading and joining, leaving, named objects added and removed, the forced reference, the
// animation time taken from another creature's active move, the late playback speed and the
// post-move lock-on.
#include "gameobjects/go_ptr_list.h"
#include "gameplay/movement/sync_move.h"
#include "script/nodes/body/tests/body_fixture.h"
#include "script/nodes/sync_nodes.h"

#include <deque>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using scripttest::Creature;

// Shared state behind the doubles: inputs the nodes ask for and records of the calls they make.
// Lookups through operator[] add a zero, false or null entry for an unknown key, so a creature
// that was not set up reads as alive, with character id 0 and handle 0.
struct SyncWorld {
    std::map<goSoldier*, uint64_t> characterIds;
    std::map<goSoldier*, bool> dead;
    // A map's elements do not move when others are added, so the references and pointers to
    // records that the tests and hooks hold stay valid as more creatures get one.
    std::map<uint64_t, ms::SyncMove> records; // by handle
    std::map<goSoldier*, uint64_t> handles;
    std::vector<std::pair<const ScriptMove*, float>> animTimes;
    std::vector<uint64_t> objects; // what the package walk finds
    std::map<uint64_t, uint64_t> objectNames;
    std::vector<uint64_t> primaryClient, unparented;
    std::map<uint64_t, const void*> identities;
    std::vector<std::pair<goSoldier*, float>> speeds;
    // Presence of the key matters as well as the value: a creature without an entry has no player
    // record, which differs from an entry holding state 0.
    std::map<goSoldier*, uint32_t> lockOn; // the creatures with a player record
    std::vector<goSoldier*> lockOnAllowed;

    static SyncWorld& Get() {
        static SyncWorld world;
        return world;
    }
};

SyncNodeFields SyncDoubleFields() {
    SyncNodeFields f{};
    f.characterId = [](goSoldier* s) { return SyncWorld::Get().characterIds[s]; };
    f.isDead = [](goSoldier* s) { return SyncWorld::Get().dead[s]; };
    f.handle = [](goSoldier* s) { return SyncWorld::Get().handles[s]; };
    // Finds the record through the creature's handle and creates one only when make is set;
    // otherwise a missing record is null. Creatures without a handle would all share the record of
    // handle 0, so Who() assigns one.
    f.record = [](goSoldier* s, bool make) -> ms::SyncMove* {
        SyncWorld& w = SyncWorld::Get();
        const uint64_t h = w.handles[s];
        auto it = w.records.find(h);
        if (it == w.records.end() && make) it = w.records.emplace(h, ms::SyncMove(h)).first;
        return it != w.records.end() ? &it->second : nullptr;
    };
    f.synchAnimTime = [](const ScriptMove* m, float phase) {
        SyncWorld::Get().animTimes.emplace_back(m, phase);
    };
    // Writes no more than capacity entries but returns the full number found. With two objects and
    // room for one, the caller still learns that the match was not unique.
    f.collectObjects = [](uint64_t, uint64_t* out, int32_t capacity) {
        const auto& found = SyncWorld::Get().objects;
        for (int32_t i = 0; i < capacity && size_t(i) < found.size(); ++i) out[i] = found[size_t(i)];
        return int32_t(found.size());
    };
    f.hasPrimaryClient = [](uint64_t o) {
        const auto& list = SyncWorld::Get().primaryClient;
        return std::find(list.begin(), list.end(), o) != list.end();
    };
    f.unparent = [](uint64_t o) { SyncWorld::Get().unparented.push_back(o); };
    f.objectName = [](uint64_t h) { return SyncWorld::Get().objectNames[h]; };
    f.referenceIdentity = [](uint64_t id) { return SyncWorld::Get().identities[id]; };
    f.setMainPlaybackSpeed = [](goSoldier* s, float v) { SyncWorld::Get().speeds.emplace_back(s, v); };
    // Without a player record the answer is false and *state is left untouched, so the caller may
    // not read it then.
    f.playerLockOnState = [](goSoldier* s, uint32_t* state) {
        auto& map = SyncWorld::Get().lockOn;
        const auto it = map.find(s);
        if (it == map.end()) return false;
        *state = it->second;
        return true;
    };
    f.allowLockOnAfterSync = [](goSoldier* s) { SyncWorld::Get().lockOnAllowed.push_back(s); };
    return f;
}

// Adds the synchronised-move doubles to the body-node fixture. They go in after the base has been
// set up and come out before it is torn down, so they are installed only while the base fixture is
// up.
class SyncNodeTest : public bodytest::BodyNodeTest {
protected:
    void SetUp() override {
        BodyNodeTest::SetUp();
        // Starts from an empty world, since the instance is static and would otherwise carry
        // records and call lists over from an earlier test.
        SyncWorld::Get() = SyncWorld{};
        const SyncNodeFields fields = SyncDoubleFields();
        SyncNodes_Install(&fields);
        // Static, so the table's address stays good after SetUp returns and for as long as it is
        // installed.
        static const ms::SyncMoveHooks hooks = {
            .recordOf = [](uint64_t h) -> ms::SyncMove* {
                // Looks up by handle and never creates, unlike the record field above with make
                // set. A creature takes part in a move only once it has a record.
                auto& records = SyncWorld::Get().records;
                const auto it = records.find(h);
                return it != records.end() ? &it->second : nullptr;
            },
        };
        ms::SyncMoveHooks_Install(&hooks);
    }
    void TearDown() override {
        // The lists hold pointers into blocks, which dies with the fixture. They are emptied while
        // the creatures in made can still be reached, ahead of the base teardown.
        for (Creature* c : made) PtrList_Clear(&c->system.moveInstances);
        ms::SyncMoveHooks_Install(nullptr);
        SyncNodes_Install(nullptr);
        BodyNodeTest::TearDown();
        SyncWorld::Get() = SyncWorld{};
    }
    /// A creature of a character id at x, its handle its object id.
    Creature& Who(uint64_t id, uint64_t character, float x = 0.0f) {
        Creature& c = *Make(id, x).first;
        // The token is not a real goSoldier, so the move system is left without an owner that
        // could be followed.
        c.system.owner = nullptr;
        SyncWorld::Get().characterIds[c.Token()] = character;
        // Handle and object id are made equal on purpose: Record() looks up by c.id, while the
        // record field goes through handles, and both must reach the same entry.
        SyncWorld::Get().handles[c.Token()] = id;
        made.push_back(&c);
        return c;
    }
    // Creates the record if there is none. An assertion through this helper therefore cannot show
    // that a record is absent; check records.count() for that.
    ms::SyncMove& Record(Creature& c) {
        return SyncWorld::Get().records.try_emplace(c.id, ms::SyncMove(c.id)).first->second;
    }
    /// The creature's active (synchronised) move at a phase.
    void ActiveMove(Creature& c, float phase) {
        // The deque keeps earlier infos in place, so systems already pointing at them are
        // unaffected. active.back() is the info of the latest call, and tests use it to move the
        // phase on.
        ms::ActiveMoveInfo& info = active.emplace_back();
        info = ms::ActiveMoveInfo{};
        info.flags = ms::kSnapshotPrimary;
        info.progress = phase;
        // Slot 0 is replaced and the count set to 1, so a second call for the same creature swaps
        // its active move instead of adding another.
        c.system.activeList.items[0] = &info;
        c.system.activeList.count = 1;
    }
    ms::MoveInstance& RunningMove(Creature& c, uint32_t state) {
        // Constructed in storage owned by blocks, because the creature's list holds only the
        // pointer. A deque is needed here too: growth must not move a listed instance.
        auto* m = new (blocks.emplace_back().bytes) ms::MoveInstance();
        m->state = state;
        EXPECT_TRUE(PtrList_PushBack(&c.system.moveInstances, m));
        return *m;
    }
    // Spawns the node from a typed record. Several node types have already done their work when
    // this returns, and their tests check at once; the tests of the forced reference and the
    // playback modifier call Frame() first.
    template <class Record> goScript* Node(Creature& c, Record& record, const char* type, uint8_t flags = 0) {
        return SpawnRecord(c, record, type, 0.0f, 1.0f, flags);
    }
    static bool Finished(goScript* node) { return (node->flags & kScriptNodeFinished) != 0; }

    // Raw bytes of the right size, aligned to 16, in which RunningMove builds a MoveInstance.
    struct alignas(16) Block {
        uint8_t bytes[sizeof(ms::MoveInstance)];
    };
    std::deque<ms::ActiveMoveInfo> active;
    std::deque<Block> blocks;
    std::vector<Creature*> made;
};

constexpr uint64_t kOgre = 0x0A;
constexpr uint64_t kHero = 0x0B;

TEST_F(SyncNodeTest, CreaturesAreFoundByCharacterIdAmongTheLiving) {
    Creature& self = Who(1, kHero);
    Creature& far = Who(2, kOgre, 9.0f);
    Creature& dead = Who(3, kOgre, 1.0f);
    Creature& near = Who(4, kOgre, -3.0f);
    Creature& tie = Who(5, kOgre, 3.0f);
    SyncWorld::Get().dead[dead.Token()] = true;
    // The plain search takes list order and ignores distance: the creature at 9 m is returned
    // because it was made first.
    EXPECT_EQ(ms::script::FindCreatureByCharacterId(kOgre), far.Token()) << "list order, the dead skipped";
    // Distances from x = 0 are 9, 1 (dead), 3 and 3. Position -3 counts as 3 m, and a later
    // creature at an equal distance does not replace the one already found.
    EXPECT_EQ(ms::script::FindNearestCreatureByCharacterId(self.Token(), kOgre), near.Token())
        << "the dead one is nearer; of two at 3 m the first listed";
    (void)tie;
    // The searcher is not excluded from its own search. The partner test below relies on this when
    // a creature looks for its own character id.
    EXPECT_EQ(ms::script::FindNearestCreatureByCharacterId(self.Token(), kHero), self.Token())
        << "itself at 0";
    EXPECT_EQ(ms::script::FindCreatureByCharacterId(0x99), nullptr);
    EXPECT_EQ(ms::script::FindNearestCreatureByCharacterId(self.Token(), 0x99), nullptr);
}

TEST_F(SyncNodeTest, AddSynchPartnerLeadsWithTheNearestAndAlignsTheAnimation) {
    Creature& leader = Who(1, kHero);
    Creature& partner = Who(2, kOgre, 2.0f);
    ActiveMove(leader, 0.4f);
    ActionAddSynchPartner r{};
    r.CharacterID = kOgre;
    r.SynchID = 3;
    goScript* node = Node(leader, r, "SCR_AddSynchPartner");
    EXPECT_TRUE(Finished(node));
    // This reference is used again at the end of the test, after further records have been
    // created. It stays valid because map elements do not move.
    const ms::SyncMove& led = Record(leader);
    ASSERT_TRUE(led.IsStarted());
    ASSERT_EQ(led.count, 1);
    EXPECT_EQ(led.entries[0].handle, partner.id);
    // The node's SynchID becomes the role of the participant's entry.
    EXPECT_EQ(led.entries[0].role, 3);
    EXPECT_TRUE(Record(partner).IsLinked()) << "the partner got a record and its back link";
    ASSERT_EQ(SyncWorld::Get().animTimes.size(), 1u);
    // The one animation call carries 0.4, the phase of the leader's active move.
    EXPECT_FLOAT_EQ(SyncWorld::Get().animTimes[0].second, 0.4f);
    End(node);

    // Its own id: it starts leading, adding itself fails (1), nothing is aligned.
    Creature& alone = Who(3, kHero, 50.0f);
    Who(4, kHero, 80.0f);
    ActiveMove(alone, 0.7f);
    SyncWorld::Get().animTimes.clear();
    r.CharacterID = kHero;
    // Called directly to see the result code that the node does not expose. The node spawned next
    // repeats the attempt on a creature that is already leading, and the outcome is the same.
    EXPECT_EQ(ms::script::LeadSyncMoveWith(alone.Token(), alone.Token(), 0, &move), ms::kSyncIsLeader);
    goScript* self = Node(alone, r, "SCR_AddSynchPartner");
    EXPECT_TRUE(Finished(self));
    EXPECT_TRUE(Record(alone).IsStarted());
    EXPECT_EQ(Record(alone).count, 0);
    EXPECT_TRUE(SyncWorld::Get().animTimes.empty());
    End(self);

    // A participant of another move changes nothing.
    SyncWorld::Get().animTimes.clear();
    r.CharacterID = kHero;
    // The partner already belongs to the first leader's move. The node still finishes, but it must
    // neither start a move of its own nor add anyone to the existing one.
    goScript* linked = Node(partner, r, "SCR_AddSynchPartner");
    EXPECT_TRUE(Finished(linked));
    EXPECT_TRUE(Record(partner).IsLinked());
    // For a participant, entry 0 is the link back to its leader.
    EXPECT_EQ(Record(partner).entries[0].handle, leader.id);
    EXPECT_EQ(led.count, 1);
    End(linked);
}

TEST_F(SyncNodeTest, JoinSynchMoveJoinsAndItsLeaveFormLeavesOnlyItsLeader) {
    Creature& leader = Who(1, kOgre);
    Creature& joiner = Who(2, kHero);
    ActiveMove(leader, 0.25f);
    ActionJoinSynchMove r{};
    r.CharacterID = kOgre;
    r.SynchID = 2;
    // The node is ended straight away, and the checks below still find the participant: joining
    // outlasts the node that caused it.
    End(Node(joiner, r, "SCR_JoinSynchMove"));
    ASSERT_EQ(Record(leader).count, 1);
    EXPECT_EQ(Record(leader).entries[0].handle, joiner.id);
    EXPECT_EQ(Record(leader).entries[0].role, 2);
    ASSERT_EQ(SyncWorld::Get().animTimes.size(), 1u) << "the joiner's animation takes the leader's phase";
    EXPECT_FLOAT_EQ(SyncWorld::Get().animTimes[0].second, 0.25f);

    // Leave form: a leader and an idle creature stay unfinished; a wrong leader id too.
    Creature& idle = Who(3, kHero);
    // kFUser1 turns the node into its leave form. Neither creature is a participant, one because
    // it leads and the other because it has no part in any move, so there is nothing to leave and
    // the node stays unfinished.
    for (Creature* c : {&leader, &idle}) {
        goScript* node = Node(*c, r, "SCR_JoinSynchMove", kFUser1);
        EXPECT_FALSE(Finished(node));
        End(node);
    }
    ActionJoinSynchMove wrong = r;
    // The joiner does take part in a move, but its leader has the id kOgre. Naming kHero must
    // leave the link as it is.
    wrong.CharacterID = kHero;
    goScript* node = Node(joiner, wrong, "SCR_JoinSynchMove", kFUser1);
    EXPECT_FALSE(Finished(node));
    EXPECT_EQ(Record(leader).count, 1);
    End(node);

    // Two running moves show that leaving clears the joined bit on both and touches no other bit:
    // the first keeps 0x8 and the second drops to 0.
    ms::MoveInstance& a = RunningMove(joiner, kMoveStateSyncJoined | 0x8);
    ms::MoveInstance& b = RunningMove(joiner, kMoveStateSyncJoined);
    node = Node(joiner, r, "SCR_JoinSynchMove", kFUser1);
    EXPECT_TRUE(Finished(node));
    EXPECT_EQ(Record(leader).count, 0);
    EXPECT_FALSE(Record(joiner).IsLinked());
    EXPECT_EQ(a.state, 0x8u);
    EXPECT_EQ(b.state, 0u);
    End(node);
}

TEST_F(SyncNodeTest, AddSynchObjectTakesExactlyOneObjectWithAPrimaryClient) {
    Creature& leader = Who(1, kOgre);
    // Already leading, with no participants, so a count of 1 below can come only from the object
    // being added.
    Record(leader).Start(ms::SyncStartDesc{});
    SyncWorld& w = SyncWorld::Get();
    ActionAddSynchObject r{};
    r.ObjectName = 0x51;
    r.AnimationName = 0x52;
    r.SlaveID = 4;
    struct Case {
        std::vector<uint64_t> found;
        std::vector<uint64_t> primary;
        bool added;
    };
    // In order: nothing found, two candidates, one without a primary client, and one that
    // qualifies. The adding case has to stay last, because the participant it adds remains and the
    // other cases expect a count of 0.
    const Case cases[] = {
        {{}, {}, false},
        {{70, 71}, {70, 71}, false},
        {{70}, {}, false},
        {{70}, {70}, true},
    };
    for (const Case& k : cases) {
        w.objects = k.found;
        w.primaryClient = k.primary;
        w.unparented.clear();
        goScript* node = Node(leader, r, "SCR_AddSynchObject");
        EXPECT_EQ(Finished(node), k.added) << k.found.size();
        EXPECT_EQ(Record(leader).count, k.added ? 1 : 0);
        // Taking the object into the move also detaches it from its parent; a refused object must
        // not be detached.
        EXPECT_EQ(w.unparented, k.added ? std::vector<uint64_t>{70} : std::vector<uint64_t>{});
        End(node);
    }
    EXPECT_EQ(Record(leader).entries[0].role, 4);

    // Removed by name; an idle creature leaves the node unfinished.
    w.objectNames[70] = 0x51;
    ActionRemoveSynchObject remove{};
    remove.ObjectName = 0x51;
    Creature& idle = Who(2, kHero);
    goScript* none = Node(idle, remove, "SCR_RemoveSynchObject");
    EXPECT_FALSE(Finished(none));
    End(none);
    goScript* node = Node(leader, remove, "SCR_RemoveSynchObject");
    EXPECT_TRUE(Finished(node));
    EXPECT_EQ(Record(leader).count, 0);
    End(node);
}

TEST_F(SyncNodeTest, ForceReferenceCreatureOnALeaderOnly) {
    Creature& leader = Who(1, kOgre);
    Creature& other = Who(2, kHero);
    // Starts with a fixed reference at x = 5, so both effects of the node become visible: the flag
    // must be cleared and the placement must go from 5 back to 0.
    ms::SyncStartDesc fixed;
    fixed.fixedReference = 1;
    fixed.reference.r[3] = Vec4_Set(5.0f, 0.0f, 0.0f, 1.0f);
    Record(leader).Start(fixed);
    // Only the address matters, as a unique identity to compare against; the value is not read.
    static const int kIdentity = 0;
    SyncWorld::Get().identities[0x77] = &kIdentity;
    ActionSynchForceReferenceCreature r{};
    r.CreatureID = 0x77;
    goScript* node = Node(other, r, "SCR_SynchForceReferenceCreature");
    Frame();
    EXPECT_TRUE(Finished(node)) << "not a leader: finished, nothing changed";
    // Asks the map directly, since Record(other) would create the very entry whose absence is
    // being checked.
    EXPECT_EQ(SyncWorld::Get().records.count(other.id), 0u);
    End(node);
    node = Node(leader, r, "SCR_SynchForceReferenceCreature");
    Frame();
    EXPECT_TRUE(Finished(node));
    EXPECT_EQ(Record(leader).forcedReference, &kIdentity);
    EXPECT_EQ(Record(leader).flags & ms::kSyncFixedReference, 0);
    EXPECT_FLOAT_EQ(Vec4_GetX(Record(leader).referenceFrame.r[3]), 0.0f) << "the reference placement reset";
    End(node);
}

TEST_F(SyncNodeTest, SynchAnimTimeTakesThePhaseOfTheCreaturesActiveMove) {
    Creature& own = Who(1, kHero);
    Creature& source = Who(2, kOgre);
    ActionSynchAnimTime r{};
    // Three spawns follow, each removing one obstacle: no creature has this id, then the creature
    // exists without an active move, then it has one at 0.6. The first two leave the node
    // unfinished.
    r.CharacterID = 0x99;
    goScript* node = Node(own, r, "SCR_SynchAnimTime");
    EXPECT_FALSE(Finished(node)) << "no such creature";
    End(node);
    r.CharacterID = kOgre;
    node = Node(own, r, "SCR_SynchAnimTime");
    EXPECT_FALSE(Finished(node)) << "no active move";
    End(node);
    ActiveMove(source, 0.6f);
    node = Node(own, r, "SCR_SynchAnimTime");
    EXPECT_TRUE(Finished(node));
    ASSERT_EQ(SyncWorld::Get().animTimes.size(), 1u);
    // The time is applied to the move the node runs in, while the phase comes from the other
    // creature.
    EXPECT_EQ(SyncWorld::Get().animTimes[0].first, &move) << "the node's own move clock";
    EXPECT_FLOAT_EQ(SyncWorld::Get().animTimes[0].second, 0.6f);
    End(node);
}

TEST_F(SyncNodeTest, PlaybackModifierSetsTheLeadersSpeedFromItsEndPhaseOnEveryEvaluation) {
    Creature& leader = Who(1, kOgre);
    Creature& joiner = Who(2, kHero);
    Record(leader).Start(ms::SyncStartDesc{});
    (void)Record(joiner); // a creature takes part through its own record
    // The joiner is entered by handle with the remaining fields at their defaults. The assertion
    // stops the test here if it fails, as a joiner without a leader would make the checks below
    // meaningless.
    ms::SyncJoinDesc join;
    join.handle = joiner.id;
    ASSERT_EQ(Record(leader).AddParticipant(join), ms::kSyncAdded);
    ActiveMove(leader, 0.3f);
    auto& speeds = SyncWorld::Get().speeds;

    ActionSynchPlaybackModifier r{};
    r.EndPlaybackModifierPhase = 0.5f;
    r.BasePlaybackSpeed = 1.5f;
    // The node sits on the joiner, which has no active move of its own. Both the phase it compares
    // and the creature whose speed it sets are the leader's.
    goScript* late = Node(joiner, r, "SCR_SynchPlaybackModifier");
    Frame();
    EXPECT_TRUE(speeds.empty()) << "0.3 is below the end phase";
    // This is the leader's info, the only one made in this test. At exactly 0.5 the speed is
    // already set, so the end phase itself counts as reached.
    active.back().progress = 0.5f;
    Frame();
    Frame();
    ASSERT_EQ(speeds.size(), 2u) << "set again each evaluation";
    EXPECT_EQ(speeds[0].first, leader.Token()) << "a participant sets its leader's";
    EXPECT_FLOAT_EQ(speeds[0].second, 1.5f);
    // The node goes on working until it is ended from outside, which is why it sets the speed anew
    // on both frames.
    EXPECT_FALSE(Finished(late));
    End(late);

    speeds.clear();
    // With both at 0 the comparison holds immediately, so a single frame gives a single call.
    r.EndPlaybackModifierPhase = 0.0f;
    active.back().progress = 0.0f;
    goScript* node = Node(leader, r, "SCR_SynchPlaybackModifier");
    Frame();
    EXPECT_EQ(speeds.size(), 1u) << "end phase 0: from the first evaluation";
    End(node);
    EXPECT_EQ(speeds.size(), 1u) << "nothing restored at the end";

    speeds.clear();
    // A creature in no synchronised move has no leader whose speed could be set, and its own is
    // left alone too.
    Creature& idle = Who(3, kHero);
    node = Node(idle, r, "SCR_SynchPlaybackModifier");
    Frame();
    EXPECT_TRUE(speeds.empty());
    End(node);
}

TEST_F(SyncNodeTest, PostSynchLockOnIsAllowedFromStatesZeroAndNine) {
    Creature& c = Who(1, kHero);
    struct Case {
        bool player;
        uint32_t state;
        bool allowed;
    };
    // The first case separates "no player record" from "state 0": the state alone would permit it,
    // but without a record nothing is allowed. State 3 stands for a record whose state is refused.
    const Case cases[] = {{false, 0, false}, {true, 0, true}, {true, 9, true}, {true, 3, false}};
    for (const Case& k : cases) {
        // Clearing the map removes the player record itself, not just its state, so one case
        // cannot lend its record to the next.
        SyncWorld::Get().lockOn.clear();
        SyncWorld::Get().lockOnAllowed.clear();
        if (k.player) SyncWorld::Get().lockOn[c.Token()] = k.state;
        // A bare head is enough, as this test gives the node no fields of its own.
        struct {
            ActionScript head;
        } record{};
        goScript* node = Node(c, record, "SCR_AllowPostSynchLockOn");
        // The node finishes whether or not lock-on was allowed, so the flag says nothing about the
        // outcome; the recorded calls checked next do.
        EXPECT_TRUE(Finished(node));
        EXPECT_EQ(SyncWorld::Get().lockOnAllowed.size(), k.allowed ? 1u : 0u) << k.player << " " << k.state;
        End(node);
    }
}

} // namespace
