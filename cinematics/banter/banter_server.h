// The banter server (server 23): packages bring rule chunks into their banter contexts (eight
// banks each, concepts filed once per bank); once a frame the update rebuilds the facts,
// resolves the pending triggers against the rules of every active context, runs the
// conversation slots (the conversation half's hooks) and shows the skip prompt. Main thread.
//
//   banterServer* server = BanterServer_Create();               // server creation, kind 22
//   svrClient* context = server->Create(&contextParm, nullptr);  // a package's banter context
//   server->PushContext(context); server->CreateClientParm(header, ruleChunk);
//   server->Update(nullptr);                                     // the frame's banter update
#pragma once

#include "cinematics/banter/banter_resolver.h"
#include "cinematics/banter/banter_rules.h"
#include "cinematics/banter/banter_triggers.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/server/evt_server.h"

#include <cstddef>
#include <cstdint>

class wadContext;

constexpr int32_t kBanterServerId = 23;
/// The kind of a rule-chunk record (its type word 0x00010017).
constexpr uint8_t kBanterRuleChunkKind = 1;
/// "EVT_Advance_Press": the skip button.
constexpr int32_t kBanterSkipEvent = 234;
constexpr int32_t kBanterSkipPromptButton = 6;
constexpr int32_t kBanterNoButtonOverride = 32;

/// One package's banks. Its rule blocks are its own, outside every heap, and go with it.
class banterServerContext final : public svrContext<svrListContainer> {
public:
    explicit banterServerContext(const svrMultiClientParm* contextParm);
    ~banterServerContext() override;

    /// A rule chunk loads into the next bank; answers no parm (rules are no clients).
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    svrClientList* CreateClient(const svrClientParm*, void*) override { return nullptr; }
    void DestroyClient(svrClientList*) override {}

    /// Loads one rule chunk (the record with its 12-byte header) into the next bank; false
    /// (logged with the package's name) when the chunk is refused or the eight banks are taken.
    bool LoadRuleChunk(const void* chunk, size_t size, const char* packageName);
    /// Whether the address lies in one of the context's rule blocks.
    bool OwnsAddress(const void* address) const;

    BanterRuleBank banks[kBanterBanksPerContext];
    int32_t bankCount = 0;
    wadContext* package = nullptr;
    uint32_t conceptCount = 0;
    uint32_t ruleCount = 0;

private:
    void* blocks_ = nullptr; // the rule blocks, chained
};

class BanterEvtReceiver final : public evtReceiver {
public:
    svrContextBase* OwnerContext() override { return nullptr; }
    /// 234 sets the skip-input flag unless the game is paused; never consumed.
    void Receive(const bhvrEvent& event) override;
};

class banterServer final : public svrMultiContext {
public:
    banterServer();
    ~banterServer() override;

    void Update(void* updateArg) override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;

    float idleTime = 0.0f;
    bool skipOfferedLast = false;
    bool skipDisabledLast = false;
    bool skipArmedLast = false;
    bool criticalRunning = false;
    uint8_t enabled = 1;
    BanterEvtReceiver receiver;
    bool receiverRegistered = false;
};

/// The server made by server creation; registers itself.
banterServer* BanterServer_Create();
/// The server in the server table, or null.
banterServer* BanterServer_Get();

// Resolution.
/// Fills the stats from the rule sets of the concept in every active context, in order.
void Banter_FindCandidates(banterServer* server, BanterResolveStats* stats, uint64_t conceptHash,
                           uint64_t target, uint64_t source, bool critical, bool partyMatch,
                           bool observerSearch);
/// The chosen rule (started when critical, else queued), or null when no line results.
const BanterRule* Banter_ResolveTrigger(banterServer* server, uint64_t conceptHash, uint64_t target,
                                        uint64_t source, const ConversationCallbackRef& play,
                                        const ConversationCallbackRef& finish, bool critical,
                                        bool deferredCallback, bool partyMatch, float delay);
bool Banter_HasRules(banterServer* server, uint64_t conceptHash);
void Banter_SetEnabled(banterServer* server, bool enabled);

// Stopping banter (the slot and queue halves are the conversation hooks').
void Banter_InterruptAll(banterServer* server);
void Banter_InterruptSpeaker(banterServer* server, const SpeakerRef& speaker);
void Banter_InterruptGameObject(banterServer* server, uint64_t packedObjectId);
void Banter_InterruptCreature(banterServer* server, uint64_t controllerHandle);
void Banter_StopConversationsOfPackage(banterServer* server, const wadContext* package);
/// Empties the banter memory.
void Banter_ClearMemory();

/// The skip prompt's entries on the hero's marker element.
void Banter_UpdateSkipPrompt(uint64_t name, bool now, bool before);
/// Seconds since a conversation last ran (0 without a server).
float Banter_IdleTime();
bool Banter_CriticalRunning();
/// Takes the skip-input flag.
bool Banter_TakeSkipInput();
void Banter_SetSkipInput();

/// Banks, concepts and rules of every active context (the run report).
struct BanterRuleTotals {
    int32_t contexts = 0;
    int32_t banks = 0;
    uint32_t concepts = 0;
    uint32_t rules = 0;
};
BanterRuleTotals Banter_RuleTotals(const banterServer* server);
