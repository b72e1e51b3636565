// The main view's frame constants: the pieces of arithmetic the post, fog and temporal shaders
// read, worked out once a frame from the blended post-effect values, the camera and the display
// options. Each is a pure function of its inputs so the passes and tests see one definition; the
// still-picture test keeps its remembered values in the caller's record. Main thread.
//   renMotionValues motion = renCameraMotionValues(renCameraMotion(pos, prevPos), adaptive);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

/// clamp(1 - 10,000 |p - q|, 0, 1): 1 for a camera that did not move.
float renCameraMotion(const float position[3], const float previous[3]);

/// The three motion-adaptive values of the temporal resolve.
struct renMotionValues {
    float feedback;   // 0.07 - 0.049 m with the adaptive flag, else 0.07
    float samples;    // 128 - 64 m
    float sharpening; // 6,144 + m (24,576 - 6,144)
};
renMotionValues renCameraMotionValues(float motion, bool adaptive);

/// Thin-lens depth of field. Lengths in millimetres in, metres out.
struct renLensInputs {
    float verticalFov; // radians
    bool forceFov90;   // the renderer's forced 90-degree lens
    float sensorScale; // the camera's sensor scale
    float fNumber;     // N
    float focusMetres; // s / 1000
    float circleOfConfusion;
    float frameHeight; // the camera's frame-height parameter
    float viewHeight;  // pixels
    bool active;       // pass flags 2, 4 and 7 and the camera's switch
};
struct renDepthOfField {
    float focalLength; // millimetres
    float hyperfocal;  // metres
    float nearLimit;   // metres
    float farLimit;    // metres; 10,000 past the hyperfocal distance
    float blurScale;   // 0 unless active
    float pixelsPerMillimetre;
};
renDepthOfField renThinLens(const renLensInputs& lens);
/// f = 12.7 / tan(fov / 2) x the sensor scale, in millimetres.
float renLensFocalLength(const renLensInputs& lens);
/// renThinLens with the focal length already known.
renDepthOfField renThinLensAt(const renLensInputs& lens, float focalLength);

/// The tone curve f(x) = x^a / (x^(a d) b + c) through (midIn, midOut) and (maxIn, 1).
struct renToneCurve {
    float a, d;
    float b, c;
    float maxInput;
    float peakNits;
};
/// HDR output: peak (brightness / 100)^1.9435 x 1000 + 40 nits, maximum input 1 + 0.3 contrast;
/// SDR: 300 nits and 16.
renToneCurve renBuildToneCurve(float a, float d, bool hdr, float hdrBrightness, float hdrContrast);
float renToneCurve_Apply(const renToneCurve& curve, float x);
/// The exposure blender's mode byte as the shaders take it: 3 reads as 2.
int32_t renToneMode(int32_t mode);

/// The white-balance matrix of a colour temperature; the identity strictly between 6400 and
/// 6600 K, where the shift would not show.
Mat44 renWhiteBalance(float kelvin);

/// The view's adaptive exposure as published: log2, 2^e, e - 3 and e + 3.
struct renExposureValues {
    float log2Exposure, scale, low, high;
};
renExposureValues renExposure(float exposure);

/// Film grain and the sub-pixel jitter of the frame.
struct renGrainValues {
    float offset;         // u x 2,073,600
    float scaleX, scaleY; // signs by frame-counter bits 0 and 1
    float jitterX, jitterY;
    float intensity[3];
};
struct renGrainInputs {
    float random; // this frame's draw of the renderer's generator
    uint32_t frameCounter;
    bool jitterFrozen;
    float frameWidth, frameHeight; // the back buffer
    float grainTextureWidth;
    float amount; // the film-grain blender's amount
    float option; // the film-grain option, 0..1
    bool photoMode;
    bool hdr;
    float hdrOption;
};
renGrainValues renFilmGrain(const renGrainInputs& in);
/// Entry i of the 16-point sub-pixel table.
void renJitterPoint(uint32_t index, float* x, float* y);

/// w_i = e^(-(i - n)^2 / (2 s^2)) for i = 0..2n, normalised to sum 1, into weights and k w_i
/// into scaled; both hold 2n + 1 values. Answers the last scaled value.
float renGaussianKernel(float* weights, float* scaled, int32_t radius, float width, float scale);

constexpr int32_t kRenBloomWideRadius = 18;
constexpr int32_t kRenBloomNarrowRadius = 12;
/// The bloom block: the bloom blender's twelve values, worked out, and its two kernels.
struct renBloomBlock {
    float frameFactor;     // min(0.011666549 / d, 0.999)
    float tuning[2];       // -o, 1 / max(e, 0.00001)
    float exposureScale;   // 2^(view exposure)
    float threshold, gain; // t and g
    float p3, p4, p5, p6, gainP10, gainP12;
    float knee[4];
    float wide[2 * kRenBloomWideRadius + 1];
    float wideScaled[2 * kRenBloomWideRadius + 1];
    float narrow[2 * kRenBloomNarrowRadius + 1];
    float narrowScaled[2 * kRenBloomNarrowRadius + 1];
};
struct renBloomInputs {
    float p[12]; // P1..P12 in the bloom parameter record's order
    bool hdr;
    float frameDuration; // 1 / the main loop's target rate
    float viewExposure;  // log2
    float viewWidth, renderWidth;
};
/// The block is cleared, then filled; answers the narrow kernel's last scaled value.
float renUpdateBloomConstants(renBloomBlock* block, const renBloomInputs& in);

