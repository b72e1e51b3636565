/*
 * Runs a wall probe for a creature through a replaceable function table and keeps only its
 * yes-or-no answer. First start prepares the angle limit that each execute passes to the probe,
 * and deactivation queues a reset by soldier handle.
 */
#include "script/nodes/wall_sync_probe.h"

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

} // namespace wall_sync_engine

using namespace wall_sync_engine;

// The table is copied, so the caller's may go out of scope. Its entries are called without a null
// test, so a custom table must fill all three.
void WallSyncCreature_Install(const WallSyncCreatureFields* fields) {
    g_wallSyncFields = fields != nullptr ? *fields : kWallSyncEngineFields;
}

const WallSyncCreatureFields& WallSyncCreature() {
    return g_wallSyncFields;
}

void SCR_WallSyncProbe::OnFirstStart(goSoldier*) {
    const auto block = ActionRecord_As<tActionWallSynchProbe>(Definition());
    // The factor turns degrees into radians: 30 degrees gives a sine of 0.5.
    sinMaxAngle = Vec4_Splat(std::sin(block.Probe.MaxAngleForStraightHit * 0.017453292f));
}

void SCR_WallSyncProbe::OnExecute(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionWallSynchProbe>(Definition());
    WallSyncResult scratch{Vec4_Zero(), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), nullptr, nullptr, 0};
    lastAnswer = g_wallSyncFields.probeWall(creature, block.Probe.Length, block.Probe.Height,
                                            block.Probe.Direction, sinMaxAngle, &scratch);
}

void SCR_WallSyncProbe::OnDeactivate(goSoldier* creature) {
    // The handle is passed on unchecked, so queueReset has to accept 0 for a creature without one.
    g_wallSyncFields.queueReset(g_wallSyncFields.handleOf(creature));
}
