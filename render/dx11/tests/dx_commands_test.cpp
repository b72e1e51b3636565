/*
 * Records command lists in memory and checks the packets themselves, without executing them; the
 * Direct3D object pointers are mostly small made-up numbers that nothing may follow. A list carves
 * chunks for two arenas, one for packets and one for copied data, out of a frame allocator, and
 * links its packets from head to tail. The first tests look at single packets, their codes, sizes
 * and payload offsets. The later ones cover growth into further chunks, eight threads recording
 * over one allocator, and frame memory running out. A frame has to outlive its lists, whose
 * packets lie in its memory.
 */
#include "core/memory/frame_allocator.h"
#include "core/system/assert.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/tests/dx_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

/// A frame allocator over a buffer of the test's own.
struct CmdFrame {
    // The 16 extra bytes pay for the alignment: the start moves up by at most 15, and `bytes`
    // still fit behind it.
    explicit CmdFrame(size_t bytes) : memory(bytes + 16), allocator(Aligned(memory), bytes) {}
    static uint64_t Aligned(std::vector<uint8_t>& bytes) {
        // Rounds the address up to a multiple of 16: 0x1009 + 15 is 0x1018, and clearing the low
        // four bits leaves 0x1010.
        return (reinterpret_cast<uint64_t>(bytes.data()) + 15) & ~uint64_t{15};
    }
    // Declared before the allocator because members are built in this order and the allocator
    // takes this block's address.
    std::vector<uint8_t> memory;
    dmaVectorContext allocator;
};

// A list ready for appending. Init comes first, then Begin hands over the allocator that both
// arenas carve their chunks from.
struct CmdList {
    explicit CmdList(AtomicFrameAllocator* memory) {
        DxCommandList_Init(&list);
        DxCommandList_Begin(&list, memory);
    }
    DxCommandList list;
};

// Reads a payload value at a byte offset from the packet's start. Copying the bytes avoids reading
// through a cast pointer, which alignment and aliasing rules could forbid.
template <typename T>
T Field(const DxCommand* packet, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(packet) + offset, sizeof(T));
    return value;
}