/// The still-picture test: eight groups of values compared with the previous call's. The photo
/// mode's values, remembered between calls.
struct renStillValues {
    float dofValues[2];
    int32_t dofMode;
    float vignette[3];
    float photoType[2];
    float exposure, exposureOffset;
    float visibility[4];
};
struct renStillInputs {
    Mat44 camera, previousCamera; // the view's current and previous camera matrices
    Mat44 projection;
    renStillValues values;
    bool redrawRequest; // cleared by the caller once read
};
struct renStillState {
    bool primed;
    int32_t stillCalls;
    float fov;
    renStillValues values;
};
/// Passes once five calls in a row saw no change; any change starts the count again.
bool renIsViewStill(renStillState* state, const renStillInputs& in);

/// The fog and atmosphere block, from the fog blender's values and the volumetric fog's.
struct renFogInputs {
    float colour[3], intensity;
    float colour2[3], intensity2;
    float density, height, falloff;
    float elevation, azimuth; // degrees
    float extra;
    float volumetricDistance; // the volumetric fog's own distance
    float volumetricBlend;
    float cameraPosition[3], cameraForward[3];
    float nearPlane, farPlane;
};
struct renFogConstants {
    float colour[3], colour2[3];
    float density, heightAttenuation, falloff;
    float linearise[2]; // (far - near) / (far near), near / (near far)
    float direction[3], extraPlusOne;
    float sliceDistance, sliceInverse, sliceConstants[2], volumetricBlend;
    float fixedValues[6];
    float origin[3]; // the camera moved 10 units back along its forward axis
};
/// A volumetric distance that is not positive takes the volumetric fog's own.
renFogConstants renUpdateFogConstants(const renFogInputs& in, float volumetricDistance);

/// The render-settings record the ambient-occlusion and reflection passes read, in its order.
struct renRenderSettings {
    uint8_t enable[3];
    float occlusion[4];
    int32_t occlusionWords[3];
    float reflection[3];
    uint8_t reflectionBytes[2];
    float range[2];
    int32_t stepWords[2];
    float tuning[10];
    uint8_t passEnable[4];
    int32_t passWords[4];
    float blend;
    int32_t blendWord;
    float weights[3];
    float pair[2];
};
/// The program's record, with its defaults until changed.
renRenderSettings& renRenderSettingsRef();
/// Restores the defaults.
void renResetRenderSettings(renRenderSettings* settings);

/// What the ambient-occlusion and reflection shaders take beside the post values.
struct renReflectionInputs {
    float values[3];             // three of the reflection blender's values
    float spread;                // published as 20 and -20 times it
    float falloff;               // a: 1 / ((a - 1) a) and (a^2 - 1) times that
    float lightDirections[3][2]; // the lighting environment's three directions
    float renderWidth, renderHeight;
    bool finalSsdoExists, ssgiExists;
};
struct renReflectionConstants {
    float values[3];
    uint32_t strong; // the last value above 2.5
    float direction[2];
    float spread[2];
    float falloff[2];
    float fade;     // 0.95 with the settings' second enable byte, else 0
    float fixed[2]; // 0.2, 0.8
    float areaOver1024;
    uint32_t occlusionOn, ssgiOn;
};
renReflectionConstants renReflectionValues(const renReflectionInputs& in, const renRenderSettings& settings);

/// Everything the main view's post passes read beside the fog block.
struct renFrameConstantInputs {
    float cameraPosition[3], previousPosition[3];
    bool adaptiveTemporal;
    uint32_t frameParity;
    renLensInputs lens;
    float distortion; // the camera's lens distortion: its coefficient x its amount
    float toneA, toneD;
    int32_t toneMode;
    bool hdr;
    float hdrBrightness, hdrContrast;
    float kelvin;
    float exposure; // the view's adaptive exposure, log2
    renGrainInputs grain;
    renBloomInputs bloom;
    renReflectionInputs reflection;
};
struct renFrameConstants {
    renMotionValues motion;
    float motionFixed[9]; // 0.2, 3, 1, 6, 0.25, 0.5, 0.75, 4/3, the frame parity
    renDepthOfField dof;
    float distortion;
    renToneCurve tone;
    int32_t toneMode;
    Mat44 whiteBalance;
    renExposureValues exposure;
    renGrainValues grain;
    renBloomBlock bloom;
    renReflectionConstants reflection;
};
/// The main view's published block; the passes copy from it when they record.
renFrameConstants& renMainViewConstants();
/// Works the block out; the kernels, the tone curve and the white balance are made again only
/// when their inputs changed. Answers the bloom block's update.
float renUpdateFrameConstants(renFrameConstants* out, const renFrameConstantInputs& in);
