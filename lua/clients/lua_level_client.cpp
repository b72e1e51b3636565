// The level script client: its start sequence, levelobjs, the pending-start list and the
// late-start batch, the per-frame update, and its teardown.
#include "lua/clients/lua_level_client.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/hooks/lua_progress_hooks.h"
#include "lua/lua_box.h"

#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/ai/go_passive_ai.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_server.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <emmintrin.h>

namespace {

// Lua calls an __index metamethod with the table as argument 1 and the key as argument 2, so the
// object a script indexes levelobjs with sits at 2.
constexpr int kLevelObjectsArg = 2;

// Handles levelobjs[object]: walks the object's clients on the Lua server to the first sub-object
// client and returns the table the registry holds under that client's address. An object without
// one returns no value, which the script sees as nil; a key that is no game object goes to the
// unbox error.
int LevelObjects_Index(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, kLevelObjectsArg);
    if (object == nullptr) LuaRaiseUnboxError(L, kLevelObjectsArg, &g_LuaClassGameObject);
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink) {
        if (c->Kind() != kLuaClientSubObject) continue;
        lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
        if (!lua_istable(L, -1)) return 0;
        // The key is the client's address as light userdata, the same key ForgetSubObject clears.
        // The raw read runs no metamethod and pushes nil when there is no entry.
        lua_pushlightuserdata(L, c);
        lua_rawget(L, -2);
        return 1;
    }
    return 0;
}

// Handles #levelobjs. The client comes from the VM's allocator data, and a state that belongs to
// another kind of client, or to none, gives 0.
int LevelObjects_Len(lua_State* L) {
    auto* level = dynamic_cast<LuaLevelClient*>(LuaClientBase::FromState(L));
    lua_pushinteger(L, level != nullptr ? static_cast<lua_Integer>(level->CountSubObjects()) : 0);
    return 1;
}

} // namespace

// The scheduler

bool SubObjectScheduler::Add(LuaSubObjectClient* client) {
    // The slot arrays hold three parts: the front (in range) from slot 0, the middle (waiting for
    // range) right after it, and the back (negative radius, due every run) growing down from the
    // last slot. Adding a listed client again changes nothing and still succeeds.
    if (dictionary_.Contains(client)) return true;
    if (front_ + middle_ + back_ >= kUpdateSlots) {
        tb::DebugPrintf("SubObjectScheduler: all %u update slots are taken\n", kUpdateSlots);
        return false;
    }
    // The entry must exist before Place, which writes the slot into it through Find. The word 0
    // also means out of range, matching the middle part a new client with a radius joins.
    dictionary_.Insert(client, 0u); // a full table stops the program
    uint32_t slot;
    if (client->updateRadius < 0.0f) {
        // The pre-increment makes the first back client take the last slot: with N slots and back_
        // at 0, slot N - 1, then N - 2. The capacity test above keeps this end from meeting the
        // middle.
        slot = kUpdateSlots - ++back_;
        client->flags |= kSubObjectUpdateActive;
    } else {
        slot = front_ + middle_++;
        client->flags &= ~kSubObjectUpdateActive;
    }
    Place(client, slot);
    return true;
}

// Must run before a slot is overwritten. While range results wait to be applied, the first change
// since the tests saves the clients as they were tested, because result bit i refers to slot i at
// that time. Raising changes_ then stops later changes from saving again over that copy.
void SubObjectScheduler::NoteChange() {
    if (rangeChanged_ != 0 && changes_ == rangeStamp_)
        std::memcpy(rangeClients_, updateSlots_, sizeof(LuaSubObjectClient*) * rangeCount_);
    ++changes_;
}

// Writes one client into a slot and keeps the parallel arrays, the dictionary word and the
// client's own slotWord in step. It doesn't clear the slot the client came from and doesn't touch
// the part counts; TakeOut, Add and Replace do that.
void SubObjectScheduler::Place(LuaSubObjectClient* client, uint32_t slot) {
    NoteChange();
    updateSlots_[slot] = client;
    slotObjects_[slot] = client->object;
    slotRadiusSquared_[slot] = client->updateRadius * client->updateRadius;
    // The dictionary word carries the slot in its low 16 bits and the in-range flag beside it. The
    // flag has to survive moves, since Replace reads it to choose the part.
    if (uint32_t* word = dictionary_.Find(client)) *word = (*word & kInRangeBit) | slot;
    client->slotWord = slot;
}

