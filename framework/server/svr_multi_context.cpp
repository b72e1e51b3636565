/*
 * Keeps a server's contexts in structures that must agree: a slot table that turns a client's
 * owner index into its context, an active array that drives the update, and an inactive array for
 * the rest. Creation appends a context to the inactive array and then gives it a slot; activation
 * and deactivation move it between the arrays, and release frees the slot before the object is
 * deleted. Outside a busy period or an immediate scope, activations and deactivations go to the
 * request queue, which Update flushes before it walks the active contexts. The current-context
 * stack decides where new clients are created, so pushes and pops must pair up.
 */
#include "framework/server/svr_multi_context.h"

#include "core/memory/global_operators.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"

#include <bitset>
#include <new>

int32_t svrContextArray::IndexOf(const svrContextBase* context) const {
    // Only the first count entries are meaningful: the server's constructor sets the counts and
    // leaves the entries themselves unset.
    for (int32_t i = 0; i < count; ++i)
        if (entries[i] == context) return i;
    return -1;
}

bool svrContextArray::Append(svrContextBase* context) {
    if (count >= kCapacity) return false;
    entries[count++] = context;
    return true;
}

// Needs 0 <= i < count; an empty array would read entries[-1]. Removing entry 0 of {A, B, C} gives
// {C, B}, so order is not kept and a loop that removes while walking must look at index i again.
// When i is the last entry it is copied onto itself and then cleared.
void svrContextArray::RemoveAt(int32_t i) {
    entries[i] = entries[count - 1];
    entries[--count] = nullptr;
}

bool svrContextArray::Remove(const svrContextBase* context) {
    int32_t i = IndexOf(context);
    if (i < 0) return false;
    RemoveAt(i);
    return true;
}

svrMultiContext::svrMultiContext(int32_t id) : serverId(id) {
    activeContexts.count = 0;
    inactiveContexts.count = 0;
    // Chains the free slots: slot 1 holds 2, slot 2 holds 3, and slot 799 holds 800, which
    // InitContext reads as the end of the chain because it is not below kSlotCount.
    for (int32_t i = 0; i < kSlotCount; ++i) contextSlots[i] = static_cast<uint64_t>(i + 1);
    for (svrContextBase*& entry : contextStack) entry = nullptr;
}

svrMultiContext::~svrMultiContext() {
    // The entry is cleared only while it still names this server, so a server that registered
    // later under the same id stays reachable. An id outside the table looks up as null and is
    // therefore not used as an index.
    if (svrGetServer(static_cast<uint32_t>(serverId)) == this) svrServerTable[serverId] = nullptr;
}

void svrMultiContext::Register() {
    if (serverId < kSvrFirstServerId || serverId > kSvrLastServerId) {
        tb::DebugPrintf("svrMultiContext: server id %d is outside the server table\n", serverId);
        TB_ASSERT(false, "server id %d outside 1..23", serverId);
        return;
    }
    // Replaces whatever server held this id before, without a check.
    svrServerTable[serverId] = this;
}

svrContextBase* svrMultiContext::ContextAtSlot(uint32_t index) const {
    // Index 0 doubles as "no owning context" in ownerIndex, which is why it yields null here and
    // why slot 0 stays out of the free chain.
    if (index == 0 || index >= static_cast<uint32_t>(kSlotCount)) return nullptr;
    const uint64_t entry = contextSlots[index];
    // A free entry holds the index of the next free one, which is never an address.
    return entry > static_cast<uint64_t>(kSlotCount) ? reinterpret_cast<svrContextBase*>(entry) : nullptr;
}

// Current contexts

svrContextBase* svrMultiContext::GetCurrentContext() {
    return contextStackTop >= 0 ? contextStack[contextStackTop] : nullptr;
}

void svrMultiContext::PushContext(svrContextBase* context) {
    if (contextStackTop + 1 >= kStackDepth) {
        tb::DebugPrintf("svrMultiContext: server %d pushed more than %d current contexts\n", serverId,
                        kStackDepth);
        TB_ASSERT(false, "context stack of server %d full", serverId);
        // The caller will still pop, so the refusal is counted. If the 33rd push is refused, the
        // next PopContext only takes the refusal back and returns null, and the one after it
        // returns the 32nd context.
        ++refusedPushes_;
        return;
    }
    // A null context may be pushed too: Update does so on the package server for a context without
    // a package, and GetCurrentContext then answers null until the pop.
    contextStack[++contextStackTop] = context;
}

