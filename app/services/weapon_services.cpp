#include "app/services/weapon_services.h"

#include "app/boot/boot_packages.h"
#include "app/boot/server_creation.h"
#include "app/streaming/wad_stream.h"
#include "gameobjects/creatures/combat/throw_attraction.h"
#include "gameplay/weapons/throw_mode.h"
#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throwable_seams.h"
#include "render/fx/kinds/fx_kinds.h"

namespace {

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

} // namespace

void WeaponServices_Install() {
    attachment::ThrowMode_InstallTargetFinder(&FindThrowTarget);
    // Throw records and what they reference are read only inside a loaded package.
    attachment::ThrowModeRecords_InstallBoundsCheck(&BootPackages_Holds);
    ThrowableSeamHooks hooks{};
    hooks.halted = &Halted;
    hooks.gameScriptPackage = &GameScriptPackage;
    ThrowableSeams_Install(&hooks);
}
