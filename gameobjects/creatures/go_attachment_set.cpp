/*
 * Keeps, for a creature, a prioritised group of active attachment definitions and turns it into
 * live attachments, with objects drawn from spawn pools where a name is given. Pushing or popping
 * a set only edits the active group and clears the built flag; the per-frame update then calls
 * RebuildAttachments until that flag is set again. A rebuild first waits for spawn packages and
 * for a settling pass, in which existing attachments are either kept or marked for removal. It
 * then reuses lists whose definition is equal to an active one and creates the rest. Attachments
 * sit in one AttachmentList per set, and the searches, updates and package removal walk those
 * lists.
 */
#include "gameobjects/creatures/go_attachment_set.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

#include <cstdlib>
#include <strings.h>

namespace {

// While this is null, SpawnPackagesReady reports ready at once, and a package can be found only by
// object name through wadFindContextHolding.
constinit goSpawnWadResolver g_resolveSpawnWad = nullptr;

// Bit of an entry's Flags that turns a Type 1 entry into a chained weapon instead of a throwable.
constexpr uint8_t kEntryHasChain = 0x10;
// Heap value that looks for a context already holding the entry's GOName before the resolver is
// asked.
constexpr int32_t kSpawnWadNamedPackage = 1029;
// Heap value that makes the sync-move partner, not the creature itself, the spawner whose contexts
// are used.
constexpr int32_t kSpawnWadSyncPartner = 1030;

// A null set and a set without entry data both count as empty, so loops over entries need no null
// check of their own.
uint32_t EntryCount(const dc::tAttachments* set) {
    return set != nullptr && set->List.Data() != nullptr ? set->List.Count() : 0;
}
// An index past the end gives null, the same answer as a null entry stored in the definition, and
// callers handle both alike.
const dc::tAttachments_tHand* EntryAt(const dc::tAttachments* set, uint32_t i) {
    return i < EntryCount(set) ? set->List.Data()[i] : nullptr;
}
const char* NameOr(const char* name) {
    return name != nullptr ? name : "";
}

goServerContext* ObjectContextOf(const goCreature* creature) {
    return creature != nullptr ? goGameObject_GetContext(creature->gameObject) : nullptr;
}
wadContext* OwnerPackageOf(const svrContextBase* context) {
    return context != nullptr ? static_cast<wadContext*>(context->ownerPackage) : nullptr;
}
const wadContext* ObjectPackageOf(const goGameObject* object) {
    return object != nullptr ? OwnerPackageOf(goGameObject_GetContext(object)) : nullptr;
}

/// The spawn package and, when it is the creature's own, the creature's game-object context are
/// current for the scope; both popped on every way out.
class SpawnContexts {
public:
    // A null package pushes nothing at all, which leaves the destructor with nothing to pop.
    SpawnContexts(wadContext* package, goServerContext* objects) {
        if (package == nullptr) return;
        wads_ = wadServer_Get();
        if (wads_ != nullptr) wads_->PushContext(package);
        // The object context belongs on its stack only if it is owned by the package just pushed.
        // For a spawn from another package the pool lookup depends on the wad context alone.
        if (objects != nullptr && OwnerPackageOf(objects) == package && objects->Server() != nullptr) {
            objects_ = objects;
            objects_->Server()->PushContext(objects_);
        }
    }
    ~SpawnContexts() {
        // Pops in the reverse of the push order; each pointer is non-null only if its push took
        // place.
        if (objects_ != nullptr) objects_->Server()->PopContext();
        if (wads_ != nullptr) wads_->PopContext();
    }
    SpawnContexts(const SpawnContexts&) = delete;
    SpawnContexts& operator=(const SpawnContexts&) = delete;

private:
    wadServer* wads_ = nullptr;
    svrContextBase* objects_ = nullptr;
};

void DestroyAttachment(attachment::tAttachment* attachment) {
    if (attachment == nullptr) return;
    // Hiding has to come before the delete, while the attachment still gives access to its object.
    if (attachment->object != nullptr) Go_SetModelsVisible(attachment->object, false);
    delete attachment;
}

/// The creature's first model client's visible flag, when it has a model.
void MatchOwnerVisibility(goCreature* creature, goGameObject* object) {
    // Without a model on the creature there is nothing to copy from, and the object's visibility
    // stays as it was.
    const goClient* model =
        creature->gameObject != nullptr ? creature->gameObject->FirstClient(kGoClientTypeModel) : nullptr;
    if (model != nullptr) Go_SetModelsVisible(object, mdlClient_IsVisible(model));
}

} // namespace

void goAttachmentSet_SetSpawnWadResolver(goSpawnWadResolver resolver) {
    g_resolveSpawnWad = resolver;
}

goSpawnWadResolver goAttachmentSet_SpawnWadResolver() {
    return g_resolveSpawnWad;
}

// attachment::tAttachment

attachment::tAttachment::tAttachment(eKind kind_, AttachmentSystem* system_, const dc::tAttachments* set_,
                                     const dc::tAttachments_tHand* entry_, goGameObject* object_,
                                     int32_t variant_)
    : system(system_), set(set_), entry(entry_), object(object_), variant(variant_),
      modeFlags(entry_ != nullptr ? entry_->ModeFlags : 0), kind(kind_) {}

