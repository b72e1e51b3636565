// The load journal: what a load changed in packages and registries that existed before it
// started (a registration in the permanent registry or in the previous package's registry, a
// GUID entry, a child added to an older parm, a package made in an older wad, an unload action
// or a tracked block handed to one). A refused load undoes these in reverse order, so that
// nothing loaded before it is touched; a finished load forgets them. Things the load created
// itself (its scopes, registries, GUID tables, packages and contexts) are not journaled: the
// refused load releases them whole. Loader thread only.
#pragma once

#include "core/text/guid.h"

#include <cstdint>

class wadContext;
class wadUnloadParm;
class wcUnloadActionList;
struct NameRegistry;
struct WadGuidTable;
struct WadPackage;
struct WadResourceIndex;
struct WadNameScope;
struct svrMultiClientParm;
struct PooledListNode;
struct svrClientParm;

constexpr int32_t kWadJournalCapacity = 4096;
constexpr int32_t kWadJournalFreshCapacity = 1024;

/// Starts a load: forgets entries and fresh objects and starts a new generation.
void WadJournal_Begin();
/// The generation of the current load (packages and contexts record the one that made them).
uint32_t WadJournal_Generation();
/// Undoes every entry, newest first, then forgets them.
void WadJournal_Rollback();
/// Forgets entries (the load finished).
void WadJournal_Commit();
int32_t WadJournal_Count();

/// Marks an object made by this load (registry, GUID table, package, context, parm, child
/// list head): changes to it are not journaled. False when the fresh list is full (logged).
bool WadJournal_MarkFresh(const void* object);
bool WadJournal_IsFresh(const void* object);

// Journaled changes. Each answers false (logged, nothing changed) when the journal is full.

/// Adds (or, with `replace`, replaces) a registration of a client or data kind (eRegistryKind).
/// A replaced value of the other pointer kind leaves its tree; a named integer is kept.
bool WadJournal_Register(NameRegistry* registry, uint64_t hash, void* value, bool replace, uint8_t kind);
/// Removes a client or data registration (a type-7 chunk of length 0).
bool WadJournal_Unregister(NameRegistry* registry, uint64_t hash);
bool WadJournal_RegisterValue(NameRegistry* registry, uint64_t hash, uint32_t value);
bool WadJournal_InsertGuid(WadGuidTable* table, const Guid& guid, void* value);
/// Records a child node appended to an older parm's list.
bool WadJournal_NoteChild(svrMultiClientParm* parent, PooledListNode* node);
bool WadJournal_NotePackage(wadContext* wad, WadPackage* package);
bool WadJournal_NoteResourceEntry(WadResourceIndex* index, int32_t position);
bool WadJournal_NoteAnimationParm(wadContext* wad, svrClientParm* parm);
bool WadJournal_NoteUnloadAction(wcUnloadActionList* list, wadUnloadParm* action);
bool WadJournal_NoteTrackedBlock(wadContext* wad, void* block);
bool WadJournal_NoteAdoptedScope(wadContext* wad, WadNameScope* scope);
