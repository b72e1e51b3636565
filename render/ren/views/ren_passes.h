// The 128 pass kinds, the frame pass table and the frame's views. Each frame the renderer
// appends views of pass ids in a fixed order that depends on what the frame holds; each view
// is one use of a pass id, driven through the pass object of that id. Main thread, except
// Prepare / Execute / EndView, which run on the render and recording jobs.
//
//   renCreatePasses();                      // once, after the targets (render/passes)
//   renFrameShape shape{};                  // what this frame holds
//   renBuildFrameViews(shape);              // per frame
//   renLaunchFrameDrawJobs(clock, frame);   // ren_frame_jobs.h
//   renFinishFrameViews();
//   renEndFrameViews();
#pragma once

#include "render/ren/draw/ren_command_builder.h"

#include <cstddef>
#include <cstdint>

class AtomicFrameAllocator;
struct DxBuffer;
struct DxGfxContext;
struct DxTexture;
struct renDrawBucket;

constexpr int32_t kRenPassCount = 128;
constexpr int32_t kRenMaxFrameViews = 1024;
constexpr int32_t kRenAliasCurrent = 87;
constexpr int32_t kRenAliasA = 88;
constexpr int32_t kRenAliasB = 89;

struct renPassDesc {
    int32_t id;
    const char* name;
    int32_t drawKind;        // 0: no draw bucket; 1..32
    int32_t depthTarget;     // 92: none
    int32_t colourTargets[8];
    int32_t inputs[6];
    uint64_t defaultState;   // state word | second word << 32
    const char* shaderFile;  // null: none
    uint32_t markerColour;   // ARGB
    int32_t group;           // 1..6
};
const renPassDesc& renGetPassDesc(int32_t id); // 0..127
/// The row's name; "InvalidPassID" above 127 (and below 0).
const char* renGetPassName(int32_t id);

struct renFrameView;
struct renPassSlot;
struct renView;
struct renPassContext {
    DxGfxContext* context;
    const renFrameView* view = nullptr; // the view whose entries are being recorded
};

namespace tb {
/// The base of every render pass: nine operations in the order the frame calls them.
class Pass {
public:
    virtual void SetupView(renFrameView&) {}
    virtual void BeginFrame(const renFrameView&) {}
    virtual void Prepare(const renFrameView&) {}
    virtual void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) = 0;
    virtual void EndView(renPassContext&, renFrameView&, renPassSlot&) {}
    virtual void EndFrame(const renFrameView&) {}
    virtual void OnResize() {}
    virtual void LoadShaders() = 0;
    virtual void OnShadersLoaded() {}
    /// The class name, for traces and tests.
    virtual const char* ClassName() const = 0;
    /// Deletes a pass made with new, whatever its class: the only way to end one through the base.
    void Destroy() { delete this; }
    /// Pass objects alive now, of every class.
    static int32_t LiveCount();

    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

protected:
    Pass();
    // Passes live for the whole run; only Destroy reaches the destructor through the base.
    virtual ~Pass();
};
} // namespace tb

/// A pass whose class is not built yet: it keeps its name and records nothing.
class PassUnbuilt final : public tb::Pass {
public:
    explicit PassUnbuilt(const char* className) : mClassName(className) {}
    void Execute(renPassContext&, renFrameView&, renPassSlot&) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return mClassName; }

private:
    const char* mClassName;
};

struct renPassSlot {
    uint64_t currentState; // the default, reset every frame
    uint64_t lastApplied;
    bool aliased;          // a target id is a ping-pong or alias id
    bool readOnlyDepth;    // depth 2 without depth or stencil writes binds the read-only copy
    const void* vertexShader; // the row's full-screen shader pair, or null
    const void* pixelShader;
    tb::Pass* pass;
    uint32_t instanceCount;
    renPassTargets targets; // the render-target block
};

struct renFrameView {
    const renPassDesc* desc;
    const void* view;
    const void* currentView;
    renDrawBucket* bucket;   // drawing kinds, once the frame's buckets are made
    renPassTargets* targets; // the slot's block, or the view's own copy
    uint64_t state;
    int32_t colourTargets[8]; // resolved: real ids or 92
    int32_t depthTarget;
    int32_t inputs[6];
    uint32_t currentColour;
    uint32_t sequence;
    int32_t value;
    uint32_t passId;
    uint32_t instance;
    uint8_t flags; // bit 0: depth-only geometry; bit 1: secondary-view geometry
    // The per-view tables a pass's SetupView builds for the view's material draws (vertex and
    // pixel stage); null: the shared empty default.
    const void* vertexData;
    const void* pixelData;
};
/// The view record behind a frame view (null without one).
const struct renView* renFrameViewRecord(const renFrameView& view);

