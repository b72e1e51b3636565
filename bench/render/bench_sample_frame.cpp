// The sample's scene frame at 1920 x 1080 against llvmpipe through OSMesa at the same thread
// count, in the same run. Ours is the game's own frame after the sample level is up (its meshes,
// the text sign, the sun, the pass sequence the frame runs), frame after frame with the render
// thread behind it, so one iteration is one frame as the player gets them. The peer draws what
// one of our frames drew (bench/render/sample_frame_scene.h: the level's meshes placed as our
// vertex programs place them, their base maps and tints, the sign's glyphs, the decals and
// particle sprites, the same camera and lights) through a depth pre-pass and the five-target
// G-buffer, then the frame's full-screen passes with fragment programs of the same arithmetic,
// into targets of the same formats: the culling pass's 1/32 depth, the depth downsample
// (full-size depth copies, four pyramid mips, half-size normals, eighth-size depth, the frame's
// nearest and farthest), the tile flags, the bilateral vectors, the half-size depth from
// texture, the normal copy, the decals, the deferred directional light, the background behind
// the geometry, the sprites (lit per corner by the view's light table), the post pass's
// full-resolution draw, temporal resolve and final tone curve, and the gamma copy. Its picture is
// compared with ours pixel by pixel: the row reports the share that differs and fails when it
// passes what a missing mesh would cost. Our row also prints the raster threads' busy share of
// the layer's work (CPU time / (wall x threads)) and the layer's work per frame.
#include "bench/render/sample_frame_scene.h"
#include "bench/sample_boot.h"
#include "core/math/mat44.h"
#include "core/system/thread_queue_time.h"
#include "render/dx11/dx_frame.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/work_profile.h"

#include "bench/llvmpipe_context.h"
#include "bench/render/sample_frame_programs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The pass sizes 60 x 34 and 240 x 135 further down are literals worked out from these two: 1920 /
// 32 = 60 and 1080 / 32 = 33.75 rounded up to 34, then 1920 / 8 = 240 and 1080 / 8 = 135. A change
// of resolution has to change them too.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Both sides take their thread count from here, and the per-row idle time divides by it, so the
// two rows stay comparable only while neither is given a number of its own.
constexpr unsigned kThreads = 8;

// Ours ----------------------------------------------------------------------------------------

// The render thread and the raster threads, whose run-queue wait (time ready to run with no core)
// bounds the busy share from above on a loaded machine.
ThreadQueueSample SampleRasterThreads() {
    // RasterThreadIds is told it may use kThreads entries, so kThreads must not exceed
    // kMaxThreads.
    int tids[ThreadQueueSample::kMaxThreads];
    // The inner call is an argument of the outer one, so it has finished with tids before
    // ThreadQueue_Sample reads them.
    return ThreadQueue_Sample(tids, d3d11::RasterThreadIds(tids, kThreads));
}

// The benchmark library calls this several times with growing iteration counts, which is why the
// boot sits behind BootOnce while the warm-up frames are run at each call. The counters come from
// the difference of two running totals, read on either side of the timed loop, so what earlier
// calls added to the totals drops out.
void SampleFrame_Ours(benchmark::State& state) {
    d3d11::SetRasterThreads(kThreads);
    benchsample::BootOnce("bench_sample_frame");
    // The frames the render thread holds, and the scene's first frames, go first.
    for (int i = 0; i < 8; ++i) benchsample::RunFrame();
    d3d11::WorkTotals before;
    d3d11::ReadWorkTotals(&before);
    const ThreadQueueSample queuedBefore = SampleRasterThreads();
    // The loop times the caller's side of a frame; the render thread works behind it. For that
    // reason the per-frame figures below divide by the frames presented between the two readings,
    // not by the loop's iterations.
    for (auto _ : state) benchsample::RunFrame();
    d3d11::WorkTotals after;
    // Without this wait the second reading could miss work of the last frame that the render
    // thread had not yet done. It stands outside the loop so that the wait is not timed.
    Render_WaitCommandsDone(); // after the timed loop: the last frame is the render thread's until done
    d3d11::ReadWorkTotals(&after);
    const d3d11::WorkTotals work = d3d11::WorkDifference(after, before);
    // The share of the frames' wall time x threads that the threads waited for a core; absent
    // where the kernel keeps no schedstats.
    if (const std::optional<double> queued = ThreadQueue_PercentBetween(queuedBefore, SampleRasterThreads()))
        state.counters["queued%"] = *queued;
    // With no presented frame the divisor falls back to 1, so the divisions below stay finite and
    // print the totals as they are.
    const double frames = work.present != 0 ? static_cast<double>(work.present) : 1.0;
    state.counters["busy%"] = 100.0 * work.BusyShare();
    state.counters["work_ms"] = static_cast<double>(work.wallNs) / 1.0e6 / frames;
    std::printf(
        "SampleFrame1080p/ours: %llu frames presented; the headless layer's work %.3f ms a frame, raster "
        "threads busy %.1f%% of it (CPU time / (wall x %u threads))\n",
        static_cast<unsigned long long>(work.present), static_cast<double>(work.wallNs) / 1.0e6 / frames,
        100.0 * work.BusyShare(), kThreads);
    // Where the frame's work goes, largest first: the rows that keep the threads idle show here.
    std::vector<unsigned> keys;
    // Keys that were not called between the two readings are left out, so the table lists what ran
    // in this run alone.
    for (unsigned k = 0; k < d3d11::kWorkKeyCount; ++k)
        if (work.rows[k].calls != 0) keys.push_back(k);
    // The order is by thread time left unused, capacity less CPU time, and not by wall time: a
    // long row that keeps its threads working sorts below a shorter one that leaves them waiting.
    std::sort(keys.begin(), keys.end(), [&](unsigned a, unsigned b) {
        return work.rows[a].capacityNs - work.rows[a].cpuNs > work.rows[b].capacityNs - work.rows[b].cpuNs;
    });
    // A worked row over 10 frames with 8 threads: capacityNs 80,000,000 and cpuNs 60,000,000 leave
    // 20,000,000 ns unused. Divided by 8 threads, 1.0e6 and 10 frames that prints as 0.250 ms
    // idle, and the busy share is 75.0%. A row whose capacity is zero prints 0.0 instead of
    // dividing by it.
    for (const unsigned k : keys) {
        const d3d11::WorkRow& row = work.rows[k];
        char name[80];
        d3d11::WorkKeyName(k, name, sizeof name);
        std::printf("  %-40s %6.1f calls %8.3f ms idle %8.3f ms busy %5.1f%%\n", name,
                    static_cast<double>(row.calls) / frames, static_cast<double>(row.wallNs) / 1.0e6 / frames,
                    static_cast<double>(row.capacityNs - row.cpuNs) / kThreads / 1.0e6 / frames,
                    row.capacityNs != 0
                        ? 100.0 * static_cast<double>(row.cpuNs) / static_cast<double>(row.capacityNs)
                        : 0.0);
    }
}