// Takes the client out of its slot, keeping each part contiguous; its former slot word.
uint32_t SubObjectScheduler::TakeOut(LuaSubObjectClient* client) {
    uint32_t* word = dictionary_.Find(client);
    if (word == nullptr) return UINT32_MAX;
    NoteChange();
    const uint32_t slot = *word & 0xFFFF;
    if (slot >= kUpdateSlots - back_) { // back part: the lowest back slot fills the gap
        const uint32_t last = kUpdateSlots - back_;
        if (slot != last) Place(updateSlots_[last], slot);
        updateSlots_[last] = nullptr;
        --back_;
    } else if (slot < front_) { // front: its last moves in, the middle's last fills the front's end
        // Two moves close the gap, as the middle must begin where the front ends. With front A B C
        // in slots 0 to 2 and middle D E in 3 and 4, taking out A moves C to slot 0 and E to slot
        // 2, then clears slot 4: front C B, middle E D.
        const uint32_t lastFront = front_ - 1;
        if (slot != lastFront) Place(updateSlots_[lastFront], slot);
        const uint32_t lastMiddle = front_ + middle_ - 1;
        // With an empty middle, lastMiddle equals lastFront, so nothing moves here and the
        // clearing below empties the front's old last slot.
        if (middle_ > 0 && lastMiddle != lastFront) Place(updateSlots_[lastMiddle], lastFront);
        updateSlots_[lastMiddle] = nullptr;
        --front_;
    } else {
        const uint32_t lastMiddle = front_ + middle_ - 1;
        if (slot != lastMiddle) Place(updateSlots_[lastMiddle], slot);
        updateSlots_[lastMiddle] = nullptr;
        --middle_;
    }
    return *word;
}

// Raising removals_ tells a Run in progress that its copied list may name clients that are gone,
// so it checks each remaining one against the dictionary before calling it.
void SubObjectScheduler::Remove(LuaSubObjectClient* client) {
    if (TakeOut(client) == UINT32_MAX) return;
    dictionary_.Remove(client);
    NoteChange();
    ++removals_;
}

// Moves a listed client to the part that its present radius and in-range flag call for; callers
// change those first. TakeOut frees a slot beforehand, so the new place cannot run out of room.
void SubObjectScheduler::Replace(LuaSubObjectClient* client) {
    uint32_t* word = dictionary_.Find(client);
    if (word == nullptr) return;
    const bool inRange = (*word & kInRangeBit) != 0;
    TakeOut(client);
    if (client->updateRadius < 0.0f) {
        Place(client, kUpdateSlots - ++back_);
        client->flags |= kSubObjectUpdateActive;
    } else if (inRange) {
        // Into the front: the middle's first entry moves to the middle's end.
        const uint32_t first = front_;
        if (middle_ > 0) Place(updateSlots_[first], front_ + middle_);
        Place(client, first);
        ++front_;
        client->flags |= kSubObjectUpdateActive;
    } else {
        Place(client, front_ + middle_++);
        client->flags &= ~kSubObjectUpdateActive;
    }
}

// A negative radius before or after the call means the client enters, leaves or is placed again in
// the back part. Otherwise it keeps its slot, and the new squared radius counts from the next
// range test on.
void SubObjectScheduler::SetRadius(LuaSubObjectClient* client, float radius) {
    if (!dictionary_.Contains(client)) return;
    // Read before the new radius is stored, since a client leaving the back part can be recognised
    // only by its old value.
    const bool wasNegative = client->updateRadius < 0.0f;
    client->updateRadius = radius;
    if (wasNegative || radius < 0.0f) {
        Replace(client);
        return;
    }
    slotRadiusSquared_[client->slotWord & 0xFFFF] = radius * radius;
}

// Finds the client by dictionary lookup, so one removed since its test is ignored. The flag is
// flipped before Replace, which reads it to choose between front and middle.
void SubObjectScheduler::ApplyRange(LuaSubObjectClient* client, bool inRange) {
    uint32_t* word = dictionary_.Find(client);
    if (word == nullptr) return;
    const bool was = (*word & kInRangeBit) != 0;
    if (was == inRange) return;
    *word ^= kInRangeBit;
    Replace(client);
}

namespace {
// The bits of word w of a slot bit set that stand for slots below `end`.
uint64_t BitsBelow(uint32_t w, uint32_t end) {
    const uint32_t first = w * 64;
    if (end >= first + 64) return ~uint64_t{0};
    return end <= first ? 0 : (uint64_t{1} << (end - first)) - 1;
}
bool SlotBit(const uint64_t* bits, uint32_t slot) {
    return ((bits[slot / 64] >> (slot % 64)) & 1) != 0;
}
} // namespace

