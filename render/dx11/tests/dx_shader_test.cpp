/*
 * Checks how shader masks are read from byte code and how a queue turns LZ4-packed byte code into
 * Direct3D shader objects. Small helpers write blobs with known contents, and the fixture packs
 * them and inserts them as nodes. The queue tests then walk a node through its states: registered,
 * queued by a reference, built, release pending once the last reference is gone, and registered
 * again four presents later. Where no workers run, the tests call BuildOne and EndFrame
 * themselves, which fixes the order of the steps. The last test goes through the back end's device
 * and render thread instead.
 */
#include "render/dx11/dx_shader.h"

#include "render/dx11/dx_check.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <atomic>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
// Set only under the address sanitizer, whose allocator can report the bytes in use. The
// byte-counting test skips itself without it.
#define DX_SHADER_TEST_COUNTS_BYTES 1
#endif
#endif

namespace dx_shader_test {

using d3d11::ShaderBinding;
using d3d11::ShaderProgram;
using d3d11::ShaderSignatureEntry;

// Type, name, inputs and bindings all go into the bytes, and DxShader_Key is taken over those
// bytes. Two tests that need separate nodes in one queue must therefore differ in at least one of
// them.
std::vector<uint8_t> Blob(d3d11::D3D11_SHADER_VERSION_TYPE type, const std::string& name,
                          std::vector<ShaderSignatureEntry> inputs = {}, std::vector<ShaderBinding> bindings = {}) {
    ShaderProgram program;
    program.type = type;
    program.name = name; // distinct names give distinct keys
    program.inputs = std::move(inputs);
    program.bindings = std::move(bindings);
    return d3d11::WriteShaderBlob(program);
}

// Left at its default, the system value marks an ordinary vertex attribute, which can set a bit in
// the input mask.
ShaderSignatureEntry Input(const char* semantic, uint32_t index, d3d11::D3D_NAME system = d3d11::D3D_NAME_UNDEFINED) {
    ShaderSignatureEntry entry;
    entry.semanticName = semantic;
    entry.semanticIndex = index;
    entry.systemValue = system;
    return entry;
}

// Covers the count slots from point onwards, so point 2 with count 3 takes slots 2, 3 and 4.
ShaderBinding Bind(d3d11::D3D_SHADER_INPUT_TYPE type, uint32_t point, uint32_t count) {
    ShaderBinding binding;
    binding.name = "b" + std::to_string(point);
    binding.type = type;
    binding.bindPoint = point;
    binding.bindCount = count;
    return binding;
}

TEST(DxShaderReflection, MasksFromReflection) {
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
        uint8_t kind;
        uint32_t input;
        uint64_t srv0, srv1;
        uint32_t uav;
    };
    // Worked values: POSITION0 is input bit 0 and TEXCOORD1 bit 4, giving 0x11, while TEXCOORD9
    // adds nothing. Texture slots 2 to 4 give 0x1C, and slot 64 is bit 0 of the second word. Slots
    // 126 and 127 are bits 62 and 63 of that word, hence 3 << 62. Unordered access registers 8 and
    // 9 give 3, and register 0 adds 0x01000000.
    const Case cases[] = {
        {"POSITION0 and TEXCOORD1; a system value sets nothing",
         Blob(d3d11::D3D11_SHVER_VERTEX_SHADER, "vs",
              {Input("POSITION", 0), Input("TEXCOORD", 1), Input("SV_VertexID", 0, d3d11::D3D_NAME_VERTEX_ID),
               Input("TEXCOORD", 9)}),
         kDxShaderVertex, 0x11, 0, 0, 0},
        {"texture array, structured buffer; constant buffers and samplers set nothing",
         Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "ps", {},
              {Bind(d3d11::D3D_SIT_TEXTURE, 2, 3), Bind(d3d11::D3D_SIT_STRUCTURED, 64, 1),
               Bind(d3d11::D3D_SIT_CBUFFER, 0, 1), Bind(d3d11::D3D_SIT_SAMPLER, 0, 4)}),
         kDxShaderPixel, 0, 0x1C, 1, 0},
        {"a range past slot 127 is cut",
         Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "wide", {}, {Bind(d3d11::D3D_SIT_TEXTURE, 126, 10)}),
         kDxShaderPixel, 0, 0, uint64_t{3} << 62, 0},
        {"unordered access at register 8 is bit 0, at register 0 bit 24",
         Blob(d3d11::D3D11_SHVER_COMPUTE_SHADER, "cs", {},
              {Bind(d3d11::D3D_SIT_UAV_RWTYPED, 8, 2), Bind(d3d11::D3D_SIT_UAV_RWSTRUCTURED, 0, 1)}),
         kDxShaderCompute, 0, 0, 0, 0x01000003},
    };
    for (const Case& c : cases) {
        // Fresh masks for each case, so bits from the case before cannot hide a missing one.
        DxShaderMasks masks{};
        ASSERT_TRUE(DxReflectShaderMasks(c.blob.data(), c.blob.size(), c.kind, &masks)) << c.what;
        EXPECT_EQ(masks.inputMask, c.input) << c.what;
        EXPECT_EQ(masks.srvMask[0], c.srv0) << c.what;
        EXPECT_EQ(masks.srvMask[1], c.srv1) << c.what;
        EXPECT_EQ(masks.uavMask, c.uav) << c.what;
    }
    DxShaderMasks masks{};
    // Four letters and twelve zero bytes hold no shader. The call must return false and leave the
    // zeroed masks without bits.
    const uint8_t garbage[16] = {'H', 'D', 'X', 'B'};
    EXPECT_FALSE(DxReflectShaderMasks(garbage, sizeof garbage, kDxShaderPixel, &masks));
    EXPECT_EQ(masks.inputMask | masks.uavMask, 0u);
}

