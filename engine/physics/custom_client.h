// physics::CustomClient: a physics client whose simulation is its own (the vehicles). A module
// that defines one registers its type by name at start-up; a physics context creates clients of
// that type from their tPhysicsCustomClient records, and while active each sits in one of six
// update groups, which the physics server tells about every phase of its step. Main thread.
//
//   physics::CustomClientTypes_Register("Boat", &Boat::Create, &Boat::Destroy);   // start-up
//   ... a context activates the client: it joins group GetCustomType() ...
//   void Boat::OnPhysicsStep(const physics::StepInfo& step) { if (step.phase == 0) Steer(step.time); }
#pragma once

#include "framework/schema/schema_types.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

namespace physics {

struct ClientArrays;

constexpr uint8_t kCustomClientSubKind = 1;
constexpr int32_t kUpdateGroupCount = 6;
constexpr int32_t kCustomClientTypeCount = 6;

/// What a custom client is told at each phase of the server's step.
struct StepInfo {
    uint32_t phase; // 0 before world 0's step, 1 after it, 2 for time left over
    float time;     // the frame time, the simulated time, the time not simulated
    uint8_t freshTime;
};

class CustomClient : public dc::Client<dc::tPhysicsCustomClient> {
public:
    CustomClient(const ClientParmBase* parm, goGameObject* owner) : Client(parm, owner) {}

    /// Whether the client joins its update group.
    virtual bool Activate(ClientArrays* arrays, uint8_t kind) = 0;
    virtual void Deactivate(ClientArrays* arrays, uint8_t kind) = 0;
    virtual void OnPhysicsStep(const StepInfo& step) = 0;
    /// The update group, 0 to 5 (vehicles: 1).
    virtual int32_t GetCustomType() = 0;

    CustomClient* nextInGroup = nullptr;
    int8_t group = -1; // the group it is linked into, -1 while in none
};

/// Active custom clients by group, newest first; shared by every physics context.
struct UpdateGroup {
    CustomClient* head = nullptr;
    uint32_t count = 0;
};
UpdateGroup* UpdateGroups();
/// False (logged) when the client names no group 0 to 5; a linked client stays where it is.
bool UpdateGroups_Push(CustomClient* client);
void UpdateGroups_Remove(CustomClient* client);
uint32_t UpdateGroups_Total();

using CustomClientCreate = CustomClient* (*)(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner);
using CustomClientDestroy = void (*)(CustomClient* client);

struct CustomClientType {
    uint64_t typeHash = 0; // 0: the slot is empty
    CustomClientCreate create = nullptr;
    CustomClientDestroy destroy = nullptr;
};

/// Takes the first empty slot of the six; false (logged) when the name is taken or none is left.
bool CustomClientTypes_Register(const char* name, CustomClientCreate create, CustomClientDestroy destroy);
/// The registered type of a name hash; null for none.
const CustomClientType* CustomClientTypes_Find(uint64_t typeHash);
/// Empties the table and the update groups (shutdown, tests).
void CustomClientTypes_Reset();

/// The type hash of a custom client's record (0 without one of at least eight bytes).
uint64_t CustomClientTypeHash(const dc::ClientBase::ClientParmBase* parm);
/// Custom types the physics context refuses: creatures and actors move by other means.
bool IsRefusedCustomType(uint64_t typeHash);

} // namespace physics
