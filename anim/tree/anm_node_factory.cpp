/*
 * Keeps a fixed table from node type hashes to the functions that build those nodes, and uses it
 * to make the node for an animation entry. Start-up code fills the table; later an entry's type is
 * read or derived from its flags, found by a linear search, and its function called. A type
 * without a factory, or a node that is not bound to its data, ends as a plain play list. There is
 * no lock, so all writes must be over before another thread looks a type up.
 */
#include "anim/tree/anm_node_factory.h"

#include "anim/anm_anim_set.h"
#include "anim/tree/anm_blend_command.h"
#include "anim/tree/anm_controller_nodes.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_driven_nodes.h"
#include "anim/tree/anm_locomotion_nodes.h"
#include "anim/tree/anm_motion_warp_nodes.h"
#include "core/text/string_hash.h"

#include <cassert>

// Both stay 0 until RegisterServerNodeFactories runs, and 0 is also the hash of an entry without a
// type.
uint32_t g_anmAnimDrivenBlendType = 0;
uint32_t g_anmAmpFreqDrivenBlendType = 0;

namespace {

// Written at start-up on the main thread only; the client jobs read it afterwards.
struct anmNodeFactoryTable {
    // Only the first `count` pairs mean anything. A reset lowers the count and leaves the old
    // pairs unread.
    anmNodeFactoryPair pairs[kAnmNodeFactoryCapacity];
    int32_t count = 0;
} g_factories;

// The node of a class that reads its own data block; an entry that lacks the block gets the
// data animator's default node instead of a node that would read nothing.
template <class N> anmPlayList* Make(const anmAnimGroup* group, anmDataAnimator* animator) {
    N* node = animator->NewPlayList<N>(group->flags & kAnmGroupNodeFlags, animator, group);
    // When no node could be made, null is passed on. The plain list below replaces only a node
    // that was made but is not bound.
    if (node == nullptr) return nullptr;
    if (node->Bound()) return node;
    anmLogOnce(group, "blend node without its data block: played as a plain list");
    // Released before the replacement is requested, since nothing keeps a pointer to the rejected
    // node afterwards.
    animator->ReleaseChild(node);
    return animator->CreatePlayList(group->flags & kAnmGroupNodeFlags);
}

void Register(const char* name, anmNodeFactoryFn factory) {
    RegisterNodeFactory({StringHash32NoCase(name), factory});
}

} // namespace

void RegisterNodeFactory(anmNodeFactoryPair pair) {
    // Replacing in place keeps each hash in the table once, so the order of first registration
    // never decides which factory is found.
    for (int32_t i = 0; i < g_factories.count; ++i)
        if (g_factories.pairs[i].typeHash == pair.typeHash) {
            g_factories.pairs[i].factory = pair.factory;
            return;
        }
    assert(g_factories.count < kAnmNodeFactoryCapacity && "the node factory table holds 32 types");
    // With asserts compiled out, a type too many is dropped here and its entries play as plain
    // lists.
    if (g_factories.count >= kAnmNodeFactoryCapacity) return;
    g_factories.pairs[g_factories.count++] = pair;
}

void RegisterBlendNodeFactories() {
    Register("UIAdditiveBlend", Make<anmAdditiveBlendNode>);
    Register("UIWalkBlend", Make<anmWalkBlendNode>);
    Register("UIClimbBlend", Make<anmClimbBlendNode>);
    Register("UIStrafeBlend", Make<anmStrafeBlendNode>);
    Register("UICombatBlend", Make<anmCombatBlendNode>);
    Register("UIDefaultBlend", Make<anmDefaultBlendNode>);
    Register("UIBalanceBlend", Make<anmBalanceBlendNode>);
    Register("UIDrivenBlend", Make<anmDrivenBlendNode>);
    Register("UI2DBlend", Make<anmTwoDimensionalDrivenBlendNode>);
    Register("UISelectionBlendInt", Make<anmSelectionBlendNodeInt>);
    Register("UISelectionBlendFloat", Make<anmSelectionBlendNodeFloat>);
    Register("UISelectionBlendEnum", Make<anmSelectionBlendNodeEnum>);
    Register("UISpeedScalingBlend", Make<anmSpeedScalingBlendNode>);
    Register("UIFeatherBlend", Make<anmFeatherBlendNode>);
    // Shares its node class with UIFeatherBlend, so a change to that class affects both types.
    Register("UISingleStateFeatherBlend", Make<anmFeatherBlendNode>);
    Register("UIDrivenChoice", Make<anmDrivenChoiceNode>);
    Register("UIMotionWarpingController", Make<anmMotionWarpingControllerNode>);
    Register("UIMotionWarpingOffsetController", Make<anmMotionWarpingOffsetControllerNode>);
    Register("UISteeringController", Make<anmSteeringControllerNode>);
    Register("UICameraDeltaController", Make<anmCameraDeltaControllerNode>);
    Register("UIMoodBlend", Make<anmMoodListNode>);
    Register("UIRandomBlend", Make<anmRandomListNode>);
}

void RegisterServerNodeFactories() {
    g_anmAnimDrivenBlendType = StringHash32NoCase("UIAnimDrivenBlend");
    g_anmAmpFreqDrivenBlendType = StringHash32NoCase("UIAmpFreqDrivenBlend");
    RegisterNodeFactory({g_anmAnimDrivenBlendType, Make<anmAnimDrivenBlendNode>});
    RegisterNodeFactory({g_anmAmpFreqDrivenBlendType, Make<anmAmpFreqBlendNode>});
}

uint32_t anmNodeFactory_EntryTypeHash(const anmAnimGroup* group) {
    if (group->nodeType != 0) return group->nodeType;
    // Only an exact match of the three masked bits picks a type. Flags 0x80001 mask to 0x80000 and
    // give a type, while 0x280000 has two of the bits set and gives 0.
    switch (group->flags & 0xA80000u) {
    case 0x80000u:
        return StringHash32NoCase("UIDefaultBlend");
    case 0x200000u:
        return StringHash32NoCase("UIDriftBlend");
    case 0x800000u:
        return StringHash32NoCase("UIStrafeBlend");
    default:
        return 0;
    }
}

anmNodeFactoryFn anmNodeFactory_Find(uint32_t typeHash) {
    for (int32_t i = 0; i < g_factories.count; ++i)
        if (g_factories.pairs[i].typeHash == typeHash) return g_factories.pairs[i].factory;
    return nullptr;
}

int32_t anmNodeFactory_Count() {
    return g_factories.count;
}

void anmNodeFactory_Reset() {
    g_factories.count = 0;
}

anmPlayList* anmDataAnimator::CreateNodeForEntry(const anmAnimGroup* group) {
    // A null from the factory is returned as it is; it does not lead to the plain list.
    if (anmNodeFactoryFn factory = anmNodeFactory_Find(anmNodeFactory_EntryTypeHash(group)))
        return factory(group, this);
    return CreatePlayList(group->flags & kAnmGroupNodeFlags);
}