/// A shadow view of the frame as the light server hands it over.
struct renShadowViewShape {
    bool firstCached;  // the first cached-shadow pointer is set
    bool secondCached;
    bool redraw;
    bool characters;
};
struct renCustomTargetShape {
    const char* name; // null: empty
    bool hasDecals;
    bool resolveDepth; // bit 5 of its flags byte
    const void* view = nullptr; // its render view (null: the current view)
};

/// What the frame holds; the view set-up and the cameras decide it.
struct renFrameShape {
    bool amd = false;              // GPU vendor type 1
    bool mainView = false;         // a main 3D view exists
    uint32_t mainPassFlags = 0;    // bit 0 clear test, 2 scene, 3 transparents, 9 fade
    bool mirrorVisible = false;
    bool mirrorClearsColour = false;
    bool mirrorEnvMap = false;
    const renShadowViewShape* shadows = nullptr;
    int32_t shadowCount = 0;
    bool transmittanceLight = false;
    bool refraction = false;
    const renCustomTargetShape* customTargets = nullptr;
    int32_t customTargetCount = 0; // at most 9
    bool video = false;            // a current video with an output and third state word 0
    bool videoWithoutView = false; // either of the two video flags
    int32_t colourCorrectionTables = 0;
    bool fadeActive = false;
    bool screenView = false;       // the kind-2 camera's view
    uint32_t screenPassFlags = 0;
    bool uiPerspectiveInUse = false;
    bool rendererFlag1 = false;
    bool rendererFlag2 = false;
    bool overlayView = false;      // the kind-3 camera's view
    uint32_t overlayPassFlags = 0;
    bool uiFadeActive = false;
};

/// What the pass classes above the renderer core give the table: render/passes hands its set to
/// renCreatePassTable at start-up (its renCreatePasses). Each null member does nothing; an id
/// `make` does not make gets the core's own class (the chunk, culling, shared-buffer, reflection,
/// refraction and custom-target passes) or a PassUnbuilt.
struct renPassClasses {
    void (*registerPrograms)() = nullptr; // the headless layer's CPU programs, before the objects
    tb::Pass* (*make)(int32_t id, const char* className) = nullptr; // null: not one of its classes
    void (*loadShaders)() = nullptr; // after every object's LoadShaders (creation and reload)
    void (*release)() = nullptr;     // after the objects went (renDestroyPasses)
    // The record the prime's and the ESM resolve's views of shadow view i carry (null: none).
    const void* (*shadowViewRecord)(int32_t index) = nullptr;
    // What the fog passes publish for the chunk tables: the frame's fog common block built for a
    // view, and the shader-resource handle of a published volume (0 the integrated volume, 1 the
    // current in-scattering volume). Null, or a null answer: none.
    const void* (*buildFogGlobals)(const renView* view) = nullptr;
    const void* (*fogVolume)(int32_t which) = nullptr;
};
/// One-time set-up: the slots and the pass objects, in the listed order; the classes are kept
/// for renReloadPassShaders and renDestroyPasses. Without classes, the core's own passes only.
void renCreatePassTable(const renPassClasses& classes = renPassClasses{});
/// The classes the table was last made with (the neutral defaults before the first).
const renPassClasses& renPassClassesInUse();
/// The default-shader lookups again (pixel shaders straight from the system package) and every
/// pass's LoadShaders; the shader list's total starts again at 0.
void renReloadPassShaders();
/// OnResize of every pass object in pass-id order (after the targets were re-made).
void renResizePasses();
/// Tests: forgets the slots and pass objects.
void renDestroyPasses();
/// The ids whose pass objects renCreatePasses made, in creation order.
const int32_t* renCreatedPassOrder(int32_t* count);
renPassSlot* renGetPassSlot(int32_t id);

