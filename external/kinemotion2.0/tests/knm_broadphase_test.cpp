/*
 * Runs the broadphase proxy pass over small worlds of unit boxes and checks which bodies end up
 * with a proxy, which are flagged as changed and what box a proxy reports. World builds states,
 * collidables, a container and the parameter record that points at them; a test edits the states
 * or the record and then runs the pass through Update or by a direct call. The refresh tests run
 * for both container kinds, tree and array. A pass works on what earlier passes left in the
 * container, so the order of edits and updates within a test matters.
 */
#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct World {
    // The states and collidables get their final size here, and param keeps raw pointers into them
    // and to the container. A World therefore must not be copied or have its vectors resized
    // afterwards.
    explicit World(uint32_t kind, int count = 4, uint32_t capacity = 16)
        : states(static_cast<size_t>(count)), collidables(states.size()) {
        // The buffer is sized for the sum of both container kinds, so one formula serves either.
        // Each division by 16 can drop up to 15 bytes, which the 2 extra blocks make up for.
        buffer.resize(KnmDynamicTree_QueryBytes(capacity) / 16 + knmProxyArrayWorkBytes(capacity) / 16 + 2);
        const auto bytes = static_cast<uint32_t>(buffer.size() * 16);
        EXPECT_EQ(kind == kKnmBroadphaseTree ? KnmDynamicTree_Init(&container, capacity, buffer.data(), bytes)
                                             : KnmProxyArray_Init(&container, capacity, buffer.data(), bytes),
                  KNM_OK);
        for (size_t i = 0; i < states.size(); ++i) {
            KnmRigidState& s = states[i];
            // The id equals the index, which lets the tests ask HasProxy(i) about states[i].
            s.m_rigidBodyId = static_cast<uint32_t>(i);
            s.m_flags = kKnmStateFlagInBroadphase;
            s.m_motionType = kKnmMotionTypeActive;
            // Both filter words must not be 0, since a body with both at 0 gets no proxy.
            s.m_categoryBits = s.m_collidesWithBits = 1;
            s.m_orientation = KnmQuat_Identity();
            // Boxes of half extent 1 stand 10 apart along x: body 1 spans 9 to 11 and body 2 spans
            // 19 to 21.
            s.m_position.m_local = {10.0f * static_cast<float>(i), 0, 0};
            collidables[i].m_halfExtent = {1, 1, 1};
        }
        // The local parts stay 0, so on each axis the world box runs from the origin of cell -1 to
        // the origin of cell 1.
        param.m_worldMin.m_cell = {-1, -1, -1, 0};
        param.m_worldMax.m_cell = {1, 1, 1, 0};
        param.m_states = states.data();
        param.m_collidables = collidables.data();
        param.m_numStates = count;
        param.m_updateMask = 0xFF;
        param.m_timeStep = 1.0f / 60.0f;
        param.m_container = &container;
        param.m_group = kKnmUpdateEveryGroup;
    }
    KnmStatus Update() {
        // Clearing the flag first means that a flag seen after the pass was set by this pass and
        // is not left over from the one before.
        for (KnmRigidState& s : states) s.m_flags &= static_cast<uint8_t>(~kKnmStateFlagProxyChanged);
        return KnmBroadphase_UpdateProxies(nullptr, &param);
    }
    bool Changed(size_t i) const { return (states[i].m_flags & kKnmStateFlagProxyChanged) != 0; }

    // Elements of 16 bytes give the container storage its 16-byte alignment and make the size a
    // count of 16-byte blocks.
    std::vector<__int128> buffer;
    KnmBroadphaseContainer container{};
    // Declared before collidables because the constructor's initialiser list reads states.size()
    // to size them.
    std::vector<KnmRigidState> states;
    std::vector<KnmCollidable> collidables;
    KnmUpdateProxiesParam param{};
};

