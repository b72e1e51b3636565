// The move-set tables of a combat stance: its target-info sets and exposed-context tables read
// from a block laid out as a package holds them, with parts that lie outside the block left out,
// and the creature look-ups answering from them.
#include "gameplay/movement/move_set_tables.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_combat_lookup.h"
#include "gameobjects/object_seams.h"
#include "gameplay/movement/tests/move_test_support.h"
#include "resources/wad_data_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Letter case does not matter to this hash, which is why "spine" can be expected below where the
// block holds "Spine".
uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

/// A block of records as a package holds them; the view covers what is used.
struct Block {
    // The storage starts zeroed and no constructors run, so a field that a test never sets reads
    // as null or 0. The records added have to fit in these 4096 bytes together.
    alignas(16) uint8_t bytes[4096] = {};
    size_t used = 0;

    template <class T> T* Add(size_t n = 1) {
        // Rounds up to the next multiple of 16, so that a record is aligned whatever came before
        // it: 20 becomes 35 and, with the low bits cleared, 32.
        used = (used + 15) & ~size_t(15);
        T* p = reinterpret_cast<T*>(bytes + used);
        // Grows by the exact size, so used ends at the last byte of the newest record with no
        // padding after it. The case of a name without its end depends on that.
        used += sizeof(T) * n;
        return p;
    }
    const char* Text(const char* text) {
        char* p = Add<char>(std::strlen(text) + 1);
        std::memcpy(p, text, std::strlen(text) + 1);
        return p;
    }
    const char** Texts(std::initializer_list<const char*> texts) {
        // The pointer list is reserved before its strings, so the strings follow it in the block.
        // An empty list adds no bytes of its own.
        const char** list = Add<const char*>(texts.size());
        size_t i = 0;
        for (const char* t : texts) list[i++] = Text(t);
        return list;
    }
    // The end is fixed at the moment of the call, so records added later lie outside a view taken
    // earlier.
    WadDataView View() const { return {bytes, bytes + used}; }
    /// An address just past the view.
    void* Outside() { return bytes + sizeof bytes - 16; }
};

// Lays out one slot of the stance's context map as the table builder reads it: the value first,
// then the hashed name. A null value with an all-ones key is the empty slot.
struct MapSlot {
    dc::tExposedContextInfo* value;
    uint64_t key;
};

/// A stance with two target-info sets and a context map of a default context (front, an empty
/// place, back), an empty slot and a second context whose one side has weighted joints.
struct Fixture {
    // The pointers below lead into this block's own bytes, so a copied Fixture would still point
    // at the records of the one it was copied from.
    Block block;
    dc::tCombatStance* stance;
    dc::tCombatStance_tTargetInfo* sets;
    MapSlot* slots;
    dc::tExposedContextInfo* contexts[2];
    dc::tExposedSideInfo* front;
    dc::tExposedSideInfo* back;
    dc::tExposedSideInfo* high;

    dc::tExposedSideInfo* Side(const char* name, float from, float to,
                               std::initializer_list<const char*> joints) {
        auto* side = block.Add<dc::tExposedSideInfo>();
        side->Name = H(name);
        side->MinAngle = from;
        side->MaxAngle = to;
        side->TargetJointList.Set(block.Texts(joints), uint32_t(joints.size()));
        return side;
    }

