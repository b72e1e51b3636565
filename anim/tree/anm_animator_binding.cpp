// The accessor through which the game objects' data-component binding walks blend trees and
// binds value animators (gameobjects/go_data_animator.h).
#include "anim/anm_anim_set.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_simple.h"
#include "gameobjects/go_data_animator.h"

namespace {

anmNode* TreeNode(void* p) {
    return static_cast<anmNode*>(p);
}

void* FirstChild(void* node) {
    anmNode* n = TreeNode(node);
    return n->GetChildCount() != 0 ? anmNode::NodeAt(n->GetFirstChild()) : nullptr;
}

void* NextSibling(void* node) {
    anmNode* n = TreeNode(node);
    anmNode* parent = n->GetParent();
    if (parent == nullptr || parent->IsChildListEnd(n->next)) return nullptr;
    return anmNode::NodeAt(n->next);
}

bool IsDataAnimator(void* node) {
    return TreeNode(node)->IsDataAnimator();
}

uint16_t Channel(void* node) {
    return static_cast<anmDataAnimator*>(TreeNode(node))->slotIndex;
}

int32_t ValueKind(void* node) {
    return static_cast<anmDataAnimator*>(TreeNode(node))->animatorKind;
}

// The AI-graph connector: the component's values become its output, then it plays the set's
// first animation from the start.
void BindValueArray(void* node, void* data, uint32_t count) {
    auto* animator = static_cast<anmDataAnimator*>(TreeNode(node));
    if (animator->animatorKind != kGoAnimatorValueArray) return;
    auto* connector = static_cast<anmAIGraphConnectorAnimator*>(animator);
    connector->SetOutput(0, static_cast<int*>(data));
    connector->SetValueCount(count);
    const anmAnimEntry* first = connector->set != nullptr ? connector->set->GetAnimation(0) : nullptr;
    if (first == nullptr) return;
    if (anmPlayer* player = connector->AddChildNode(first)) player->Reset();
}

const goAnimatorAccess kAccess = {FirstChild, NextSibling, IsDataAnimator, Channel, ValueKind, BindValueArray,
                                  // Multi-sample animators keep binding records; none exist yet.
                                  [](void*) -> goAnimatorSampleSlots* { return nullptr; }};

} // namespace

void anmDataAnimator_InstallBindingAccess() {
    goAnimatorAccess_Install(&kAccess);
}
