/*
 * Drives KnmBroadphase_RefinePairs through worlds of a few bodies and checks the pair list,
 * contact manifolds, events and sleep states it leaves. A World carries the state between steps: a
 * test marks bodies as changed or asleep, passes the pairs found this step to Step, and the
 * refined output becomes the old list of the next step. Expected results come from a reference
 * merge in ordered containers, from hand-worked tables, or from a second World that takes another
 * update path. Body flags have to be set before Step, because a pair that is not found again ends
 * only if one of its bodies changed.
 */
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_refinement.h"

#include "external/kinemotion2.0/tests/knm_task_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// 16-byte aligned pair storage.
class Pairs {
public:
    // One 16-byte element per pair. The extra element keeps data() a real pointer even at capacity
    // 0.
    explicit Pairs(uint32_t capacity = 0) : storage_(capacity + 1) {}
    KnmConstraintPair* data() { return reinterpret_cast<KnmConstraintPair*>(storage_.data()); }
    KnmConstraintPair& operator[](size_t i) { return data()[i]; }
    uint32_t capacity() const { return static_cast<uint32_t>(storage_.size() - 1); }

private:
    std::vector<__int128> storage_;
};

// The lower body id always becomes A, so both argument orders give the same pair: MakePair(9, 3)
// has A = 3 and B = 9.
KnmConstraintPair MakePair(uint16_t a, uint16_t b) {
    KnmConstraintPair p = {};
    p.m_flags = kKnmPairActive;
    p.m_rigidBodyIdA = std::min(a, b);
    p.m_rigidBodyIdB = std::max(a, b);
    return p;
}

// B sits in the high 16 bits and A in the low ones, so keys order by the higher body id first: (1,
// 2) is 0x00020001 and comes before (0, 30), which is 0x001E0000. The expected lists below rely on
// this order.
uint32_t Key(uint16_t a, uint16_t b) {
    return MakePair(a, b).Key();
}

// One callback call: the event kind and the two body ids. The defaulted comparison lets tests
// compare whole event lists, order included.
struct Event {
    uint32_t event, a, b;
    bool operator==(const Event&) const = default;
};

