/*
 * Keeps the rules that packages bring and drives banter once per update. Contexts load rule chunks
 * into banks; a trigger searches the banks of the active contexts, draws one of the equally scored
 * candidates and passes its rule to the conversation hooks, started at once when critical and
 * queued otherwise. Update refreshes the facts first, then resolves pending triggers, then runs
 * the slots, the skip prompts and the queue. The server pointer and the skip flag are shared by
 * the free functions; a missing conversation hook is reported as a seam and its step passed over.
 */
#include "cinematics/banter/banter_server.h"

#include "cinematics/banter/banter_facts.h"
#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "save/fact_store.h"

#include <cstdlib>
#include <new>

using criteria_resolution::BanterCombinedCriteriaList;

namespace {

banterServer* g_server = nullptr;
bool g_skipInput = false;

// Rule blocks are the context's own, kept until the context goes (slots and the queue point
// into them, and the package's stop runs before that).
struct BlockHeader {
    BlockHeader* next;
    void* memory;
    size_t size; // the usable bytes, from the header's end
};

// Places the header right before the aligned bytes, so either can be found from the other. With
// malloc at 4096, a 24-byte header and alignment 64, raw is 4120, the block starts at 4160 and its
// header at 4136; the extra alignment bytes in total cover that shift. The user argument is the
// address of the list head, which the new block replaces.
void* AllocBlock(size_t size, size_t alignment, void* user) {
    auto** head = static_cast<BlockHeader**>(user);
    const size_t total = size + alignment + sizeof(BlockHeader);
    void* memory = std::malloc(total);
    if (memory == nullptr) return nullptr;
    auto* raw = static_cast<uint8_t*>(memory) + sizeof(BlockHeader);
    const uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(raw) + alignment - 1) & ~(uintptr_t(alignment) - 1);
    auto* header = reinterpret_cast<BlockHeader*>(aligned) - 1;
    header->memory = memory;
    header->size = size;
    header->next = *head;
    *head = header;
    return reinterpret_cast<void*>(aligned);
}

// Used for log text: the owner package first, then the package noted at construction, then the wad
// server's current one, so a message has a name even when the context holds none.
const char* PackageName(const banterServerContext* context) {
    wadServer* wads = wadServer_Get();
    if (context != nullptr && context->ownerPackage != nullptr)
        return static_cast<const wadContext*>(context->ownerPackage)->name;
    if (context != nullptr && context->package != nullptr) return context->package->name;
    if (wads != nullptr) {
        auto* current = static_cast<wadContext*>(static_cast<svrServerBase*>(wads)->GetCurrentContext());
        if (current != nullptr) return current->name;
    }
    return "(no package)";
}

template <class Fn> void ForEachActiveContext(const banterServer* server, Fn&& fn) {
    if (server == nullptr) return;
    for (int32_t i = 0; i < server->activeContexts.count; ++i)
        fn(static_cast<banterServerContext*>(server->activeContexts.entries[i]));
}

} // namespace

banterServerContext::banterServerContext(const svrMultiClientParm* contextParm)
    : svrContext<svrListContainer>(contextParm) {
    if (wadServer* wads = wadServer_Get())
        package = static_cast<wadContext*>(static_cast<svrServerBase*>(wads)->GetCurrentContext());
}

banterServerContext::~banterServerContext() {
    // The trees go first, since their values point into the blocks freed below.
    for (BanterRuleBank& bank : banks) BanterRuleBank_Clear(&bank);
    auto* block = static_cast<BlockHeader*>(blocks_);
    while (block != nullptr) {
        // The header lives inside the memory being freed, so next is read beforehand.
        BlockHeader* next = block->next;
        std::free(block->memory);
        block = next;
    }
    blocks_ = nullptr;
}

// The rules are copied into the context's own blocks, so no client parameter results and null is
// the answer on success too.
svrClientParm* banterServerContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    if (header == nullptr || record == nullptr) return nullptr;
    LoadRuleChunk(record, header->length, PackageName(this));
    return nullptr;
}