TEST(DxShaderQueueCounts, WorkersFromProcessors) {
    // The pairs fit processors minus two, held between 2 and 4: 5 gives 3, 1 is raised to 2 and 16
    // is cut to 4.
    const std::pair<int, uint32_t> cases[] = {{1, 2}, {4, 2}, {5, 3}, {6, 4}, {16, 4}};
    for (const auto& [processors, workers] : cases) EXPECT_EQ(DxShaderQueue_WorkerCount(processors), workers) << processors;
}

// A queue of its own over a headless device; its workers are not started unless a test says
// so, and the test builds nodes itself, one at a time.
class DxShaderQueueTest : public testing::Test {
protected:
    // The throwing handler goes in first, so a fatal stop during the rest of the set-up surfaces
    // as an exception. The global queue gets the device too, because DxShader_CreateFromBytecode
    // registers there and not in queue_. It outlives each test, hence the Reset before use.
    void SetUp() override {
        previous_ = DxSetFatalHandler(&dxtest::ThrowFatal);
        ASSERT_EQ(d3d11::D3D11CreateDevice(nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 7,
                                           &device_, nullptr, &context_),
                  d3d11::S_OK);
        queue_.SetupStatics(4);
        queue_.SetDevice(device_);
        DxGetShaderQueue().Reset();
        DxGetShaderQueue().SetDevice(device_);
    }
    // Workers stop before their nodes are reset, and both queues are finished before the context
    // and device references go. Stop also runs on queues that were never started or that a test
    // has already stopped, so it has to accept both.
    void TearDown() override {
        queue_.Stop();
        queue_.Reset();
        DxGetShaderQueue().Stop();
        DxGetShaderQueue().Reset();
        context_->Release();
        device_->Release();
        DxSetFatalHandler(previous_);
    }
    // Packs the blob and inserts it under the key of its unpacked bytes, without taking a
    // reference: the node stays registered until AddRef queues it. LZ4_compressBound gives the
    // worst-case size, so packing cannot run out of room. The packed buffer dies on return while
    // the build comes later, so the tests rely on Insert not keeping the caller's pointer.
    DxShaderNode* Register(const std::vector<uint8_t>& blob, uint8_t kind) {
        std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(blob.size()))));
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(blob.data()), packed.data(),
                                              static_cast<int>(blob.size()), static_cast<int>(packed.size()));
        return queue_.Insert(kind, DxShader_Key(blob.data(), blob.size()), packed.data(), static_cast<uint32_t>(size),
                             blob.size());
    }
    // Loads the state anew on each call, since a waiting thread or a worker may change it between
    // two reads.
    uint32_t State(const DxShaderNode* node) { return node->state.load(); }

    DxShaderQueue queue_;
    d3d11::ID3D11Device* device_ = nullptr;
    d3d11::ID3D11DeviceContext* context_ = nullptr;
    DxFatalHandler previous_ = nullptr;
};

