/*
 * Carries the boat the hero is riding through a checkpoint as one flat block of bytes. Writing
 * asks the installed hooks for the ridden vehicle, its spawn record and its world matrix. Reading
 * checks a block and keeps it in the single file-wide state. Respawn then spawns a boat from that
 * block, and Board puts the hero on it and ends the sequence, so the order is Read, Respawn,
 * Board. A hook left null makes its step give up or be skipped.
 */
#include "gameplay/vehicles/boat_checkpoint.h"

#include "core/system/debug_output.h"

#include <cmath>
#include <cstring>

namespace {

struct BoatCheckpointState {
    BoatCheckpointHooks hooks{};
    // Bytes 0-7 hold the package id, 8-15 the spawn reference and 16-79 the matrix as four rows of
    // four floats.
    uint8_t block[kBoatCheckpointBlockSize] = {};
    bool pending = false;
    bool available = false;
    bool boarding = false;
    bool stored = false; // a block was kept
    goGameObject* boat = nullptr;
};
BoatCheckpointState g_boat;

uint64_t BlockWord(uint32_t at) {
    uint64_t value = 0;
    std::memcpy(&value, g_boat.block + at, sizeof value);
    return value;
}

Mat44 BlockMatrix() {
    float m[16];
    std::memcpy(m, g_boat.block + 16, sizeof m);
    return Mat44_FromRows(Vec4_Set(m[0], m[1], m[2], m[3]), Vec4_Set(m[4], m[5], m[6], m[7]),
                          Vec4_Set(m[8], m[9], m[10], m[11]), Vec4_Set(m[12], m[13], m[14], m[15]));
}

// Copies each float out because the matrix sits in a raw byte buffer that need not be aligned for
// float.
bool Finite(const uint8_t* matrix) {
    for (uint32_t i = 0; i < 16; ++i) {
        float value;
        std::memcpy(&value, matrix + 4 * i, sizeof value);
        if (!std::isfinite(value)) return false;
    }
    return true;
}

} // namespace

void BoatCheckpoint_InstallHooks(const BoatCheckpointHooks* hooks) {
    g_boat.hooks = hooks != nullptr ? *hooks : BoatCheckpointHooks{};
}

uint32_t BoatCheckpoint_Write(uint8_t* out, uint32_t capacity) {
    const BoatCheckpointHooks& hooks = g_boat.hooks;
    goSoldier* vehicle = hooks.riddenVehicle != nullptr ? hooks.riddenVehicle() : nullptr;
    uint64_t reference = 0, package = 0;
    if (vehicle == nullptr || hooks.spawnRecord == nullptr || hooks.worldMatrix == nullptr ||
        !hooks.spawnRecord(vehicle, &reference, &package))
        return 0;
    // Nothing is written when the buffer is too small; the returned size tells the caller how much
    // is needed, while 0 means there is no boat to save.
    if (capacity < kBoatCheckpointBlockSize) return kBoatCheckpointBlockSize;
    const Mat44 world = hooks.worldMatrix(vehicle);
    std::memcpy(out, &package, 8);
    std::memcpy(out + 8, &reference, 8);
    for (int32_t row = 0; row < 4; ++row) {
        const float values[4] = {Vec4_GetX(world.r[row]), Vec4_GetY(world.r[row]), Vec4_GetZ(world.r[row]),
                                 Vec4_GetW(world.r[row])};
        std::memcpy(out + 16 + 16 * row, values, sizeof values);
    }
    return kBoatCheckpointBlockSize;
}

void BoatCheckpoint_Read(const uint8_t* bytes, uint32_t length) {
    g_boat.boarding = false;
    // Cleared before the checks, so a rejected block leaves no boat waiting.
    g_boat.pending = g_boat.available = false;
    if (bytes == nullptr || length != kBoatCheckpointBlockSize) {
        // An empty block is what Write yields with no boat, so it passes without a message.
        if (length != 0)
            tb::DebugPrintf("BoatCheckpoint: a block of %u bytes is not a boat; none kept\n", length);
        return;
    }
    if (!Finite(bytes + 16)) {
        tb::DebugPrintf("BoatCheckpoint: the saved boat's matrix is not finite; the hero stays on foot\n");
        return;
    }
    std::memcpy(g_boat.block, bytes, kBoatCheckpointBlockSize);
    g_boat.stored = true;
    // A package id of 0 counts as no boat, though the block and its matrix are kept.
    g_boat.pending = g_boat.available = BlockWord(0) != 0;
}

bool BoatCheckpoint_IsPending() {
    return g_boat.pending;
}

void BoatCheckpoint_GetMatrix(Mat44* out) {
    *out = g_boat.stored ? BlockMatrix() : Mat44_Identity();
}

void BoatCheckpoint_Respawn() {
    if (!g_boat.available) return;
    g_boat.boarding = false;
    const BoatCheckpointHooks& hooks = g_boat.hooks;
    wadContext* package = hooks.loadedPackage != nullptr ? hooks.loadedPackage(BlockWord(0)) : nullptr;
    // Returning here leaves pending and available set, so a later call can try again once the
    // package is loaded.
    if (package == nullptr) {
        tb::DebugPrintf("BoatCheckpoint: the boat's package is not streamed; the hero stays on foot\n");
        return;
    }
    goGameObject* boat =
        hooks.spawnBoat != nullptr ? hooks.spawnBoat(package, BlockWord(8), BlockMatrix()) : nullptr;
    if (boat == nullptr) return;
    g_boat.boat = boat;
    g_boat.boarding = true;
}

void BoatCheckpoint_Board() {
    if (!g_boat.boarding) return;
    // Cleared before the hook runs, so a second call does not board twice.
    g_boat.boarding = false;
    if (g_boat.hooks.board != nullptr)
        (void)g_boat.hooks.board(g_boat.boat, "BRA_BoatEnterCheckpointRestart", -1.0f);
    g_boat.boat = nullptr;
    g_boat.pending = g_boat.available = false;
}

// Null until Respawn succeeds, and again after Board or Reset.
goGameObject* BoatCheckpoint_SpawnedBoat() {
    return g_boat.boat;
}

// The installed hooks survive a reset.
void BoatCheckpoint_Reset() {
    g_boat.pending = g_boat.available = g_boat.boarding = g_boat.stored = false;
    g_boat.boat = nullptr;
    std::memset(g_boat.block, 0, sizeof g_boat.block);
}
