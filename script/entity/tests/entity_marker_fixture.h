// The marker tests' fixture: a level-data entity with four counters, stand-in objects, sensors
// that count, marker elements with zone detection. Shared by the zone and spawn tests.
#pragma once

#include "script/entity/tests/entity_world.h"

#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"

#include <string>

namespace entity_test {

// Looks the name up by its hash in the entity's wad context. A name nobody handles gives -999, so
// a counter that was never declared can't pass for one that stayed at 0. Otherwise the low 32 bits
// are the result.
inline int32_t LevelInt(EntityClient* entity, const char* name) {
    sliContext context{0, Entity_GetWadContext(entity)};
    uint64_t value = 0;
    const int32_t type = LevelDataModule_Instance().GetVariable(&context, VarHash(name), &value, 0);
    return type == kSliNotHandled ? -999 : static_cast<int32_t>(value);
}

inline Routine DeclareInt(const char* name) {
    Routine r;
    r.i(0).var(op::SaveVarInt, 1, VarHash(name));
    return Declare(r, kSliInt, 1, name);
}

// Loads the variable, adds 1 and stores it back, so a counter at 2 reads 3 after one run. The name
// must match the one given to DeclareInt and LevelInt exactly, since all three meet only through
// its hash.
inline Routine AddOne(const char* name) {
    Routine r;
    r.var(op::PushVarInt, 1, VarHash(name)).i(1).op(op::AddInt).var(op::SaveVarInt, 1, VarHash(name));
    return r.op(op::Exit);
}

/// A string constant: the text lies behind the routine's own code.
inline Routine Text(const char* text) {
    Routine r;
    // The 5 is the relative place of the first character, so it has to change if the code ahead of
    // the text changes length.
    r.op(op::CvtRelToAbs).u16(5).end();
    for (const char* c = text; *c != '\0'; ++c) r.code.push_back(static_cast<uint8_t>(*c));
    // The loop stops before the terminator, so it is added here.
    r.code.push_back(0);
    return r;
}

// The mode picks the one accumulator that takes the value, and the others keep their neutral
// start: 0 for maximum and sum, 1 for product. Mode 1 with 0.5 gives product 0.5, maximum 0 and
// sum 0.
inline collision::OverlapEntry Hit(goGameObject* owner, uint64_t zone, uint8_t mode = 0, float value = 0.0f) {
    collision::OverlapEntry e{};
    e.object = owner;
    e.key = zone;
    e.mode = mode;
    e.maximum = mode == 0 ? value : 0.0f;
    e.product = mode == 1 ? value : 1.0f;
    e.sum = mode == 2 ? value : 0.0f;
    return e;
}

class EntityZones : public EntityWorld {
protected:
    void SetUp() override {
        EntityWorld::SetUp();
        record_.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        record_.placement[0] = record_.placement[4] = record_.placement[8] = 1.0f;
        context = MakeContext();
        EntitySpec data;
        data.kind = kEntity_LevelData;
        const char* names[] = {"entries", "exits", "destroyed", "changes"};
        // The property keys are Var0 to Var3; the names that sensors and LevelInt use are those
        // inside the routines.
        for (int i = 0; i < 4; ++i) data.properties.push_back({"Var" + std::to_string(i), DeclareInt(names[i])});
        level = Make(context, data);
        ASSERT_NE(level, nullptr);
    }
    void TearDown() override {
        DestroyAll(); // the entity clients leave their owners' lists first
        // Swapping with an empty vector gives up the capacity too, which clear() would keep past
        // the heap's end.
        std::vector<std::unique_ptr<goGameObject>>().swap(objects_); // its storage is in this test's heap
        EntityWorld::TearDown();
    }
    // The fixture owns the object, so the pointer holds until TearDown, even when the vector
    // grows.
    goGameObject* Object(goGameObject* parent = nullptr) {
        objects_.emplace_back(
            new goGameObject(reinterpret_cast<const svrClientParm*>(&record_), parent, nullptr));
        objects_.back()->stateFlags |= kSvrStateActive;
        return objects_.back().get();
    }
    // Each run of the Execute property adds one to the counter, which should be one of the four
    // names declared in SetUp.
    EntityClient* Sensor(goGameObject* owner, uint16_t kind, const char* counter, uint8_t zone = 0,
                         uint8_t subKind = 0) {
        EntitySpec spec;
        spec.kind = kind;
        spec.subKind = subKind;
        spec.zone = zone;
        spec.properties.push_back({"Execute", AddOne(counter)});
        return Make(context, spec, true, owner);
    }
    UIMarkerElement* MarkerOn(goGameObject* object, uint64_t id = 7, bool loading = false) {
        UIMarkerElement* element = Marker_Create(object, 0, id, nullptr, context, loading);
        if (element != nullptr) element->flags |= kMarker_ZoneDetection;
        return element;
    }

    EntityContext* context = nullptr;
    EntityClient* level = nullptr;

private:
    goInstanceRecord record_{};
    std::vector<std::unique_ptr<goGameObject>> objects_;
};

} // namespace entity_test
