/*
 * Keeps one call counter and one description per seam, both indexed directly by the enum value, so
 * callers must pass a value below kCount.
 */
#include "render/fx/fx_seams.h"

#include <atomic>
#include <iterator>

namespace {

// Order must follow eFxSeam: the assertion below checks only the number of entries, so two swapped
// strings would still compile.
constexpr const char* kNames[] = {
    "the level record of a Lua state: a blender target's name",
    "the mirror/portal list and the effect triggers: a package that goes",
    "MaterialFxTrigger::Execute: a particle system's collision hits (no handler installed)",
    "particle::SystemClientParm::BindMaterial and FxObjectRegistry_Remove: a system's material and decay entry",
};
static_assert(std::size(kNames) == static_cast<size_t>(eFxSeam::kCount));
std::atomic<uint64_t> g_calls[static_cast<size_t>(eFxSeam::kCount)];

} // namespace

void FxSeam(eFxSeam seam) {
    // Relaxed order suffices for a plain tally: no increment is lost, but the count orders no
    // other memory.
    g_calls[static_cast<size_t>(seam)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t FxSeam_CallCount(eFxSeam seam) {
    return g_calls[static_cast<size_t>(seam)].load(std::memory_order_relaxed);
}

const char* FxSeam_Name(eFxSeam seam) {
    return kNames[static_cast<size_t>(seam)];
}

wadContext* FxSeam_LuaLevelLookup(lua_State*, const char*) {
    FxSeam(eFxSeam::kLua_LevelLookup);
    return nullptr;
}
