/*
 * Turns model parts into draw items, and draw items into packets on the frame's draw list. Items
 * come from a fixed pool that is claimed atomically and rewound by renResetDrawItems, so an item
 * pointer or index is good until that reset. Filling an item derives two flag words from its
 * owner, part and material; these later decide which buckets admit it and what its state word
 * holds. renOfferToDrawBuckets drives the second half: admission, the bucket's packet view, then a
 * packet with its constants, instance record, shaders and sort key. The pool also holds the effect
 * registry, the mirror plane and the refraction test in plain fields, which must be set while no
 * job is reading them.
 */
#include "render/ren/draw/ren_draw_item.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_render_state.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/ren_shader.h"
#include "render/ren/views/ren_passes.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// The counters and log flags are atomic because several jobs may claim items at once; the
// remaining fields have no such protection.
struct Pool {
    renDrawItem* items = nullptr;
    std::atomic<uint32_t> count{0};
    std::atomic<uint64_t> refused{0};
    std::atomic<bool> loggedThisFrame{false};
    const DxShader* depthModelAlpha = nullptr;
    std::atomic<bool> entriesLogged{false};
    renFxObjectEntry fx[64];
    uint32_t fxCount = 0;
    bool mirrorActive = false;
    float mirrorPlane[4] = {};
    renRegionTest refractionTest = nullptr;
};
// Created on first use by a plain pointer check, so the first call must come before jobs share the
// pool.
Pool* g_pool = nullptr;

Pool& ThePool() {
    if (g_pool == nullptr) g_pool = new Pool{};
    return *g_pool;
}

constexpr bool Bit(uint32_t word, int bit) {
    return ((word >> bit) & 1u) != 0;
}

float Clamp01(float v) {
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
} // NaN -> 0

void LogOnce(std::atomic<bool>& flag, const char* what, uint32_t limit) {
    // The exchange lets one caller see false, so one line is printed however many threads
    // overflow, until renResetDrawItems clears the flag.
    if (!flag.exchange(true, std::memory_order_relaxed))
        tb::DebugPrintf("%s: more than %u this frame; the rest are refused\n", what, limit);
}

// A null buffer is replaced by the renderer's default one, so handle slots an item does not use
// still name a buffer whenever a default exists.
const void* Handle(const DxBuffer* buffer) {
    if (buffer == nullptr) buffer = renDefaultBuffer();
    return buffer != nullptr ? DxBuffer::WaitReady(buffer) : nullptr;
}

// Transposes the matrix and drops its last column: the first row written is elements 0, 4, 8 and
// 12, so the translation ends each row. Writes 48 bytes through memcpy, so `out` needs no float
// alignment.
void StoreRows(uint8_t* out, const Mat44& m) {
    float f[16];
    std::memcpy(f, &m, sizeof f);
    float rows[12];
    for (int i = 0; i < 3; ++i)
        for (int axis = 0; axis < 4; ++axis) rows[i * 4 + axis] = f[axis * 4 + i];
    std::memcpy(out, rows, sizeof rows);
}

} // namespace

// Half floats.

uint16_t renFloatToHalf(float value) {
    if (std::isnan(value)) return 0;
    // 65504 is the largest finite half. Without the limit, 65536 would come out as 0x7C00, the
    // pattern of infinity.
    const float limited = value > 65504.0f ? 65504.0f : (value < -65504.0f ? -65504.0f : value);
    const uint32_t sign = std::signbit(limited) ? 0x8000u : 0u;
    // Scaling by 2^-112 moves the exponent from float bias 127 to half bias 15, so a shift by 13
    // leaves the half's bits. For 1.0 the scaled bits are 0x07800000, which shift to 0x3C00. The
    // dropped mantissa bits are truncated, not rounded.
    const float scaled = std::fabs(limited) * 0x1p-112f;
    return static_cast<uint16_t>(sign | (std::bit_cast<uint32_t>(scaled) >> 13));
}

float renHalfToFloat(uint16_t half) {
    // The reverse of the scaling above: 0x3C00 becomes 0x07800000, and times 2^112 that is 1.0.
    // Exponent 31 gets no special treatment, so 0x7C00 reads as 65536 and no input yields infinity
    // or NaN.
    const uint32_t bits = static_cast<uint32_t>(half & 0x7FFFu) << 13;
    const float magnitude = std::bit_cast<float>(bits) * 0x1p112f;
    return (half & 0x8000u) != 0 ? -magnitude : magnitude;
}

// The pool and the draw list.

void renCreateDrawItemPool() {
    Pool& p = ThePool();
    // The block lives for the run: in "Root", whatever heap the caller has pushed.
    ScopedHeap root(Mem_GetRootHeap());
    // A second call keeps the block and just looks the shader up again and rewinds the count. If
    // the allocation fails, `items` stays null and renAllocDrawItems refuses every request.
    if (p.items == nullptr) {
        constexpr size_t kBytes = size_t{kRenDrawItemCapacity} * 384;
        static_assert(kBytes == 11796480);
        p.items = static_cast<renDrawItem*>(Mem_GlobalAlloc(kBytes, 64));
        if (p.items != nullptr) std::memset(static_cast<void*>(p.items), 0, kBytes);
    }
    p.depthModelAlpha = static_cast<const DxShader*>(renFindShader("depthModelAlpha", 1, 0));
    p.count.store(0, std::memory_order_relaxed);
}

// Also drops the effect registry, mirror plane and refraction test. A later call makes an empty
// pool, which hands out no items until renCreateDrawItemPool runs again.
void renDestroyDrawItemPool() {
    if (g_pool == nullptr) return;
    if (g_pool->items != nullptr) Mem_GlobalFree(g_pool->items);
    delete g_pool;
    g_pool = nullptr;
}

// Claims `count` neighbouring items in one step and returns the index of the first. A request is
// met whole or refused whole, so a caller never has to handle a partial run.
uint32_t renAllocDrawItems(uint32_t count) {
    Pool& p = ThePool();
    if (p.items == nullptr || count == 0) return kRenDrawItemNone;
    uint32_t first = p.count.load(std::memory_order_relaxed);
    // A failed exchange reloads `first`, so the room test is repeated against the newer count.
    do {
        // Written as a subtraction because first + count could wrap for a huge request. `first`
        // never exceeds the capacity: with 30720 items and 30700 taken, 20 more fit and 21 are
        // refused.
        if (count > kRenDrawItemCapacity - first) {
            p.refused.fetch_add(count, std::memory_order_relaxed);
            LogOnce(p.loggedThisFrame, "Draw items", kRenDrawItemCapacity);
            return kRenDrawItemNone;
        }
    } while (!p.count.compare_exchange_weak(first, first + count, std::memory_order_relaxed));
    // The reset does not touch the items, so a claimed slot still holds the previous frame's data
    // until it is zeroed here.
    std::memset(static_cast<void*>(p.items + first), 0, size_t{count} * sizeof(renDrawItem));
    return first;
}

