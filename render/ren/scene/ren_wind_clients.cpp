#include "render/ren/scene/ren_wind_clients.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"

#include <cmath>
#include <cstring>
#include <new>

namespace tb {

WindRegionClient::~WindRegionClient() {
    FreeBuffers();
}

int32_t WindRegionClient::CellCount() const {
    if (data == nullptr) return 0;
    const auto atLeastOne = [](int8_t d) { return d > 0 ? int32_t(d) : 1; };
    return atLeastOne(data->WidthDivisions) * atLeastOne(data->HeightDivisions) *
           atLeastOne(data->DepthDivisions);
}

bool WindRegionClient::AllocateBuffers(uint32_t bytesEach) {
    FreeBuffers();
    if (bytesEach == 0) return false;
    for (void*& buffer : buffers) {
        buffer = Mem_Alloc(bytesEach, 16);
        if (buffer == nullptr) {
            FreeBuffers();
            return false;
        }
        std::memset(buffer, 0, bytesEach);
    }
    bufferBytes = bytesEach;
    return true;
}

void WindRegionClient::FreeBuffers() {
    for (void*& buffer : buffers) {
        if (buffer != nullptr) Mem_Free(buffer);
        buffer = nullptr;
    }
    bufferBytes = 0;
}

void WindRegionClient::Update(float timeStep) {
    if (!std::isfinite(timeStep)) return;
    phase = std::fmod(phase + timeStep, 1.0f);
    if (phase < 0.0f) phase += 1.0f;
}

void WindMotorClient::Update() {
    Mat44 now = Mat44_Identity();
    if (owner != nullptr) owner->transform.GetWorldMatrix(&now);
    previousWorld = firstUpdate ? now : world;
    world = now;
    firstUpdate = false;
}

bool WindMotorClient::RecordUsable() {
    const dc::tWindMotor* m = data;
    bool usable = m != nullptr;
    if (usable) {
        for (float v : {m->Radius, m->Strength, m->Height, m->RadiusOther})
            usable = usable && std::isfinite(v);
        // A cylinder's axis runs over its height; with none it has no ends to place.
        if (m->Shape == 1 && !(m->Height > 0.0f)) usable = false;
    }
    if (!usable && !refusalLogged) {
        tb::DebugPrintf("WindMotor: a motor record with a non-finite value or a cylinder height of 0 or less "
                        "is skipped\n");
        refusalLogged = true;
    }
    return usable;
}

} // namespace tb

namespace windBranch {

Client* Client::Create(const svrClientParm* parm, goGameObject* owner, uint32_t branchCount) {
    if (branchCount > kMaxBranches) {
        tb::DebugPrintf("windBranch: %u branches is more than the %u a record may hold; no client\n",
                        branchCount, kMaxBranches);
        return nullptr;
    }
    const uint32_t bytes = kBranchArrayOffset + branchCount * 16;
    void* block = Mem_Alloc(bytes, 16);
    if (block == nullptr) {
        tb::DebugPrintf("windBranch: no memory for %u branches\n", branchCount);
        return nullptr;
    }
    std::memset(block, 0, bytes);
    auto* client = new (block) Client(parm, owner);
    client->branches = reinterpret_cast<Vec4*>(static_cast<uint8_t*>(block) + kBranchArrayOffset);
    client->branchCount = branchCount;
    return client;
}

void Client::Destroy(Client* client) {
    if (client == nullptr) return;
    client->~Client();
    Mem_Free(client);
}

} // namespace windBranch
