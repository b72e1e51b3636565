/*
 * Turns fuzzer bytes into marker and map camera records and runs the marker and camera code on
 * them behind made-up hooks. Start creates the block pools and installs the hooks once per
 * process. Each entry point copies its input into a Block, rewrites offsets as addresses and goes
 * on only if the record passes its check. The icon reaches the marker code through g_icon, which
 * the findDef hook returns. Pools and hooks outlive a call, so each run must detach its record
 * before its Block is destroyed.
 */
#include "ui/fuzz/marker_records_fuzz.h"

#include "script/entity_server.h"
#include "ui/ui_frame.h"
#include "ui/world/map_camera.h"
#include "ui/world/marker_placement.h"
#include "ui/world/markers.h"
#include "ui/world/world_hooks.h"

#include <cstring>
#include <vector>

namespace {

// The block: 16-byte aligned, exactly the input's bytes (the sanitiser sees reads past them).
struct Block {
    // The 16 spare bytes leave room to round the start up by at most 15. base points into bytes,
    // so a copied Block would still refer to the original's storage.
    explicit Block(const uint8_t* data, size_t size) : bytes(size + 16) {
        const auto start = (reinterpret_cast<uintptr_t>(bytes.data()) + 15) & ~uintptr_t(15);
        base = reinterpret_cast<uint8_t*>(start);
        this->size = size;
        std::memcpy(base, data, size);
    }
    // An offset field becomes an address: inside the block or not, the check decides; 0 is null.
    void FixUp(size_t at) {
        if (at + 8 > size) return;
        uint64_t offset;
        std::memcpy(&offset, base + at, 8);
        // Unsigned addition wraps, so a huge offset can also become an address before the block.
        const uintptr_t address =
            offset == 0 ? 0 : reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(offset);
        std::memcpy(base + at, &address, 8);
    }
    // Subtracting instead of adding avoids overflow: with size 100, offset 96 and length 8, 8
    // exceeds the remaining 4 and the range is refused.
    bool Holds(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    uint64_t OffsetAt(size_t at) const {
        uint64_t v = 0;
        if (at + 8 <= size) std::memcpy(&v, base + at, 8);
        return v;
    }
    uint32_t U32At(size_t at) const {
        uint32_t v = 0;
        if (at + 4 <= size) std::memcpy(&v, base + at, 4);
        return v;
    }
    std::vector<uint8_t> bytes;
    uint8_t* base = nullptr;
    size_t size = 0;
};

tMPIcon* g_icon = nullptr;
// Only the addresses matter: the hooks here never read through them. Spawned objects take the
// bytes in turn and wrap after 64.
uint8_t g_fakeObjects[64];
int32_t g_nextObject = 0;

WorldUiHooks FuzzHooks() {
    WorldUiHooks h{};
    h.findDef = [](uint64_t, goGameObject*) -> const tMPIcon* { return g_icon; };
    h.spawnObject = [](const tMPIcon*, uint64_t, goGameObject*) {
        return reinterpret_cast<goGameObject*>(&g_fakeObjects[g_nextObject++ & 63]);
    };
    h.hasSkeleton = [](goGameObject*) { return true; };
    h.elementAnchor = [](UIMarkerElement*, Vec4* out) {
        *out = Vec4_Set(1, 2, -10, 1);
        return true;
    };
    h.soldierOf = [](goGameObject* owner) { return reinterpret_cast<goCreature*>(owner); };
    h.soldierHeight = [](goCreature*) { return 1.8f; };
    h.meter = [](goCreature*, uint64_t, MarkerMeter* out) {
        out->hasLimits = true;
        out->maximum = 100;
        out->current = 40;
        return true;
    };
    h.stat = [](goCreature*, uint64_t stat) { return static_cast<float>(stat & 15); };
    h.hasAnimClient = [](goGameObject*) { return true; };
    h.findAnim = [](goGameObject*, uint64_t, float* end, float* floor) {
        *end = 2;
        *floor = 0.1f;
        return true;
    };
    h.setText = [](goGameObject*, const char* name, const char* text) {
        // Both strlen calls walk to the terminator, so an unterminated string can show up as a bad
        // read. The sum cannot reach SIZE_MAX; the comparison just gives the lengths a use.
        if (name != nullptr && std::strlen(name) + std::strlen(text) == SIZE_MAX) __builtin_trap();
    };
    h.placeObject = [](goGameObject*, const Mat44& m, float alpha, const tMPIcon*) {
        (void)m;
        (void)alpha;
    };
    h.view = [](MarkerView* out) {
        out->valid = out->uiCameraReady = true;
        // Multiplied as a row vector, the anchor (1, 2, -10, 1) gets w = 10, so x = 0.1 and y =
        // 0.356 after the divide; the screen matrix turns these into 96 and -192.
        const float n = 0.1f, f = 1000.0f;
        out->projection =
            Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1.7777778f, 0, 0),
                           Vec4_Set(0, 0, -(f + n) / (f - n), -1), Vec4_Set(0, 0, -2 * f * n / (f - n), 0));
        out->screen = Mat44_FromRows(Vec4_Set(960, 0, 0, 0), Vec4_Set(0, -540, 0, 0), Vec4_Set(0, 0, 1, 0),
                                     Vec4_Set(0, 0, 0, 1));
        return true;
    };
    h.viewPoints = [](Vec4 out[2]) {
        out[0] = Vec4_Set(0, 0, -4, 1);
        out[1] = Vec4_Set(0, 0, 0, 1);
    };
    h.frameTimeStep = [] { return 1.0f / 60.0f; };
    h.mapCastRay = [](const Vec4&, const Vec4&, int32_t, MapRayHit* out, int32_t capacity) {
        for (int32_t i = 0; i < capacity; ++i)
            out[i] = {reinterpret_cast<goGameObject*>(&g_fakeObjects[i]), 1.0f - i * 0.01f};
        return capacity;
    };
    h.mapObjectsNamed = [](const char*, goGameObject** out, int32_t) {
        out[0] = reinterpret_cast<goGameObject*>(&g_fakeObjects[0]);
        return 1;
    };
    h.mapInputs = [](float* x, float* y, float* zoom) {
        *x = 0.3f;
        *y = -0.2f;
        *zoom = 0.1f;
    };
    return h;
}

