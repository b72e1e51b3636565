// Effect records come from packages, script objects and Lua: any bytes. A record of a kind
// (header, view mask, tweens, duration, priority and values all fuzzed: NaN distances, any
// gamma, zero directions, unknown waveform bytes) is started and contributed over a few frames
// of both views, the main view's near/far blender and the rumble blender, and the same bytes
// fill a Lua table read as overrides. Nothing may index past the blender table, change a
// table's channel, give the main view a negative or NaN-free-breaking distance or keep an entry.
// Name pointers are the package loader's: the fuzz gives them no name or one of two.
#include "core/memory/heap_stack.h"
#include "core/threads/thread.h"
#include "framework/schema/schema.h"
#include "platform/time/frame_clock.h"
#include "render/fx/kinds/fx_color_correction.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/fx/kinds/fx_lighting_environment.h"
#include "render/fx/kinds/fx_rumble.h"
#include "render/fx/kinds/fx_world_kinds.h"
#include "render/ren/views/ren_view.h"
#include "render/ren/views/ren_view_near_far.h"
#include "testsupport/small_memory.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kKinds = 16;         // the processes' kinds
constexpr int32_t kSlots = kKinds + 2; // then near/far and rumble
renFXProcess* g_processes[2][kKinds + 1] = {};
int32_t g_types[kSlots] = {};
int32_t g_sizes[kSlots] = {};
bool g_names[kSlots] = {}; // the record holds a name pointer at 72

template <class Kind> void Make(int32_t slot, bool named = false) {
    for (int32_t view = 0; view < 2; ++view) g_processes[view][slot] = new Kind(view);
    g_types[slot] = Kind::Parm::kType;
    g_sizes[slot] = sizeof(typename Kind::Parm);
    g_names[slot] = named;
}

void Init() {
    testsupport::StartSmallMemory();
    Thread_RegisterMain();
    fxBlendEntryPool_Construct();
    fxBlendEntryPool_Init();
    TimeGroupSteps[1] = 0.05f;
    Make<fxExposure>(0);
    Make<fxShadows>(1);
    Make<fxBloom>(2);
    Make<fxFog>(3);
    Make<fxVignette>(4);
    Make<fxMotionBlur>(5);
    Make<fxFilmGrain>(6);
    Make<fxVolumetricFog>(7);
    Make<fxVolumetricScattering>(8);
    Make<fxLightCategories>(9);
    Make<fxScreenspaceReflections>(10);
    Make<fxSSAndCapsuleAO>(11);
    Make<fxColorCorrection>(12, true);
    Make<fxLightingEnvironment>(13, true);
    Make<fxParticleSettings>(14);
    Make<fxAmbientWind>(15);
    for (int32_t view = 0; view < 2; ++view) g_processes[view][kKinds] = new fxAdaptiveExposure(view);
    renRenderViewRecords_Setup();
    renGetFixedView(0)->nearClip = 0.1f;
    renGetFixedView(0)->farClip = 1000.0f;
    if (!renViewNearFar_Create() || !fxRumble_Create()) std::abort();
    g_types[kKinds] = renViewNearFarParm::kType;
    g_sizes[kKinds] = sizeof(renViewNearFarParm);
    g_types[kKinds + 1] = fxRumbleInput::kType;
    g_sizes[kKinds + 1] = sizeof(fxRumbleInput);
}

// A distance the main view may take: never negative (unset ones take the default).
void CheckMainView() {
    const renView* main = renGetFixedView(0);
    if (main->nearClip < 0.0f || main->farClip < 0.0f) std::abort();
}

