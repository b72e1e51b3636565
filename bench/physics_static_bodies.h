// Fixed bodies for the benchmarks that cast against the engine's world 0: each one collision
// client of a single shape, on its own object placed at the shape's centre.
#pragma once

#include "engine/physics/collision_client.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"

#include <cstdlib>
#include <list>
#include <memory>
#include <vector>

namespace benchphysics {

struct StaticBodies {
    std::vector<std::unique_ptr<goInstanceRecord>> records;
    std::vector<std::unique_ptr<goGameObject>> objects;
    std::list<CollisionClientData> data;

    // Adds the body to the world and gives back its object; a scene that cannot load is no
    // benchmark, so a refusal stops the run.
    goGameObject* Add(const physicstest::ShapeSpec& shape, float x, float y, float z) {
        physicstest::RecordSpec spec;
        spec.shapes = {shape};
        const std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        data.emplace_back();
        if (CollisionClientData::Load(&data.back(), bytes.data(), bytes.size()) == nullptr) std::abort();
        goInstanceRecord record{};
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
        record.placement[9] = x;
        record.placement[10] = y;
        record.placement[11] = z;
        records.push_back(std::make_unique<goInstanceRecord>(record));
        objects.push_back(std::make_unique<goGameObject>(
            reinterpret_cast<const svrClientParm*>(records.back().get()), nullptr, nullptr));
        objects.back()->stateFlags |= kSvrStateActive;
        CollisionClient* c = CollisionClient::Create(&data.back(), objects.back().get(), nullptr);
        if (c == nullptr || !c->AddToWorld()) std::abort();
        return objects.back().get();
    }
};

} // namespace benchphysics
