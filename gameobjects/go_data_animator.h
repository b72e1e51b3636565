// Binding data components to the data-animator nodes of an object's animation tree: every node
// of kind 2 whose channel lies in the requested range writes its animated value into the
// component's data. The walk is depth first over at most 15 levels, on an explicit stack, so a
// deep or malformed tree cannot overflow the thread's stack. Main thread.
#pragma once

#include <cstdint>

class goAttachmentClient;

constexpr int32_t kGoAnimatorMaxDepth = 15;
constexpr uint8_t kGoAnimatorNodeDataAnimator = 2;
constexpr int32_t kGoAnimatorValueArray = 10;

/// What the walk reads and writes of an animation-tree node.
struct goAnimatorNode {
    goAnimatorNode* firstChild = nullptr;
    goAnimatorNode* nextSibling = nullptr;
    uint8_t kind = 0;
    uint16_t channel = 0;
    int32_t valueKind = 0;
    void* output = nullptr;     // where the node writes its value
    void* outputNext = nullptr; // the word after the output pointer
    void* ownBuffer = nullptr;  // the node's own output buffer (elementSize bytes)
    uint32_t elementSize = 0;
    uint32_t elementStride = 1;
    uint32_t elementCount = 0;
    goAttachmentClient* client = nullptr;
    const void* source = nullptr;
    uint32_t sourceSize = 0;
    void (*refresh)(goAnimatorNode*) = nullptr;
};

/// Binds the data animators with channels in [first, first + count) below the root; returns
/// whether count was not 0. Nodes deeper than 15 levels are not visited.
bool goGameObject_BindDataAnimatorRange(goAnimatorNode* root, uint32_t first, uint32_t count, void* data,
                                        goAttachmentClient* client, const void* source, uint32_t size);