// Works on the global queue. The second creation finds the first node by its key and adds a
// reference, so the queued count stays at one while refCount is 2.
TEST_F(DxShaderQueueTest, SameBytecodeTwiceIsOneNodeWithTwoReferences) {
    const std::vector<uint8_t> blob = Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "twice");
    DxShader a{kDxShaderPixel, nullptr};
    DxShader b{kDxShaderPixel, nullptr};
    DxShader_CreateFromBytecode(&a, blob.data(), blob.size());
    DxShader_CreateFromBytecode(&b, blob.data(), blob.size());
    ASSERT_NE(a.node, nullptr);
    EXPECT_EQ(a.node, b.node);
    EXPECT_EQ(a.node->refCount, 2);
    EXPECT_EQ(a.node->key, DxShader_Key(blob.data(), blob.size()));
    EXPECT_EQ(State(a.node), kDxShaderQueued);
    EXPECT_EQ(DxGetShaderQueue().StateTotals(kDxShaderQueued).count, 1u);
    // Tiny byte code grows under LZ4; it still registers and builds back to the same bytes.
    const uint8_t tiny[3] = {1, 2, 3};
    DxShader small{kDxShaderPixel, nullptr};
    DxShader_CreateFromBytecode(&small, tiny, sizeof tiny);
    ASSERT_NE(small.node, nullptr);
    // Three literal bytes need a token byte in front, so the block takes 4 bytes for 3. A packed
    // size above the unpacked size is therefore valid input.
    EXPECT_GT(small.node->compressedSize, sizeof tiny);
    DxShader_Reset(&a);
    DxShader_Reset(&b);
    DxShader_Reset(&small);
}

// A queue whose first shader came after start-up (a run without a usable shader pack) gives
// back every byte it took when it is reset, its node list's own block included.
TEST_F(DxShaderQueueTest, AResetGivesBackEveryByteTheFirstShaderTook) {
#ifdef DX_SHADER_TEST_COUNTS_BYTES
    // Blob and packed block are made before the first count, so that their memory is in both
    // counts and cancels out.
    const std::vector<uint8_t> blob = Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "late");
    std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(blob.size()))));
    const int size = LZ4_compress_default(reinterpret_cast<const char*>(blob.data()), packed.data(),
                                          static_cast<int>(blob.size()), static_cast<int>(packed.size()));
    // The count is the whole process's: a thread an earlier test left running can allocate in
    // between. A leak shows in every round, such noise in few.
    DxShaderQueue queue;
    queue.SetupStatics(4);
    // Unequal start values let the loop begin. It ends at the first round in which the count
    // returns to where it was, or after five rounds.
    size_t before = 0, after = 1;
    for (int round = 0; round < 5 && after != before; ++round) {
        before = __sanitizer_get_current_allocated_bytes();
        ASSERT_NE(queue.Insert(kDxShaderPixel, DxShader_Key(blob.data(), blob.size()), packed.data(),
                               static_cast<uint32_t>(size), blob.size()),
                  nullptr);
        // Shows that the insert did allocate; without this, equal counts would prove nothing about
        // Reset.
        EXPECT_GT(__sanitizer_get_current_allocated_bytes(), before);
        queue.Reset();
        after = __sanitizer_get_current_allocated_bytes();
    }
    EXPECT_EQ(after, before);