// A world of bodies, its contact store, the scratch heap and the pair list between steps.
struct World {
    // Buffers are counted in 16-byte elements: 48 per manifold is 768 bytes, and the scratch heap
    // of 1 << 15 elements is 512 KiB. The two pair arrays hold 4096 pairs each, so neither a
    // step's input nor its capacity may go past that. With a worker count and a factory the kept
    // pairs are updated in tasks.
    explicit World(uint32_t bodies, uint32_t maxManifolds, uint32_t workers = 0,
                   kdx::Job::SequenceFactoryInterface* factory = nullptr)
        : states(bodies), storeBuffer(maxManifolds * 48 + 64), scratch(1 << 15), list(4096), found(4096) {
        for (uint32_t i = 0; i < bodies; ++i) {
            states[i].m_motionType = kKnmMotionTypeActive;
            states[i].m_orientation = KnmQuat_Identity();
        }
        // EXPECT rather than ASSERT, as a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_EQ(knmInitContactStore(&store, maxManifolds, storeBuffer.data(),
                                      static_cast<uint32_t>(storeBuffer.size() * 16)),
                  KNM_OK);
        const KnmPipelineContextParam param = {0, workers, kKnmPipelineTaskMode, 0, 0, factory};
        EXPECT_EQ(KnmPipelineContext::Initialize(&context, param, scratch.data(),
                                                 static_cast<uint32_t>(scratch.size() * 16)),
                  KNM_OK);
    }
    // The destructor body runs before the members are destroyed, so the context is finalized while
    // its scratch memory still exists.
    ~World() { KnmPipelineContext::Finalize(&context, 0, 0, 0); }

    // Static, so it can be passed as a plain function pointer; the World travels through the
    // callback's 64-bit user value, set in Step.
    static void Record(uint32_t event, uint32_t a, uint32_t b, uint64_t user) {
        reinterpret_cast<World*>(user)->events.push_back({event, a, b});
    }

    /// One refinement of the pairs found this step, which become the list.
    KnmStatus Step(const std::vector<KnmConstraintPair>& pairs, uint32_t capacity = 4096, bool sort = true,
                   bool unique = false) {
        // The input is copied because refinement writes its output over the array of new pairs;
        // the caller's vector stays as it was.
        for (size_t i = 0; i < pairs.size(); ++i) found[i] = pairs[i];
        KnmRefinePairsParam param = {};
        param.m_capacity = capacity;
        param.m_states = states.data();
        param.m_oldPairs = list.data();
        param.m_numOldPairs = count;
        param.m_newPairs = found.data();
        param.m_numNewPairs = static_cast<int32_t>(pairs.size());
        param.m_sort = sort;
        param.m_unique = unique;
        param.m_contacts = &store;
        param.m_callback = withEvents ? &Record : nullptr;
        param.m_user = reinterpret_cast<uint64_t>(this);
        param.m_options = options;
        // Events are kept for one step only, so a test sees just what its latest Step reported.
        events.clear();
        // Compared after the call whatever the status: an early error return has to give its
        // scratch back too.
        const int32_t stack = context.m_heap.m_curStack;
        uint32_t out = 12345;
        const KnmStatus status = KnmBroadphase_RefinePairs(&context, &param, &out);
        EXPECT_EQ(context.m_heap.m_curStack, stack) << "scratch released";
        // Taken on failure as well, since a full output or a full store still yields a valid list
        // that the tests go on to check. The result lies in found and is copied to list, where the
        // next step reads it as the old pairs.
        count = out;
        for (uint32_t i = 0; i < count; ++i) list[i] = found[i];
        return status;
    }

    // Keys in list order, not sorted here, so comparing them with an ascending list also checks
    // the order of the output.
    std::vector<uint32_t> Keys() {
        std::vector<uint32_t> keys;
        for (uint32_t i = 0; i < count; ++i) keys.push_back(list[i].Key());
        return keys;
    }

    /// Every listed pair names a live manifold of its own bodies, and no other manifold lives.
    void ExpectStoreMatchesList() {
        // Shows a one-to-one match by counting. With 9 pairs, 9 distinct live indices and a pool
        // of 9, no manifold is shared or left over; a shared one would make the set smaller, a
        // leaked one the pool larger.
        std::set<uint32_t> indices;
        for (uint32_t i = 0; i < count; ++i) {
            const KnmConstraintPair& p = list[i];
            // The range check comes first, as the index is then used to look into the pool.
            ASSERT_LT(p.m_index, store.m_pool.usedRange());
            ASSERT_FALSE(store.m_pool.IsFree(p.m_index)) << "pair " << p.Key();
            EXPECT_EQ(store.m_pool.m_data[p.m_index].m_rigidBodyIdA, p.m_rigidBodyIdA);
            EXPECT_EQ(store.m_pool.m_data[p.m_index].m_rigidBodyIdB, p.m_rigidBodyIdB);
            indices.insert(p.m_index);
        }
        EXPECT_EQ(indices.size(), count) << "one manifold per pair";
        EXPECT_EQ(store.m_pool.size(), count) << "no manifold without a pair";
    }

    // Sets or clears the one flag and leaves the others, such as sleeping, alone. The flag stays
    // set until it is cleared here, so tests that need an unchanged body clear it themselves.
    void Changed(uint32_t body, bool changed = true) {
        states[body].m_flags =
            static_cast<uint8_t>(changed ? states[body].m_flags | kKnmStateFlagProxyChanged
                                         : states[body].m_flags & ~kKnmStateFlagProxyChanged);
    }
    void Sleep(uint32_t body, uint8_t type = kKnmMotionTypeActive) {
        states[body].m_motionType = type;
        states[body].m_flags |= kKnmStateFlagSleeping;
        // A nonzero count, so that a wake which resets it to 0 can be told from one that only
        // clears the flag.
        states[body].m_sleepCount = 40;
    }

    std::vector<KnmRigidState> states;
    std::vector<__int128> storeBuffer;
    KnmContactStore store;
    std::vector<__int128> scratch;
    KnmPipelineContext context;
    // list holds the pairs kept between steps; found takes a step's new pairs and then its output.
    Pairs list, found;
    uint32_t count = 0;
    int32_t options = 0;
    // When false, Step passes no callback, and the serial path then updates kept manifolds during
    // the merge instead of after it.
    bool withEvents = true;
    std::vector<Event> events;
};