// Makes a recognisable pointer out of a number, to be found again in the packet. It points at
// nothing and must not be dereferenced.
void* P(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
template <typename T>
T* As(uintptr_t value) {
    return reinterpret_cast<T*>(value);
}

// One command kind: how to append it, and what its packet must then hold. Offsets count from the
// start of the packet and so include the 16-byte header, which is all that the kinds without a
// payload consist of.
struct LayoutRow {
    const char* name;
    std::function<void(DxCommandList*)> append;
    // The stage is in the high byte and the kind in the low one: 0x0203 is kind 3 on stage 2.
    // Kinds that belong to no stage have 0xFF there.
    uint16_t code;
    // The size before it is rounded up to the 16-byte packet alignment.
    uint32_t bytes;
    std::vector<std::pair<size_t, uint64_t>> u64; // payload words at their offsets
    std::vector<std::pair<size_t, uint32_t>> u32;
};

TEST(DxCommands, EveryKindHasItsCodeSizeAndPayloadOffsets) {
    using namespace d3d11;
    const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    uint32_t clearValues[4] = {1, 2, 3, 4};
    ID3D11ShaderResourceView* views[3] = {As<ID3D11ShaderResourceView>(0x10), As<ID3D11ShaderResourceView>(0x20),
                                          As<ID3D11ShaderResourceView>(0x30)};
    ID3D11Buffer* buffers[2] = {As<ID3D11Buffer>(0xB0), As<ID3D11Buffer>(0xB1)};
    const uint32_t strides[2] = {12, 16};
    const uint32_t offsets[2] = {4, 8};
    ID3D11RenderTargetView* targets[2] = {As<ID3D11RenderTargetView>(0x70), As<ID3D11RenderTargetView>(0x71)};
    // Six different values, so that a shifted field would show. The box fills 24 bytes: in the
    // CopySubresourceRegion packet it runs from offset 52 to 75 and is followed by a word of 1 at
    // 76.
    const D3D11_BOX box{1, 2, 3, 4, 5, 6};
    DxGpuTimer timer{};
    // Floats are compared by their bits: 1.0 is 0x3F800000, 0.25 is 0x3E800000 and 4.0 is
    // 0x40800000. The base vertex -3 reads as 0xFFFFFFFD, and the marker word 0x64616853 is "Shad"
    // in little-endian order. With two vertex buffers the arrays follow one another: 16 bytes of
    // pointers at 48, strides at 64, offsets at 72, ending at 80. UavOverlap has no payload: its
    // flag sits in the header, right after the code 0xFF31.
    const std::vector<LayoutRow> rows = {
        {"UpdateConstants", [&](DxCommandList* l) { DxCommandList_AppendUpdateConstants(l, 1, 5, buffers[0], P(0xDA7A), 10); },
         0x0102, 32, {{16, 0xB0}, {24, 0xDA7A}}, {}},
        {"SetConstantBuffer", [&](DxCommandList* l) { DxCommandList_AppendConstantBuffer(l, 2, 13, buffers[1]); }, 0x0203,
         24, {{16, 0xB1}}, {}},
        {"SetShaderResources", [&](DxCommandList* l) { DxCommandList_AppendShaderResources(l, 0, views, 3); }, 0x0004,
         32 + 32, {{24, 0x10}, {32, 0x20}, {40, 0x30}}, {}},
        {"SetUnorderedAccessViews",
         [&](DxCommandList* l) {
             // The same numbers serve under another pointer type, as only their values are copied.
             DxCommandList_AppendUnorderedAccessViews(l, 1, reinterpret_cast<ID3D11UnorderedAccessView* const*>(views), 2);
         },
         0x0105, 32 + 16, {{24, 0x10}, {32, 0x20}}, {}},
        {"SetSampler", [&](DxCommandList* l) { DxCommandList_AppendSampler(l, 2, 15, As<ID3D11SamplerState>(0x5A)); },
         0x0206, 32, {{24, 0x5A}}, {{16, 15}}},
        {"ClearShaderResources", [&](DxCommandList* l) { DxCommandList_AppendClearShaderResources(l, 1); }, 0x0107, 16, {}, {}},
        {"ClearUnorderedAccessViews", [&](DxCommandList* l) { DxCommandList_AppendClearUnorderedAccessViews(l, 0); }, 0x0008,
         16, {}, {}},
        {"SetShader", [&](DxCommandList* l) { DxCommandList_AppendShader(l, 1, P(0x5E)); }, 0x0110, 24, {{16, 0x5E}}, {}},
        {"Nop", [&](DxCommandList* l) { DxCommandList_AppendNop(l); }, 0xFF00, 16, {}, {}},
        {"SetViewport", [&](DxCommandList* l) { DxCommandList_AppendViewport(l, {1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 1.0f}); },
         0xFF09, 40, {}, {{16, 0x3F800000}, {28, 0x40800000}, {36, 0x3F800000}}},
        {"SetRasterizerState", [&](DxCommandList* l) { DxCommandList_AppendRasterizerState(l, As<ID3D11RasterizerState>(0x7A)); },
         0xFF0A, 24, {{16, 0x7A}}, {}},
        {"SetBlendState", [&](DxCommandList* l) { DxCommandList_AppendBlendState(l, As<ID3D11BlendState>(0xB7), factor); },
         0xFF0B, 40, {{16, 0xB7}}, {{24, 0x3E800000}, {36, 0x3F800000}}},
        {"SetDepthStencilState",
         [&](DxCommandList* l) { DxCommandList_AppendDepthStencilState(l, As<ID3D11DepthStencilState>(0xD5), 0x81); }, 0xFF0C,
         32, {{16, 0xD5}}, {{24, 0x81}}},
        {"SetInputLayout", [&](DxCommandList* l) { DxCommandList_AppendInputLayout(l, nullptr); }, 0xFF0D, 24, {{16, 0}}, {}},
        {"SetIndexBuffer", [&](DxCommandList* l) { DxCommandList_AppendIndexBuffer(l, buffers[0], 57, 64); }, 0xFF0E, 32,
         {{16, 0xB0}}, {{24, 57}, {28, 64}}},
        {"SetVertexBuffers", [&](DxCommandList* l) { DxCommandList_AppendVertexBuffers(l, buffers, strides, offsets, 2); },
         0xFF0F, 48 + 32, {{48, 0xB0}, {56, 0xB1}}, {{16, 2}, {64, 12}, {68, 16}, {72, 4}, {76, 8}}},
        {"SetRenderTargets", [&](DxCommandList* l) { DxCommandList_AppendRenderTargets(l, targets, 2, As<ID3D11DepthStencilView>(0xDE)); },
         0xFF13, 96, {{24, 0x70}, {32, 0x71}, {40, 0}, {88, 0xDE}}, {{16, 2}}},
        {"UnbindRenderTargets", [&](DxCommandList* l) { DxCommandList_AppendUnbindRenderTargets(l); }, 0xFF14, 16, {}, {}},
        {"SetPrimitiveTopology", [&](DxCommandList* l) { DxCommandList_AppendPrimitiveTopology(l, 5); }, 0xFF15, 24, {}, {{16, 5}}},
        {"DrawIndexed", [&](DxCommandList* l) { DxCommandList_AppendDrawIndexed(l, 36, 6, -3); }, 0xFF16, 32, {},
         {{16, 36}, {20, 6}, {24, 0xFFFFFFFD}}},
        {"DrawIndexedInstanced", [&](DxCommandList* l) { DxCommandList_AppendDrawIndexedInstanced(l, 36, 4, 6, 2, 9); }, 0xFF17,
         40, {}, {{16, 36}, {20, 4}, {24, 6}, {28, 2}, {32, 9}}},
        {"DrawIndexedInstancedIndirect",
         [&](DxCommandList* l) { DxCommandList_AppendDrawIndexedInstancedIndirect(l, buffers[0], 20); }, 0xFF18, 32, {{16, 0xB0}},
         {{24, 20}}},
        {"DrawInstancedIndirect", [&](DxCommandList* l) { DxCommandList_AppendDrawInstancedIndirect(l, buffers[1], 16); }, 0xFF19,
         32, {{16, 0xB1}}, {{24, 16}}},
        {"Draw", [&](DxCommandList* l) { DxCommandList_AppendDraw(l, 3, 7); }, 0xFF1A, 24, {}, {{16, 3}, {20, 7}}},
        {"DrawInstanced", [&](DxCommandList* l) { DxCommandList_AppendDrawInstanced(l, 3, 2, 1, 5); }, 0xFF1B, 32, {},
         {{16, 3}, {20, 2}, {24, 1}, {28, 5}}},
        {"Dispatch", [&](DxCommandList* l) { DxCommandList_AppendDispatch(l, 8, 4, 2); }, 0xFF1C, 32, {}, {{16, 8}, {20, 4}, {24, 2}}},
        {"DispatchIndirect", [&](DxCommandList* l) { DxCommandList_AppendDispatchIndirect(l, buffers[0], 12); }, 0xFF1D, 32,
         {{16, 0xB0}}, {{24, 12}}},
        {"CopyResource", [&](DxCommandList* l) { DxCommandList_AppendCopyResource(l, As<ID3D11Resource>(0xD0), As<ID3D11Resource>(0x50)); },
         0xFF1E, 32, {{16, 0xD0}, {24, 0x50}}, {}},
        {"CopyStructureCount",
         [&](DxCommandList* l) { DxCommandList_AppendCopyStructureCount(l, buffers[0], 4, As<ID3D11UnorderedAccessView>(0xAA)); },
         0xFF1F, 40, {{16, 0xB0}, {32, 0xAA}}, {{24, 4}}},
        {"CopySubresourceRegion",
         [&](DxCommandList* l) {
             DxCommandList_AppendCopySubresourceRegion(l, As<ID3D11Resource>(0xD0), 1, 2, 3, 4, As<ID3D11Resource>(0x50), 5, &box);
         },
         0xFF20, 80, {{16, 0xD0}, {40, 0x50}}, {{24, 1}, {28, 2}, {32, 3}, {36, 4}, {48, 5}, {52, 1}, {72, 6}, {76, 1}}},
        {"UpdateSubresource",
         [&](DxCommandList* l) { DxCommandList_AppendUpdateSubresource(l, As<ID3D11Resource>(0xD0), 2, &box, P(0xDA7A), 256); },
         0xFF21, 72, {{16, 0xD0}, {56, 0xDA7A}}, {{24, 2}, {28, 1}, {48, 6}, {52, 1}, {64, 1}, {68, 256}}},
        {"MapWrite",
         [&](DxCommandList* l) {
             const uint32_t bytes = 0xCAFE;
             DxCommandList_AppendMapWrite(l, As<ID3D11Resource>(0x77), 0, 4, 0, &bytes, 4);
         },
         0xFF22, 56, {{32, 0x77}}, {{16, 4}, {40, 0}, {44, 4}, {48, 0}}},
        {"ReadBack",
         [&](DxCommandList* l) {
             DxReadBackDesc desc{P(0xDE57), 64, 16, 32, 4, 2, 1, nullptr, nullptr, As<ID3D11Resource>(0x88), nullptr};
             DxCommandList_AppendReadBack(l, desc);
         },
         0xFF24, 80, {{16, 0xDE57}, {48, 0}, {64, 0x88}, {72, 0}}, {{24, 64}, {28, 16}, {32, 32}, {36, 4}, {40, 2}, {44, 1}}},
        {"ClearDepth", [&](DxCommandList* l) { DxCommandList_AppendClearDepth(l, As<ID3D11DepthStencilView>(0xDE), 1.0f, 7); },
         0xFF26, 48, {{40, 0xDE}}, {{16, 0x0701}, {20, 0x3F800000}}},
        {"ClearUavUint", [&](DxCommandList* l) { DxCommandList_AppendClearUavUint(l, As<ID3D11UnorderedAccessView>(0xAA), clearValues); },
         0xFF27, 40, {{32, 0xAA}}, {{16, 1}, {28, 4}}},
        {"BeginGpuTimer", [&](DxCommandList* l) { DxCommandList_AppendBeginGpuTimer(l, &timer); }, 0xFF28, 32,
         {{16, reinterpret_cast<uint64_t>(&timer)}}, {}},
        {"EndGpuTimer", [&](DxCommandList* l) { DxCommandList_AppendEndGpuTimer(l, &timer); }, 0xFF29, 32,
         {{16, reinterpret_cast<uint64_t>(&timer)}, {24, 0}}, {}},
        {"BeginMarker", [&](DxCommandList* l) { DxCommandList_AppendBeginMarker(l, "Shadows"); }, 0xFF2C, 56, {},
         {{16, 7}, {20, 0x64616853}}},
        {"EndMarker", [&](DxCommandList* l) { DxCommandList_AppendEndMarker(l); }, 0xFF2D, 56, {}, {{16, 0}}},
        {"Reset", [&](DxCommandList* l) { DxCommandList_AppendReset(l); }, 0xFF2E, 16, {}, {}},
        {"Flush", [&](DxCommandList* l) { DxCommandList_AppendFlush(l); }, 0xFF2F, 16, {}, {}},
        {"ClearState", [&](DxCommandList* l) { DxCommandList_AppendClearState(l); }, 0xFF30, 16, {}, {}},
        {"UavOverlap", [&](DxCommandList* l) { DxCommandList_AppendUavOverlap(l, true); }, 0xFF31, 16, {}, {{0, 0x0001FF31}}},
        {"Callback", [&](DxCommandList* l) { DxCommandList_AppendCallback(l, nullptr, P(0xA6)); }, 0xFF32, 32, {{16, 0xA6}, {24, 0}},
         {}},
    };
    // Each row starts a list of its own, and nothing is given back between rows, so the frame must
    // hold at least one 16 KiB chunk for each. 2 MiB has room for 128.
    CmdFrame frame(2 << 20);
    for (const LayoutRow& row : rows) {
        SCOPED_TRACE(row.name);
        CmdList cmd(&frame.allocator);
        row.append(&cmd.list);
        DxCommandList_AppendNop(&cmd.list); // where the next packet starts tells the size
        const DxCommand* packet = cmd.list.head;
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(DxCmd_Code(packet->kind, packet->stage), row.code);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(packet) % 16, 0u);
        // Both packets lie next to each other in the list's first chunk, so their distance is the
        // row's size rounded up to 16: 24 bytes take 32, and 40 take 48.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(packet->next) - reinterpret_cast<const uint8_t*>(packet),
                  static_cast<ptrdiff_t>((row.bytes + 15) & ~15u));
        // A kind that reports 0 has no fixed size, and the distance above is then the only check
        // of its length.
        if (DxCmd_FixedSize(packet->kind) != 0) EXPECT_EQ(DxCmd_FixedSize(packet->kind), row.bytes);
        // Packets that carry arrays may grow up to 4096 bytes. The others stay within 96, the size
        // of SetRenderTargets.
        EXPECT_LE(row.bytes, packet->kind == kDxCmd_SetShaderResources || packet->kind == kDxCmd_SetUnorderedAccessViews ||
                                     packet->kind == kDxCmd_SetVertexBuffers
                                 ? 1u << 12
                                 : 96u);
        for (auto [offset, value] : row.u64) EXPECT_EQ(Field<uint64_t>(packet, offset), value) << "at +" << offset;
        for (auto [offset, value] : row.u32) EXPECT_EQ(Field<uint32_t>(packet, offset), value) << "at +" << offset;
        // The row's packet and the Nop behind it.
        EXPECT_EQ(cmd.list.count, 2);
    }
}