// Applies the tests made at the end of the previous Run. If no slot has changed since, the slots
// themselves still name the tested clients; otherwise the copy saved by NoteChange does.
void SubObjectScheduler::ApplyRanges() {
    // Cleared first because the moves below call NoteChange, which would otherwise copy the
    // current slots over rangeClients_ while this method is reading it.
    rangeChanged_ = 0; // the moves below keep no clients for these tests
    const uint32_t words = (rangeCount_ + 63) / 64;
    if (rangeStamp_ == changes_) {
        // Slot i still holds the client tested there, which is in range exactly when it is in
        // the front: only the flipped ones move. Their clients first, as moves shift slots.
        uint32_t count = 0;
        for (uint32_t w = 0; w < words; ++w) {
            // Example with four tested slots and a front of 2: the front mask is 0011 and in-range
            // bits 0101 give the difference 0110. Slot 1 leaves the front, slot 2 enters it, and
            // slots 0 and 3 stay. Objects without a position are untested and keep their part.
            for (uint64_t bits = rangeTested_[w] & (rangeIn_[w] ^ BitsBelow(w, rangeFront_)); bits != 0;
                 bits &= bits - 1) {
                const uint32_t slot = w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
                flipped_[count] = static_cast<uint16_t>(slot);
                rangeClients_[count++] = updateSlots_[slot];
            }
        }
        for (uint32_t k = 0; k < count; ++k) ApplyRange(rangeClients_[k], SlotBit(rangeIn_, flipped_[k]));
        return;
    }
    // Slots have shifted since the tests, so every tested client goes through ApplyRange, which
    // compares the result with the flag in its dictionary word rather than with its slot.
    for (uint32_t i = 0; i < rangeCount_; ++i)
        if (SlotBit(rangeTested_, i)) ApplyRange(rangeClients_[i], SlotBit(rangeIn_, i));
}

// Fills the position arrays for up to 64 slots starting at `first`, by the batch hook when there
// is one and one by one otherwise. Bit k of the result says whether the object in slot first + k
// has a position.
uint64_t SubObjectScheduler::FindPositions(const LuaNeighbourHooks& hooks, uint32_t first, uint32_t count) {
    if (hooks.objectPositions != nullptr) {
        hooks.objectPositions(slotObjects_ + first, count, positionX_, positionY_, positionZ_, found_);
    } else {
        LuaObjectPositionsOneByOne(hooks.objectPosition, slotObjects_ + first, count, positionX_, positionY_,
                                   positionZ_, found_);
    }
    // A bit a byte, sixteen at a time; the bytes past `count` are a stale word's.
    uint64_t tested = 0;
    for (uint32_t g = 0; g < 64; g += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(found_ + g));
        const auto none =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
        // The compare marks the zero bytes, so the inverted mask has a bit for each nonzero, found
        // one. The 0xFFFF keeps the sixteen lanes of this group before they are shifted to their
        // place in the word.
        tested |= static_cast<uint64_t>(~none & 0xFFFFu) << g;
    }
    return tested & BitsBelow(0, count);
}

uint64_t SubObjectScheduler::TestRanges(uint32_t first, uint32_t count) const {
    // Four slots at a time. Lanes past `count` read stale positions; the caller keeps only the
    // tested bits.
    const __m128 rx = _mm_set1_ps(reference_[0]), ry = _mm_set1_ps(reference_[1]),
                 rz = _mm_set1_ps(reference_[2]);
    uint64_t in = 0;
    for (uint32_t i = 0; i < count; i += 4) {
        const __m128 x = _mm_sub_ps(_mm_loadu_ps(positionX_ + i), rx);
        const __m128 y = _mm_sub_ps(_mm_loadu_ps(positionY_ + i), ry);
        const __m128 z = _mm_sub_ps(_mm_loadu_ps(positionZ_ + i), rz);
        // Squared distance is compared with squared radius, which needs no square root. The edge
        // counts as inside: an offset of (3, 4, 0) gives 25 and passes for a radius of 5.
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
        const int inside = _mm_movemask_ps(_mm_cmple_ps(d, _mm_loadu_ps(&slotRadiusSquared_[first + i])));
        in |= static_cast<uint64_t>(inside) << i;
    }
    return in;
}

// One update pass: apply the last pass's range tests, call the front and back clients, then test
// the front and middle for the next pass. A client that comes into range is therefore first called
// one Run after the test that saw it.
void SubObjectScheduler::Run(LuaLevelClient* level) {
    if (rangeChanged_ != 0) ApplyRanges();
    // A hook may change the slots: the due clients are copied first.
    LuaSubObjectClient* due[kUpdateSlots];
    uint32_t count = 0;
    for (uint32_t i = 0; i < front_; ++i) due[count++] = updateSlots_[i];
    for (uint32_t i = kUpdateSlots - back_; i < kUpdateSlots; ++i) due[count++] = updateSlots_[i];
    // With no removal since the copy, each due client is still listed.
    const uint32_t removals = removals_;
    // The short circuit spares the lookup while removals_ is unchanged. After a removal, the
    // dictionary check keeps a client that an earlier hook took out from being called.
    for (uint32_t i = 0; i < count; ++i)
        if (removals_ == removals || dictionary_.Contains(due[i])) level->UpdateSubObject(due[i]);
    rangeChanged_ = 1;
    // Zeroed before the early returns below: without a reference position or a position hook the
    // next ApplyRanges has nothing to apply, and each client keeps its part.
    rangeCount_ = 0;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.referencePosition == nullptr || !hooks.referencePosition(reference_)) return;
    if (hooks.objectPositions == nullptr && hooks.objectPosition == nullptr) return;
    // The back part is left out, as its clients are due whatever their distance. Front and middle
    // are contiguous from slot 0, so word first / 64 holds the results of slots first to first +
    // 63.
    const uint32_t listed = front_ + middle_;
    for (uint32_t first = 0; first < listed; first += 64) {
        const uint32_t n = std::min(listed - first, 64u);
        const uint64_t tested = FindPositions(hooks, first, n);
        rangeTested_[first / 64] = tested;
        rangeIn_[first / 64] = TestRanges(first, n) & tested;
    }
    rangeCount_ = listed;
    rangeFront_ = front_;
    // The stamp ties the results to this slot layout. Any later Place or TakeOut raises changes_
    // through NoteChange, and ApplyRanges then uses the saved clients instead of the slots.
    rangeStamp_ = changes_;
}