// Refinement over many steps against a reference merge written with ordered containers.
TEST(KnmPairRefinementTest, MatchesAReferenceMergeStepAfterStep) {
    std::mt19937 rng(17);
    // At most 60 keys join in a step, so 40 steps reach at most 2400 pairs: below the 3000
    // manifolds and the 4096 list entries. Neither limit can disturb the comparison.
    World world(200, 3000);
    std::map<uint32_t, uint32_t> reference; // key -> manifold index (once known)
    std::set<uint32_t> current;             // keys overlapping now
    for (int step = 0; step < 40; ++step) {
        // Bodies that changed this step; pairs appear and vanish, found only when a body changed.
        std::vector<bool> changed(200);
        for (uint32_t b = 0; b < 200; ++b) {
            changed[b] = rng() % 4 == 0;
            world.Changed(b, changed[b]);
        }
        for (int n = 0; n < 60; ++n) {
            const uint16_t a = static_cast<uint16_t>(rng() % 200), b = static_cast<uint16_t>(rng() % 200);
            // An overlap can begin or end only when one of its bodies changed; pairs of two
            // unchanged bodies are left as they are.
            if (a == b || (!changed[a] && !changed[b])) continue;
            if (rng() % 3 == 0)
                current.erase(Key(a, b));
            else
                current.insert(Key(a, b));
        }
        std::vector<KnmConstraintPair> found;
        // Mimics a broadphase that reports only overlaps touching a changed body. The rest have to
        // survive in the list without being found.
        for (uint32_t key : current)
            if (changed[key & 0xFFFF] || changed[key >> 16])
                found.push_back(MakePair(key & 0xFFFF, key >> 16));
        std::shuffle(found.begin(), found.end(), rng);
        // Appended after the shuffle, so the copy usually lies far from its twin and the two meet
        // only once the pairs are sorted.
        if (!found.empty()) found.push_back(found.front()); // a duplicate the unique switch drops

        // Reference: found again or unchanged stays; not found and changed goes; new ones join.
        std::map<uint32_t, uint32_t> next;
        std::set<uint32_t> foundKeys;
        for (const auto& p : found) foundKeys.insert(p.Key());
        for (const auto& [key, index] : reference)
            if (foundKeys.count(key) != 0 || (!changed[key & 0xFFFF] && !changed[key >> 16]))
                next[key] = index;
        // 0xFFFFFFFF marks a new pair whose manifold index is not known until the refinement has
        // picked one.
        for (uint32_t key : foundKeys)
            if (next.count(key) == 0) next[key] = 0xFFFFFFFF;

        ASSERT_EQ(world.Step(found, 4096, true, true), KNM_OK) << "step " << step;
        std::vector<uint32_t> keys;
        for (const auto& [key, index] : next) keys.push_back(key);
        // Has to hold before the loop below, where next[...] would quietly insert a key that the
        // reference does not have.
        ASSERT_EQ(world.Keys(), keys) << "step " << step;
        for (uint32_t i = 0; i < world.count; ++i) {
            uint32_t& index = next[world.list[i].Key()];
            if (index != 0xFFFFFFFF)
                EXPECT_EQ(world.list[i].m_index, index) << "a kept pair keeps its manifold";
            // Written through the reference into next, so the following steps can check that this
            // pair still has the same manifold.
            index = world.list[i].m_index;
        }
        world.ExpectStoreMatchesList();
        reference = next;
    }
}

// The table holds raw motion types. A new pair leaves a sleeper asleep when its partner has type
// 0, but a partner of type 4 wakes it, and so does the end of a pair with a type 0 body. In the
// fifth row the type 0 body itself wakes while its partner sleeps on. kKnmRefineNoWake leaves both
// asleep in either case.
TEST(KnmPairRefinementTest, WakesWherePairsBeginOrEndButAFixedBodyNeverWakesASleeper) {
    struct Row {
        const char* what;
        uint8_t typeA, typeB;
        bool sleepA, sleepB;
        bool removal; // the pair existed and body B's proxy changed; otherwise it is new
        int32_t options;
        bool wantSleepA, wantSleepB;
    } rows[] = {
        {"new, sleeper and fixed", 1, 0, true, false, false, 0, true, false},
        {"new, sleeper and second fixed kind", 1, 4, true, false, false, 0, false, false},
        {"new, sleeper and awake dynamic", 1, 1, true, false, false, 0, false, false},
        {"new, both asleep", 1, 3, true, true, false, 0, false, false},
        {"new, fixed sleeper and dynamic", 0, 1, true, true, false, 0, false, true},
        {"ended, sleeper and fixed", 1, 0, true, false, true, 0, false, false},
        {"new, no waking", 1, 1, true, true, false, kKnmRefineNoWake, true, true},
        {"ended, no waking", 1, 1, true, true, true, kKnmRefineNoWake, true, true},
    };
    for (const Row& row : rows) {
        World world(4, 8);
        // The pair is made while both bodies are awake; types and sleep are set only afterwards,
        // so that this first step cannot wake anyone.
        if (row.removal) ASSERT_EQ(world.Step({MakePair(1, 2)}), KNM_OK);
        world.states[1].m_motionType = row.typeA;
        world.states[2].m_motionType = row.typeB;
        if (row.sleepA) world.Sleep(1, row.typeA);
        if (row.sleepB) world.Sleep(2, row.typeB);
        // In the removal rows this is what ends the pair: it is not found again and body 2
        // changed. Without the flag it would be kept.
        world.Changed(2);
        world.options = row.options;
        ASSERT_EQ(world.Step(row.removal ? std::vector<KnmConstraintPair>{} : std::vector{MakePair(1, 2)}),
                  KNM_OK);
        EXPECT_EQ(world.states[1].IsSleeping(), row.wantSleepA) << row.what;
        EXPECT_EQ(world.states[2].IsSleeping(), row.wantSleepB) << row.what;
        if (!row.wantSleepA) EXPECT_EQ(world.states[1].m_sleepCount, 0) << row.what;
        const Event want = {row.removal ? kKnmPairEventRemoved : kKnmPairEventAdded, 1, 2};
        EXPECT_EQ(world.events, std::vector<Event>{want}) << row.what;
        EXPECT_EQ(world.count, row.removal ? 0u : 1u) << row.what;
        world.ExpectStoreMatchesList();
    }
}