TEST(DxCommands, ConstantWordsArrayPointersAndMarkerCut) {
    CmdFrame frame(1 << 16);
    CmdList cmd(&frame.allocator);
    DxCommandList_AppendUpdateConstants(&cmd.list, 0, 1, nullptr, nullptr, 10);
    EXPECT_EQ(cmd.list.head->words, 3); // (10 + 3) / 4
    EXPECT_EQ(cmd.list.head->param, 1);
    d3d11::ID3D11ShaderResourceView* one[1] = {As<d3d11::ID3D11ShaderResourceView>(0x10)};
    DxCommandList_AppendShaderResources(&cmd.list, 1, one, 1);
    auto* srv = static_cast<const DxCmdSetShaderResources*>(cmd.list.tail);
    EXPECT_EQ(srv->views, srv->array) << "the pointer names the copied array";
    EXPECT_EQ(srv->param, 1);

    const char* longName = "0123456789012345678901234567890123456789"; // 40 characters
    DxCommandList_AppendBeginMarker(&cmd.list, longName);
    auto* marker = static_cast<const DxCmdMarker*>(cmd.list.tail);
    // A long name is cut to 31 characters and a terminator. The stored length is then 32 and so
    // counts the terminator, whereas "Shadows" in the layout table is stored with length 7.
    EXPECT_EQ(marker->length, 32u);
    EXPECT_EQ(std::memcmp(marker->name, longName, 31), 0);
    EXPECT_EQ(marker->name[31], '\0');
    EXPECT_EQ(cmd.list.count, 3);
}