    Fixture() {
        stance = block.Add<dc::tCombatStance>();
        stance->DefaultExposedContext = H("CTX_Default");
        sets = block.Add<dc::tCombatStance_tTargetInfo>(2);
        sets[0].TargetJointList.Set(block.Texts({"Spine", "Head"}), 2);
        sets[0].HeadTrackingJoint = block.Text("Head");
        sets[0].HeadTrackingJointRadius = 0.3f;
        // Three weights stand against two joints, showing that the two lists are counted
        // independently.
        float* weights = block.Add<float>(3);
        weights[0] = 0.5f;
        weights[1] = 0.25f;
        weights[2] = 1.0f;
        sets[0].TargetWeight.Set(weights, 3);
        // This set gets no head joint and no weights. The zeroed storage supplies the null name
        // and the empty list that the first test expects to read as 0.
        sets[1].TargetJointList.Set(block.Texts({"Hips"}), 1);
        sets[1].HeadTrackingJointRadius = 0.1f;
        stance->TargetInfoList.Set(sets, 2);

        // Front wraps through 0, from 300 up over 360 to 60, while Back runs from 120 to 240. That
        // leaves gaps at 60 to 120 and 240 to 300 where no side answers.
        front = Side("Front", 300.0f, 60.0f, {"Chest", "Neck"});
        back = Side("Back", 120.0f, 240.0f, {"Spine"});
        // High has no plain joint names, just weighted ones, so the two kinds of joint list are
        // read separately.
        high = Side("High", 0.0f, 360.0f, {});
        auto* weighted = block.Add<dc::tTargetJointInfo>(2);
        weighted[0] = {H("HandL"), 0.25f, 2.0f};
        weighted[1] = {H("HandR"), 0.5f, 1.0f};
        high->DynamicJointList.Set(weighted, 2);
        for (auto*& c : contexts) c = block.Add<dc::tExposedContextInfo>();
        contexts[0]->ReferenceJointName = H("Root");
        // Place 1 stays null between the two sides. Built entries are packed, so Back moves from
        // place 2 here to entry 1 in the table.
        contexts[0]->ExposedSideInfoList[0] = front;
        contexts[0]->ExposedSideInfoList[2] = back;
        contexts[1]->ExposedSideInfoList[0] = high;

        slots = block.Add<MapSlot>(3);
        slots[0] = {contexts[0], H("CTX_Default")};
        slots[1] = {nullptr, ~uint64_t(0)};
        slots[2] = {contexts[1], H("CTX_High")};
        stance->ExposedContextInfoMap.Set(slots, 3);
    }
    // The view is taken at build time, so it also covers what a test added after construction,
    // such as the replacement name "Tail". The built entries keep the addresses of their source
    // sides, so the Fixture has to live as long as those are compared.
    std::shared_ptr<const MoveSetTables> Build() { return MoveSetTables_Build(stance, block.View()); }
};

