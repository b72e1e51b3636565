// `eBranchType`: the type byte of a branch record (dc::tBranchBase::Type), shared by the code
// that builds branch records and the move system that plays them.
//
//   if (branch->Type == kTBranchMultipleMoves) ...
#pragma once

#include <cstdint>

enum eBranchType : uint8_t {
    kTNormal = 0,
    kTDecision = 1,
    kTLuaDecision = 2,
    kTLineTest = 3,
    kTEnemyStateFiltered = 4,
    kTSku = 5,
    kTNavigation = 6,
    kTSynch = 7,
    kTTraverseLink = 8,
    kTLocomotion = 9,
    kTTraversal = 10,
    kTBoatNavigation = 11,
    kTPlayPassive = 12,
    kTBranchBlock = 13,
    kTOptional = 14,
    kTRealButton = 15,
    kTWildlife = 16,
    kTBranchMultipleMoves = 17,
    kTCount = 18,
};