// An index at or past the current count gives null, which includes indices kept from before a
// reset until the count grows past them again.
renDrawItem* renGetDrawItem(uint32_t index) {
    Pool& p = ThePool();
    return p.items != nullptr && index < p.count.load(std::memory_order_relaxed) ? p.items + index : nullptr;
}
uint32_t renDrawItemCount() {
    return ThePool().count.load(std::memory_order_relaxed);
}
uint32_t renDrawItemCapacity() {
    return kRenDrawItemCapacity;
}
uint64_t renRefusedDrawItems() {
    return ThePool().refused.load(std::memory_order_relaxed);
}
const DxShader* renDepthModelAlphaShader() {
    return ThePool().depthModelAlpha;
}

// Rewinds the count and rearms the two log flags; the total of refused items keeps growing across
// frames.
void renResetDrawItems() {
    Pool& p = ThePool();
    p.count.store(0, std::memory_order_relaxed);
    p.loggedThisFrame.store(false, std::memory_order_relaxed);
    p.entriesLogged.store(false, std::memory_order_relaxed);
}

void renSetFxObjectRegistry(const renFxObjectEntry* entries, uint32_t count) {
    Pool& p = ThePool();
    // Entries past 64 are dropped, and a null array empties the registry. The entries are copied,
    // so the caller's array may go away after the call.
    p.fxCount = entries == nullptr ? 0 : (count > 64 ? 64 : count);
    if (p.fxCount != 0) std::memcpy(p.fx, entries, p.fxCount * sizeof(renFxObjectEntry));
}

void renSetActiveMirror(bool active, const float plane[4]) {
    Pool& p = ThePool();
    // A null plane switches the mirror off even when `active` is true, so AcceptedBy never tests
    // against a plane that was not given.
    p.mirrorActive = active && plane != nullptr;
    if (p.mirrorActive) std::memcpy(p.mirrorPlane, plane, sizeof p.mirrorPlane);
}
void renSetOpaqueRefractionTest(renRegionTest test) {
    ThePool().refractionTest = test;
}

// Flag derivation.

void renDrawItem::ClassifyTranslucency(renDrawItem* item, const renDrawMaterial* material) {
    const uint32_t m = material->flags;
    const bool translucent = Bit(m, 2);
    // Picks one class bit. Material bit 27 wins over bit 11, and 2 is the class when neither is
    // set.
    uint32_t cls = 2;
    if (translucent && Bit(m, 27))
        cls = 0x2000;
    else if (translucent && Bit(m, 11))
        cls = 0x1000;
    item->listFlags |= cls;
    if (translucent && Bit(m, 24)) {
        item->listFlags |= 0x8000;
        // The mask clears bits 1, 12, 13 and 27, which takes back the class bit just chosen and
        // leaves 0x8000 to route the item.
        if (Bit(m, 25)) item->listFlags &= 0xF7FFCFFDu;
    }
}

namespace {
// Custom-target variant, then the bits such items never enter.
void RouteCustomTarget(renDrawItem* item, uint32_t m, bool secondVariant) {
    // Reads state bit 5, so Init has to set that bit before calling. The mask below then clears
    // list bits 0 to 2, 11 to 13, 15, 20 and 27, keeping the target bit just added.
    if (Bit(item->stateFlags, 5))
        item->listFlags |= secondVariant ? 0x2000000u : 0x800000u;
    else
        item->listFlags |= secondVariant ? 0x1000000u : 0x400000u;
    (void)m;
    item->listFlags &= 0xF7EF47F8u;
    item->stateFlags &= ~0x100u;
}
} // namespace

// Derives both flag words from scratch; later steps clear bits that earlier ones set, so their
// order matters. Owner flags 0x30 with an opaque material whose flags and blend parameters are
// zero give list flags 0x805 and state flags 0x1000.
void renDrawItem::Init(renDrawItem* item, uint32_t ownerFlags, const renPartRecord* part,
                       const renDrawMaterial* material) {
    item->stateFlags = 0;
    item->listFlags = 0;
    const uint32_t pf = part != nullptr ? part->flags : 0;
    const uint32_t m = material != nullptr ? material->flags : 0;
    if (Bit(pf, 1)) item->listFlags = 8;
    // If the part sets any of its bits 12 to 15, those four replace the owner's matching bits as a
    // group. An owner with 0x30 and a part with 0x1000 end with 0x20: the owner's 0x10 is lost.
    if ((pf & 0xF000u) != 0) {
        ownerFlags &= ~(0x20u | 0x10u | 0x200u | 0x4000u);
        if (Bit(pf, 12)) ownerFlags |= 0x20;
        if (Bit(pf, 13)) ownerFlags |= 0x10;
        if (Bit(pf, 14)) ownerFlags |= 0x200;
        if (Bit(pf, 15)) ownerFlags |= 0x4000;
    }
    const bool translucent = Bit(m, 2);
    // For a translucent material the class comes from the material alone, and the owner bits in
    // the other branch are ignored.
    if (translucent && material != nullptr) {
        ClassifyTranslucency(item, material);
    } else {
        if ((ownerFlags & 0x20) != 0) item->listFlags |= 0x801;
        if ((ownerFlags & 0x10) != 0) item->listFlags |= 0x4;
        if ((ownerFlags & 0x100) != 0) item->stateFlags |= 0x100;
        if ((ownerFlags & 0x1000) != 0) item->listFlags |= 0x100000;
    }
    if (!Bit(m, 5)) item->stateFlags |= 1u << 12;
    // Material bits 8 and 9 become a two-bit selector that BuildDrawPacket turns into the state
    // word's cull bits.
    item->stateFlags |= ((m >> 8) & 3u) << 14;
    if (Bit(m, 29)) item->stateFlags |= 1u << 16;
    // Must follow the owner flags, since it removes bit 11 of the 0x801 they may have added and
    // leaves bit 0.
    if (Bit(m, 6)) {
        item->stateFlags |= 1u << 13;
        item->listFlags &= ~0x800u;
    }
    if ((ownerFlags & 0x200) != 0) item->listFlags |= 0x10;
    if ((ownerFlags & 0x400) != 0) item->listFlags |= 0x20;
    // AcceptedBy puts a bucket made for this bit alone through the region test as well.
    if ((ownerFlags & 0xC000) != 0 && !translucent && (material == nullptr || material->modeByte == 0))
        item->listFlags |= 0x200000;
    if (Bit(m, 7) || Bit(m, 26) || (ownerFlags & 0x8) != 0) {
        item->listFlags &= ~((1u << 1) | (1u << 12) | (1u << 20));
        // A translucent item without material bit 25 gives up its ordinary class bits for
        // 0x8000000, which BuildDrawPacket maps to blend selector 9.
        if (!Bit(m, 25) && translucent) {
            item->listFlags &= ~(0x7u | (1u << 11) | (1u << 12) | (1u << 20));
            item->listFlags |= 0x8000000;
        }
    }
    if ((ownerFlags & 0x10000) != 0) item->stateFlags |= 1u << 5;
    item->customTargets = nullptr;
    if (Bit(m, 4)) {
        RouteCustomTarget(item, m, Bit(m, 30));
        item->customTargets = renCustomTargetPassSet();
    }
    // Any non-zero blend parameter swaps the ordinary list bits for 0x20000. The mask keeps bits
    // 22 to 25, so a custom target chosen above survives.
    if (material != nullptr && (material->blendParams[0] | material->blendParams[1] |
                                material->blendParams[2] | material->blendParams[3]) != 0)
        item->listFlags = (item->listFlags & 0xF7EF47F8u) | 0x20000u;
    if (Bit(m, 13)) item->stateFlags |= 1u << 17;
    if ((ownerFlags & 0x2000) != 0) item->stateFlags |= 1u << 3;
}