// The peer ------------------------------------------------------------------------------------

using namespace sampleframe;

// Draws the captured scene with plain GL in its own OSMesa context. The constructor builds
// programs, then targets, then geometry; Frame replays the pass list and Picture reads the result
// back. The passes share one GL state: each relies on the blend, depth and vertex array state the
// one before restored, so a pass that turns something on has to turn it off again. The scene is
// held by reference and the draw records point into its vectors, so it must outlive this object
// and stay unchanged.
class Llvmpipe {
public:
    // Failure is reported through Ready and Problem, not thrown: a missing context, a shader that
    // does not compile or an incomplete framebuffer leaves ready_ false, and Frame must not be
    // called then.
    explicit Llvmpipe(const benchscene::Scene& scene) : scene_(scene) {
        context_ = MakeLlvmpipeContext(buffer_, kWidth, kHeight, kThreads);
        if (context_ == nullptr) {
            problem_ = "OSMesa gave no llvmpipe context";
            return;
        }
        // Gives GL the Direct3D clip conventions the captured matrices are written for. Depth maps
        // straight to 0..1, so the reversed depth keeps its full range, and the window's origin is
        // the upper left, so row 0 of what glReadPixels returns is the top row, as in our picture.
        gl_.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        // The order matters. MakeGeometry sets uniforms on the programs, so they must be linked
        // first, and the && stops at the first step that fails, which leaves that step's message
        // in problem_.
        ready_ = MakePrograms() && MakeTargets() && MakeGeometry();
    }
    // The body runs before the members are destroyed, so the context goes while buffer_, the
    // memory handed over when it was made, still exists. The GL objects go with the context; that
    // is why nothing here deletes them by name.
    ~Llvmpipe() {
        if (context_ != nullptr) OSMesaDestroyContext(context_);
    }
    bool Ready() const { return ready_; }
    // The pointer goes into problem_ and is valid no longer than this object.
    const char* Problem() const { return problem_.c_str(); }

