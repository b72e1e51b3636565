/*
 * Ends collision contexts and servers through a pointer: null is ignored, the destructor runs
 * first, and the flags then decide whether the memory is freed.
 */
#include "gameobjects/server/two_list_context.h"

#include "core/memory/global_operators.h"
#include "gameobjects/go_class_pool.h"

namespace {
// The in-place bit wins: with both bits set, nothing is freed.
bool FreesMemory(uint32_t flags) {
    return (flags & kGoDestroyFree) != 0 && (flags & kGoDestroyInPlace) == 0;
}
} // namespace

void collision::Context::Destroy(Context* context, uint32_t flags) {
    if (context == nullptr) return;
    context->~Context();
    if (FreesMemory(flags)) Mem_GlobalFree(context);
}

void collision::Server::Destroy(Server* server, uint32_t flags) {
    if (server == nullptr) return;
    server->~Server();
    if (FreesMemory(flags)) Mem_GlobalFree(server);
}
