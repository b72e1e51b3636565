/*
 * Turns a script node's parameter block into a tMirror and ties the mirror's lifetime to the node.
 * MirrorNodeStart builds it in global memory and, when flags and object state permit, hands it to
 * the portal list; MirrorNodeUpdate tries the registration again, and MirrorNodeStop unlinks the
 * mirror before destroying it. GetReflectedView works from worldPlane, which the portal list's
 * plane update has to fill first.
 */
#include "render/textures/mirror.h"

#include "core/memory/global_operators.h"
#include "core/text/string_hash.h"
#include "render/textures/portal_list.h"
#include "render/textures/tex_seams.h"
#include "resources/name_registry.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Goes through memcpy because a byte pointer promises no alignment for T. The caller checks the
// record's length beforehand.
template <typename T> T Read(const uint8_t* record, uint32_t at) {
    T value;
    std::memcpy(&value, record + at, sizeof value);
    return value;
}

// Limits from above only: 4000 against 1920 gives 1920, while the unset mark -1 passes through.
int32_t Cap(int32_t size, int32_t most) {
    return size > most ? most : size;
}

constinit ScriptNodeOps g_mirrorNode{"SCR_Mirror", &MirrorNodeStart, &MirrorNodeUpdate, &MirrorNodeStop};

} // namespace

tPortal::tPortal(void* portalOwner, uint8_t option0, uint8_t option1, const float* plane, uint64_t joint)
    : worldPlane{}, viewDirection{}, localPlane{}, owner(portalOwner), optionBytes{option0, option1, 0},
      attachmentJoint(joint), colourSize{-1, -1}, depthSize{-1, -1}, nearDistance(10.0f),
      farDistance(25.0f), nodeValues{} {
    // A null plane leaves localPlane all zero, which is how tMirror starts before it reads its
    // record.
    if (plane != nullptr) std::memcpy(localPlane, plane, sizeof localPlane);
}

tMirror::tMirror(void* mirrorOwner, const uint8_t* record, uint64_t length)
    : tPortal(mirrorOwner, 0, 0, nullptr, 0), kind(0) {
    // This one test covers every read below; the last, at 0x48, ends at byte 76 of the 80
    // required.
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

void tMirror::GetReflectedView(float out[16], const float camera[16]) const {
    const float* n = worldPlane;
    const float d = worldPlane[3];
    const float* c = camera + 12;
    // Signed distance from the plane, valid for a unit normal. For the plane y = 2 and a camera at
    // y = 5 it is 3, so the reflected y is 5 - 2 * 3 = -1.
    const float side = n[0] * c[0] + n[1] * c[1] + n[2] * c[2] - d;
    float origin[3];
    for (int k = 0; k < 3; ++k) origin[k] = c[k] - 2.0f * side * n[k];
    for (int axis = 0; axis < 3; ++axis) {
        const float* a = camera + 4 * axis;
        // The difference of two reflected points: the plane's distance cancels.
        const float along = n[0] * a[0] + n[1] * a[1] + n[2] * a[2];
        float r[3];
        for (int k = 0; k < 3; ++k) r[k] = a[k] - 2.0f * along * n[k];
        const float squared = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        // An axis of almost no length keeps its value instead of causing a division by zero.
        const float scale = squared > 1e-30f ? 1.0f / std::sqrt(squared) : 1.0f;
        for (int k = 0; k < 3; ++k) out[4 * axis + k] = r[k] * scale;
        out[4 * axis + 3] = 0.0f;
    }
    for (int k = 0; k < 3; ++k) out[12 + k] = origin[k];
    out[15] = 1.0f;
}

void MirrorNodeStart(renMirrorNode* node) {
    // A second start keeps the mirror that exists, so nothing is allocated twice.
    if (node->mirror == nullptr) {
        void* memory = Mem_GlobalAlloc(sizeof(tMirror), 16);
        if (memory == nullptr) return;
        node->mirror = new (memory) tMirror(node, node->record, node->recordLength);
    }
    node->cleanup = &MirrorNodeStop;
    // An object that is going away (states 2 and 3) gets its mirror but no registration.
    if ((node->flags & kMirrorNodeEnabled) == 0 || node->objectState == 2 || node->objectState == 3) return;
    TexSeam(eTexSeam::kMirror_InstallCallback);
    if ((node->flags & kMirrorNodeNoActivate) == 0) tMirror_Register(node);
}

void MirrorNodeUpdate(renMirrorNode* node) {
    tMirror_Register(node);
}

void MirrorNodeStop(renMirrorNode* node) {
    if (node->mirror == nullptr) return;
    // Must come before the destructor and the free: the list finds its node by this pointer and
    // would otherwise keep one to freed memory.
    tMirror_Unregister(node);
    node->mirror->~tMirror();
    Mem_GlobalFree(node->mirror);
    node->mirror = nullptr;
}

bool renMirrorNode_Register() {
    NameRegistry* registry = NameRegistry_Current();
    return registry != nullptr && registry->AddHash(StringHash64NoCase(g_mirrorNode.name), &g_mirrorNode);
}