    /// The presented picture as RGBA8 rows, top first.
    std::vector<uint8_t> Picture() {
        // size_t{kWidth} makes the whole product a size_t. It comes to 1920 x 1080 x 4 = 8,294,400
        // bytes, the size Compare expects of our picture as well.
        std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
        gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, presentTarget_);
        gl_.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The present target holds ten bits a channel; asking for GL_UNSIGNED_BYTE makes GL
        // convert to eight. The call returns once the pixels are there, so no glFinish is needed
        // before it.
        gl_.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    /// One frame; with `times`, each pass is finished on its own and its time printed (once, to
    /// show where the peer's frame goes).
    void Frame(bool times = false) {
        // The camera, lights and post constants were set on the programs by MakeGeometry and stay
        // there, so a frame sets just what changes from draw to draw. Every call therefore draws
        // the same scene; what passes from one call to the next is the temporal history.
        Gl& g = gl_;
        times_ = times;
        last_ = std::chrono::steady_clock::now();
        // The frame's clears: the G-buffer's colour targets and the depth.
        Bind(gbuffer_, {0, 1, 2, 3, 4}, kWidth, kHeight);
        const float zero[4] = {0, 0, 0, 0};
        for (int i = 0; i < 3; ++i) g.glClearBufferfv(GL_COLOR, i, zero);
        // Zero is the farthest value with reversed depth, so whatever is drawn in front passes
        // GL_GREATER. A clear obeys the depth mask, so the frame must always end with depth writes
        // on; each place below that turns them off turns them back on.
        g.glClearBufferfi(GL_DEPTH_STENCIL, 0, 0.0f, 0);
        // The depth pre-pass and the G-buffer (reversed depth: nearer is larger).
        g.glEnable(GL_DEPTH_TEST);
        g.glDepthFunc(GL_GREATER);
        // The empty list turns colour output off, so this first walk over the scene lays down
        // depth alone, even with the text program, whose pixel shader is the same one the G-buffer
        // walk uses.
        Bind(gbuffer_, {}, kWidth, kHeight);
        DrawScene(depthOnlyMesh_, depthOnlyText_);
        // The second walk meets the depth the first one left. Both use the same vertex shader and
        // camera, so the visible surface arrives at equal depth and needs the "or equal" in the
        // test; plain GL_GREATER would reject it. Hidden surfaces fail, so the full pixel programs
        // are spent on what shows. With nothing left to change in the depth, writes are off.
        g.glDepthFunc(GL_GEQUAL);
        g.glDepthMask(GL_FALSE);
        Bind(gbuffer_, {0, 1, 2, 3, 4}, kWidth, kHeight);
        DrawScene(mesh_, text_);
        g.glDepthMask(GL_TRUE);
        g.glDisable(GL_DEPTH_TEST);
        // The full-screen passes read no vertex attributes, yet a draw needs some vertex array
        // bound. Pass does not bind one itself, so this has to be restored after each stretch that
        // draws real geometry, as it is after the decals and the sprites.
        g.glBindVertexArray(empty_);
        Mark("clears, depth pre-pass and G-buffer");
        // The culling pass's 1/32 depth.
        Pass(cull_, cullTarget_, {{0, sceneDepth_}}, 60, 34);
        Mark("1/32 depth");
        // The depth downsample.
        g.glBindImageTexture(0, pyramid_, 1, GL_FALSE, 0, GL_WRITE_ONLY, GL_R16F);
        // Image units 0 to 2 take pyramid mips 1 to 3, while mip 0 is written as the third colour
        // output of the same pass. Each mip is written through one route, so the two kinds of
        // write do not meet.
        g.glBindImageTexture(1, pyramid_, 2, GL_FALSE, 0, GL_WRITE_ONLY, GL_R16F);
        g.glBindImageTexture(2, pyramid_, 3, GL_FALSE, 0, GL_WRITE_ONLY, GL_R16F);
        g.glBindImageTexture(3, halfNormals_, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
        g.glBindImageTexture(4, eighth_, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
        const uint32_t reset[4] = {0u, 0x7F800000u, 0u, 0u};
        g.glBindBuffer(GL_SHADER_STORAGE_BUFFER, lastValues_);
        // Respecifying the store each frame gives the pass fresh starting values, so results of
        // the previous frame do not carry over. The buffer's name stays the same, so the binding
        // to storage slot 0 made in MakeTargets still holds.
        g.glBufferData(GL_SHADER_STORAGE_BUFFER, sizeof reset, reset, GL_DYNAMIC_DRAW);
        Pass(downsample_, downsampleTarget_, {{0, sceneDepth_}, {1, normals_}}, kWidth, kHeight);
        // Image and storage buffer writes are not ordered against later reads by themselves. The
        // tile flags sample the half-size normals and the bilateral pass samples the pyramid, and
        // without the barrier they could read old texels.
        g.glMemoryBarrier(GL_ALL_BARRIER_BITS);
        Mark("depth downsample");
        // The tile flags and the bilateral vectors.
        Pass(flags_, flagsTarget_, {{0, depthFloat_}, {1, halfNormals_}}, 240, 135);
        Mark("tile flags");
        g.glBindImageTexture(0, halfVelocity_, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG16F);
        // Image unit 0 still held pyramid mip 1 from the downsample; the binding just above
        // replaces it, so the pyramid is now free to be sampled here as a texture.
        Pass(bilateral_, bilateralTarget_, {{0, depthFloat_}, {1, pyramid_}, {2, velocity_}}, kWidth,
             kHeight);
        g.glMemoryBarrier(GL_ALL_BARRIER_BITS);
        Mark("bilateral vectors");
        // The half-size depth from the float depth texture.
        g.glEnable(GL_DEPTH_TEST);
        // GL writes depth only while the depth test is enabled. The test has to be on although
        // nothing is to be compared, and GL_ALWAYS lets every pixel through.
        g.glDepthFunc(GL_ALWAYS);
        Pass(depthFromTexture_, halfDepthTarget_, {{0, depthTexture_}}, kWidth / 2, kHeight / 2);
        g.glDisable(GL_DEPTH_TEST);
        Mark("depth from texture");
        // The normal copy when our frame made one, the decal, the deferred light.
        if (std::find(scene_.programs.begin(), scene_.programs.end(), d3d11::kCpuProgramCopy) !=
            scene_.programs.end()) {
            // The copy is done only when the captured frame's program list has one, so that the
            // peer is not charged for a pass our frame did not run. No later pass reads its
            // target.
            Pass(copy_, normalCopyTarget_, {{0, normals_}}, kWidth, kHeight);
            Mark("normal copy");
        }
        g.glEnable(GL_BLEND);
        g.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        Bind(albedoTarget_, {0}, kWidth, kHeight);
        g.glUseProgram(decal_);
        // The decal program samples the scene depth, which is possible because albedoTarget_ has
        // the albedo texture alone and no depth attachment. Drawing through gbuffer_ would read a
        // texture that is attached to the framebuffer being drawn to.
        Texture(0, sceneDepth_);
        for (const DecalBox& box : decals_) {
            // GL_TRUE transposes on upload, since the matrices are kept as rows. toBox is the
            // inverse of toClip, so the pair leads from the box to the screen and back from a
            // screen position into the box.
            g.glUniformMatrix4fv(g.glGetUniformLocation(decal_, "toClip"), 1, GL_TRUE, box.decal->toClip);
            g.glUniformMatrix4fv(g.glGetUniformLocation(decal_, "toBox"), 1, GL_TRUE, box.toBox);
            g.glUniform3fv(g.glGetUniformLocation(decal_, "decalTint"), 1, box.decal->tint);
            g.glUniform1f(g.glGetUniformLocation(decal_, "opacity"), box.decal->opacity);
            g.glBindVertexArray(box.array);
            g.glDrawArrays(GL_TRIANGLES, 0, 36);
        }
        g.glBindVertexArray(empty_);
        g.glDisable(GL_BLEND);
        Mark("decal");
        // Must follow the decals, which blend into the albedo texture this pass reads, and must
        // run with blending off so that the light replaces last frame's contents.
        Pass(deferred_, lightTarget_, {{0, albedo_}, {1, normals_}}, kWidth, kHeight);
        Mark("deferred light");
        // The background behind the geometry.
        g.glEnable(GL_DEPTH_TEST);
        // Depth in front of the background is larger, so GL_GEQUAL keeps the geometry's pixels as
        // they are. Writes are off because the sprites that follow may test against the same
        // depth.
        g.glDepthFunc(GL_GEQUAL);
        g.glDepthMask(GL_FALSE);
        Pass(background_, backgroundTarget_, {}, kWidth, kHeight);
        g.glDepthMask(GL_TRUE);
        g.glDisable(GL_DEPTH_TEST);
        Mark("background");
        // The particle sprites over the lit scene.
        Bind(backgroundTarget_, {0}, kWidth, kHeight);
        // The bind above names output 0 alone. The framebuffer also carries the velocity texture,
        // which the background pass writes and the sprites must not blend into.
        g.glUseProgram(sprite_);
        for (const SpriteDraw& d : sprites_) {
            const benchscene::Sprites& p = *d.sprites;
            // blend[0] and depth[0] are the on switches and the entries after them the settings.
            // Each draw's state is undone at the end of the loop body, so a sprite draw with a
            // switch at zero does not inherit the previous one's.
            if (p.blend[0] != 0) {
                g.glEnable(GL_BLEND);
                g.glBlendFunc(BlendFactor(p.blend[1]), BlendFactor(p.blend[2]));
            }
            if (p.depth[0] != 0) {
                g.glEnable(GL_DEPTH_TEST);
                // D3D11's comparison functions run from 1 to 8 in the same order as GL's eight
                // constants from GL_NEVER on, so an offset is enough: 1 gives GL_NEVER, 7 gives
                // GL_NEVER + 6, which is GL_GEQUAL, and 8 gives GL_ALWAYS. A zero would land
                // outside the range.
                g.glDepthFunc(GL_NEVER + (p.depth[1] - 1));
                g.glDepthMask(p.depth[2] != 0 ? GL_TRUE : GL_FALSE);
            }
            g.glUniform1i(g.glGetUniformLocation(sprite_, "lit"), static_cast<GLint>(p.lit));
            g.glUniform3fv(g.glGetUniformLocation(sprite_, "eye"), 1, p.eye);
            g.glUniform3fv(g.glGetUniformLocation(sprite_, "back"), 1, p.back);
            // The count is in vec4s, not floats, hence the division by 4.
            g.glUniform4fv(g.glGetUniformLocation(sprite_, "table"), benchscene::kSpriteTableFloats / 4,
                           p.table);
            g.glBindVertexArray(d.array);
            g.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(p.indices.size()), GL_UNSIGNED_INT, nullptr);
            g.glDisable(GL_BLEND);
            g.glDisable(GL_DEPTH_TEST);
            g.glDepthMask(GL_TRUE);
        }
        g.glBindVertexArray(empty_);
        Mark("particle sprites");
        // The post pass, then the gamma copy into the presented picture.
        Pass(fullRes_, temporalInputTarget_, {{0, light_}}, kWidth, kHeight);
        Mark("post full resolution");
        // Reads history_, the colour the previous call resolved, and writes resolved_. The two
        // have to be different textures, since a pass cannot sample the one it renders to.
        Pass(temporal_, resolvedTarget_, {{0, temporalInput_}, {1, history_}}, kWidth, kHeight);
        Mark("temporal resolve");
        Pass(final_, finalTarget_, {{0, resolved_}}, kWidth, kHeight);
        // This frame's resolved colour is the next one's history, as ours keeps it.
        std::swap(resolved_, history_);
        // The framebuffers must be swapped along with their textures. With only one pair swapped,
        // the next temporal pass would write into the texture it samples.
        std::swap(resolvedTarget_, historyTarget_);
        Mark("final combine");
        Pass(gamma_, presentTarget_, {{0, finalColour_}}, kWidth, kHeight);
        // GL queues its work, so without this the timed iteration would end before the frame was
        // drawn and its cost would fall into a later one.
        g.glFinish();
        Mark("gamma");
    }

private:
    struct Binding {
        GLuint unit;
        GLuint texture;
    };

    // Outside the timing call it returns at once, so measured frames are not slowed by a finish
    // after each pass. When timing, the glFinish charges queued work to the pass that issued it,
    // and last_ is moved on so that each line covers the time since the line before.
    void Mark(const char* what) {
        if (!times_) return;
        gl_.glFinish();
        const auto now = std::chrono::steady_clock::now();
        std::printf("SampleFrame1080p/peer: %-36s %8.3f ms\n", what,
                    std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }

    // Compiles and links one vertex and fragment pair and fixes its sampler units. On failure it
    // returns 0, which GL never gives to a real program, with the driver's log appended to
    // problem_.
    GLuint Program(const char* vertex, const char* pixel) {
        Gl& g = gl_;
        const GLuint program = g.glCreateProgram();
        const char* sources[2] = {vertex, pixel};
        const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
        for (int i = 0; i < 2; ++i) {
            const GLuint shader = g.glCreateShader(kinds[i]);
            g.glShaderSource(shader, 1, &sources[i], nullptr);
            g.glCompileShader(shader);
            GLint compiled = GL_FALSE;
            g.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
            if (compiled != GL_TRUE) {
                char log[2048] = {};
                g.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
                problem_ += std::string("a shader did not compile: ") + log;
                return 0;
            }
            g.glAttachShader(program, shader);
        }
        g.glLinkProgram(program);
        GLint linked = GL_FALSE;
        g.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            char log[2048] = {};
            g.glGetProgramInfoLog(program, sizeof log, nullptr, log);
            problem_ += std::string("a program did not link: ") + log;
            return 0;
        }
        // Samplers by declaration order: the first at unit 0, and so on.
        g.glUseProgram(program);
        // The two arrays run in parallel: samplers[i] gets units[i]. The numbers have to agree
        // with the bindings Frame hands to Pass; the bilateral pass, for instance, binds its depth
        // at 0, pyramid at 1 and velocity at 2. A name the program lacks gives location -1 and is
        // skipped, so one table serves them all.
        const char* samplers[] = {"base",    "sceneDepth", "normals",     "depth",  "halfNormals",
                                  "pyramid", "velocity",   "source",      "albedo", "current",
                                  "history", "resolved",   "depthTexture"};
        const int units[] = {0, 0, 1, 0, 1, 1, 2, 0, 0, 0, 1, 0, 0};
        for (size_t i = 0; i < std::size(samplers); ++i) {
            const GLint at = g.glGetUniformLocation(program, samplers[i]);
            if (at >= 0) g.glUniform1i(at, units[i]);
        }
        return program;
    }

    bool MakePrograms() {
        mesh_ = Program(kMeshVertex, kMeshPixel);
        text_ = Program(kMeshVertex, kTextPixel);
        depthOnlyMesh_ = Program(kMeshVertex, kDepthOnlyPixel);
        // As ours, the text's depth pass keeps only the glyphs' pixels.
        depthOnlyText_ = Program(kMeshVertex, kTextPixel);
        cull_ = Program(kFullScreenVertex, kCullPixel);
        downsample_ = Program(kFullScreenVertex, kDownsamplePixel);
        flags_ = Program(kFullScreenVertex, kFlagsPixel);
        bilateral_ = Program(kFullScreenVertex, kBilateralPixel);
        depthFromTexture_ = Program(kFullScreenVertex, kDepthFromTexturePixel);
        copy_ = Program(kFullScreenVertex, kCopyPixel);
        decal_ = Program(kDecalVertex, kDecalPixel);
        sprite_ = Program(kSpriteVertex, kSpritePixel);
        deferred_ = Program(kFullScreenVertex, kDeferredPixel);
        background_ = Program(kFullScreenVertex, kBackgroundPixel);
        fullRes_ = Program(kFullScreenVertex, kCopyPixel);
        temporal_ = Program(kFullScreenVertex, kTemporalPixel);
        final_ = Program(kFullScreenVertex, kFinalPixel);
        gamma_ = Program(kFullScreenVertex, kGammaPixel);
        // The check comes after the whole batch, so problem_ collects the log of each program that
        // failed, not just the first.
        for (GLuint program : {mesh_, text_, depthOnlyMesh_, depthOnlyText_, cull_, downsample_, flags_,
                               bilateral_, depthFromTexture_, copy_, decal_, sprite_, deferred_, background_,
                               fullRes_, temporal_, final_, gamma_})
            if (program == 0) return false;
        Gl& g = gl_;
        g.glUseProgram(downsample_);
        // The downsample constants' (f - n) / (f n) and 1 / f for near 0.1, far 1000.
        g.glUniform1f(g.glGetUniformLocation(downsample_, "depthScale"), (1000.0f - 0.1f) / (1000.0f * 0.1f));
        // With these two, a reversed depth d gives 1 / z = d x 9.999 + 0.001. At d = 1 that is 10,
        // the near plane at 0.1, and at d = 0 it is 0.001, the far plane at 1000.
        g.glUniform1f(g.glGetUniformLocation(downsample_, "depthOffset"), 1.0f / 1000.0f);
        g.glUseProgram(flags_);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The identity, the zero feedback and the power of 1 set here are starting values that
        // MakeGeometry replaces with the captured frame's. The depth constants and edgeScale are
        // not set again.
        g.glUniformMatrix4fv(g.glGetUniformLocation(flags_, "inverseViewProjection"), 1, GL_FALSE, identity);
        g.glUniform1f(g.glGetUniformLocation(flags_, "edgeScale"), 1.5f);
        g.glUseProgram(temporal_);
        g.glUniform1f(g.glGetUniformLocation(temporal_, "feedback"), 0.0f);
        g.glUseProgram(gamma_);
        g.glUniform1f(g.glGetUniformLocation(gamma_, "power"), 1.0f);
        return true;
    }

    // Storage is immutable with exactly the given number of levels, so even a single-level texture
    // is complete under a mipmap filter. Nearest filtering is also required for the integer format
    // the tile flags use.
    GLuint Texture2D(GLenum format, int width, int height, int levels = 1) {
        Gl& g = gl_;
        GLuint texture = 0;
        g.glGenTextures(1, &texture);
        g.glBindTexture(GL_TEXTURE_2D, texture);
        g.glTexStorage2D(GL_TEXTURE_2D, levels, format, width, height);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return texture;
    }

    // Attaches the colours in list order, so the first is output 0. A depth of 0 means there is
    // none. An incomplete framebuffer sets a flag and does not stop the build, and MakeTargets
    // looks at the flag once at its end.
    GLuint Framebuffer(std::initializer_list<GLuint> colours, GLuint depth = 0, GLenum depthAttachment = 0) {
        Gl& g = gl_;
        GLuint framebuffer = 0;
        g.glGenFramebuffers(1, &framebuffer);
        g.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        GLenum i = 0;
        for (GLuint colour : colours)
            g.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i++, GL_TEXTURE_2D, colour, 0);
        if (depth != 0) g.glFramebufferTexture2D(GL_FRAMEBUFFER, depthAttachment, GL_TEXTURE_2D, depth, 0);
        if (colours.size() == 0) {
            const GLenum none = GL_NONE;
            g.glDrawBuffers(1, &none);
        }
        if (g.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) framebufferProblem_ = true;
        return framebuffer;
    }

