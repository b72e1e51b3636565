#include "app/services/weapon_services.h"

#include "app/boot/server_creation.h"
#include "app/streaming/wad_stream.h"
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

} // namespace

void WeaponServices_Install() {
    ThrowableSeamHooks hooks{};
    hooks.halted = &Halted;
    hooks.gameScriptPackage = &GameScriptPackage;
    ThrowableSeams_Install(&hooks);
}
