#include "framework/server/svr_client_iterator.h"

#include "framework/server/svr_context.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"

svrClientIterator::svrClientIterator(int32_t serverId, const svrContextBase* package, int32_t kind,
                                     bool withInactiveContexts)
    : package_(package), kind_(kind), arrays_(withInactiveContexts ? 2 : 1) {
    if (serverId >= 0)
        server_ = dynamic_cast<svrMultiContext*>(svrGetServer(static_cast<uint32_t>(serverId)));
}

bool svrClientIterator::EnterNextContext() {
    if (server_ == nullptr) return false;
    while (array_ < arrays_) {
        const svrContextArray& contexts = array_ == 0 ? server_->activeContexts : server_->inactiveContexts;
        if (++contextIndex_ < contexts.count) {
            svrContextBase* context = contexts.entries[contextIndex_];
            if (context == nullptr || (package_ != nullptr && context->ownerPackage != package_)) continue;
            context_ = context;
            inInactiveList_ = false;
            cursor_ = svrClientCursor{};
            return true;
        }
        ++array_;
        contextIndex_ = -1;
    }
    return false;
}

svrClientList* svrClientIterator::Next() {
    for (;;) {
        if (context_ == nullptr && !EnterNextContext()) return nullptr;
        svrClientList* client = inInactiveList_ ? svrContainer_Step(context_->inactive, cursor_)
                                                : context_->NextStoredClient(&cursor_);
        if (client == nullptr) {
            if (inInactiveList_) {
                context_ = nullptr;
            } else {
                inInactiveList_ = true;
                cursor_ = svrClientCursor{};
            }
            continue;
        }
        if (kind_ < 0 || client->Kind() == kind_) return client;
    }
}