    // Several textures belong to more than one framebuffer, and that is how the passes hand
    // results on. albedo_ is in the G-buffer and the decals' target, light_ in the deferred and
    // background targets, and velocity_ and sceneDepth_ in the G-buffer and background targets.
    // Textures no later pass samples are not kept as members.
    bool MakeTargets() {
        sceneDepth_ = Texture2D(GL_DEPTH24_STENCIL8, kWidth, kHeight);
        albedo_ = Texture2D(GL_RGBA8, kWidth, kHeight);
        normals_ = Texture2D(GL_RGB10_A2, kWidth, kHeight);
        const GLuint target2 = Texture2D(GL_RGBA8, kWidth, kHeight);
        const GLuint target3 = Texture2D(GL_RGBA16F, kWidth, kHeight);
        velocity_ = Texture2D(GL_RG16F, kWidth, kHeight);
        gbuffer_ = Framebuffer({albedo_, normals_, target2, target3, velocity_}, sceneDepth_,
                               GL_DEPTH_STENCIL_ATTACHMENT);
        cullTarget_ = Framebuffer({Texture2D(GL_R32F, 60, 34)});
        depthFloat_ = Texture2D(GL_R32F, kWidth, kHeight);
        depthTexture_ = Texture2D(GL_R32F, kWidth, kHeight);
        pyramid_ = Texture2D(GL_R16F, kWidth, kHeight, 4);
        halfNormals_ = Texture2D(GL_RGBA8, kWidth / 2, kHeight / 2);
        // Adding 7 before dividing by 8 rounds the height up; 1080 divides evenly, so it stays
        // 135.
        eighth_ = Texture2D(GL_RGBA32F, kWidth / 8, (kHeight + 7) / 8);
        downsampleTarget_ = Framebuffer({depthFloat_, depthTexture_, pyramid_});
        flagsTarget_ = Framebuffer({Texture2D(GL_R32UI, 240, 135)});
        halfVelocity_ = Texture2D(GL_RG16F, kWidth / 2, kHeight / 2);
        bilateralTarget_ =
            Framebuffer({Texture2D(GL_RG8_SNORM, kWidth, kHeight), Texture2D(GL_RG16F, kWidth, kHeight)});
        halfDepthTarget_ =
            Framebuffer({}, Texture2D(GL_DEPTH_COMPONENT32F, kWidth / 2, kHeight / 2), GL_DEPTH_ATTACHMENT);
        normalCopyTarget_ = Framebuffer({Texture2D(GL_RGBA8, kWidth, kHeight)});
        albedoTarget_ = Framebuffer({albedo_});
        light_ = Texture2D(GL_RGBA16F, kWidth, kHeight);
        lightTarget_ = Framebuffer({light_});
        backgroundTarget_ = Framebuffer({light_, velocity_}, sceneDepth_, GL_DEPTH_STENCIL_ATTACHMENT);
        temporalInput_ = Texture2D(GL_RGB10_A2, kWidth, kHeight);
        temporalInputTarget_ = Framebuffer({temporalInput_});
        history_ = Texture2D(GL_RGB10_A2, kWidth, kHeight);
        resolved_ = Texture2D(GL_RGB10_A2, kWidth, kHeight);
        resolvedTarget_ = Framebuffer({resolved_});
        historyTarget_ = Framebuffer({history_});
        finalColour_ = Texture2D(GL_RGB10_A2, kWidth, kHeight);
        finalTarget_ = Framebuffer({finalColour_});
        presentTarget_ = Framebuffer({Texture2D(GL_RGB10_A2, kWidth, kHeight)});
        gl_.glGenBuffers(1, &lastValues_);
        // Binds the storage slot once for the object's life; Frame refills the buffer but does not
        // bind the slot again.
        gl_.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, lastValues_);
        if (framebufferProblem_) problem_ += "a framebuffer is incomplete";
        return !framebufferProblem_;
    }

    // The texture must have at least one mip, as the level count goes straight to glTexStorage2D.
    // With the sRGB format, sampling decodes to linear values; otherwise the bytes are taken as
    // they are.
    GLuint UploadTexture(const benchscene::Texture& t) {
        Gl& g = gl_;
        GLuint texture = 0;
        g.glGenTextures(1, &texture);
        g.glBindTexture(GL_TEXTURE_2D, texture);
        g.glTexStorage2D(GL_TEXTURE_2D, static_cast<GLsizei>(t.mips.size()),
                         t.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, static_cast<GLsizei>(t.width),
                         static_cast<GLsizei>(t.height));
        g.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The max keeps the short side at 1 once it has been shifted away: for a 256 x 64 texture,
        // mip 7 is 256 >> 7 = 2 wide and 64 >> 7 = 0 high, which becomes 1.
        for (size_t mip = 0; mip < t.mips.size(); ++mip)
            g.glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(mip), 0, 0,
                              static_cast<GLsizei>(std::max(t.width >> mip, 1u)),
                              static_cast<GLsizei>(std::max(t.height >> mip, 1u)), GL_RGBA, GL_UNSIGNED_BYTE,
                              t.mips[mip].data());
        return texture;
    }

    // The level's draws as the capture holds them, each its own buffers, texture and sampler
    // state; the frame's camera, lights and post constants.
    bool MakeGeometry() {
        // Every per-scene uniform is set here once, so a new one that varies between frames would
        // have to be set in Frame instead. textures_ is filled in the order of scene_.textures,
        // which lets a draw's texture index be used on it directly.
        Gl& g = gl_;
        g.glGenVertexArrays(1, &empty_);
        for (const benchscene::Texture& t : scene_.textures) textures_.push_back(UploadTexture(t));
        const benchscene::Texture white{1, 1, false, {benchscene::Vec<uint8_t>{255, 255, 255, 255}}};
        whiteTexture_ = UploadTexture(white);
        for (const benchscene::Draw& d : scene_.draws) {
            Mesh m;
            m.draw = &d;
            g.glGenVertexArrays(1, &m.array);
            g.glBindVertexArray(m.array);
            GLuint buffers[2] = {};
            g.glGenBuffers(2, buffers);
            g.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
            g.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.vertices.size() * 4), d.vertices.data(),
                           GL_STATIC_DRAW);
            // Stride and offsets are in bytes. The attributes take 3, 2, 3 and 4 floats starting
            // at 0, 12, 20 and 32, so they end at byte 48 and a vertex needs at least 12 floats.
            constexpr GLsizei kStride = benchscene::kVertexFloats * 4;
            g.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
            g.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(12));
            g.glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(20));
            g.glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(32));
            for (GLuint a = 0; a < 4; ++a) g.glEnableVertexAttribArray(a);
            // The index buffer binding is recorded in the bound vertex array, so this has to
            // happen while m.array is bound. DrawScene then needs to bind the array alone.
            g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
            g.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.indices.size() * 4),
                           d.indices.data(), GL_STATIC_DRAW);
            // A negative index or one past the list gets the single white texel, so such a draw
            // still goes through the same program and cost path.
            m.texture = d.texture >= 0 && static_cast<size_t>(d.texture) < textures_.size()
                            ? textures_[d.texture]
                            : whiteTexture_;
            meshes_.push_back(m);
        }
        // The decal boxes (their corners' extent, 36 corners) with their clip transforms' inverses.
        for (const benchscene::Decal& decal : scene_.decals) {
            DecalBox box;
            box.decal = &decal;
            const float* m = decal.toClip;
            const Mat44 inverse = Mat44_Inverse(
                Mat44_FromRows(Vec4_Load(m), Vec4_Load(m + 4), Vec4_Load(m + 8), Vec4_Load(m + 12)));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) box.toBox[r * 4 + c] = Mat44_Get(inverse, r, c);
            std::vector<float> cube;
            const int faces[6][4][3] = {
                {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
                {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}}};
            // Each face becomes two triangles, corners 0, 1, 2 and 0, 2, 3, giving 6 x 6 = 36
            // vertices, the count Frame draws. A 0 in the table picks the low bound of that axis
            // and a 1 the high one: corner (1, 0, 0) becomes (hi[0], lo[1], lo[2]).
            for (const auto& face : faces)
                for (int k : {0, 1, 2, 0, 2, 3})
                    for (int c = 0; c < 3; ++c) cube.push_back(face[k][c] != 0 ? decal.hi[c] : decal.lo[c]);
            g.glGenVertexArrays(1, &box.array);
            g.glBindVertexArray(box.array);
            GLuint buffer = 0;
            g.glGenBuffers(1, &buffer);
            g.glBindBuffer(GL_ARRAY_BUFFER, buffer);
            g.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(cube.size() * 4), cube.data(),
                           GL_STATIC_DRAW);
            g.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
            g.glEnableVertexAttribArray(0);
            decals_.push_back(box);
        }
        for (const benchscene::Sprites& p : scene_.sprites) {
            SpriteDraw d;
            d.sprites = &p;
            g.glGenVertexArrays(1, &d.array);
            g.glBindVertexArray(d.array);
            GLuint buffers[2] = {};
            g.glGenBuffers(2, buffers);
            g.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
            g.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.corners.size() * 4), p.corners.data(),
                           GL_STATIC_DRAW);
            // Three vec4s per corner at bytes 0, 16 and 32, so kSpriteFloats must be at least 12.
            g.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, benchscene::kSpriteFloats * 4, nullptr);
            g.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, benchscene::kSpriteFloats * 4,
                                    reinterpret_cast<void*>(16));
            g.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, benchscene::kSpriteFloats * 4,
                                    reinterpret_cast<void*>(32));
            g.glEnableVertexAttribArray(0);
            g.glEnableVertexAttribArray(1);
            g.glEnableVertexAttribArray(2);
            g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
            g.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.indices.size() * 4),
                           p.indices.data(), GL_STATIC_DRAW);
            sprites_.push_back(d);
        }
        // The camera (rows, so uploaded transposed) and the eye it looks from: the point it maps to
        // w = 0 at the centre, (0, 0, 1, 0) back through its inverse.
        const float* vp = scene_.viewProjection;
        const Mat44 camera =
            Mat44_FromRows(Vec4_Load(vp), Vec4_Load(vp + 4), Vec4_Load(vp + 8), Vec4_Load(vp + 12));
        const Mat44 inverse = Mat44_Inverse(camera);
        float eye[3];
        const float w = Mat44_Get(inverse, 3, 2);
        // Multiplying the inverse by (0, 0, 1, 0) just picks its column 2. If the camera maps the
        // eye (3, 2, 5) to (0, 0, 0.1, 0), that column is (30, 20, 50, 10), and dividing by its w
        // of 10 gives the eye back. A camera whose w is zero here, such as an orthographic one,
        // has no such point, and the eye is set to the origin.
        for (int r = 0; r < 3; ++r) eye[r] = w != 0.0f ? Mat44_Get(inverse, r, 2) / w : 0.0f;
        float inverseRows[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) inverseRows[r * 4 + c] = Mat44_Get(inverse, r, c);
        for (GLuint program : {mesh_, text_, depthOnlyMesh_, depthOnlyText_}) {
            g.glUseProgram(program);
            g.glUniformMatrix4fv(g.glGetUniformLocation(program, "viewProjection"), 1, GL_TRUE, vp);
            g.glUniform3fv(g.glGetUniformLocation(program, "eye"), 1, eye);
        }
        g.glUseProgram(flags_);
        g.glUniformMatrix4fv(g.glGetUniformLocation(flags_, "inverseViewProjection"), 1, GL_TRUE,
                             inverseRows);
        g.glUseProgram(deferred_);
        g.glUniform1i(g.glGetUniformLocation(deferred_, "lightCount"), scene_.lightCount);
        // There is room for two lights, so lightCount must not exceed 2. Both slots are uploaded
        // in any case, and an unused one stays zero. In a captured light the direction starts at
        // float 0 and the colour at float 4.
        float directions[2][3] = {}, colours[2][3] = {};
        for (int l = 0; l < scene_.lightCount; ++l)
            for (int c = 0; c < 3; ++c) {
                directions[l][c] = scene_.lights[l][c];
                colours[l][c] = scene_.lights[l][4 + c];
            }
        g.glUniform3fv(g.glGetUniformLocation(deferred_, "lightDirection"), 2, &directions[0][0]);
        g.glUniform3fv(g.glGetUniformLocation(deferred_, "lightColour"), 2, &colours[0][0]);
        g.glUseProgram(background_);
        g.glUniform3fv(g.glGetUniformLocation(background_, "background"), 1, scene_.background);
        g.glUseProgram(final_);
        g.glUniform1f(g.glGetUniformLocation(final_, "exposure"), scene_.exposure);
        g.glUniform1f(g.glGetUniformLocation(final_, "toneMode"), scene_.toneMode);
        g.glUseProgram(temporal_);
        g.glUniform1f(g.glGetUniformLocation(temporal_, "feedback"), scene_.feedback);
        g.glUseProgram(gamma_);
        g.glUniform1f(g.glGetUniformLocation(gamma_, "power"), scene_.gamma);
        return true;
    }

    // Sets the framebuffer, its outputs and the viewport for draws that do not go through Pass.
    // The list gives the attachment for each shader output in turn, eight at most, and an empty
    // list turns colour off. The choice is stored in the framebuffer object, so the G-buffer's has
    // to be set again after the depth pre-pass.
    void Bind(GLuint framebuffer, std::initializer_list<int> colours, int width, int height) {
        Gl& g = gl_;
        g.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        GLenum buffers[8];
        GLsizei count = 0;
        for (int c : colours) buffers[count++] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(c);
        if (count == 0) {
            const GLenum none = GL_NONE;
            g.glDrawBuffers(1, &none);
        } else {
            g.glDrawBuffers(count, buffers);
        }
        g.glViewport(0, 0, width, height);
    }

    // Leaves the given unit active, and DrawScene depends on that when it sets texture parameters
    // right afterwards.
    void Texture(GLuint unit, GLuint texture) {
        gl_.glActiveTexture(GL_TEXTURE0 + unit);
        gl_.glBindTexture(GL_TEXTURE_2D, texture);
    }

    // Runs once for the pre-pass and once for the G-buffer, with a different pair of programs each
    // time. A program without materialTint yields location -1, for which GL ignores the uniform
    // call. Culling is switched off at the end because the decals and full-screen passes do not
    // set it.
    void DrawScene(GLuint meshProgram, GLuint textProgram) {
        Gl& g = gl_;
        // Zero is no real program, so the first mesh always causes a glUseProgram; after that the
        // call is made only when the program changes.
        GLuint bound = 0;
        for (const Mesh& m : meshes_) {
            const benchscene::Draw& d = *m.draw;
            const GLuint program = d.program == kRenCpuTextMesh ? textProgram : meshProgram;
            if (program != bound) g.glUseProgram(program);
            bound = program;
            g.glUniform3fv(g.glGetUniformLocation(program, "materialTint"), 1, d.tint);
            Texture(0, m.texture);
            // The sampler state sits on the texture object and is set at each draw, because two
            // draws may share a texture and ask for different filtering or wrapping.
            g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                              d.linear ? (d.mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                       : (d.mips ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
            g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, d.linear ? GL_LINEAR : GL_NEAREST);
            g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, d.wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, d.wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            // These are D3D11_CULL_MODE's values: 2 culls front faces and 3 back faces. Any other
            // value, 1 (none) among them, draws both sides, and the state is set either way so the
            // previous draw's does not linger.
            if (d.cull == 2 || d.cull == 3) {
                g.glEnable(GL_CULL_FACE);
                g.glCullFace(d.cull == 2 ? GL_FRONT : GL_BACK);
                g.glFrontFace(d.frontCounterClockwise ? GL_CCW : GL_CW);
            } else {
                g.glDisable(GL_CULL_FACE);
            }
            g.glBindVertexArray(m.array);
            g.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.indices.size()), GL_UNSIGNED_INT, nullptr);
        }
        g.glDisable(GL_CULL_FACE);
    }

    // One full-screen triangle from three vertices without attributes. It leaves depth, blend and
    // vertex array state as it finds them, so the caller sets those up and an array must be bound.
    // The size is the target's own, since it becomes the viewport.
    void Pass(GLuint program, GLuint framebuffer, std::initializer_list<Binding> textures, int width,
              int height) {
        Gl& g = gl_;
        g.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        GLenum buffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
        // The number of colour outputs is chosen by framebuffer: three for the downsample, two for
        // the bilateral and background targets, one otherwise. A new target with more than one
        // output has to be added here, or its later attachments receive nothing.
        const GLsizei outputs = framebuffer == downsampleTarget_                                        ? 3
                                : (framebuffer == bilateralTarget_ || framebuffer == backgroundTarget_) ? 2
                                                                                                        : 1;
        if (framebuffer == halfDepthTarget_) {
            const GLenum none = GL_NONE;
            g.glDrawBuffers(1, &none);
        } else {
            g.glDrawBuffers(outputs, buffers);
        }
        g.glViewport(0, 0, width, height);
        g.glUseProgram(program);
        for (const Binding& b : textures) Texture(b.unit, b.texture);
        g.glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    // D3D11_BLEND's factors the sprite draws use (zero, one, source alpha and its inverse).
    static GLenum BlendFactor(uint32_t blend) {
        // The default covers 2, D3D11's one, and also any factor not listed, so a draw using
        // another factor would blend with GL_ONE without notice.
        switch (blend) {
        case 1:
            return GL_ZERO;
        case 5:
            return GL_SRC_ALPHA;
        case 6:
            return GL_ONE_MINUS_SRC_ALPHA;
        default:
            return GL_ONE;
        }
    }

    // The decal is a pointer into the scene; toBox holds the inverse of its toClip by rows, which
    // is why both are uploaded with the transpose flag.
    struct DecalBox {
        const benchscene::Decal* decal = nullptr;
        GLuint array = 0;
        float toBox[16] = {};
    };
    struct SpriteDraw {
        const benchscene::Sprites* sprites = nullptr;
        GLuint array = 0;
    };

    struct Mesh {
        const benchscene::Draw* draw = nullptr;
        GLuint array = 0;
        GLuint texture = 0;
    };

    const benchscene::Scene& scene_;
    std::vector<uint8_t> buffer_;
    OSMesaContext context_ = nullptr;
    Gl gl_;
    std::vector<Mesh> meshes_;
    std::vector<DecalBox> decals_;
    std::vector<SpriteDraw> sprites_;
    std::vector<GLuint> textures_;
    GLuint whiteTexture_ = 0;
    bool ready_ = false;
    bool framebufferProblem_ = false;
    std::string problem_;
    GLuint mesh_ = 0, text_ = 0, depthOnlyMesh_ = 0, depthOnlyText_ = 0, cull_ = 0, downsample_ = 0,
           flags_ = 0, bilateral_ = 0, depthFromTexture_ = 0, copy_ = 0, decal_ = 0, sprite_ = 0,
           deferred_ = 0, background_ = 0, fullRes_ = 0, temporal_ = 0, final_ = 0, gamma_ = 0;
    GLuint sceneDepth_ = 0, albedo_ = 0, normals_ = 0, velocity_ = 0, depthFloat_ = 0, depthTexture_ = 0,
           pyramid_ = 0, halfNormals_ = 0, eighth_ = 0, halfVelocity_ = 0, light_ = 0, temporalInput_ = 0,
           history_ = 0, resolved_ = 0, finalColour_ = 0;
    GLuint gbuffer_ = 0, cullTarget_ = 0, downsampleTarget_ = 0, flagsTarget_ = 0, bilateralTarget_ = 0,
           halfDepthTarget_ = 0, normalCopyTarget_ = 0, albedoTarget_ = 0, lightTarget_ = 0,
           backgroundTarget_ = 0, temporalInputTarget_ = 0, resolvedTarget_ = 0, historyTarget_ = 0,
           finalTarget_ = 0, presentTarget_ = 0;
    GLuint empty_ = 0, lastValues_ = 0;
    bool times_ = false;
    std::chrono::steady_clock::time_point last_;
};

