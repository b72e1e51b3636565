/*
 * Creates and destroys screen UI elements and keeps the two global collections they can belong to.
 * The shown list is threaded through the elements themselves, so showing needs no memory, while
 * the registry takes a pooled node and can fail. Destroy leaves both before freeing the record,
 * since either would otherwise keep a dangling pointer.
 */
#include "ui/ui_element.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"

#include <algorithm>
#include <new>

namespace {

int32_t g_live = 0;
UiElement* g_shownFirst = nullptr;
UiElement* g_shownLast = nullptr;
// Starts as an empty ring without a pool; Register initialises it on first use.
PooledListHead g_registry{&g_registry, &g_registry, nullptr};

void FreeIfPresent(void* buffer) {
    if (buffer != nullptr) Mem_Free(buffer);
}

} // namespace

UiElement* UiElement::Allocate() {
    void* block = Mem_HeapAlloc(Mem_GetCurrentHeap(), sizeof(UiElement), 16);
    if (block == nullptr) return nullptr;
    auto* e = new (block) UiElement{};
    PooledList::InitList(&e->lists[0]);
    PooledList::InitList(&e->lists[1]);
    e->transform = Mat44_Identity();
    ++g_live;
    return e;
}

// Neither unlinks the element nor frees its buffers; use Destroy for an element that is shown,
// registered or owns buffers.
void UiElement::Free(UiElement* element) {
    if (element == nullptr) return;
    --g_live;
    Mem_Free(element);
}

void UiElement::Destroy(UiElement* element) {
    if (element == nullptr) return;
    element->SetShown(false);
    element->ReleaseContent();
    // The glyph buffer may be borrowed, so it is freed only with the ownership flag, and to the
    // root heap.
    if (element->glyphBuffer != nullptr && (element->flags & kOwnsGlyphs) != 0)
        Mem_HeapFree(Mem_GetRootHeap(), element->glyphBuffer);
    FreeIfPresent(element->textBuffer);
    for (const BufferGroup& g : element->groups) {
        FreeIfPresent(g.single);
        for (void* b : g.buffers) FreeIfPresent(b);
    }
    Free(element);
}

void UiElement::SetShown(bool shown) {
    // Ignoring an unchanged state prevents linking an element twice or unlinking it when it is not
    // on the list.
    if (shown == IsShown()) return;
    if (shown) {
        flags |= kRefreshWanted;
        shownPrev = g_shownLast;
        shownNext = nullptr;
        (g_shownLast != nullptr ? g_shownLast->shownNext : g_shownFirst) = this;
        g_shownLast = this;
        flags |= kShown;
    } else {
        (shownPrev != nullptr ? shownPrev->shownNext : g_shownFirst) = shownNext;
        (shownNext != nullptr ? shownNext->shownPrev : g_shownLast) = shownPrev;
        shownNext = shownPrev = nullptr;
        flags &= uint16_t(~kShown);
    }
}

void UiElement::ReleaseContent() {
    // Runs for unregistered elements too; the second list is not touched.
    PooledList::FreeAll(&lists[0]);
    if ((flags & kRegistered) == 0) return;
    if (PooledListNode* node = PooledList::Find(&g_registry, this)) PooledList::Unlink(&g_registry, node);
    flags &= uint16_t(~kRegistered);
}

bool UiElement::Register() {
    if ((flags & kRegistered) != 0) return true;
    if (g_registry.value == nullptr) PooledList::InitList(&g_registry);
    if (!PooledList::PushBack(&g_registry, this)) return false;
    flags |= kRegistered;
    return true;
}

bool UiElement::ListsEmpty() const {
    return lists[0].next == &lists[0] && lists[1].next == &lists[1];
}

int32_t UiElement::SetLayer(int32_t n) {
    layer = std::clamp(n, 0, 15);
    return layer;
}

int32_t UiElement_LiveCount() {
    return g_live;
}
UiElement* UiElement_FirstShown() {
    return g_shownFirst;
}
const PooledListHead* UiElement_Registry() {
    return &g_registry;
}