TEST(KnmPairRefinementTest, APairNotFoundStaysUntilAProxyChangesWithItsStateBytesRefreshed) {
    World world(6, 8);
    world.Changed(1);
    world.Changed(3);
    ASSERT_EQ(world.Step({MakePair(1, 2), MakePair(3, 4)}), KNM_OK);
    const uint32_t index = world.list[0].m_index;
    // With the flags still set, the empty step below would end both pairs instead of keeping them.
    world.Changed(1, false);
    world.Changed(3, false);
    world.Sleep(2, kKnmMotionTypeActive2);
    ASSERT_EQ(world.Step({}), KNM_OK);
    ASSERT_EQ(world.Keys(), (std::vector<uint32_t>{Key(1, 2), Key(3, 4)}));
    EXPECT_EQ(world.list[0].m_index, index);
    EXPECT_EQ(world.list[0].m_packedTypeA, kKnmMotionTypeActive);
    // Body 2 changed its type and fell asleep after the pair was made, so both bytes must come
    // from the current states, not from the step that added the pair. The sleeper's byte has its
    // high bit set.
    EXPECT_EQ(world.list[0].m_packedTypeB, 0x83);
    EXPECT_EQ(world.events, (std::vector<Event>{{kKnmPairEventKept, 1, 2}, {kKnmPairEventKept, 3, 4}}));
    // Body 4 ends pair (3, 4), while (1, 2) has no changed body and stays. The events arrive as
    // removed, added, kept, although the kept pair has the lowest key.
    world.Changed(4);
    ASSERT_EQ(world.Step({MakePair(0, 5)}), KNM_OK);
    EXPECT_EQ(world.Keys(), (std::vector<uint32_t>{Key(1, 2), Key(0, 5)}));
    EXPECT_EQ(world.events,
              (std::vector<Event>{
                  {kKnmPairEventRemoved, 3, 4}, {kKnmPairEventAdded, 0, 5}, {kKnmPairEventKept, 1, 2}}));
    world.ExpectStoreMatchesList();
}

// Capacity 10 with 8 kept: of 5 new pairs the two lowest keys get in.
TEST(KnmPairRefinementTest, AFullOutputTakesTheLowestNewKeys) {
    // 32 manifolds are more than the 13 pairs asked for, so only the output capacity of 10 can run
    // out.
    World world(40, 32);
    std::vector<KnmConstraintPair> first;
    for (uint16_t i = 0; i < 8; ++i) first.push_back(MakePair(i, 20));
    for (uint16_t i = 0; i < 40; ++i) world.Changed(i);
    ASSERT_EQ(world.Step(first, 10), KNM_OK);
    std::vector<KnmConstraintPair> second = first;
    // All share A = 1, so the second body decides: 21 and 22 fill the two free places, and 25, 30
    // and 38 are left out.
    for (uint16_t i : {30, 25, 21, 38, 22}) second.push_back(MakePair(1, i));
    EXPECT_EQ(world.Step(second, 10), KNM_ERR_OUT_OF_PAIRS);
    ASSERT_EQ(world.count, 10u);
    std::vector<uint32_t> want;
    for (uint16_t i = 0; i < 8; ++i) want.push_back(Key(i, 20));
    want.push_back(Key(1, 21));
    want.push_back(Key(1, 22));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(world.Keys(), want);
    world.ExpectStoreMatchesList();
}

