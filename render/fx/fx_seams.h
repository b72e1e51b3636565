// Stand-ins for what the blenders and the effect statics call in subsystems not built yet: the
// Lua state's level lookup, the renderer's lists that drop a package, and the particle module's
// parts. Each does nothing but count its calls
// and answers the neutral value; app/seams.cpp lists them. Main thread.
#pragma once

#include <cstdint>

class wadContext;
struct lua_State;
namespace dc {
struct tEffectParm;
}

enum class eFxSeam : uint8_t {
    kLua_LevelLookup,      // the level record of a Lua state looks a name up
    kRenderer_DropPackage, // the mirror/portal list and the effect triggers drop a package
    kParticleCollisions,   // a particle system's collision hits turned into material-effect triggers
    kParticleSystemHooks,  // a particle system owner's decay registry hooks not installed
    kCount
};

void FxSeam(eFxSeam seam);
uint64_t FxSeam_CallCount(eFxSeam seam);
const char* FxSeam_Name(eFxSeam seam);

/// The package the Lua state's level resolves the name in: none.
wadContext* FxSeam_LuaLevelLookup(lua_State* state, const char* name);
/// The blender record of that name in the package (render/fx/kinds/fx_script.h).
const dc::tEffectParm* fxFindBlenderClient(const char* name, wadContext* package);