// Also holds when a hook ends the VM during Run: the raised removals_ sends the remaining copied
// clients to the emptied dictionary, which refuses them, and the pending range results are
// dropped.
void SubObjectScheduler::Clear() {
    dictionary_.Clear();
    NoteChange();
    ++removals_;
    std::memset(updateSlots_, 0, sizeof updateSlots_);
    front_ = middle_ = back_ = 0;
    rangeCount_ = 0;
    rangeChanged_ = 0;
}

// The level client

LuaLevelClient* LuaLevelClientOf(wadContext* package) {
    if (package == nullptr || package->luaLevelClient == nullptr) return nullptr;
    return static_cast<LuaLevelClient*>(static_cast<goClient*>(package->luaLevelClient));
}

// There is no owner object, so the base gets null and reports name the package instead. The
// package learns of this client in Attach, not here.
LuaLevelClient::LuaLevelClient(const svrClientParm* record, LuaHeap* levelHeap, wadContext* package)
    : LuaClientBase(record, nullptr, levelHeap), package_(package) {
    pendingStarts.Init(HeapChunkAllocator::Get(), "PendingStartList", 61, 61);
}

LuaLevelClient::~LuaLevelClient() {
    // The VM must end while this class is still whole: by the time the base destructor runs, the
    // virtual calls no longer reach OnVMShutdown here.
    if (state != nullptr) ShutdownVM();
    // Needed besides OnVMShutdown, which does not run for a client that has no VM but may have
    // listed pending starts.
    pendingStarts.ReleaseChunks();
    // Cleared only when it names this client, so another client registered for the package stays
    // registered.
    if (package_ != nullptr && package_->luaLevelClient == this) package_->luaLevelClient = nullptr;
}

bool LuaLevelClient::Running() const {
    const auto* owning = static_cast<const LuaContext*>(context);
    return state != nullptr && owning != nullptr && owning->started;
}

// EndVM calls this after the Lua clean-ups and before it resets the heap, so no scheduled or
// pending sub-object is carried into the next VM.
void LuaLevelClient::OnVMShutdown() {
    scheduler.Clear();
    pendingStarts.ReleaseChunks();
}

// CreateVM calls this before the package's main chunks, so those can already use levelvars and
// core.pickle. No protected call surrounds it, hence lua_pcall: a plain error would reach the
// panic handler.
void LuaLevelClient::OnVMCreated() {
    lua_State* L = state;
    lua_newtable(L);
    lua_setglobal(L, "levelvars");
    lua_getglobal(L, "require");
    lua_pushliteral(L, "core.pickle");
    // A package without the module keeps its VM: only the pickle calls fail later, each logged.
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        const char* error = lua_tostring(L, -1);
        tb::DebugPrintf("Lua: the level VM could not load \"core.pickle\": %s\n",
                        error != nullptr ? error : "(no message)");
    }
    // lua_pcall leaves one value in both cases, the module or the error, so a single pop balances
    // the stack.
    lua_pop(L, 1);
}

// Visits active and inactive sub-objects in every context of this level's package, finishing one
// context before the next is collected. Without a Lua server it visits none.
template <class Fn> void LuaLevelClient::ForEachSubObject(Fn&& fn) {
    LuaServer* server = LuaServer_Get();
    if (server == nullptr) return;
    server->ForEachContext(
        [&](LuaContext* context) {
            if (context->Package() != package_) return;
            // Copied first, every one of them: a hook may move clients between the lists, and a
            // client left out here would never be started or torn down.
            std::vector<LuaSubObjectClient*> found;
            found.reserve(context->activeClientCount + context->inactive.count);
            auto take = [&](svrClientList* client) {
                if (client->Kind() == kLuaClientSubObject)
                    found.push_back(static_cast<LuaSubObjectClient*>(static_cast<goClient*>(client)));
            };
            context->ForEachActive(take);
            for (svrClientList* c = context->inactive.head; c != nullptr; c = c->next) take(c);
            for (LuaSubObjectClient* subObject : found) fn(subObject);
        },
        true);
}

