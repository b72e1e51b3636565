// Stand-ins for what materials call in parts not built yet: the swap keys an object's
// ancestors list and the skeleton's rebuild request after a swap. Each does nothing but count its
// calls (answering the neutral value); the step that builds it replaces it. app/seams.cpp lists them. Any
// thread (counted atomically).
#pragma once

#include <cstdint>

class goGameObject;
struct renSwapKeyList;

enum class eMatSeam : uint8_t {
    kSwap_AncestorKeys,    // the swap keys an ancestor's data record lists (kind-7 components)
    kSwap_SkeletonRebuild, // the skeleton record's rebuild request (flag 0x200) after a swap
    kCount
};

void MatSeam(eMatSeam seam);
uint64_t MatSeam_CallCount(eMatSeam seam);
const char* MatSeam_Name(eMatSeam seam);

/// Appends the swap keys `object`'s ancestors list, root first; none yet.
void renMaterialSwap_AncestorKeys(const goGameObject* object, renSwapKeyList* keys);
/// Sets the rebuild request (flag 0x200) of the object's skeleton record; nothing yet.
void renMaterialSwap_RequestRebuild(goGameObject* object);