TEST(DxCommandArena, ChunksAreCarvedAsNeededAndPacketsLieOnSixteenBytes) {
    CmdFrame frame(1 << 20);
    CmdList cmd(&frame.allocator);
    DxCommandList_AppendDraw(&cmd.list, 3, 0);
    DxCommandList_AppendDraw(&cmd.list, 3, 0);
    // A draw packet has 24 bytes, so the next one starts 32 bytes on.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(cmd.list.tail) - reinterpret_cast<uint8_t*>(cmd.list.head), 32);
    EXPECT_EQ(cmd.list.packets.first, cmd.list.packets.current);
    EXPECT_EQ(cmd.list.packets.first->end - cmd.list.packets.first->base, 16384u);
    // The chunk's header lies inside the chunk and takes its first 48 bytes.
    EXPECT_EQ(reinterpret_cast<uint64_t>(cmd.list.head), cmd.list.packets.first->base + 48);

    // A large upload gets a chunk of its own, exactly its size plus the header.
    void* big = DxCommandArena_Alloc(&cmd.list.data, 20000);
    DxCommandChunk* bigChunk = cmd.list.data.current;
    EXPECT_EQ(bigChunk->end - bigChunk->base, 20000u + 48u);
    EXPECT_EQ(reinterpret_cast<uint64_t>(big), bigChunk->base + 48);
    // The big chunk was cut to fit and has nothing left, so even 24 bytes need a new chunk. That
    // one has the usual size again and is linked behind the big one, which stays first.
    DxCommandArena_Alloc(&cmd.list.data, 24);
    EXPECT_NE(cmd.list.data.current, bigChunk);
    EXPECT_EQ(bigChunk->next, cmd.list.data.current);
    EXPECT_EQ(cmd.list.data.current->end - cmd.list.data.current->base, 16384u);
    EXPECT_EQ(cmd.list.data.first, bigChunk);

    // Packets that fill a chunk continue in the next one, in order.
    for (int i = 0; i < 2000; ++i) DxCommandList_AppendDraw(&cmd.list, static_cast<uint32_t>(i), 0);
    EXPECT_NE(cmd.list.packets.first, cmd.list.packets.current);
    // Starts at -2 because the two draws from the top of the test come first. They bring the
    // counter to 0, which is where the numbered draws begin.
    int expected = -2;
    int count = 0;
    for (const DxCommand* packet = cmd.list.head; packet != nullptr; packet = packet->next, ++count) {
        const uint32_t vertices = static_cast<const DxCmdDraw*>(packet)->vertexCount;
        if (expected >= 0) EXPECT_EQ(vertices, static_cast<uint32_t>(expected));
        ++expected;
    }
    EXPECT_EQ(count, cmd.list.count);

    // Clearing forgets the packets and chunks; the bytes themselves still belong to the frame.
    DxCommandList_Clear(&cmd.list);
    EXPECT_EQ(cmd.list.head, nullptr);
    EXPECT_EQ(cmd.list.count, 0);
    EXPECT_EQ(cmd.list.packets.first, nullptr);
}

