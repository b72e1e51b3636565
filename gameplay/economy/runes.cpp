/*
 * Builds runes from weighted roll tables, keeps them in wallets and puts their perks and attribute
 * amounts on the recipient while they are active. Runes_Start must run first: it sizes four fixed
 * block pools from the roll tables and creates the predefined runes, which later lookups share. A
 * generated rune is linked into a wallet's intrusive list, socketed into a pickup and activated
 * once the recipient holds that pickup; Release hands its blocks back to the pools. Save records
 * store the socket but not the active flag, so reading a record sockets the rune again to work it
 * out. The pools, the predefined table and the id counter are shared through g_runes.
 */
#include "gameplay/economy/runes.h"

#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"
#include "ui/ui_notification.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A fixed number of blocks threaded on a free list; it never grows.
class BlockPool {
public:
    // `size` must be large enough for a pointer, because a free block stores the link to the next
    // free one in its own first bytes.
    void Create(int64_t count, size_t size) {
        size_ = size;
        count_ = count;
        storage_.reset(count > 0 ? new (std::align_val_t(16)) uint8_t[size_t(count) * size] : nullptr);
        free_ = nullptr;
        // Threading from the last block to the first leaves block 0 at the head, so blocks are
        // handed out in address order at first.
        for (int64_t i = count - 1; i >= 0; --i) {
            void* block = storage_.get() + size_t(i) * size;
            std::memcpy(block, &free_, sizeof(free_));
            free_ = block;
        }
        used_ = 0;
    }
    void Destroy() {
        storage_.reset();
        free_ = nullptr;
        count_ = used_ = 0;
    }
    void* Take() {
        if (free_ == nullptr) return nullptr;
        void* block = free_;
        // The link has to be read before the memset below wipes it.
        std::memcpy(&free_, block, sizeof(free_));
        std::memset(block, 0, size_);
        ++used_;
        return block;
    }
    /// A block as a zeroed node, set inline (nodes are a few words).
    template <class T> T* TakeNode() {
        // T must fit in the block size given to Create; it is not checked here. An empty pool
        // gives null, as Take does.
        if (free_ == nullptr) return nullptr;
        void* block = free_;
        std::memcpy(&free_, block, sizeof(free_));
        ++used_;
        return ::new (block) T{};
    }
    /// A node list back whole: its links sit where the free list keeps its own, so it is
    /// spliced in front.
    template <class T> void GiveList(T* head) {
        static_assert(offsetof(T, next) == 0);
        if (head == nullptr) return;
        T* last = head;
        int64_t n = 1;
        for (; last->next != nullptr; last = last->next) ++n;
        // The last node's null link becomes a link to the old free head. Giving back a list of
        // three nodes puts all three ahead of the old free blocks and lowers used_ by 3, with a
        // single walk. The nodes must come from this same pool.
        std::memcpy(last, &free_, sizeof(free_));
        free_ = head;
        used_ -= n;
    }
    void Give(void* block) {
        if (block == nullptr) return;
        std::memcpy(block, &free_, sizeof(free_));
        free_ = block;
        --used_;
    }
    bool HasFree() const { return free_ != nullptr; }
    int64_t Free() const { return count_ - used_; }
    // The narrowing holds because Runes_Start refuses pools larger than kMaxPoolBlocks.
    int32_t Used() const { return static_cast<int32_t>(used_); }

private:
    struct Deleter {
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(16)); }
    };
    std::unique_ptr<uint8_t[], Deleter> storage_;
    void* free_ = nullptr;
    size_t size_ = 0;
    int64_t count_ = 0;
    int64_t used_ = 0;
};

constexpr int64_t kMaxPoolBlocks = int64_t(1) << 20;
// The counter stops here, so an id taken from it plus one still fits in 32 bits.
constexpr uint32_t kLastRuneId = 0xFFFFFFFEu;

struct RuneState {
    BlockPool runes, perks, improvements, names;
    // Indexed by a roll's BufferingId; an entry is null when no rune could be made for that index.
    // These runes stay allocated until Runes_Stop.
    std::vector<Rune*> predefined;
    int32_t predefinedCount = 0;
    // The id the next TakeId returns. It starts at 0 before the predefined runes are made, so they
    // take the lowest ids.
    uint32_t nextId = 0;
    bool loggedIdEnd = false;
};

RuneState g_runes;

template <class T> int32_t Count(const dc::Array<T>& a) {
    return static_cast<int32_t>(a.Count());
}

int32_t WeightOf(const dc::tRuneRoll* entry) {
    return entry->Weight > 0 ? entry->Weight : 0;
}

// The first entry whose running weight passes r; negative weights count as 0.
template <class T> const T* PickWeighted(T* const* entries, int32_t n, int32_t r) {
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        sum += WeightOf(entries[i]);
        // The weight test matters for a negative r, where a leading entry of weight 0 would
        // otherwise pass with a sum of 0.
        if (sum > r && WeightOf(entries[i]) > 0) return entries[i];
    }
    return nullptr;
}

template <class T> int32_t TotalWeight(T* const* entries, int32_t n) {
    int32_t total = 0;
    for (int32_t i = 0; i < n; ++i) total += WeightOf(entries[i]);
    return total;
}

// Adds one of the choices, each index being one draw, and leaves the rune's names alone when the
// list is empty.
void ChooseText(Rune& rune, const dc::Array<int32_t>& choices) {
    const int32_t n = Count(choices);
    if (n <= 0) return;
    const int32_t g = Ranmar_GlobalRandInt(0, n);
    if (g >= 0 && g < n) rune.AddNameId(choices.Data()[g]);
}

