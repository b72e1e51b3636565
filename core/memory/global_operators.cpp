/*
 * Replaces the global new and delete operators and routes them through Mem_GlobalAlloc and
 * Mem_GlobalFree. Allocation uses the calling thread's current heap, or the run-time library when
 * the heaps are not up or no heap is current. Freeing looks up the owner by address, so a block
 * may be released while another heap is current. The throwing forms add the new-handler loop, and
 * the array deletes clear sanitizer marks first. Under ThreadSanitizer the operators are left out,
 * but the two Mem_ functions remain.
 */
#include "core/memory/global_operators.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_tag.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WYRM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Both tests may hold in one build; repeating an identical macro definition is allowed.
#define WYRM_ASAN 1
#endif
#ifdef WYRM_ASAN
#include <sanitizer/asan_interface.h>
#endif

// ThreadSanitizer's run time defines the global operators itself: under it they stay its own.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WYRM_RUNTIME_OWNS_NEW 1
#endif
#endif

// A plain const at namespace scope has internal linkage; extern makes the name visible to the
// linker.
extern "C" const int Mem_GlobalOperatorsLinked = 1;

namespace {

constexpr size_t kDefaultAlignment = 16;

void* SystemAlloc(size_t size, size_t alignment) {
    if (alignment < kDefaultAlignment) alignment = kDefaultAlignment;
    // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at 16 become 32.
    // The mask works only for powers of two.
    size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    // A size near the top of the range wraps to a small number when rounded, and is refused here.
    if (rounded < size) return nullptr;
    return std::aligned_alloc(alignment, rounded);
}

#ifndef WYRM_RUNTIME_OWNS_NEW
// Follows the standard protocol: the handler may free memory, install another handler or throw, so
// it is fetched again on each round.
void* AllocOrThrow(size_t size, size_t alignment) {
    for (;;) {
        if (void* p = Mem_GlobalAlloc(size, alignment)) return p;
        std::new_handler handler = std::get_new_handler();
        // Mem_GlobalAlloc refuses such a size every time, so calling the handler and trying again
        // could not help.
        if (handler == nullptr || size > UINT32_MAX) throw std::bad_alloc();
        handler();
    }
}
#endif

#ifndef WYRM_RUNTIME_OWNS_NEW
// AddressSanitizer marks the count a new[] of a type with a destructor keeps in front of its
// elements; its own free would clear the mark, but the heaps hand the block on as it is, and
// the next object placed there would fault on writing its first word. The count sits within
// the first max(16, alignment) bytes.
void FreeArray(void* pointer, size_t alignment) {
#ifdef WYRM_ASAN
    if (pointer != nullptr)
        ASAN_UNPOISON_MEMORY_REGION(pointer, alignment > kDefaultAlignment ? alignment : kDefaultAlignment);
#else
    (void)alignment;
#endif
    Mem_GlobalFree(pointer);
}
#endif

} // namespace

void* Mem_GlobalAlloc(size_t size, size_t alignment) {
    // Even a zero-byte new must return a non-null pointer, so one byte is requested.
    if (size == 0) size = 1;
    if (alignment < kDefaultAlignment) alignment = kDefaultAlignment;
    // The heaps count sizes and alignments in 32 bits: a larger request must not wrap.
    if (size > UINT32_MAX || alignment > UINT32_MAX) return nullptr;
    if (Mem_HeapsUp()) {
        // When the current heap fails, its null is returned as it is; the run-time library is not
        // tried as a second source.
        if (HeapZone* zone = Mem_GetCurrentHeap())
            return Mem_HeapAlloc(zone, static_cast<uint32_t>(size), static_cast<uint32_t>(alignment));
    }
    return SystemAlloc(size, alignment);
}

void Mem_GlobalFree(void* pointer) {
    if (pointer == nullptr) return;
    if (Mem_HeapsUp()) {
        if (HeapZone* zone = Mem_FindHeap(pointer)) {
            Mem_HeapFree(zone, pointer);
            return;
        }
    }
    // No zone claims the pointer, so it is treated as a run-time library block; free is the
    // counterpart of the aligned_alloc in SystemAlloc.
    std::free(pointer);
}

#ifndef WYRM_RUNTIME_OWNS_NEW
void* operator new(size_t size) {
    return AllocOrThrow(size, kDefaultAlignment);
}
void* operator new[](size_t size) {
    return AllocOrThrow(size, kDefaultAlignment);
}
// The nothrow forms skip AllocOrThrow, so a failure returns null at once without calling the
// new-handler.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Mem_GlobalAlloc(size, kDefaultAlignment);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Mem_GlobalAlloc(size, kDefaultAlignment);
}
// An alignment below 16 is raised to 16 further down, so small values need no check here.
void* operator new(size_t size, std::align_val_t alignment) {
    return AllocOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return AllocOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Mem_GlobalAlloc(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Mem_GlobalAlloc(size, static_cast<size_t>(alignment));
}

void operator delete(void* pointer) noexcept {
    Mem_GlobalFree(pointer);
}
void operator delete[](void* pointer) noexcept {
    FreeArray(pointer, kDefaultAlignment);
}
// The size is not needed, because the owner is found from the address.
void operator delete(void* pointer, size_t) noexcept {
    Mem_GlobalFree(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    FreeArray(pointer, kDefaultAlignment);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    Mem_GlobalFree(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    FreeArray(pointer, kDefaultAlignment);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    Mem_GlobalFree(pointer);
}
// Unlike the single-object form, this one uses the alignment: it sets how many leading bytes
// FreeArray unmarks.
void operator delete[](void* pointer, std::align_val_t alignment) noexcept {
    FreeArray(pointer, static_cast<size_t>(alignment));
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
    Mem_GlobalFree(pointer);
}
void operator delete[](void* pointer, size_t, std::align_val_t alignment) noexcept {
    FreeArray(pointer, static_cast<size_t>(alignment));
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    Mem_GlobalFree(pointer);
}
void operator delete[](void* pointer, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    FreeArray(pointer, static_cast<size_t>(alignment));
}
#endif
