// The CPU side of the super-resolution upscale the combined post pass runs in mode 3: the
// constants of its edge-adaptive upscale and of its sharpening, as the published definitions of
// that standard (version 1.0) lay them out; the shaders are data. Pure, any thread.
//   uint32_t con[16]; FsrEasuCon(con, 1280, 720, 1280, 720, 1920, 1080);
#pragma once

#include <cstdint>

/// Four uint4 (con0..con3) of float bits for an input viewport, the input texture's size and the
/// output size, all in pixels.
void FsrEasuCon(uint32_t con[16], float viewportWidth, float viewportHeight, float inputWidth,
                float inputHeight, float outputWidth, float outputHeight);
/// One uint4: exp2(-sharpness) as float bits, the same as two packed halves, then two zeros
/// (sharpness in stops: 0 is the most).
void FsrRcasCon(uint32_t con[4], float sharpness);