void Frame(bool draw0, bool draw1, bool oneWalk) {
    const bool drawn[2] = {draw0, draw1};
    for (int32_t view = 0; view < 2; ++view)
        if (drawn[view])
            for (renFXProcess* p : g_processes[view]) p->Process(view);
    for (int32_t view = 0; view < 2; ++view)
        if (!drawn[view])
            for (renFXProcess* p : g_processes[view]) p->ReleaseEntries();
    renViewNearFar_Update();
    CheckMainView();
    fxRumble* rumble = fxRumble_Get();
    rumble->output = {};
    // Either update: the frame step's one walk (refresh as folded, entries freed as read) or
    // the plain one.
    if (oneWalk)
        rumble->UpdateRefreshingInFold(false);
    else
        rumble->Update(false);
    if (rumble->output.small > 0xFFFFu || rumble->output.large > 0xFFFFu) std::abort(); // levels stay levels
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Init(), true);
    (void)ready;
    if (size < 2 || size > 4096) return 0;
    const int32_t slot = data[0] % kSlots;
    const uint8_t mode = data[1];
    data += 2;
    size -= 2;
    // A fuzzed `Type` may name any channel, and a kind reads its record's whole layout: the
    // block holds the largest record (240 bytes), so what a kind reads past it is caught.
    const size_t bytes = static_cast<size_t>(g_sizes[slot]);
    constexpr size_t kLargest = sizeof(fxLightCategoriesParm);
    auto* record = static_cast<dc::tEffectParm*>(std::aligned_alloc(16, kLargest));
    std::memset(record, 0, kLargest);
    std::memcpy(record, data, size < bytes ? size : bytes);
    // The loader's pointers: the template symbol none, a map or LUT name none, empty or one
    // unknown, wherever the record's `Type` makes a kind read one (colour correction and the
    // lighting environment at 72).
    {
        static const char* const kNames[3] = {nullptr, "", "MAP_Fuzz"};
        const char* symbol = nullptr;
        std::memcpy(reinterpret_cast<uint8_t*>(record) + 64, &symbol, sizeof symbol);
        if (g_names[slot] || record->Type == kFxColorCorrection || record->Type == kFxLightingEnvironment) {
            const char* name = kNames[(mode >> 2) % 3];
            std::memcpy(reinterpret_cast<uint8_t*>(record) + 72, &name, sizeof name);
        }
    }

    fxBlenderTarget target;
    fxBlenderTarget_Clear(&target);
    fxBlend_CopyName(target.name, "FSE_Fuzz");
    target.refs.record = record;
    fxBlendId id = 0;
    fxBlend_Start(&id, target, mode & 3, nullptr, 0, kFxTag_Code);
    for (int32_t frame = 0; frame < 6; ++frame) {
        fxBlend_Contribute(record, static_cast<float>(mode >> 4) / 8.0f, record->Priority, kFxTag_ScriptNode,
                           "FSE_Fuzz", (mode & 4) != 0);
        Frame(frame % 3 != 2, (mode & 8) != 0 || frame % 2 == 0, ((mode >> 1) + frame) % 2 == 0);
    }
    fxBlend_Stop(id, nullptr);

    // The same bytes as a Lua table of the kind's field names.
    lua_State* L = luaL_newstate();
    if (L != nullptr) {
        lua_newtable(L);
        const dc::TypeDesc* type = dc::TypeByNumber(g_types[slot]);
        size_t at = bytes;
        for (int32_t i = 0; type != nullptr && i < type->fieldCount && at + 4 <= size; ++i, at += 4) {
            float v;
            std::memcpy(&v, data + at, sizeof v);
            lua_pushnumber(L, v);
            lua_setfield(L, -2, dc::g_FieldTable[type->firstField + i].name);
        }
        const int table = lua_gettop(L);
        const uint32_t channel = record->Type;
        struct Call {
            dc::tEffectParm* record;
            size_t bytes;
            int32_t type;
            int table;
        } call{record, bytes, g_types[slot], table};
        lua_pushcfunction(L, [](lua_State* S) -> int {
            auto* c = static_cast<Call*>(lua_touserdata(S, 1));
            fxReadOverridesFromLua(c->record, c->bytes, c->type, S, c->table);
            return 0;
        });
        lua_pushlightuserdata(L, &call);
        lua_pcall(L, 1, 0, 0);
        if (record->Type != channel) std::abort();
        lua_close(L);
    }

    fxBlender_ClearAll();
    Frame(true, true, (mode & 2) != 0);
    if (fxBlendEntryPool_FreeCount() != kFxBlendEntryCount) std::abort();
    std::free(record);
    return 0;
}