#else
    GTEST_SKIP() << "the allocated bytes are counted by the address sanitizer";
#endif
}

// Follows one vertex shader through the whole cycle twice: once rescued by a new reference while
// its release is pending, once left to run out.
TEST_F(DxShaderQueueTest, BuildReleaseAfterFourPresentsAndReuseBeforeThem) {
    DxShaderNode* node = Register(Blob(d3d11::D3D11_SHVER_VERTEX_SHADER, "vs", {Input("POSITION", 0)}), kDxShaderVertex);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(State(node), kDxShaderRegistered);
    queue_.AddRef(node);
    EXPECT_EQ(State(node), kDxShaderQueued);
    ASSERT_TRUE(queue_.BuildOne(0));
    EXPECT_EQ(State(node), kDxShaderBuilt);
    ASSERT_NE(node->vs, nullptr);
    // POSITION0 alone is bit 0. Building a vertex shader also keeps its unpacked byte code, which
    // the kept totals count.
    EXPECT_EQ(node->inputMask, 1u);
    EXPECT_NE(node->keptBytecode, nullptr);
    EXPECT_EQ(queue_.KeptVertexTotals().count, 1u);

    // Released and referenced again before four presents: the same object, no rebuild.
    d3d11::ID3D11VertexShader* const object = node->vs;
    queue_.Release(node);
    EXPECT_EQ(State(node), kDxShaderReleasePending);
    queue_.EndFrame();
    queue_.AddRef(node);
    EXPECT_EQ(State(node), kDxShaderBuilt);
    EXPECT_EQ(node->vs, object);
    // Nothing is queued, so BuildOne has no work: the new reference brought the old object back
    // without a build.
    EXPECT_FALSE(queue_.BuildOne(0));

    queue_.Release(node);
    const uint64_t stamp = node->releaseStamp;
    // The second release takes a new stamp. With the counter at 11 the stamp is 15, so presents up
    // to 14 leave the node pending and the fourth frees it. The stamp of the first release, 14,
    // would have freed it one present early.
    EXPECT_EQ(stamp, queue_.FrameCounter() + 4);
    for (int present = 1; present < 4; ++present) {
        queue_.EndFrame();
        EXPECT_EQ(State(node), kDxShaderReleasePending) << present;
    }
    queue_.EndFrame();
    // Release drops the object and the kept byte code but not the node, which counts as idle and
    // can be queued again by a later AddRef.
    EXPECT_EQ(State(node), kDxShaderRegistered);
    EXPECT_EQ(node->vs, nullptr);
    EXPECT_EQ(node->keptBytecode, nullptr);
    EXPECT_EQ(queue_.KeptVertexTotals().count, 0u);
    EXPECT_EQ(queue_.LiveTotals().count, 0u);
    EXPECT_EQ(queue_.IdleTotals().count, 1u);
}

// Take a counter of n at the first release. The stamps are n + 4 and, two presents later, n + 6.
// After four presents in all only the first is due, and after six the second is as well.
TEST_F(DxShaderQueueTest, ReleaseStopsAtTheFirstStampStillAhead) {
    DxShaderNode* first = Register(Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "first"), kDxShaderPixel);
    DxShaderNode* second = Register(Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "second"), kDxShaderPixel);
    queue_.AddRef(first);
    queue_.AddRef(second);
    ASSERT_TRUE(queue_.BuildOne(0));
    ASSERT_TRUE(queue_.BuildOne(0));
    queue_.Release(first);
    queue_.EndFrame();
    queue_.EndFrame();
    queue_.Release(second);
    queue_.EndFrame();
    queue_.EndFrame();
    EXPECT_EQ(State(first), kDxShaderRegistered);
    EXPECT_EQ(State(second), kDxShaderReleasePending);
    queue_.EndFrame();
    queue_.EndFrame();
    EXPECT_EQ(State(second), kDxShaderRegistered);
}