namespace {
void NoteRefusedStarts(const LuaLevelClient* level, uint32_t refused) {
    if (refused == 0) return;
    tb::DebugPrintf("LuaLevelClient '%s': %u sub-objects past the %u the scheduler holds are not started\n",
                    level->DisplayName(), refused, SubObjectScheduler::kUpdateSlots);
}
} // namespace

// True means the sub-object holds an update slot, whether it had one or just received it. A
// refused one is left idle, inactive and off the pending list, and the caller counts it for
// NoteRefusedStarts.
bool LuaLevelClient::TakeSlotOrRefuse(LuaSubObjectClient* subObject) {
    // A full scheduler is not asked: the refusals are said once, by their count.
    if (scheduler.Contains(subObject) || (!scheduler.Full() && scheduler.Add(subObject))) return true;
    // No update slot: it does not start, and its teardown has nothing to undo.
    RemovePendingSubObject(subObject);
    subObject->state = kSubObjectIdle;
    subObject->flags |= kSubObjectInactive;
    return false;
}

void LuaLevelClient::VisitSubObjects(const std::function<void(LuaSubObjectClient*)>& fn) {
    ForEachSubObject(fn);
}

void LuaRunLevelHookWithCreature(wadContext* package, const char* name, goGameObjectController* creature) {
    LuaLevelClient* level = LuaLevelClientOf(package);
    if (level == nullptr || !level->Running()) return;
    lua_State* L = level->state;
    // Taken before the hook is pushed, so a failed lua_checkstack can drop whatever the push left.
    const int top = lua_gettop(L);
    if (!LuaPushHookWithLevel(level, package, name)) return;
    ScopedLuaRequestQueueImmediate scope(level);
    if (!lua_checkstack(L, 1)) {
        lua_settop(L, top);
        return;
    }
    LuaPushGameObject(L, creature);
    LuaCallHook(level, nullptr, name, 1, top);
}

void LuaRunPassiveSpawnedHook(wadContext* package, goGameObjectController* creature) {
    LuaLevelClient* level = LuaLevelClientOf(package);
    if (level == nullptr || !level->Running()) return;
    if (creature != nullptr && creature->gameObject != nullptr)
        LuaRefreshObjectBoxClass(level->state, creature->gameObject);
    LuaRunLevelHookWithCreature(package, "OnPassiveSpawned", creature);
}

namespace {
// The pool table says which package a registered object belongs to.
bool CreatureOfPackage(const goSoldier* creature, const wadContext* package) {
    const goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    // Testing wadId for a negative value first keeps a package without an id from matching an
    // object whose poolId is negative too.
    return object != nullptr && package != nullptr && package->wadId >= 0 &&
           (object->state & kGoStateRegistered) != 0 && object->poolId == package->wadId;
}
} // namespace

void LuaRunPassiveSpawnedHooks(wadContext* package) {
    // Copied first: a hook's requests may spawn or release passive creatures.
    const int32_t list = goPassiveAI_CurrentList();
    goPassiveAI* spawned[LuaLevelClient::kMaxBatch];
    uint32_t count = 0;
    for (goPassiveAI* p = goPassiveAI_First(list); p != nullptr; p = goPassiveAI_Next(p)) {
        if ((p->GetFlags() & kReactiveFlagSpawned) == 0 || !CreatureOfPackage(p->creature, package)) continue;
        if (count == LuaLevelClient::kMaxBatch) {
            tb::DebugPrintf("LuaLevelClient: more than %u spawned passive creatures; the rest hear nothing\n",
                            LuaLevelClient::kMaxBatch);
            break;
        }
        spawned[count++] = p;
    }
    for (uint32_t i = 0; i < count; ++i) {
        goPassiveAI* p = spawned[i];
        // The listed check comes before p is read, because an earlier hook may have released it.
        // The first entry needs no check, as no hook has run yet. The flag and package are then
        // tested again, since they may have changed as well.
        if (i > 0 && !goPassiveAI_IsListed(p, list)) continue;
        if ((p->GetFlags() & kReactiveFlagSpawned) == 0 || !CreatureOfPackage(p->creature, package)) continue;
        LuaRunPassiveSpawnedHook(package, p->creature);
    }
}

void LuaRunLevelHook(wadContext* package, const char* name) {
    LuaLevelClient* level = LuaLevelClientOf(package);
    if (level == nullptr || !level->Running()) return;
    lua_State* L = level->state;
    const int top = lua_gettop(L);
    if (LuaPushHookWithLevel(level, package, name)) LuaCallHook(level, nullptr, name, 0, top);
}