// Each thread records into its own list, so the allocator is all they share, and it must hand out
// separate chunks under contention.
TEST(DxCommandArena, EightThreadsCarveOneAllocatorAndKeepTheirOrder) {
    constexpr int kThreads = 8;
    constexpr uint32_t kPackets = 6000;
    // A thread needs 6000 x 32 = 192000 bytes for packets and 62 x 3000 = 186000 for data, so with
    // 64 MiB running out plays no part here.
    CmdFrame frame(64u << 20);
    // Sized before the threads start, because each of them keeps a pointer to its element.
    std::vector<DxCommandList> lists(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            DxCommandList* list = &lists[t];
            DxCommandList_Init(list);
            DxCommandList_Begin(list, &frame.allocator);
            for (uint32_t i = 0; i < kPackets; ++i) {
                // The data copies make a thread ask for chunks for its second arena in between
                // those for packets.
                if (i % 97 == 0) DxCommandList_CopyData(list, nullptr, 3000);
                // The vertex count carries the packet's number and the first vertex the thread's,
                // so a lost, repeated or foreign packet shows up in the walk below.
                DxCommandList_AppendDraw(list, i, static_cast<uint32_t>(t));
            }
        });
    }
    // The lists have no locking of their own, so they are read only once every thread has
    // finished.
    for (std::thread& thread : threads) thread.join();
    std::vector<std::pair<uint64_t, uint64_t>> chunks;
    for (int t = 0; t < kThreads; ++t) {
        uint32_t next = 0;
        for (const DxCommand* packet = lists[t].head; packet != nullptr; packet = packet->next) {
            auto* draw = static_cast<const DxCmdDraw*>(packet);
            ASSERT_EQ(draw->vertexCount, next);
            ASSERT_EQ(draw->firstVertex, static_cast<uint32_t>(t));
            ++next;
        }
        EXPECT_EQ(next, kPackets);
        for (const DxCommandArena* arena : {&lists[t].packets, &lists[t].data})
            for (const DxCommandChunk* chunk = arena->first; chunk != nullptr; chunk = chunk->next)
                chunks.emplace_back(chunk->base, chunk->end);
    }
    // No two chunks of any list share a byte.
    std::sort(chunks.begin(), chunks.end());
    // After sorting by start address, an overlap between two chunks would also show between
    // neighbours, so comparing neighbours is enough. Chunks may touch, hence the "less or equal".
    for (size_t i = 1; i < chunks.size(); ++i) EXPECT_LE(chunks[i - 1].second, chunks[i].first);
}