svrContextBase* svrMultiContext::PopContext() {
    if (refusedPushes_ > 0) {
        --refusedPushes_;
        return nullptr;
    }
    if (contextStackTop < 0) return nullptr;
    svrContextBase* top = contextStack[contextStackTop];
    contextStack[contextStackTop--] = nullptr;
    return top;
}

// Creation

svrClient* svrMultiContext::Create(const svrClientParm* parm, void* owner) {
    if (parm == nullptr) return nullptr;
    if (parm->IsContext()) {
        svrContextBase* context = NewContext(static_cast<const svrMultiClientParm*>(parm), owner);
        if (context == nullptr) {
            tb::DebugPrintf("svrMultiContext: server %d made no context\n", serverId);
            return nullptr;
        }
        // The context is in neither array yet, so an earlier MarkContextsBusy has missed it and
        // the busy state has to be copied by hand.
        context->serverBusy = Busy() ? 1 : 0;
        // The context is listed before its children are made. With 799 contexts already inactive,
        // the 800th still fits the array and is then turned down by the slot check in InitContext.
        // Either failure takes the same way out, where Remove does nothing if the append was what
        // failed.
        if (!inactiveContexts.Append(context) || !InitContext(context, owner)) {
            inactiveContexts.Remove(context);
            DeleteContext(context);
            return nullptr;
        }
        return context;
    }
    svrContextBase* current = GetCurrentContext();
    if (current == nullptr) {
        tb::DebugPrintf("svrMultiContext: a client of server %d needs a current context\n", serverId);
        return nullptr;
    }
    // A parm that is not a context makes a client, which belongs to whichever context is on top of
    // this server's stack.
    return current->AddClientToContext(parm, owner);
}

bool svrMultiContext::InitContext(svrContextBase* context, void* owner) {
    if (freeSlotHead == 0 || freeSlotHead >= kSlotCount) {
        tb::DebugPrintf("svrMultiContext: all %d context slots of server %d are in use\n", kSlotCount - 1,
                        serverId);
        TB_ASSERT(false, "context slots of server %d exhausted", serverId);
        return false;
    }
    const uint16_t index = freeSlotHead;
    // Takes the head of the free chain. In a new server the first context gets slot 1 and the head
    // becomes 2, the number slot 1 held. The link must be read before the next line overwrites it
    // with the context's address.
    freeSlotHead = static_cast<uint16_t>(contextSlots[index]);
    contextSlots[index] = reinterpret_cast<uint64_t>(context);
    context->slotIndex = index;

    svrServerBase* wad = svrGetServer(kSvrWadServerId);
    // Remembers the package that is current at creation; Update makes it current again around this
    // context's update when kSvrFlagSwitchPackage is set.
    context->ownerPackage = wad != nullptr ? wad->GetCurrentContext() : nullptr;
    // 0 marks the object as a context rather than a client of one: Activate, Deactivate and
    // Destroy branch on it.
    context->ownerIndex = 0;

    const svrMultiClientParm* contextParm = context->parm;
    if (contextParm == nullptr || contextParm->children == nullptr) return true;

    // Children that are clients of this same server find their context through GetCurrentContext,
    // so the new context must be on top while the list is walked.
    PushContext(context);
    const PooledListNode* head = contextParm->children;
    // The list is circular and its head carries no parm: the walk starts after the head and ends
    // on coming back to it. A child that cannot be made is skipped and does not fail the context.
    for (const PooledListNode* node = head->next; node != head; node = node->next) {
        const auto* child = static_cast<const svrClientParm*>(node->value);
        if (child == nullptr) continue;
        svrServerBase* childServer = svrGetServer(child->ServerId());
        if (childServer == nullptr) {
            tb::DebugPrintf("svrMultiContext: a child parm names server %u, which does not exist\n",
                            child->ServerId());
            continue;
        }
        svrClient* created = childServer->Create(child, owner);
        if (created == nullptr) continue;
        if (!child->IsContext()) {
            // Runs at once or is queued, depending on the state of the child's server and not of
            // this one. Child contexts are not activated here; OnContextActivate handles the
            // components together with their owner.
            childServer->Activate(created);
            continue;
        }
        auto* component = static_cast<svrContextBase*>(created);
        if (svrAddComponent(&context->componentBlocks, component)) component->componentOwner = context;
        // Later children of that server are created in it; PopComponentContexts undoes this.
        if (component->ServerId() != static_cast<uint8_t>(serverId)) childServer->PushContext(component);
    }
    // Balances the push above even if that push was refused, because PopContext then only takes
    // back the refusal.
    PopContext();
    return true;
}

