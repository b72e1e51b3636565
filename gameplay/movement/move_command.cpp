#include "gameplay/movement/move_command.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ms {

uint32_t MoveCommand_SizeOfKind(uint32_t type) {
    constexpr uint16_t kSizes[kTCount] = {256, 280, 280, 288, 264, 272, 408, 280, 256,
                                          360, 312, 272, 264, 24,  424, 256, 264, 280};
    return type < kTCount ? kSizes[type] : 0;
}

namespace {

// The kind byte of a command is the branch record's Type.
constexpr size_t kKindOffset = offsetof(dc::tBranchBase, Type);
static_assert(kKindOffset == 12);
static_assert(kMoveCommandBytes == 424);

} // namespace

uint8_t MoveCommand_Kind(const void* command) {
    return static_cast<const uint8_t*>(command)[kKindOffset];
}

void MoveCommand_Copy(void* dst, const void* src) {
    const uint32_t bytes = std::min(MoveCommand_SizeOfKind(MoveCommand_Kind(src)), kMoveCommandBytes);
    if (bytes > 0) std::memmove(dst, src, bytes);
}

void MoveCommand_CopyWithOwner(void* dst, const void* src, const void* owner) {
    MoveCommand_Copy(dst, src);
    std::memcpy(dst, &owner, sizeof owner);
}

void* MoveCommand_CopyTo(void* dst, const void* src) {
    MoveCommand_Copy(dst, src);
    return dst;
}

void MoveCommand_Fill(void* buffer) {
    std::memset(buffer, kMoveCommandUnwritten, kMoveCommandBytes);
}

void DebugScribble424(void* command) {
#ifndef NDEBUG
    std::memset(command, kMoveCommandUnwritten, kMoveCommandBytes);
#else
    (void)command;
#endif
}

void DebugScribble424After4(void* command) {
#ifndef NDEBUG
    std::memset(static_cast<uint8_t*>(command) + 4, kMoveCommandUnwritten, kMoveCommandBytes - 4);
#else
    (void)command;
#endif
}

bool MoveCommand_IsWritten(const void* buffer) {
    return *static_cast<const uint8_t*>(buffer) != kMoveCommandUnwritten;
}

void MoveCommand_ClearKind(void* command) {
    static_cast<uint8_t*>(command)[kKindOffset] = 0;
}

uint32_t MaskClearBits(uint32_t mask, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; bytes != nullptr && i < count; ++i) mask &= ~(uint32_t(1) << (bytes[i] % 32));
    return mask;
}

const dc::tBranch* const* MultipleMoves_Branches(const dc::tBranch* branch, uint32_t* count) {
    *count = 0;
    if (branch == nullptr || branch->Type != kTBranchMultipleMoves) return nullptr;
    const auto* multiple = static_cast<const dc::tBranchMultipleMoves*>(branch);
    *count = multiple->ImmediateReplaceBranches.Count();
    return multiple->ImmediateReplaceBranches.Data();
}

} // namespace ms