// Runs one step of the start sequence: the level's own hook first, then that of each sub-object
// still in the starting state. With firstOnly, sub-objects whose first start is done are passed
// over; levelHook decides separately whether the level hears it.
void LuaLevelClient::RunPhase(const char* name, bool levelHook, bool firstOnly) {
    ScopedLuaRequestQueueImmediate scope(this);
    if (levelHook) LuaRunLevelHook(package_, name);
    ForEachSubObject([&](LuaSubObjectClient* subObject) {
        if (subObject->state != kSubObjectStarting) return;
        if (firstOnly && (subObject->flags & kSubObjectFirstStartDone) != 0) return;
        LuaSubObjectCallHook(subObject, this, name);
    });
}

void LuaLevelClient::Attach(LuaContext* attachTo) {
    // Unlike the base version, this does nothing when a VM exists, so the start sequence cannot
    // run twice on one VM.
    if (state != nullptr) return;
    attached = 1;
    levelFlags &= ~(kStarted | kDeactivating);
    // Sub-objects still marked running from an earlier VM go back on the pending list, so they
    // start again in the new one.
    ForEachSubObject([this](LuaSubObjectClient* subObject) {
        if (subObject->state != kSubObjectRunning) return;
        subObject->state = kSubObjectIdle;
        AddPendingSubObject(subObject);
    });
    // Set before the base Attach, which runs the main chunks, so LuaLevelClientOf already finds
    // this level while they run.
    if (package_ != nullptr && package_->luaLevelClient == nullptr) package_->luaLevelClient = this;
    LuaClientBase::Attach(attachTo);
    if (state == nullptr) return;
    lua_State* L = state;
    LuaPushLevelOrNil(L, attachTo != nullptr ? package_ : nullptr);
    lua_setglobal(L, "ActiveLevel");
    {
        ScopedLuaRequestQueueImmediate scope(this);
        CreateLevelObjects();
        RegisterSubObjects();
        LuaClearSubObjectChunks(L);
    }
    LuaProgressHooks_Deliver(this, false);
    // The pending list becomes this start's batch: an enabled sub-object starts with an update
    // slot or not at all.
    uint32_t refused = 0;
    // From here the state, not the list, marks the batch: the later phases pick sub-objects in the
    // starting state. One listed while these hooks run is pending, is passed over, and waits for
    // StartPendingSubObjects.
    pendingStarts.ForEach([&](void* item) {
        auto* subObject = static_cast<LuaSubObjectClient*>(item);
        if (subObject->Enabled() && !scheduler.Contains(subObject) &&
            (scheduler.Full() || !scheduler.Add(subObject))) {
            subObject->state = kSubObjectIdle;
            subObject->flags |= kSubObjectInactive;
            ++refused;
            return;
        }
        subObject->flags &= ~kSubObjectHeld;
        subObject->state = kSubObjectStarting;
    });
    pendingStarts.ReleaseChunks();
    NoteRefusedStarts(this, refused);
    RunPhase("OnScriptLoaded", true, false);
    {
        ScopedLuaRequestQueueImmediate scope(this);
        RestoreLevel();
        ForEachSubObject([this](LuaSubObjectClient* subObject) {
            if (subObject->state != kSubObjectStarting) return;
            LuaLevelRestoreStartingSubObject(this, subObject);
            // When the level's first start lies behind it, its sub-objects are marked the same
            // way, so the OnFirst phases below skip them. During a first start the flag is left as
            // it is.
            if (!FirstStartPending()) subObject->flags |= kSubObjectFirstStartDone;
        });
    }
    RunPhase("OnFirstPreStart", FirstStartPending(), true);
    RunPhase("OnPreStart", true, false);
    RunPhase("OnFirstStart", FirstStartPending(), true);
    {
        ScopedLuaRequestQueueImmediate scope(this);
        LuaRunLevelHook(package_, "OnStart");
        // Written out instead of using RunPhase because each sub-object turns running just before
        // its own OnStart, while those after it in the loop are still starting.
        ForEachSubObject([this](LuaSubObjectClient* subObject) {
            if (subObject->state != kSubObjectStarting) return;
            subObject->flags |= kSubObjectFirstStartDone;
            subObject->state = kSubObjectRunning;
            LuaSubObjectCallHook(subObject, this, "OnStart");
        });
    }
    if (LuaServer* server = LuaServer_Get()) server->BroadcastWadEvent(this, true);
    {
        ScopedLuaRequestQueueImmediate scope(this);
        LuaRunLevelHook(package_, "OnLevelObjectsStarted");
    }
    LuaProgressHooks_Deliver(this, true);
    // The first-start bit is dropped at the very end, since the phases above read it, and kStarted
    // goes up once the whole sequence has run.
    levelFlags = static_cast<uint8_t>((levelFlags & ~kFirstStartPending) | kStarted);
    // Passive creatures spawned before the level's script ran hear of it now.
    LuaRunPassiveSpawnedHooks(package_);
}