void Start() {
    // The static initialiser runs once, so the pools carry over from input to input. hooks is
    // static too, because its address is handed over.
    static const bool started = [] {
        UiFrameState& ui = UI_FrameState();
        if (!UiBlockPool_Create(&ui.markerEntries, kUiMarkerEntryBytes)) return false;
        if (!UiBlockPool_Create(&ui.markerDefs, kUiMarkerDefBytes)) return false;
        static const WorldUiHooks hooks = FuzzHooks();
        WorldUi_InstallHooks(&hooks);
        return true;
    }();
    if (!started) __builtin_trap();
}

} // namespace

void FuzzMarkerIcon(const uint8_t* data, size_t size) {
    Start();
    if (size < sizeof(tMPIcon)) return;
    Block block(data, size);
    // Nested arrays are fixed up only where the block holds them, as the loader's fix-ups would.
    const uint64_t texts = block.OffsetAt(offsetof(tMPIcon, TextObjects));
    const uint32_t textCount = block.U32At(offsetof(tMPIcon, TextObjectsCount));
    for (size_t field : {offsetof(tMPIcon, GoName), offsetof(tMPIcon, Anims), offsetof(tMPIcon, TextObjects)})
        block.FixUp(field);
    // The cap of 4096 bounds the loop, and the 64-bit product cannot overflow. Elements of a
    // skipped array keep their raw offsets.
    if (textCount <= 4096 && block.Holds(texts, uint64_t(textCount) * sizeof(tMPIconTextObject))) {
        for (uint32_t i = 0; i < textCount; ++i) {
            const size_t at = static_cast<size_t>(texts) + i * sizeof(tMPIconTextObject);
            const uint64_t values = block.OffsetAt(at + offsetof(tMPIconTextObject, Values));
            const uint32_t valueCount = block.U32At(at + offsetof(tMPIconTextObject, ValuesCount));
            block.FixUp(at + offsetof(tMPIconTextObject, TextObjectName));
            block.FixUp(at + offsetof(tMPIconTextObject, Values));
            if (valueCount > 4096 ||
                !block.Holds(values, uint64_t(valueCount) * sizeof(tMPIconTextObjectText)))
                continue;
            for (uint32_t j = 0; j < valueCount; ++j)
                block.FixUp(static_cast<size_t>(values) + j * sizeof(tMPIconTextObjectText));
        }
    }
    auto* icon = reinterpret_cast<tMPIcon*>(block.base);
    if (!MPIcon_Check(icon, {block.base, block.size})) return;
    g_icon = icon;
    UIMarkerElement element;
    std::memset(static_cast<void*>(&element), 0, sizeof element);
    element.flags = 1;
    element.object = reinterpret_cast<goGameObject*>(&g_fakeObjects[63]);
    UIMarkerEntry* entry = UIMarkerElement_AddEntry(&element, 1, 0, kMPIconNoButton);
    if (entry != nullptr) {
        const Vec4 points[2] = {Vec4_Set(0, 0, -4, 1), Vec4_Set(0, 0, 0, 1)};
        // One anchor ahead of the camera, one behind it (z = 10 gives w = -10) and one far to the
        // left: -50 over w = 2 is -25, well outside -1 to 1.
        const Vec4 anchors[] = {Vec4_Set(1, 2, -10, 1), Vec4_Set(0, 0, 10, 1), Vec4_Set(-50, 3, -2, 1)};
        for (const Vec4& anchor : anchors) {
            UIMarkerElement_UpdateEntries(&element);
            MarkerPlacement_PlaceEntry(&element, entry, anchor, points);
        }
        UIMarkerElement_RemoveEntry(&element, 1);
    }
    // Runs even when no entry was added. g_icon is still set here and is cleared before the Block
    // it points into goes away.
    UIMarkerElement_RemoveEntries(&element, 0, true);
    g_icon = nullptr;
    // The pool persists, so an entry block not returned here would stay lost for later inputs;
    // with the element emptied, the free count must equal the pool's size again.
    if (UI_FrameState().markerEntries.freeCount != kUiMarkerPoolBlocks) __builtin_trap();
}

void FuzzMapCamera(const uint8_t* data, size_t size) {
    Start();
    if (size < sizeof(tMapCamera)) return;
    Block block(data, size);
    for (size_t field : {offsetof(tMapCamera, Name), offsetof(tMapCamera, CursorGOName),
                         offsetof(tMapCamera, CollisionRoot)})
        block.FixUp(field);
    auto* record = reinterpret_cast<tMapCamera*>(block.base);
    if (!MapCamera_Check(record, {block.base, block.size})) return;
    MapCamera_Set(record);
    MapCamera_SetCursorTarget(Vec4_Set(1, 0, 2, 1), false);
    MapCamera_Update();
    (void)MapCamera_IsMapMenu();
    // Detaches the record, which lies in the local Block and is freed on return.
    MapCamera_Set(nullptr);
}