TEST(KnmBroadphaseTest, SizesAndInitChecks) {
    EXPECT_EQ(KnmDynamicTree_QueryBytes(0), 32u + 5 * 16);
    // For 10 proxies this is 1920 + 16 + 80 + 16 + 320 + 80 + 48 = 2480 bytes. The work size on
    // the next line comes to 2464, which is 16 less: the spare bytes that absorb a misaligned
    // start.
    EXPECT_EQ(KnmDynamicTree_QueryBytes(10), 192u * 10 + 16 + 80 + 16 + 320 + 80 + 48);
    EXPECT_EQ(knmDynamicBvhWorkBytes(10), 320u + 80 + 48 + 80 + 192 * 10 + 16);
    EXPECT_EQ(knmDynamicBvhWorkBytes(0), 6u * 16);
    KnmBroadphaseContainer c{};
    // 2480 / 16 is 155 blocks, and one more makes 2496 bytes. The shifted start further down needs
    // it: 4 + 2480 = 2484 still fits.
    std::vector<__int128> buffer(KnmDynamicTree_QueryBytes(10) / 16 + 1);
    const auto bytes = KnmDynamicTree_QueryBytes(10);
    // The buffer is also far too small for 65537 proxies, yet the answer is the range error, so
    // the capacity is judged before the byte count.
    EXPECT_EQ(KnmDynamicTree_Init(&c, 65537, buffer.data(), bytes), KNM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(KnmDynamicTree_Init(&c, 10, buffer.data(), bytes - 1), KNM_ERR_OUT_OF_BUFFER);
    // Any buffer start: the node storage's 16 spare bytes take the alignment.
    EXPECT_EQ(KnmDynamicTree_Init(&c, 10, reinterpret_cast<uint8_t*>(buffer.data()) + 4, bytes), KNM_OK);
    EXPECT_EQ(c.GetProxyCount(), 0u);
    // 7 is neither the tree nor the array kind, and a call on the container has to refuse it
    // instead of picking one of them.
    c.m_kind = 7;
    EXPECT_EQ(c.RemoveProxy(1), KNM_ERR_INVALID_TYPE);
    KnmRigidState s{};
    s.m_flags = kKnmStateFlagInBroadphase;
    // The container still has kind 7 here, but the null collidable is what gets reported: the
    // arguments are checked before the kind.
    EXPECT_EQ(KnmBroadphase_UpdateProxy(&c, &s, nullptr, 1.0f), KNM_ERR_INVALID_VALUE);
}

TEST(KnmBroadphaseTest, ParamChecks) {
    World w(kKnmBroadphaseTree);
    struct Case {
        const char* name;
        void (*edit)(KnmUpdateProxiesParam&);
        KnmStatus want;
    } cases[] = {
        {"no states", [](KnmUpdateProxiesParam& p) { p.m_states = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"no container", [](KnmUpdateProxiesParam& p) { p.m_container = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"zero time step", [](KnmUpdateProxiesParam& p) { p.m_timeStep = 0.0f; }, KNM_ERR_INVALID_VALUE},
        {"option 4", [](KnmUpdateProxiesParam& p) { p.m_options = 4; }, KNM_ERR_INVALID_VALUE},
        {"misaligned collidables",
         [](KnmUpdateProxiesParam& p) {
             // Moving the pointer by 8 bytes breaks its 16-byte alignment. The pass must refuse it
             // before reading through it.
             p.m_collidables =
                 reinterpret_cast<KnmCollidable*>(reinterpret_cast<uint8_t*>(p.m_collidables) + 8);
         },
         KNM_ERR_INVALID_ALIGN},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one edit from leaking into the next, so the status
        // belongs to that case alone.
        KnmUpdateProxiesParam p = w.param;
        c.edit(p);
        EXPECT_EQ(KnmBroadphase_UpdateProxies(nullptr, &p), c.want) << c.name;
    }
    // The parameter record is good again at this point, so the kind is the one thing left to
    // object to.
    w.container.m_kind = 2;
    EXPECT_EQ(w.Update(), KNM_ERR_INVALID_TYPE);
}

class KnmBroadphaseRefreshTest : public testing::TestWithParam<uint32_t> {};

TEST_P(KnmBroadphaseRefreshTest, KeepReinsertDropAndLeave) {
    World w(GetParam());
    ASSERT_EQ(w.Update(), KNM_OK);
    EXPECT_EQ(w.container.GetProxyCount(), 4u);
    // A proxy inserted for the first time counts as changed.
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(w.Changed(i)) << i;

    // Within the 0.001 margin the leaf stays; past it by any amount the proxy is re-inserted.
    w.states[0].m_position.m_local.x += 0.0005f;
    // 0.002 is past the 0.001 margin, so this proxy is re-inserted around the new position, while
    // body 0 with its 0.0005 stays inside its old box.
    w.states[1].m_position.m_local.x += 0.002f;
    w.states[2].m_categoryBits = w.states[2].m_collidesWithBits = 0;
    // The body itself does not move, so the new level alone must not cause a re-insert.
    w.states[3].m_userLevel = 2;
    ASSERT_EQ(w.Update(), KNM_OK);
    EXPECT_FALSE(w.Changed(0));
    EXPECT_TRUE(w.Changed(1));
    EXPECT_TRUE(w.Changed(2));
    EXPECT_FALSE(w.container.HasProxy(2)) << "both filter words 0 drop the proxy";
    EXPECT_FALSE(w.Changed(3)) << "a kept proxy takes the new priority in place";
    KnmCellPoint center;
    KnmFloat3 half;
    ASSERT_EQ(w.container.GetProxyAabb(1, &center, &half), KNM_OK);
    // The new box is centred on the moved body, 10 + 0.002, and its half extent is 1 plus the
    // 0.001 margin.
    EXPECT_FLOAT_EQ(center.m_local.x, 10.002f);
    EXPECT_FLOAT_EQ(half.x, 1.001f);

    // Touching the world box keeps the proxy; entirely outside calls out, and with option bit 0
    // the body becomes fixed and awake.
    std::vector<uint32_t> out;
    // The lambda captures nothing so that it can be stored as a plain function pointer. The vector
    // that collects the ids travels through the user value instead.
    w.param.m_outOfWorld = [](uint32_t id, uint64_t user) {
        reinterpret_cast<std::vector<uint32_t>*>(user)->push_back(id);
    };
    w.param.m_user = reinterpret_cast<uint64_t>(&out);
    w.param.m_options = kKnmLeaveWorldMakesFixed | kKnmLeaveWorldRemovesProxy;
    // With local x = 1 and half extent 1 the box starts at local 0 of cell 1, exactly where the
    // world ends.
    w.states[0].m_position.m_cell.x = 1;
    w.states[0].m_position.m_local.x = 1.0f; // min corner at the world's max: touching
    // Body 1 keeps its local x of 10.002, so in cell 2 its whole box lies beyond the world's
    // maximum in cell 1.
    w.states[1].m_position.m_cell.x = 2;
    // Put to sleep beforehand so that the check below can see the pass wake it.
    w.states[1].m_flags |= kKnmStateFlagSleeping;
    ASSERT_EQ(w.Update(), KNM_OK);
    EXPECT_TRUE(w.container.HasProxy(0));
    // Body 0 touches the boundary and is not reported, and body 2, which has no proxy, is not
    // reported either.
    EXPECT_EQ(out, std::vector<uint32_t>{1});
    EXPECT_FALSE(w.container.HasProxy(1));
    EXPECT_EQ(w.states[1].m_motionType, kKnmMotionTypeFixed);
    EXPECT_FALSE(w.states[1].IsSleeping());
    EXPECT_TRUE(w.Changed(1));
}

// A pass looks proxies up ahead of the state it updates and reuses what it found while nothing
// changed: in a long pass mixing kept, re-inserted, dropped and re-added proxies, every proxy
// ends as updating the states one per call leaves it.
TEST_P(KnmBroadphaseRefreshTest, LongPassMatchesOneStatePerCall) {
    constexpr int kCount = 40;
    // Both worlds start equal. One gets a single call over all 40 states per step, the other 40
    // calls of one state.
    World batch(GetParam(), kCount, 64), single(GetParam(), kCount, 64);
    auto updateOneByOne = [&] {
        for (int i = 0; i < kCount; ++i) {
            KnmUpdateProxiesParam p = single.param;
            p.m_states = &single.states[static_cast<size_t>(i)];
            p.m_collidables = &single.collidables[static_cast<size_t>(i)];
            p.m_numStates = 1;
            // The first call leaves the begin step in and the others skip it, so the 40 calls
            // together count as one pass.
            p.m_flags = i == 0 ? 0u : kKnmUpdateSkipBegin;
            single.states[static_cast<size_t>(i)].m_flags &= static_cast<uint8_t>(~kKnmStateFlagProxyChanged);
            ASSERT_EQ(KnmBroadphase_UpdateProxies(nullptr, &p), KNM_OK);
        }
    };
    struct Step {
        const char* name;
        void (*edit)(KnmRigidState& s, int i);
    };
    const Step steps[] = {
        {"first pass", [](KnmRigidState&, int) {}},
        {"nothing moved", [](KnmRigidState&, int) {}},
        {"every third past the margin, groups renamed",
         [](KnmRigidState& s, int i) {
             // Bodies 0, 3, 6 and so on move by 0.5 and are re-inserted. The others stay, yet they
             // still get a new group and level, which their existing leaves must take over.
             if (i % 3 == 0) s.m_position.m_local.y += 0.5f;
             s.m_groupIds[0] = static_cast<int16_t>(i + 100);
             s.m_userLevel = static_cast<uint8_t>(i & 3);
         }},
        {"every fifth dropped, the rest moved within the margin",
         [](KnmRigidState& s, int i) {
             // Every fifth body loses its proxy. The rest move by 0.0004, inside the 0.001 margin,
             // so their leaves should stay.
             if (i % 5 == 0)
                 s.m_categoryBits = s.m_collidesWithBits = 0;
             else
                 s.m_position.m_local.x += 0.0004f;
         }},
        {"the dropped come back, runs of neighbours move",
         [](KnmRigidState& s, int i) {
             // Even bodies get filter word 1 and odd ones 2. Neither is 0, so the dropped bodies
             // get proxies again.
             s.m_categoryBits = s.m_collidesWithBits = static_cast<uint32_t>(1 + (i & 1));
             // Bodies 0-3, 8-11, 16-19 and so on move well past the margin, giving runs of
             // re-inserts next to runs of kept proxies.
             if ((i / 4) % 2 == 0) s.m_position.m_local.z -= 2.0f;
         }},
    };
    // The edits add up: each step starts from the positions, filters and containers that the step
    // before left.
    for (const Step& step : steps) {
        for (int i = 0; i < kCount; ++i) {
            step.edit(batch.states[static_cast<size_t>(i)], i);
            step.edit(single.states[static_cast<size_t>(i)], i);
        }
        ASSERT_EQ(batch.Update(), KNM_OK) << step.name;
        updateOneByOne();
        // Checked after the first step alone, because later steps drop proxies.
        if (&step == &steps[0]) ASSERT_EQ(batch.container.GetProxyCount(), static_cast<uint32_t>(kCount));
        for (uint32_t i = 0; i < kCount; ++i) {
            SCOPED_TRACE(testing::Message() << step.name << ", state " << i);
            EXPECT_EQ(batch.Changed(i), single.Changed(i));
            ASSERT_EQ(batch.container.HasProxy(i), single.container.HasProxy(i));
            // A body dropped in both worlds has no box or leaf to compare.
            if (!batch.container.HasProxy(i)) continue;
            KnmCellPoint c0, c1;
            KnmFloat3 h0, h1;
            ASSERT_EQ(batch.container.GetProxyAabb(i, &c0, &h0), KNM_OK);
            ASSERT_EQ(single.container.GetProxyAabb(i, &c1, &h1), KNM_OK);
            // The boxes have to agree bit for bit, not just closely, since both worlds do the same
            // arithmetic on the same states.
            EXPECT_EQ(std::memcmp(&c0, &c1, sizeof c0), 0);
            EXPECT_EQ(std::memcmp(&h0, &h1, sizeof h0), 0);
            // The array kind has no leaves, so the node comparison is for the tree alone. It
            // catches a kept leaf whose group, flags or filter were not refreshed, which the box
            // comparison cannot show.
            if (GetParam() == kKnmBroadphaseTree) {
                const KnmBvhNode& n0 =
                    batch.container.m_tree.Node(static_cast<uint32_t>(batch.container.m_tree.LeafOf(i)));
                const KnmBvhNode& n1 =
                    single.container.m_tree.Node(static_cast<uint32_t>(single.container.m_tree.LeafOf(i)));
                EXPECT_EQ(n0.m_group, n1.m_group);
                EXPECT_EQ(n0.m_flags, n1.m_flags);
                EXPECT_EQ(n0.FilterSelf(), n1.FilterSelf());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, KnmBroadphaseRefreshTest,
                         testing::Values(kKnmBroadphaseTree, kKnmBroadphaseArray));

TEST(KnmBroadphaseTest, GroupsMasksAndProxyBoxes) {
    World w(kKnmBroadphaseTree);
    // The pass below is for group 0, so a state of tree 1 is passed over.
    w.states[0].m_treeIndex = 1;
    // Type 2 would need mask bit 2: 1 << 2 = 4, and 4 & 0x03 = 0.
    w.states[1].m_motionType = 2;
    w.states[2].m_motionType = 0x7F; // past the mask's bits: selects nothing
    w.param.m_group = 0;
    w.param.m_updateMask = 0x03; // types 0 and 1
    ASSERT_EQ(w.Update(), KNM_OK);
    EXPECT_FALSE(w.container.HasProxy(0)) << "another tree's state";
    EXPECT_FALSE(w.container.HasProxy(1)) << "type 2 not in the mask";
    EXPECT_FALSE(w.container.HasProxy(2));
    EXPECT_TRUE(w.container.HasProxy(3));

    // An odd cell sum: the centre cell truncates and the half cell moves into the local part.
    KnmRigidState s = w.states[3];
    // Ids 0 to 3 belong to the world's own bodies, so 9 is unused and still below the capacity of
    // 16.
    s.m_rigidBodyId = 9;
    s.m_position.m_cell.x = 1;
    s.m_position.m_local.x = -1000.0f;
    KnmCollidable c = w.collidables[3];
    ASSERT_EQ(KnmBroadphase_UpdateProxy(&w.container, &s, &c, 0.01f), KNM_OK);
    KnmCellPoint center;
    KnmFloat3 half;
    ASSERT_EQ(w.container.GetProxyAabb(9, &center, &half), KNM_OK);
    // The centre comes back in the body's own cell with its local part unchanged, so splitting the
    // box over cells and joining it again loses nothing here.
    EXPECT_EQ(center.m_cell.x, 1);
    EXPECT_FLOAT_EQ(center.m_local.x, -1000.0f);
    // 77 lies beyond the capacity of 16 and has no proxy, so the query must answer with an error.
    EXPECT_EQ(w.container.GetProxyAabb(77, &center, &half), KNM_ERR_INVALID_VALUE);
}

} // namespace
