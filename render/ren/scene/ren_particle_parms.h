// What the particle module does to its parms once a package has built them, apart from their
// construction in the client factories: a system parm's material binding through its first
// material dependency, the explicit release of a parm, and the kind field a saved object keeps
// of its particle clients.
//
//   particle::SystemClientParm_Prepare(record);   // the game objects' parameter hook, per record
//   particle::ClientParm_Release(parm);           // a parm made outside a package (tests, tools)
#pragma once

#include <cstdint>

struct svrClientParm;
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
/// kinds past 3 do nothing. Packages never call it: their parms live as long as the package.
void ClientParm_Release(svrClientParm* parm);

/// The kind field of a particle client (its identity word's kind bits: 0 for an emitter,
/// 0x30000 for a system); -1 for a client that is not a particle client.
int32_t ptcClient_GetKindField(const goClient* client);

} // namespace particle
