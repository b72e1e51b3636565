// The wait point behind the exponential shadow-map resolve (41): the pass list orders the
// shadow-map readers after it. The back end keeps the GPU in list order, so it records nothing.
#pragma once

#include "render/ren/ren_passes.h"

class PassWaitForResolveESM final : public tb::Pass {
public:
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassWaitForResolveESM"; }
};