// Kept pairs past the capacity while the lists merge (behind lower new keys) still all come out,
// beside the lowest new keys that fit: kept pairs found again, and kept pairs of unchanged bodies
// that were not found again, some merged while new pairs remain to be read.
TEST(KnmPairRefinementTest, AFullOutputKeepsEveryKeptPairWhateverItsPlaceInTheMerge) {
    struct Case {
        const char* name;
        std::vector<KnmConstraintPair> old, added;
        bool foundAgain; // the old pairs are found again (their bodies moved) or not (unchanged)
        uint32_t capacity;
        std::vector<uint32_t> want;
    };
    std::vector<Case> cases(2);
    // The five new keys have B from 11 to 19 and the kept ones B = 20, so a merge in key order
    // meets all new pairs first. Eight kept pairs leave two places, which go to (10, 11) and (10,
    // 12).
    cases[0] = {"new keys below the kept ones", {}, {}, true, 10, {Key(10, 11), Key(10, 12)}};
    for (uint16_t i = 0; i < 8; ++i) cases[0].old.push_back(MakePair(i, 20));
    for (uint16_t i : {14, 11, 17, 12, 19}) cases[0].added.push_back(MakePair(10, i));
    // Ten kept pairs with A = 0, 2, ..., 18 already fill the capacity of 10, so no new pair gets
    // in. Of the new ones, A = 1 falls between kept keys and 19, 21 and 23 come after the last.
    cases[1] = {"unchanged kept pairs among new keys", {}, {}, false, 10, {}};
    for (uint16_t i = 0; i < 10; ++i) cases[1].old.push_back(MakePair(2 * i, 30));
    for (uint16_t i : {1, 19, 21, 23}) cases[1].added.push_back(MakePair(i, 30));
    for (Case& c : cases) {
        for (const KnmConstraintPair& p : c.old) c.want.push_back(p.Key());
        std::sort(c.want.begin(), c.want.end());
        // Both settings are run because they update the kept manifolds at different points: after
        // the merge with events, during it without.
        for (const bool withEvents : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (withEvents ? ", with events" : ", without events"));
            World world(40, 32);
            world.withEvents = withEvents;
            ASSERT_EQ(world.Step(c.old, c.capacity), KNM_OK);
            std::vector<KnmConstraintPair> found = c.added;
            if (c.foundAgain) {
                // Once all bodies count as changed, the old pairs stay only because they are found
                // again.
                for (uint16_t i = 0; i < 40; ++i) world.Changed(i);
                found.insert(found.end(), c.old.begin(), c.old.end());
            }
            EXPECT_EQ(world.Step(found, c.capacity), KNM_ERR_OUT_OF_PAIRS);
            EXPECT_EQ(world.Keys(), c.want);
            // Each kept pair is reported once, including those the merge reaches after the output
            // has filled.
            if (withEvents)
                EXPECT_EQ(std::count_if(world.events.begin(), world.events.end(),
                                        [](const Event& e) { return e.event == kKnmPairEventKept; }),
                          static_cast<long>(c.old.size()));
            world.ExpectStoreMatchesList();
        }
    }
}

// A full store stops the additions, but the output still names every manifold handed out.
TEST(KnmPairRefinementTest, AFullStoreKeepsTheAddedPairsThatGotAManifold) {
    // Nine manifolds for nine first pairs: the store is full after the first step, while the
    // output still has plenty of room.
    World world(40, 9);
    std::vector<KnmConstraintPair> first;
    for (uint16_t i = 0; i < 9; ++i) first.push_back(MakePair(i, 20));
    for (uint16_t i = 0; i < 40; ++i) world.Changed(i);
    ASSERT_EQ(world.Step(first), KNM_OK);
    // Pair (0, 20) ends and frees its manifold; three new pairs want one each.
    std::vector<KnmConstraintPair> second(first.begin() + 1, first.end());
    // Removals have to free their manifolds before additions ask for one. The single free manifold
    // then goes to the lowest new key, (2, 31), and the request for (2, 32) fails.
    for (uint16_t i : {33, 31, 32}) second.push_back(MakePair(2, i));
    EXPECT_EQ(world.Step(second), KNM_ERR_OUT_OF_CONTACTS);
    ASSERT_EQ(world.count, 9u);
    // The added pair has the highest key, so it stands last behind the eight kept ones.
    EXPECT_EQ(world.list[8].Key(), Key(2, 31));
    EXPECT_EQ(std::count_if(world.events.begin(), world.events.end(),
                            [](const Event& e) { return e.event == kKnmPairEventKept; }),
              8);
    world.ExpectStoreMatchesList();
}

