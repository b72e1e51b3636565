// A mini-model system draws render models per particle: the package's objects named in its
// record's `MiniModels` (and the objects nested in them) lend their render models, whose meshes
// give the draw's mesh count and the particles' radius.
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_records.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "resources/wad_resource_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace particle {

namespace {

constexpr uint8_t kObjectServerId = 1;
constexpr uint8_t kRenderModelServerId = 12;
constexpr uint32_t kDrawnAsMiniModel = 0x800;
// Package data may nest objects in a loop: the walk stops this deep.
constexpr int32_t kMaxNesting = 16;

// Lends a model's meshes to GrowBox and returns how many there are. While it is null, linking
// still fills the model array, but the mesh count and radius stay 0.
MiniModelMeshesFn g_meshes = nullptr;

bool IsObjectParm(const svrClientParm* parm) {
    return parm != nullptr && parm->ServerId() == kObjectServerId && parm->Kind() == kGoRecordInstance;
}

// The object's first render-model component and its nested objects, in component order.
template <class Fn> void ForEachComponent(const svrClientParm* object, Fn&& fn) {
    // Components hang from the template, not from the instance. The list is a ring whose head is
    // skipped, so the walk begins at `head->next` and ends on coming back to the head.
    const goTemplateRecord* t = goRecord_TemplateOf(object);
    if (t == nullptr || t->components == nullptr) return;
    const PooledListNode* head = t->components;
    for (const PooledListNode* node = head->next; node != nullptr && node != head; node = node->next)
        fn(static_cast<const svrClientParm*>(node->value));
}

const svrClientParm* ModelOf(const svrClientParm* object) {
    const svrClientParm* model = nullptr;
    ForEachComponent(object, [&](const svrClientParm* c) {
        // The walk has no early exit, so the null test keeps the first model and passes over later
        // ones.
        if (model == nullptr && c != nullptr && c->ServerId() == kRenderModelServerId) model = c;
    });
    return model;
}

// visit(object, model) for the object and every object nested in it.
template <class Visit> void Walk(const svrClientParm* object, int32_t depth, Visit& visit) {
    // The named object is depth 0, so up to 17 levels are visited. An object nested once in itself
    // is therefore visited 17 times, and its model is counted and linked as often.
    if (depth > kMaxNesting) return;
    visit(object, ModelOf(object));
    ForEachComponent(object, [&](const svrClientParm* c) {
        if (IsObjectParm(c)) Walk(c, depth + 1, visit);
    });
}

// Linking runs this twice, first to count and then to fill, and needs both passes to meet the same
// objects. An object that is named and also nested in a named one is visited for each.
template <class Visit>
void ForEachNamed(const SystemClientParm* parm, const WadResourceIndex* objects, Visit& visit) {
    if (objects == nullptr) return;
    wadResourceIter it(objects, kObjectServerId, kGoRecordInstance);
    while (const svrClientParm* object = it.Next())
        if (SystemClientParm_HasMiniModelNamed(parm, object)) Walk(object, 0, visit);
}

// Starts inside out, so the first mesh replaces both corners: a centre of 2 with half extent 1
// turns +inf and -inf into 1 and 3.
struct Box {
    float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    bool any = false;
};

void GrowBox(void* user, const float centre[3], const float halfExtents[3]) {
    auto* box = static_cast<Box*>(user);
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(centre[i]) || !std::isfinite(halfExtents[i])) return; // a broken mesh adds nothing
    for (int i = 0; i < 3; ++i) {
        const float h = std::fabs(halfExtents[i]);
        box->lo[i] = std::min(box->lo[i], centre[i] - h);
        box->hi[i] = std::max(box->hi[i], centre[i] + h);
    }
    box->any = true;
}

} // namespace

void SetMiniModelMeshes(MiniModelMeshesFn meshes) {
    g_meshes = meshes;
}