// At kLastRuneId the counter stays put, so from then on each call returns the same id. The message
// is logged once per start.
uint32_t TakeId() {
    const uint32_t id = g_runes.nextId;
    if (g_runes.nextId < kLastRuneId) {
        ++g_runes.nextId;
    } else if (!g_runes.loggedIdEnd) {
        g_runes.loggedIdEnd = true;
        tb::DebugPrintf("Runes: the rune ids reached 0x%08X; later runes share it\n", kLastRuneId);
    }
    return id;
}

// The host is asked for recipient 0 for a hero rune and 1 for the rest. The result is null when
// the host has no such callback, and the two helpers below pass a null creature through, so
// callers test just the final slot table.
goSoldier* RecipientOf(const Rune& rune) {
    const EconomyHost& host = EconomyHost_Get();
    return host.recipient != nullptr ? host.recipient(rune.forHero != 0 ? 0 : 1) : nullptr;
}

Inventory* RuneSlotsOf(goSoldier* creature) {
    const EconomyHost& host = EconomyHost_Get();
    return creature != nullptr && host.slotTable != nullptr ? host.slotTable(creature) : nullptr;
}

goSoldier* RuneMirrorOf(goSoldier* creature) {
    const EconomyHost& host = EconomyHost_Get();
    return creature != nullptr && host.uiMirror != nullptr ? host.uiMirror(creature) : nullptr;
}

// Activation passes +1 and deactivation -1 over the same list, so a rune's amounts must not change
// while it is active or the two would no longer cancel. Attributes the pickup database does not
// know are skipped both ways.
void ApplyImprovements(const Rune& rune, goSoldier* creature, float sign) {
    const EconomyHost& host = EconomyHost_Get();
    if (creature == nullptr || host.addAttribute == nullptr) return;
    for (const RuneImprovementNode* n = rune.improvements; n != nullptr; n = n->next) {
        const int32_t attribute = PickupDb_FindAttributeIndex(n->attribute);
        if (attribute >= 0) host.addAttribute(creature, attribute, sign * n->amount);
    }
}

// Appends at the tail of the circular list, so the head's links must already be set up and the
// rune must not be in another list.
void Link(ResourceWallet& wallet, Rune* rune) {
    RuneLinks* head = &wallet.runes;
    rune->links.prev = head->prev;
    rune->links.next = head;
    head->prev->next = &rune->links;
    head->prev = &rune->links;
    // runeIdEnd stays above each id linked so far; AddRune relies on that to skip its duplicate
    // search. It is 64 bits wide, so the largest 32-bit id plus one does not wrap to 0. Unlinking
    // does not lower it.
    wallet.runeIdEnd = std::max(wallet.runeIdEnd, uint64_t(rune->id) + 1);
}

void Unlink(Rune* rune) {
    if (!rune->InList()) return;
    rune->links.prev->next = rune->links.next;
    rune->links.next->prev = rune->links.prev;
    rune->links.next = rune->links.prev = nullptr;
}

// Visits runes in list order until f returns false. A null head link means the list was never set
// up and counts as empty.
template <class F> void ForEachRune(const ResourceWallet& wallet, F&& f) {
    const RuneLinks* head = &wallet.runes;
    for (RuneLinks* at = head->next; at != nullptr && at != head;) {
        RuneLinks* next = at->next; // the callee may unlink
        // The cast needs `links` to be the first member of Rune, as the list stores addresses of
        // links and not of runes.
        if (!f(reinterpret_cast<Rune*>(at))) return;
        at = next;
    }
}

// Returns the number of matches, not the number written: five matches with a capacity of 3 fill
// three entries and return 5, so a caller can tell that its buffer was too small.
template <class P> int32_t ListWhere(const ResourceWallet& wallet, Rune** out, int32_t capacity, P&& pred) {
    int32_t count = 0;
    ForEachRune(wallet, [&](Rune* r) {
        if (pred(*r)) {
            if (count < capacity) out[count] = r;
            ++count;
        }
        return true;
    });
    return count;
}

} // namespace

// --- start-up --------------------------------------------------------------------------------

