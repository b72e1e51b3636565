#include "app/services/weapon_services.h"

#include "app/boot/boot_packages.h"
#include "app/boot/server_creation.h"
#include "app/streaming/wad_stream.h"
#include "gameobjects/creatures/combat/throw_attraction.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_seams.h"
#include "gameplay/movement/branches/branch_request.h"
#include "gameplay/weapons/arrows/target_paint.h"
#include "gameplay/weapons/throw_mode.h"
#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throwable_seams.h"
#include "gameplay/weapons/trail_system.h"
#include "app/seams.h"
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/pickup_db.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "render/fx/kinds/fx_kinds.h"

namespace {

const dc::tGlobal* g_trailStylesOf = nullptr;

wadContext* PermanentPackage() {
    wadServer* server = wadServer_Get();
    return server != nullptr ? server->FindContextByName("WAD_R_Perm") : nullptr;
}

const void* FindPermanentModel(const char* name) {
    wadContext* perm = PermanentPackage();
    return perm != nullptr ? wadContext::LookupByName(perm, name) : nullptr;
}

void SubmitTrail(const trails::TrailDraw&) {
    Seam(S::kWeaponSeam_TrailDraws);
}

bool Halted() {
    return svrPaused != 0 || fxPhotoMode_IsActive();
}

/// The first level slot's package: its script is the game's.
wadContext* GameScriptPackage() {
    WadLevelSlot* slot = WadStream_FirstSlot();
    return slot != nullptr ? slot->context : nullptr;
}

/// The script-registered throwable targets: the nearest ahead within the range, the weight as
/// the cone, a return's search by the targets' return scale.
bool FindThrowTarget(Vec4 from, Vec4 direction, float range, float weight, bool returning,
                     uint64_t attachName, Vec4* out) {
    (void)attachName;
    return ThrowableTargets_FindAimPoint(from, direction, from, nullptr, range, weight, returning, out);
}

/// The creature an id resolves to, on the object or up its parents.
goSoldier* CreatureOf(uint64_t id) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    for (int depth = 0; object != nullptr && depth < 16; ++depth, object = object->Parent()) {
        if (auto* soldier = dynamic_cast<goSoldier*>(object->controller)) return soldier;
    }
    return nullptr;
}

int32_t PaintedCreatureState(uint64_t id) {
    goSoldier* creature = CreatureOf(id);
    if (creature == nullptr) return 0;
    return creature->IsDeadOrDying() ? 2 : 1;
}

bool HostileToPlayer(uint64_t id) {
    return Creature_IsHostileTo(PlayerSeam_ControlledCreature(), CreatureOf(id));
}

int32_t PaintedCount() {
    return arrows::TargetPaint_State().paintedCount;
}

} // namespace

void WeaponServices_Install() {
    // The seek throw reads the one paint list.
    arrows::TargetPaintWorld paint;
    paint.creatureState = &PaintedCreatureState;
    paint.hostileToPlayer = &HostileToPlayer;
    arrows::TargetPaint_Install(&paint);
    // The throw modes keep a pointer to their hooks: they must outlive the run.
    static attachment::ThrowModeSeamHooks s_modes;
    s_modes = attachment::ThrowModeSeams();
    s_modes.paintedCount = &PaintedCount;
    s_modes.paintedTake = &arrows::TargetPaint_PopLiveTarget;
    attachment::ThrowModeSeams_Install(&s_modes);
    attachment::ThrowMode_InstallTargetFinder(&FindThrowTarget);
    // Throw records and what they reference are read only inside a loaded package.
    attachment::ThrowModeRecords_InstallBoundsCheck(&BootPackages_Holds);
    ThrowableSeamHooks hooks{};
    hooks.halted = &Halted;
    hooks.gameScriptPackage = &GameScriptPackage;
    // A numbered trigger is the owner's branch request on that event, played.
    hooks.moveTrigger = [](goCreature* creature, int32_t trigger) {
        (void)ms::MoveRequest_ExecuteEvent(dynamic_cast<goSoldier*>(creature), nullptr, trigger, 0, 0);
    };
    ThrowableSeams_Install(&hooks);
    static const trails::TrailHooks trailHooks{nullptr, &SubmitTrail};
    trails::TrailSystem_InstallHooks(&trailHooks);
    trails::TrailSystem_InstallAsRenderer();
}

void WeaponServices_UpdateTrails(float frameStep) {
    const dc::tGlobal* global = PickupDb_Global();
    if (global != nullptr && global != g_trailStylesOf && PermanentPackage() != nullptr) {
        g_trailStylesOf = global;
        trails::TrailStyleEntry entries[trails::kTrailStyleCapacity + 1];
        const uint32_t listed = global->WeaponTrails.Data() != nullptr ? global->WeaponTrails.Count() : 0u;
        int32_t count = 0;
        for (uint32_t i = 0; i < listed && count <= trails::kTrailStyleCapacity; ++i) {
            const dc::tGlobal_tTrailMaterial& m = global->WeaponTrails.Data()[i];
            entries[count++] = trails::TrailStyleEntry{m.TrailName, m.TrailModelName};
        }
        trails::TrailSystem::LoadStyles(entries, count, &FindPermanentModel);
    }
    trails::TrailSystem::Update(frameStep);
}