void renDrawItem::InitFromInstanceRow(renDrawItem* item, const renPartRecord* part,
                                      const renDrawMaterial* material, uint32_t rowFlags) {
    const uint32_t m = material != nullptr ? material->flags : 0;
    // The row's second byte holds four more switches, read below as `s`.
    const uint32_t s = (rowFlags >> 8) & 0xFFu;
    item->stateFlags = 0;
    item->listFlags = 0;
    if (Bit(rowFlags, 0)) item->stateFlags |= 1u << 1;
    if (Bit(rowFlags, 1)) item->stateFlags |= 1u << 2;
    if (Bit(rowFlags, 6)) item->stateFlags |= 1u << 7;
    item->stateFlags |= ((m >> 8) & 3u) << 14;
    if (!Bit(m, 5)) item->stateFlags |= 1u << 12;
    if (Bit(m, 6)) item->stateFlags |= 1u << 13;
    // This is the lowest bit of the three-bit mode at bits 9 to 11: a clear row bit 2 gives mode
    // 1, a set one gives mode 0.
    if (!Bit(rowFlags, 2)) item->stateFlags |= 1u << 9;
    if (part != nullptr && Bit(part->flags, 1)) item->listFlags = 8;
    if (Bit(m, 2) && material != nullptr) {
        ClassifyTranslucency(item, material);
    } else {
        if (Bit(rowFlags, 7)) item->listFlags |= 0x801;
        if (Bit(s, 0) && !Bit(s, 1)) item->listFlags |= 0x4;
        if (Bit(s, 2)) item->listFlags |= 0x100000;
    }
    if (Bit(m, 6)) item->listFlags &= ~0x800u;
    if (Bit(rowFlags, 3)) item->listFlags |= 0x10;
    if (Bit(s, 3)) item->listFlags |= 0x200000;
    // Just two of RouteCustomTarget's four values can occur, because nothing in a row sets state
    // bit 5.
    if (Bit(m, 4)) {
        item->listFlags |= Bit(m, 30) ? 0x1000000u : 0x400000u;
        item->listFlags &= 0xF7EF47F8u;
        item->stateFlags &= ~0x100u;
    }
}

// Runs a temporary item through the same flag and hash code that pooled items use, so a batch's
// key follows the same rules. The hash covers the part and material addresses, so the key means
// nothing in another run.
void renBuildBatchTemplate(renBatchTemplate* out, const renPartRecord* part, const renDrawMaterial* material,
                           uint32_t rowFlags) {
    renDrawItem temp{};
    temp.part = part;
    temp.material = material;
    temp.bindingId = -1;
    temp.opacity = renFloatToHalf(1.0f);
    renDrawItem::InitFromInstanceRow(&temp, part, material, rowFlags);
    out->material = material;
    out->batchKey = renDrawItem::StateHash(temp);
    out->listFlags = temp.listFlags;
    out->stateFlags = temp.stateFlags;
}

// The constant block.

renRenderStateBlock* renDrawItem::BuildRenderState(renDrawItem* item, const DxBuffer* buffer,
                                                   renRenderStateBlock* block) {
    if (block == nullptr) block = static_cast<renRenderStateBlock*>(FrameBlockAllocator::Alloc144());
    if (block == nullptr) return nullptr;
    // Reused frame memory: the unwritten pads must not carry another draw's bytes to the GPU.
    std::memset(static_cast<void*>(block), 0, kRenRenderStateBytes);
    block->one = 1;
    const uint32_t partFlags = item->part != nullptr ? item->part->flags : 0;
    const float fade = renHalfToFloat(item->fade);
    uint32_t flags = 0;
    if ((item->stateFlags & 0x10) != 0) flags |= 0x4;
    if ((item->stateFlags & 0x20) != 0) flags |= 0x8;
    if ((item->stateFlags & 0x80) != 0) flags |= 0x10;
    // A negative fade does not set this flag, though `fade` itself is stored with its sign.
    if (fade > 0.0f && (partFlags & 0x40) != 0) flags |= 0x40;
    block->fade = fade;
    block->fadeParam = renHalfToFloat(item->fadeParam);
    block->bindingId = static_cast<uint32_t>(item->bindingId);
    block->extraParam = item->extraParam;
    if (item->part != nullptr && (partFlags & 0x400) != 0) {
        flags |= 0x20;
        // Maps 0..1 onto the part's box. With centre 5 and half extent 2 the scale is 4 and the
        // offset 3, so 0 gives 3 and 1 gives 7.
        for (int i = 0; i < 3; ++i) {
            block->boxScale[i] = 2.0f * item->part->halfExtents[i];
            block->boxOffset[i] = item->part->centre[i] - item->part->halfExtents[i];
        }
    } else {
        // The offsets stay at the zeros written above, so this is the identity mapping.
        block->boxScale[0] = block->boxScale[1] = block->boxScale[2] = 1.0f;
    }
    block->flags = flags;
    // 64 is one past the last registry index and stands for no entry.
    block->fxSlot = 64;
    const Pool& p = ThePool();
    if (item->owner != nullptr && (item->stateFlags & 0x10000) != 0) {
        const uint64_t key = item->owner->objectKey;
        // The first entry with the owner's key in either of its two places wins, so registry order
        // decides between duplicates.
        for (uint32_t i = 0; i < p.fxCount; ++i) {
            if (p.fx[i].keys[0] != key && p.fx[i].keys[1] != key) continue;
            block->fxValueA = p.fx[i].valueA;
            block->fxValueB = p.fx[i].valueB;
            block->fxValueD = p.fx[i].valueD;
            block->fxSlot = i;
            break;
        }
    }
    block->opacity = Clamp01(renHalfToFloat(item->opacity));
    block->paramA = renHalfToFloat(item->paramA);
    block->paramB = renHalfToFloat(item->paramB);
    const DxBuffer* materialTarget = item->material != nullptr ? item->material->customTargetBuffer : nullptr;
    // A non-null target implies a non-null material, so the material needs no second test.
    if (materialTarget != nullptr && item->material->singleBuffered) renQueueBufferUpload(materialTarget);
    block->handles[0] = Handle(item->morphBuffer0);
    block->handles[1] = Handle(item->morphBuffer1);
    // With no instance buffer this is the default buffer's handle; BuildDrawPacket sets the real
    // one in each packet's block.
    block->handles[2] = Handle(buffer);
    block->handles[3] = Handle(item->buffer0);
    block->handles[4] = Handle(item->buffer1);
    block->handles[5] = Handle(materialTarget);
    // The item keeps the latest block, so building packets for several buckets leaves it pointing
    // at the last one built.
    item->renderState = block;
    return block;
}