void Runes_Start() {
    // Stopping first makes a restart begin with empty pools and id 0. If the table is missing or
    // allows no runes, the pools then stay empty and generation fails cleanly.
    Runes_Stop();
    const dc::tRuneManager* table = RuneRolls_GetPermData();
    if (table == nullptr || table->MaxRuneCount <= 0) return;
    int64_t predefined = 0, perks = 0, improvements = 0, names = 0;
    for (int32_t i = 0; i < RuneRolls_Count(); ++i) {
        const dc::tRuneCreator* roll = RuneRolls_At(i);
        if (roll == nullptr) continue;
        if (roll->BufferingId >= 0)
            predefined = std::max<int64_t>(predefined, int64_t(roll->BufferingId) + 1);
        // A category yields one entry per rune, so it adds at most one perk and one improvement to
        // the need, however many entries it has. The maxima over all rolls are the worst case for
        // a single generated rune.
        int64_t p = 0, imp = 0;
        for (int32_t g = 0; g < Count(roll->Categories); ++g) {
            const dc::tRuneCategory* group = roll->Categories.Data()[g];
            bool hasPerk = false, hasImp = false;
            for (int32_t k = 0; k < Count(group->Rolls); ++k) {
                hasPerk |= group->Rolls.Data()[k]->Type == kRuneRollPerk;
                hasImp |= group->Rolls.Data()[k]->Type == kRuneRollImprovement;
            }
            p += hasPerk;
            imp += hasImp;
        }
        perks = std::max(perks, p);
        improvements = std::max(improvements, imp);
        // One name from the name entries and one text choice per group at most.
        names = std::max<int64_t>(names, (Count(roll->Names) > 0 ? 1 : 0) + Count(roll->Categories));
    }
    int64_t capacity = table->MaxRuneCount;
    // The predefined runes are never returned to the pool, so a limit below their number is raised
    // by it: a limit of 10 with 12 predefined runes gives 22 blocks.
    if (capacity < predefined) capacity += predefined;
    // Each node pool holds the worst case for every rune at once: 100 runes with at most 3 perks
    // each need 300 perk blocks.
    const int64_t sizes[] = {capacity, capacity * perks, capacity * improvements, capacity * names};
    // All sizes are checked before the first pool is created, so a refusal leaves the stopped
    // state and not a partial set of pools.
    for (int64_t size : sizes)
        if (size > kMaxPoolBlocks || predefined > kMaxPoolBlocks) {
            tb::DebugPrintf(
                "Runes: the rune pools would take %lld blocks (more than %lld); there are no runes\n",
                static_cast<long long>(size), static_cast<long long>(kMaxPoolBlocks));
            return;
        }
    g_runes.runes.Create(capacity, sizeof(Rune));
    g_runes.perks.Create(capacity * perks, sizeof(RunePerkNode));
    g_runes.improvements.Create(capacity * improvements, 32);
    g_runes.names.Create(capacity * names, sizeof(RuneNameNode));
    g_runes.predefinedCount = static_cast<int32_t>(predefined);
    g_runes.predefined.assign(size_t(predefined), nullptr);
    int32_t made = 0;
    for (int32_t i = 0; i < RuneRolls_Count() && made < predefined; ++i) {
        const dc::tRuneCreator* roll = RuneRolls_At(i);
        // When two rolls share a BufferingId, the first that produces a rune keeps it.
        if (roll == nullptr || roll->BufferingId < 0 || g_runes.predefined[roll->BufferingId] != nullptr)
            continue;
        uint64_t key;
        // Slots are 16 bytes apart with the key in the second half. The same i indexes the roll
        // and its slot, so the key read here belongs to `roll`.
        std::memcpy(&key, static_cast<const uint8_t*>(table->RuneMap.Slots()) + 16 * i + 8, sizeof(key));
        Rune* rune = nullptr;
        if (RuneRolls_GenerateRune(key, &rune)) {
            g_runes.predefined[roll->BufferingId] = rune;
            ++made;
        }
    }
}

// This frees the memory under every rune and node and does not touch the wallets, so their lists
// must be emptied before this call.
void Runes_Stop() {
    g_runes.runes.Destroy();
    g_runes.perks.Destroy();
    g_runes.improvements.Destroy();
    g_runes.names.Destroy();
    g_runes.predefined.clear();
    g_runes.predefinedCount = 0;
    g_runes.nextId = 0;
    g_runes.loggedIdEnd = false;
}

bool Runes_HasFreeSlot() {
    return g_runes.runes.HasFree();
}
int32_t Runes_GetPredefinedCount() {
    return g_runes.predefinedCount;
}

void Runes_PoolUse(int32_t* runes, int32_t* perks, int32_t* improvements, int32_t* names) {
    *runes = g_runes.runes.Used();
    *perks = g_runes.perks.Used();
    *improvements = g_runes.improvements.Used();
    *names = g_runes.names.Used();
}

// Gives null for an index out of range as well as for a predefined rune that could not be made.
Rune* Runes_Predefined(int32_t index) {
    return index >= 0 && index < g_runes.predefinedCount ? g_runes.predefined[index] : nullptr;
}

void Runes_SetNextId(uint32_t id) {
    // The clamp keeps the counter within the range TakeId expects.
    g_runes.nextId = std::min(id, kLastRuneId);
}
uint32_t Runes_NextId() {
    return g_runes.nextId;
}

