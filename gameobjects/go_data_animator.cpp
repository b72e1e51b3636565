/*
 * Walks an object's animation tree through the installed accessor and binds each data animator
 * whose channel lies in the requested range to a component's data. The accessor is one module-wide
 * pointer; while it is null, nothing is bound. The walk hands every match to the bind helper and
 * carries a single pointer between those calls, through which later sample nodes take over the
 * output of the first one bound.
 */
#include "gameobjects/go_data_animator.h"

#include "gameobjects/go_client.h"

#include <algorithm>
#include <cstring>

namespace {

const goAnimatorAccess* installedAccess = nullptr;

void BindAnimatorNode(const goAnimatorAccess& access, void* node, goAnimatorSampleSlots*& firstBound,
                      void* data, goAttachmentClient* client, const void* source, uint32_t size) {
    const int32_t valueKind = access.valueKind(node);
    if (valueKind == kGoAnimatorValueArray) {
        // The size is in bytes and the count in 4-byte elements, so 48 bytes make 12 elements.
        if (access.bindValueArray != nullptr) access.bindValueArray(node, data, size / 4);
        return;
    }
    // Kinds 2, 3, 4, 5 and 7 go on; a node of another kind is left untouched and cannot become the
    // first bound.
    if (valueKind < 2 || valueKind > 7 || valueKind == 6) return;
    goAnimatorSampleSlots* slots = access.sampleSlots != nullptr ? access.sampleSlots(node) : nullptr;
    if (slots == nullptr) return;
    // Order of choice for the output: the caller's data, then the first node's output, then the
    // node's own buffer. When none applies, the slot keeps the output it had.
    if (data != nullptr) {
        slots->output = data;
    } else if (firstBound != nullptr) {
        slots->output = firstBound->output;
        slots->outputNext = firstBound->outputNext;
    } else if (slots->ownBuffer != nullptr && source != nullptr) {
        // The first node keeps its own copy of the source's value.
        std::memcpy(slots->ownBuffer, source, std::min(slots->elementSize, size));
        slots->output = slots->ownBuffer;
    }
    const bool isFirst = firstBound == nullptr;
    slots->client = client;
    slots->source = isFirst ? source : nullptr;
    slots->sourceSize = size;
    // A stride of 0 gives 0 elements instead of a division by zero; 48 bytes at stride 16 give 3.
    slots->elementCount = slots->elementStride != 0 ? size / slots->elementStride : 0;
    if (client != nullptr) client->SetData(slots->output);
    if (isFirst) firstBound = slots;
}

} // namespace

void goAnimatorAccess_Install(const goAnimatorAccess* access) {
    installedAccess = access;
}

const goAnimatorAccess* goAnimatorAccess_Get() {
    return installedAccess;
}

bool goGameObject_BindDataAnimatorRange(void* root, uint32_t first, uint32_t count, void* data,
                                        goAttachmentClient* client, const void* source, uint32_t size) {
    const goAnimatorAccess* access = installedAccess;
    // The result only tells whether the range was non-empty, so it can be true with nothing bound.
    if (root == nullptr || access == nullptr) return count != 0;
    void* stack[kGoAnimatorMaxDepth];
    int32_t depth = 0;
    goAnimatorSampleSlots* firstBound = nullptr;
    void* node = access->firstChild(root);
    while (node != nullptr || depth > 0) {
        // A sibling chain has ended: pop the parent and go on with its next sibling. The walk ends
        // when the stack is empty too.
        if (node == nullptr) {
            node = access->nextSibling(stack[--depth]);
            continue;
        }
        if (access->isDataAnimator(node)) {
            const uint16_t channel = access->channel(node);
            // The sum is taken in 64 bits: first 10 with count 0xFFFFFFFF would wrap to 9 in 32
            // bits and match no channel.
            if (channel >= first && uint64_t(channel) < uint64_t(first) + count)
                BindAnimatorNode(*access, node, firstBound, data, client, source, size);
        }
        void* child = access->firstChild(node);
        // The last push happens at depth 13, so nodes on level 15 are still bound but their
        // children are skipped.
        if (child != nullptr && depth + 1 < kGoAnimatorMaxDepth) {
            stack[depth++] = node;
            node = child;
        } else {
            node = access->nextSibling(node);
        }
    }
    return count != 0;
}
