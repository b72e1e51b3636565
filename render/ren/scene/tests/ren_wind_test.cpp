// The wind leaves registry, the leaves clients' sizes, the grid's inverse size and the wind
// server shell's per-frame volume step.
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "render/ren/scene/ren_wind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Runs the wind code on small fixed inputs and compares what it stores with known values. Registry
// tests register game objects built from hand-filled records, then read the packed leaf records
// back as raw bytes; the other tests recompute the grid's inverse size and step the volumes of a
// context. The wind switch and the bound-refresh switch are set through free functions and outlive
// the registry or context under test, so the tests that use them switch them off before they end.
// Identifiers are four consecutive words from n, so WindG(20) and WindG(21) share words and still
// have to be told apart.
Guid WindG(uint32_t n) {
    return Guid{n, n + 1, n + 2, n + 3};
}

// Reads the identifier index from bytes 12 to 15 of the record. SetVectorA writes its fourth lane
// over the same bytes, so the index can be read only before that call.
uint32_t IdIndex(const windLeavesRegistry& r, int32_t index) {
    uint32_t v = 0;
    std::memcpy(&v, r.Record(index)->bytes + 12, 4);
    return v;
}

// The object is built from the address of the record, so the record is declared first: it is ready
// before the object is made and is destroyed after it.
struct WindObject {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    explicit WindObject(uint32_t flags, float x = 0.0f) {
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        // Copies at most one byte less than the field, so the zero from the record's initialiser
        // still ends the name.
        std::strncpy(record.name, "Leaves", sizeof record.name - 1);
        record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
        record.placement[9] = x;
        record.flags = flags;
        object.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr));
        // Sets the flags on the object as well, so a test's flags hold whatever the constructor
        // did with the record.
        object->flags = flags;
    }
};

TEST(WindLeavesRegistry, EachRangeHasItsOwnLimitAndOverflowIsNone) {
    const Guid ids[3] = {WindG(10), WindG(20), WindG(30)};
    windLeavesRegistry r;
    // Limits of 2 and 1 give the first range indices 0 and 1 and the second range index 2. With
    // three identifiers in the table, 3 means not found.
    r.Init(2, 1, ids, 3);
    WindObject plain(0), second(kWindSecondRangeFlag);
    struct Step {
        const goGameObject* owner;
        Guid id;
        int32_t index;
        uint32_t idIndex;
    };
    const Step steps[] = {
        {second.object.get(), WindG(30), 2, 2},  // bit 28: the second range starts at S1
        {second.object.get(), WindG(10), -1, 0}, // the second range is full: none, not a shared record
        {plain.object.get(), WindG(20), 0, 1},
        {plain.object.get(), WindG(99), 1, 3},  // an absent identifier records the table's count
        {plain.object.get(), WindG(10), -1, 0}, // the first range is full and never spills
    };
    for (const Step& s : steps) {
        // Cleared before each step, so a 1 afterwards comes from this registration and a refused
        // one must leave 0.
        r.dirty.store(0);
        const int32_t index = r.Register(s.owner, s.id);
        ASSERT_EQ(index, s.index);
        if (index < 0) {
            EXPECT_EQ(r.dirty.load(), 0);
            continue;
        }
        EXPECT_EQ(r.dirty.load(), 1);
        EXPECT_EQ(r.Owner(index), s.owner);
        EXPECT_EQ(IdIndex(r, index), s.idIndex);
    }
    EXPECT_EQ(r.Owner(2), second.object.get()); // the refused registration changed nothing
    EXPECT_EQ(r.FindId(WindG(20)), 1);
    EXPECT_EQ(r.FindId(WindG(21)), 3);

    // Rewinds both ranges, so the next registration in the second range gets index 2 again.
    r.ResetCounters();
    EXPECT_EQ(r.FillCount(false), 0);
    EXPECT_EQ(r.FillCount(true), 0);
    EXPECT_EQ(r.RegisterInRange(true, nullptr, WindG(10)), 2);
}

