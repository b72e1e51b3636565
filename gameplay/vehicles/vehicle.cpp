#include "gameplay/vehicles/vehicle.h"

#include "core/text/string_hash.h"
#include "engine/physics/rigid_body_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/vehicles/boat.h"

namespace tb {

Vehicle::Vehicle(const ClientParmBase* parm, goGameObject* owner)
    : CustomClient(parm, owner), transform(Mat44_Identity()) {}

void Vehicle::SetTransformFromOutside(const Mat44& m) {
    transform = m;
    linearVelocity = V3{};
    angularVelocity = V3{};
    ApplyTransform();
}

Vehicle* Vehicle::FindOnGameObject(const goGameObject* object) {
    if (object == nullptr) return nullptr;
    for (goClient* c = object->FirstClient(physics::kPhysicsServerId); c != nullptr; c = c->objectLink) {
        if (c->SubKind() != physics::kCustomClientSubKind) continue;
        auto* custom = static_cast<physics::CustomClient*>(c);
        if (custom->GetCustomType() == kVehicleCustomType) return static_cast<Vehicle*>(custom);
    }
    return nullptr;
}

Vehicle* Vehicle::FindActiveOnGameObject(const goGameObject* object) {
    Vehicle* v = FindOnGameObject(object);
    return v != nullptr && v->GetVehicleType() == kVehicleBoat ? v : nullptr;
}

bool VehicleKinds_Register() {
    // "Car" and "Helicopter" come first once they exist; the boat takes the first free slot.
    return Boat::RegisterCustomType();
}

namespace {
uint64_t g_currentBoat = 0;
} // namespace

bool Boat::RegisterCustomType() {
    // A second start-up (a new game) finds its own row in place.
    const physics::CustomClientType* boat = physics::CustomClientTypes_Find(StringHash64NoCase("Boat"));
    if (boat != nullptr) return boat->create == &Boat::Create;
    return physics::CustomClientTypes_Register("Boat", &Boat::Create, &Boat::Destroy);
}

void Boat::SetCurrentBoat(const goGameObject* object) {
    g_currentBoat = object != nullptr ? GameObjectId_Of(object) : 0;
}

Vehicle* Boat::FindCurrentBoat() {
    // By id: a boat whose object went answers null instead of a stale pointer.
    return g_currentBoat != 0 ? Vehicle::FindActiveOnGameObject(GameObjectId_Resolve(g_currentBoat))
                              : nullptr;
}

} // namespace tb
