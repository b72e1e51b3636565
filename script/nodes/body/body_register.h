// The body nodes' run of the registration: their 17 names, each under the no-case hash of its
// name at its place in ScriptNodeRegistry_RegisterAll's order. Main thread.
#pragma once

namespace body_nodes {

/// The register routine of a body node's name; null for any other name.
bool (*RegistrarOf(const char* name))(const char*);

} // namespace body_nodes