// Admission.

bool renDrawItem::AcceptedBy(const renDrawBucket& bucket, const renDrawItem& item) {
    uint32_t mask = static_cast<uint32_t>(bucket.mask);
    uint32_t flags = item.listFlags;
    const renViewFilter& view = bucket.filter;
    // With mask bit 29, an item lacking list bit 2 still qualifies if it has bit 11 and a binding
    // id of zero or more. It is then treated as having bit 2, in the local copy of its flags
    // alone.
    if ((mask & (1u << 29)) != 0) {
        if (view.excludeHero != 0 && (item.stateFlags & (1u << 6)) != 0) return false;
        if ((flags & 4) == 0) {
            if ((flags & (1u << 11)) == 0 || item.bindingId < 0) return false;
            flags |= 4;
        }
    } else {
        // Mask bit 11 takes items without a deformer and bit 28 those with one. Bit 28 then adds
        // bit 11 to the local mask so that the common test below can match list flag 0x800.
        if ((mask & (1u << 11)) != 0 && item.deformer != nullptr) return false;
        if ((mask & (1u << 28)) != 0) {
            if (item.deformer == nullptr) return false;
            mask |= 1u << 11;
        }
    }
    // Bit 3 has to agree exactly, so an item whose part set it enters no bucket without it, and
    // the reverse.
    if (((mask ^ flags) & 8u) != 0) return false;
    if ((mask & flags & kRenAdmissionMask) != 0) {
        // Compares the whole mask, so the region test applies to a bucket for this bit alone. With
        // no test registered, that bucket takes nothing.
        if (mask == 0x200000u) {
            const renRegionTest test = ThePool().refractionTest;
            return test != nullptr && test(item.boundingSphere);
        }
        if (mask == 0x10u) {
            const Pool& p = ThePool();
            if (!p.mirrorActive) return false;
            const float* n = p.mirrorPlane;
            const float* c = item.boundingSphere;
            // Signed distance from the mirror plane, which is usable against the radius if the
            // normal has unit length. For plane (0, 1, 0, 2) and a centre at y = -1 it is -3:
            // radius 2 lies wholly behind and is refused, radius 4 reaches across and is kept.
            const float s = n[0] * c[0] + n[1] * c[1] + n[2] * c[2] - n[3];
            return !(s < 0.0f && std::fabs(s) > c[3]);
        }
        return true;
    }
    // Reached when no admission bit matched; here the view's own filter decides, with state bit 8
    // as the item's caster class.
    if ((mask & flags & 4u) != 0) {
        const uint8_t caster = Bit(item.stateFlags, 8) ? 1 : 0;
        if (view.casterClassEnable != 0 && caster != view.casterClass) return false;
        if (view.requireBit5 != 0 && (item.stateFlags & 0x20) == 0) return false;
        if (view.excludeHero != 0 && (item.stateFlags & 0x40) != 0) return false;
        return true;
    }
    return false;
}

// The state word.

void renDecodeDepthStencil(uint64_t word, renDepthStencilDesc* out) {
    uint8_t* b = out->bytes;
    std::memset(b, 0, sizeof out->bytes);
    b[4] = b[5] = 7;
    b[12] = b[13] = b[14] = 255;
    b[15] = 255;
    b[16] = 0;
    uint8_t compare = 7;
    switch ((word >> 8) & 7u) {
    case 1:
        compare = 2;
        break;
    case 2:
        compare = 1;
        break;
    case 3:
        compare = 4;
        break;
    case 4:
        compare = 6;
        break;
    default:
        break;
    }
    const uint8_t write = (word >> 11) & 1u;
    // A word that writes depth without testing it still needs depth switched on, so just compare 7
    // without a write turns it off. For 0xB00 the code is 3 and the write bit is set, giving 1, 1,
    // 4 in the first three bytes.
    b[0] = (compare != 7 || write != 0) ? 1 : 0;
    b[1] = write;
    b[2] = compare;
    const uint8_t writeMask = static_cast<uint8_t>(word >> 32);
    const uint8_t reference = static_cast<uint8_t>(word >> 40);
    const uint8_t readMask = static_cast<uint8_t>(word >> 48);
    // Either of bits 6 and 7 or a non-zero write mask enables stencil; otherwise the defaults set
    // above stand.
    const bool stencil = (word & 0xC0u) != 0 || writeMask != 0;
    b[3] = stencil ? 1 : 0;
    if (!stencil) return;
    const uint8_t function = readMask == 0 ? 7 : ((word & 0x80u) != 0 ? 5 : 2);
    b[4] = b[5] = function;
    b[12] = reference;
    b[13] = readMask;
    b[14] = writeMask;
    const uint8_t pass = writeMask != 0 ? 3 : 0;
    b[7] = b[10] = pass;
}

