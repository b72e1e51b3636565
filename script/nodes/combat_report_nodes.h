// SCR_ReportCombatMove: tells the encounter manager that the creature blocked, evaded or parried
// (kind 10 of the encounter queue), unless posting is disabled; marked finished either way.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

/// `eCombatMoveType`.
enum eCombatMoveType : uint8_t {
    eCMT_Invalid = 0,
    eCMT_Block = 1,
    eCMT_Evade = 2,
    eCMT_Parry = 3,
    eCMT_SonGrab_Success = 4,
    eCMT_SonGrab_Fail = 5,
    eCMT_SonFollowUp = 6,
};

struct ActionReportCombatMove {
    ActionScript head;
    uint8_t MoveType;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionReportCombatMove, MoveType) == 24 && sizeof(ActionReportCombatMove) == 32);
#pragma GCC diagnostic pop

class SCR_ReportCombatMove : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
