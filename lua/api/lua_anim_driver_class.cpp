/*
 * Gives scripts a handle to one named animation driver on one game object. The Lua box holds just
 * a slot number and a generation; the name and the object id live in a locked table shared by all
 * VMs. Reads are answered at once, while writes, and taking and releasing the reference on the
 * driver, are posted as requests that act through g_ops when they run. A box may be collected
 * before its reference request has run, so the slot records both states, and whichever of the two
 * finishes last frees it.
 */
#include "lua/api/lua_anim_driver_class.h"

#include "anim/anm_client.h"
#include "anim/anm_named_driver.h"
#include "anim/tree/anm_driver_names.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/containers/generation_slots.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Room for 31 characters and the terminator. LuaPushAnimDriver cuts longer names, and the hash is
// then that of the cut text.
constexpr size_t kNameSize = 32;

struct Slot {
    char name[kNameSize];
    uint64_t object;
    // True once the reference was really taken for a living box. The collector posts a release
    // only in that case.
    bool referenced;
    bool boxAlive;   // the box has not been collected
    bool refPending; // its reference request has not run yet
};

// Boxes of every VM and the finalizers on the collector's worker share the table.
struct SlotTable {
    std::mutex lock;
    GenerationSlots<Slot> slots;
};

// The table is built on first use, and the language makes that first call safe from several
// threads at once.
SlotTable& Table() {
    static SlotTable table;
    return table;
}

// Plain data inside Lua's own memory. A slot's generation tells its present owner from earlier
// ones, so an old box finds nothing instead of another box's driver.
struct Box {
    uintptr_t tag;
    uint32_t slot;
    uint32_t generation;
};

// Requests skip a null entry, so until LuaAnimDriverOps_Set is called they run without effect.
constinit LuaAnimDriverOps g_ops{};

// Under the lock: the slot a box or request names, or null when it was freed and reused.
Slot* SlotOf(SlotTable& t, uint32_t index, uint32_t generation) {
    return t.slots.Find({index, generation});
}

void FreeSlot(SlotTable& t, uint32_t index) {
    t.slots.Free(index);
}

// The two bit tests come first and spare the lookup. An id of 0, which LuaPushAnimDriver stores
// for an object without a valid id, fails the first one.
bool ValidObject(uint64_t id) {
    return (id & kGoIdValid) != 0 && (id & (kGoIdKindMask << kGoIdKindShift)) == 0 &&
           GameObjectId_Resolve(id) != nullptr;
}

// Case is ignored, so 'Speed' and 'speed' reach the same driver.
uint64_t HashOf(const char* name) {
    return StringHash64NoCase(name);
}

// Raises nothing and answers null for a foreign value, which suits the metamethods and the text
// function. The size test keeps a shorter userdata from being read as a Box.
const Box* ToBox(lua_State* L, int index) {
    if (!LuaCheckTag(L, index, &g_LuaClassAnimDriver) || lua_rawlen(L, index) < sizeof(Box)) return nullptr;
    return static_cast<const Box*>(lua_touserdata(L, index));
}

const Box* CheckBox(lua_State* L, int index) {
    const Box* box = ToBox(L, index);
    if (box == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassAnimDriver);
    return box;
}

// Copies the slot's target; false when the slot is gone or its object is not valid.
bool TargetOf(const Box* box, LuaAnimDriverTarget* out) {
    SlotTable& t = Table();
    {
        std::lock_guard hold(t.lock);
        const Slot* s = SlotOf(t, box->slot, box->generation);
        if (s == nullptr) return false;
        std::memcpy(out->name, s->name, kNameSize);
        out->object = s->object;
        out->referenced = s->referenced;
    }
    return ValidObject(out->object);
}

template <int Component> int AnimDriverComponent(lua_State* L) {
    (void)LuaCheckBox(L, 1, &g_LuaClassAnimDriver);
    float value[4] = {};
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // The hook gets the whole stack and finds the box at index 1 itself. Without a hook or a value
    // the getter returns no results.
    if (hooks.animDriverValue == nullptr || !hooks.animDriverValue(L, value)) return 0;
    lua_pushnumber(L, value[Component]);
    return 1;
}

// NaN and infinities become 0, so they do not reach the animation system.
float Finite(double v) {
    return std::isfinite(v) ? float(v) : 0.0f;
}

