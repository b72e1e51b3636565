// Contexts shown and hidden frame by frame. Producers add contexts to this frame's shown and
// hidden sets during the region pass; the flush compares them with last frame's and activates
// what newly appeared (with its nested game-object contexts that are not hidden) and deactivates
// what disappeared or is hidden. The sets live in frame memory and are never freed one by one.
// Main thread.
//
//   goActivationSets_BeginFrame();            // region pass start
//   goActivationSets_AddShown(context);       // ... and the hidden set through AddHidden
//   goActivationSets_Flush();                 // region pass end
#pragma once

#include <cstdint>

class svrContextBase;
class wadContext;
struct Guid;
struct GuidList;
namespace tb {
class AllocatorInterface;
}

/// Most contexts one flush activates (and, separately, deactivates); more are refused and logged.
constexpr int32_t kGoActivationFlushCapacity = 512;

struct goActivationBlock;

/// A chunked, append-only list of contexts, each at most once.
struct goActivationSet {
    tb::AllocatorInterface* allocator = nullptr;
    uint64_t tag = 0;
    goActivationBlock* first = nullptr;
    goActivationBlock* last = nullptr;
    uint32_t firstCapacity = 8;
    uint32_t blockCapacity = 8;
    uint32_t count = 0;
    // Open-addressed index of the members (frame memory too), so that adding stays constant time.
    svrContextBase** index = nullptr;
    uint32_t indexSlots = 0;

    void Reset(tb::AllocatorInterface* from, uint32_t firstBlockCapacity);
    bool Contains(const svrContextBase* context) const;
    /// Appends unless present; false (logged) when no block can be had.
    bool Add(svrContextBase* context);
    svrContextBase* At(uint32_t index) const;
    /// Same contexts in the same order.
    bool SameAs(const goActivationSet& other) const;
    /// Entries the first block was made for (0 without one).
    uint32_t FirstBlockCapacity() const;

private:
    void Insert(svrContextBase* context);
};

/// Flips the frame parity and starts this frame's sets in the current frame allocator, the
/// first block sized to last frame's count.
void goActivationSets_BeginFrame();
/// Adds to this frame's shown (hidden) set; null adds nothing.
void goActivationSets_AddShown(svrContextBase* context);
void goActivationSets_AddHidden(svrContextBase* context);
/// Adds the members of the package's context group under `key` to this frame's shown (hidden)
/// set, in member order; null members and a missing group add nothing.
void goActivationSets_AddShownByKey(wadContext* package, const Guid& key);
void goActivationSets_AddHiddenByKey(wadContext* package, const Guid& key);
/// Adds to `set` every context of the package registered under the path's last GUID, except
/// one whose parent object shares the template of the path's parent object but is another object.
void goServer_AddContextsByPath(wadContext* package, const GuidList& path, goActivationSet* set);
/// The same into this frame's shown set.
void goServer_AddContextsByPathToCurrentSet(wadContext* package, const GuidList& path);
/// Applies the sets at once (immediate scope).
void goActivationSets_Flush();
/// True while the flush runs: activations it makes do not re-enter the shown set.
bool goActivationSets_InFlush();
/// This frame's (previous: last frame's) shown or hidden set.
const goActivationSet& goActivationSets_Shown(bool previous = false);
const goActivationSet& goActivationSets_Hidden(bool previous = false);
/// Empty sets over an allocator (server creation, tests; null: the current frame allocator).
void goActivationSets_Init(tb::AllocatorInterface* allocator);

/// Deactivates the context when active, then its nested game-object contexts.
void goServer_DeactivateTree(svrContextBase* context);
/// Activates the context when inactive, then its nested game-object contexts not hidden this
/// frame.
void goServer_ActivateTree(svrContextBase* context);
