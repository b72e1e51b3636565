// The framework's process-wide state: the server table, the immediate scope counter, the pause
// flags read by every update, the parm pool stack and the package-allocator seam. Main thread,
// unless a line says otherwise.
#pragma once

#include <cstdint>

class svrServerBase;
class svrContextBase;
struct svrClient;
struct MemPool;

namespace tb {
class AllocatorInterface;
}

/// Ids 0 to 24; 0 and 24 are never assigned.
constexpr int kSvrServerTableSize = 25;
constexpr uint8_t kSvrFirstServerId = 1;
constexpr uint8_t kSvrLastServerId = 23;
/// The package server's id: the framework reads its current context.
constexpr uint8_t kSvrWadServerId = 22;

/// One server pointer per server id; each server enters itself with Register.
extern svrServerBase* svrServerTable[kSvrServerTableSize];
/// The server of an id, or null (also for ids outside the table). Inline: every queued request
/// and client activation looks its server up.
inline svrServerBase* svrGetServer(uint32_t serverId) {
    return serverId < static_cast<uint32_t>(kSvrServerTableSize) ? svrServerTable[serverId] : nullptr;
}
/// Empties every entry (start-up, and tests).
void svrClearServerTable();

/// Shortcuts for callers that hold an object rather than its server: the server of the
/// object's id queues (or cancels) the request. Any thread; nothing happens without a server.
void svrQueueActivate(svrClient* object);
void svrQueueDeactivate(svrClient* object);
void svrQueueDestroy(svrClient* object);
/// The kind that was pending, 0 without a server.
uint8_t svrCancelRequest(svrClient* object);

/// Above 0: life-cycle requests run at once instead of being queued.
extern int32_t svrImmediateDepth;
void svrEnterImmediateScope();
void svrLeaveImmediateScope();

/// Opens an immediate scope for a C++ scope.
class svrImmediateScope {
public:
    svrImmediateScope() { svrEnterImmediateScope(); }
    ~svrImmediateScope() { svrLeaveImmediateScope(); }
    svrImmediateScope(const svrImmediateScope&) = delete;
    svrImmediateScope& operator=(const svrImmediateScope&) = delete;
};

/// Set while pausable work is halted: updates skip every pausable context.
extern uint8_t svrHaltPausable;
/// 1 while the package server activates a package's component contexts (read by the
/// game-object server).
extern uint8_t svrActivatingPackage;

/// A pool set pushed by a name scope: the 24-byte parm pool serves the small context parms
/// that CreateClientParm makes; the list-node pool belongs to the scope's owner.
struct svrParmPoolSet {
    MemPool* parmPool;
    MemPool* listNodePool;
};
constexpr int kSvrParmPoolStackDepth = 16;
/// False (assert, nothing pushed) when 16 sets are pushed already; the matching pop is absorbed.
bool svrPushParmPool(svrParmPoolSet* set);
void svrPopParmPool();
void svrResetParmPools();
/// The set on top, or null.
svrParmPoolSet* svrCurrentParmPool();

/// The package server's answer to "which allocator serves this package's array-list chunks".
/// Until the package server installs its hook (or when it answers null), the chunks come from
/// the calling thread's current heap.
using svrPackageAllocatorHook = tb::AllocatorInterface* (*)(svrContextBase* package);
void svrSetPackageAllocatorHook(svrPackageAllocatorHook hook);
/// The allocator for the array-list chunks of a context made while `package` is current.
tb::AllocatorInterface* svrPackageChunkAllocator(svrContextBase* package);
