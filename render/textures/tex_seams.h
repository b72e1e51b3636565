// Stand-ins for what the texture and mirror code calls in parts of the renderer not built
// yet: the portal owners' visibility and transform,
// and the clients of the package texture contexts. Each does nothing but count its
// calls; the step that builds it replaces it. app/seams.cpp lists them. Main thread.
#pragma once

#include <cstdint>

struct renTexture;
struct tMirror;

enum class eTexSeam : uint8_t {
    kPortal_OwnerQuery,      // a portal owner's visibility and world matrix
    kMirror_InstallCallback, // the mirror module's second callback on the node
    kTextureContext_Clients, // renTextureContext: clients of package textures (their records are made)
    kCount
};

void TexSeam(eTexSeam seam);
uint64_t TexSeam_CallCount(eTexSeam seam);
const char* TexSeam_Name(eTexSeam seam);