// A context parm needs no current context, as its memory comes from the pool set on top or, when
// there is no set or its blocks are too small, from the global heap. Other parms are made by the
// current context, so without one the result is null.
svrClientParm* svrMultiContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (record == nullptr) return nullptr;
    if (record->IsContext()) {
        void* memory = nullptr;
        svrParmPoolSet* set = svrCurrentParmPool();
        if (set != nullptr && set->parmPool != nullptr &&
            set->parmPool->blockSize >= sizeof(svrMultiClientParm))
            memory = Mem_PoolAlloc(set->parmPool);
        else
            memory = Mem_GlobalAlloc(sizeof(svrMultiClientParm), 16);
        if (memory == nullptr) return nullptr;
        auto* contextParm = new (memory) svrMultiClientParm;
        contextParm->typeWord = record->typeWord | kSvrContextBit | kSvrDataComponentBit;
        return contextParm;
    }
    svrContextBase* current = GetCurrentContext();
    if (current == nullptr) {
        tb::DebugPrintf("svrMultiContext: a client parm of server %d needs a current context\n", serverId);
        return nullptr;
    }
    return current->CreateClientParm(chunkHeader, record);
}

void svrMultiContext::ReleaseClientParm(const void* chunkHeader, svrClientParm* parm) {
    // Context parms did not come from a context, so they are not handed to one here; without a
    // current context nothing is released either.
    if (parm == nullptr || parm->IsContext()) return;
    if (svrContextBase* current = GetCurrentContext()) current->ReleaseClientParm(chunkHeader, parm);
}

// Life cycle

svrContextBase* svrMultiContext::OwnerContext(const svrClient* object) const {
    svrContextBase* owner = ContextAtSlot(object->ownerIndex);
    if (owner == nullptr)
        tb::DebugPrintf("svrMultiContext: server %d has no context in slot %u\n", serverId,
                        object->ownerIndex);
    return owner;
}

bool svrMultiContext::Activate(svrClient* object) {
    // When queued, true means only that the request was passed on. The flush calls this method
    // again with the server busy, which is what leads it past this test to the real work.
    if (svrImmediateDepth <= 0 && !Busy()) {
        QueueActivate(object);
        return true;
    }
    if (object->ownerIndex != 0) {
        svrContextBase* owner = OwnerContext(object);
        return owner != nullptr && owner->ActivateClient(static_cast<svrClientList*>(object));
    }
    if (!object->IsContext()) return false;
    auto* context = static_cast<svrContextBase*>(object);
    // Must come before the moves below: it returns false for a context that is already active,
    // which would otherwise be entered in the active array a second time.
    if (!OnContextActivate(context)) return false;
    inactiveContexts.Remove(context);
    activeContexts.Append(context);
    ++activeContextTotal;
    context->stateFlags |= kSvrStateActive;
    return true;
}

bool svrMultiContext::Deactivate(svrClient* object) {
    if (svrImmediateDepth <= 0 && !Busy()) {
        QueueDeactivate(object);
        return true;
    }
    if (object->ownerIndex != 0) {
        svrContextBase* owner = OwnerContext(object);
        return owner != nullptr && owner->DeactivateClient(static_cast<svrClientList*>(object));
    }
    if (!object->IsContext()) return false;
    auto* context = static_cast<svrContextBase*>(object);
    if (context->IsActive()) {
        // False means that other activations still hold the context, so it stays in the active
        // array and the request counts as refused.
        if (!OnContextDeactivate(context)) return false;
        activeContexts.Remove(context);
        inactiveContexts.Append(context);
        --activeContextTotal;
        context->stateFlags &= ~kSvrStateActive;
    }
    // Completes a destroy in one go: the request queue sends the destroy of an active object here
    // first, and the pending kind tells that deletion must follow. After Destroy the context may
    // be gone, so it must not be touched again. Another pending kind is cancelled, as it was meant
    // for the state just left.
    if (context->PendingRequest() == kSvrRequestDestroy)
        Destroy(context);
    else if (context->PendingRequest() != kSvrRequestNone)
        CancelRequest(context);
    return true;
}

