// Name registries: what a package scope registers by name (client parms, blobs, embedded
// files), keyed by the case-insensitive 64-bit name hash, and the registry stack whose top is
// where registrations go. The permanent registry sits at the bottom of the stack and holds
// what was registered while no package was current. A name holds one of three kinds of value,
// each in a tree of its own, so that no lookup answers one kind as another: clients (client
// parms and their aliases), data (named blobs and embedded files) and named integers.
// Main thread (or the loader's fiber); the trees share the hash-id node pool.
//
//   NameRegistry* registry = NameRegistry_New();
//   NameRegistry_Push(registry);
//   NameRegistry_Current()->Add("PKG_Sys", record);
//   void* found = registry->FindByName("pkg_sys");   // lookupFailed tells a miss from null
#pragma once

#include "core/text/hash_id_tree.h"

#include <cstdint>

enum eRegistryKind : uint8_t {
    kRegistryClient = 0, // client parms and aliases
    kRegistryData = 1,   // named blobs and embedded files
};

struct NameRegistry {
    int32_t lookupFailed = 0; // 0 after a successful Find, 1 after a miss
    HashIdTree tree{false};   // name hash -> client
    HashIdTree data{false};   // name hash -> data block
    HashIdTree values{false}; // name hash -> integer (named values)
    uint8_t allowEqualKeys = 0;

    /// The client of the hash, or null; sets lookupFailed.
    void* Find(uint64_t hash);
    void* FindByName(const char* name);
    /// The data block of the hash, or null; sets lookupFailed.
    void* FindData(uint64_t hash);
    /// The tree of a pointer kind.
    HashIdTree& Tree(uint8_t kind) { return kind == kRegistryData ? data : tree; }
    /// True when the hash holds a value of any kind; lookupFailed is not touched.
    bool ContainsHash(uint64_t hash) const;
    bool Contains(const char* name) const;
    /// Inserts hash -> client (or data). False (nothing changed) when the hash is present (unless
    /// equal keys are allowed), or when the node pool is exhausted (logged). Also called Insert.
    [[nodiscard]] bool AddHash(uint64_t hash, void* value, uint8_t kind = kRegistryClient);
    [[nodiscard]] bool Add(const char* name, void* value);
    /// Stores a new pointer value for a registered name (SetValue); false when the name holds
    /// none. A release store: a reader on another thread that sees the pointer sees the object.
    [[nodiscard]] bool SetClientHash(uint64_t hash, void* value);
    [[nodiscard]] bool SetClient(const char* name, void* value);
    /// Removes the entry of the name (of any kind); false when there is none.
    bool RemoveHash(uint64_t hash);
    bool Remove(const char* name);
    /// Named integers: adds only (a present hash keeps its value). False when present.
    [[nodiscard]] bool AddValue(uint64_t hash, uint32_t value);
    bool FindValue(uint64_t hash, uint32_t* value) const;
    /// Entries of both kinds.
    int32_t Count() const;

    /// With equal keys allowed a hash may be added again (each kind keeps insertion order) and
    /// every lookup answers the first one added. Set while the registry is empty.
    void SetAllowEqualKeys(bool allow);
    /// Gives every node back to the pool; the flags stay.
    void FreeAll();
    /// FreeAll, then the flags back to those of a new registry.
    void Clear();
};

/// A registry in the calling thread's current heap; null when it cannot be had.
NameRegistry* NameRegistry_New();
/// Gives the nodes back and frees the record; null is ignored.
void NameRegistry_Delete(NameRegistry* registry);

constexpr int32_t kNameRegistryStackDepth = 64;

/// Pushes a registry. A push past the depth is refused (assert) and counted so that its pop
/// stays balanced.
void NameRegistry_Push(NameRegistry* registry);
/// Pops the top (clearing the vacated entry); the permanent registry at the bottom stays.
NameRegistry* NameRegistry_Pop();
/// The top of the stack, or null.
NameRegistry* NameRegistry_Current();
int32_t NameRegistry_StackDepth();

/// Makes the permanent registry (the global one: CreateGlobal, Global) in the current heap and
/// puts it at the bottom of an emptied stack. Engine start (and tests); a previous permanent registry is deleted first.
NameRegistry* NameRegistry_CreatePermanent();
/// The permanent registry, or null before it is made.
NameRegistry* NameRegistry_GetPermanent();
/// Deletes the permanent registry and empties the stack (shutdown, tests).
void NameRegistry_DestroyPermanent();
