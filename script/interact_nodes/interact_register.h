// The interaction node names this folder builds, each registered at its place in
// ScriptNodeRegistry_RegisterAll's order under the no-case hash of its full name. Main thread.
#pragma once

namespace interact_nodes {

/// The register routine of a built name, or null.
bool (*RegistrarOf(const char* name))(const char*);

} // namespace interact_nodes