TEST(DxCommandArena, ExhaustedFrameMemoryStopsInsteadOfOverrunning) {
    // The throwing handler turns the fatal stop into an exception that the test can expect. Both
    // handlers are restored at the end so that later tests get the usual ones.
    DxFatalHandler previous = DxSetFatalHandler(&dxtest::ThrowFatal);
    tb::AssertHandler previousAssert = tb::SetAssertHandler([](const tb::AssertionReport&) { return false; });
    CmdFrame frame(20000);
    CmdList cmd(&frame.allocator);
    DxCommandList_AppendDraw(&cmd.list, 3, 0); // the first 16 KiB chunk fits
    // The packet chunk leaves 20000 - 16384 = 3616 bytes. The data arena has no chunk yet and
    // needs a whole one, so even a request for 64 bytes must stop.
    EXPECT_THROW(DxCommandArena_Alloc(&cmd.list.data, 64), dxtest::FatalThrown);
    DxCommandList noMemory;
    DxCommandList_Init(&noMemory);
    // This list had Init but no Begin, so it has no allocator, and its first append must stop in
    // the same way.
    EXPECT_THROW(DxCommandList_AppendDraw(&noMemory, 3, 0), dxtest::FatalThrown);
    DxSetFatalHandler(previous);
    tb::SetAssertHandler(previousAssert);
}

} // namespace
