// The entity client of a level entity: the data-component client of its tEntity record, with
// the run-time state the entity system keeps beside it: its property overrides (heap records it
// owns), the target entities added at run time, its kind data (the watch list of a variable
// sensor, which it owns, or the marker element of a marker entity), its registry slot, its fire
// state, flags and serial. Destroying the client gives back what it owns. The behaviour lives
// in the level-entity module (script/entity). Main thread.
//
//   auto* client = new EntityClient(parm, owner);
//   PtrList_PushBack(&client->overrides, record);   // a Mem_GlobalAlloc block
//   delete client;                                  // records freed, nodes back in the pool
#pragma once

#include "framework/schema/schema_types.h"
#include "gameobjects/go_ptr_list.h"
#include "render/ren/scene/ren_entity_data.h"

#include <cstdint>

/// The kinds of level entities (the record's first 16 bits).
enum EntityKind : uint16_t {
    kEntity_EntrySensor,
    kEntity_ExitSensor,
    kEntity_CreationSensor,
    kEntity_DestructionSensor,
    kEntity_EventSensor,
    kEntity_VarChangeSensor,
    kEntity_Animator,
    kEntity_VisController,
    kEntity_SoundController,
    kEntity_EventTransmitter,
    kEntity_Unused,
    kEntity_LevelData,
    kEntity_EnemyCreator,
    kEntity_ObjectCreator,
    kEntity_PlayerLocator,
    kEntity_Marker,
    kEntityKindCount
};
/// The kind whose kind data the client owns (its variable watch list).
constexpr uint16_t kEntityKindWithBlock = kEntity_VarChangeSensor;

/// Entity flags.
constexpr uint32_t kEntityFlag_TransientMessage = 0x1;
constexpr uint32_t kEntityFlag_Activated = 0x4;
constexpr uint32_t kEntityFlag_Started = 0x8;
constexpr uint32_t kEntityFlag_Blocked = 0x10;
constexpr uint32_t kEntityFlag_BeamSensor = 0x20;

/// The fire times before the first firing.
constexpr float kEntityNeverFired = -3.4028235e38f;

struct EntityRegistrySlot;
struct EntityMarkerCollector;

class EntityClient : public EntityClientBase {
public:
    EntityClient(const ClientParmBase* parm, goGameObject* owner);
    /// Frees every override record and returns its node, frees a variable sensor's watch list,
    /// empties the dynamic links; then the data client's own teardown.
    ~EntityClient() override;

    /// The 16-bit kind the client's record starts with.
    uint16_t EntityKind() const;
    uint8_t SubKind() const;
    uint8_t ZoneIndex() const;

    PtrList overrides;                          // each item a heap record this client frees
    PtrList dynamicLinks;                       // the targets' server clients added at run time (not owned)
    void* kindData = nullptr;                   // owned only by kind-5 entities
    EntityMarkerCollector* collector = nullptr; // lent while "MarkerID" runs
    EntityRegistrySlot* registrySlot = nullptr;
    float lastFireTime = kEntityNeverFired;
    float previousFireTime = kEntityNeverFired;
    uint32_t fireCount = 0;
    uint32_t flags = 0;
};