// Makes a new rune even for a roll that has a predefined one; RuneRolls_GetOrCreateRune is the
// call that shares it. The result is in no wallet, and `out` is written only on success.
bool RuneRolls_GenerateRune(uint64_t rollHash, Rune** out) {
    const dc::tRuneCreator* roll = RuneRolls_Find(rollHash);
    if (roll == nullptr || roll->SocketType == 0) return false;
    int32_t nameId = -1;
    const int32_t nameTotal = TotalWeight(roll->Names.Data(), Count(roll->Names));
    if (nameTotal > 0) {
        const dc::tNameRoll* name =
            PickWeighted(roll->Names.Data(), Count(roll->Names), Ranmar_GlobalRandInt(0, nameTotal));
        if (name != nullptr) nameId = name->LamsId;
    }
    auto* rune = static_cast<Rune*>(g_runes.runes.Take());
    // An id is taken only after this test, so a full pool does not use one up.
    if (rune == nullptr) return false;
    rune->socketType = roll->SocketType;
    rune->id = TakeId();
    rune->socketIndex = -1;
    rune->predefinedIndex = roll->BufferingId < 0 ? -1 : roll->BufferingId;
    rune->forHero = roll->IsHeroRune;
    rune->sellRecipe = roll->SellRecipe;
    rune->AddNameId(nameId);
    FlagSet flags = FlagSet_FromNames(roll->Flags.Data(), Count(roll->Flags));
    for (int32_t g = 0; g < Count(roll->Categories); ++g) {
        const dc::tRuneCategory* group = roll->Categories.Data()[g];
        const int32_t total = TotalWeight(group->Rolls.Data(), Count(group->Rolls));
        if (total <= 0) continue;
        // Scaling by a float can round up to the total itself, which would pick nothing; the min
        // keeps r at most total - 1.
        const int32_t r =
            std::min(static_cast<int32_t>(static_cast<float>(total) * Ranmar_Uniform()), total - 1);
        const dc::tRuneRoll* entry = PickWeighted(group->Rolls.Data(), Count(group->Rolls), r);
        if (entry == nullptr) continue;
        const FlagSet extra = FlagSet_FromNames(entry->Flags.Data(), Count(entry->Flags));
        // The chosen entry's flags are joined to the roll's own even when the entry is neither a
        // perk nor an improvement.
        for (int w = 0; w < 4; ++w) flags.words[w] |= extra.words[w];
        if (entry->Type == kRuneRollPerk) {
            const auto* perk = static_cast<const dc::tPerkRoll*>(entry);
            rune->AddPerk(perk->PickupId);
            ChooseText(*rune, perk->ConcatNames);
        } else if (entry->Type == kRuneRollImprovement) {
            const auto* imp = static_cast<const dc::tImprovementRoll*>(entry);
            float amount = Ranmar_RandomRange(imp->Min, imp->Max);
            // nearbyint follows the current rounding mode, by default halves to even, so 2.5
            // becomes 2 and 3.5 becomes 4.
            if (entry->RoundRoll != 0) amount = std::nearbyint(amount);
            rune->AddImprovement(imp->Attribute, amount);
            ChooseText(*rune, imp->ConcatNames);
        }
    }
    rune->flags = flags;
    *out = rune;
    return true;
}

// For a predefined roll this returns the one shared rune, which may already sit in a wallet;
// AddRune refuses it in that case.
bool RuneRolls_GetOrCreateRune(uint64_t rollHash, Rune** rune) {
    const dc::tRuneCreator* roll = RuneRolls_Find(rollHash);
    if (roll == nullptr) return false;
    if (roll->BufferingId >= 0) {
        *rune = Runes_Predefined(roll->BufferingId);
        return *rune != nullptr;
    }
    return RuneRolls_GenerateRune(rollHash, rune);
}

// Ids below the predefined count are reserved for predefined runes. An ordinary rune holding one
// gets a fresh id: with 4 predefined runes and the counter at 20, an ordinary rune with id 2
// becomes 20. The counter must already be past the reserved range.
void Runes_RenumberReservedIds() {
    for (int32_t w = 0; w < ResourceWallet::Count(); ++w)
        ForEachRune(*ResourceWallet::At(w), [w](Rune* r) {
            if (r->id >= static_cast<uint32_t>(g_runes.predefinedCount) || r->predefinedIndex != -1)
                return true;
            // Notifications are keyed by rune id, so the entry is cleared under the old id and
            // posted again under the new one.
            const bool listed = UINotification_Has({r->id, kNotificationRune});
            if (listed) UINotification::Clear({r->id, kNotificationRune});
            r->id = TakeId();
            ResourceWallet& wallet = *ResourceWallet::At(w);
            // The rune stays in its place in the list, so Link does not run and the id bound has
            // to be raised here.
            wallet.runeIdEnd = std::max(wallet.runeIdEnd, uint64_t(r->id) + 1);
            if (listed) UINotification::Post({r->id, kNotificationRune});
            return true;
        });
}

// Brings each rune whose recipient uses this slot table into line with what the table holds. Runes
// already in agreement are skipped, so a second call with the same state changes nothing.
void Runes_SettleRestoredTable(const Inventory* table) {
    if (table == nullptr) return;
    for (int32_t w = 0; w < ResourceWallet::Count(); ++w)
        ForEachRune(*ResourceWallet::At(w), [table](Rune* r) {
            goSoldier* recipient = RecipientOf(*r);
            Inventory* slots = RuneSlotsOf(recipient);
            if (slots != table) return true;
            // A zero socketPickup means the rune is not socketed, so it counts as not held and the
            // lookup is skipped.
            const int32_t pickup = r->socketPickup != 0 ? PickupDb_FindIndexByHash(r->socketPickup) : -1;
            const bool held = pickup >= 0 && PickupSlots_HasPickup(slots, pickup);
            if (held == (r->active != 0)) return true;
            // The restored stages already carry what an active rune's perks raised: only a perk
            // the table no longer holds is given again, and the improvements follow the flag.
            Inventory* mirrorSlots = RuneSlotsOf(RuneMirrorOf(recipient));
            if (held)
                for (const RunePerkNode* n = r->perks; n != nullptr; n = n->next) {
                    if (!PickupDb_IsValidId(n->pickup) || PickupSlots_HasPickup(slots, n->pickup)) continue;
                    PickupSlots_AssignPickup(slots, n->pickup, 0, nullptr, 5);
                    if (mirrorSlots != nullptr)
                        PickupSlots_AssignPickup(mirrorSlots, n->pickup, 0, nullptr, 5);
                }
            const float sign = held ? 1.0f : -1.0f;
            ApplyImprovements(*r, recipient, sign);
            ApplyImprovements(*r, RuneMirrorOf(recipient), sign);
            r->active = held ? 1 : 0;
            return true;
        });
}

