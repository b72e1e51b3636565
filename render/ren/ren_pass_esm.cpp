/*
 * Implements a pass that records no commands and loads no shaders.
 */
#include "render/ren/ren_pass_esm.h"

void PassWaitForResolveESM::Execute(renPassContext&, renFrameView&, renPassSlot&) {}

void PassWaitForResolveESM::LoadShaders() {}
