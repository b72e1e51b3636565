// Stand-ins for the back end's own later steps and the render passes that the display update
// and the graphics context call: the luminance pass's result. Each does nothing but
// count its calls; the step that builds it replaces it. app/seams.cpp lists them. Any thread (counted
// atomically).
#pragma once

#include <cstdint>

struct DxBuffer;

enum class eDxSeam : uint8_t {
    kPassLuminance_ResultBuffer, // PassLuminance's 16-byte result buffer
    kCount
};

void DxSeam(eDxSeam seam);
uint64_t DxSeam_CallCount(eDxSeam seam);
const char* DxSeam_Name(eDxSeam seam);

/// The luminance pass's 16-byte result buffer; none until the passes exist.
const DxBuffer* DxPassLuminance_ResultBuffer();