bool SystemClientParm_HasMiniModelNamed(const SystemClientParm* parm, const svrClientParm* object) {
    const goInstanceRecord* instance = IsObjectParm(object) ? goRecord_AsInstance(object) : nullptr;
    if (parm == nullptr || instance == nullptr || parm->defaultData == nullptr) return false;
    const SystemRecord record{static_cast<const uint8_t*>(parm->defaultData), parm->dataSize};
    if (!record.Valid()) return false;
    const RecordArray names = record.MiniModels();
    if (names.data == nullptr) return false;
    // The name may fill its array with no terminator, so the scan is bounded. Comparing lengths
    // first rules out prefixes: "rock" matches "ROCK" but not "Rocks".
    const size_t length = strnlen(instance->name, sizeof instance->name);
    const auto* list = static_cast<const char* const*>(names.data);
    for (uint32_t i = 0; i < names.count; ++i)
        if (list[i] != nullptr && std::strlen(list[i]) == length &&
            strncasecmp(list[i], instance->name, length) == 0)
            return true;
    return false;
}

void SystemClientParm_LinkMiniModels(SystemClientParm* parm, const WadResourceIndex* objects) {
    if (parm == nullptr || parm->defaultData == nullptr) return;
    const SystemRecord record{static_cast<const uint8_t*>(parm->defaultData), parm->dataSize};
    if (!record.Valid() || record.RenderType() != eRenderType::kMiniModel) return;
    // Drops the array and totals of an earlier link, so linking again neither leaks nor adds up.
    // Parms of another render type have returned by now and keep what they hold.
    SystemClientParm_ReleaseMiniModels(parm);

    uint32_t count = 0;
    auto counting = [&](const svrClientParm*, const svrClientParm* model) { count += model != nullptr; };
    ForEachNamed(parm, objects, counting);
    if (count != 0) {
        parm->miniModels = static_cast<const svrClientParm**>(Mem_Alloc(size_t(count) * 8, 8));
        // The release above has already zeroed the count, mesh total and radius, so after this
        // failure the parm reads as having no mini models.
        if (parm->miniModels == nullptr) {
            tb::DebugPrintf("particle: system '%s' has no memory for %u mini models\n",
                            parm->name != nullptr ? parm->name : "?", count);
            return;
        }
        parm->miniModelCapacity = count;
        auto linking = [&](const svrClientParm* object, const svrClientParm* model) {
            // Package records: the object is drawn by the system from now on.
            reinterpret_cast<goInstanceRecord*>(const_cast<svrClientParm*>(object))->flags |=
                kDrawnAsMiniModel;
            if (model != nullptr && parm->miniModelCount < parm->miniModelCapacity)
                parm->miniModels[parm->miniModelCount++] = model;
        };
        ForEachNamed(parm, objects, linking);
    }

    Box box;
    uint32_t meshes = 0;
    for (uint32_t i = 0; i < parm->miniModelCount && g_meshes != nullptr; ++i)
        meshes += g_meshes(parm->miniModels[i], &GrowBox, &box);
    // Clamped before the cast, since 300 meshes would otherwise wrap to 44.
    parm->miniModelMeshes = uint8_t(std::min<uint32_t>(meshes, 255)); // the draw keeps a byte
    float squared = 0.0f;
    if (box.any)
        for (int i = 0; i < 3; ++i) squared += (box.hi[i] - box.lo[i]) * (box.hi[i] - box.lo[i]);
    // Half the diagonal of the joint box: corners at -1 and 1 on each axis give squared = 12 and a
    // radius of about 1.73. A sum below the smallest normal float, or one that overflows, gives 0.
    parm->miniModelRadius =
        squared < 1.1754944e-38f || !std::isfinite(squared) ? 0.0f : 0.5f * std::sqrt(squared);
}

// Frees the pointer array alone; the render-model parms it points to are not released here.
// Clearing the pointer and counts leaves the parm ready to be linked again.
void SystemClientParm_ReleaseMiniModels(SystemClientParm* parm) {
    if (parm == nullptr) return;
    Mem_Free(parm->miniModels);
    parm->miniModels = nullptr;
    parm->miniModelCount = parm->miniModelCapacity = 0;
    parm->miniModelMeshes = 0;
    parm->miniModelRadius = 0.0f;
}

} // namespace particle
