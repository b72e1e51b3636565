/*
 * Collects small renderer helpers that mostly stand alone. Camera view records are created, linked
 * into the one static list and found again by their data pointer; unlinking and freeing are
 * separate steps. The character-effects part searches the loaded packages for two settings assets
 * and keeps the last results in globals, which the plain getters return without searching.
 */
#include "render/ren/views/ren_helpers.h"

#include "core/memory/global_operators.h"
#include "core/memory/pooled_list.h"
#include "gameobjects/go_transform.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <new>

namespace {

constinit const void* g_characterFxGlobals = nullptr;
constinit const void* g_characterFxNeighbors = nullptr;
constinit bool g_characterFxEnabled = false;

constexpr int32_t kCharacterFxGlobalsType = 280;
constexpr int32_t kCharacterFxNeighborsType = 284;

// Searches the active contexts before the inactive ones and returns the first hit, so an asset in
// an active package hides one of the same name and type in an inactive package.
const void* FindInAnyPackage(const char* name, int32_t type) {
    wadServer* server = wadServer_Get();
    if (server == nullptr) return nullptr;
    for (const svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (const void* asset =
                    Wad_FindAssetByName(name, static_cast<wadContext*>(array->entries[i]), type))
                return asset;
    return nullptr;
}

} // namespace

renCameraView* renCameraView_Create() {
    void* memory = Mem_GlobalAlloc(sizeof(renCameraView), 16);
    if (memory == nullptr) return nullptr;
    renCameraView* view = new (memory) renCameraView{};
    // Each empty chain points at its own head inside the record, so a record copied or moved to
    // another address would still link to the old one.
    for (renFXLink& head : view->postEffects) head = {&head, &head};
    return view;
}

// Only frees the block. A record still in a list has to go through Remove first, or its neighbours
// keep pointing at freed memory.
void renCameraView_Destroy(renCameraView* view) {
    Mem_GlobalFree(view);
}

void renCameraView_SetFlags(renCameraView* view, uint32_t flags) {
    view->flags = flags;
    // The tests run in order of precedence: flags 0xA carry bits 1 and 3 and give the screen kind,
    // because bit 1 is tested before bit 3.
    if ((flags & 0x5u) != 0)
        view->kind = kRenCameraViewMain;
    else if ((flags & 0x2u) != 0)
        view->kind = kRenCameraViewScreen;
    else if ((flags & 0x8u) != 0)
        view->kind = kRenCameraViewOverlay;
    else
        view->kind = kRenCameraViewMain;
}

bool renCameraView_IsScreenOrOverlay(const renCameraView* view) {
    return (view->flags & 0xAu) != 0;
}

bool renCameraView_HasViewBits(const renCameraView* view) {
    return (view->flags & 0xEu) != 0;
}

void renCameraViewList::Reset() {
    sentinel_.next = &sentinel_;
    sentinel_.prev = &sentinel_;
}

void renCameraViewList::PushFront(renCameraView* view) {
    view->prev = &sentinel_;
    view->next = sentinel_.next;
    // The old first record is relinked before sentinel_.next is overwritten. In an empty list that
    // record is the sentinel itself, so its prev becomes the new view too. The view must not be
    // linked already.
    sentinel_.next->prev = view;
    sentinel_.next = view;
}

void renCameraViewList::Remove(renCameraView* view) {
    // A null next marks an unlinked record, so removing one twice, or one fresh from
    // renCameraView_Create, does nothing.
    if (view == &sentinel_ || view->next == nullptr) return;
    view->prev->next = view->next;
    view->next->prev = view->prev;
    view->next = nullptr;
    view->prev = nullptr;
}

renCameraView* renCameraViewList::Find(const void* data) {
    for (renCameraView* view = Begin(); view != End(); view = Next(view))
        if (view->data == data) return view;
    return nullptr;
}

renCameraViewList& renCameraViews() {
    static renCameraViewList list;
    return list;
}

PooledListNode* NodeList_PushFront(PooledListNode* head, void* data) {
    PooledListNode* node = PooledList::NewNode();
    if (node == nullptr) return nullptr;
    node->value = data;
    node->prev = head;
    node->next = head->next;
    head->next->prev = node;
    head->next = node;
    return node;
}

void NodeList_Remove(PooledListNode* head, PooledListNode* node) {
    PooledList::Unlink(head, node);
}

void NodeList_FreeAll(PooledListNode* head) {
    PooledList::FreeAll(head);
}

void renTransform_SetTranslation(goTransform* transform, Vec4 translation) {
    // Replaces the whole fourth row, w included, so the caller has to supply a fitting w.
    transform->local.r[3] = translation;
    TransformGeneration_Advance();
    transform->node.MarkChanged();
}

void renTransformNode_SetTranslation(goTransformNode* node, Vec4 translation) {
    node->local.r[3] = translation;
    TransformGeneration_Advance();
    node->MarkChanged();
}

const void* renCharacterFx_FindGlobals() {
    return FindInAnyPackage("CharacterFX_Globals", kCharacterFxGlobalsType);
}

const void* renCharacterFx_FindNeighbors() {
    return FindInAnyPackage("CharacterFX_Neighbors", kCharacterFxNeighborsType);
}

bool renCharacterFx_CacheGlobals() {
    // The result is stored even when it is null, so a failed search drops the pointer cached
    // before.
    g_characterFxGlobals = renCharacterFx_FindGlobals();
    return g_characterFxGlobals != nullptr;
}

bool renCharacterFx_CacheNeighbors() {
    g_characterFxNeighbors = renCharacterFx_FindNeighbors();
    return g_characterFxNeighbors != nullptr;
}

const void* renCharacterFx_Globals() {
    return g_characterFxGlobals;
}

const void* renCharacterFx_Neighbors() {
    return g_characterFxNeighbors;
}

void renCharacterFx_Enable() {
    g_characterFxEnabled = true;
}

bool renCharacterFx_Enabled() {
    return g_characterFxEnabled;
}

bool renIsPermanentPackage(const wadContext* package) {
    return package != nullptr && wadIsPermanentName(package->name);
}

bool renIsLevelResourcePackage(const wadContext* package) {
    return package != nullptr && wadIsLevelResourceName(package->name);
}