bool banterServerContext::LoadRuleChunk(const void* chunk, size_t size, const char* packageName) {
    if (bankCount >= kBanterBanksPerContext) {
        tb::DebugPrintf("banter: package '%s' brings a ninth rule chunk; it is refused\n", packageName);
        return false;
    }
    // bankCount moves on only after success, so a refused chunk's slot is used again by the next
    // one.
    BanterRuleBank& bank = banks[bankCount];
    BanterChunkStats stats;
    const char* failure = nullptr;
    // AllocBlock pushes onto this local head; it is written back on both paths so that the
    // destructor finds each block.
    auto* head = static_cast<BlockHeader*>(blocks_);
    if (!BanterRules_Load(static_cast<const uint8_t*>(chunk), size, &bank, &AllocBlock, &head, &stats,
                          &failure)) {
        BanterRuleBank_Clear(&bank);
        blocks_ = head;
        tb::DebugPrintf("banter: a rule chunk of package '%s' is refused: %s\n", packageName, failure);
        return false;
    }
    blocks_ = head;
    ++bankCount;
    conceptCount += stats.concepts;
    ruleCount += stats.rules;
    return true;
}

bool banterServerContext::OwnsAddress(const void* address) const {
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (const auto* block = static_cast<const BlockHeader*>(blocks_); block != nullptr;
         block = block->next) {
        const auto start = reinterpret_cast<uintptr_t>(block + 1);
        // The end is exclusive: with start 4160 and size 100, 4259 belongs to the block and 4260
        // does not.
        if (at >= start && at - start < block->size) return true;
    }
    return false;
}

void BanterEvtReceiver::Receive(const bhvrEvent& event) {
    // A press during a pause is dropped, while one made just before it stays set until the first
    // unpaused update.
    if (event.number == kBanterSkipEvent && !Banter_GamePaused()) g_skipInput = true;
}

banterServer::banterServer() : svrMultiContext(kBanterServerId) {}

banterServer::~banterServer() {
    // The receiver is a member, so the event server has to let go of it before this object is
    // gone.
    if (receiverRegistered) {
        if (evtServer* events = evtServer_Get()) events->SetReceiverRegistered(&receiver, false);
    }
    if (g_server == this) g_server = nullptr;
}

svrContextBase* banterServer::NewContext(const svrMultiClientParm* parm, void*) {
    return new (std::nothrow) banterServerContext(parm);
}

void banterServer::DeleteContext(svrContextBase* context) {
    delete context;
}

void banterServer::Update(void* updateArg) {
    // The framework's part: queued context requests (a package's banter context activates here).
    svrMultiContext::Update(updateArg);
    if (Banter_GamePaused()) return;
    // Tried again on each unpaused update until the event server exists and accepts the receiver.
    if (!receiverRegistered) {
        if (evtServer* events = evtServer_Get())
            receiverRegistered = events->SetReceiverRegistered(&receiver, true);
    }
    const float dt = Banter_GameTimeStep();
    // Order matters: the old facts are released before new ones are built, and the triggers are
    // resolved after the builds so that they are scored against this update's facts.
    FactSet_ReleaseAll();
    Banter_BuildGlobalFacts(dt);
    FactStore_Tick(dt);
    Banter_BuildWorldFacts();
    Banter_UpdateTrackedCreatures();
    Banter_UpdateEventMonitors(dt);
    Banter_ResolvePendingTriggers();
    Banter_RunPickupUpgrade();

    const bool player = Banter_PlayerExists();
    // The flag is taken before the player test, so a press without a player is used up instead of
    // skipping something later.
    const bool skip = Banter_TakeSkipInput() && player;
    BanterSlotSummary slots;
    const BanterConversationHooks& conversations = BanterConversations();
    if (conversations.updateSlots == nullptr)
        BanterSeam(eBanterSeam::kConversations);
    else
        conversations.updateSlots(dt, skip, &slots);
    idleTime = slots.anyActive ? 0.0f : idleTime + dt;
    if (player) {
        // At most one of the two prompts shows, and the text accompanies either. Going from
        // offered to disabled removes the first, adds the second and leaves the text alone,
        // because its now and before are both true.
        const bool offered = slots.offered;
        const bool disabled = !offered && slots.disabled;
        Banter_UpdateSkipPrompt(StringHash64NoCase("TEMP_SKIP_INTERACT"), offered, skipOfferedLast);
        Banter_UpdateSkipPrompt(StringHash64NoCase("TEMP_SKIP_INTERACT_DISABLED"), disabled,
                                skipDisabledLast);
        Banter_UpdateSkipPrompt(StringHash64NoCase("TEMP_SKIP_INTERACT_TEXT"), offered || disabled,
                                skipOfferedLast || skipDisabledLast);
        // Stored after the three calls, which compare against the previous update.
        skipOfferedLast = offered;
        skipDisabledLast = disabled;
        skipArmedLast = slots.armed;
    }
    criticalRunning = slots.critical;

    if (conversations.queueTick == nullptr)
        BanterSeam(eBanterSeam::kConversations);
    else
        conversations.queueTick(dt);
}

