/*
 * Treats move commands as raw 424-byte buffers in which the kind byte decides how much is copied,
 * and a fill pattern marks a buffer nobody has written. Alongside are bit-mask helpers for active
 * items and the rule that tells how a move entry replaces others, taken from its animation name or
 * from the flags of the animation found in the set.
 */
#include "gameplay/movement/move_command.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ms {

namespace {

// The kind byte of a command is the branch record's Type.
constexpr size_t kKindOffset = offsetof(dc::tBranchBase, Type);
// The functions below index raw bytes, so a layout change in the branch record has to stop the
// build here.
static_assert(kKindOffset == 12);
static_assert(kMoveCommandBytes == 424);

} // namespace

uint8_t MoveCommand_Kind(const void* command) {
    return static_cast<const uint8_t*>(command)[kKindOffset];
}

void MoveCommand_Copy(void* dst, const void* src) {
    // The source's kind sets the size, capped at the buffer size. Bytes of dst past that size keep
    // their old content, and a size of zero copies nothing. memmove allows the two to overlap.
    const uint32_t bytes = std::min(MoveCommand_SizeOfKind(MoveCommand_Kind(src)), kMoveCommandBytes);
    if (bytes > 0) std::memmove(dst, src, bytes);
}

void MoveCommand_CopyWithOwner(void* dst, const void* src, const void* owner) {
    MoveCommand_Copy(dst, src);
    // Has to follow the copy, which would otherwise overwrite the owner. The pointer ends before
    // offset 12, so the kind byte survives.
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

// Keeps the first four bytes, so MoveCommand_IsWritten answers the same before and after. The kind
// byte is overwritten in debug builds.
void DebugScribble424After4(void* command) {
#ifndef NDEBUG
    std::memset(static_cast<uint8_t*>(command) + 4, kMoveCommandUnwritten, kMoveCommandBytes - 4);
#else
    (void)command;
#endif
}

bool MoveCommand_IsWritten(const void* buffer) {
    // Looks at the first byte only, so the answer relies on the buffer having been filled with the
    // pattern beforehand.
    return *static_cast<const uint8_t*>(buffer) != kMoveCommandUnwritten;
}

void MoveCommand_ClearKind(void* command) {
    static_cast<uint8_t*>(command)[kKindOffset] = 0;
}

uint32_t MaskClearBits(uint32_t mask, const uint8_t* bytes, uint32_t count) {
    // Indices wrap at 32: mask 0xFF with bytes 0 and 33 loses bits 0 and 1 and becomes 0xFC. A
    // null list leaves the mask unchanged.
    for (uint32_t i = 0; bytes != nullptr && i < count; ++i) mask &= ~(uint32_t(1) << (bytes[i] % 32));
    return mask;
}

void ActiveItems_MarkCommonGroups(ActiveItem* items, uint32_t count) {
    if (items == nullptr || count == 0) return;
    // The shared bits are known only after all masks are combined, hence two passes. Masks 0b0110
    // and 0b0011 share 0b0010, so items of group 1 are flagged. The flag is set here but not
    // cleared.
    uint32_t common = ~uint32_t(0);
    for (uint32_t i = 0; i < count; ++i) common &= items[i].mask;
    for (uint32_t i = 0; i < count; ++i)
        if ((common & (uint32_t(1) << (items[i].group % 32))) != 0)
            items[i].flags |= kActiveItemInCommonGroup;
}

const dc::tBranch* const* MultipleMoves_Branches(const dc::tBranch* branch, uint32_t* count) {
    *count = 0;
    if (branch == nullptr || branch->Type != kTBranchMultipleMoves) return nullptr;
    const auto* multiple = static_cast<const dc::tBranchMultipleMoves*>(branch);
    *count = multiple->ImmediateReplaceBranches.Count();
    return multiple->ImmediateReplaceBranches.Data();
}

const MoveReplaceNames& MoveReplace_Names() {
    // The names are hashed once, on the first call.
    static const MoveReplaceNames names = {StringHash64NoCase("replace_"),
                                           StringHash64NoCase("replace_cycle_"),
                                           StringHash64NoCase("replace_multiple_")};
    return names;
}

MoveReplaceRule* MoveReplace_Init(MoveReplaceRule* rule, const anmAnimSet* set, const dc::tMove* entry) {
    *rule = MoveReplaceRule{};
    if (entry == nullptr) return rule;
    const MoveReplaceNames& names = MoveReplace_Names();
    const uint64_t name = entry->AnimName;
    if (name == names.single) {
        rule->replace = 1;
    } else if (name == names.cycle) {
        rule->replace = rule->cycle = 1;
    } else if (name == names.multiple) {
        rule->replace = rule->multiple = 1;
    } else if (name != 0) {
        // Any other non-zero name is a real animation, so the lookup below goes ahead.
        rule->ruleOnly = 0;
    }
    rule->duration = Half(entry->Duration);
    if (rule->ruleOnly != 0) return rule;
    const uint32_t flat = set != nullptr ? set->FindAnimIndex(name) : kAnmNone;
    if (flat == kAnmNone) {
        // Without a set or a match, 1.0 replaces the entry's own duration.
        rule->duration = 1.0f;
        return rule;
    }
    rule->animIndex = int32_t(flat);
    const anmAnimGroup* group = nullptr;
    const anmAnimEntry* animation = nullptr;
    anmAnimLocation where;
    if (set->LocateAnimation(flat, &where)) animation = set->GetAnimationAt(where, &group);
    // A single group's stored index may lie past the running count: the set's own answer then.
    if (animation == nullptr) animation = set->GetAnimation(flat, &group);
    if (animation == nullptr) return rule;
    // A single group's flags take precedence over those of the animation.
    const uint32_t flags =
        group != nullptr && (group->flags & kAnmGroupSingle) != 0 ? group->flags : animation->flags;
    rule->replace = (flags & kAnmLayered) != 0 ? 1 : 0;
    rule->flag30 = (flags >> 30) & 1u;
    return rule;
}

MoveReplaceRule* MoveReplace_Init(MoveReplaceRule* rule, const goSoldier* creature, const dc::tMove* entry) {
    // Without a creature or client the set is null, so a named animation ends up with duration
    // 1.0.
    const anmClient* client = creature != nullptr ? anmClient_OfObject(creature->gameObject) : nullptr;
    return MoveReplace_Init(rule, client != nullptr ? client->set : nullptr, entry);
}

} // namespace ms
