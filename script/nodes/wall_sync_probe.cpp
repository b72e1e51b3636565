#include "script/nodes/wall_sync_probe.h"

#include "core/system/debug_output.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace wall_sync_engine {

bool NoProbe(goSoldier*, float, float, uint8_t, Vec4, WallSyncResult*) {
    return false;
}
uint64_t NoHandle(goSoldier*) {
    return 0;
}
void NoReset(uint64_t) {}

constexpr WallSyncCreatureFields kWallSyncEngineFields = {&NoProbe, &NoHandle, &NoReset};
constinit WallSyncCreatureFields g_wallSyncFields = kWallSyncEngineFields;

std::atomic<int32_t> g_claimed{0};
uint64_t g_entries[kWallSyncResetListCapacity];
std::atomic<bool> g_fullLogged{false};

} // namespace wall_sync_engine

using namespace wall_sync_engine;

void WallSyncCreature_Install(const WallSyncCreatureFields* fields) {
    g_wallSyncFields = fields != nullptr ? *fields : kWallSyncEngineFields;
}

const WallSyncCreatureFields& WallSyncCreature() {
    return g_wallSyncFields;
}

bool WallSyncResetList_Append(uint64_t handle) {
    // The claim and the write are one step each: an index past the capacity writes nothing.
    const int32_t index = g_claimed.fetch_add(1, std::memory_order_relaxed);
    if (index >= kWallSyncResetListCapacity) {
        if (!g_fullLogged.exchange(true))
            tb::DebugPrintf("WallSyncResetList: more than %d soldiers in a frame; the rest are not reset\n",
                            kWallSyncResetListCapacity);
        return false;
    }
    g_entries[index] = handle;
    return true;
}

int32_t WallSyncResetList_Count() {
    return std::min(g_claimed.load(std::memory_order_relaxed), kWallSyncResetListCapacity);
}

uint64_t WallSyncResetList_Entry(int32_t index) {
    return index >= 0 && index < WallSyncResetList_Count() ? g_entries[index] : 0;
}

void WallSyncResetList_ResetAll() {
    const int32_t count = WallSyncResetList_Count();
    for (int32_t i = 0; i < count; ++i) g_wallSyncFields.resetResult(g_entries[i]);
    g_claimed.store(0, std::memory_order_relaxed);
}

void SCR_WallSyncProbe::OnFirstStart(goSoldier*) {
    const auto block = ActionRecord_As<tActionWallSynchProbe>(Definition());
    sinMaxAngle = Vec4_Splat(std::sin(block.Probe.MaxAngleForStraightHit * 0.017453292f));
}

void SCR_WallSyncProbe::OnExecute(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionWallSynchProbe>(Definition());
    WallSyncResult scratch{Vec4_Zero(), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), nullptr, nullptr, 0};
    lastAnswer = g_wallSyncFields.probeWall(creature, block.Probe.Length, block.Probe.Height,
                                            block.Probe.Direction, sinMaxAngle, &scratch);
}

void SCR_WallSyncProbe::OnDeactivate(goSoldier* creature) {
    (void)WallSyncResetList_Append(g_wallSyncFields.handleOf(creature));
}