uint32_t renDecodeRaster(uint64_t word) {
    const uint32_t cullBits = (word >> 20) & 3u;
    // The encoding is not the field's value: 1 gives 1, 2 gives 0, and both 0 and 3 give 2. A word
    // of zero decodes to 0x02020100.
    const uint32_t cull = cullBits == 1 ? 1 : (cullBits == 2 ? 0 : 2);
    const uint32_t fill = (word & (1ull << 22)) != 0 ? 1 : 2;
    const uint32_t winding = (word & (1ull << 23)) != 0 ? 0 : 1;
    return (winding << 8) | (cull << 16) | (fill << 24);
}

const uint8_t* renBlendDescFor(uint64_t word) {
    const uint32_t selector = (word >> 16) & 0xFu;
    // Selectors 0 and 10 to 15 name no preset here and fall back to opaque.
    const eDxBlendPreset preset =
        selector >= 1 && selector <= 9 ? static_cast<eDxBlendPreset>(selector) : kDxBlend_Opaque;
    return DxGetBuiltinBlend(preset).bytes;
}

// The selectors skip 4: bytes 1 to 3 map to 1 to 3, and 4 to 7 map to 5 to 8. BuildDrawPacket
// assigns 4 and 9 itself, by pass and by list flags.
uint64_t renBlendModeBits(uint8_t blendByte) {
    switch (blendByte) {
    case 1:
        return 0x10000;
    case 2:
        return 0x20000;
    case 3:
        return 0x30000;
    case 4:
        return 0x50000;
    case 5:
        return 0x60000;
    case 6:
        return 0x70000;
    case 7:
        return 0x80000;
    default:
        return 0;
    }
}

// Bits 41 and 42 fall inside the byte renDecodeDepthStencil reads as the stencil reference, so
// this alters that value and not the raster bits. A mode above 2 changes nothing.
uint64_t renApplyCullMode(uint32_t mode, uint64_t key) {
    switch (mode) {
    case 0:
        return key & ~((1ull << 41) | (1ull << 42));
    case 1:
        return key & ~(1ull << 41);
    case 2:
        return key & ~(1ull << 42);
    default:
        return key;
    }
}

// Sort keys.

uint64_t renSortKeyHigh(uint32_t frameViewIndex, bool fixedDepth, int32_t drawOrder, bool mirrored) {
    // Four bits at 47 to 50, hence the clamp to 0..15; a wider value would spill into the bits
    // above. Frame view 3 with order 2, neither fixed depth nor mirrored, gives
    // 0x00D9000000000000.
    const uint64_t order = static_cast<uint64_t>(drawOrder < 0 ? 0 : (drawOrder > 15 ? 15 : drawOrder));
    return (uint64_t{frameViewIndex & 0x3FFu} << 54) | (1ull << 52) | (uint64_t{!fixedDepth} << 51) |
           (order << 47) | (uint64_t{mirrored} << 46);
}

uint64_t renDistanceSortKey(uint64_t high, bool secondaryShader, float d, bool secondaryView,
                            bool depthModeClear, uint32_t sortId) {
    // The caller passes a squared distance, so these limits stand for 300 and 150 units.
    const float limit = secondaryView ? 90000.0f : 22500.0f;
    if (!(d >= 1.1920929e-7f)) d = 1.1920929e-7f; // NaN too
    if (d > limit) d = limit;
    // Positive floats order the same as their bit patterns, so the raw bits sort by distance
    // without conversion. They fill bits 19 to 50 and replace the draw order and mirrored bits of
    // `high`; just its top 12 bits are kept.
    return (high & 0xFFF0000000000000ull) | (uint64_t{secondaryShader} << 51) |
           (uint64_t{std::bit_cast<uint32_t>(d)} << 19) | (depthModeClear ? 0x40000ull : 0) |
           (sortId & 0x3FFFFu);
}

uint64_t renDepthSortKey(uint64_t high, float depth, uint32_t sortId) {
    float h = depth;
    // The negated comparison also catches NaN, which then counts as depth zero.
    if (!(h >= -4194303.0f)) h = std::isnan(h) ? 0.0f : -4194303.0f;
    if (h > 4194303.0f) h = 4194303.0f;
    // Near h = -2048 the ratio has no bound: saturate before the conversion to an integer.
    double q = static_cast<double>(h) / (static_cast<double>(h) + 2047.9998) * -4194303.0;
    if (!(q > -2147483648.0)) q = std::isnan(q) ? 0.0 : -2147483648.0;
    if (q > 2147483647.0) q = 2147483647.0;
    // Keeps 23 bits of a two's complement number. Depth 2048 gives -2097151, stored as 0x600001,
    // and depth 6144 gives 0x500001, so of these two the deeper has the smaller code.
    const uint64_t code = static_cast<uint64_t>(static_cast<int64_t>(q)) & 0x7FFFFFu;
    // The draw order moves up one bit, from 47 to 48, to make room for the constant bit 47. It
    // stays above the depth code, so it outranks depth within a view.
    const uint64_t order = (high >> 47) & 0xFu;
    const uint64_t mirrored = (high >> 46) & 1u;
    return (high & 0xFFF0000000000000ull) | (order << 48) | (1ull << 47) | (code << 20) | (1ull << 19) |
           (mirrored << 15) | (sortId & 0x7FFFu);
}

// The instance record.

void renStoreInstanceRows(uint8_t* out, const Mat44& matrix) {
    StoreRows(out, matrix);
}

// Fills 104 bytes: two 48-byte matrices, the variant word and a packed word. Fade -0.5, fade
// parameter 1 and binding 7 pack to 0xBFFF0007.
void renWriteInstanceRecord(uint8_t* out, const renDrawItem& item, const Mat44& world,
                            const Mat44& prevWorld) {
    StoreRows(out, world);
    StoreRows(out + 48, prevWorld);
    const uint32_t variant = item.variantValue == -1 ? 0u : static_cast<uint32_t>(item.variantValue) >> 2;
    float fade = renHalfToFloat(item.fade);
    fade = std::isnan(fade) ? 0.0f : (fade > 1.0f ? 1.0f : (fade < -1.0f ? -1.0f : fade));
    // Sign and magnitude, not two's complement: -0.5 becomes 63 with the top bit set, 0xBF. A
    // magnitude that truncates to zero drops its sign, so zero has one encoding.
    const uint32_t magnitude = static_cast<uint32_t>(std::fabs(fade) * 127.0f);
    const uint32_t fadeByte = magnitude == 0 ? 0 : (magnitude | (fade < 0.0f ? 0x80u : 0u));
    float param = renHalfToFloat(item.fadeParam) * 255.0f;
    param = std::isnan(param) ? 0.0f : (param < 0.0f ? 0.0f : (param > 65535.0f ? 65535.0f : param));
    const uint32_t paramByte = static_cast<uint32_t>(param) & 0xFFu;
    // A negative id is stored as 0, so the record alone cannot tell it from binding 0.
    const uint32_t binding = item.bindingId < 0 ? 0u : static_cast<uint32_t>(item.bindingId) & 0xFFFFu;
    const uint32_t packed = (fadeByte << 24) | (paramByte << 16) | binding;
    std::memcpy(out + 96, &variant, 4);
    std::memcpy(out + 100, &packed, 4);
}