// --- rune ------------------------------------------------------------------------------------

void Rune::AddImprovement(uint64_t attribute, float amount) {
    RuneImprovementNode** at = &improvements;
    for (; *at != nullptr; at = &(*at)->next)
        if ((*at)->attribute == attribute) {
            (*at)->amount += amount;
            return;
        }
    auto* node = g_runes.improvements.TakeNode<RuneImprovementNode>();
    if (node == nullptr) return;
    node->attribute = attribute;
    node->amount = amount;
    *at = node;
}

bool Rune::FindImprovement(uint64_t attribute, float* amount) const {
    for (const RuneImprovementNode* n = improvements; n != nullptr; n = n->next)
        if (n->attribute == attribute) {
            *amount = n->amount;
            return true;
        }
    return false;
}

// Unlike improvements, repeated perks keep a node each, so activating the rune raises that perk
// once per node.
void Rune::AddPerk(int32_t pickup) {
    auto* node = g_runes.perks.TakeNode<RunePerkNode>();
    if (node == nullptr) return;
    node->pickup = pickup;
    RunePerkNode** at = &perks;
    while (*at != nullptr) at = &(*at)->next;
    *at = node;
}

void Rune::AddNameId(int32_t textId) {
    // -1 stands for "no text", which is what GenerateRune passes when no name was rolled.
    if (textId == -1) return;
    auto* node = g_runes.names.TakeNode<RuneNameNode>();
    if (node == nullptr) return;
    node->textId = textId;
    RuneNameNode** at = &names;
    while (*at != nullptr) at = &(*at)->next;
    *at = node;
}

// Fails without changes when the recipient has no slot table, the socket type differs or the
// pickup is unknown. True means the rune is socketed; it is active only if the recipient also
// holds the pickup.
bool Rune::Socket(uint64_t pickup, uint64_t socketSpecType, int32_t index) {
    Inventory* slots = RuneSlotsOf(RecipientOf(*this));
    if (slots == nullptr) return false;
    if (socketSpecType != socketType || PickupDb_FindIndexByHash(pickup) < 0) return false;
    socketPickup = pickup;
    socketIndex = index;
    if (PickupSlots_HasPickup(slots, PickupDb_FindIndexByHash(pickup))) Activate();
    return true;
}

void Rune::Unsocket() {
    Inventory* slots = RuneSlotsOf(RecipientOf(*this));
    // Without a slot table nothing changes at all, so the rune stays socketed.
    if (slots == nullptr) return;
    const int32_t pickup = socketPickup != 0 ? PickupDb_FindIndexByHash(socketPickup) : -1;
    if (pickup >= 0 && PickupSlots_HasPickup(slots, pickup)) Deactivate();
    socketPickup = 0;
    socketIndex = -1;
    active = 0;
}

void Rune::Activate() {
    if (active != 0) return;
    goSoldier* recipient = RecipientOf(*this);
    Inventory* slots = RuneSlotsOf(recipient);
    // The flag stays 0 here, so a later call can still activate the rune.
    if (slots == nullptr) return;
    Inventory* mirrorSlots = RuneSlotsOf(RuneMirrorOf(recipient));
    for (const RunePerkNode* n = perks; n != nullptr; n = n->next) {
        if (!PickupDb_IsValidId(n->pickup)) continue;
        // A perk not held counts as stage -1 and so starts at 0. One held at stage 2 goes to 3,
        // and one at its last stage stays there.
        const int32_t current =
            PickupSlots_HasPickup(slots, n->pickup) ? PickupSlots_GetPickupStage(slots, n->pickup) : -1;
        const int32_t stage = std::min(current + 1, PickupDb_GetLastStage(n->pickup));
        PickupSlots_AssignPickup(slots, n->pickup, stage, nullptr, 5);
        // The mirror gets the stage worked out from the recipient's slots, not from its own, so
        // both end up at the same stage.
        if (mirrorSlots != nullptr) PickupSlots_AssignPickup(mirrorSlots, n->pickup, stage, nullptr, 5);
    }
    ApplyImprovements(*this, recipient, 1.0f);
    ApplyImprovements(*this, RuneMirrorOf(recipient), 1.0f);
    active = 1;
}

void Rune::Deactivate() {
    if (active == 0) return;
    goSoldier* recipient = RecipientOf(*this);
    Inventory* slots = RuneSlotsOf(recipient);
    if (slots == nullptr) return;
    Inventory* mirrorSlots = RuneSlotsOf(RuneMirrorOf(recipient));
    for (const RunePerkNode* n = perks; n != nullptr; n = n->next) {
        if (!PickupDb_IsValidId(n->pickup) || !PickupSlots_HasPickup(slots, n->pickup)) continue;
        const int32_t stage = PickupSlots_GetPickupStage(slots, n->pickup);
        if (stage == -1) continue;
        // Lowers each perk by one stage: 3 becomes 2, while a perk at stage 0 is removed. The
        // mirror again follows the recipient's stage.
        if (stage <= 0) {
            PickupSlots_RemovePickup(slots, n->pickup, stage);
            if (mirrorSlots != nullptr) PickupSlots_RemovePickup(mirrorSlots, n->pickup, stage);
        } else {
            PickupSlots_AssignPickup(slots, n->pickup, stage - 1, nullptr, 5);
            if (mirrorSlots != nullptr)
                PickupSlots_AssignPickup(mirrorSlots, n->pickup, stage - 1, nullptr, 5);
        }
    }
    ApplyImprovements(*this, recipient, -1.0f);
    ApplyImprovements(*this, RuneMirrorOf(recipient), -1.0f);
    active = 0;
}

