#include "framework/server/svr_globals.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "framework/containers/chunked_stack.h"
#include "framework/server/svr_server_base.h"

svrServerBase* svrServerTable[kSvrServerTableSize] = {};
int32_t svrImmediateDepth = 0;
uint8_t svrHaltPausable = 0;
uint8_t svrActivatingPackage = 0;

namespace {

svrParmPoolSet* g_parmPoolStack[kSvrParmPoolStackDepth] = {};
int32_t g_parmPoolTop = -1;
int32_t g_parmPoolRefused = 0; // refused pushes, so that their pops stay balanced
svrPackageAllocatorHook g_packageAllocatorHook = nullptr;

} // namespace

void svrClearServerTable() {
    for (svrServerBase*& entry : svrServerTable) entry = nullptr;
}

void svrQueueActivate(svrClient* object) {
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->QueueActivate(object);
}

void svrQueueDeactivate(svrClient* object) {
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->QueueDeactivate(object);
}

void svrQueueDestroy(svrClient* object) {
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->QueueDestroy(object);
}

uint8_t svrCancelRequest(svrClient* object) {
    svrServerBase* server = svrGetServer(object->ServerId());
    return server != nullptr ? server->CancelRequest(object) : 0;
}

void svrEnterImmediateScope() {
    ++svrImmediateDepth;
}

void svrLeaveImmediateScope() {
    TB_ASSERT(svrImmediateDepth > 0, "svrLeaveImmediateScope without a scope");
    --svrImmediateDepth;
}

bool svrPushParmPool(svrParmPoolSet* set) {
    if (g_parmPoolTop + 1 >= kSvrParmPoolStackDepth) {
        tb::DebugPrintf("svrPushParmPool: the stack of %d pool sets is full\n", kSvrParmPoolStackDepth);
        TB_ASSERT(false, "parm pool stack full");
        ++g_parmPoolRefused;
        return false;
    }
    g_parmPoolStack[++g_parmPoolTop] = set;
    return true;
}

void svrPopParmPool() {
    if (g_parmPoolRefused > 0) {
        --g_parmPoolRefused;
        return;
    }
    if (g_parmPoolTop >= 0) g_parmPoolStack[g_parmPoolTop--] = nullptr;
}

void svrResetParmPools() {
    g_parmPoolRefused = 0;
    while (g_parmPoolTop >= 0) g_parmPoolStack[g_parmPoolTop--] = nullptr;
}

svrParmPoolSet* svrCurrentParmPool() {
    return g_parmPoolTop >= 0 ? g_parmPoolStack[g_parmPoolTop] : nullptr;
}

void svrSetPackageAllocatorHook(svrPackageAllocatorHook hook) {
    g_packageAllocatorHook = hook;
}

tb::AllocatorInterface* svrPackageChunkAllocator(svrContextBase* package) {
    if (g_packageAllocatorHook != nullptr) {
        if (tb::AllocatorInterface* allocator = g_packageAllocatorHook(package)) return allocator;
    }
    return HeapChunkAllocator::Get();
}