attachment::tAttachment::~tAttachment() {
    ++g_removals;
}

bool attachment::tAttachment::Keep() {
    // Answers true from call number kAttachmentSettleCalls onward. With a limit of 3 the answers
    // run false, false, true; Bind sets the count back to 0.
    return ++settleCalls >= kAttachmentSettleCalls;
}

// Counts like Keep, but also marks the attachment so that the next DestroyAttachments(true)
// deletes it. Removal is begun again on each call, not just the first.
bool attachment::tAttachment::Retire() {
    ++settleCalls;
    flags |= kAttachmentMarkedForRemoval;
    attachment_BeginRemoval(this);
    return settleCalls >= kAttachmentSettleCalls;
}

// attachment::AttachmentSystem

attachment::AttachmentSystem::AttachmentSystem(goCreature* owner_) : owner(owner_) {
    // The lists must be initialised before Reset at the end of this constructor, because Reset
    // walks them through DestroyAttachments.
    PtrList_Init(&lists);
    ThrowableDesc_InitDefaults(&throwable);
    // With a count of 0 a filter falls back to its single mask. The in-hand filter therefore
    // matches any flags with bit 0 set, while ~0u matches only flags that have all 32 bits set.
    for (int32_t i = 0; i < kAttachmentFilterCount; ++i)
        filters[i] = AttachmentMaskSet{{}, i == kInHandFilter ? 1u : ~0u, 0};
    Reset();
}

attachment::AttachmentSystem::~AttachmentSystem() {
    // Deleting the values leaves the nodes in place, so the iterator stays valid; the nodes go
    // afterwards in one step.
    for (PtrListIter it = PtrListIter_Init(&lists); PtrListIter_NotEnd(&it); PtrListIter_Next(&it))
        delete static_cast<AttachmentList*>(PtrListIter_Item(&it));
    PtrList_Clear(&lists);
}

// Takes ownership only when it returns true. On false the caller still has to delete the list.
bool attachment::AttachmentSystem::AddList(AttachmentList* list) {
    return list != nullptr && PtrList_PushBack(&lists, list);
}

bool attachment::AttachmentSystem::RemoveAttachmentSet(const dc::tAttachments* set) {
    const uint32_t at = active.IndexOf(set);
    // An index at or beyond the count is how IndexOf reports that the set is absent.
    if (at >= active.count) return false;
    active.RemoveAt(at);
    return true;
}

// The result tells PushSet whether a rebuild is due. Pushing a set again with the same priority
// changes nothing, while a new priority takes the old entry out first so the set is never listed
// twice.
attachment::eSetInsert attachment::AttachmentSystem::InsertAttachmentSet(const dc::tAttachments* set,
                                                                         int32_t priority) {
    const uint32_t at = active.IndexOf(set);
    if (at < active.count) {
        if (active.PriorityAt(at) == priority) return eSetInsert::kUnchanged;
        active.RemoveAt(at);
    }
    return active.Insert(set, priority, "attachment system's active sets") ? eSetInsert::kChanged
                                                                           : eSetInsert::kRefused;
}

