#include "render/textures/mirror.h"

#include "core/memory/global_operators.h"
#include "core/text/string_hash.h"
#include "render/textures/tex_seams.h"
#include "resources/name_registry.h"

#include <cstring>
#include <new>

namespace {

template <typename T> T Read(const uint8_t* record, uint32_t at) {
    T value;
    std::memcpy(&value, record + at, sizeof value);
    return value;
}

int32_t Cap(int32_t size, int32_t most) {
    return size > most ? most : size;
}

constinit ScriptNodeOps g_mirrorNode{"SCR_Mirror", &MirrorNodeStart, &MirrorNodeUpdate, &MirrorNodeStop};

} // namespace

tPortal::tPortal(void* portalOwner, uint8_t option0, uint8_t option1, const float* plane, uint64_t joint)
    : worldPlane{}, viewDirection{}, localPlane{}, owner(portalOwner), optionBytes{option0, option1, 0},
      attachmentJoint(joint), colourSize{-1, -1}, depthSize{-1, -1}, nearDistance(10.0f), farDistance(25.0f),
      nodeValues{} {
    if (plane != nullptr) std::memcpy(localPlane, plane, sizeof localPlane);
}

tMirror::tMirror(void* mirrorOwner, const uint8_t* record, uint64_t length)
    : tPortal(mirrorOwner, 0, 0, nullptr, 0), kind(0) {
    if (record == nullptr || length < kMirrorRecordBytes) return;
    optionBytes[0] = record[0];
    optionBytes[1] = record[1];
    optionBytes[2] = record[2];
    colourSize[0] = Cap(Read<int32_t>(record, 0x04), kMirrorMaxWidth);
    colourSize[1] = Cap(Read<int32_t>(record, 0x08), kMirrorMaxHeight);
    depthSize[0] = Cap(Read<int32_t>(record, 0x0C), kMirrorMaxWidth);
    depthSize[1] = Cap(Read<int32_t>(record, 0x10), kMirrorMaxHeight);
    nearDistance = Read<float>(record, 0x14);
    farDistance = Read<float>(record, 0x18);
    std::memcpy(localPlane, record + 0x1C, sizeof localPlane);
    nodeValues[0] = Read<uint32_t>(record, 0x30);
    nodeValues[1] = Read<uint32_t>(record, 0x2C);
    nodeValues[2] = Read<uint32_t>(record, 0x34);
    nodeValues[3] = Read<uint32_t>(record, 0x38);
    attachmentJoint = Read<uint64_t>(record, 0x40);
    kind = Read<int32_t>(record, 0x48);
}

void MirrorNodeStart(renMirrorNode* node) {
    if (node->mirror == nullptr) {
        void* memory = Mem_GlobalAlloc(sizeof(tMirror), 16);
        if (memory == nullptr) return;
        node->mirror = new (memory) tMirror(node, node->record, node->recordLength);
    }
    node->cleanup = &MirrorNodeStop;
    // An object that is going away (states 2 and 3) gets its mirror but no registration.
    if ((node->flags & kMirrorNodeEnabled) == 0 || node->objectState == 2 || node->objectState == 3) return;
    TexSeam(eTexSeam::kMirror_InstallCallback);
    if ((node->flags & kMirrorNodeNoActivate) == 0) TexSeam(eTexSeam::kMirror_Activate);
}

void MirrorNodeUpdate(renMirrorNode* node) {
    if (node->mirror != nullptr) TexSeam(eTexSeam::kMirror_Activate);
}

void MirrorNodeStop(renMirrorNode* node) {
    if (node->mirror == nullptr) return;
    TexSeam(eTexSeam::kMirror_Deactivate);
    node->mirror->~tMirror();
    Mem_GlobalFree(node->mirror);
    node->mirror = nullptr;
}

bool renMirrorNode_Register() {
    NameRegistry* registry = NameRegistry_Current();
    return registry != nullptr && registry->AddHash(StringHash64NoCase(g_mirrorNode.name), &g_mirrorNode);
}
