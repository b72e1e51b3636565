// Script objects: engine objects made by script nodes that outlive the call that made them
// (effect monitors, orbs, projectiles, sticky bombs) carry a tScriptObject<T> part with a
// typed handle. Holders keep only the handle; it resolves to the object while it lives and to
// null after (also when its slot is reused). The part releases the handle when the object goes.
// Main thread.
//
//   class Orb : public tScriptObject<Orb*> { public: Orb() { RegisterScriptObject(this); } };
//   TypedHandle h = orb->GetHandle();
//   Orb* same = tScriptObject<Orb*>::Resolve(h);   // null once the orb is destroyed
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

class tScriptObjectBase {
public:
    tScriptObjectBase() = default;
    /// ReleaseHandle.
    virtual ~tScriptObjectBase();
    tScriptObjectBase(const tScriptObjectBase&) = delete;
    tScriptObjectBase& operator=(const tScriptObjectBase&) = delete;

    TypedHandle GetHandle() const { return handle; }
    uint32_t TestFlags(uint32_t mask) const { return flags & mask; }
    void SetFlags(uint32_t mask) { flags |= mask; }
    void ClearFlags(uint32_t mask) { flags &= ~mask; }
    /// Releases the handle while it still resolves; otherwise nothing.
    void ReleaseHandle();

    uint32_t flags = 0;
    TypedHandle handle = 0;

protected:
    /// A tracked handle with no owner object, the object as its data, the class's tag cell.
    void RegisterHandle(void* object, uint32_t* classTag);
};

template <class T> class tScriptObject : public tScriptObjectBase {
public:
    /// The object of a handle of this class; null for another class, a stale or a zero handle.
    static T Resolve(TypedHandle h) {
        if (h == 0 || s_classTag == 0 || TypedHandle_Tag(h) != s_classTag) return nullptr;
        return static_cast<T>(TypedHandle_Resolve(h));
    }
    /// The class's tag, given when its first object registers.
    static inline uint32_t s_classTag = 0;

protected:
    /// Called by the owning object's constructor, with itself.
    void RegisterScriptObject(T self) { RegisterHandle(self, &s_classTag); }
};