namespace {

wadContext* OwnerPackage(const goCreature* owner) {
    return OwnerPackageOf(ObjectContextOf(owner));
}

goSoldier* SoldierOf(goCreature* owner) {
    return dynamic_cast<goSoldier*>(owner);
}

const dc::tAttachments* FindSet(const goCreature* owner, uint64_t hash) {
    // Zero is what SetNameHash returns for a null or empty name, so such names end here without an
    // asset lookup.
    if (hash == 0) return nullptr;
    return static_cast<const dc::tAttachments*>(
        Wad_FindAsset(hash, OwnerPackage(owner), kAttachmentsAssetType));
}

uint64_t SetNameHash(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

} // namespace

// Makes the set active and, for a soldier, pushes its navigation bank with the same priority. No
// attachment is created here; that is left to a later RebuildAttachments.
bool attachment::AttachmentSystem::PushSet(const dc::tAttachments* set, int32_t priority) {
    if (set == nullptr) return false;
    const eSetInsert inserted = InsertAttachmentSet(set, priority);
    // A refused set stays inactive, and so does its bank, so banks and sets agree.
    if (inserted == eSetInsert::kRefused) return false;
    // Only a real change asks for a rebuild, so pushing the same set every frame does not disturb
    // attachments already built.
    if (inserted == eSetInsert::kChanged) flags &= uint8_t(~kAttachmentSystemBuilt);
    goSoldier* soldier = SoldierOf(owner);
    return soldier == nullptr || soldier->bankStack.Push(set->NavBank, priority);
}

bool attachment::AttachmentSystem::PushAttachmentSet(uint64_t setNameHash, int32_t priority) {
    // A hash that finds no asset becomes a null set, which PushSet turns into false.
    return PushSet(FindSet(owner, setNameHash), priority);
}

const dc::tAttachments* attachment::AttachmentSystem::FindSetByName(uint64_t setNameHash) const {
    return FindSet(owner, setNameHash);
}

bool attachment::AttachmentSystem::PushAttachmentSetByName(const char* name, int32_t priority) {
    return PushAttachmentSet(SetNameHash(name), priority);
}

// Takes the set out of the active group but leaves its attachments alive. They go later, once the
// settling pass has retired them and a rebuild deletes what was marked.
bool attachment::AttachmentSystem::PopSet(const dc::tAttachments* set) {
    if (set == nullptr) return false;
    // The bank is removed whether or not the set turns out to be active; the return value speaks
    // of the set only.
    if (goSoldier* soldier = SoldierOf(owner)) soldier->bankStack.Remove(set->NavBank);
    const bool wasActive = RemoveAttachmentSet(set);
    if (wasActive) flags &= uint8_t(~kAttachmentSystemBuilt);
    return wasActive;
}

bool attachment::AttachmentSystem::PopAttachmentSet(uint64_t setNameHash) {
    return PopSet(FindSet(owner, setNameHash));
}

bool attachment::AttachmentSystem::PopAttachmentSetByName(const char* name) {
    return PopAttachmentSet(SetNameHash(name));
}

// Drops every attachment at once, without the settling pass, and restores unit scales and the
// identity rotation (0, 0, 0, 1).
void attachment::AttachmentSystem::Reset() {
    active.Clear();
    DestroyAttachments(false);
    scales[0] = scales[1] = 1.0f;
    orientation[0] = orientation[1] = orientation[2] = 0.0f;
    orientation[3] = 1.0f;
}

void attachment::AttachmentSystem::DestroyAttachments(bool onlyMarked) {
    PooledListNode* node = lists.head.next;
    while (node != &lists.head) {
        // The successor is read first because the current node may be unlinked and its list
        // deleted before the loop moves on.
        PooledListNode* next = node->next;
        auto* list = static_cast<AttachmentList*>(node->value);
        list->Destroy(onlyMarked);
        // Even with onlyMarked set, a list that held nothing to begin with is deleted here.
        if (list->IsEmpty()) {
            PtrList_Unlink(node);
            delete list;
        }
        node = next;
    }
}

namespace {

/// Whether the spawn package of every active set's first entry can be had now; a package still
/// loading makes the build wait for a later frame.
bool SpawnPackagesReady(const attachment::AttachmentSystem& system) {
    goCreature* owner = system.owner;
    // Without an owner, a controller or a resolver there is nothing to wait for, so the build may
    // go ahead.
    if (owner == nullptr || owner->GetController() == nullptr || g_resolveSpawnWad == nullptr) return true;
    for (uint32_t i = 0; i < system.active.count; ++i) {
        // Only the first entry of each set is asked about; later entries are resolved when they
        // are created.
        const dc::tAttachments_tHand* first = EntryAt(system.active.FromEnd(i).item, 0);
        if (first == nullptr) continue;
        goCreature* spawner = first->Heap == kSpawnWadSyncPartner ? msSyncMove_GetPartner(owner) : owner;
        // A context that already holds the named object settles the question, so the resolver is
        // not needed for this set.
        if (first->Heap == kSpawnWadNamedPackage && wadFindContextHolding(first->GOName) != nullptr) continue;
        if (g_resolveSpawnWad(first->Heap, spawner, OwnerPackageOf(ObjectContextOf(spawner))) == nullptr)
            return false;
    }
    return true;
}

/// The first list of `from` whose set is equal to the set, unlinked from it; null.
AttachmentList* TakeEqual(PtrList* from, const dc::tAttachments* set) {
    // Unlinking inside the loop is fine because the function returns straight after and never
    // reads the node again.
    for (PooledListNode* node = from->head.next; node != &from->head; node = node->next) {
        auto* list = static_cast<AttachmentList*>(node->value);
        if (!AttachmentSet_IsEquivalent(list->Set(), set)) continue;
        PtrList_Unlink(node);
        return list;
    }
    return nullptr;
}

/// Moves every node of `from` to the end of `to` (the nodes themselves, so nothing can fail).
void Splice(PtrList* from, PtrList* to) {
    // An empty source must stop here: its first and last nodes would be its own head, and linking
    // that into the target would corrupt both rings.
    if (PtrList_IsEmpty(from)) return;
    PooledListNode* first = from->head.next;
    PooledListNode* last = from->head.prev;
    PooledListNode* tail = to->head.prev;
    tail->next = first;
    first->prev = tail;
    last->next = &to->head;
    to->head.prev = last;
    // The source is made a valid empty list again, so it can be walked or filled afterwards.
    from->head.next = from->head.prev = &from->head;
}

/// The player's queued move played again once the first build is done.
void ReplayPlayersMove(goCreature* owner) {
    auto* player = dynamic_cast<goPlayer*>(owner != nullptr ? owner->GetController() : nullptr);
    goSoldier* soldier = dynamic_cast<goSoldier*>(owner);
    // Only a soldier controlled by a player with a non-zero useWorldState has a move to replay.
    if (player == nullptr || soldier == nullptr || player->useWorldState == 0) return;
    msMoveSystem_PlayMoveByHash(soldier, player->useWorldState);
}

} // namespace

// Works over several frames. While unsettled, each call only runs UpdateReady; once settled, the
// next call deletes marked attachments and matches lists to the active sets. With a settle limit
// of 3 and counts starting at 0, calls one to three settle and the fourth builds. With no lists at
// all the first call settles and the second builds.
void attachment::AttachmentSystem::RebuildAttachments() {
    // Returns before any state is touched, so a package still loading merely delays the work to a
    // later call.
    if (!SpawnPackagesReady(*this)) return;
    if ((flags & kAttachmentSystemSettled) == 0) {
        // Three frames of answers; the build waits for the next call, never this one.
        UpdateReady();
        return;
    }
    // The settling pass is over, so what Retire marked has been given its calls and may go. This
    // must precede the matching below, or a retired list could be taken up again.
    DestroyAttachments(true);
    PtrList previous;
    PtrList_Init(&previous);
    // All surviving lists move aside so that the main list can be refilled in the order of the
    // active sets.
    Splice(&lists, &previous);

    goSoldier* soldier = dynamic_cast<goSoldier*>(owner);
    for (uint32_t i = 0; i < active.count; ++i) {
        const dc::tAttachments* set = active.FromEnd(i).item;
        // Only the set at the very end of the active group counts as primary; attachments of the
        // others carry the temporary flag.
        const bool secondary = i > 0;
        AttachmentList* list = TakeEqual(&previous, set);
        // Reuse keeps the existing objects. Bind only points them at the current definition, so
        // nothing is released and spawned anew.
        if (list != nullptr) {
            list->Bind(set, secondary);
        } else {
            // Only a soldier can make new lists. For any other owner this gives null and ends the
            // pass with the built flag clear.
            list = soldier != nullptr ? soldier->CreateChainedWeapons(set, secondary) : nullptr;
            // A set made without a bound object left the active sets: the index now names the next.
            if (list == nullptr) {
                flags &= uint8_t(~kAttachmentSystemBuilt);
                break;
            }
        }
        if (!AddList(list)) {
            // AddList did not take the list, so it is still owned here, and deleting it also
            // destroys its attachments.
            delete list;
            flags &= uint8_t(~kAttachmentSystemBuilt);
            break;
        }
        flags &= uint8_t(~kAttachmentSystemSettled);
        ForEach(0, [](tAttachment* a) { a->flags &= ~kAttachmentMarkedForRemoval; });
        // Set inside the loop, so with no active set the flag stays clear. A later failure in the
        // same pass clears it again before the break.
        flags |= kAttachmentSystemBuilt;
    }
    // Every build is followed by a readiness pass before the next, so lists no active set wants
    // stay until that pass retires them.
    flags &= uint8_t(~kAttachmentSystemSettled);
    // Lists remain here when their set left the active group after settling, or when the loop
    // broke off early. They are put back behind the active ones, and the cleared flag brings
    // another round that keeps or retires them.
    if (!PtrList_IsEmpty(&previous)) {
        Splice(&previous, &lists);
        flags &= uint8_t(~kAttachmentSystemBuilt);
    }
    // The first-build flag makes the replay happen once, and only after a pass that left nothing
    // unfinished.
    if ((flags & kAttachmentSystemBuilt) != 0 && (flags & kAttachmentSystemFirstBuildDone) == 0) {
        flags |= kAttachmentSystemFirstBuildDone;
        ReplayPlayersMove(owner);
    }
}

bool attachment::AttachmentSystem::UpdateWeaponAttachSnaps(float step) {
    goGameObject* root = owner != nullptr ? owner->gameObject : nullptr;
    if (root == nullptr) return false;
    bool ran = false;
    goGameObject_ForEachInTree(root, [&](goGameObject* object) {
        // The root is driven even when inactive, other objects only when active. The call stands
        // left of the || so that it still runs for every such object after one has returned true.
        if (object == root || object->IsActive()) ran = WeaponAttach_RunJointDrivers(object, step) || ran;
    });
    return ran;
}

void attachment::AttachmentSystem::UpdateThrowables(float timeStep) {
    // While a rebuild is pending no attachment is updated, which covers all the settling frames.
    if ((flags & kAttachmentSystemBuilt) == 0) return;
    // Despite the method's name the update is not limited to throwables: a mask of 0 asks for no
    // particular mode flag.
    ForEach(0, [&](tAttachment* a) { a->Update(0, timeStep); });
}

void attachment::AttachmentSystem::SetThrowableDesc(const goGameObject* object, const ThrowableDesc& desc) {
    throwable = desc;
    // The id replaces whatever object the description carried. Storing an id rather than a pointer
    // lets AttachmentSet_CreateAttachment find out later that the object no longer exists.
    throwable.object = object != nullptr ? GameObjectId_Of(object) : 0;
}

attachment::tAttachment* attachment::AttachmentSystem::FindThrowableByKind(uint8_t side) const {
    tAttachment* found = nullptr;
    ForEach(0, [&](tAttachment* a) {
        // The walk cannot be stopped from the callback, so the null check is what makes the first
        // match win. The two searches below, by weapon and by attach name, work the same way.
        if (found == nullptr && a->entry != nullptr && a->entry->Side == side) found = a;
    });
    return found;
}

attachment::tAttachment*
attachment::AttachmentSystem::FindThrowableByWeaponId(uint64_t weaponNameHash) const {
    tAttachment* found = nullptr;
    ForEach(0, [&](tAttachment* a) {
        if (found == nullptr && a->entry != nullptr && a->entry->WeaponName == weaponNameHash) found = a;
    });
    return found;
}

void attachment::ThrowableDesc_InitDefaults(ThrowableDesc* desc) {
    *desc = attachment::ThrowableDesc{0,
                                      StringHash64NoCase("ATT_Throwable"),
                                      StringHash64NoCase("Throwable"),
                                      StringHash64NoCase("localOffset"),
                                      15.0f,
                                      30.0f,
                                      0.3f,
                                      0.0f,
                                      0.01f};
}

attachment::tAttachment* attachment::AttachmentSystem::FindThrowableByName(uint64_t attachNameHash) const {
    tAttachment* found = nullptr;
    ForEach(0, [&](tAttachment* a) {
        if (found == nullptr && a->entry != nullptr && a->entry->AttachName == attachNameHash) found = a;
    });
    return found;
}

bool attachment::AttachmentSystem::Holds(const tAttachment* attachment) const {
    if (attachment == nullptr) return false;
    // The cast is only there because the iterator takes a non-const list; nothing is modified.
    PtrList* all = const_cast<PtrList*>(&lists);
    for (PtrListIter it = PtrListIter_Init(all); PtrListIter_NotEnd(&it); PtrListIter_Next(&it)) {
        auto* list = static_cast<AttachmentList*>(PtrListIter_Item(&it));
        if (PtrList_Find(&list->attachments, attachment) != nullptr) return true;
    }
    return false;
}

// Withdraws the settled state and the removal marks, so a new readiness pass is needed before the
// next build. The settle counts are left alone and continue from their current value.
void attachment::AttachmentSystem::ClearReady() {
    flags &= uint8_t(~kAttachmentSystemSettled);
    ForEach(0, [](tAttachment* a) { a->flags &= ~kAttachmentMarkedForRemoval; });
}

void attachment::AttachmentSystem::UpdateReady() {
    bool settled = true;
    for (PtrListIter it = PtrListIter_Init(&lists); PtrListIter_NotEnd(&it); PtrListIter_Next(&it))
        settled = static_cast<AttachmentList*>(PtrListIter_Item(&it))->AllReady(active) && settled;
    if (settled) flags |= kAttachmentSystemSettled;
}

// Destroys the attachments whose object belongs to the package, immediately and without settling.
// The definitions stay in the active group, and the cleared built flag starts a rebuild.
void attachment::AttachmentSystem::RemoveSetsOf(const wadContext* package) {
    PooledListNode* node = lists.head.next;
    while (node != &lists.head) {
        PooledListNode* next = node->next;
        auto* list = static_cast<AttachmentList*>(node->value);
        if (list->RemoveOwnedBy(package)) {
            flags &= uint8_t(~kAttachmentSystemBuilt);
            if (list->IsEmpty()) {
                PtrList_Unlink(node);
                delete list;
            }
        }
        node = next;
    }
}

namespace {

/// From `at` (a node of the list at `list`), the first matching attachment, across lists.
void SeekMatch(attachment::AttachmentIter* it) {
    PooledListNode* const listsEnd = const_cast<PooledListNode*>(&it->lists->head);
    while (it->list != listsEnd) {
        auto* list = static_cast<AttachmentList*>(it->list->value);
        for (; it->at != &list->attachments.head; it->at = it->at->next) {
            const auto* a = static_cast<const attachment::tAttachment*>(it->at->value);
            // Every bit of the mask must be present. Mask 0x3 accepts mode flags 0x7 but not 0x1,
            // and mask 0 accepts any attachment.
            if (a != nullptr && (a->modeFlags & it->mask) == it->mask) return;
        }
        it->list = it->list->next;
        // The position is moved only if another list follows, since the end node is the head of
        // the ring and carries no AttachmentList.
        if (it->list != listsEnd)
            it->at = static_cast<AttachmentList*>(it->list->value)->attachments.head.next;
    }
    // A null list marks the exhausted iterator, and it is what Next tests before it moves.
    it->list = nullptr;
    it->at = nullptr;
}

} // namespace

void attachment::AttachmentIter::Next() {
    if (list == nullptr) return;
    at = at->next;
    SeekMatch(this);
}

attachment::AttachmentIter attachment::AttachmentIter_Begin(const AttachmentSystem* system, uint32_t mask) {
    AttachmentIter it;
    // An empty ring has its head as first node, so it must be caught before the first node's value
    // is read as a list.
    if (system == nullptr || PtrList_IsEmpty(&system->lists)) return it;
    it.lists = &system->lists;
    it.mask = mask;
    it.list = system->lists.head.next;
    it.at = static_cast<AttachmentList*>(it.list->value)->attachments.head.next;
    SeekMatch(&it);
    return it;
}

attachment::AttachmentSystem* attachment::AttachmentSystem_Of(goCreature* creature) {
    return creature != nullptr ? static_cast<AttachmentSystem*>(creature->GetAttachmentSystem()) : nullptr;
}

// Making attachments

attachment::tAttachment* AttachmentSet_CreateAttachment(goCreature* creature, const dc::tAttachments* set,
                                                        const dc::tAttachments_tHand* entry) {
    // Creates one attachment: finds the spawn package, picks the object name, takes an object from
    // the pool under the right contexts, then chooses the kind from the entry. Null means failure,
    // and a pooled object acquired on the way has been released.
    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    if (system == nullptr || entry == nullptr) return nullptr;
    goCreature* spawner = entry->Heap == kSpawnWadSyncPartner ? msSyncMove_GetPartner(creature) : creature;
    // Contexts come from the spawner, so for a partner entry the partner's package and object
    // context are used.
    goServerContext* objects = ObjectContextOf(spawner);
    wadContext* own = OwnerPackageOf(objects);
    wadContext* package =
        entry->Heap == kSpawnWadNamedPackage ? wadFindContextHolding(entry->GOName) : nullptr;
    // Also the fallback for a named-package entry whose object no loaded context holds.
    if (package == nullptr && g_resolveSpawnWad != nullptr)
        package = g_resolveSpawnWad(entry->Heap, spawner, own);

    // The variant is picked before anything is pushed so that a failure pops nothing it did not
    // push.
    const char* name = NameOr(entry->GOName);
    int32_t variant = -1;
    const uint32_t variants = entry->GONameVariations.Data() != nullptr ? entry->GONameVariations.Count() : 0;
    if (variants >= 1) {
        // The unsigned remainder gives an index from 0 to variants - 1: a random value of 7 with 3
        // variants picks index 1.
        variant = static_cast<int32_t>(static_cast<uint32_t>(std::rand()) % variants);
        // A variation replaces GOName entirely. A null one becomes the empty name and makes the
        // entry unnamed.
        name = NameOr(entry->GONameVariations.Data()[variant]);
    }
    const bool named = name[0] != '\0';
    // A named object has nowhere to come from without its package.
    if (named && package == nullptr) return nullptr;

    // Must be in place before the lookups below, because wadLookupByName and wadCurrentContext
    // work on whatever context is current.
    SpawnContexts scope(package, objects);
    goGameObject* object = nullptr;
    if (named) {
        const auto* templateRecord = static_cast<const svrClientParm*>(wadLookupByName(name));
        // The pool found once serves the check and the acquisition.
        wadContext* holder = nullptr;
        goSpawnPool* pool = templateRecord != nullptr
                                ? goSpawnPool_Find(wadCurrentContext(), templateRecord, &holder)
                                : nullptr;
        // A pool with no free object fails the attachment here, and with it the whole list that
        // AttachmentList::Create is filling.
        if (pool == nullptr || pool->free < 1) return nullptr;
        object = goSpawnPool_Acquire(pool, holder);
        if (object == nullptr) return nullptr;
    }

    using attachment::eKind;
    attachment::tAttachment* made = nullptr;
    // Type 0 makes a hand, with or without an object. For Type 1 the chain bit is tested first:
    // Flags 0x30 gives a chained weapon even if named, 0x20 with a name gives a throwable from the
    // pool, and 0x20 without a name wraps the object set by SetThrowableDesc. Any other type
    // creates nothing.
    if (entry->Type == 0) {
        made = attachment_Create(eKind::kHand, system, set, entry, object, variant);
    } else if (entry->Type == 1 && (entry->Flags & kEntryHasChain) != 0) {
        made = attachment_Create(eKind::kChainedWeapon, system, set, entry, object, variant);
    } else if (entry->Type == 1 && named) {
        made = attachment_Create(eKind::kThrowable, system, set, entry, object, variant);
    } else if (entry->Type == 1) {
        goGameObject* held = GameObjectId_Resolve(system->throwable.object);
        if (held == nullptr) {
            // With no living object to bind, the set leaves the active group, so later rebuilds do
            // not keep trying it.
            system->RemoveAttachmentSet(set);
            return nullptr;
        }
        object = held;
        made = attachment_Create(eKind::kThrowable, system, set, entry, held, variant);
        // Returning directly bypasses the release below, which is meant for pooled objects only.
        if (made == nullptr) return nullptr; // the held object is not ours to give back
    }
    if (made == nullptr) {
        // What the pool handed out goes back to it.
        if (object != nullptr) goGameObject_Release(object);
        return nullptr;
    }
    if (made->object != nullptr) MatchOwnerVisibility(creature, made->object);
    return made;
}

// AttachmentList

AttachmentList::~AttachmentList() {
    Destroy(false);
    PtrList_Clear(&attachments);
}

// All or nothing: if one entry fails, the attachments already made are destroyed and false is
// returned. A set without entries succeeds and leaves an empty list.
bool AttachmentList::Create(goCreature* creature, const dc::tAttachments* set, bool temporary) {
    // The ring's head holds no attachment, so its value slot is free to carry the definition; Bind
    // replaces it in the same place.
    attachments.head.value = const_cast<dc::tAttachments*>(set);
    const uint32_t count = EntryCount(set);
    for (uint32_t i = 0; i < count; ++i) {
        attachment::tAttachment* made = AttachmentSet_CreateAttachment(creature, set, EntryAt(set, i));
        if (made != nullptr && !PtrList_PushBack(&attachments, made)) {
            // A failed push leaves the new attachment outside the list, where the Destroy below
            // would not reach it.
            DestroyAttachment(made);
            made = nullptr;
        }
        if (made == nullptr) {
            Destroy(false);
            return false;
        }
        if (temporary) made->flags |= attachment::kAttachmentTemporary;
    }
    return true;
}

// Points an existing list at an equal definition. Object and variant stay as they are, so reuse
// makes no new random choice.
void AttachmentList::Bind(const dc::tAttachments* set, bool temporary) {
    const uint32_t count = EntryCount(set);
    uint32_t i = 0;
    for (PtrListIter it = PtrListIter_Init(&attachments); PtrListIter_NotEnd(&it);
         PtrListIter_Next(&it), ++i) {
        auto* a = static_cast<attachment::tAttachment*>(PtrListIter_Item(&it));
        // A null value is skipped but still advances the index, which keeps later attachments
        // paired with their own entries.
        if (a == nullptr) continue;
        // Definitions bound here are equal, so the counts agree; a longer list keeps its entries.
        if (i < count) a->entry = EntryAt(set, i);
        a->set = set;
        a->flags = temporary ? (a->flags | attachment::kAttachmentTemporary)
                             : (a->flags & ~attachment::kAttachmentTemporary);
        // Counting starts afresh, so the next settling pass runs its full length for reused
        // attachments too.
        a->settleCalls = 0;
    }
    attachments.head.value = const_cast<dc::tAttachments*>(set);
}

void AttachmentList::Destroy(bool onlyMarked) {
    PooledListNode* node = attachments.head.next;
    while (node != &attachments.head) {
        PooledListNode* next = node->next;
        auto* a = static_cast<attachment::tAttachment*>(node->value);
        // Nodes with a null value are removed only by a full destroy, since they cannot carry a
        // mark.
        if (!onlyMarked || (a != nullptr && (a->flags & attachment::kAttachmentMarkedForRemoval) != 0)) {
            PtrList_Unlink(node);
            DestroyAttachment(a);
        }
        node = next;
    }
}

bool AttachmentList::RemoveOwnedBy(const wadContext* package) {
    bool removed = false;
    PooledListNode* node = attachments.head.next;
    while (node != &attachments.head) {
        PooledListNode* next = node->next;
        auto* a = static_cast<attachment::tAttachment*>(node->value);
        // The object's own context decides, not the definition's package. Attachments without an
        // object are left alone.
        if (a != nullptr && a->object != nullptr && ObjectPackageOf(a->object) == package) {
            PtrList_Unlink(node);
            DestroyAttachment(a);
            removed = true;
        }
        node = next;
    }
    return removed;
}

bool AttachmentList::AllReady(const attachment::ActiveSets& active) {
    // Listed means equal to an active definition, not the same pointer, so a reloaded copy of a
    // set keeps its attachments.
    const bool keep = AttachmentSetDef_IsListed(Set(), active);
    bool ready = true;
    for (PtrListIter it = PtrListIter_Init(&attachments); PtrListIter_NotEnd(&it); PtrListIter_Next(&it)) {
        auto* a = static_cast<attachment::tAttachment*>(PtrListIter_Item(&it));
        // Keep or Retire is evaluated before ready is consulted, so every attachment counts this
        // call even after one has said no.
        if (a != nullptr) ready = (keep ? a->Keep() : a->Retire()) && ready;
    }
    return ready;
}

// Makes attachments of every kind in the set, not just chained weapons. The caller owns the
// returned list.
AttachmentList* goSoldier::CreateChainedWeapons(const dc::tAttachments* set, bool temporary) {
    auto* list = new AttachmentList;
    if (list == nullptr) return nullptr;
    if (!list->Create(this, set, temporary)) {
        delete list;
        return nullptr;
    }
    return list;
}

// Definitions

bool AttachmentSet_IsEquivalent(const dc::tAttachments* a, const dc::tAttachments* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    // Entries are compared in order by object name without regard to case, type, side and heap.
    // "Sword" equals "SWORD", a null name equals an empty one, and other fields do not take part.
    const uint32_t count = EntryCount(a);
    if (count != EntryCount(b)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tAttachments_tHand* x = EntryAt(a, i);
        const dc::tAttachments_tHand* y = EntryAt(b, i);
        if (x == y) continue;
        if (x == nullptr || y == nullptr) return false;
        if (strcasecmp(NameOr(x->GOName), NameOr(y->GOName)) != 0 || x->Type != y->Type ||
            x->Side != y->Side || x->Heap != y->Heap)
            return false;
    }
    return true;
}

bool AttachmentSetDef_IsListed(const dc::tAttachments* set, const attachment::ActiveSets& active) {
    // The second bound keeps the walk inside the fixed array whatever the count says.
    for (uint32_t i = 0; i < active.count && i < attachment::kActiveSetCapacity; ++i)
        if (active.entries[i].item != nullptr && AttachmentSet_IsEquivalent(set, active.entries[i].item))
            return true;
    return false;
}

// Mask sets

bool AttachmentMaskSet::Matches(uint32_t flags) const {
    // With an empty list the single mask decides; otherwise one fully contained mask is enough.
    // With masks 0x1 and 0x6, flags 0x3 match through the first, while 0x4 fails because 0x6 needs
    // both its bits.
    if (count <= 0) return (flags & mask) == mask;
    for (int32_t i = 0; i < count && i < kCapacity; ++i)
        if ((flags & masks[i]) == masks[i]) return true;
    return false;
}

// The first value added switches Matches from the single mask to the list. A full list refuses
// with false, and duplicates are accepted.
bool AttachmentMaskSet::Add(uint32_t value) {
    if (count < 0) count = 0;
    if (count >= kCapacity) return false;
    masks[count++] = value;
    return true;
}

bool AttachmentMaskSet::Remove(uint32_t value) {
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        if (masks[i] != value) continue;
        // Closes the gap and keeps the order: removing 2 from 1, 2, 4 leaves 1, 4. Only the first
        // equal value goes, and removing the last one brings the single mask back into use.
        for (int32_t j = i + 1; j < count && j < kCapacity; ++j) masks[j - 1] = masks[j];
        --count;
        return true;
    }
    return false;
}