// A pixel differs when a channel is off by more than this (of 255): the two rasterisers round
// edges and texture filtering apart, a missing or misplaced mesh is off by far more.
constexpr int kChannelTolerance = 24;
// Past this share of differing pixels the peer did not draw our frame. The level's frame differs
// in 4-5 pixels of 2 million (0.0002 %, edges); leaving out any one of its meshes that shows costs
// from 0.016 % (a far one) to 27 % (the floor), drawing the sprites unlit 0.19-0.26 %.
constexpr double kMostDiffering = 0.0001;

// The share starts at 1.0, so a comparison that could not be made counts as a complete mismatch
// and fails the row.
struct Comparison {
    double share = 1.0; // of all pixels
    uint64_t differing = 0;
};

// Counts pixels, not channels: the break leaves a pixel after its first channel beyond the
// tolerance. A difference of 24 still passes and 25 counts. Alpha is not compared. Pictures of
// different size, or an empty one, return at once with the share at 1.0 and no pixels counted.
Comparison Compare(const std::vector<uint8_t>& peer, const benchscene::Vec<uint8_t>& ours) {
    Comparison c;
    if (peer.size() != ours.size() || ours.empty()) return c;
    for (size_t i = 0; i < ours.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            if (std::abs(int{peer[i + k]} - int{ours[i + k]}) > kChannelTolerance) {
                ++c.differing;
                break;
            }
    c.share = static_cast<double>(c.differing) / static_cast<double>(ours.size() / 4);
    return c;
}

void SampleFrame_Llvmpipe(benchmark::State& state) {
    // Our frame first, in a child (before llvmpipe's threads exist in this process).
    static benchscene::Scene scene;
    static const char* captureProblem = nullptr;
    // Being static, the capture runs at the first call alone, though the library calls this
    // function repeatedly. A failure is remembered with its message, so later calls skip in the
    // same way and do not try again.
    static const bool captured = benchscene::CaptureFrame(kThreads, 8, scene, &captureProblem);
    if (!captured) return state.SkipWithError(captureProblem);
    if (scene.width != kWidth || scene.height != kHeight)
        return state.SkipWithError("our frame is not 1920 x 1080");
    Llvmpipe gl(scene);
    if (!gl.Ready()) return state.SkipWithError(gl.Problem());
    // An untimed frame first, so that llvmpipe's compiling of the shaders is not measured. It also
    // gives the temporal pass a history from the same scene.
    gl.Frame();
    static bool shown = false;
    if (!shown) {
        gl.Frame(true);
        size_t triangles = 0, culled = 0;
        for (const benchscene::Draw& d : scene.draws) {
            triangles += d.indices.size() / 3;
            culled += d.cull == 2 || d.cull == 3 ? 1 : 0;
        }
        std::printf(
            "SampleFrame1080p/peer: %zu draws of the level (%zu triangles, %zu culling faces), %zu textures, "
            "%d lights, "
            "tone mode %g, exposure %g, feedback %g, gamma %g%s\n",
            scene.draws.size(), triangles, culled, scene.textures.size(), scene.lightCount, scene.toneMode,
            scene.exposure, scene.feedback, scene.gamma, scene.vignette ? ", vignette (not drawn)" : "");
        size_t quads = 0, lit = 0, lights = 0;
        for (const benchscene::Sprites& p : scene.sprites) {
            // Each quad is two triangles, so six indices.
            quads += p.indices.size() / 6;
            lit += p.lit;
            size_t inTable = 0;
            // Steps through the light table 20 floats at a time. An entry counts when either of
            // the top two bits of its fourth float is set; memcpy gets at those bits without
            // converting the value. What is printed is the largest count among the sprite draws,
            // not their sum.
            for (int i = 0; i < benchscene::kSpriteTableFloats; i += 20) {
                uint32_t word;
                std::memcpy(&word, &p.table[i + 3], 4);
                inTable += (word >> 30) != 0 ? 1 : 0;
            }
            lights = std::max(lights, inTable);
        }
        std::printf(
            "SampleFrame1080p/peer: %zu sprite draws (%zu quads), %zu lit by a table of up to %zu lights\n",
            scene.sprites.size(), quads, lit, lights);
        std::printf("SampleFrame1080p/peer: our frame's programs:");
        for (uint32_t p : scene.programs) std::printf(" %u", p);
        std::printf("\n");
        // The pictures are written before the comparison, so they are there to look at even when
        // the row then fails.
        if (const char* path = std::getenv("WYRM_SAMPLE_FRAME_PICTURES")) {
            const std::string base = path;
            d3d11::WriteRgba8Png(scene.present.data(), kWidth, kHeight, size_t{kWidth} * 4,
                                 (base + "/ours.png").c_str());
            const std::vector<uint8_t> peer = gl.Picture();
            d3d11::WriteRgba8Png(peer.data(), kWidth, kHeight, size_t{kWidth} * 4,
                                 (base + "/peer.png").c_str());
        }
    }
    shown = true;
    const Comparison c = Compare(gl.Picture(), scene.present);
    state.counters["differing%"] = 100.0 * c.share;
    // The limit of 0.0001 is 207.36 of the 2,073,600 pixels, so 207 differing pixels pass and 208
    // fail the row. The check comes before the timed loop, so a peer that draws something else
    // reports no time.
    if (c.share > kMostDiffering) {
        static char why[160];
        std::snprintf(
            why, sizeof why,
            "the peer's picture differs from ours in %.4f%% of the pixels (more than %d in a channel; "
            "at most %.3f%% allowed)",
            100.0 * c.share, kChannelTolerance, 100.0 * kMostDiffering);
        return state.SkipWithError(why);
    }
    // Each iteration includes the glFinish at the end of Frame, so it covers the finished picture
    // and not just the issuing of commands.
    for (auto _ : state) gl.Frame();
}

// The peer first: once the engine is up, the process's allocations go through its heaps, which
// it sizes for itself (llvmpipe's compiler would run out of them).
BENCHMARK(SampleFrame_Llvmpipe)
    ->Name("SampleFrame1080p/peer:llvmpipe")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Real time is used here as for the peer, because the frame's work is done on other threads and
// the calling thread's CPU time would leave it out.
BENCHMARK(SampleFrame_Ours)
    ->Name("SampleFrame1080p/ours:sample-scene-frame")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