TEST(WindLeavesRegistry, SecondVectorIsZeroUnlessTheWindIsOn) {
    windLeavesRegistry r;
    r.Init(1, 0);
    const Vec4 a = Vec4_Set(1, 2, 3, 4), b = Vec4_Set(5, 6, 7, 8);
    float f[8];
    for (bool on : {false, true}) {
        windLeaves_SetWindOn(on);
        r.dirty.store(0);
        r.SetVectorA(0, a);
        r.SetVectorB(0, b);
        // Must follow SetVectorB: with the wind on, that call puts 8 in the same lane.
        r.SetValue(0, 9.0f);
        EXPECT_EQ(r.dirty.load(), 1);
        std::memcpy(f, r.Record(0)->bytes, sizeof f);
        EXPECT_EQ(f[0], 1.0f);
        EXPECT_EQ(f[3], 4.0f);
        EXPECT_EQ(f[4], on ? 5.0f : 0.0f);
        EXPECT_EQ(f[7], 9.0f); // the value overwrites the last lane
    }
    windLeaves_SetWindOn(false);
    r.dirty.store(0);
    r.SetValue(5, 1.0f); // outside the ranges: ignored
    EXPECT_EQ(r.dirty.load(), 0);
}

TEST(WindGrid, InverseSizeGuardsZeroDimensions) {
    const uint16_t dims[3] = {64, 32, 16};
    EXPECT_EQ(windGridInverseSize_Recompute(dims), 16.0f);
    float v[4];
    std::memcpy(v, windGridInverseSize_Get(), sizeof v);
    EXPECT_FLOAT_EQ(v[0], 1.0f / 64);
    EXPECT_FLOAT_EQ(v[1], 1.0f / 32);
    EXPECT_FLOAT_EQ(v[2], 1.0f / 16);
    EXPECT_EQ(v[3], 1.0f);
    // The zero height is divided as 1, so its inverse is 1 and not infinity.
    const uint16_t flat[3] = {8, 0, 4};
    windGridInverseSize_Recompute(flat);
    std::memcpy(v, windGridInverseSize_Get(), sizeof v);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(windClamp100(250.0f), 100.0f);
    // The clamp has no lower bound at zero: -3 comes back unchanged.
    EXPECT_EQ(windClamp100(-3.0f), -3.0f);
}

TEST(WindContext, StepSwapsOnlyWithVolumesAndRefreshesBoundPositionsOnFlag) {
    svrMultiClientParm parm{};
    tb::WindContext empty(&parm);
    WindServer_SetBoundRefresh(true);
    WindContext_StepVolumes(&empty);
    EXPECT_EQ(empty.currentBuffer, 0);
    EXPECT_FALSE(empty.positionsDirty);

    WindObject mover(0, 4.0f);
    goGameObject* objects[1] = {mover.object.get()};
    tb::WindContext context(&parm);
    // Two static volumes come first, so the one bound object is volume 2.
    context.SetVolumes(2, 1, objects);
    WindServer_SetBoundRefresh(false);
    WindContext_StepVolumes(&context);
    EXPECT_EQ(context.currentBuffer, 1);
    EXPECT_FALSE(context.positionsDirty);
    EXPECT_EQ(context.positions[2].xyz[0], 0.0f); // flag clear: the last position stays

    WindServer_SetBoundRefresh(true);
    WindContext_StepVolumes(&context);
    EXPECT_EQ(context.currentBuffer, 0);
    EXPECT_TRUE(context.positionsDirty);
    EXPECT_FLOAT_EQ(context.positions[2].xyz[0], 4.0f);
    EXPECT_EQ(context.positions[0].xyz[0], 0.0f); // static volumes are not the step's
    WindServer_SetBoundRefresh(false);
}

TEST(WindServer, ShellHoldsItsArrayBlock) {
    tb::WindServer server;
    EXPECT_EQ(server.capacity, 256);
    ASSERT_NE(server.arrays, nullptr);
    // Touches the last byte of the block: (2 * 256 + 2) * 28 is 14,392 bytes, so the index is
    // 14,391.
    EXPECT_EQ(static_cast<const uint8_t*>(server.arrays)[(2 * 256 + 2) * 28 - 1], 0);
    EXPECT_EQ(WindVolumeGlobals_Find(nullptr), nullptr);
}

} // namespace