// Packets.

renDrawPacket* renDrawItem::BuildDrawPacket(renDrawItem* item, renRenderStateBlock* constants,
                                            const renPacketView& view, uint32_t passBit,
                                            renDrawPacket* packet, const DxBuffer* instanceBuffer,
                                            uint32_t instanceCount) {
    const renPartDrawSlot* slot = item->partShaders;
    const renShaderSet* set = slot != nullptr ? slot->shaders : nullptr;
    // A pass bit the part has no shaders for is the caller's error: draw nothing.
    if (set == nullptr || passBit > 31 || (set->passMask & (1u << passBit)) == 0) return nullptr;
    const renDrawMaterial* material = item->material;
    const uint32_t m = material != nullptr ? material->flags : 0;

    // The instance first: an overflowing frame skips the packet whole.
    renInstanceReservation reservation{};
    // A null `instanceBuffer` means this method reserves and writes a single record itself.
    // Otherwise the records are the caller's, and `instanceCount` says how many to draw.
    if (instanceBuffer == nullptr) {
        reservation = renReserveInstances(1);
        if (reservation.cpu == nullptr) return nullptr;
    }
    if (packet == nullptr)
        packet = static_cast<renDrawPacket*>(FrameBlockAllocator::Alloc(sizeof(renDrawPacket), 64));
    if (packet == nullptr) return nullptr;
    std::memset(static_cast<void*>(packet), 0, sizeof(renDrawPacket));
    packet->item = item;
    packet->cameraWord = (item->stateFlags & (1u << 3)) != 0 ? view.altCameraWord : view.cameraWord;
    for (int i = 0; i < 3; ++i) packet->targetState[i] = view.targetState[i];
    packet->mask = view.mask;
    packet->passKind = view.passKind;

    const bool hasBlend = material != nullptr && (material->blendParams[0] | material->blendParams[1] |
                                                  material->blendParams[2] | material->blendParams[3]) != 0;
    uint64_t nibble = 0;
    // An item with custom targets and no blend parameters leaves the selector at 0. For the others
    // the last matching assignment wins: pass 117 over list bit 13, that over the 0x8001002 bits,
    // and those over the material's blend byte.
    if (item->customTargets == nullptr || hasBlend) {
        nibble = hasBlend ? renBlendModeBits(material->blendByte) : 0;
        if ((item->listFlags & 0x8001002u) != 0) nibble = 0x90000;
        if ((item->listFlags & 0x2000u) != 0) nibble = 0x50000;
        if (view.passId == 117) nibble = 0x40000;
        nibble &= 0xF0000;
    }
    // In these two passes the third target word carries the item's own constant upload; if none is
    // built, the view's word stays.
    if (view.passId == 21 || view.passId == 22) {
        if (const renConstantUpload* upload = renBuildAnimMaterialBlock(*item))
            packet->targetState[2] = reinterpret_cast<uintptr_t>(upload);
    }
    uint64_t state = view.state & 0xFFFFFFFF0000FFC0ull;
    // Clearing bits 8 to 10 selects compare 7 in renDecodeDepthStencil. The fixed depth state
    // replaces the whole word, so the blend and raster bits have to be added after this.
    if ((item->stateFlags & (1u << 12)) != 0)
        state &= ~0x700ull;
    else if ((item->stateFlags & (1u << 13)) != 0)
        state = kRenFixedDepthState;
    if ((item->listFlags & 0x3C00000u) == 0) state = renApplyCullMode((item->stateFlags >> 9) & 7u, state);
    state |= nibble;
    state = (state & ~(0x1Full << 20)) | (view.targetRecordWord & (0x1Full << 20));
    // Selector 2 clears both cull bits, and 3 keeps those of the pass's targets.
    switch ((item->stateFlags >> 14) & 3u) {
    case 0:
        state |= 1ull << 21;
        break;
    case 1:
        state |= 1ull << 20;
        break;
    case 2:
        state &= ~(3ull << 20);
        break;
    default:
        break;
    }
    // Flips the winding in renDecodeRaster, as a mirrored matrix reverses the order of each
    // triangle's corners.
    if ((item->stateFlags & 0x80u) != 0) state |= 1ull << 23;
    if ((item->listFlags & 0xB022u) != 0) state |= 1ull << 30;
    if ((item->listFlags & 0x200000u) != 0 && view.passId == 124) state |= 1ull << 31;
    packet->stateKey = state;
    packet->viewParam = view.secondary ? 0 : -1;
    if ((view.passId == 25 || view.passId == 26) && material != nullptr)
        packet->viewParam = material->decalParam;
    packet->rangeLow = 0.0f;
    packet->rangeHigh = 1.0f;

    // Pairs are stored just for the passes in the mask, so the index is the number of mask bits
    // below this one. Mask 0b10110 and pass bit 4 give index 2. The test at the top guarantees
    // that the pair exists.
    const renShaderPair& pair = set->pairs[std::popcount(set->passMask & ((1u << passBit) - 1u))];
    packet->shader = pair.shader;
    packet->secondaryShader = pair.secondary;
    if ((passBit == 2 || passBit == 3) && (item->stateFlags & (1u << 17)) != 0 &&
        (material == nullptr || material->secondaryShaderByte == 0))
        packet->secondaryShader = nullptr;

    if (instanceBuffer == nullptr) {
        // Turned as copies, because the same item may be drawn in other views with other cameras.
        Mat44 world = item->world;
        Mat44 prevWorld = item->prevWorld;
        const bool screenFacing = (item->stateFlags & (1u << 1)) != 0;
        const bool turning = (item->stateFlags & (1u << 2)) != 0;
        if ((screenFacing || turning) && view.camera != nullptr) {
            OrientToCamera(&world, screenFacing, turning, *view.camera);
            OrientToCamera(&prevWorld, screenFacing, turning,
                           view.prevCamera != nullptr ? *view.prevCamera : *view.camera);
        }
        renWriteInstanceRecord(static_cast<uint8_t*>(reservation.cpu), *item, world, prevWorld);
        renRenderStateBlock* block;
        // Shared constants are copied since the instance handle and index differ per packet;
        // writing them in place would change packets already built.
        if (constants != nullptr) {
            block = static_cast<renRenderStateBlock*>(FrameBlockAllocator::Alloc144());
            if (block == nullptr) return nullptr;
            std::memcpy(static_cast<void*>(block), constants, kRenRenderStateBytes);
            block->handles[2] = Handle(reservation.buffer);
        } else {
            block = BuildRenderState(item, reservation.buffer, nullptr);
            if (block == nullptr) return nullptr;
        }
        // The index is stored as raw bits in a float field, so it must be read back as an integer.
        block->instanceValue = std::bit_cast<float>(static_cast<uint32_t>(reservation.first));
        packet->constants = block;
        packet->instanceCount = 1;
    } else {
        packet->constants =
            constants != nullptr ? constants : BuildRenderState(item, instanceBuffer, nullptr);
        if (packet->constants == nullptr) return nullptr;
        packet->instanceCount = instanceCount;
    }

    // Reads the finished constants, so it has to come after them. A translucent item without a
    // secondary shader borrows the alpha one. A fully opaque, unfaded item drops its secondary
    // shader unless the material flags tested here ask for it.
    if (view.passId >= 10 && view.passId <= 13) {
        const float opacity = renHalfToFloat(item->opacity);
        if (opacity < 1.0f && packet->secondaryShader == nullptr)
            packet->secondaryShader = ThePool().depthModelAlpha;
        else if (opacity >= 1.0f && packet->constants->fade == 0.0f && (m & 0xCu) == 0 &&
                 (material == nullptr || (material->secondFlags & (1u << 13)) == 0))
            packet->secondaryShader = nullptr;
    }

    // Taken last, so the failures above never leave a draw-list entry without its packet.
    tb::DrawList::Entry* entry = renDrawList().AllocEntry();
    if (entry == nullptr) {
        LogOnce(ThePool().entriesLogged, "Draw-list entries", tb::DrawList::kCapacity);
        return nullptr;
    }
    const int32_t order = item->owner != nullptr && item->owner->drawOrderOverride >= 0
                              ? item->owner->drawOrderOverride
                              : (item->part != nullptr ? item->part->drawOrder : 0);
    const uint64_t high =
        renSortKeyHigh(view.frameViewIndex, Bit(m, 6), order, (item->stateFlags & 0x80u) != 0);
    const uint32_t sortId = material != nullptr ? material->sortId : 0;
    const bool customDepth = view.passId >= 83 && view.passId <= 91;
    uint64_t key;
    // Sort flag bit 0 takes precedence over depth sorting. Passes 83 to 91 sort by depth without
    // asking, and 77 and 124 never do.
    if ((view.sortFlags & 1u) != 0) {
        float d2 = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float d = item->boundingSphere[i] - view.cameraPosition[i];
            d2 += d * d;
        }
        key = renDistanceSortKey(high, packet->secondaryShader != nullptr, d2, view.secondary,
                                 (state & (3ull << 20)) == (1ull << 21), sortId);
    } else if (((view.sortFlags & 2u) != 0 || customDepth) && view.passId != 77 && view.passId != 124) {
        key = renDepthSortKey(high, item->sortDepth, sortId);
    } else {
        // Keeps the view, draw order and mirrored bits, so within those draws are grouped by the
        // material's sort id.
        key = (high & 0xFFFFC00000000000ull) | sortId;
    }
    *entry = tb::DrawList::Entry{key, tb::DrawList::kDrawPacket,
                                 const_cast<renFrameView*>(static_cast<const renFrameView*>(view.frameView)),
                                 0, packet};
    return packet;
}

