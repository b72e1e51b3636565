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

tPortal::tPortal(void* portalOwner, uint8_t first, uint8_t second, const float* portalVector, uint64_t portalValue)
    : vector{}, owner(portalOwner), bytes{first, second, 0}, value(portalValue), firstSize{-1, -1},
      secondSize{-1, -1}, distances{10.0f, 25.0f}, values{} {
    if (portalVector != nullptr) std::memcpy(vector, portalVector, sizeof vector);
}

tMirror::tMirror(void* mirrorOwner, const uint8_t* record, uint64_t length)
    : tPortal(mirrorOwner, 0, 0, nullptr, 0), trailing(0) {
    if (record == nullptr || length < kMirrorRecordBytes) return;
    bytes[0] = record[0];
    bytes[1] = record[1];
    bytes[2] = record[2];
    firstSize[0] = Cap(Read<int32_t>(record, 0x04), kMirrorMaxWidth);
    firstSize[1] = Cap(Read<int32_t>(record, 0x08), kMirrorMaxHeight);
    secondSize[0] = Cap(Read<int32_t>(record, 0x0C), kMirrorMaxWidth);
    secondSize[1] = Cap(Read<int32_t>(record, 0x10), kMirrorMaxHeight);
    distances[0] = Read<float>(record, 0x14);
    distances[1] = Read<float>(record, 0x18);
    std::memcpy(vector, record + 0x1C, sizeof vector);
    values[0] = Read<uint32_t>(record, 0x30);
    values[1] = Read<uint32_t>(record, 0x2C);
    values[2] = Read<uint32_t>(record, 0x34);
    values[3] = Read<uint32_t>(record, 0x38);
    value = Read<uint64_t>(record, 0x40);
    trailing = Read<uint32_t>(record, 0x48);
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