// Unlike Activate and Deactivate this does not queue, so the object may be freed when the call
// returns. Callers that still need it use QueueDestroy.
bool svrMultiContext::Destroy(svrClient* object) {
    if (object->ownerIndex != 0) {
        svrContextBase* owner = ContextAtSlot(object->ownerIndex);
        if (owner == nullptr) return false;
        return owner->RemoveClient(static_cast<svrClientList*>(object));
    }
    if (!object->IsContext()) return false;
    auto* context = static_cast<svrContextBase*>(object);
    if (context->IsActive()) {
        tb::DebugPrintf("svrMultiContext: server %d cannot destroy an active context\n", serverId);
        return false;
    }
    // False while other uses remain: the context then stays in the inactive array with one use
    // less.
    if (!ReleaseContext(context)) return false;
    inactiveContexts.Remove(context);
    DeleteContext(context);
    return true;
}

bool svrMultiContext::OnContextActivate(svrContextBase* context) {
    // Counted even when the context is already active, so two activations need two deactivations
    // before OnContextDeactivate lets it go.
    ++context->activationCount;
    if (context->IsActive()) return false;
    // Saved and put back instead of cleared, because activations nest: a component activated on
    // behalf of a package must leave the flag at 1 for the components after it. Servers other than
    // the package server do not change its value.
    const uint8_t saved = svrActivatingPackage;
    if (serverId == kSvrWadServerId) svrActivatingPackage = 1;
    context->ActivateComponents();
    svrActivatingPackage = saved;
    return true;
}

bool svrMultiContext::OnContextDeactivate(svrContextBase* context) {
    if (context->activationCount > 0) --context->activationCount;
    if (context->activationCount > 0) {
        // A destroy that meets a remaining activation gives up its use together with its
        // activation. With activationCount 2 and useCount 2, the call leaves 1 and 1 and returns
        // false, so the context lives on for its other holder.
        if (context->PendingRequest() == kSvrRequestDestroy && context->useCount > 0) --context->useCount;
        return false;
    }
    context->DeactivateComponents();
    return true;
}

bool svrMultiContext::ReleaseContext(svrContextBase* context) {
    // A count that is already 0 is not taken below it and passes as the last use.
    if (context->useCount > 0) --context->useCount;
    if (context->useCount != 0) return false;
    // The queue holds a bare pointer, so a waiting request has to go before the caller deletes the
    // context.
    if (context->PendingRequest() != kSvrRequestNone) CancelRequest(context);
    context->Shutdown();
    context->DestroyComponents();
    if (context->componentOwner != nullptr) {
        // Takes the context out of its owner's component list, which would otherwise keep a
        // pointer to a deleted object.
        svrRemoveComponent(&context->componentOwner->componentBlocks, context);
        context->componentOwner = nullptr;
    }
    // Only the top of the stack is checked; a context further down is not removed, so the pushes
    // above it must be popped before the release.
    if (contextStackTop >= 0 && contextStack[contextStackTop] == context) PopContext();
    const uint16_t index = context->slotIndex;
    // Given back late, so that clients can still be resolved to their context while Shutdown and
    // DestroyComponents run. The slot becomes the new head and is reused first: with head 4,
    // releasing slot 2 stores 4 in it and makes the head 2. The comparison keeps a slot that no
    // longer holds this context from entering the chain.
    if (ContextAtSlot(index) == context) {
        contextSlots[index] = freeSlotHead;
        freeSlotHead = index;
    }
    context->slotIndex = kSvrNoIndex;
    return true;
}