banterServer* BanterServer_Create() {
    if (g_server != nullptr) return g_server;
    auto* server = new (std::nothrow) banterServer;
    if (server == nullptr) return nullptr;
    server->Register();
    g_server = server;
    return server;
}

banterServer* BanterServer_Get() {
    return g_server;
}

void Banter_FindCandidates(banterServer* server, BanterResolveStats* stats, uint64_t conceptHash,
                           uint64_t target, uint64_t source, bool critical, bool partyMatch,
                           bool observerSearch) {
    // One stats object runs through all banks, so a better score in a later bank empties the
    // candidates of earlier ones.
    ForEachActiveContext(server, [&](banterServerContext* context) {
        for (int32_t b = 0; b < context->bankCount; ++b) {
            const BanterRuleSet* set = context->banks[b].Find(conceptHash);
            if (set == nullptr) continue;
            BanterResolver resolver(set, target, source, critical, partyMatch, observerSearch);
            resolver.ResolveRuleSet(stats);
        }
    });
}

const BanterRule* Banter_ResolveTrigger(banterServer* server, uint64_t conceptHash, uint64_t target,
                                        uint64_t source, const ConversationCallbackRef& play,
                                        const ConversationCallbackRef& finish, bool critical,
                                        bool deferredCallback, bool partyMatch, float delay) {
    if (server == nullptr || !Banter_PlayerExists()) return nullptr;
    // A critical trigger passes even while banter is switched off.
    if (server->enabled == 0 && !critical) return nullptr;
    BanterResolveStats stats;
    Banter_FindCandidates(server, &stats, conceptHash, target, source, critical, partyMatch, true);
    if (stats.count <= 0) return nullptr;
    // A draw of 0.5 over 3 candidates gives 1.5, cut to index 1.
    int32_t i = static_cast<int32_t>(static_cast<float>(stats.count) * Ranmar_Uniform());
    // A draw rounding up to 1.0 must not pick past the list.
    if (i >= stats.count) i = stats.count - 1;
    const BanterCombinedCriteriaList* candidate = stats.candidates[i];
    if (candidate == nullptr || candidate->rule == nullptr) return nullptr;
    BanterRequest request;
    request.finish = finish;
    request.play = play;
    request.observer = stats.observers[i];
    request.target = target;
    request.source = source;
    request.critical = critical ? 1 : 0;
    request.deferredCallback = deferredCallback ? 1 : 0;
    const BanterConversationHooks& conversations = BanterConversations();
    // A critical rule bypasses the queue, so its delay is not used; a queued one carries its
    // Count() and delay but not partyMatch.
    if (critical) {
        if (conversations.start == nullptr)
            BanterSeam(eBanterSeam::kConversations);
        else
            conversations.start(candidate->rule, request, partyMatch);
    } else {
        if (conversations.queueAdd == nullptr)
            BanterSeam(eBanterSeam::kConversations);
        else
            conversations.queueAdd(candidate->rule, request, candidate->Count(), delay);
    }
    // Returned even when the hook is missing, so a non-null rule means chosen, not playing.
    return candidate->rule;
}

