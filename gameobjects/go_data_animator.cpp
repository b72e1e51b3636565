#include "gameobjects/go_data_animator.h"

#include "gameobjects/go_client.h"

#include <algorithm>
#include <cstring>

namespace {

void BindAnimatorNode(goAnimatorNode* node, goAnimatorNode*& firstBound, void* data, goAttachmentClient* client,
                      const void* source, uint32_t size) {
    if (node->valueKind == kGoAnimatorValueArray) {
        node->output = data;
        node->elementCount = size / 4;
        if (node->refresh != nullptr) node->refresh(node);
        return;
    }
    if (node->valueKind < 2 || node->valueKind > 7 || node->valueKind == 6) return;
    if (data != nullptr) {
        node->output = data;
    } else if (firstBound != nullptr) {
        node->output = firstBound->output;
        node->outputNext = firstBound->outputNext;
    } else if (node->ownBuffer != nullptr && source != nullptr) {
        // The first node keeps its own copy of the source's value.
        std::memcpy(node->ownBuffer, source, std::min(node->elementSize, size));
        node->output = node->ownBuffer;
    }
    const bool isFirst = firstBound == nullptr;
    node->client = client;
    node->source = isFirst ? source : nullptr;
    node->sourceSize = size;
    node->elementCount = node->elementStride != 0 ? size / node->elementStride : 0;
    if (client != nullptr) client->SetData(node->output);
    if (isFirst) firstBound = node;
}

} // namespace

bool goGameObject_BindDataAnimatorRange(goAnimatorNode* root, uint32_t first, uint32_t count, void* data,
                                        goAttachmentClient* client, const void* source, uint32_t size) {
    if (root == nullptr) return count != 0;
    goAnimatorNode* stack[kGoAnimatorMaxDepth];
    int32_t depth = 0;
    goAnimatorNode* firstBound = nullptr;
    goAnimatorNode* node = root->firstChild;
    while (node != nullptr || depth > 0) {
        if (node == nullptr) {
            node = stack[--depth]->nextSibling;
            continue;
        }
        if (node->kind == kGoAnimatorNodeDataAnimator && node->channel >= first &&
            uint64_t(node->channel) < uint64_t(first) + count)
            BindAnimatorNode(node, firstBound, data, client, source, size);
        if (node->firstChild != nullptr && depth + 1 < kGoAnimatorMaxDepth) {
            stack[depth++] = node;
            node = node->firstChild;
        } else {
            node = node->nextSibling;
        }
    }
    return count != 0;
}