// The rune stays allocated and keeps its socket and active state; only the list link and the
// notification go.
void Rune::RemoveFromWallet() {
    Unlink(this);
    UINotification::Clear({id, kNotificationRune});
}

// Neither the recipient's perks and attributes nor the notification are touched, so an active rune
// needs Deactivate before this call.
void Rune::Release() {
    Unlink(this);
    // The index alone is not enough: a rune generated from a predefined roll carries the same
    // index but is not the shared one, and it goes back to the pool.
    if (predefinedIndex != -1 && Runes_Predefined(predefinedIndex) == this) {
        socketPickup = 0;
        socketIndex = -1;
        active = 0;
        return;
    }
    g_runes.perks.GiveList(perks);
    g_runes.improvements.GiveList(improvements);
    g_runes.names.GiveList(names);
    // The rune's own block goes last, since its list heads are read above and the pool overwrites
    // the start of the block.
    g_runes.runes.Give(this);
}

void Rune::PushLamsNames(lua_State* L, int table) const {
    // The pushes below would shift a relative index, so it is made absolute first.
    table = lua_absindex(L, table);
    lua_newtable(L);
    int i = 1;
    for (const RuneNameNode* n = names; n != nullptr; n = n->next) {
        lua_pushnumber(L, n->textId);
        lua_rawseti(L, -2, i++);
    }
    lua_setfield(L, table, "LamsNames");
}

// Leaves one new table on the Lua stack. The perk, improvement and name arrays are always present,
// empty if need be.
void Rune::PushInfo(lua_State* L) const {
    lua_newtable(L);
    const int table = lua_gettop(L);
    lua_pushnumber(L, id);
    lua_setfield(L, table, "Id");
    PushLamsNames(L, table);
    LuaPushLargeInteger(L, socketType);
    lua_setfield(L, table, "SocketType");
    LuaPushLargeInteger(L, socketPickup);
    lua_setfield(L, table, "Pickup");
    lua_pushnumber(L, socketIndex);
    lua_setfield(L, table, "SocketIndex");
    int32_t recipe = -1;
    // SellRecipe is left out of the table when the rune has none or the recipe is not found.
    if (sellRecipe != 0 && Recipes_FindIndex(sellRecipe, &recipe)) {
        lua_pushstring(L, Recipes_At(recipe)->NameId);
        lua_setfield(L, table, "SellRecipe");
    }
    lua_newtable(L);
    int i = 1;
    for (const RunePerkNode* n = perks; n != nullptr; n = n->next) {
        lua_pushnumber(L, n->pickup);
        lua_rawseti(L, -2, i++);
    }
    lua_setfield(L, table, "Perks");
    lua_newtable(L);
    i = 1;
    for (const RuneImprovementNode* n = improvements; n != nullptr; n = n->next) {
        lua_newtable(L);
        LuaPushLargeInteger(L, n->attribute);
        lua_setfield(L, -2, "Attribute");
        lua_pushnumber(L, n->amount);
        lua_setfield(L, -2, "Amount");
        lua_rawseti(L, -2, i++);
    }
    lua_setfield(L, table, "Improvements");
}

void resources::RuneAddedMessage::FillTable(lua_State* L, int table) const {
    table = lua_absindex(L, table);
    lua_pushnumber(L, rune.id);
    lua_setfield(L, table, "Id");
    lua_pushboolean(L, ResourceWallet::GetDebugAddMode() != 0);
    lua_setfield(L, table, "DebugAdd");
    rune.PushLamsNames(L, table);
}

// --- wallets ---------------------------------------------------------------------------------

Rune* Runes_FindInWallet(const ResourceWallet& wallet, uint32_t id) {
    Rune* found = nullptr;
    ForEachRune(wallet, [&](Rune* r) {
        if (r->id == id) found = r;
        return found == nullptr;
    });
    return found;
}

bool ResourceWallet::AddRune(Rune* rune, bool allowPredefined) {
    // Refusal leaves the rune with the caller, who still has to place or release it.
    if (rune == nullptr || rune->InList()) return false; // a rune in a list moves, it is not added
    // An id at or above runeIdEnd cannot be in the list, so the search is skipped: with a bound of
    // 8, id 9 is linked at once and id 5 is looked up. A repeated id is let in only for the
    // reserved ids and only with allowPredefined.
    if (rune->id < runeIdEnd && Runes_FindInWallet(*this, rune->id) != nullptr &&
        !(allowPredefined && rune->id < static_cast<uint32_t>(g_runes.predefinedCount)))
        return false;
    Link(*this, rune);
    const EconomyHost& host = EconomyHost_Get();
    if (messages != 0 && restoring == 0 && host.sendMessage != nullptr)
        host.sendMessage(resources::RuneAddedMessage(*rune));
    // The notification is posted even when the message above is held back during a restore.
    UINotification::Post({rune->id, kNotificationRune});
    return true;
}

void ResourceWallet::MoveRune(Rune* rune, ResourceWallet& destination) {
    // Unlink must come first because Link overwrites the rune's links. Unlike AddRune, a move
    // tests no duplicate ids and sends no message or notification.
    Unlink(rune);
    Link(destination, rune);
}

