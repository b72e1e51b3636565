/*
 * Answers questions about the rest of the game from one process-wide hook table, and keeps a call
 * count for each seam. Installing replaces the whole table. Each query tests its own pointer at
 * every call, so it follows whatever is installed at that moment and gives a fixed answer, or
 * falls back to the running script scope, when its hook is null.
 */
#include "cinematics/cine_neighbours.h"

#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "resources/wad_context.h"

#include <atomic>
#include <iterator>

namespace {

constinit CineNeighbourHooks g_hooks{};

// Indexed by the enum's value, so the order must follow eCineSeam. The assert below catches a
// wrong count but not two swapped names.
constexpr const char* kSeamNames[] = {
    "Lua animation callbacks",
    "interface Lua",
    "interpreter",
    "fade and sync tables",
    "variable changes",
    "object lookup",
    "behaviour values",
    "script clients",
    "breakables",
    "save state",
    "prop pool",
    "lights",
    "pickups",
    "player",
    "traverse path curve",
};
static_assert(std::size(kSeamNames) == static_cast<size_t>(eCineSeam::kCount));

std::atomic<uint64_t> g_calls[static_cast<size_t>(eCineSeam::kCount)] = {};

} // namespace

void CineSeam(eCineSeam seam) {
    const size_t index = static_cast<size_t>(seam);
    // Relaxed is enough: the counts are plain tallies and order no other data between threads.
    if (index < std::size(g_calls)) g_calls[index].fetch_add(1, std::memory_order_relaxed);
}

uint64_t CineSeam_CallCount(eCineSeam seam) {
    const size_t index = static_cast<size_t>(seam);
    return index < std::size(g_calls) ? g_calls[index].load(std::memory_order_relaxed) : 0;
}

const char* CineSeam_Name(eCineSeam seam) {
    const size_t index = static_cast<size_t>(seam);
    return index < std::size(kSeamNames) ? kSeamNames[index] : "?";
}

void CineNeighbours_Install(const CineNeighbourHooks* hooks) {
    // The struct is copied, so the caller's may go out of scope. Members left null do not keep an
    // earlier install's hook.
    g_hooks = hooks != nullptr ? *hooks : CineNeighbourHooks{};
}

const CineNeighbourHooks& CineNeighbours() {
    return g_hooks;
}

bool Cine_InGame() {
    return g_hooks.inGame != nullptr && g_hooks.inGame();
}
bool Cine_LevelStreaming() {
    return g_hooks.levelStreaming != nullptr && g_hooks.levelStreaming();
}
int32_t Cine_LoadedLevelCount() {
    return g_hooks.loadedLevelCount != nullptr ? g_hooks.loadedLevelCount() : 0;
}
bool Cine_GamePaused() {
    return g_hooks.gamePaused != nullptr && g_hooks.gamePaused();
}
bool Cine_FrameHeld() {
    return g_hooks.frameHeld != nullptr && g_hooks.frameHeld();
}
bool Cine_AchievementsEnabled() {
    // Reversed against the queries above: a missing hook answers true here.
    return g_hooks.achievementsEnabled == nullptr || g_hooks.achievementsEnabled();
}
bool Cine_LevelEntityRunning() {
    if (g_hooks.levelEntityRunning != nullptr) return g_hooks.levelEntityRunning();
    return sliRunning().levelEntity != nullptr;
}
wadContext* Cine_InterfaceScriptPackage() {
    if (g_hooks.interfaceScriptPackage != nullptr) return g_hooks.interfaceScriptPackage();
    // The package is handed out only while an interface script is set, otherwise null.
    return sliRunning().interfaceScript != nullptr ? sliRunning().interfacePackage : nullptr;
}
bool Cine_PackageUnloading(const wadContext* package) {
    return package != nullptr &&
           (package->wadFlags & (kWadFlagUnloadRequested | kWadFlagUnloadingInPlace)) != 0;
}

const CubicCurve* Cine_TraversePathCurve(const void* path) {
    if (g_hooks.traversePathCurve == nullptr) {
        CineSeam(eCineSeam::kTraversePathCurve);
        return nullptr;
    }
    return g_hooks.traversePathCurve(path);
}
