/*
 * Wires the vehicle code to the creatures, the checkpoints and the boat through tables of function
 * pointers. The install step takes the creature hooks already in place and replaces the vehicle
 * entries, then fills the boat host and the checkpoint hooks, starts the boat's Lua side and
 * registers the vehicle kinds. Later calls come in through those tables: a vehicle creature's
 * frame reaches its tb::Vehicle through the control hooks, and a checkpoint finds the ridden boat,
 * its matrix and its loaded package and spawns it again from them.
 */
#include "app/services/creatures/vehicle_services.h"

#include "app/seams.h"
#include "app/streaming/wad_stream.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/creatures/soldier/creature_motion_queries.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/vehicles/boat.h"
#include "gameplay/vehicles/boat_checkpoint.h"
#include "gameplay/vehicles/boat_host.h"
#include "gameplay/vehicles/boat_lua.h"
#include "platform/telemetry/telemetry_events.h"
#include "save/async_spawn.h"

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

// The checkpoint's boat: the ridden vehicle from the rider tables, its package from level
// streaming and its spawn through the creature spawner.
goSoldier* RiddenVehicle() {
    // Without a player, or before the player has a creature, there is no rider to look up and the
    // answer is null.
    return g_player != nullptr && g_player->creature != nullptr ? Vehicle_FindByRider(g_player->creature)
                                                                : nullptr;
}
bool VehicleSpawnRecord(goSoldier*, uint64_t*, uint64_t*) {
    Seam(S::kBoat_CheckpointSpawnRecord);
    return false;
}
Mat44 VehicleWorldMatrix(goSoldier* vehicle) {
    // The vehicle itself must not be null. One without a game object gives the identity, which is
    // a place at the world's origin.
    Mat44 world = Mat44_Identity();
    if (vehicle->gameObject != nullptr) vehicle->gameObject->transform.GetWorldMatrix(&world);
    return world;
}
wadContext* LoadedPackage(uint64_t hash) {
    // The hash leads to a streaming record and the record to the level slot that holds it; without
    // such a slot the package counts as not loaded.
    const WadLevelSlot* slot = WadStream_SlotOfRecord(WadStream_FindByNameHash(hash));
    return slot != nullptr ? slot->context : nullptr;
}
goGameObject* SpawnBoat(wadContext* package, uint64_t reference, const Mat44& matrix) {
    // The record starts from its defaults, so the fields not set here keep valid values.
    AsyncSpawnRecord record = AsyncSpawnRecord_Default();
    record.levelContext = package;
    record.templateHash = reference;
    // Rows are copied as they stand, the last one being the position: a boat at (10, 0, -4) gives
    // transform[3] = {10, 0, -4, 1}.
    for (int32_t row = 0; row < 4; ++row) {
        record.transform[row][0] = Vec4_GetX(matrix.r[row]);
        record.transform[row][1] = Vec4_GetY(matrix.r[row]);
        record.transform[row][2] = Vec4_GetZ(matrix.r[row]);
        record.transform[row][3] = Vec4_GetW(matrix.r[row]);
    }
    // Spawned at once rather than queued, because the caller needs the object as the return value;
    // null means that the spawn failed.
    goSoldier* boat = AsyncSpawn_SpawnNow(record);
    return boat != nullptr ? boat->gameObject : nullptr;
}
bool BoardBoat(goGameObject*, const char*, float) {
    Seam(S::kBoat_CheckpointBoarding);
    return g_player != nullptr;
}

bool VehicleControlKind(const goSoldier* creature, uint32_t* kind) {
    // The creature must not be null. When its object carries no vehicle, the answer is false and
    // the kind is left untouched.
    const tb::Vehicle* vehicle = tb::Vehicle::FindOnGameObject(creature->gameObject);
    if (vehicle == nullptr) return false;
    *kind = vehicle->controlKind;
    return true;
}

// The vehicle creature's frame drives its tb::Vehicle: the pad through the held controls and the
// driver's object, or all null to let the controls go.
void VehicleControlUpdate(goGameObject* object, const ws::Controller* controls, const void* tuning,
                          goSoldier* driver) {
    tb::Vehicle* vehicle = tb::Vehicle::FindOnGameObject(object);
    if (vehicle == nullptr) return;
    if (controls == nullptr) {
        vehicle->ReadDriverInput(nullptr, nullptr, nullptr);
        return;
    }
    // A vehicle can be driven without a known driver: the pad is still read and the driver's
    // object is null.
    vehicle->ReadDriverInput(tuning, controls->Pad(), driver != nullptr ? driver->gameObject : nullptr);
}

} // namespace

bool VehicleServices_Install() {
    // The installed table is copied, four entries are changed and the whole is installed again
    // below. Starting from an empty table would drop the hooks that other services have set.
    goCreatureSeamHooks creatures = goCreatureSeams_Installed();
    creatures.vehicleControlKind = &VehicleControlKind;
    creatures.vehicleControlUpdate = &VehicleControlUpdate;
    creatures.dismountMove = [](goSoldier* vehicle, goSoldier* rider) {
        (void)ms::SyncMove_StartDismount(vehicle, rider);
    };
    creatures.pointOfInterest = [](goSoldier*) { Seam(S::kAIFrame_PointOfInterest); };
    // The vehicle machine's attached objects come through the save items' respawn.
    hfsmMachineSeams_InstallVehiclePassengers(
        [](goVehicleController* vehicle) { (void)vehicle->SpawnAttachments(); });
    goCreatureSeams_Install(&creatures);
    tb::BoatHost& host = tb::Boat_Host();
    // Emptied first, so an entry not assigned below holds its default and nothing from an earlier
    // install.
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
    BoatCheckpointHooks checkpoint{};
    checkpoint.riddenVehicle = &RiddenVehicle;
    checkpoint.spawnRecord = &VehicleSpawnRecord;
    checkpoint.worldMatrix = &VehicleWorldMatrix;
    checkpoint.loadedPackage = &LoadedPackage;
    checkpoint.spawnBoat = &SpawnBoat;
    checkpoint.board = &BoardBoat;
    BoatCheckpoint_InstallHooks(&checkpoint);
    tb::BoatLua_Init();
    Seam(S::kGameplay_Vehicles); // the car and the helicopter
    // The result speaks for the registration alone: when it is false, the hooks above are
    // installed all the same.
    return tb::VehicleKinds_Register();
}