bool ResourceWallet::FindRune(uint32_t id, Rune** rune) const {
    *rune = Runes_FindInWallet(*this, id);
    return *rune != nullptr;
}

bool ResourceWallet::HasRune(uint32_t id) const {
    return Runes_FindInWallet(*this, id) != nullptr;
}

int32_t ResourceWallet::RuneCount() const {
    Rune* none = nullptr;
    // With a capacity of 0 nothing is written, and ListWhere still returns the full count.
    return ListRunes(&none, 0);
}

int32_t ResourceWallet::ListRunes(Rune** out, int32_t capacity) const {
    return ListWhere(*this, out, capacity, [](const Rune&) { return true; });
}

int32_t ResourceWallet::ListRunesInPickup(uint64_t pickup, Rune** out, int32_t capacity) const {
    return ListWhere(*this, out, capacity, [pickup](const Rune& r) { return r.socketPickup == pickup; });
}

int32_t ResourceWallet::ListActiveHeroRunes(Rune** out, int32_t capacity) const {
    return ListWhere(*this, out, capacity, [](const Rune& r) { return r.active != 0 && r.forHero != 0; });
}

int32_t ResourceWallet::ListRunesByFlags(int32_t kind, const FlagSet& query, const FlagSet& exclusion,
                                         Rune** out, int32_t capacity) const {
    return ListWhere(*this, out, capacity,
                     [&](const Rune& r) { return FlagSet_Matches(r.flags, kind, query, exclusion); });
}

bool ResourceWallet::RuneHasAllFlags(uint32_t id, const FlagSet& set) const {
    const Rune* rune = Runes_FindInWallet(*this, id);
    return rune != nullptr && FlagSet_All(rune->flags, set);
}

// Acts on the first rune in that socket and stops. The rune stays socketed, so ActivateSocketRune
// can switch it on again.
void ResourceWallet::DeactivateSocketRune(uint64_t pickup, int32_t index) {
    ForEachRune(*this, [&](Rune* r) {
        if (r->socketPickup != pickup || r->socketIndex != index) return true;
        r->Deactivate();
        return false;
    });
}

bool ResourceWallet::ActivateSocketRune(uint64_t pickup, uint64_t socketType, int32_t index) {
    bool found = false;
    ForEachRune(*this, [&](Rune* r) {
        if (r->socketPickup != pickup || r->socketType != socketType || r->socketIndex != index) return true;
        r->Activate();
        found = true;
        return false;
    });
    // True means a matching rune was found, even if Activate had nothing to do.
    return found;
}

void Runes_ReleaseWalletRunes(ResourceWallet& wallet) {
    if (wallet.runes.next == nullptr) return;
    ForEachRune(wallet, [](Rune* r) {
        r->Release();
        return true;
    });
    // The id bound can drop to 0 only once the list is empty, or AddRune would miss duplicates.
    if (wallet.runes.next == &wallet.runes) wallet.runeIdEnd = 0;
}

// --- save records ----------------------------------------------------------------------------