// Goes through the active contexts first, then gives each inactive one a single release. An active
// context with activationCount 1 and useCount 2 loses one use in the first loop and moves to the
// inactive array, and the second loop takes the last use and deletes it. Contexts with more uses
// or activations can remain.
void svrMultiContext::DestroyAllContexts() {
    int32_t i = 0;
    while (i < activeContexts.count) {
        svrContextBase* context = activeContexts.entries[i];
        // Sets the pending kind that OnContextDeactivate looks at when it decides whether a use
        // goes along with the activation.
        QueueDestroy(context);
        if (!OnContextDeactivate(context)) {
            ++i;
            continue;
        }
        if (context->PendingRequest() == kSvrRequestDestroy && ReleaseContext(context)) {
            activeContexts.Remove(context);
            --activeContextTotal;
            DeleteContext(context);
        } else {
            // Uses remain, so the context is only deactivated. Its destroy request is cancelled
            // below, or a later flush would run it and take another use.
            activeContexts.Remove(context);
            inactiveContexts.Append(context);
            --activeContextTotal;
            context->stateFlags &= ~kSvrStateActive;
            if (context->PendingRequest() != kSvrRequestNone) CancelRequest(context);
        }
        // The removal put another context in this place, and deactivating or destroying components
        // may have changed the array as well, so the index cannot be trusted.
        i = 0;
    }
    // Each inactive context is released once. A release may destroy other contexts of this
    // server (its components) and so reorder the array: after one, the scan starts again and
    // passes over the contexts that refused.
    std::bitset<kSlotCount> refused;
    i = 0;
    while (i < inactiveContexts.count) {
        svrContextBase* context = inactiveContexts.entries[i];
        const uint16_t slot = context->slotIndex;
        if (slot < kSlotCount && refused.test(slot)) {
            ++i;
            continue;
        }
        if (ReleaseContext(context)) {
            inactiveContexts.Remove(context);
            DeleteContext(context);
            i = 0;
        } else {
            if (slot < kSlotCount) refused.set(slot);
            ++i;
        }
    }
}

// Works through the owner slot: the client leaves the inactive list of its old context, joins that
// of the current one and takes over its slot index. A client that was active is deactivated before
// and activated again after, so it is in an inactive list whenever it is relinked.
void svrMultiContext::MoveClientToCurrent(svrClient* object) {
    svrContextBase* from = ContextAtSlot(object->ownerIndex);
    svrContextBase* to = GetCurrentContext();
    if (from == nullptr || to == nullptr) {
        tb::DebugPrintf("svrMultiContext: server %d moves a client without %s context\n", serverId,
                        from == nullptr ? "an owning" : "a current");
        return;
    }
    if (from == to) return;
    auto* client = static_cast<svrClientList*>(object);
    // The deactivation and activation happen now, or the client would be unlinked from a list it
    // is not in.
    svrImmediateScope immediate;
    const bool wasActive = client->IsActive();
    if (wasActive && (!from->DeactivateClient(client) || client->IsActive())) {
        tb::DebugPrintf("svrMultiContext: server %d could not deactivate a client to move it\n", serverId);
        return;
    }
    // A client still being attached is in no list yet: the unlink would cut its context's list
    // and the attach would then link it a second time.
    if (client->prev == nullptr && from->inactive.head != client) {
        tb::DebugPrintf("svrMultiContext: server %d refuses to move a client that is in no list of its "
                        "context (still being made)\n",
                        serverId);
        return;
    }
    from->inactive.Unlink(client);
    to->inactive.PushBack(client);
    // Must precede the activation, since the owner index is how a client is resolved to its
    // context from here on.
    client->ownerIndex = to->slotIndex;
    if (wasActive) to->ActivateClient(client);
}

// Requests

void svrMultiContext::QueueActivate(svrClient* object) {
    requestQueue.Queue(object, kSvrRequestActivate);
}

void svrMultiContext::QueueDeactivate(svrClient* object) {
    requestQueue.Queue(object, kSvrRequestDeactivate);
}

void svrMultiContext::QueueDestroy(svrClient* object) {
    requestQueue.Queue(object, kSvrRequestDestroy);
}

uint8_t svrMultiContext::CancelRequest(svrClient* object) {
    return requestQueue.Cancel(object);
}

void svrMultiContext::MarkContextsBusy(uint8_t busy) {
    // Counts read once: a byte store may alias anything, and would reload them per context.
    for (svrContextArray* array : {&activeContexts, &inactiveContexts}) {
        svrContextBase* const* entries = array->entries;
        const int32_t count = array->count;
        for (int32_t i = 0; i < count; ++i) entries[i]->serverBusy = busy;
    }
}