// Per-frame steps

namespace {

/// The creature's package is current while the step runs (pushed only when it is not already).
class CreaturePackageScope {
public:
    explicit CreaturePackageScope(wadContext* package) {
        wadServer* wads = wadServer_Get();
        // The member stays null unless a push really happens, so the destructor never pops a
        // context someone else pushed.
        if (package == nullptr || wads == nullptr || wads->CurrentWad() == package) return;
        wads_ = wads;
        wads_->PushContext(package);
    }
    ~CreaturePackageScope() {
        if (wads_ != nullptr) wads_->PopContext();
    }
    CreaturePackageScope(const CreaturePackageScope&) = delete;
    CreaturePackageScope& operator=(const CreaturePackageScope&) = delete;

private:
    wadServer* wads_ = nullptr;
};

/// The creature's game-object context when the step may run.
goServerContext* RunnableContext(const goCreature* creature) {
    goServerContext* context = ObjectContextOf(creature);
    if (context == nullptr || !context->IsActive()) return nullptr;
    // A halt, whether of this context or the global one, stops only contexts marked pausable.
    if (context->pausable != 0 && (context->halted != 0 || svrHaltPausable != 0)) return nullptr;
    return context;
}

} // namespace

bool UpdateWeaponAttachSnapsInContext(goCreature* creature, float step) {
    goServerContext* context = RunnableContext(creature);
    if (context == nullptr) return false;
    CreaturePackageScope scope(OwnerPackageOf(context));
    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    return system != nullptr && system->UpdateWeaponAttachSnaps(step);
}