TEST(MoveSetTables, TheStancesSetsAndContextsAreReadWithTheirJointsHashed) {
    Fixture f;
    const auto tables = f.Build();
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(tables->aim.setCount, 2u);
    const AimPointSet& set0 = tables->aim.sets[0];
    ASSERT_EQ(set0.jointCount, 2u);
    EXPECT_EQ(set0.jointNames[0], H("spine")) << "joint names hash as the skeleton finds them";
    EXPECT_EQ(set0.jointNames[1], H("Head"));
    EXPECT_EQ(set0.jointName, H("Head"));
    EXPECT_EQ(set0.radius, 0.3f);
    ASSERT_EQ(set0.weightCount, 3u);
    EXPECT_EQ(set0.weights[0], 0.5f);
    EXPECT_EQ(set0.weights[2], 1.0f);
    const AimPointSet& set1 = tables->aim.sets[1];
    ASSERT_EQ(set1.jointCount, 1u);
    EXPECT_EQ(set1.jointNames[0], H("Hips"));
    EXPECT_EQ(set1.jointName, 0u) << "a set without a head joint";
    EXPECT_EQ(set1.weightCount, 0u);
    // The default aim joint is the first name of set 0, not its head joint.
    EXPECT_EQ(tables->DefaultAimJointName(), H("Spine"));

    EXPECT_EQ(tables->defaultKey, H("CTX_Default"));
    ASSERT_EQ(tables->directional.size(), 2u) << "the empty slot is skipped";
    const DirectionalMoveTable* table = tables->Find(H("CTX_Default"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->referenceJoint, H("Root"));
    ASSERT_EQ(table->entryCount, 2u) << "the empty place between the sides is skipped";
    const DirectionalMoveEntry& front = table->entries[0];
    // The key is the address of the source record, which lets a caller tell which side was chosen
    // without comparing names.
    EXPECT_EQ(front.directionKey, f.front);
    EXPECT_EQ(front.key, H("Front"));
    EXPECT_EQ(front.fromAngle, 300.0f);
    EXPECT_EQ(front.toAngle, 60.0f);
    ASSERT_EQ(front.jointNameCount, 2u);
    EXPECT_EQ(front.jointNames[1], H("Neck"));
    EXPECT_EQ(front.weightedJointCount, 0u);
    EXPECT_EQ(table->entries[1].key, H("Back"));
    EXPECT_EQ(table->entries[1].jointNames[0], H("Spine"));

    const DirectionalMoveTable* high = tables->Find(H("CTX_High"));
    ASSERT_NE(high, nullptr);
    ASSERT_EQ(high->entryCount, 1u);
    const DirectionalMoveEntry& side = high->entries[0];
    EXPECT_EQ(side.jointNameCount, 0u);
    ASSERT_EQ(side.weightedJointCount, 2u);
    EXPECT_EQ(side.weightedJoints[0].jointHash, H("HandL"));
    EXPECT_EQ(side.weightedJoints[0].blend, 0.25f);
    EXPECT_EQ(side.weightedJoints[0].weight, 2.0f);
    EXPECT_EQ(side.weightedJoints[1].jointHash, H("HandR"));
    EXPECT_EQ(side.weightedJoints[1].partnerHash, 0u) << "the data names no partner joint";
    EXPECT_EQ(tables->Find(H("CTX_Nowhere")), nullptr);
}

TEST(MoveSetTables, PartsOutsideThePackageAreLeftOutAndTheRestKept) {
    struct Case {
        const char* what;
        // Runs on a sound Fixture before the build and breaks one thing in it. The matching check
        // then looks at the broken part and, in several cases, at a neighbour that must have
        // survived.
        std::function<void(Fixture&)> spoil;
        std::function<void(const MoveSetTables&)> check;
    };
    // The counts test the size arithmetic as well as the range. 0x40000000 names of 8 bytes come
    // to 2^33, which is 0 in 32 bits, so a check done in 32 bits would let the list through.
    const Case cases[] = {
        {"a set's joint list outside",
         [](Fixture& f) { f.sets[0].TargetJointList.Set(static_cast<const char**>(f.block.Outside()), 2); },
         [](const MoveSetTables& t) {
             ASSERT_EQ(t.aim.setCount, 2u);
             EXPECT_EQ(t.aim.sets[0].jointCount, 0u);
             EXPECT_EQ(t.aim.sets[0].jointName, H("Head"));
             EXPECT_EQ(t.aim.sets[1].jointNames[0], H("Hips"));
             // With set 0's names gone the default is 0. The builder does not turn to set 1's
             // "Hips" instead.
             EXPECT_EQ(t.DefaultAimJointName(), 0u);
         }},
        {"a weight list outside",
         [](Fixture& f) { f.sets[0].TargetWeight.Set(static_cast<float*>(f.block.Outside()), 3); },
         [](const MoveSetTables& t) {
             ASSERT_EQ(t.aim.setCount, 2u);
             EXPECT_EQ(t.aim.sets[0].weightCount, 0u);
             EXPECT_EQ(t.aim.sets[0].jointCount, 2u) << "the rest of the set is kept";
         }},
        {"a joint list of more names than the package holds",
         [](Fixture& f) { f.sets[1].TargetJointList.Set(f.sets[1].TargetJointList.Data(), 0x40000000u); },
         [](const MoveSetTables& t) { EXPECT_EQ(t.aim.sets[1].jointCount, 0u); }},
        {"a joint name outside",
         [](Fixture& f) {
             f.sets[0].TargetJointList.Data()[0] = static_cast<const char*>(f.block.Outside());
         },
         [](const MoveSetTables& t) {
             // A bad list loses its whole count, but a bad name inside a good list becomes 0 in
             // its own place, so positions still match the data.
             ASSERT_EQ(t.aim.sets[0].jointCount, 2u) << "the other names keep their indices";
             EXPECT_EQ(t.aim.sets[0].jointNames[0], 0u);
             EXPECT_EQ(t.aim.sets[0].jointNames[1], H("Head"));
         }},
        {"a joint name without its end in the package",
         [](Fixture& f) {
             // The last four bytes in use become letters, so the name runs up to the end of the
             // view. The zeros behind it would end the string, but they lie outside, so the reader
             // has to stop at the view's end and reject the name. These bytes belong to the last
             // map slot's key, so that context's name changes too; this case does not look at it.
             char* last = reinterpret_cast<char*>(f.block.bytes + f.block.used - 4);
             std::memset(last, 'x', 4);
             f.sets[0].HeadTrackingJoint = last;
         },
         [](const MoveSetTables& t) { EXPECT_EQ(t.aim.sets[0].jointName, 0u); }},
        {"the target-info list misaligned",
         [](Fixture& f) {
             // Four bytes on, the list still starts inside the package, so it is the alignment
             // alone that must rule it out.
             f.stance->TargetInfoList.Set(
                 reinterpret_cast<dc::tCombatStance_tTargetInfo*>(reinterpret_cast<uint8_t*>(f.sets) + 4), 1);
         },
         [](const MoveSetTables& t) { EXPECT_EQ(t.aim.setCount, 0u); }},
        {"a context outside",
         [](Fixture& f) { f.slots[0].value = static_cast<dc::tExposedContextInfo*>(f.block.Outside()); },
         [](const MoveSetTables& t) {
             EXPECT_EQ(t.Find(H("CTX_Default")), nullptr);
             EXPECT_NE(t.Find(H("CTX_High")), nullptr);
         }},
        {"a side outside",
         [](Fixture& f) {
             f.contexts[0]->ExposedSideInfoList[0] = static_cast<dc::tExposedSideInfo*>(f.block.Outside());
         },
         [](const MoveSetTables& t) {
             const DirectionalMoveTable* table = t.Find(H("CTX_Default"));
             ASSERT_NE(table, nullptr);
             // A side that cannot be read is treated like an empty place: Back moves up to entry
             // 0.
             ASSERT_EQ(table->entryCount, 1u);
             EXPECT_EQ(table->entries[0].key, H("Back"));
         }},
        {"a side's weighted joints outside",
         [](Fixture& f) {
             f.high->DynamicJointList.Set(static_cast<dc::tTargetJointInfo*>(f.block.Outside()), 2);
         },
         [](const MoveSetTables& t) { EXPECT_EQ(t.Find(H("CTX_High"))->entries[0].weightedJointCount, 0u); }},
        {"the map's slots outside",
         [](Fixture& f) { f.stance->ExposedContextInfoMap.Set(f.block.Outside(), 3); },
         [](const MoveSetTables& t) {
             EXPECT_TRUE(t.directional.empty());
             // The context map and the target-info sets are read independently, so losing one
             // leaves the other whole.
             EXPECT_EQ(t.aim.setCount, 2u);
         }},
        {"a map of more slots than the package holds",
         [](Fixture& f) { f.stance->ExposedContextInfoMap.Set(f.slots, 0xFFFFFFFFu); },
         [](const MoveSetTables& t) { EXPECT_TRUE(t.directional.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Fixture per case keeps one case's damage out of the next.
        Fixture f;
        c.spoil(f);
        const auto tables = f.Build();
        // Damage below the stance must not cost the whole result. Null is kept for a stance that
        // cannot be read at all, as the three checks after the loop show.
        ASSERT_NE(tables, nullptr);
        c.check(*tables);
    }

    Fixture f;
    EXPECT_EQ(MoveSetTables_Build(f.block.Outside(), f.block.View()), nullptr) << "a stance outside";
    EXPECT_EQ(MoveSetTables_Build(nullptr, f.block.View()), nullptr);
    EXPECT_EQ(MoveSetTables_Build(f.stance, WadDataView{nullptr, nullptr}), nullptr) << "in no package";
}

// Runs the creature look-ups against built tables instead of reading the tables directly. The
// access is installed after the base world is set up and removed before it is torn down, the
// reverse order.
class MoveSetLookups : public mvtest::MoveWorld {
protected:
    void SetUp() override {
        mvtest::MoveWorld::SetUp();
        MoveSetTables_Install();
    }
    void TearDown() override {
        MoveSetAccess_Install(nullptr);
        mvtest::MoveWorld::TearDown();
    }
};

TEST_F(MoveSetLookups, TheVictimsSideAndAimTableComeFromItsStance) {
    Fixture f;
    // The system shares ownership of the tables, so they stay until another set is assigned.
    system->setTables = f.Build();
    goSoldier* attacker = MakeSoldier("attacker");
    ASSERT_NE(attacker, nullptr);
    struct Case {
        float x, z;
        const dc::tExposedSideInfo* side; // the default context's side; null in its gaps
    };
    // The victim faces -z at the origin and has no "Root" joint: its own frame measures.
    const Case cases[] = {{0.0f, -4.0f, f.front}, {0.5f, 4.0f, f.back}, {4.0f, 0.0f, nullptr}};
    // The first attacker stands at angle 0, inside Front's wrapped range. The second is about 7
    // degrees off straight behind, at 173 or 187, and either lies in Back. The third is at 90 or
    // 270, and both fall into gaps, so the rows hold whichever way the angle turns.
    for (const Case& c : cases) {
        attacker->localTransform = Mat44_Identity();
        attacker->localTransform.r[3] = Vec4_Set(c.x, 0.0f, c.z, 1.0f);
        const DirectionalReactionEntry* entry = attacker->PickDirectionalReaction(soldier, false);
        EXPECT_EQ(entry != nullptr ? entry->directionKey : nullptr, c.side) << c.x << " " << c.z;
    }

    // A default key that names no table leaves the victim without one; a stance with no sets
    // has no aim-point table, so the aim falls to half the capsule.
    f.stance->DefaultExposedContext = H("CTX_Nowhere");
    f.stance->TargetInfoList.Set(nullptr, 0);
    // The tables carry their own default key and set count, so the edited stance takes effect only
    // once they are built again.
    system->setTables = f.Build();
    // The attacker returns to the spot where Front answered before, so the null below is due to
    // the missing table and not to a gap in the angles.
    attacker->localTransform.r[3] = Vec4_Set(0.0f, 0.0f, -4.0f, 1.0f);
    EXPECT_EQ(attacker->PickDirectionalReaction(soldier, false), nullptr);
    AimRequest request{soldier, attacker};
    Mat44 aim;
    Creature_GetAimPoint(&aim, &request);
    // -1 reports that no joint was used, so the height checked next comes from the capsule.
    EXPECT_EQ(request.chosenJoint, -1);
    EXPECT_FLOAT_EQ(Vec4_GetY(aim.r[3]), 0.5f * soldier->GetCapsuleHeight());
}

// The order of precedence is the running move's own context when it is not 0, then the default key
// of the tables, then 0. The steps below add these sources one by one and then take the tables
// away again.
TEST_F(MoveSetLookups, TheStateKeyIsARunningMovesContextElseTheStancesDefault) {
    EXPECT_EQ(MoveSystem_StateKey(system.get()), 0u) << "no tables, no move";
    Fixture f;
    system->setTables = f.Build();
    EXPECT_EQ(MoveSystem_StateKey(system.get()), H("CTX_Default"));
    ASSERT_TRUE(system->PlayMove(false, nullptr, data.Branch(data.Move("lie")), -1.0f, 0.0f, -1.0f, false));
    ms::MoveInstance* lying = system->primaryMove;
    ASSERT_NE(lying, nullptr);
    EXPECT_EQ(MoveSystem_StateKey(system.get()), H("CTX_Default")) << "its actions set no context";
    // Written straight into the instance, in place of an action that would set it, and it
    // overrides the default while the tables are still present.
    lying->actionState.context = H("INCAPACITATED");
    EXPECT_EQ(MoveSystem_StateKey(system.get()), H("INCAPACITATED"));
    system->setTables = nullptr;
    EXPECT_EQ(MoveSystem_StateKey(system.get()), H("INCAPACITATED")) << "the move's own without tables";
    EXPECT_EQ(MoveSystem_StateKey(nullptr), 0u);
}

TEST_F(MoveSetLookups, TakingTablesWritesTheDefaultAimJointOfSetZerosFirstName) {
    int skeleton = 0;
    // The address of a local int stands in for the skeleton. The joint hook ignores it, so being
    // non-null is all that matters.
    soldier->gameObject->skeleton = reinterpret_cast<anmSkeleton*>(&skeleton);
    const goObjectSeamHooks saved = goObjectSeams_Installed();
    goObjectSeamHooks hooks = saved;
    // Just "Spine" resolves, to joint 4, so a case that ends up with another first name or none
    // must give -1.
    hooks.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t) { return hash == H("Spine") ? 4 : -1; };
    goObjectSeams_Install(&hooks);
    struct Case {
        const char* what;
        void (*shape)(Fixture&);
        int16_t joint;
    };
    const Case cases[] = {
        {"set 0 names Spine first", [](Fixture&) {}, 4},
        {"a first name the skeleton lacks",
         [](Fixture& f) { f.sets[0].TargetJointList.Data()[0] = f.block.Text("Tail"); }, -1},
        {"set 0 names nothing", [](Fixture& f) { f.sets[0].TargetJointList.Set(nullptr, 0); }, -1},
        {"no sets", [](Fixture& f) { f.stance->TargetInfoList.Set(nullptr, 0); }, -1},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.shape(f);
        // 99 is neither 4 nor -1, so each case proves that the joint is written, also when nothing
        // was found.
        soldier->defaultAimJoint = 99;
        MoveSetTables_Take(system.get(), f.Build());
        EXPECT_EQ(soldier->defaultAimJoint, c.joint) << c.what;
    }
    // Taking null both drops the tables and resets the joint, so no index from earlier tables
    // stays behind.
    MoveSetTables_Take(system.get(), nullptr);
    EXPECT_EQ(soldier->defaultAimJoint, -1) << "no tables";
    EXPECT_EQ(system->setTables, nullptr);
    goObjectSeams_Install(&saved);
    // The soldier outlives the local int, so the pointer to it is cleared before the test ends.
    soldier->gameObject->skeleton = nullptr;
}

} // namespace
