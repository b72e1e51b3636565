// Binding data components to the data-animator nodes of an object's animation tree: every node
// of kind 2 whose channel lies in the requested range writes its animated value into the
// component's data. The walk is depth first over at most 15 levels, on an explicit stack, so a
// deep or malformed tree cannot overflow the thread's stack. The tree is the animation
// module's: it installs the accessor through which the walk reads and binds its nodes (this
// module cannot depend on it). Main thread.
#pragma once

#include <cstdint>

class goAttachmentClient;

constexpr int32_t kGoAnimatorMaxDepth = 15;
constexpr int32_t kGoAnimatorValueArray = 10;

/// What a multi-sample animator (value kinds 2-7) keeps for its binding.
struct goAnimatorSampleSlots {
    void* output = nullptr;     // where the node writes its value
    void* outputNext = nullptr; // the word after the output pointer
    void* ownBuffer = nullptr;  // the node's own output buffer (elementSize bytes)
    uint32_t elementSize = 0;
    uint32_t elementStride = 1;
    uint32_t elementCount = 0;
    goAttachmentClient* client = nullptr;
    const void* source = nullptr;
    uint32_t sourceSize = 0;
};

/// How the walk reads an animation tree's nodes.
struct goAnimatorAccess {
    void* (*firstChild)(void* node);  // null without children
    void* (*nextSibling)(void* node); // null after the last
    bool (*isDataAnimator)(void* node);
    uint16_t (*channel)(void* node);
    int32_t (*valueKind)(void* node);
    /// Value kind 10: the value array and its count; the node then starts its first animation.
    void (*bindValueArray)(void* node, void* data, uint32_t count);
    /// Value kinds 2-7: the node's binding record, or null when the node has none.
    goAnimatorSampleSlots* (*sampleSlots)(void* node);
};

/// Installs the accessor (null removes it). Start-up, main thread.
void goAnimatorAccess_Install(const goAnimatorAccess* access);
const goAnimatorAccess* goAnimatorAccess_Get();

/// Binds the data animators with channels in [first, first + count) below the root; returns
/// whether count was not 0. Nodes deeper than 15 levels are not visited; without an installed
/// accessor nothing is bound.
bool goGameObject_BindDataAnimatorRange(void* root, uint32_t first, uint32_t count, void* data,
                                        goAttachmentClient* client, const void* source, uint32_t size);
