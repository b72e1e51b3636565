// One post-effect process: a member of a view's post-effect ring (the renderer's chains,
// render/passes/ren_post_chain.h). Each frame the renderer runs Process on the lists of the
// views it draws and ReleaseEntries on the others. Game thread only.
//
//   for (renFXLink* n = head->next; n != head; n = n->next) renFXProcessOf(n)->Process(view);
#pragma once

#include <cstdint>

class fxBlender;

/// A link of a post-effect ring; a list head is one linked to itself.
struct renFXLink {
    renFXLink* next;
    renFXLink* prev;
};

/// One member of a post-effect chain: its links follow its vtable pointer.
class renFXProcess : public renFXLink {
public:
    renFXProcess() : renFXLink{nullptr, nullptr} {}
    virtual ~renFXProcess() = default;
    renFXProcess(const renFXProcess&) = delete;
    renFXProcess& operator=(const renFXProcess&) = delete;

    /// This frame's step for the render view (0 or 1): a blender advances and folds its entries.
    virtual void Process(int32_t view) = 0;
    /// The view is not drawn this frame: the frame's one-off contributions go.
    virtual void ReleaseEntries() = 0;
    /// The blender's type number; -1 for a process that is not a blender.
    virtual int32_t TypeNumber() const = 0;
    virtual const char* ProcessName() const = 0;
    /// The blender behind the process, or null.
    virtual fxBlender* AsBlender() { return nullptr; }
    /// The default parameter set the member publishes (a blender's record), or null.
    virtual const void* Defaults() const = 0;
};

/// The member behind a list node (never the sentinel).
inline renFXProcess* renFXProcessOf(renFXLink* node) {
    return static_cast<renFXProcess*>(node);
}
