// The interaction weapon-mode nodes: while a creature interacts, its moves say which weapon mode
// it takes when the interaction ends (set for an abort or a finish, or keep the current one) and
// whether its weapon was thrown meanwhile; SCR_InteractRestoreWeaponModeOnExit plays that end's
// mode at a chosen time of its run (or at its stop) instead of at the interaction's end. The
// creature's interaction keeps the settings and plays the mode at most once. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct tActionInteractSetWeaponMode {
    ActionScript head;
    uint64_t TemplateSymbol;
    uint64_t Mode;       // weapon mode name hash
    uint8_t Mode_IsNull; // 1: the node changes nothing
    uint8_t reserved[7];
};

struct tActionInteractRestoreWeaponModeOnExit {
    ActionScript head;
    uint64_t TemplateSymbol;
    float Restore; // the trigger time as a fraction of the node's run
    uint8_t Restore_IsNull;
    uint8_t reserved[3];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionInteractSetWeaponMode, Mode) == 32 &&
              offsetof(tActionInteractSetWeaponMode, Mode_IsNull) == 40 && sizeof(tActionInteractSetWeaponMode) == 48);
static_assert(offsetof(tActionInteractRestoreWeaponModeOnExit, Restore) == 32 &&
              offsetof(tActionInteractRestoreWeaponModeOnExit, Restore_IsNull) == 36 &&
              sizeof(tActionInteractRestoreWeaponModeOnExit) == 40);
#pragma GCC diagnostic pop

class SCR_InteractRestoreWeaponModeOnExit : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    bool done = false;

private:
    void MarkDone(goSoldier* creature);
};

class SCR_InteractFinishKeepWeaponMode : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_InteractAbortKeepWeaponMode : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_InteractFinishSetWeaponMode : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_InteractAbortSetWeaponMode : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_InteractWeaponRecalledDuringInteraction : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_InteractWeaponThrownDuringInteraction : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
