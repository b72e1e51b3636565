// Stand-ins for what the material server and its records call in parts not built yet: the
// material's variable part and per-frame copies, its custom-target check, the GUID counting of
// the custom render-target registry, the custom-target parameter blocks, material animations
// and the custom-target views. Each does nothing but count its calls; the step that builds it
// replaces it. app/seams.cpp lists them. Any thread (counted atomically).
#pragma once

#include <cstdint>

class renMaterial;
struct renMaterialClientParm;
struct Guid;

enum class eMatSeam : uint8_t {
    kMaterial_ComputeSize,          // renMaterial::ComputeSize / Init: the variable part behind the object
    kMaterial_FrameRefresh,         // renMaterial::FlipConstants / RefreshTextureHandles
    kMaterial_RefreshCustomTargets, // renMaterial::RefreshCustomTargets
    kCustomTargetRegistry_Counting, // CustomTargetRegistry_AddRef / _Release by GUID
    kCustomTargetParm,              // customRT::ClientParm from a kind-3 record
    kMaterial_Animation,            // renMaterial::CreateAnimClient / ReleaseAnimClient
    kCustomTargetViews_Update,      // the view of an active custom target (CustomTargetViews_Update)
    kCount
};

void MatSeam(eMatSeam seam);
uint64_t MatSeam_CallCount(eMatSeam seam);
const char* MatSeam_Name(eMatSeam seam);

/// The bytes and alignment of a material of this definition: the object only until the
/// variable part exists.
uint32_t renMaterial_ComputeSize(const renMaterialClientParm* definition, bool singleBuffered,
                                 uint32_t* alignment);
/// Lays the variable part out behind the object; nothing yet.
void renMaterial_Init(renMaterial* material);
/// Makes the material's per-frame copy current and copies its texture views (frame `frame`).
void renMaterial_MakeFrameCurrent(renMaterial* material, int32_t frame);
/// The per-frame custom-target check; false (nothing changed).
bool renMaterial_RefreshCustomTargets(renMaterial* material);
/// One more material names the GUID / one fewer does.
void renCustomTargetRegistry_AddRef(const Guid& guid);
void renCustomTargetRegistry_Release(const Guid& guid);
/// The parameter block of a kind-3 record; null (none yet).
void* renCustomTarget_CreateParm(const void* record, uint32_t bytes);
/// Binds (releases) the material's animation client; nothing yet.
void renMaterial_BindAnimation(renMaterial* material);
void renMaterial_ReleaseAnimation(renMaterial* material);
/// Builds the view of the active target in registry entry `entry`; nothing yet.
void renCustomTargetView_Update(int32_t entry);
