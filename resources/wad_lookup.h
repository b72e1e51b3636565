// The global lookups every module uses to find the clients of packages by name: they search
// the current name scope (the top of the registry stack) and fall back to the package that is
// current on the package server, its dependencies and the permanent registry. And the small
// dispatch operations that hand a parm to the server named in its identity word.
// Main thread (or the loader's fiber).
//
//   auto* target = static_cast<svrClientParm*>(wadLookupByName("CAM_Target"));
//   svrClient* made = svrCreateFromParm(target, owner);
#pragma once

#include <cstdint>

class wadContext;
struct svrClient;
struct svrClientParm;
struct svrClientType;

/// The value registered under the case-insensitive name hash (a stored null is a value), or
/// null when neither the current registry nor the current package's chain holds it.
void* wadLookupByHash(uint64_t hash);
void* wadLookupByName(const char* name);
/// As wadLookupByName; `found` says whether the value belongs to a package: found in the
/// current registry or the current package's chain, or a permanent value that lies in some
/// package's heap.
void* wadLookupByNameFound(const char* name, bool* found);
/// Adds name -> value to the current registry; false when there is none or the name is taken.
bool wadRegisterName(const char* name, void* value);
/// The current package, or the first of its dependencies (recursively), whose registry holds
/// the name; null when none does or no package is current (logged).
wadContext* wadFindHolderOfName(const char* name);
/// The package current on the package server, or null.
wadContext* wadCurrentContext();
/// The package whose registry holds the name: the current package, its dependencies, or the
/// package whose heap holds the value the permanent registry has under it; null for none.
wadContext* wadFindContextHolding(const char* name);

/// CreateClientParm of the server whose id is the record's first byte; null without one.
svrClientParm* svrCreateParmFor(const void* chunkHeader, const svrClientType* record);
/// Create of the server whose id is the parm's first byte; null without one.
svrClient* svrCreateFromParm(const svrClientParm* parm, void* owner);
/// Adds the parm to the child list of the loader's top parent, when a parent is open. False
/// when the child could not be added.
bool svrAddChildParm(svrClientParm* parm);
/// Pops the loader's parent stack and hands the popped parent to its server's
/// ReleaseClientParm.
void svrPopParentParm(const void* chunkHeader);