void svrMultiContext::EnterBusy() {
    ++busyDepth_;
    // In a new server the flag is already set while the depth is 0. The first update therefore
    // changes nothing here, and its LeaveBusy brings the depth from 1 back to 0 and ends the
    // start-up period.
    if (Busy()) return; // every context already mirrors it: contexts made meanwhile take the bit
    flags |= kSvrFlagBusy;
    MarkContextsBusy(1);
}

void svrMultiContext::LeaveBusy() {
    // The outermost update or flush ends the busy time, the constructor's included.
    if (--busyDepth_ > 0) return;
    flags &= ~kSvrFlagBusy;
    MarkContextsBusy(0);
}

// Inside Update the depth goes from 1 to 2 and back to 1, so the server stays busy for the context
// updates that follow. Called on its own, it ends the busy period on return, even when the queue
// is disabled.
void svrMultiContext::FlushRequests() {
    EnterBusy();
    if (requestQueue.Enabled()) requestQueue.Flush(this);
    LeaveBusy();
}

void svrMultiContext::ClearBusy() {
    flags &= ~kSvrFlagBusy;
    MarkContextsBusy(0);
}

// Update and pause

namespace {
/// Halted or paused pausable work, or nothing active to update.
inline bool SkipsUpdate(const svrContextBase* context) {
    // The global halt reaches pausable contexts only; others ignore both flags.
    if (context->pausable && (context->halted || svrHaltPausable)) return true;
    return context->activeClientCount == 0;
}
} // namespace

void svrMultiContext::Update(void* updateArg) {
    EnterBusy();
    flags |= kSvrFlagUpdating;

    const bool switchPackage = (flags & kSvrFlagSwitchPackage) != 0;
    svrServerBase* wad = switchPackage ? svrGetServer(kSvrWadServerId) : nullptr;
    svrContextBase* currentPackage = wad != nullptr ? wad->GetCurrentContext() : nullptr;
    bool pushedPackage = false;

    FlushRequests();

    // The count is read again each turn: an update may add or remove contexts.
    if (!switchPackage) {
        for (int32_t i = 0; i < activeContexts.count; ++i) {
            svrContextBase* context = activeContexts.entries[i];
            if (!SkipsUpdate(context)) context->UpdateClients(updateArg);
        }
    } else {
        for (int32_t i = 0; i < activeContexts.count; ++i) {
            svrContextBase* context = activeContexts.entries[i];
            if (SkipsUpdate(context)) continue;
            bool pushedSelf = false;
            // At most one package pushed by this loop is on the package server's stack. With C
            // current and contexts of packages A, A and B, A is pushed once, then popped for B,
            // and the pop after the loop brings C back. Neighbours of the same package cost no
            // switch.
            if (wad != nullptr && context->ownerPackage != currentPackage) {
                if (pushedPackage) wad->PopContext();
                wad->PushContext(context->ownerPackage);
                currentPackage = context->ownerPackage;
                pushedPackage = true;
            }
            // Clients made during the update go to the current context, so this context has to be
            // on top. The pop happens only if the push did, which leaves an entry of the caller in
            // place.
            if (GetCurrentContext() != context) {
                PushContext(context);
                pushedSelf = true;
            }
            context->UpdateClients(updateArg);
            if (pushedSelf) PopContext();
        }
    }
    if (pushedPackage) wad->PopContext();

    flags &= ~kSvrFlagUpdating;
    LeaveBusy();
}

void svrMultiContext::PauseContexts() {
    for (svrContextArray* array : {&activeContexts, &inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i) {
            svrContextBase* context = array->entries[i];
            // Contexts flagged runsWhilePaused are released by a pause instead of halted. Contexts
            // that are not pausable are left alone.
            if (context->pausable) context->halted = context->runsWhilePaused ? 0 : 1;
        }
}

void svrMultiContext::ResumeContexts() {
    for (svrContextArray* array : {&activeContexts, &inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i) {
            svrContextBase* context = array->entries[i];
            // The reverse of the pause: ordinary contexts get 0 and run again, while those flagged
            // runsWhilePaused get the flag's value and, if pausable, are skipped until the next
            // pause.
            context->halted = context->runsWhilePaused;
        }
}

uint32_t svrMultiContext::CountActiveClients() const {
    uint32_t total = 0;
    for (int32_t i = 0; i < activeContexts.count; ++i) total += activeContexts.entries[i]->activeClientCount;
    return total;
}