TEST_F(DxShaderQueueTest, LastReferenceGoneWhileQueuedBuildsThenReleases) {
    DxShaderNode* node = Register(Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "dropped"), kDxShaderPixel);
    queue_.AddRef(node);
    queue_.Release(node);
    // Dropping the last reference does not take a queued node out of the queue. The build still
    // runs, finds no references, and goes straight to release pending with a stamp four presents
    // ahead.
    EXPECT_EQ(State(node), kDxShaderQueued);
    ASSERT_TRUE(queue_.BuildOne(1));
    EXPECT_EQ(State(node), kDxShaderReleasePending);
    EXPECT_NE(node->ps, nullptr);
    EXPECT_EQ(node->releaseStamp, queue_.FrameCounter() + 4);
}

TEST_F(DxShaderQueueTest, WaiterPromotesItsNodeAheadOfOlderOnes) {
    DxShaderNode* older = Register(Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "older"), kDxShaderPixel);
    DxShaderNode* wanted = Register(Blob(d3d11::D3D11_SHVER_COMPUTE_SHADER, "wanted"), kDxShaderCompute);
    queue_.AddRef(older);
    queue_.AddRef(wanted);
    // Starts at -1 so that a wait that has not returned differs from one that returned false.
    std::atomic<int> result{-1};
    // The wait needs its own thread: no workers run here, so the node is built only when this
    // thread calls BuildOne.
    std::thread waiter([&] { result = queue_.WaitBuilt(wanted) ? 1 : 0; });
    while (State(wanted) != kDxShaderUrgent) std::this_thread::yield();
    EXPECT_EQ(State(older), kDxShaderQueued);
    // Safe to call only once the node is urgent; before that, the older node could be taken
    // instead.
    ASSERT_TRUE(queue_.BuildOne(0));
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(State(wanted), kDxShaderBuilt);
    EXPECT_NE(wanted->cs, nullptr);
    EXPECT_EQ(State(older), kDxShaderQueued);
}

TEST_F(DxShaderQueueTest, BadBytecodeFailsAloneAndWaitsReturn) {
    // A block that does not give its size, and byte code of another kind: neither stops the
    // program; waiters learn of the failure.
    const std::vector<uint8_t> blob = Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "short");
    DxShaderNode* lying = Register(blob, kDxShaderPixel);
    DxShaderNode* corrupt = queue_.Insert(kDxShaderPixel, 77, "\xF0\x01\x02", 3, blob.size());
    DxShaderNode* wrongKind = Register(Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "kind"), kDxShaderVertex);
    ASSERT_NE(corrupt, nullptr);
    // Raised after the insert and before the build, so the block unpacks to one byte less than the
    // node claims.
    lying->size += 1;
    for (DxShaderNode* node : {lying, corrupt, wrongKind}) {
        queue_.AddRef(node);
        ASSERT_TRUE(queue_.BuildOne(0));
        // A failed build ends in the built state too. Only the missing object and the false result
        // of WaitBuilt tell it from a good one, so the built state alone is no proof of a usable
        // shader.
        EXPECT_EQ(State(node), kDxShaderBuilt);
        EXPECT_TRUE(node->ps == nullptr && node->vs == nullptr);
        EXPECT_FALSE(queue_.WaitBuilt(node));
    }
    // Restores the size the node was inserted with before TearDown resets the queue.
    lying->size -= 1;
    EXPECT_EQ(queue_.BuildFailures(), 3u);
    // Refused outright: unknown kinds and sizes past the limit.
    EXPECT_EQ(queue_.Insert(4, 1, "x", 1, 1), nullptr);
    EXPECT_EQ(queue_.Insert(kDxShaderPixel, 2, "x", 1, kDxShaderMaxBytecode + 1), nullptr);
}