TEST(KnmPairRefinementTest, SortAndUniqueSwitchesAndTheParameterChecks) {
    World world(40, 32);
    for (uint16_t i = 0; i < 40; ++i) world.Changed(i);
    // (9, 3) is listed twice and comes out once. The output order follows the keys: 0x00020001,
    // 0x00090003, 0x001E0000.
    const std::vector<KnmConstraintPair> pairs = {MakePair(9, 3), MakePair(1, 2), MakePair(9, 3),
                                                  MakePair(0, 30)};
    ASSERT_EQ(world.Step(pairs, 4096, true, true), KNM_OK);
    EXPECT_EQ(world.Keys(), (std::vector<uint32_t>{Key(1, 2), Key(3, 9), Key(0, 30)}));
    world.ExpectStoreMatchesList();

    // Valid as it stands, with no new pairs. Each row below spoils one field of a fresh copy, so
    // the status can be put down to that field alone.
    KnmRefinePairsParam good = {};
    good.m_capacity = 16;
    good.m_states = world.states.data();
    good.m_oldPairs = world.list.data();
    good.m_newPairs = world.found.data();
    good.m_numOldPairs = 3;
    good.m_contacts = &world.store;
    struct Row {
        const char* what;
        // Lambdas without captures convert to plain function pointers, which keeps the rows simple
        // aggregates.
        void (*spoil)(KnmRefinePairsParam&);
        KnmStatus status;
    } rows[] = {
        {"no states", [](KnmRefinePairsParam& p) { p.m_states = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"no store", [](KnmRefinePairsParam& p) { p.m_contacts = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"no old pairs", [](KnmRefinePairsParam& p) { p.m_oldPairs = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"no new pairs", [](KnmRefinePairsParam& p) { p.m_newPairs = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"negative count", [](KnmRefinePairsParam& p) { p.m_numNewPairs = -1; }, KNM_ERR_INVALID_VALUE},
        {"more old pairs than the output holds", [](KnmRefinePairsParam& p) { p.m_capacity = 2; },
         KNM_ERR_INVALID_VALUE},
        {"misaligned new pairs",
         [](KnmRefinePairsParam& p) {
             p.m_newPairs = reinterpret_cast<KnmConstraintPair*>(reinterpret_cast<char*>(p.m_newPairs) + 4);
         },
         KNM_ERR_INVALID_ALIGN},
        {"scratch for fewer pairs", [](KnmRefinePairsParam& p) { p.m_numNewPairs = 1 << 14; },
         KNM_ERR_OUT_OF_BUFFER},
    };
    for (const Row& row : rows) {
        KnmRefinePairsParam param = good;
        row.spoil(param);
        // Starts nonzero to show that a refused call itself sets the count to 0.
        uint32_t count = 99;
        EXPECT_EQ(KnmBroadphase_RefinePairs(&world.context, &param, &count), row.status) << row.what;
        EXPECT_EQ(count, 0u) << row.what;
    }
    EXPECT_EQ(KnmBroadphase_SortPairs(&world.context, nullptr, 1), KNM_ERR_INVALID_VALUE);
    // 65,536 pairs of 16 bytes make 1 MiB, twice the whole scratch heap. The list is shorter than
    // that, so this too must fail before the pairs are read.
    EXPECT_EQ(KnmBroadphase_SortPairs(&world.context, world.list.data(), 1 << 16), KNM_ERR_OUT_OF_BUFFER);
    world.ExpectStoreMatchesList();
}

// One separated contact point per pair (A at the origin, B one unit below with its point at
// its top: 0.5 apart along the normal). Which manifolds are refreshed shows in whether the
// point survives.
void GiveSeparatedPoint(World& world, uint32_t pair, uint16_t duration) {
    // The pair number is a position in the current list, so the call is meaningful only until the
    // next step changes that list.
    KnmContactManifold& m = world.store.m_pool.Get(world.list[pair].m_index);
    // Earlier points are dropped, so the count afterwards is 1 if the new point survived and 0 if
    // it did not.
    m.m_numContactPoints = 0;
    m.AddContactPoint(0, {0, 0, 1}, {0, 0, 0}, {0, 0, 0.5f}, {}, {});
    m.m_duration = duration;
}

TEST(KnmPairRefinementTest, SerialPathRefreshesYoungOrMovedManifoldsAndAgesTheRest) {
    World world(8, 8);
    for (uint32_t b = 0; b < 8; ++b) world.Changed(b);
    ASSERT_EQ(world.Step({MakePair(0, 1), MakePair(2, 3), MakePair(4, 5)}), KNM_OK);
    for (uint32_t b = 0; b < 8; ++b) {
        // Cleared so that age alone decides for the first two pairs, which are kept without being
        // found.
        world.Changed(b, false);
        world.states[b].m_position.m_local = {0, 0, 0};
    }
    for (uint32_t b : {1, 3, 5}) world.states[b].m_position.m_local = {0, 0, -1};
    // 59 and 60 lie on the two sides of the age limit: the first manifold is refreshed, loses its
    // point and returns to age 0, the second only ages from 60 to 61.
    GiveSeparatedPoint(world, 0, 59); // young: refreshed, the point goes
    GiveSeparatedPoint(world, 1, 60); // old: aged, the point stays
    GiveSeparatedPoint(world, 2, 60);
    // Pair 2 has the same age as pair 1, so the changed proxy is the only reason its point goes.
    // It must be found again below, or it would end.
    world.Changed(5); // moved: refreshed
    ASSERT_EQ(world.Step({MakePair(4, 5)}), KNM_OK);
    auto manifold = [&](uint32_t i) -> KnmContactManifold& {
        return world.store.m_pool.Get(world.list[i].m_index);
    };
    EXPECT_EQ(manifold(0).m_numContactPoints, 0);
    EXPECT_EQ(manifold(0).m_duration, 0);
    EXPECT_EQ(manifold(1).m_numContactPoints, 1);
    EXPECT_EQ(manifold(1).m_duration, 61);
    EXPECT_EQ(manifold(2).m_numContactPoints, 0);
}

// Four workers over a recording sequence: the kept pairs' update is one entry of a range per
// worker, queued, dispatched and waited for; only moved manifolds are refreshed there.
TEST(KnmPairRefinementTest, TaskPathUpdatesRangesPerWorkerAndRefreshesOnlyMovedManifolds) {
    knmtest::RecordingFactory factory;
    World world(24, 16, 4, &factory);
    std::vector<KnmConstraintPair> pairs;
    for (uint16_t i = 0; i < 10; ++i) pairs.push_back(MakePair(2 * i, 2 * i + 1));
    for (uint32_t b = 0; b < 24; ++b) world.Changed(b);
    ASSERT_EQ(world.Step(pairs), KNM_OK);
    EXPECT_TRUE(factory.sequence.log.empty()) << "nothing kept yet: no task";
    // The check above does not stop the test, so the log is emptied for the second step to be
    // judged alone.
    factory.sequence.log.clear();
    for (uint32_t b = 0; b < 24; ++b) {
        world.Changed(b, false);
        world.states[b].m_position.m_local = {0, 0, b % 2 == 0 ? 0.0f : -1.0f};
    }
    // Age 3 would be refreshed for youth on the serial path. In tasks it is not, so nine points
    // survive and only pair 3, bodies 6 and 7, loses its point.
    for (uint32_t i = 0; i < 10; ++i) GiveSeparatedPoint(world, i, 3);
    world.Changed(7); // pair 3 moved
    ASSERT_EQ(world.Step(pairs), KNM_OK);
    // Ten kept pairs over four workers, rounded up, give ranges of 3, with 1 left for the last.
    EXPECT_EQ(factory.sequence.log, (std::vector<std::string>{"submit 4 KnmTask", "wait"}))
        << "ranges of 3, 3, 3, 1";
    for (uint32_t i = 0; i < 10; ++i) {
        const KnmContactManifold& m = world.store.m_pool.Get(world.list[i].m_index);
        EXPECT_EQ(m.m_numContactPoints, i == 3 ? 0 : 1) << "pair " << i;
    }
    EXPECT_EQ(world.events.size(), 10u);
    world.ExpectStoreMatchesList();
}

// Steps of churn over two worlds that must agree: the same pairs found, manifolds holding a
// point at a random age from `minAge` on, a closest-point slice on the first pair, now and then
// more pairs than the output holds and a full store. Both must leave the same pairs, manifolds
// (ages count each update, so a pair updated twice or skipped shows) and states.
void ExpectWorldsAgree(World& one, World& two, uint16_t minAge) {
    std::mt19937 rng(29);
    std::set<uint32_t> current;
    std::set<KnmStatus> statuses;
    for (int step = 0; step < 30; ++step) {
        std::vector<bool> changed(64);
        for (uint32_t b = 0; b < 64; ++b) changed[b] = rng() % 3 == 0;
        for (int n = 0; n < 40; ++n) {
            const uint16_t a = static_cast<uint16_t>(rng() % 64), b = static_cast<uint16_t>(rng() % 64);
            if (a == b || (!changed[a] && !changed[b])) continue;
            if (rng() % 3 == 0)
                current.erase(Key(a, b));
            else
                current.insert(Key(a, b));
        }
        std::vector<KnmConstraintPair> found;
        for (uint32_t key : current)
            if (changed[key & 0xFFFF] || changed[key >> 16]) found.push_back(MakePair(key & 0xFFFF, key >> 16));
        std::shuffle(found.begin(), found.end(), rng);
        // On steps 6, 13, 20 and 27. The capacity is set relative to the current count because one
        // below the number of old pairs is refused as an invalid value.
        const uint32_t capacity = step % 7 == 6 ? one.count + 3 : 4096; // now and then little room
        // Each world gets its own slice. They live for one step only, so a manifold that still
        // pointed at one after Step would dangle; the checks at the end of the step confirm that
        // the pointers are cleared.
        KnmClosestPoint slices[2][3];
        for (World* w : {&one, &two}) {
            for (uint32_t b = 0; b < 64; ++b) {
                w->Changed(b, changed[b]);
                w->states[b].m_position.m_local = {0, 0, b % 2 == 0 ? 0.0f : -0.995f};
            }
            // Seeded again for each world, so both draw the same points and ages. Drawing from rng
            // here would give the second world other numbers.
            std::mt19937 same(static_cast<uint32_t>(step));
            for (uint32_t i = 0; i < w->count; ++i) {
                KnmContactManifold& m = w->store.m_pool.Get(w->list[i].m_index);
                if (same() % 4 == 0) {
                    m.AddContactPoint(0, {0, 0, 1}, {0, 0, 0}, {0, 0, 0.5f}, {}, {});
                    // Ages run from minAge to minAge + 119, so with minAge 0 they fall on both
                    // sides of the refresh limit.
                    m.m_duration = static_cast<uint16_t>(minAge + same() % 120);
                }
                if (i == 0) m.SetClosestPointBuffer(slices[w == &two], 3);
            }
            const KnmStatus status = w->Step(found, capacity);
            ASSERT_TRUE(status == KNM_OK || status == KNM_ERR_OUT_OF_PAIRS || status == KNM_ERR_OUT_OF_CONTACTS)
                << "step " << step;
            statuses.insert(status);
        }
        ASSERT_EQ(one.count, two.count) << "step " << step;
        for (uint32_t i = 0; i < one.count; ++i) {
            // A bytewise comparison covers the manifold index and the packed state bytes too, so
            // both worlds must also hand out manifolds in the same order.
            ASSERT_EQ(std::memcmp(&one.list[i], &two.list[i], sizeof(KnmConstraintPair)), 0) << "step " << step;
            const KnmContactManifold& a = one.store.m_pool.Get(one.list[i].m_index);
            const KnmContactManifold& b = two.store.m_pool.Get(two.list[i].m_index);
            EXPECT_EQ(a.m_duration, b.m_duration) << "step " << step << " pair " << i;
            ASSERT_EQ(a.m_numContactPoints, b.m_numContactPoints) << "step " << step << " pair " << i;
            for (uint32_t k = 0; k < a.m_numContactPoints; ++k) {
                EXPECT_EQ(a.m_points[k].m_duration, b.m_points[k].m_duration);
                EXPECT_EQ(a.m_points[k].m_distance, b.m_points[k].m_distance);
            }
            for (const KnmContactManifold* m : {&a, &b}) { // every step ends without closest points
                EXPECT_EQ(m->m_numClosestPoints, 0);
                EXPECT_EQ(m->m_closestPointCapacity, 0);
                EXPECT_EQ(m->m_closestPoints, nullptr);
            }
        }
        for (uint32_t b = 0; b < 64; ++b) {
            EXPECT_EQ(one.states[b].m_flags, two.states[b].m_flags);
            EXPECT_EQ(one.states[b].m_sleepCount, two.states[b].m_sleepCount);
        }
        one.ExpectStoreMatchesList();
        two.ExpectStoreMatchesList();
    }
    // Makes sure the run really met a full output and a full store; otherwise the worlds might
    // have agreed on easy steps only.
    EXPECT_EQ(statuses, (std::set<KnmStatus>{KNM_OK, KNM_ERR_OUT_OF_PAIRS, KNM_ERR_OUT_OF_CONTACTS}));
}

// Without events the serial path updates the kept manifolds while it merges.
TEST(KnmPairRefinementTest, SerialPathWithoutEventsMatchesThePathWithEvents) {
    World with(64, 120), without(64, 120);
    without.withEvents = false;
    // Ages start at 0, so refreshing for youth is compared as well: both worlds run serially and
    // follow the same age rule.
    ExpectWorldsAgree(with, without, 0);
}

// In tasks each range of kept pairs starts past the added pairs among them. With every held
// point at least 60 steps old the serial path refreshes only moved manifolds too, so both agree.
TEST(KnmPairRefinementTest, TaskPathRangesAmongAddedPairsMatchTheSerialPath) {
    knmtest::RecordingFactory factory;
    World serial(64, 120), tasks(64, 120, 4, &factory);
    // The serial path would refresh younger manifolds while the tasks would not. Starting the ages
    // at the limit removes that difference, so what remains to compare is how the ranges are
    // split.
    ExpectWorldsAgree(serial, tasks, kKnmRefreshYoungerThan);
    // Without this the test would also pass if the second world had quietly used the serial path.
    EXPECT_FALSE(factory.sequence.log.empty()) << "the kept pairs were updated in tasks";
}

} // namespace
