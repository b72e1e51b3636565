// What the particle module does to its parms once a package has built them, apart from their
// construction in the client factories: a system parm's material binding through its first
// material dependency, the explicit release of a parm, and the kind field a saved object keeps
// of its particle clients.
//
//   particle::SystemClientParm_Prepare(record);   // the game objects' parameter hook, per record
//   particle::ClientParm_Release(parm);           // a parm made outside a package (tests, tools)
//   particle::MarkSystemMaterials(index);         // a package's particle textures preferred
//   particle::ResetPackageSystems(index);         // before the package goes: its ramp rows back
//   particle::ReleasePackageParms(index);         // as the package goes: every particle parm freed
#pragma once

#include <cstdint>

struct svrClientParm;
struct renMaterialClientParm;
struct WadResourceIndex;
class goClient;

namespace particle {

struct SystemClientParm;

/// The first child parm of the material server (id 10) of kind 0 that is no context; null when
/// the parm has none.
const svrClientParm* SystemClientParm_FirstMaterial(const SystemClientParm* parm);
/// A system record's preparation (server 13, kind 3): its material dependency is bound into it
/// (a parm without one stays unbound). Other records are left alone. True when a material was
/// bound.
bool SystemClientParm_Prepare(svrClientParm* record);

/// Gives a parm back through the factory of its kind (a system's baked rows with it); null and
/// kinds past 3 do nothing. A package's parms live as long as the package (ReleasePackageParms).
void ClientParm_Release(svrClientParm* parm);

/// Every system parm of a package: those its index lists and those hanging from its object
/// templates (a parm met both ways is visited twice; every caller is idempotent).
void ForEachPackageSystem(const WadResourceIndex* index, void (*fn)(SystemClientParm* parm, void* user),
                          void* user);
template <class Fn> void ForEachPackageSystem(const WadResourceIndex* index, Fn&& fn) {
    ForEachPackageSystem(
        index, [](SystemClientParm* parm, void* user) { (*static_cast<Fn*>(user))(parm); }, &fn);
}

/// What the mark reads of a render-model parm: the material of each mesh part it draws.
/// Installed by the app (the render models are a module above this one); null: none.
using MiniModelMaterialFn = void (*)(void* user, const renMaterialClientParm* material);
using MiniModelMaterialsFn = void (*)(const svrClientParm* model, MiniModelMaterialFn fn, void* user);
void SetMiniModelMaterials(MiniModelMaterialsFn materials);

/// The system's material and the part materials of its linked mini models get their textures
/// marked preferred for streaming (texture flag 0x10). Unbound parms change nothing.
void SystemClientParm_MarkMaterials(SystemClientParm* parm);
/// Every system parm of the package as SystemClientParm_MarkMaterials.
void MarkSystemMaterials(const WadResourceIndex* index);
/// Every system parm of the package gives its ramp rows back (the parm's slots read "no row");
/// run before the package's memory goes, so that the rows can serve the next package.
void ResetPackageSystems(const WadResourceIndex* index);

/// Every particle parm the package's index lists (kinds 0-3, each once) leaves the index and is
/// given back through ClientParm_Release: its ramp rows, mini models, frame table and memory.
/// The particle server runs it for a package that goes; the parms' clients are gone by then.
void ReleasePackageParms(WadResourceIndex* index);

/// The kind field of a particle client (its identity word's kind bits: 0 for an emitter,
/// 0x30000 for a system); -1 for a client that is not a particle client.
int32_t ptcClient_GetKindField(const goClient* client);

} // namespace particle