bool Banter_HasRules(banterServer* server, uint64_t conceptHash) {
    BanterResolveStats stats;
    // More than a lookup of the concept: the rules are resolved with target and source 0 and no
    // observer search, so the answer can change with the facts.
    Banter_FindCandidates(server, &stats, conceptHash, 0, 0, false, true, false);
    return stats.count > 0;
}

void Banter_SetEnabled(banterServer* server, bool enabled) {
    if (server != nullptr) server->enabled = enabled ? 1 : 0;
}

void Banter_InterruptAll(banterServer*) {
    const BanterConversationHooks& conversations = BanterConversations();
    if (conversations.interruptAll == nullptr)
        BanterSeam(eBanterSeam::kConversations);
    else
        conversations.interruptAll();
}

void Banter_InterruptSpeaker(banterServer*, const SpeakerRef& speaker) {
    const BanterConversationHooks& conversations = BanterConversations();
    if (conversations.interruptSpeaker == nullptr)
        BanterSeam(eBanterSeam::kConversations);
    else
        conversations.interruptSpeaker(speaker);
}

void Banter_InterruptGameObject(banterServer* server, uint64_t packedObjectId) {
    // Object ids and controller handles share one field of SpeakerRef; the kind tells them apart.
    Banter_InterruptSpeaker(server, SpeakerRef{packedObjectId, kSpeakerObject, 0});
}

void Banter_InterruptCreature(banterServer* server, uint64_t controllerHandle) {
    Banter_InterruptSpeaker(server, SpeakerRef{controllerHandle, kSpeakerCreature, 0});
}

void Banter_StopConversationsOfPackage(banterServer*, const wadContext* package) {
    const BanterConversationHooks& conversations = BanterConversations();
    if (conversations.stopPackage == nullptr)
        BanterSeam(eBanterSeam::kConversations);
    else
        conversations.stopPackage(package);
}

void Banter_ClearMemory() {
    FactStore_GetList().Clear();
}

void Banter_UpdateSkipPrompt(uint64_t name, bool now, bool before) {
    // Acts on a change alone, so an entry is not added again on each update.
    if (now == before) return;
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.markerAddEntry == nullptr || hooks.markerRemoveEntries == nullptr) {
        BanterSeam(eBanterSeam::kMarkers);
        return;
    }
    static const uint64_t skip = StringHash64NoCase("TEMP_SKIP_INTERACT");
    if (now)
        hooks.markerAddEntry(name, 0, name == skip ? kBanterSkipPromptButton : kBanterNoButtonOverride);
    else
        hooks.markerRemoveEntries(name, 1);
}

float Banter_IdleTime() {
    return g_server != nullptr ? g_server->idleTime : 0.0f;
}

bool Banter_CriticalRunning() {
    return g_server != nullptr && g_server->criticalRunning;
}

bool Banter_TakeSkipInput() {
    // Reading clears the flag: a second call before the next press answers false.
    const bool taken = g_skipInput;
    g_skipInput = false;
    return taken;
}

void Banter_SetSkipInput() {
    g_skipInput = true;
}

BanterRuleTotals Banter_RuleTotals(const banterServer* server) {
    // Contexts that are not active are left out, so the totals can be lower than what has been
    // loaded.
    BanterRuleTotals totals;
    ForEachActiveContext(server, [&](banterServerContext* context) {
        ++totals.contexts;
        totals.banks += context->bankCount;
        totals.concepts += context->conceptCount;
        totals.rules += context->ruleCount;
    });
    return totals;
}