// Bit i of the mask says that value[i] is to be written; the rest are placeholders. Nothing
// changes until the request runs.
void PostValue(lua_State* L, const LuaAnimDriverTarget& target, uint32_t mask, const float value[4]) {
    SetAnimDriverValueRequest request;
    request.object = target.object;
    request.nameHash = HashOf(target.name);
    request.mask = mask;
    std::memcpy(request.value, value, sizeof request.value);
    LuaPostRequest(L, request);
}

// SetComponent<2> with 5 posts mask 4 and the values 0, 0, 5, 0. The number is checked before the
// target, so a wrong type raises even if the object is gone, whereas a vanished object alone is
// ignored silently.
template <int Component> int SetComponent(lua_State* L) {
    const Box* box = CheckBox(L, 1);
    const double number = luaL_checknumber(L, 2);
    LuaAnimDriverTarget target;
    if (!TargetOf(box, &target)) return 0;
    float value[4] = {};
    value[Component] = Finite(number);
    PostValue(L, target, 1u << Component, value);
    return 0;
}

int SetValueVec(lua_State* L) {
    const Box* box = CheckBox(L, 1);
    double v[4] = {};
    float vector[4];
    if (lua_istable(L, 2)) {
        for (int i = 0; i < 4; ++i) {
            // Lua arrays start at 1, and the raw read runs no metamethods. All four elements are
            // required: a missing one reads as nil and raises.
            lua_rawgeti(L, 2, i + 1);
            if (!lua_isnumber(L, -1))
                luaL_argerror(L, 2, lua_pushfstring(L, "number expected, got %s", luaL_typename(L, -1)));
            v[i] = lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
    } else if (LuaToVector(L, 2, vector)) {
        v[0] = vector[0], v[1] = vector[1], v[2] = vector[2], v[3] = 0.0;
    }
    LuaAnimDriverTarget target;
    if (!TargetOf(box, &target)) return 0;
    float value[4] = {};
    bool finite = true;
    for (double c : v) finite = finite && std::isfinite(c);
    // One bad component zeroes the whole vector: 1, 2, NaN, 4 is posted as 0, 0, 0, 0. Mask 15 is
    // 1 + 2 + 4 + 8, all four components.
    if (finite)
        for (int i = 0; i < 4; ++i) value[i] = float(v[i]);
    PostValue(L, target, 15u, value);
    return 0;
}

// A box equals itself even after its slot is gone. Two different boxes are equal only while both
// slots live and hold the same object and name; one lock covers both reads, so neither slot can
// change in between.
int AnimDriverEqual(lua_State* L) {
    const Box* a = ToBox(L, 1);
    const Box* b = ToBox(L, 2);
    bool same = a != nullptr && a == b;
    if (!same && a != nullptr && b != nullptr) {
        SlotTable& t = Table();
        std::lock_guard hold(t.lock);
        const Slot* sa = SlotOf(t, a->slot, a->generation);
        const Slot* sb = SlotOf(t, b->slot, b->generation);
        same = sa != nullptr && sb != nullptr && sa->object == sb->object &&
               std::strncmp(sa->name, sb->name, kNameSize) == 0;
    }
    lua_pushboolean(L, same ? 1 : 0);
    return 1;
}

// Runs as __gc, possibly on the collector's worker. Everything the release needs is copied under
// the lock, because once freed the slot can be taken by another box at once. The request is pushed
// after the lock is dropped.
int AnimDriverCollect(lua_State* L) {
    const Box* box = ToBox(L, 1);
    if (box == nullptr) return 0;
    SlotTable& t = Table();
    bool release = false;
    ReleaseAnimDriverRequest request;
    {
        std::lock_guard hold(t.lock);
        Slot* s = SlotOf(t, box->slot, box->generation);
        if (s == nullptr) return 0;
        s->boxAlive = false;
        release = s->referenced;
        request.object = s->object;
        request.nameHash = HashOf(s->name);
        // A reference request still queued frees the slot when it runs.
        if (!s->refPending) FreeSlot(t, box->slot);
    }
    if (!release || !ValidObject(request.object)) return 0;
    // This lookup answers null when there is no queue, where the one in LuaPushAnimDriver raises.
    if (RequestQueue* queue = LuaFindRequestQueue(L))
        (void)queue->Push(request);
    else
        tb::DebugPrintf("AnimDriver: collected outside a request scope; the reference on '%016llx' stays\n",
                        static_cast<unsigned long long>(request.nameHash));
    return 0;
}

bool AnimDriverText(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    const Box* box = ToBox(L, index);
    LuaAnimDriverTarget target;
    if (box == nullptr || capacity == 0 || !TargetOf(box, &target)) return false;
    // The object is looked up again and may have gone since TargetOf, hence the empty name as a
    // fallback.
    const goGameObject* object = GameObjectId_Resolve(target.object);
    const int n = std::snprintf(buffer, capacity, "Animation Driver '%s' on '%s'", target.name,
                                object != nullptr ? object->GetName() : "");
    // snprintf returns the length the full text needs, not what it wrote. With a capacity of 16
    // and a text of 40 characters, the length reported is 15.
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

constinit LuaClassFunctionEntry g_animDriverGetters[] = {
    {StringHash64("Value"), "Value", &AnimDriverComponent<0>},
    {StringHash64("ValueX"), "ValueX", &AnimDriverComponent<0>},
    {StringHash64("ValueY"), "ValueY", &AnimDriverComponent<1>},
    {StringHash64("ValueZ"), "ValueZ", &AnimDriverComponent<2>},
    {StringHash64("ValueW"), "ValueW", &AnimDriverComponent<3>},
    {0, nullptr, nullptr},
};
// Value and ValueX both write component 0. ValueVec can be set but has no getter.
constinit LuaClassFunctionEntry g_animDriverSetters[] = {
    {StringHash64("ValueVec"), "ValueVec", &SetValueVec},
    {StringHash64("Value"), "Value", &SetComponent<0>},
    {StringHash64("ValueX"), "ValueX", &SetComponent<0>},
    {StringHash64("ValueY"), "ValueY", &SetComponent<1>},
    {StringHash64("ValueZ"), "ValueZ", &SetComponent<2>},
    {StringHash64("ValueW"), "ValueW", &SetComponent<3>},
    {0, nullptr, nullptr},
};
constexpr LuaClassMetamethodEntry kAnimDriverMetamethods[] = {
    {"__eq", &AnimDriverEqual},
    {"__gc", &AnimDriverCollect},
    {nullptr, nullptr},
};

constinit bool g_animDriverClassReady = false;

} // namespace

void LuaAnimDriverClassInit() {
    if (g_animDriverClassReady) return;
    g_animDriverClassReady = true;
    LuaClass_AttachRows(&g_LuaClassAnimDriver, kLuaRowsGetters, g_animDriverGetters);
    LuaClass_AttachRows(&g_LuaClassAnimDriver, kLuaRowsSetters, g_animDriverSetters);
    g_LuaClassAnimDriver.m_metamethods = kAnimDriverMetamethods;
    g_LuaClassAnimDriver.m_toString = &AnimDriverText;
    g_LuaClassAnimDriver.m_toStringDebugger = &AnimDriverText;
}

// Leaves exactly one value on the stack, nil or the new box. The box can be used at once, although
// its reference is taken only when the posted request runs.
void LuaPushAnimDriver(lua_State* L, goGameObject* object, const char* name) {
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    // The queue first: an error here leaves no slot behind.
    RequestQueue* queue = LuaGetRequestQueue(L);
    luaL_checkstack(L, 3, "LuaPushAnimDriver");
    // Allocated before a slot is taken, since Lua raises when memory runs out and a slot taken
    // earlier would then have no owner.
    auto* box = static_cast<Box*>(lua_newuserdata(L, sizeof(Box)));
    const uint64_t id = GameObjectId_Of(object);
    SlotTable& t = Table();
    {
        std::lock_guard hold(t.lock);
        const SlotName taken = t.slots.Take();
        Slot& s = *t.slots.Find(taken);
        std::snprintf(s.name, kNameSize, "%s", name != nullptr ? name : "");
        s.object = (id & kGoIdValid) != 0 ? id : 0;
        s.boxAlive = true;
        s.refPending = true;
        box->slot = taken.slot;
        box->generation = taken.generation;
    }
    // The metatable goes on last: from then on __gc can run, and it needs the tag and the slot
    // number in place.
    box->tag = LuaBox_Tag(box, &g_LuaClassAnimDriver);
    LuaPushClassMetatable(L, &g_LuaClassAnimDriver);
    lua_setmetatable(L, -2);
    // If the queue refuses the request, nothing would ever clear refPending, and the collector
    // would leave the slot for a request that never comes. Clearing it here lets the collector
    // free the slot.
    if (queue->Push(RefAnimDriverRequest(box->slot, box->generation)) == nullptr) {
        std::lock_guard hold(t.lock);
        if (Slot* s = SlotOf(t, box->slot, box->generation)) s->refPending = false;
    }
}

bool LuaToAnimDriver(lua_State* L, int index, LuaAnimDriverTarget* out) {
    const Box* box = ToBox(L, index);
    return box != nullptr && TargetOf(box, out);
}

// Reads the driver whose box is argument 1. A name with a built-in id is answered by the object's
// controller alone; other names are looked up among the drivers of its animation client. False,
// with no value, when the box, the controller or the driver is missing.
bool LuaAnimDriver_ReadValue(lua_State* L, float out[4]) {
    LuaAnimDriverTarget target;
    if (!LuaToAnimDriver(L, 1, &target)) return false;
    goGameObject* object = GameObjectId_Resolve(target.object);
    const uint64_t hash = HashOf(target.name);
    const int32_t id = anmDriver_BuiltInId(hash);
    if (id >= 0) {
        goGameObjectController* controller = object->controller;
        goDriverInput value{};
        if (controller == nullptr || !controller->GetDriverInput(id, &value)) return false;
        std::memcpy(out, value.values, sizeof value.values);
        return true;
    }
    anmClient* client = anmClient_OfObject(object);
    anmNamedDriver* driver =
        client != nullptr && client->drivers != nullptr ? client->drivers->Peek(hash) : nullptr;
    if (driver == nullptr) return false;
    std::memcpy(out, driver->value, sizeof driver->value);
    return true;
}

void LuaAnimDriverOps_Set(const LuaAnimDriverOps* ops) {
    g_ops = ops != nullptr ? *ops : LuaAnimDriverOps{};
}

// Works in three steps: read the slot under the lock, take the reference without it, then record
// the outcome under it again. The operation is unshown to the table's lock, so a finalizer on
// another thread need not wait for it.
void RefAnimDriverRequest::Execute(RequestContext* context) {
    (void)context;
    SlotTable& t = Table();
    uint64_t object = 0;
    uint64_t hash = 0;
    {
        std::lock_guard hold(t.lock);
        Slot* s = SlotOf(t, slot, generation);
        if (s == nullptr) return;
        if (!s->boxAlive) {
            FreeSlot(t, slot); // nobody would release a reference taken now
            return;
        }
        object = s->object;
        hash = HashOf(s->name);
    }
    // The slot stays while the request is pending, so a finalizer meanwhile leaves it to us.
    const bool taken = ValidObject(object) && g_ops.reference != nullptr && g_ops.reference(object, hash);
    bool orphaned = false;
    {
        std::lock_guard hold(t.lock);
        Slot* s = SlotOf(t, slot, generation);
        if (s == nullptr) return;
        s->refPending = false;
        if (s->boxAlive) {
            s->referenced = taken;
        } else {
            // The box was collected while the reference was being taken. Its collector saw
            // refPending and left the slot alone, so this request frees the slot and gives the
            // reference back after the lock is dropped.
            orphaned = taken;
            FreeSlot(t, slot);
        }
    }
    if (orphaned && g_ops.release != nullptr) g_ops.release(object, hash);
}

void SetAnimDriverValueRequest::Execute(RequestContext* context) {
    (void)context;
    // Checked again here because the object may have gone between the script's call and this run.
    if (ValidObject(object) && g_ops.setValue != nullptr) g_ops.setValue(object, nameHash, mask, value);
}

void ReleaseAnimDriverRequest::Execute(RequestContext* context) {
    (void)context;
    if (ValidObject(object) && g_ops.release != nullptr) g_ops.release(object, nameHash);
}

// Counts slots not yet freed, including those whose box is collected but whose reference request
// is still to run.
uint32_t LuaAnimDriver_LiveSlots() {
    SlotTable& t = Table();
    std::lock_guard hold(t.lock);
    return t.slots.Live();
}
