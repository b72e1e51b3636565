/*
 * Holds the fixed table of render passes and turns it, frame by frame, into an ordered list of
 * views. renCreatePassTable gives each row a slot with state, target block, shaders and, for most
 * rows, a pass object; it has to run first for views to get passes. renBuildFrameViews resets the
 * frame, then calls renAddView for each pass the frame's shape asks for, which resolves target
 * ids, lets the pass set up the view and puts a begin and an end entry into the draw list. Slots,
 * views and objects live in one State, and the entries point into it.
 */
#include "render/ren/views/ren_passes.h"

#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_chunks.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/draw/ren_pass_custom_target.h"
#include "render/ren/reflections/ren_reflection.h"
#include "render/ren/reflections/ren_refraction.h"
#include "render/ren/ren_shader.h"
#include "render/ren/views/ren_frame_blocks.h"
#include "render/ren/views/ren_frame_jobs.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace renpasses {

// Rows are looked up by position, so row n must carry id n. After the name come the draw kind, the
// depth target, eight colour targets, six inputs, the default state and the default shader file.
// Target ids above 76, such as 92, have no record in TargetRecord. Several state bits steer this
// code: the low five are the shader slot of chunk passes, 25 and 26 switch on the extra inputs, 27
// makes the first colour target current and 28 swaps the two aliases.
constexpr renPassDesc kPassTable[kRenPassCount] = {
    {0, "clearDepthMSAA", 0, 3, {92, 92, 92, 92, 92, 92, 92, 59}, {92, 92, 92, 92, 92, 92}, 0x800ull, nullptr, 0xffffffffu, 4},
    {1, "clearDepth", 0, 2, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x800ull, nullptr, 0xffffffffu, 4},
    {2, "clearTest", 0, 92, {68, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 4},
    {3, "gammaAdjustPass", 0, 92, {1, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x200000ull, "gammaAdjust.hlsl", 0xff9b0080u, 4},
    {4, "screenShotPass", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x200000ull, nullptr, 0xff9b0080u, 4},
    {5, "beginUAVOverlap", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff7fff7fu, 4},
    {6, "endUAVOverlap", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff7fff7fu, 4},
    {7, "clearShadow", 0, 12, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x800ull, nullptr, 0xffffffffu, 3},
    {8, "clearShadowVanto", 0, 12, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x800ull, nullptr, 0xffffffffu, 3},
    {9, "clearShadowPC", 0, 12, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x200800ull, "clearDepth.hlsl", 0xffffffffu, 3},
    {10, "depthNoPSd", 2, 2, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0xB02ull, nullptr, 0xff3232ffu, 1},
    {11, "depthNoPsd", 2, 3, {92, 92, 92, 92, 92, 92, 92, 59}, {92, 92, 92, 92, 92, 92}, 0xB03ull, nullptr, 0xff3232ffu, 1},
    {12, "depthPsd", 32, 2, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0xB02ull, nullptr, 0xff3232ffu, 1},
    {13, "depthPsd", 32, 3, {92, 92, 92, 92, 92, 92, 92, 59}, {92, 92, 92, 92, 92, 92}, 0xB03ull, nullptr, 0xff3232ffu, 1},
    {14, "resolveMSAA", 0, 2, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x800ull, nullptr, 0xffffffffu, 4},
    {15, "clearGBuffer", 0, 92, {8, 16, 24, 9, 23, 27, 65, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff7f7f7fu, 4},
    {16, "clearGBufferPropertiesOnly", 0, 92, {23, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0x00000000u, 4},
    {17, "clearLightBuffers", 0, 92, {14, 15, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff7f7f7fu, 4},
    {18, "resolveGBufferClears", 0, 92, {8, 16, 24, 9, 23, 27, 65, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff7f7f7fu, 4},
    {19, "resolveLightBufferClears", 0, 92, {14, 15, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff7f7f7fu, 4},
    {20, "depthopaque", 1, 2, {8, 9, 23, 16, 24, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x70700000B41ull, nullptr, 0xff32ff32u, 1},
    {21, "opaque", 1, 2, {8, 9, 23, 16, 24, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x70700000141ull, nullptr, 0xff32ff32u, 1},
    {22, "opaque", 1, 2, {8, 9, 23, 16, 24, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x70700000141ull, nullptr, 0xff32ff32u, 1},
    {23, "opaqueparticles", 30, 2, {8, 9, 23, 16, 24, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x70700200B4Full, nullptr, 0xffffff32u, 1},
    {24, "opaqueWire", 23, 2, {8, 9, 23, 16, 24, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x400408ull, nullptr, 0xff32ff32u, 6},
    {25, "DecalsMeshEnv", 26, 2, {8, 9, 23, 16, 92, 92, 92, 92}, {2, 10, 92, 92, 92, 92}, 0x4040006000350ull, nullptr, 0xff3232ffu, 1},
    {26, "DecalsMeshChar", 27, 2, {8, 9, 23, 16, 92, 92, 92, 92}, {2, 10, 92, 92, 92, 92}, 0x2020006000350ull, nullptr, 0xff3232ffu, 1},
    {27, "RWDecalsMeshEnv", 28, 2, {92, 92, 92, 92, 92, 92, 92, 92}, {2, 10, 92, 92, 92, 92}, 0x4040006000350ull, nullptr, 0xff3232ffu, 1},
    {28, "RWDecalsMeshChar", 29, 2, {92, 92, 92, 92, 92, 92, 92, 92}, {2, 10, 92, 92, 92, 92}, 0x2020006000350ull, nullptr, 0xff3232ffu, 1},
    {29, "normalCopy", 0, 92, {10, 92, 92, 92, 92, 92, 92, 92}, {9, 92, 92, 92, 92, 92}, 0x0ull, "copy.hlsl", 0xff32ff32u, 4},
    {30, "DecalsProjEnv", 9, 2, {8, 9, 23, 16, 92, 92, 92, 92}, {2, 10, 92, 92, 92, 92}, 0x4040006010047ull, nullptr, 0xff0064ffu, 1},
    {31, "DecalsProjChar", 10, 2, {8, 9, 23, 92, 92, 92, 92, 92}, {2, 10, 92, 92, 92, 92}, 0x2020006010047ull, nullptr, 0xff0064ffu, 1},
    {32, "RWDecalsProjEnv", 11, 2, {92, 92, 92, 92, 92, 92, 92, 92}, {2, 10, 92, 92, 92, 92}, 0x4040002000047ull, nullptr, 0xff0064ffu, 1},
    {33, "RWDecalsProjChar", 12, 2, {92, 92, 92, 92, 92, 92, 92, 92}, {2, 10, 92, 92, 92, 92}, 0x2020002000047ull, nullptr, 0xff0064ffu, 1},
    {34, "SSAO + SSR", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffab0074u, 4},
    {35, " shadow geo", 5, 12, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x1B02ull, nullptr, 0xff961e1eu, 3},
    {36, "shadowCharacters", 5, 12, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x1B02ull, nullptr, 0xff961e1eu, 3},
    {37, "shadowPrime", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff961e1eu, 3},
    {38, "resolveDepth", 0, 2, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 4},
    {39, "resolveShadow", 0, 12, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff0000ffu, 3},
    {40, "resolveShadowESM", 0, 12, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff000000u, 3},
    {41, "waitForResolveShadowESM", 0, 12, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff000000u, 3},
    {42, "shadowShowSplits", 0, 92, {87, 92, 92, 92, 92, 92, 92, 92}, {2, 92, 92, 92, 92, 92}, 0x50000ull, "shadowShowSplits.hlsl", 0xff328080u, 3},
    {43, "skybox", 6, 2, {14, 24, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x70F0800000384ull, nullptr, 0xffffff80u, 1},
    {44, "clearBackground", 0, 2, {14, 24, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0xF000000000040ull, "setcolor.hlsl", 0xffffffffu, 4},
    {45, "skyboxTransparent", 7, 2, {57, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x7070000050384ull, nullptr, 0xffffff80u, 1},
    {46, "transparentFullRes", 3, 2, {57, 92, 92, 92, 92, 92, 92, 92}, {12, 92, 92, 92, 92, 92}, 0x2050305ull, nullptr, 0xffffff32u, 1},
    {47, "transparentLowRes", 4, 5, {58, 92, 92, 92, 92, 92, 92, 92}, {12, 92, 92, 92, 92, 92}, 0x2050305ull, nullptr, 0xff4040ffu, 1},
    {48, "transparentCoating", 22, 2, {87, 92, 92, 92, 92, 92, 92, 92}, {12, 92, 92, 92, 92, 92}, 0x2050305ull, nullptr, 0xffffff32u, 1},
    {49, "UIPerspCam", 31, 92, {87, 92, 92, 92, 92, 92, 92, 92}, {12, 92, 92, 92, 92, 92}, 0x2050005ull, nullptr, 0xffffff32u, 1},
    {50, "UIOrthoHUD", 31, 92, {87, 92, 92, 92, 92, 92, 92, 92}, {12, 92, 92, 92, 92, 92}, 0x2050005ull, nullptr, 0xffff32ffu, 1},
    {51, "particlesSim", 0, 2, {87, 92, 92, 92, 92, 92, 92, 92}, {2, 92, 92, 92, 92, 92}, 0x200300ull, nullptr, 0xffff0000u, 5},
    {52, "particlesWait", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffff0000u, 5},
    {53, "lensFlare", 0, 5, {58, 92, 92, 92, 92, 92, 92, 92}, {87, 2, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff7f0000u, 2},
    {54, "luminance", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0x8032ff32u, 2},
    {55, "forwardOpaque", 1, 2, {87, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0xB05ull, nullptr, 0xffffff32u, 1},
    {56, "fade", 0, 92, {87, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x10000ull, "fade.hlsl", 0xffffff32u, 4},
    {57, "video", 0, 92, {0, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x10000ull, nullptr, 0xffffff32u, 4},
    {58, "debugTexture", 0, 92, {0, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, "debugTexture.hlsl", 0xffff3232u, 6},
    {59, "debugDraw", 0, 92, {0, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0xB00ull, "debugDraw.hlsl", 0xffff3232u, 6},
    {60, "debugDraw", 0, 92, {0, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, "debugDraw.hlsl", 0xffff3232u, 6},
    {61, "debugText", 0, 92, {0, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0xB00ull, "debugText.hlsl", 0xffff3232u, 6},
    {62, "debugText", 0, 92, {0, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, "debugText.hlsl", 0xffff3232u, 6},
    {63, "cubemapCapture", 0, 92, {83, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff32ff32u, 6},
    {64, "SSSSandCombine", 0, 92, {14, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x8000000ull, nullptr, 0xff808080u, 4},
    {65, "RescalePass", 0, 92, {0, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffff0032u, 4},
    {66, "depthDownsample", 0, 5, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x802ull, nullptr, 0xffc8c8c8u, 4},
    {67, "volumetricFog", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {12, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff006400u, 2},
    {68, "cullingPass", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffaaaaaau, 1},
    {69, "LightingCulling", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {2, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 2},
    {70, "LightingDeferred", 0, 92, {14, 15, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff28d2d2u, 2},
    {71, "LightingFwd+Visualize", 0, 92, {87, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 2},
    {72, "clearMirror", 0, 29, {30, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x800ull, nullptr, 0xffffffffu, 4},
    {73, "clearMirrorDepth", 0, 29, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x800ull, nullptr, 0xffffffffu, 4},
    {74, "clearDebugQuad", 0, 92, {64, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 6},
    {75, "mirrorStencil", 16, 29, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x10100200004Aull, nullptr, 0xffffffffu, 2},
    {76, "mirrorEnvMap", 0, 29, {30, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x20200000000080ull, "setcolor.hlsl", 0xffffffffu, 2},
    {77, "mirrorGeom", 17, 29, {30, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x10303000100B49ull, nullptr, 0xff11516du, 2},
    {78, "ReflectionPass", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff6464ffu, 2},
    {79, "WaitForReflectionPass", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff6464ffu, 2},
    {80, "psd", 13, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff9bff00u, 1},
    {81, "gpuDebugger", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff9b0000u, 6},
    {82, "WindPass", 0, 92, {0, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff9b00ffu, 4},
    {83, "CustomRT0", 14, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x11ull, nullptr, 0xff961e1eu, 5},
    {84, "CustomRT1", 14, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x11ull, nullptr, 0xff961e1eu, 5},
    {85, "CustomRT2", 14, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x11ull, nullptr, 0xff961e1eu, 5},
    {86, "CustomRT3", 14, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x11ull, nullptr, 0xff961e1eu, 5},
    {87, "CustomRT4", 14, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x11ull, nullptr, 0xff961e1eu, 5},
    {88, "CustomRT5", 14, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x11ull, nullptr, 0xff961e1eu, 5},
    {89, "CustomRT6", 14, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x11ull, nullptr, 0xff961e1eu, 5},
    {90, "CustomRT7", 14, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x11ull, nullptr, 0xff961e1eu, 5},
    {91, "CustomRT8", 14, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x11ull, nullptr, 0xff961e1eu, 1},
    {92, "CustomRT0_Decal", 15, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x2000007ull, nullptr, 0xff961e1eu, 5},
    {93, "CustomRT1_Decal", 15, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x2000007ull, nullptr, 0xff961e1eu, 5},
    {94, "CustomRT2_Decal", 15, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x2000007ull, nullptr, 0xff961e1eu, 5},
    {95, "CustomRT3_Decal", 15, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x2000007ull, nullptr, 0xff961e1eu, 5},
    {96, "CustomRT4_Decal", 15, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x2000007ull, nullptr, 0xff961e1eu, 5},
    {97, "CustomRT5_Decal", 15, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x2000007ull, nullptr, 0xff961e1eu, 5},
    {98, "CustomRT6_Decal", 15, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x2000007ull, nullptr, 0xff961e1eu, 5},
    {99, "CustomRT7_Decal", 15, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x2000007ull, nullptr, 0xff961e1eu, 5},
    {100, "CustomRT8_Decal", 15, 92, {8, 8, 8, 8, 8, 8, 8, 8}, {92, 92, 92, 92, 92, 92}, 0x2000007ull, nullptr, 0xff961e1eu, 5},
    {101, "CustomRT0_ResolveDepth", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 5},
    {102, "CustomRT1_ResolveDepth", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 5},
    {103, "CustomRT2_ResolveDepth", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 5},
    {104, "CustomRT3_ResolveDepth", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 5},
    {105, "CustomRT4_ResolveDepth", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 5},
    {106, "CustomRT5_ResolveDepth", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 5},
    {107, "CustomRT6_ResolveDepth", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 5},
    {108, "CustomRT7_ResolveDepth", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 5},
    {109, "CustomRT8_ResolveDepth", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 5},
    {110, "CustomRT Sync All", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffff0000u, 5},
    {111, "VoxelsPass", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff9b0000u, 2},
    {112, "clearShadowTransmittance", 0, 92, {52, 53, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xffffffffu, 3},
    {113, "LightShadowTransmittance", 20, 92, {52, 53, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x5ull, nullptr, 0xff961e1eu, 3},
    {114, "clearAuxBuffers", 0, 92, {57, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff7f7f7fu, 4},
    {115, "clearAuxBuffersLowRes", 0, 92, {58, 56, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff000000u, 4},
    {116, "resolveClearAuxBuffers", 0, 92, {56, 58, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff7f7f7fu, 4},
    {117, "TransparentsRefractive", 21, 5, {56, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x40306ull, nullptr, 0xff961e1eu, 2},
    {118, "ColorCorrectionLUT", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff9b0000u, 2},
    {119, "CombinedPostExtendCoC", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff320050u, 4},
    {120, "CombinedPost", 0, 92, {0, 92, 92, 92, 92, 92, 92, 92}, {87, 92, 92, 92, 92, 92}, 0x8000000ull, nullptr, 0xff9b00ffu, 4},
    {121, "LUTBlendPass", 0, 92, {0, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, "debugTexture.hlsl", 0xff9b0000u, 4},
    {122, "DebugHDRPass", 0, 2, {14, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x10100000B40ull, nullptr, 0xff000000u, 6},
    {123, "SharedBuffersPass", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff000000u, 5},
    {124, "OpaqueRefractionGeom", 25, 32, {31, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x10101000000B52ull, nullptr, 0xff6464ffu, 2},
    {125, "clearOpaqueRefraction", 0, 32, {31, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x800ull, nullptr, 0xffffffffu, 4},
    {126, "opaqueRefractionStencil", 16, 32, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x10100200004Aull, nullptr, 0xffffffffu, 2},
    {127, "psdWait", 0, 92, {92, 92, 92, 92, 92, 92, 92, 92}, {92, 92, 92, 92, 92, 92}, 0x0ull, nullptr, 0xff9bff00u, 1},
};

/// The class of each pass id that gets an object at creation; null: none.
const char* ClassOf(int32_t id) {
    switch (id) {
    case 0: case 1: case 2: case 7: case 15: case 16: case 17: case 72: case 73: case 74: case 114: case 115:
    case 125: return "PassClear";
    case 3: return "PassGammaAdjust";
    case 4: return "PassScreenShot";
    case 5: return "PassBeginUAVOverlap";
    case 6: return "PassEndUAVOverlap";
    case 8: return "PassClearShadowVanto";
    case 9: return "PassClearShadowPC";
    case 14: return "PassResolveMSAA";
    case 18: case 19: case 38: case 39: case 116: return "PassResolve";
    case 29: return "PassCopy";
    case 34: return "PassSSAOAndReflections";
    case 35: return "DrawShadowChunks";
    case 37: return "PassShadowPrime";
    case 40: return "PassResolveESM";
    case 41: return "PassWaitForResolveESM";
    case 42: return "PassShadowShowSplits";
    case 44: return "PassClearBackground";
    case 51: return "tb::PassParticles";
    case 52: return "tb::PassParticlesSync";
    case 53: return "PassLensFlare";
    case 54: return "PassLuminance";
    case 56: return "PassFade";
    case 57: return "PassVideo";
    case 64: return "PassSSSS";
    case 65: return "PassRescale";
    case 66: return "PassDownsampleDepth";
    case 67: return "PassVolumetricFog";
    case 68: return "PassCullBoundingBoxes";
    case 69: return "PassForwardPlus";
    case 70: return "PassForwardPlusLighting";
    case 71: return "PassForwardPlusVisualize";
    case 76: return "PassClearBackgroundWithEnvMap";
    case 77: return "PassReflectedGeom";
    case 78: return "PassReflection";
    case 79: return "PassWaitForReflection";
    case 80: return "renPSDPass";
    case 81: return "PassGPUDebugger";
    case 82: return "PassWind";
    case 110: return "PassCustomRTSyncAll";
    case 111: return "VoxelsPass";
    case 112: return "PassVolumetricFogDensityTransmittance";
    case 118: return "PassColorCorrectionLUT";
    case 119: return "PassCombinedPostEffectsExtendCoC";
    case 120: return "PassCombinedPostEffects";
    case 121: return "PassBlendLUT";
    case 122: return "PassDebugHDR";
    case 123: return "PassSharedBuffers";
    case 124: return "PassOpaqueRefractionGeom";
    case 127: return "PassPsdSync";
    default: break;
    }
    // The nine custom-target depth resolves share the class of the other resolves.
    if (id >= 101 && id <= 109) return "PassResolve";
    return nullptr;
}

// Objects are made in this order, and renCreatedPassOrder reports it. Each id listed needs a name
// from ClassOf, because MakePass hands that name to strcmp, which cannot take null. An id listed
// twice would overwrite the pointer to its first object.
constexpr int32_t kCreationOrder[] = {
    54, 34, 51, 52, 64, 1, 0, 7, 8, 9, 112, 72, 73, 74, 77, 124, 125, 76, 14, 35, 127, 15, 16, 17, 18,
    19, 29, 42, 44, 56, 57, 37, 38, 39, 40, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 41, 65, 66,
    67, 68, 69, 70, 71, 78, 79, 2, 3, 4, 5, 6, 53, 80, 81, 82, 111, 118, 119, 120, 121, 114, 115, 116, 122, 123};
constexpr int32_t kCreationCount = static_cast<int32_t>(sizeof kCreationOrder / sizeof kCreationOrder[0]);

/// The pass object of a listed id: the pass classes' where they make it, else the core's own
/// class, else a named stand-in.
tb::Pass* MakePass(const renPassClasses& classes, int32_t id, const char* name) {
    // The supplied factory is asked first, so it can replace even the classes built below;
    // returning null falls through to them.
    if (classes.make != nullptr)
        if (tb::Pass* pass = classes.make(id, name)) return pass;
    if (id == 68) return new PassCullBoundingBoxes();
    if (id == 123) return new PassSharedBuffers();
    if (std::strcmp(name, "DrawShadowChunks") == 0) return new DrawShadowChunks();
    if (std::strcmp(name, "PassReflectedGeom") == 0) return new PassReflectedGeom();
    if (id == 78) return new PassReflection();
    if (id == 79) return new PassWaitForReflection();
    if (id == 124) return new PassOpaqueRefractionGeom();
    if (id == 110) return new PassCustomRTSyncAll();
    return new PassUnbuilt(name);
}

/// The row's default shader pair into the slot and its block.
void LookUpDefaultShaders(renPassSlot& slot, const char* file, bool reload) {
    // Kind 1 is the pixel shader and 2 the vertex shader. Both pointers are also copied into the
    // block, which SetUpBlock clears, so this has to run after SetUpBlock.
    slot.pixelShader = reload ? renLookupSystemShader(file, 1, 0) : renFindShader(file, 1, 0);
    slot.vertexShader = renFindShader(file, 2, 0);
    slot.targets.pixelShader = static_cast<const DxShader*>(slot.pixelShader);
    slot.targets.vertexShader = static_cast<const DxShader*>(slot.vertexShader);
}

// Target n uses three passes: 83 + n draws it, 92 + n draws its decals and 101 + n resolves its
// depth. For n = 8 these are 91, 100 and 109.
constexpr int32_t kCustomTargets = 9;
constexpr size_t kCustomNameSize = 32;
// Display names are cut to their entry: past this many characters a target's name never shows.
constexpr size_t kCustomNameShown = kCustomNameSize - sizeof("CRT0: ");

// What a target's display names were last written from.
struct CustomNameSource {
    // Holds 25 characters and the null: the 32-byte entry less the 7 bytes of sizeof("CRT0: "),
    // which already counts a null.
    char name[kCustomNameShown + 1];
    bool hasDecals;
    bool written;
};

// One heap object for everything the passes share. Views point at slot blocks or at viewTargets,
// and draw-list entries point at views and slots, so it must not move or go away while a frame's
// list is in use.
struct State {
    renPassSettings settings;
    AtomicFrameAllocator* frameMemory;
    renPassSlot slots[kRenPassCount];
    // The owning pointers: renDestroyPasses ends passes through this array, while the slots hold
    // plain copies.
    tb::Pass* objects[kRenPassCount];
    int32_t created[kRenPassCount];
    int32_t createdCount;
    renFrameView views[kRenMaxFrameViews];
    int32_t viewCount;
    uint32_t sequence;
    // Not reset per frame; it counts refusals for as long as this State lives.
    uint32_t refused;
    int32_t currentColour = 0, aliasA = 14, aliasB = 16;
    // Entries 0 to 8 are the plain names, 9 to 17 the decal names of the same targets.
    char customNames[2 * kCustomTargets][kCustomNameSize];
    CustomNameSource customSources[kCustomTargets];
    // This flag and the next remember an earlier frame, so that a target is cleared once more
    // after its content goes away.
    bool mirrorDrawn;
    bool refractionPresent;
    // Indexed like views: view n with aliased targets points at viewTargets[n], which stays valid
    // until the next frame fills it again.
    renPassTargets viewTargets[kRenMaxFrameViews];
    const void* currentView;
    const DxRenderTarget* secondExtra;
};
constinit State* g_state = nullptr;
// The pass classes the table was last made with; kept past renDestroyPasses.
constinit renPassClasses g_classes{};

// Creates the State on first use, without any locking. A call after renDestroyPasses makes a
// fresh, empty one, so code that must not do that tests g_state directly.
State& PassState() {
    if (g_state == nullptr) g_state = new State{};
    return *g_state;
}

// Targets change only when they are set up: the names are written again only then.
void UpdateCustomNames(State& s, int32_t n, const renCustomTargetShape& target) {
    const char* name = target.name != nullptr ? target.name : "";
    CustomNameSource& source = s.customSources[n];
    // Compares the characters, not the pointer, and only the first 25: names that differ later
    // give the same display text and need no rewrite.
    if (source.written && source.hasDecals == target.hasDecals && std::strncmp(source.name, name, kCustomNameShown) == 0)
        return;
    // A target 0 named Snow gives "CRT0: Snow " with a trailing space, and "CRT0: Snow Decal" for
    // its decal entry.
    std::snprintf(s.customNames[n], kCustomNameSize, "CRT%d: %s %s", n, name, "");
    if (target.hasDecals)
        std::snprintf(s.customNames[kCustomTargets + n], kCustomNameSize, "CRT%d: %s %s", n, name, "Decal");
    std::snprintf(source.name, sizeof source.name, "%s", name);
    source.hasDecals = target.hasDecals;
    source.written = true;
}

// Ids 79 to 85 go through renGetPingPongTarget in SetUpBlock. A slot that names one of these or 87
// to 89 anywhere is marked aliased, and renAddView then gives each of its views a block of its
// own.
bool IsAliasOrPingPong(int32_t id) { return (id >= 79 && id <= 85) || (id >= 87 && id <= 89); }

// The three aliases are read as they stand at the call, so the same table id can mean different
// targets for two views of one frame.
int32_t ResolveId(const State& s, int32_t id) {
    if (id == kRenAliasCurrent) return s.currentColour;
    if (id == kRenAliasA) return s.aliasA;
    if (id == kRenAliasB) return s.aliasB;
    return renResolveTargetId(id);
}

const DxRenderTarget* TargetRecord(int32_t id, bool readOnlyDepth) {
    // Also catches ids that are not resolved yet: a number above 76 gives null instead of reaching
    // the descriptor lookup.
    if (id < 0 || id > 76) return nullptr;
    return renGetTargetDescriptor(id, readOnlyDepth);
}

/// The block's targets from resolved ids.
void FillTargets(renPassTargets* block, const renPassDesc& desc, const int32_t (&colour)[8], int32_t depth,
                 bool readOnlyDepth) {
    // Four mask bits per colour target: targets in places 0 and 1 alone give 0xFF, and place 3
    // adds 0xF000.
    block->writeMask = 0;
    for (int i = 0; i < 8; ++i) {
        block->colour[i] = TargetRecord(colour[i], false);
        // The table's own id is tested as well, because during set-up an alias has no record yet.
        // Its place must still be writable once renAddView resolves it.
        const int32_t named = desc.colourTargets[i];
        if (block->colour[i] != nullptr || (named >= kRenAliasCurrent && named <= kRenAliasB))
            block->writeMask |= 0xFu << (4 * i);
    }
    // Only target 2 has a read-only variant here; targetMode tells which of the two was bound.
    block->depth = TargetRecord(depth, depth == 2 && readOnlyDepth);
    block->targetMode = depth == 2 && readOnlyDepth ? 1 : 0;
}

/// The slot's render-target block as the table's set-up fills it (ping-pong ids with side 1).
void SetUpBlock(State& s, int32_t id) {
    const renPassDesc& desc = kPassTable[id];
    renPassSlot& slot = s.slots[id];
    renPassTargets& block = slot.targets;
    block = renPassTargets{};
    // Drops bits 0 to 5 and 25 to 31, which this code reads as shader slot, options and alias
    // switches, and keeps the whole upper half. renAddView applies the same mask when a slot's
    // state changes.
    block.state = desc.defaultState & ~0xFE00003Full;
    block.primitiveType = 4;
    // Only ping-pong ids get a side here. Aliases pass unchanged and yield null records until a
    // view resolves them.
    const auto side1 = [](int32_t target) {
        return target >= 79 && target <= 85 ? renGetPingPongTarget(target, 1) : target;
    };
    int32_t colour[8];
    for (int i = 0; i < 8; ++i) colour[i] = side1(desc.colourTargets[i]);
    FillTargets(&block, desc, colour, side1(desc.depthTarget), slot.readOnlyDepth);
    // Kinds 4 and 21 read the read-only depth copy beside their targets; the others target 4.
    block.extraInput = desc.drawKind == 4 || desc.drawKind == 21 ? renGetTargetDescriptor(2, true)
                                                                  : renGetTargetDescriptor(4, false);
    // State 0x4040006000350 of pass 25 has bits 25 and 26 set, so both options are 1; pass 32 with
    // 0x4040002000047 has only the first. renListPassTargets reads them to decide which extra
    // inputs to list.
    block.options[0] = (desc.defaultState >> 25) & 1u;
    block.options[1] = (desc.defaultState >> 26) & 1u;
}

} // namespace renpasses

using renpasses::PassState;

const renPassDesc& renGetPassDesc(int32_t id) {
    // An id out of range falls back to row 0 so that the reference is valid; callers that need to
    // notice a bad id have to check it themselves.
    return renpasses::kPassTable[id < 0 || id >= kRenPassCount ? 0 : id];
}
const char* renGetPassName(int32_t id) {
    return id >= 0 && id < kRenPassCount ? renpasses::kPassTable[id].name : "InvalidPassID";
}

// Leaves the frame untouched, which lets a listed pass keep its place in the order without
// drawing.
void PassUnbuilt::Execute(renPassContext&, renFrameView&, renPassSlot&) {}

namespace renpasses {
// Relaxed ordering is enough because the counter only counts objects and publishes no other data.
std::atomic<int32_t> g_livePasses{0};
} // namespace renpasses

tb::Pass::Pass() {
    renpasses::g_livePasses.fetch_add(1, std::memory_order_relaxed);
}
tb::Pass::~Pass() {
    renpasses::g_livePasses.fetch_sub(1, std::memory_order_relaxed);
}
int32_t tb::Pass::LiveCount() {
    return renpasses::g_livePasses.load(std::memory_order_relaxed);
}

// Builds the slots first, then the pass objects, then the shaders, since each stage uses the one
// before. Objects of an earlier table are overwritten without being destroyed, so renDestroyPasses
// has to come before a second call.
void renCreatePassTable(const renPassClasses& classes) {
    renpasses::g_classes = classes;
    renpasses::State& s = PassState();
    for (int32_t id = 0; id < kRenPassCount; ++id) {
        s.slots[id] = renPassSlot{};
        const renPassDesc& desc = renpasses::kPassTable[id];
        s.slots[id].currentState = desc.defaultState;
        // A value the default states do not have, so the first renAddView of the slot finds a
        // difference and writes the state into the block.
        s.slots[id].lastApplied = ~0ull;
        // Depth, colour targets and inputs are all checked; one alias or ping-pong id among them
        // is enough.
        bool aliased = renpasses::IsAliasOrPingPong(desc.depthTarget);
        for (int32_t c : desc.colourTargets) aliased |= renpasses::IsAliasOrPingPong(c);
        for (int32_t c : desc.inputs) aliased |= renpasses::IsAliasOrPingPong(c);
        s.slots[id].aliased = aliased;
        const uint32_t stateWord = static_cast<uint32_t>(desc.defaultState);
        const uint32_t secondWord = static_cast<uint32_t>(desc.defaultState >> 32);
        // Depth counts as read-only when target 2 is used, bit 11 is clear and bits 32 to 39 are
        // zero. Pass 25 (0x4040006000350) qualifies; pass 20 fails on bit 11, and pass 21
        // (0x70700000141) fails because its upper word 0x707 ends in 07.
        s.slots[id].readOnlyDepth = desc.depthTarget == 2 && (stateWord & 0x800u) == 0 && (secondWord & 0xFFu) == 0;
        // Runs after readOnlyDepth is set, because the block's depth record depends on it.
        renpasses::SetUpBlock(s, id);
    }
    renCreateDrawItemPool();
    if (classes.registerPrograms != nullptr) classes.registerPrograms();
    s.createdCount = 0;
    for (int32_t id : renpasses::kCreationOrder) {
        tb::Pass* pass = renpasses::MakePass(classes, id, renpasses::ClassOf(id));
        s.objects[id] = pass;
        s.slots[id].pass = pass;
        s.created[s.createdCount++] = id;
    }
    // Every other drawing kind is drawn through a chunk pass of its shader slot; kinds 13 and 17
    // are served by the objects above, kinds 14 and 15 by the custom-target passes.
    for (int32_t id = 0; id < kRenPassCount; ++id) {
        const renPassDesc& desc = renpasses::kPassTable[id];
        const int32_t kind = desc.drawKind;
        // Kind 0 rows draw no chunks and get an object only through the creation order.
        if (kind < 1 || kind > 32 || kind == 13 || kind == 17) continue;
        // Rows such as 35 and 124 have a drawing kind but already got a special object above,
        // which must not be replaced.
        if (s.slots[id].pass != nullptr) continue;
        // Pass 21 with state 0x141 uses shader slot 1, and pass 83 with 0x11 uses slot 17. Objects
        // made here do not appear in renCreatedPassOrder.
        const uint32_t shaderSlot = static_cast<uint32_t>(desc.defaultState) & 0x1Fu;
        DrawChunks* chunks =
            kind == 14 || kind == 15 ? new DrawCustomRenderTarget(shaderSlot) : new DrawChunks(shaderSlot);
        s.objects[id] = chunks;
        s.slots[id].pass = chunks;
    }
    for (int32_t id = 0; id < kRenPassCount; ++id) {
        // The row's default pair goes into the slot before the pass's own LoadShaders, so the pass
        // can find or replace it.
        if (const char* file = renpasses::kPassTable[id].shaderFile) renpasses::LookUpDefaultShaders(s.slots[id], file, false);
        if (s.slots[id].pass != nullptr) s.slots[id].pass->LoadShaders();
    }
    // A second loop, so that each OnShadersLoaded runs only after the last pass has finished
    // LoadShaders.
    for (int32_t id = 0; id < kRenPassCount; ++id)
        if (s.slots[id].pass != nullptr) s.slots[id].pass->OnShadersLoaded();
    if (classes.loadShaders != nullptr) classes.loadShaders();
    renCreateDefaultTextures();
    renGpuSlotTable::Init();
    renFrameBlocks_Init();
}

// Resets the shader list before looking anything up, then repeats the loading steps on the
// existing objects. Slots, states and target blocks stay as they are, and OnShadersLoaded is not
// called again.
void renReloadPassShaders() {
    renpasses::State& s = PassState();
    renResetShaderList();
    for (int32_t id = 0; id < kRenPassCount; ++id) {
        if (const char* file = renpasses::kPassTable[id].shaderFile) renpasses::LookUpDefaultShaders(s.slots[id], file, true);
        if (s.slots[id].pass != nullptr) s.slots[id].pass->LoadShaders();
    }
    if (renpasses::g_classes.loadShaders != nullptr) renpasses::g_classes.loadShaders();
}

void renResizePasses() {
    // Tests g_state rather than calling PassState, so a resize before creation does not make an
    // empty table.
    if (renpasses::g_state == nullptr) return;
    for (renPassSlot& slot : renpasses::g_state->slots)
        if (slot.pass != nullptr) slot.pass->OnResize();
}

void renDestroyPasses() {
    if (renpasses::g_state == nullptr) return;
    for (tb::Pass*& pass : renpasses::g_state->objects) {
        // Passes end through their own Destroy, not through delete. The slots' copies of the
        // pointers go away with the State below.
        if (pass != nullptr) pass->Destroy();
        pass = nullptr;
    }
    delete renpasses::g_state;
    renpasses::g_state = nullptr;
    // The supplied classes release their resources only after the last pass object is gone, as the
    // passes may still use them in Destroy.
    if (renpasses::g_classes.release != nullptr) renpasses::g_classes.release();
    renReleaseDefaultTextures();
    renReleaseRecordShaders();
    renDestroyDrawItemPool();
    renDestroyInstanceBuffers();
    renFrameBlocks_Release();
}

const renPassClasses& renPassClassesInUse() {
    return renpasses::g_classes;
}

const int32_t* renCreatedPassOrder(int32_t* count) {
    *count = PassState().createdCount;
    return PassState().created;
}
// Null for an id out of range. The address stays the same until renDestroyPasses.
renPassSlot* renGetPassSlot(int32_t id) { return id >= 0 && id < kRenPassCount ? &PassState().slots[id] : nullptr; }

// Resets what belongs to one frame: target aliases, view numbering, buckets, the draw list and the
// slots' states. Earlier views are overwritten as new ones are added, so nothing may still read
// them when this runs.
void renBeginFrameViews() {
    renBeginFrameTargets();
    renpasses::State& s = PassState();
    s.currentColour = 0;
    s.aliasA = 14;
    s.aliasB = 16;
    s.sequence = 0;
    s.viewCount = 0;
    const renTargetSettings& settings = renTargetSettingsRef();
    renSetQualityPreset(settings.qualityPreset, settings.customShadowQuality);
    renBeginDrawBuckets();
    renDrawList().Clear();
    for (int32_t id = 0; id < kRenPassCount; ++id) {
        // State set through renSetSlotState therefore lasts until the next frame begins.
        // lastApplied is left alone, so renAddView sees the change back and updates the block.
        s.slots[id].currentState = renpasses::kPassTable[id].defaultState;
        s.slots[id].instanceCount = 0;
    }
}

// Appends one view of a pass, with target ids resolved as the aliases stand now, and returns the
// top key of its range. Aliases that this view changes take effect from the next view on, so the
// order of calls decides which targets are read and written. A refused view returns 0, which no
// accepted view can return.
uint64_t renAddView(int32_t passId, int32_t value, const void* view) {
    renpasses::State& s = PassState();
    if (passId < 0 || passId >= kRenPassCount || s.viewCount >= kRenMaxFrameViews) {
        ++s.refused; // the key's 10-bit sequence would wrap onto view 0
        return 0;
    }
    const renPassDesc& desc = renpasses::kPassTable[passId];
    renPassSlot& slot = s.slots[passId];
    renFrameView& v = s.views[s.viewCount];
    v = renFrameView{};
    v.desc = &desc;
    v.sequence = s.sequence++;
    v.passId = static_cast<uint32_t>(passId);
    v.value = value;
    // Counts the views of this pass within the frame: the second view of pass 52 gets instance 1.
    v.instance = slot.instanceCount++;
    if ((passId >= 10 && passId <= 13) || passId == 35 || passId == 36) v.flags |= 1;
    if ((passId >= 45 && passId <= 50) || passId == 77 || passId == 117 || passId == 124) v.flags |= 2;
    // The block is shared by the slot's views unless the slot is aliased, so it is rewritten only
    // on a change. The view's own state field keeps the value it was added with.
    if (slot.currentState != slot.lastApplied) {
        slot.targets.state = slot.currentState & ~0xFE00003Full;
        slot.lastApplied = slot.currentState;
    }
    v.state = slot.currentState;
    // Without an explicit view the one last given to renSetCurrentView is used. currentView is
    // stored separately, so a pass can still reach it when a UI view brings its own record.
    v.view = view != nullptr ? view : s.currentView;
    v.currentView = s.currentView;
    v.targets = &slot.targets;
    for (int i = 0; i < 8; ++i)
        v.colourTargets[i] = desc.colourTargets[i] == kRenTargetNone ? kRenTargetNone
                                                                    : renpasses::ResolveId(s, desc.colourTargets[i]);
    for (int i = 0; i < 6; ++i)
        v.inputs[i] = desc.inputs[i] == kRenTargetNone ? kRenTargetNone : renpasses::ResolveId(s, desc.inputs[i]);
    v.depthTarget = desc.depthTarget == kRenTargetNone ? kRenTargetNone : renpasses::ResolveId(s, desc.depthTarget);
    v.currentColour = static_cast<uint32_t>(s.currentColour);
    if (slot.aliased) {
        // Aliased targets change from view to view: the view gets its own block.
        renPassTargets& copy = s.viewTargets[s.viewCount];
        copy = slot.targets;
        renpasses::FillTargets(&copy, desc, v.colourTargets, v.depthTarget, slot.readOnlyDepth);
        v.targets = &copy;
    }
    const uint32_t stateWord = static_cast<uint32_t>(desc.defaultState);
    // Done after this view's ids were resolved, so the view itself still reads the former current
    // target. Pass 64, whose row names 14 first, makes that target current for the views after it;
    // pass 120, naming 0, moves it on.
    if ((stateWord & (1u << 27)) != 0)
        s.currentColour = v.colourTargets[0] != kRenTargetNone ? v.colourTargets[0] : desc.colourTargets[0];
    // From the starting values 14 and 16, one such view leaves 16 and 14 for the views that
    // follow.
    if ((stateWord & (1u << 28)) != 0) {
        const int32_t a = s.aliasA;
        s.aliasA = s.aliasB;
        s.aliasB = a;
    }
    if (slot.pass != nullptr) {
        // Called once the view is complete, and before its entries enter the list, so the pass can
        // still adjust it.
        slot.pass->SetupView(v);
        // The view's pass runs at its begin entry and ends at its end entry of the draw list.
        tb::DrawList& list = renDrawList();
        const auto slotWord = reinterpret_cast<uintptr_t>(&slot);
        // Both or neither: a pass that began its view must end it.
        if (tb::DrawList::Entry* pair = list.AllocEntries(2)) {
            pair[0] = tb::DrawList::Entry{renViewBeginKey(v.sequence), tb::DrawList::kBeginView, &v, slotWord,
                                          slot.pass};
            pair[1] = tb::DrawList::Entry{renViewEndKey(v.sequence), tb::DrawList::kEndView, &v, slotWord,
                                          slot.pass};
        }
    }
    // A view without a pass object is counted too, although it adds no entries to the list.
    ++s.viewCount;
    // Puts the sequence in the top 10 bits, leaves bit 53 clear and sets the 53 bits below. View 0
    // gives 0x001FFFFFFFFFFFFF and view 1 gives 0x005FFFFFFFFFFFFF.
    return (static_cast<uint64_t>(v.sequence) << 54) + (1ull << 53) - 1;
}

// Clears the masked bits, then sets the given ones: state 0x141 with mask 0xF and set 0x2 becomes
// 0x142. It affects views added later in the frame, not those already added.
void renSetSlotState(int32_t passId, uint64_t set, uint64_t mask) {
    if (renPassSlot* slot = renGetPassSlot(passId)) slot->currentState = set | (slot->currentState & ~mask);
}

// Puts the pass into slot and objects alike, so renDestroyPasses will destroy it. The pass it
// replaces is not destroyed here and stays with the caller.
void renSetSlotPass(int32_t passId, tb::Pass* pass) {
    renpasses::State& s = PassState();
    if (passId < 0 || passId >= kRenPassCount) return;
    s.slots[passId].pass = pass;
    s.objects[passId] = pass;
}

// Affects only views added from now on; those already added keep the pointer they took.
void renSetCurrentView(const void* view) { PassState().currentView = view; }
renPassSettings& renPassSettingsRef() { return PassState().settings; }
void renSetPassFrameMemory(AtomicFrameAllocator* frame) { PassState().frameMemory = frame; }
AtomicFrameAllocator* renPassFrameMemory() { return PassState().frameMemory; }
void renSetSecondExtraInput(const DxRenderTarget* input) { PassState().secondExtra = input; }

// Collects the targets a view writes and the ones it reads, leaving out places without a record.
// At most nine targets (eight colours and depth) and eight inputs (six from the row and two
// extras) can come out.
void renListPassTargets(const renFrameView& view, renPassTargetList* out) {
    *out = renPassTargetList{};
    const renPassTargets* block = view.targets;
    if (block == nullptr) return;
    for (const DxRenderTarget* target : block->colour)
        if (target != nullptr) out->targets[out->targetCount++] = target;
    if (block->depth != nullptr) out->targets[out->targetCount++] = block->depth;
    // Uses the view's resolved ids rather than the table's, since an alias in the row has no
    // record of its own.
    for (int32_t id : view.inputs)
        if (const DxRenderTarget* input = renpasses::TargetRecord(id, false)) out->inputs[out->inputCount++] = input;
    if (block->options[0] != 0 && block->extraInput != nullptr) out->inputs[out->inputCount++] = block->extraInput;
    if (block->options[1] != 0 && PassState().secondExtra != nullptr)
        out->inputs[out->inputCount++] = PassState().secondExtra;
}

int32_t renFrameViewCount() { return PassState().viewCount; }
// The pointer stays good until the next renBeginFrameViews starts to fill the views again.
renFrameView* renGetFrameView(int32_t index) {
    return index >= 0 && index < PassState().viewCount ? &PassState().views[index] : nullptr;
}
uint32_t renRefusedViewCount() { return PassState().refused; }
int32_t renCurrentColourAlias() { return PassState().currentColour; }

// Lays out the frame as a fixed sequence of passes with optional parts chosen by the shape.
// renAddView numbers the views and resolves aliases in call order, so moving a line changes both.
// Returns the number of views accepted.
int32_t renBuildFrameViews(const renFrameShape& f) {
    renpasses::State& s = PassState();
    renBeginFrameViews();
    auto add = [](int32_t id, int32_t value = -1, const void* view = nullptr) { renAddView(id, value, view); };

    add(123);
    // Only this pair around pass 82 depends on the amd flag; the later uses of passes 5 and 6 are
    // unconditional within their branches.
    if (!f.amd) add(5);
    add(82, 0);
    if (!f.amd) add(6);
    add(51);
    add(80);
    // Pass 52 can appear four times in a frame; its value, 0, 1, 3 or 2 in that order, tells the
    // points apart.
    add(52, 0);
    // Bounds n to 0 to 8, which keeps the ids 83 + n, 92 + n and 101 + n within their groups and
    // the names within their arrays.
    const int32_t customCount = std::clamp(f.customTargetCount, 0, renpasses::kCustomTargets);
    for (int32_t n = 0; n < customCount; ++n) {
        const renCustomTargetShape& target = f.customTargets[n];
        renpasses::UpdateCustomNames(s, n, target);
        add(83 + n, n, target.view);
        if (target.hasDecals) {
            // The depth is resolved between the target and its decals, and only for a target that
            // has decals.
            if (target.resolveDepth) add(101 + n, n, target.view);
            add(92 + n, n, target.view);
        }
    }
    // Value 1 marks the video view ahead of the scene; the one after the combined post pass has
    // value 0.
    if (f.video) add(57, 1);
    add(110);
    add(16);
    // Without a main view only the clears run, and the frame goes on to the UI and closing passes.
    if (!f.mainView) {
        add(1);
        add(15);
        add(17);
    } else {
        const uint32_t flags = f.mainPassFlags;
        // The depth clear only: the table's test-target clear (pass 2) wrote a target no pass reads.
        if ((flags & 1u) != 0) add(1);
        // Bit 2 selects the full scene. Without it the main view gets only passes 38, 66 and 69
        // before the shared passes after it.
        if ((flags & 4u) != 0) {
            add(52, 1);
            for (int32_t id : {10, 127, 12, 5, 21, 6}) add(id);
            add(52, 3);
            // The background clear comes once before the depth downsample too: its velocity is what the
            // dilation there reads where no geometry is, and nothing else clears the velocity target in
            // this view, so without it the texels a moving object uncovered kept the object's velocity of
            // the frame before. It writes the velocity only: its light would be drawn over by the
            // lighting and written again by the clear after the lighting before anything read it.
            // The normal copy (pass 29) is left out: no decal program or binding reads its target,
            // so the full-screen copy was written and never read.
            for (int32_t id : {5, 23, 6, 38})
                add(id);
            add(44, kRenBackgroundVelocityOnly);
            for (int32_t id : {68, 66, 111, 69, 27, 28, 25, 26, 32, 33, 30, 31, 19, 34})
                add(id);
            if (f.mirrorVisible) {
                add(f.mirrorClearsColour ? 72 : 73);
                add(75);
                add(77);
                if (f.mirrorEnvMap) add(76);
                // Remembers the mirror for the next frame: if it is hidden then, the branch below
                // clears its colour target once, and later frames add nothing until it shows
                // again.
                s.mirrorDrawn = true;
            } else if (s.mirrorDrawn) {
                add(72);
                s.mirrorDrawn = false;
            }
            add(78);
            add(9);
            add(52, 2);
            add(112);
            // The prime and the resolve read shadow view i's record.
            const auto record = [](int32_t i) -> const void* {
                return renpasses::g_classes.shadowViewRecord != nullptr ? renpasses::g_classes.shadowViewRecord(i)
                                                                        : nullptr;
            };
            // Cached views are primed in a loop of their own, so these passes come before the
            // first shadow view is drawn.
            for (int32_t i = 0; i < f.shadowCount; ++i)
                if (f.shadows[i].firstCached) add(37, 0, record(i));
            for (int32_t i = 0; i < f.shadowCount; ++i) {
                const renShadowViewShape& v = f.shadows[i];
                // A cached view without redraw draws nothing. A redraw always uses pass 36; an
                // uncached view uses 36 when it has characters and 35 otherwise.
                if (!v.firstCached || v.redraw) add(v.characters || v.redraw ? 36 : 35, i);
                add(39, i);
                // The second prime, with value 1, follows the view's draw and pass 39 but comes
                // before its pass 40.
                if (v.secondCached) add(37, 1, record(i));
                add(40, i, record(i));
            }
            add(79);
            // The waits form a separate loop after the last pass 40, so no shadow view's resolve
            // is followed directly by its own wait.
            for (int32_t j = 0; j < f.shadowCount; ++j) add(41, j);
            if (f.transmittanceLight) add(113, 0);
            add(5);
            add(67);
            add(6);
            add(70);
            add(43);
            // The second background clear, with the default value -1 instead of the velocity-only
            // one given above.
            add(44);
        } else {
            add(38);
            add(66);
            add(69);
        }
        if (f.refraction) {
            add(125);
            add(126);
            add(124);
        } else if (s.refractionPresent) {
            add(125);
        }
        // Updated in each frame with a main view, so pass 125 runs alone exactly once after
        // refraction ends.
        s.refractionPresent = f.refraction;
        for (int32_t id : {64, 122, 54, 119}) add(id);
        if ((flags & 8u) != 0)
            for (int32_t id : {114, 115, 5, 45, 46, 48, 47, 117, 6, 53, 116}) add(id);
        for (int32_t n = 0; n < f.colourCorrectionTables; ++n) add(118, n);
        add(121, 0);
        add(120);
        // The fade needs both bit 9 of the flags and an active fade. It follows pass 120, so it
        // covers the finished image.
        if ((flags & (1u << 9)) != 0 && f.fadeActive) add(56);
        if (f.video) add(57, 0);
    }
    // Slots freed by this frame's scene go back before the UI views; no job uses the table here.
    renGpuSlotTable::CompactFreeLists();
    // The UI views, each drawn through its own view record (not the main view's).
    if (f.screenView && (f.screenPassFlags & 8u) != 0) {
        // Bit 9 and the UI fade are checked once and apply to both screen views, each of which
        // gets its own fade directly after it.
        const bool fade = (f.screenPassFlags & (1u << 9)) != 0 && f.uiFadeActive;
        if (f.uiPerspectiveInUse && !f.rendererFlag1) {
            add(49, -1, renUiPerspectiveView());
            if (fade) add(56);
        }
        if (!f.rendererFlag2) {
            add(50, -1, renGetFixedView(kRenViewScreen));
            if (fade) add(56);
        }
    }
    if (f.overlayView && (f.overlayPassFlags & 8u) != 0) {
        add(50, -1, renGetFixedView(kRenViewOverlay));
        // The overlay's fade depends on the UI fade alone; bit 9 is not asked for here.
        if (f.uiFadeActive) add(56);
    }
    // These three close each frame, whatever the shape, with the gamma pass as the last view.
    add(4);
    add(81);
    add(3);
    return s.viewCount;
}

const renView* renFrameViewRecord(const renFrameView& view) {
    return static_cast<const renView*>(view.view);
}

// Joins the frame's draw jobs before renViewsCollected gives up the frame's hold on the draw list,
// so their entries are in before the list can be processed. The current view is changed in between
// and serves views added later.
void renFinishFrameViews() {
    renWaitFrameJobs();
    renSetCurrentView(renGetFixedView(0));
    renViewsCollected();
}

const char* renCustomTargetDisplayName(int32_t entry) {
    // Entry n is the plain name of target n and 9 + n its decal name; any other index gives an
    // empty string, not null.
    return entry >= 0 && entry < 2 * renpasses::kCustomTargets ? PassState().customNames[entry] : "";
}


void renClearFrameTargets(DxGfxContext* context, const float colour[4]) {
    if (context == nullptr) return;
    // The presented buffer is the gamma pass's once it can draw; the frame buffer is no built
    // pass's yet.
    const renPassSlot* gamma = renpasses::g_state != nullptr ? &renpasses::g_state->slots[3] : nullptr;
    // Without a pass object or with either shader missing, the gamma pass would leave target 1
    // unwritten, so it is cleared here instead. Target 0 is cleared in both cases.
    const bool gammaDraws = gamma != nullptr && gamma->pass != nullptr && gamma->targets.vertexShader != nullptr &&
                            gamma->targets.pixelShader != nullptr;
    for (int32_t id : {0, 1}) {
        if (id == 1 && gammaDraws) continue;
        const DxRenderTarget* target = renGetTargetDescriptor(id, false);
        if (target != nullptr && target->rtv != nullptr) context->Clear(target, colour, 1.0f, 0);
    }
}

// Updates mean and spread without storing samples. For 2, 4 and 6 the mean goes 2, 3, 4 and the
// sum of squared deviations 0, 2, 8.
void renRunningStats_Add(renRunningStats* stats, double sample) {
    stats->count += 1;
    // The first sample sets minimum and maximum directly; comparing with their initial values
    // could keep a number that was never a sample.
    if (stats->count == 1) {
        stats->mean = sample;
        stats->minimum = sample;
        stats->maximum = sample;
        stats->squaredDeviations = 0.0;
        return;
    }
    const double delta = sample - stats->mean;
    stats->mean += delta / static_cast<double>(stats->count);
    // Multiplies the distance from the old mean by the distance from the new one, so delta must be
    // taken before the mean moves and this line must follow the update.
    stats->squaredDeviations += delta * (sample - stats->mean);
    stats->minimum = std::min(stats->minimum, sample);
    stats->maximum = std::max(stats->maximum, sample);
}

double renRunningStats_Deviation(const renRunningStats& stats) {
    // Dividing by count - 1 needs two samples at least. For 2, 4 and 6 the result is the root of 8
    // / 2, which is 2.
    if (stats.count < 2) return 0.0;
    return std::sqrt(stats.squaredDeviations / static_cast<double>(stats.count - 1));
}
