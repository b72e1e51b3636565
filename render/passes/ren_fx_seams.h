// Stand-ins the particle and wind passes call for what the particle system owns and has not
// built: the wind field the CPU samples. Each does nothing but
// count its calls; the step that builds it replaces it. app/seams.cpp lists them. Any thread (counted
// atomically).
#pragma once

#include <cstdint>

enum class eRenFxSeam : uint8_t {
    kWindFieldSample,      // WindField_Sample
    kCount
};

void RenFxSeam(eRenFxSeam seam);
uint64_t RenFxSeam_CallCount(eRenFxSeam seam);
