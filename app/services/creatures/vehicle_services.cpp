#include "app/services/creatures/vehicle_services.h"

#include "app/seams.h"
#include "gameplay/vehicles/boat.h"
#include "gameplay/vehicles/boat_host.h"
#include "gameplay/vehicles/boat_lua.h"
#include "platform/telemetry/telemetry_events.h"

namespace {

using S = eSeam;

void* FindCreature(goGameObject*) {
    Seam(S::kBoat_Creature);
    return nullptr;
}
const tb::tBoatVehicle* FindParams(void*, WadDataView*) {
    Seam(S::kBoat_Creature);
    return nullptr;
}
tb::BoatBody* FindBody(goGameObject* object, void*) {
    return tb::RigidBoatBody_Create(object);
}
const PadInputState* InputSource(void*) {
    Seam(S::kBoat_Creature);
    return nullptr;
}
bool RootMotion(void*, float, tb::BoatRootMotion*) {
    Seam(S::kBoat_Creature);
    return false;
}
void SetGroundContact(void*, const tb::BoatHit*) {
    Seam(S::kBoat_Creature);
}
bool FindBeach(void*, const tb::Boat&, tb::BoatBeachResult*) {
    Seam(S::kBoat_BeachFinder);
    return false;
}
void SyncCreature(void*, const Mat44&, tb::V3, tb::V3, bool, float) {
    Seam(S::kBoat_Creature);
}
void MarkMoved(goGameObject*) {
    Seam(S::kBoat_Creature);
}
void CallHook(void*, const char*) {
    Seam(S::kBoat_Creature);
}
goGameObject* PlayerVehicleCreature() {
    Seam(S::kBoat_Creature);
    return nullptr;
}
goGameObject* CreatureObjectOf(goGameObject*) {
    Seam(S::kBoat_Creature);
    return nullptr;
}
goGameObject* FindStoryBoat() {
    Seam(S::kBoat_StoryBoat);
    return nullptr;
}

} // namespace

bool VehicleServices_Install() {
    tb::BoatHost& host = tb::Boat_Host();
    host = tb::BoatHost{};
    host.findCreature = &FindCreature;
    host.findParams = &FindParams;
    host.findBody = &FindBody;
    host.releaseBody = &tb::RigidBoatBody_Destroy;
    host.inputSource = &InputSource;
    host.rootMotion = &RootMotion;
    host.setGroundContact = &SetGroundContact;
    host.findBeach = &FindBeach;
    host.syncCreature = &SyncCreature;
    host.markMoved = &MarkMoved;
    host.boatEntered = &Telemetry_BoatEntered;
    host.boatExited = &Telemetry_BoatExited;
    host.callHook = &CallHook;
    host.playerVehicleCreature = &PlayerVehicleCreature;
    host.creatureObjectOf = &CreatureObjectOf;
    host.findStoryBoat = &FindStoryBoat;
    tb::BoatLua_Init();
    Seam(S::kGameplay_Vehicles); // the car and the helicopter
    return tb::VehicleKinds_Register();
}
