#include "gameplay/movement/move_command.h"

namespace ms {

uint32_t MoveCommand_SizeOfKind(uint32_t type) {
    constexpr uint16_t kSizes[kTCount] = {256, 280, 280, 288, 264, 272, 408, 280, 256,
                                          360, 312, 272, 264, 24,  424, 256, 264, 280};
    return type < kTCount ? kSizes[type] : 0;
}

const dc::tBranch* const* MultipleMoves_Branches(const dc::tBranch* branch, uint32_t* count) {
    *count = 0;
    if (branch == nullptr || branch->Type != kTBranchMultipleMoves) return nullptr;
    const auto* multiple = static_cast<const dc::tBranchMultipleMoves*>(branch);
    *count = multiple->ImmediateReplaceBranches.Count();
    return multiple->ImmediateReplaceBranches.Data();
}

} // namespace ms
