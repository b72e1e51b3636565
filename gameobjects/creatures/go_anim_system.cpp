/*
 * Keeps a creature's hold on the animation nodes it started and reports how far the current one
 * has played. Every node operation goes through one installed table, shared by all components, so
 * without it references stay null and progress reads 1.0. The client calls Process through the
 * field given to AttachTo, and the destructor withdraws from that field before stopping playback
 * and dropping the references.
 */
#include "gameobjects/creatures/go_anim_system.h"

#include "gameobjects/creatures/support_seams.h"

namespace {
// Borrowed, not copied: the installed table must outlive its use here.
constinit const goAnimNodeAccess* g_access = nullptr;
} // namespace

void goAnimNodeAccess_Install(const goAnimNodeAccess* access) {
    g_access = access;
}

const goAnimNodeAccess* goAnimNodeAccess_Get() {
    return g_access;
}

tAnimSystem::tAnimSystem(goSoldier* creature) : owner(creature) {
    PtrList_Init(&extras);
}

tAnimSystem::~tAnimSystem() {
    // A client handed to a newer component keeps that one.
    if (clientCallback != nullptr && *clientCallback == this) *clientCallback = nullptr;
    clientCallback = nullptr;
    // Must come before the references are dropped, since the player is reached through currentRef.
    if (g_access != nullptr && currentRef != nullptr) {
        void* node = g_access->target(currentRef);
        void* player = node != nullptr ? g_access->firstPlayer(node) : nullptr;
        if (player != nullptr) g_access->stopPlayer(player);
    }
    SetRef(&secondaryRef, nullptr);
    SetRef(&currentRef, nullptr);
    PtrList_Clear(&extras);
}

void tAnimSystem::Process(anmClient* client) {
    (void)client;
    // Counted before the body runs, so the body sees this processing included.
    ++updatesSincePlay;
    tAnimSystem_ProcessBody(this);
}

// The field's address is kept and read again in the destructor, so the field must outlive this
// component.
void tAnimSystem::AttachTo(anmClientProcessCallback** callbackField) {
    clientCallback = callbackField;
    if (callbackField != nullptr) *callbackField = this;
}

void tAnimSystem::SetRef(goCountedRef** field, void* node) {
    const goAnimNodeAccess* access = g_access;
    if (node == nullptr) {
        if (*field != nullptr && access != nullptr) access->release(*field);
        *field = nullptr;
        return;
    }
    if (access == nullptr) return; // nothing can be held without the animation layer
    // nodeRef adds a count for this call, which the last line gives back. For a new node at count
    // 1: 2 here, 3 after retain, 2 at the end, one of them the field's. For the node already held,
    // the count ends where it began.
    goCountedRef* fresh = access->nodeRef(node);
    if (fresh != *field) {
        if (*field != nullptr) access->release(*field);
        *field = fresh;
        if (fresh != nullptr) access->retain(fresh);
    }
    if (fresh != nullptr) access->release(fresh);
}

float tAnimSystem::GetMainProgress() const {
    if (g_access == nullptr || currentRef == nullptr) return 1.0f;
    void* node = g_access->target(currentRef);
    float time = 0.0f, duration = 0.0f;
    // The zero test guards the division; 0.5 into a clip of 2.0 gives 0.25. The result is not
    // clamped.
    if (node == nullptr || !g_access->playerClock(node, &time, &duration) || duration == 0.0f) return 1.0f;
    return time / duration;
}

void tAnimSystem::CaptureProgress() {
    pendingAnimation = -1;
    requestedAnimation = currentAnimation;
    previousAnimation = currentAnimation;
    // With nothing playing this stores 1.0, the clip's end, not its start.
    startFraction = GetMainProgress();
}

void tAnimSystem_Free(void* block) {
    ClassPool_Free(tAnimSystem::s_kind, block);
}

bool tAnimSystem::HasExtraState(const anmClient* client) const {
    return client != nullptr && PtrList_Find(&extras, client) != nullptr;
}