// Model parts.

void renDrawItem::OrientToCamera(Mat44* matrix, bool screenFacing, bool turnToCamera, const Mat44& camera) {
    float m[16];
    float c[16];
    std::memcpy(m, matrix, sizeof m);
    std::memcpy(c, &camera, sizeof c);
    // The length of the first axis stands for the scale of all three, so a non-uniform scale is
    // not preserved.
    const float s = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    // Takes the camera's axes at the item's scale; elements 12 to 15 are untouched, so the item
    // keeps its position.
    if (screenFacing)
        for (int i = 0; i < 12; ++i) m[i] = c[i] * s;
    if (turnToCamera) {
        const float up[3] = {m[4], m[5], m[6]};
        const float to[3] = {c[12] - m[12], c[13] - m[13], c[14] - m[14]};
        // The cross product of the up axis and the direction to the camera. With up (0, 1, 0) and
        // the camera along +z it is (1, 0, 0).
        const float x[3] = {up[1] * to[2] - up[2] * to[1], up[2] * to[0] - up[0] * to[2],
                            up[0] * to[1] - up[1] * to[0]};
        m[0] = x[0];
        m[1] = x[1];
        m[2] = x[2];
        m[3] = 0.0f;
        Mat44 rows;
        std::memcpy(&rows, m, sizeof m);
        Mat44_Orthonormalize(&rows, rows);
        std::memcpy(m, &rows, sizeof m);
        // Orthonormalizing left axes of unit length, so the scale is put back on them, leaving the
        // fourth column and the position alone.
        for (int i = 0; i < 12; ++i)
            if ((i & 3) != 3) m[i] *= s;
    }
    std::memcpy(matrix, m, sizeof m);
}