// Unlike the base version, this ends the VM. The event and the sub-object teardowns come first
// because they need a living state, and the context is forgotten last.
void LuaLevelClient::Detach() {
    {
        ScopedLuaRequestQueueImmediate scope(this);
        if (LuaServer* server = LuaServer_Get()) server->BroadcastWadEvent(this, false);
        if (state != nullptr) {
            ForEachSubObject([this](LuaSubObjectClient* subObject) {
                UnscheduleSubObject(subObject);
                subObject->Teardown();
            });
        }
    }
    ShutdownVM();
    context = nullptr;
}

void LuaLevelClient::CreateLevelObjects() {
    lua_State* L = state;
    // The table stays empty, so a script's lookups miss and go to __index, and # goes to __len.
    lua_newtable(L);
    lua_createtable(L, 0, 3);
    lua_pushcfunction(L, &LevelObjects_Index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &LevelObjects_Len);
    lua_setfield(L, -2, "__len");
    // With __metatable set to false, getmetatable returns false to scripts and setmetatable raises
    // an error, so the two handlers cannot be swapped that way.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "levelobjs");
}

void LuaLevelClient::RegisterSubObjects() {
    auto* owning = static_cast<LuaContext*>(context);
    uint32_t refused = 0;
    ForEachSubObject([&](LuaSubObjectClient* subObject) {
        // Every sub-object is bound to the new VM, disabled ones included; only the enabled go on
        // to take an update slot and join the pending list.
        subObject->Init(state, owning);
        if (!subObject->Enabled()) return;
        if (!TakeSlotOrRefuse(subObject)) {
            ++refused;
            return;
        }
        subObject->flags &= ~kSubObjectInactive;
        AddPendingSubObject(subObject);
    });
    NoteRefusedStarts(this, refused);
}

// Starts a late batch with the same sub-object steps as Attach, without the level's hooks. Each
// step finishes for the whole batch before the next begins, so a member's OnStart can count on
// every member having had its OnPreStart call.
void LuaLevelClient::StartSubObjects(LuaSubObjectClient* const* members, uint32_t memberCount) {
    // Only members the scheduler holds start; at most one late-start batch at a time.
    LuaSubObjectClient* batch[kMaxBatch];
    uint32_t count = 0, refused = 0, tooMany = 0;
    for (uint32_t i = 0; i < memberCount; ++i) {
        if (count == kMaxBatch) {
            RemovePendingSubObject(members[i]);
            members[i]->state = kSubObjectIdle;
            members[i]->flags |= kSubObjectInactive;
            ++tooMany;
        } else if (TakeSlotOrRefuse(members[i])) {
            batch[count++] = members[i];
        } else {
            ++refused;
        }
    }
    NoteRefusedStarts(this, refused);
    if (tooMany != 0)
        tb::DebugPrintf("LuaLevelClient '%s': a start of %u sub-objects, more than %u; %u are not started\n",
                        DisplayName(), memberCount, kMaxBatch, tooMany);
    // All members are marked starting before the first hook, so until its own OnStart turn a
    // member gets no OnUpdate: UpdateSubObject returns early for that state.
    for (uint32_t i = 0; i < count; ++i) {
        batch[i]->flags &= ~kSubObjectHeld;
        batch[i]->state = kSubObjectStarting;
    }
    for (uint32_t i = 0; i < count; ++i) LuaSubObjectCallHook(batch[i], this, "OnScriptLoaded");
    for (uint32_t i = 0; i < count; ++i) {
        LuaLevelRestoreStartingSubObject(this, batch[i]);
        if (!FirstStartPending()) batch[i]->flags |= kSubObjectFirstStartDone;
    }
    for (uint32_t i = 0; i < count; ++i)
        if ((batch[i]->flags & kSubObjectFirstStartDone) == 0)
            LuaSubObjectCallHook(batch[i], this, "OnFirstPreStart");
    for (uint32_t i = 0; i < count; ++i) LuaSubObjectCallHook(batch[i], this, "OnPreStart");
    for (uint32_t i = 0; i < count; ++i)
        if ((batch[i]->flags & kSubObjectFirstStartDone) == 0)
            LuaSubObjectCallHook(batch[i], this, "OnFirstStart");
    for (uint32_t i = 0; i < count; ++i) {
        batch[i]->flags |= kSubObjectFirstStartDone;
        batch[i]->state = kSubObjectRunning;
        LuaSubObjectCallHook(batch[i], this, "OnStart");
    }
}

void LuaLevelClient::StartPendingSubObjects() {
    if (!Running() || package_ == nullptr || !package_->IsActive() || pendingStarts.Empty()) return;
    LuaSubObjectClient* batch[kMaxBatch];
    uint32_t count = 0;
    // What does not fit this frame's batch stays for the next.
    pendingStarts.ForEach([&](void* item) {
        if (count < kMaxBatch) batch[count++] = static_cast<LuaSubObjectClient*>(item);
    });
    // Removal waits until the walk over the list has ended, and comes before any hook, so whatever
    // the hooks add to the list is kept for a later frame.
    for (uint32_t i = 0; i < count; ++i) pendingStarts.RemoveItem(batch[i]);
    if (pendingStarts.Empty()) pendingStarts.ReleaseChunks();
    ScopedLuaRequestQueueImmediate scope(this);
    StartSubObjects(batch, count);
}

