// What the combat boot checks make at run time (no sample data has attack moves, attack spheres
// or blade boxes): collision clients on objects and a swing made of a walk.
#pragma once

#include "engine/physics/collision_client.h"
#include "engine/physics/collision_client_data.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "framework/schema/schema_types.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/move_command.h"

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

/// `swing`: `walk` with the one attack window `windows[0]` and no branches, played off screen too;
/// `branch` names it.
inline void MakeSwing(const dc::tMove& walk, dc::tCollision** windows, dc::tMove* swing, Branch* branch) {
    *swing = walk;
    swing->BranchList.Set(nullptr, 0);
    swing->CollisionList.Set(windows, 1);
    swing->Flags &= ~ms::kFNoOffscreenMoves; // the headless camera need not see the hero
    *branch = Branch();
    branch->Move = swing;
    branch->Off.Set(1.0f);
}

} // namespace apptest