/// current = set | (current & ~mask).
void renSetSlotState(int32_t passId, uint64_t set, uint64_t mask);
/// Replaces a slot's pass object (the caller owns what was there).
void renSetSlotPass(int32_t passId, tb::Pass* pass);
/// The view that frame views appended without one use (null: none).
void renSetCurrentView(const void* view);
/// For a pass's Prepare: the non-null colour targets and depth of its block, and its inputs (with
/// the extra inputs its option bytes ask for); the counts.
struct renPassTargetList {
    const DxRenderTarget* targets[9];
    int32_t targetCount;
    const DxRenderTarget* inputs[8];
    int32_t inputCount;
};
void renListPassTargets(const renFrameView& view, renPassTargetList* out);
/// The renderer's second extra input (option byte 2); null until set.
void renSetSecondExtraInput(const DxRenderTarget* input);

/// What the passes read of the user's settings and the renderer's switches and buffers. Main
/// thread writes between frames; tests set it directly.
struct renPassSettings {
    int32_t brightness = 50; // 0..100, 50 neutral
    bool hdrOutput = false;
    bool multisampling = false;
    int32_t displayArea[2] = {100, 0}; // the scale percentage is their sum
    int32_t displayX = 50;             // 0..100, 50 centred
    int32_t displayY = 50;
    int32_t qualityLevel = 1;          // 0..3
    const DxBuffer* htileSource = nullptr; // the renderer's HTILE buffers (null: none yet)
    const DxBuffer* htileDepth = nullptr;
    void* sharedSamplers[2] = {}; // the engine's two shared samplers (null: none yet)
    void* sharedUav = nullptr;    // the one unordered-access view every chunk table carries
    bool alternateScene = false;  // the video draws into its registered target instead of the frame
    bool videoToTarget = false;   // the renderer's video flag: the same
    bool showShadowSplits = false; // debug: the cascade-split overlay
    bool debugCubes = false;       // debug: the state for the debug cube draws
    // Values of the renderer core the chunk tables copy by role; their owners set them (zero
    // until then).
    bool overrideFlag = false;
    uint32_t chunkViewValues[2][2][3] = {}; // [override flag][view index is 1]: three words
    float shadingConstants[8][4] = {};      // the global shading rows of the forward table
    float globalConstants[2][4] = {};       // the two further global constants after them
    float mirrorCameraRows[2][4] = {};      // the mirror table's camera and projection rows
};
renPassSettings& renPassSettingsRef();
/// Frame memory the passes build per-view tables in at view set-up (null: none are built).
void renSetPassFrameMemory(AtomicFrameAllocator* frame);
AtomicFrameAllocator* renPassFrameMemory();

/// Per-frame reset: frame start of the targets, aliases 0/14/16, slot states and counters.
void renBeginFrameViews();
/// Appends a view; the end entry's key. Past 1,024 views the view is refused (0) and counted.
uint64_t renAddView(int32_t passId, int32_t value, const void* view);
/// The value of the background clear's run before the depth downsample: it writes the velocity
/// only (the lighting and the run after it write every light texel it would).
constexpr int32_t kRenBackgroundVelocityOnly = 1;
int32_t renFrameViewCount();
renFrameView* renGetFrameView(int32_t index);
uint32_t renRefusedViewCount();
int32_t renCurrentColourAlias();
/// The frame's view list in its fixed order; returns the view count.
int32_t renBuildFrameViews(const renFrameShape& shape);
/// The display name of custom-target entry 0..17 (9 + i: the decal variant of target i).
const char* renCustomTargetDisplayName(int32_t entry);
/// After the frame's jobs were launched: waits for them, makes the main view current and
/// collects the views (BeginFrame of each view's pass in order, then the frame's producer
/// release, which starts the list's recording).
void renFinishFrameViews();

/// The clear colour of the presented frame until the passes that draw into it exist: the
/// clear-test colour.
constexpr float kRenFrameClearColour[4] = {0.1f, 0.2f, 0.1f, 1.0f};
/// Clears the frame buffer (target 0) and, until the gamma pass can draw it, the presented
/// buffer (target 1) through the context.
void renClearFrameTargets(DxGfxContext* context, const float colour[4]);

/// Running statistics of a series of samples (frame figures): count, mean, minimum, maximum
/// and the sum of squared deviations from the mean, kept by Welford's method so that long
/// series lose no precision.
struct renRunningStats {
    uint32_t count;
    double mean;
    double minimum;
    double maximum;
    double squaredDeviations;
};
/// Adds a sample; the first sets the mean, the minimum and the maximum.
void renRunningStats_Add(renRunningStats* stats, double sample);
/// sqrt(sum / (count - 1)); 0 below two samples.
double renRunningStats_Deviation(const renRunningStats& stats);