// Order within a frame: the puppeteer step, consumed pickles dropped, the level's OnUpdate, then
// the due sub-objects. The spawn queue steps in a scope of its own, after the first one has
// closed.
void LuaLevelClient::UpdateLevel() {
    if (!Running() || package_ == nullptr || !package_->IsActive()) return;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    {
        ScopedLuaRequestQueueImmediate scope(this);
        if (hooks.puppeteerStep != nullptr) hooks.puppeteerStep(state);
        LuaLevelDropConsumedPickles(this);
        LuaRunLevelHook(package_, "OnUpdate");
        scheduler.Run(this);
    }
    ScopedLuaRequestQueueImmediate scope(this);
    if (hooks.spawnQueueStep != nullptr) hooks.spawnQueueStep(package_);
}

// Reaches running, enabled sub-objects on the active lists; inactive ones, which ForEachSubObject
// would visit, hear nothing.
void LuaLevelClient::BroadcastToSubObjects(const char* name, int nargs) {
    LuaServer* server = LuaServer_Get();
    if (server == nullptr || state == nullptr) return;
    server->ForEachContext(
        [&](LuaContext* owning) {
            if (owning->Package() != package_) return;
            owning->ForEachActive([&](svrClientList* client) {
                if (client->Kind() != kLuaClientSubObject) return;
                auto* subObject = static_cast<LuaSubObjectClient*>(static_cast<goClient*>(client));
                if (subObject->Enabled() && subObject->state == kSubObjectRunning)
                    LuaSubObjectCallHookArgs(subObject, this, name, nargs, 0);
            });
        },
        false);
}

void LuaLevelClient::ScheduleSubObject(LuaSubObjectClient* subObject) {
    scheduler.Add(subObject);
}

void LuaLevelClient::UnscheduleSubObject(LuaSubObjectClient* subObject) {
    scheduler.Remove(subObject);
}

void LuaLevelClient::SetSubObjectUpdateRadius(LuaSubObjectClient* subObject, float radius) {
    scheduler.SetRadius(subObject, radius);
}

void LuaLevelClient::AddPendingSubObject(LuaSubObjectClient* subObject) {
    // The Contains test keeps a sub-object on the list once, as Attach may list it and
    // RegisterSubObjects list it again.
    if (!pendingStarts.Contains(subObject) && !pendingStarts.Push(subObject))
        tb::DebugPrintf("LuaLevelClient: no memory to list a sub-object for its start\n");
    subObject->state = kSubObjectPending;
}

void LuaLevelClient::RemovePendingSubObject(LuaSubObjectClient* subObject) {
    pendingStarts.RemoveItem(subObject);
}

// Unscheduling comes first, so an update pass in progress passes over the sub-object; then it is
// torn down and its registry entry cleared.
void LuaLevelClient::RemoveSubObject(LuaSubObjectClient* subObject) {
    UnscheduleSubObject(subObject);
    subObject->Teardown();
    ForgetSubObject(subObject);
    // Its destruction is queued: the server releases it now. An active one is in its
    // deactivation, which removes it once this returns.
    if (subObject->IsActive() || subObject->PendingRequest() != kSvrRequestDestroy) return;
    if (svrServerBase* server = svrGetServer(subObject->ServerId())) (void)server->Destroy(subObject);
}

// The entry is keyed by address, so a stale one would answer for a later client placed at the same
// address. Without a VM there is no registry to clear.
void LuaLevelClient::ForgetSubObject(LuaSubObjectClient* subObject) {
    if (state == nullptr) return;
    lua_getfield(state, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_istable(state, -1)) {
        lua_pushlightuserdata(state, subObject);
        lua_pushnil(state);
        lua_rawset(state, -3);
    }
    lua_pop(state, 1);
}

// True means the sub-object is waiting to start or its OnUpdate call returned no negative result;
// false means it is disabled, held, not running or the call failed. The scheduler ignores the
// answer.
bool LuaLevelClient::UpdateSubObject(LuaSubObjectClient* subObject) {
    if (subObject->state == kSubObjectPending || subObject->state == kSubObjectStarting) return true;
    if (!subObject->Enabled() || (subObject->flags & kSubObjectHeld) != 0) return false;
    if (subObject->state != kSubObjectRunning) return false;
    return LuaSubObjectCallHook(subObject, this, "OnUpdate") >= 0;
}

// Counts active and inactive sub-objects by a full walk that builds a list for each context, so
// every #levelobjs in a script pays for that walk.
uint32_t LuaLevelClient::CountSubObjects() {
    uint32_t count = 0;
    ForEachSubObject([&](LuaSubObjectClient*) { ++count; });
    return count;
}