// The per-frame entry point for one creature: rebuilds if needed, then updates, so a build
// finished in this call is already updated in the same frame.
void goCreature_UpdateAttachments(goCreature* creature) {
    goServerContext* context = RunnableContext(creature);
    if (context == nullptr) return;
    CreaturePackageScope scope(OwnerPackageOf(context));
    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    if (system == nullptr) return;
    if ((system->flags & attachment::kAttachmentSystemBuilt) == 0) system->RebuildAttachments();
    system->UpdateThrowables(goGameObject_GetDeltaTime(creature->gameObject));
}

void AttachmentSystem_UpdateAll() {
    SoldierList_ForEach([](goSoldier* soldier, void*) { goCreature_UpdateAttachments(soldier); }, nullptr);
}

void AttachmentSystem_DropPackage(const wadContext* package) {
    // ObjectPackageOf gives null for an object without a context, so a null package would match
    // such objects and destroy their attachments.
    if (package == nullptr) return;
    // A held object of the package goes with it: its attachment must go first, for the hand's
    // destructor still reaches the object (and the package's pool frees it before the soldier).
    // A creature standing on the package's ground loses that contact with it.
    SoldierList_ForEach(
        [](goSoldier* soldier, void* user) {
            const auto* gone = static_cast<const wadContext*>(user);
            if (attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(soldier))
                system->RemoveSetsOf(gone);
            // Called for each soldier, including those without an attachment system.
            soldier->OnContextReleased(gone);
        },
        const_cast<wadContext*>(package));
}

// Held weapons

void AttachmentSystem_ForEachWeapon(void* system, void (*fn)(const goHeldWeapon&, void*), void* user) {
    if (system == nullptr) return;
    // The pointer must come from an AttachmentSystem, since a cast from void* cannot check or
    // adjust it.
    static_cast<const attachment::AttachmentSystem*>(system)->ForEach(0, [&](attachment::tAttachment* a) {
        if (a->kind == attachment::eKind::kHand) return;
        // The object passed on may be null, and a weapon name of 0 stands for an attachment
        // without an entry.
        fn(goHeldWeapon{a->object, a->modeFlags, a->entry != nullptr ? a->entry->WeaponName : 0}, user);
    });
}

const dc::tAttachments* FindAttachmentsRecord(const char* name, wadContext* package) {
    return static_cast<const dc::tAttachments*>(Wad_FindAssetByName(name, package, kAttachmentsAssetType));
}
