// Collision clients the combat boot checks hang on objects at run time (no sample data has
// attack spheres or blade boxes).
#pragma once

#include "engine/physics/collision_client.h"
#include "engine/physics/collision_client_data.h"
#include "engine/physics/tests/collision_record_writer.h"

#include <cstdint>
#include <vector>

namespace apptest {

/// A client of one shape record in the world on `object`, its surface record's first byte
/// `surfaceId`; null when the record is refused or the world takes no client.
inline CollisionClient* WorldClient(CollisionClientData* data, goGameObject* object,
                                    const physicstest::RecordSpec& spec, uint8_t surfaceId) {
    std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
    bytes[148 + 40] = surfaceId; // the surface record after the one shape record
    if (CollisionClientData::Load(data, bytes.data(), bytes.size()) == nullptr) return nullptr;
    CollisionClient* client = CollisionClient::Create(data, object, nullptr);
    if (client == nullptr) return nullptr;
    if (!client->AddToWorld()) {
        CollisionClient::Destroy(client);
        return nullptr;
    }
    client->Update();
    client->Update(); // both frames' shapes are known
    return client;
}

} // namespace apptest
