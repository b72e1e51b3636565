/*
 * Turns the start of a behaviour into calls on the shared interact tag filter. The list nodes pass
 * through ForEachNodeTag, which checks the package data before it touches a name; the others make
 * a single call. The nodes keep no state of their own, so undoing a change takes another node.
 */
#include "script/interact_nodes/interact_tag_nodes.h"

#include "core/system/debug_output.h"
#include "script/interact_tags.h"

namespace {

// Calls `each` with every name of the node's list (null for a null, unreadable or empty name);
// nothing when the list is null or unreadable.
template <class Each> void ForEachNodeTag(const ms::script::HelperBase* helper, Each each) {
    const auto block = ActionRecord_As<tActionInteractTagList>(helper->Definition());
    if (block.Tags_IsNull != 0 || block.Tags == nullptr || block.TagsCount <= 0) return;
    int32_t count = block.TagsCount;
    // Capping before the readability check bounds the bytes tested: a list of 5000 names is
    // checked and read for its first 1024 only.
    if (count > kInteractTagListLimit) {
        tb::DebugPrintf("InteractTags: a node lists %d tags; the first %d are read\n", count,
                        kInteractTagListLimit);
        count = kInteractTagListLimit;
    }
    // One check covers the whole pointer array, so an unreadable list has no effect at all rather
    // than a partial one.
    if (!ActionRecord_Readable(block.Tags, sizeof(const char*) * size_t(count))) {
        tb::DebugPrintf("InteractTags: a node's tag list of %d names lies outside its package\n", count);
        return;
    }
    for (int32_t i = 0; i < count; ++i) each(ActionRecord_Text(block.Tags[i]));
}

} // namespace

void SCR_EnableAllIndividualInteractTags::OnFirstStart(goSoldier*) {
    InteractTags_ClearDisabled();
}

void SCR_EnableIndividualInteractTags::OnFirstStart(goSoldier*) {
    ForEachNodeTag(this, [](const char* tag) { InteractTags_Enable(tag); });
}

void SCR_DisableIndividualInteractTags::OnFirstStart(goSoldier*) {
    ForEachNodeTag(this, [](const char* tag) { (void)InteractTags_Disable(tag); });
}

void SCR_ExclusiveEnableInteractTags::OnFirstStart(goSoldier*) {
    // Clearing first makes the node's list replace the previous exclusive tags instead of adding
    // to them; the clear happens even when the list is null or unreadable.
    InteractTags_ClearExclusive();
    ForEachNodeTag(this, [](const char* tag) { (void)InteractTags_AddExclusive(tag); });
}

void SCR_ClearExclusiveEnableInteractTags::OnFirstStart(goSoldier*) {
    InteractTags_ClearExclusive();
}

void SCR_DisableAllInteracts::OnFirstStart(goSoldier*) {
    InteractTags_SetAllDisabled();
}

void SCR_ReenableAllInteracts::OnFirstStart(goSoldier*) {
    InteractTags_ClearAllDisabled();
}