// Fills a claimed item and builds its first constant block. Init resets both flag words, so the
// flags added here have to follow it.
void renInitModelPartItem(renDrawItem* item, const renModelPartDraw& d, renRenderStateBlock* block) {
    std::memset(static_cast<void*>(item), 0, sizeof(renDrawItem));
    item->owner = d.owner;
    item->part = d.part;
    item->material = d.material;
    item->materialData = d.materialData;
    item->partShaders = d.slot;
    item->drawRecord = d.drawRecord;
    item->deformer = d.deformer;
    item->world = d.world;
    item->prevWorld = d.prevWorld;
    std::memcpy(item->boundingSphere, d.sphere, sizeof item->boundingSphere);
    // Keeps the depth well clear of -2048, where the ratio in renDepthSortKey has its pole.
    item->sortDepth = d.sortDepth < -50.0f ? -50.0f : d.sortDepth;
    item->fade = renFloatToHalf(d.fade);
    item->fadeParam = renFloatToHalf(d.fadeParam);
    item->opacity = renFloatToHalf(d.opacity);
    item->paramA = renFloatToHalf(d.paramA);
    item->paramB = renFloatToHalf(d.paramB);
    item->variantValue = d.variantValue;
    item->bindingId = d.bindingId;
    item->buffer0 = d.buffer0;
    item->buffer1 = d.buffer1;
    item->extraParam = d.extraParam;
    item->morphBuffer0 = d.morphBuffer0;
    item->morphBuffer1 = d.morphBuffer1;
    item->ownerParam = d.ownerParam;
    const uint32_t ownerFlags = d.owner != nullptr ? d.owner->flags : 0;
    const uint32_t partFlags = d.part != nullptr ? d.part->flags : 0;
    renDrawItem::Init(item, ownerFlags, d.part, d.material);
    renApplyOwnerChain(item);
    if (d.owner != nullptr && d.owner->focus) item->stateFlags |= 1u << 6;
    // Removes the bits that Init sets from owner flags 0x10 and 0x200. A part with flag 0x40 keeps
    // them while it fades, but not once its opacity drops below 1.
    if ((d.fade > 0.0f && (partFlags & 0x40) == 0) || d.opacity < 1.0f) item->listFlags &= ~0x14u;
    item->stateFlags |= (d.cullMode & 7u) << 9;
    if ((ownerFlags & 0x20000) != 0 || (partFlags & 0x4) != 0) item->stateFlags |= 1u << 1;
    if ((ownerFlags & 0x40000) != 0 || (partFlags & 0x2) != 0) item->stateFlags |= 1u << 2;
    if (d.ownerDataFlag) item->stateFlags |= 1u << 4;
    float m[16];
    std::memcpy(m, &d.world, sizeof m);
    const float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                      m[2] * (m[4] * m[9] - m[5] * m[8]);
    // A negative determinant means the matrix mirrors, and `mirrorFlip` inverts the answer. Scale
    // (-1, 1, 1) gives -1, so the bit is set when `mirrorFlip` is false.
    if ((det < 0.0f) != d.mirrorFlip) item->stateFlags |= 1u << 7;
    // Comes last because the block copies the flags, fades and buffers set above.
    item->renderState = renDrawItem::BuildRenderState(item, nullptr, block);
}

// The state hash.

uint64_t renDrawItem::StateHash(const renDrawItem& item) {
    // Starts at 1 so that leading zero bytes still count: one zero byte turns 1 into 1025, then
    // 1041. From 0 it would stay 0.
    uint64_t h = 1;
    const auto step = [&h](uint8_t byte) {
        h += byte;
        h *= 1025;
        h ^= h >> 6;
    };
    const auto bytes = [&step](uint64_t value, int count) {
        for (int i = 0; i < count; ++i) step(static_cast<uint8_t>(value >> (8 * i)));
    };
    bytes(item.stateFlags, 4);
    bytes(item.listFlags, 4);
    bytes(reinterpret_cast<uintptr_t>(item.part), 8);
    bytes(reinterpret_cast<uintptr_t>(item.drawRecord), 8);
    bytes(reinterpret_cast<uintptr_t>(item.material), 8);
    const float fade = renHalfToFloat(item.fade);
    // Just whether the item fades is hashed, so items at different fade amounts can share a hash.
    step(fade != 0.0f && !std::isnan(fade) ? 1 : 0);
    bytes(item.opacity, 2);
    bytes(item.paramA, 2);
    bytes(reinterpret_cast<uintptr_t>(item.buffer0), 8);
    bytes(reinterpret_cast<uintptr_t>(item.buffer1), 8);
    bytes(item.ownerParam, 4);
    return h;
}

// Buckets to packets.

bool renBucketPacketView(const renDrawBucket& bucket, renPacketView* out) {
    const int32_t count = renFrameViewCount();
    for (int32_t i = 0; i < count; ++i) {
        renFrameView* frameView = renGetFrameView(i);
        // Compares addresses, so the bucket must be the one the frame view points to; an equal
        // copy finds nothing.
        if (frameView == nullptr || frameView->bucket != &bucket) continue;
        *out = renPacketView{};
        out->frameViewIndex = frameView->sequence;
        out->passId = frameView->passId;
        out->state = frameView->state;
        const renPassSlot* slot = renGetPassSlot(static_cast<int32_t>(frameView->passId));
        out->targetRecordWord = slot != nullptr ? slot->targets.state : 0;
        const auto* record = static_cast<const renView*>(bucket.view);
        if (record != nullptr) {
            out->camera = &record->camera;
            out->prevCamera = &record->previousCamera;
            out->secondary = record->secondary != 0;
        }
        // Elements 12 to 14 are the translation of the bucket's camera matrix.
        std::memcpy(out->cameraPosition, &bucket.camera[12], sizeof out->cameraPosition);
        out->frameView = frameView;
        return true;
    }
    return false;
}

// Returns the number of packets built. Full layer bits skip the layer test, so a bucket without a
// view record can still pass; with any other value it cannot. A null `viewIds` means no
// restriction, while a non-null list with a count of zero matches no view.
uint32_t renOfferToDrawBuckets(renDrawItem* item, const int32_t* viewIds, uint32_t viewIdCount,
                               uint64_t layers) {
    if (item == nullptr) return 0;
    uint32_t built = 0;
    const int32_t count = renDrawBucketCount();
    for (int32_t i = 0; i < count; ++i) {
        const renDrawBucket* bucket = renGetDrawBucket(i);
        const auto* record = static_cast<const renView*>(bucket->view);
        // The view's layers, not the bucket's admission bits.
        if (layers != ~uint64_t{0} && (record == nullptr || (record->mask & layers) == 0)) continue;
        if (viewIds != nullptr) {
            // Only the views that saw the part: a shadow view's item stays out of the main view.
            bool seen = false;
            for (uint32_t k = 0; k < viewIdCount && !seen; ++k)
                seen = record != nullptr && record->viewId == viewIds[k];
            if (!seen) continue;
        }
        // The flag test comes before the search through the frame views and before any frame
        // memory or instance is spent.
        if (!renDrawItem::AcceptedBy(*bucket, *item)) continue;
        renPacketView view;
        if (!renBucketPacketView(*bucket, &view)) continue;
        // BuildDrawPacket refuses a slot the shader set lacks: a part without shaders for the
        // pass is simply not drawn there.
        if (renDrawItem::BuildDrawPacket(item, nullptr, view, static_cast<uint32_t>(bucket->shaderSlot),
                                         nullptr, nullptr, 1) != nullptr)
            ++built;
    }
    return built;
}
