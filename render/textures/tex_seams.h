// Stand-ins for what the texture and mirror code calls in parts of the renderer not built
// yet: the portal list the mirrors register in,
// and the client records of the package texture contexts. Each does nothing but count its
// calls; the step that builds it replaces it. app/seams.cpp lists them. Main thread.
#pragma once

#include <cstdint>

struct renTexture;
struct tMirror;

enum class eTexSeam : uint8_t {
    kMirror_Activate,        // renMirror::Activate: the mirror joins the portal list
    kMirror_Deactivate,      // renMirror::Deactivate: it leaves the list
    kMirror_InstallCallback, // the mirror module's second callback on the node
    kTextureContext_Clients, // renTextureContext: client records of package textures
    kCount
};

void TexSeam(eTexSeam seam);
uint64_t TexSeam_CallCount(eTexSeam seam);
const char* TexSeam_Name(eTexSeam seam);
