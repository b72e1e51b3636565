// The record of one element of the screen UI: two lists, a transform, a layer and the buffers it
// owns. Shown elements are linked on one global list, which the UI frame walks; elements with
// the registry flag are also on the global registry. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/memory/pooled_list.h"

#include <cstdint>

struct UiElement {
    static constexpr uint16_t kRefreshWanted = 1u << 0;
    static constexpr uint16_t kShown = 1u << 3;
    static constexpr uint16_t kRegistered = 0x20;
    static constexpr uint16_t kOwnsGlyphs = 1u << 6;
    static constexpr int32_t kGroupBuffers = 8;

    struct BufferGroup {
        void* single;
        void* buffers[kGroupBuffers];
    };

    UiElement* shownNext; // the global list of shown elements
    UiElement* shownPrev;
    void* pointer;
    PooledListHead lists[2];
    Mat44 transform;
    int32_t layer;
    void* glyphBuffer; // owned only while kOwnsGlyphs is set
    void* textBuffer;
    BufferGroup groups[2];
    uint16_t count;
    uint16_t flags;

    /// A new element from the calling thread's current heap zone (16-byte aligned): lists
    /// empty, identity transform, layer 0, no buffers; counted live. Null when nothing fits.
    static UiElement* Allocate();
    /// Null does nothing; else the record is counted off and goes back to its zone. The
    /// buffers are the caller's: Destroy frees them.
    static void Free(UiElement* element);
    /// Hides, releases the content, frees the owned buffers, then Free.
    static void Destroy(UiElement* element);

    /// Showing sets kRefreshWanted and links the element last on the shown list; hiding
    /// unlinks it. kShown then holds the new state.
    void SetShown(bool shown);
    /// The first list's nodes go back to their pool; a registered element leaves the registry.
    void ReleaseContent();
    /// Sets kRegistered and puts the element on the global registry; false when no list node
    /// can be had (nothing changes).
    [[nodiscard]] bool Register();

    void SetRefreshWanted() { flags |= kRefreshWanted; }
    uint16_t SetBit7() {
        flags |= 0x80;
        return 0x80;
    }
    bool RefreshWanted() const { return (flags & kRefreshWanted) != 0; }
    bool Bit4() const { return (flags & 0x10) != 0; }
    bool Bit8() const { return (flags & 0x100) != 0; }
    bool Bit9() const { return (flags & 0x200) != 0; }
    bool IsShown() const { return (flags & kShown) != 0; }
    uint16_t FlagsFrom7() const { return uint16_t(flags >> 7); }
    uint16_t Count() const { return count; }
    void* Pointer() const { return pointer; }
    bool ListsEmpty() const;
    int32_t CountFirstList() const { return PooledList::CountNodes(&lists[0]); }
    void GetTransform(Mat44* out) const { *out = transform; }
    /// The layer clamped to 0..15; the stored value.
    int32_t SetLayer(int32_t n);
};

/// Live elements (Allocate counts up, Free and Destroy down).
int32_t UiElement_LiveCount();
/// The shown list's first element, null when none is shown; follow shownNext until null.
UiElement* UiElement_FirstShown();
/// The registry's head (a pooled list of element pointers).
const PooledListHead* UiElement_Registry();