TEST_F(DxShaderQueueTest, WorkersBuildAndAStoppedQueueReleasesItsWaiters) {
    // Four processors give two workers, the same figure as in the worker count table.
    ASSERT_TRUE(queue_.Start(device_, 4));
    EXPECT_EQ(queue_.ActiveWorkers(), 2u);
    DxShaderNode* node = Register(Blob(d3d11::D3D11_SHVER_GEOMETRY_SHADER, "gs"), kDxShaderGeometry);
    queue_.AddRef(node);
    EXPECT_TRUE(queue_.WaitBuilt(node));
    EXPECT_NE(node->gs, nullptr);
    queue_.Stop();
    // Nothing builds any more: a waiter gives up instead of polling forever.
    DxShaderNode* late = Register(Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "late"), kDxShaderPixel);
    // Queues the node although the workers have gone, so WaitBuilt has to notice the stopped queue
    // and return false.
    queue_.AddRef(late);
    EXPECT_FALSE(queue_.WaitBuilt(late));
    queue_.Release(late);
    queue_.Release(node);
}

} // namespace dx_shader_test

namespace dx_shader_test {

// The device brings the queue up with its workers, and the render thread's presents release
// the objects: four presents after the last reference.
class DxShaderBackEndTest : public dxtest::DxTest {};

TEST_F(DxShaderBackEndTest, DeviceStartsTheQueueAndPresentsReleaseObjects) {
    // Start-up's row made the statics before any device; the device's start uses them.
    DxShaderQueue_SetupStatics();
    DxShaderQueue& queue = DxGetShaderQueue();
    ASSERT_TRUE(queue.StaticsMade());
    EXPECT_FALSE(DxIsInitialized());
    // Kept to compare later: the same semaphore must be in use after the device starts and after
    // it shuts down.
    void* const semaphore = queue.Semaphore();
    ASSERT_NE(semaphore, nullptr);
    EXPECT_STREQ(queue.SemaphoreName(), "DxShaderQueue::mSempahore");
    EXPECT_STREQ(queue.LockRecord().label, "DxShaderQueue::mLock");
    EXPECT_EQ(queue.WorkerCount(),
              DxShaderQueue_WorkerCount(static_cast<int>(std::thread::hardware_concurrency())));
    ASSERT_TRUE(DxInitialize(640, 360));
    ASSERT_TRUE(queue.Running());
    // Two is the least the count can be on any machine; the exact number is compared after the
    // presents.
    EXPECT_GE(queue.ActiveWorkers(), 2u);
    const std::vector<uint8_t> blob = Blob(d3d11::D3D11_SHVER_PIXEL_SHADER, "presented");
    DxShader shader{kDxShaderPixel, nullptr};
    DxShader_CreateFromBytecode(&shader, blob.data(), blob.size());
    ASSERT_TRUE(DxShader_WaitBuilt(&shader));
    // Taken before the shader is reset, because the node stays in the queue and its state is read
    // after the reference has gone.
    DxShaderNode* node = shader.node;
    EXPECT_NE(node->ps, nullptr);
    DxShader_Reset(&shader);
    EXPECT_EQ(node->state.load(), kDxShaderReleasePending);
    DxRenderThread& thread = DxGetRenderThread();
    for (int present = 1; present <= 4; ++present) {
        thread.SubmitBeginFrame();
        thread.SubmitPresent();
        // The present runs on the render thread, so its release step has to finish before the
        // state is read. Presents 1 to 3 leave the node pending and the fourth returns it to
        // registered.
        thread.WaitIdle();
        EXPECT_EQ(node->state.load(), present < 4 ? kDxShaderReleasePending : kDxShaderRegistered) << present;
    }
    EXPECT_EQ(node->ps, nullptr);
    EXPECT_EQ(queue.Semaphore(), semaphore) << "the device's start used the statics' semaphore";
    EXPECT_EQ(queue.ActiveWorkers(), queue.WorkerCount());
    DxShutdown();
    EXPECT_FALSE(queue.Running());
    EXPECT_EQ(queue.Semaphore(), semaphore) << "it outlives the device";
}

} // namespace dx_shader_test
