// Pooled classes: objects that come and go with a package's content take their memory from
// the block pool their class has in the package's heap (the named pool registry, one kind per
// class), never from the general heap, so nothing of a package outlives it. A pooled class
// derives from goPooledClass<T> and keeps its kind pointer in T::s_kind (a data-kinds row).
// Main thread; the pools lock themselves.
//
//   auto* flying = new (creatureContext) tFlyingSystem;   // null: the package asked for none
//   tFlyingSystem::Destroy(flying, kGoDestroyFree);
#pragma once

#include <cstddef>
#include <cstdint>

struct HeapZone;
struct MemPool;
struct NamedPoolType;
class wadContext;

/// Deleting-destructor flags: bit 0 frees the memory, bit 2 says it lies in memory the object
/// does not own (destroyed in place: nothing is freed).
constexpr uint32_t kGoDestroyFree = 0x1;
constexpr uint32_t kGoDestroyInPlace = 0x4;

/// The kind's pool in the heap (the leftmost of equal keys), or null.
MemPool* ClassPool_FindPool(const NamedPoolType* kind, const HeapZone* heap);
/// A block of the kind's pool in the heap, or null.
void* ClassPool_AllocInHeap(const NamedPoolType* kind, const HeapZone* heap) noexcept;
/// A block of the kind's pool in the context's heap (the current package when null); null
/// without a context, a pool or a free block.
void* ClassPool_Alloc(const NamedPoolType* kind, wadContext* context) noexcept;
/// Back to the kind's pool of the heap that owns the block; a null block, or one whose heap has
/// no pool of the kind, is left alone.
void ClassPool_Free(const NamedPoolType* kind, void* block) noexcept;
/// Back to the kind's pool of the context's heap (a constructor failed after new (context)).
void ClassPool_FreeIn(const NamedPoolType* kind, void* block, wadContext* context) noexcept;

/// The four allocation operations every pooled class has. `noexcept`: a null block runs no
/// constructor.
template <class T> struct goPooledClass {
    static void* operator new(size_t) noexcept { return ClassPool_Alloc(T::s_kind, nullptr); }
    static void* operator new(size_t, wadContext* context) noexcept {
        return ClassPool_Alloc(T::s_kind, context);
    }
    static void operator delete(void* block) noexcept { ClassPool_Free(T::s_kind, block); }
    static void operator delete(void* block, wadContext* context) noexcept {
        ClassPool_FreeIn(T::s_kind, block, context);
    }
    /// The deleting destructor: destroys, then frees with bit 0 unless bit 2 is set.
    static void Destroy(T* object, uint32_t flags) {
        if (object == nullptr) return;
        object->~T();
        if ((flags & kGoDestroyFree) != 0 && (flags & kGoDestroyInPlace) == 0) operator delete(object);
    }
};

// Creature sub-systems whose whole code is pool handling; the creature code fills their fields.

constexpr uint32_t kNavFlagFly = 0x4;
constexpr uint32_t kNavFlagInteractiveObjects = 0x8000;

class tFlyingSystem : public goPooledClass<tFlyingSystem> {
public:
    tFlyingSystem() : fields{} {}
    virtual ~tFlyingSystem() = default;
    static inline NamedPoolType* s_kind = nullptr;
    void* fields[6]; // the first three start cleared
};

class tHandleSystem : public goPooledClass<tHandleSystem> {
public:
    virtual ~tHandleSystem() = default;
    static inline NamedPoolType* s_kind = nullptr;
    const void* handles = nullptr; // the creature data's handle record
    uint16_t count = 0;
    int16_t joints[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

class tIOSystem : public goPooledClass<tIOSystem> {
public:
    tIOSystem() : fields{} {}
    virtual ~tIOSystem() = default;
    static inline NamedPoolType* s_kind = nullptr;
    void* fields[6]; // the last four start cleared
};

/// A creature's flying system follows NFFly of its navigation flags: made in the creature's
/// package when the flag is set and there is none, destroyed when it is clear. The same for the
/// interactive-object system and NFInteractiveObjects.
void tFlyingSystem_Follow(tFlyingSystem** system, uint32_t navFlags, wadContext* creatureContext);
void tIOSystem_Follow(tIOSystem** system, uint32_t navFlags, wadContext* creatureContext);
/// The handle system when the creature's data defines handles and its object has a skeleton.
tHandleSystem* tHandleSystem_Create(bool definesHandles, bool hasSkeleton, wadContext* creatureContext);