namespace {

// The 72 bytes of fixed fields plus three 4-byte list counts, which is the length of a record
// whose lists are all empty.
constexpr uint32_t kRuneRecordFixed = 84;

template <class T> T RecordLoad(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <class T> void RecordStore(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// The count at `at` and the bytes of its entries, checked against the end.
bool TakeRecordList(const uint8_t* record, uint32_t length, uint32_t* at, uint32_t entrySize,
                    int32_t* count) {
    // Callers keep *at no greater than length, so this unsigned subtraction cannot wrap.
    if (length - *at < 4) return false;
    *count = RecordLoad<int32_t>(record + *at);
    *at += 4;
    // The product needs 64 bits: a count of 1073741824 with 4-byte entries is 4294967296, which
    // would become 0 in 32 bits and pass the check.
    if (*count < 0 || uint64_t(*count) * entrySize > length - *at) return false;
    *at += uint32_t(*count) * entrySize;
    return true;
}

} // namespace

// Returns 0 for a malformed or cut-off record, otherwise its exact size. Two names, one perk and
// one improvement give 84 + 8 + 4 + 12 = 108. Bytes after the record are allowed.
uint32_t Rune_SaveRecordLength(const uint8_t* record, uint32_t length) {
    if (length < kRuneRecordFixed) return 0;
    uint32_t at = 72;
    int32_t n = 0;
    if (!TakeRecordList(record, length, &at, 4, &n) || !TakeRecordList(record, length, &at, 4, &n) ||
        !TakeRecordList(record, length, &at, 12, &n))
        return 0;
    return at;
}

// Returns the full size needed even if less was written, so a call with a null `out` measures the
// record and a result above `capacity` means it was cut short.
uint32_t Rune::WriteSaveRecord(uint8_t* out, uint32_t capacity) const {
    // Each list is walked once: its entries go out while they fit and its count is filled in
    // after it. Nothing lands past `capacity` (no bytes at all without `out`).
    const uint64_t limit = out != nullptr ? capacity : 0;
    uint32_t at = 72;
    const auto putList = [&](const auto* head, uint32_t entry, auto&& put) {
        const uint32_t countAt = at;
        at += 4;
        int32_t n = 0;
        // `at` advances for entries that do not fit too, which keeps the returned size right. The
        // 64-bit sum in the test cannot wrap.
        for (const auto* node = head; node != nullptr; node = node->next, at += entry, ++n)
            if (uint64_t(at) + entry <= limit) put(out + at, *node);
        if (uint64_t(countAt) + 4 <= limit) RecordStore(out + countAt, n);
    };
    // The fixed fields are written together or not at all.
    if (limit >= 72) {
        RecordStore(out + 0, socketType);
        RecordStore(out + 8, socketPickup);
        std::memcpy(out + 16, flags.words, 32);
        RecordStore(out + 48, id);
        RecordStore(out + 52, predefinedIndex);
        RecordStore(out + 56, socketIndex);
        out[60] = forHero;
        // The padding is cleared so that equal runes give equal bytes.
        out[61] = out[62] = out[63] = 0;
        RecordStore(out + 64, sellRecipe);
    }
    putList(names, 4, [](uint8_t* to, const RuneNameNode& node) { RecordStore(to, node.textId); });
    putList(perks, 4, [](uint8_t* to, const RunePerkNode& node) { RecordStore(to, node.pickup); });
    putList(improvements, 12, [](uint8_t* to, const RuneImprovementNode& node) {
        RecordStore(to, node.attribute);
        RecordStore(to + 8, node.amount);
    });
    return at;
}

// Returns 0 only for a malformed record. A rune that is skipped leaves *out null but still returns
// the size, so the caller can step to the next record. The rune returned is in no wallet yet.
uint32_t Rune::ReadSaveRecord(const uint8_t* record, uint32_t length, Rune** out) {
    *out = nullptr;
    const uint32_t size = Rune_SaveRecordLength(record, length);
    if (size == 0) return 0;
    const int32_t predefined = RecordLoad<int32_t>(record + 52);
    const uint32_t id = RecordLoad<uint32_t>(record + 48);
    Rune* rune = nullptr;
    // For a predefined rune only the socket is taken from the record; its names, perks,
    // improvements and flags stay as rolled at start-up.
    if (predefined >= 0 && predefined < g_runes.predefinedCount) {
        rune = Runes_Predefined(predefined);
        if (rune == nullptr) {
            tb::DebugPrintf("Runes: the saved predefined rune %d is absent; skipped\n", predefined);
            return size;
        }
        // The save says where the one predefined rune lives: it leaves the list holding it now.
        if (rune->InList()) {
            // This must come before Release, which clears the active flag without undoing the
            // effects.
            rune->Deactivate();
            rune->RemoveFromWallet();
        }
        rune->Release(); // a predefined rune's release only clears its socket
    } else {
        const int32_t n = RecordLoad<int32_t>(record + 72);
        // Each count follows the entries of the list before it. With two names the perk count is
        // at 84, and with one perk the improvement count is at 92.
        const int32_t p = RecordLoad<int32_t>(record + 76 + 4 * uint32_t(n));
        const int32_t imp = RecordLoad<int32_t>(record + 80 + 4 * uint32_t(n + p));
        // Improvements of one attribute share a node, so `imp` is the most the rune can need.
        if (!g_runes.runes.HasFree() || g_runes.names.Free() < n || g_runes.perks.Free() < p ||
            g_runes.improvements.Free() < imp) {
            tb::DebugPrintf("Runes: the rune pools are exhausted; the saved rune %u is skipped\n", id);
            return size;
        }
        rune = static_cast<Rune*>(g_runes.runes.Take());
        rune->socketType = RecordLoad<uint64_t>(record);
        std::memcpy(rune->flags.words, record + 16, 32);
        rune->id = id;
        // An index beyond the current predefined count is kept as saved. Release still frees this
        // rune, because the predefined table has no entry pointing to it.
        rune->predefinedIndex = predefined;
        rune->forHero = record[60];
        rune->sellRecipe = RecordLoad<uint64_t>(record + 64);
        rune->socketIndex = -1;
        // Keeps new ids above the loaded ones: loading id 41 with the counter at 10 moves it to
        // 42. The test comes before the addition so that id + 1 cannot wrap.
        if (id >= g_runes.nextId) Runes_SetNextId(id >= kLastRuneId ? kLastRuneId : id + 1);
        // The fresh rune's lists are empty: names and perks are appended at their tails.
        uint32_t at = 76;
        RuneNameNode** lastName = &rune->names;
        for (int32_t i = 0; i < n; ++i, at += 4) {
            const int32_t textId = RecordLoad<int32_t>(record + at);
            if (textId == -1) continue;
            RuneNameNode* node = g_runes.names.TakeNode<RuneNameNode>();
            node->textId = textId;
            *lastName = node;
            lastName = &node->next;
        }
        // Steps over the perk count, read earlier into p; the same is done for the improvement
        // count below.
        at += 4;
        RunePerkNode** lastPerk = &rune->perks;
        for (int32_t i = 0; i < p; ++i, at += 4) {
            RunePerkNode* node = g_runes.perks.TakeNode<RunePerkNode>();
            node->pickup = RecordLoad<int32_t>(record + at);
            *lastPerk = node;
            lastPerk = &node->next;
        }
        at += 4;
        for (int32_t i = 0; i < imp; ++i, at += 12)
            rune->AddImprovement(RecordLoad<uint64_t>(record + at), RecordLoad<float>(record + at + 8));
    }
    const uint64_t pickup = RecordLoad<uint64_t>(record + 8);
    // Socket also activates the rune if the recipient already holds the pickup. Its failure is not
    // an error: the rune is still returned, unsocketed.
    if (pickup != 0)
        (void)rune->Socket(pickup, RecordLoad<uint64_t>(record), RecordLoad<int32_t>(record + 56));
    *out = rune;
    return size;
}
