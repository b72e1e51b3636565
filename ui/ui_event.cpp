/*
 * Posts UI events to the machines of the active packages and manages how those machines are
 * created, listed and destroyed. A post is counted, shown to the observer, then delivered package
 * by package along each machine list. The depth in g_posts ties this to teardown: at zero
 * UI_DestroyMachines destroys at once, above zero it clears the list nodes and queues the machines
 * until the outermost post ends. The prompt button and counter 313 remember their last value, so
 * setting the same value again posts nothing.
 */
#include "ui/ui_event.h"

#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_server_base.h"
#include "resources/wad_context.h"
#include "ui/ui_context.h"
#include "ui/ui_neighbours.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

struct Broadcasts {
    // Number of posts running inside one another. UI_DestroyMachines reads it to choose between
    // destroying and queueing.
    int32_t depth = 0;
    uint64_t posted = 0;
    uint32_t lowCounts[512] = {};    // ids 0-511
    uint32_t engineCounts[256] = {}; // ids 10000-10255
    void (*observer)(const UIScriptEvent&) = nullptr;
    // Machines that left during a post, destroyed when the outermost post ends.
    static constexpr int32_t kDeferredCapacity = 256;
    // A queued machine is already inactive and its list node is cleared, so this array is what
    // FinishDeferred uses to find it.
    svrClient* deferred[kDeferredCapacity] = {};
    int32_t deferredCount = 0;
    // Packages whose lists hold nodes of machines that left.
    wadContext* emptied[32] = {};
    int32_t emptiedCount = 0;
    // Stays set once the message is out, so a full queue is logged a single time.
    bool loggedFull = false;
};
Broadcasts g_posts;

int32_t g_counter313 = -1;
int32_t g_promptButton = -1;

PooledListHead* Machines(wadContext* package) {
    return UI_List(package, eUiList::kMachines);
}

// Works for both routes: a machine queued during a post was deactivated then, so the active test
// keeps it from being deactivated twice.
void DestroyNow(svrClient* machine) {
    svrServerBase* server = svrGetServer(machine->ServerId());
    if (server == nullptr) return;
    if (machine->IsActive()) (void)server->Deactivate(machine);
    (void)server->Destroy(machine);
}

/// Machines that left during the post go now; their nodes leave their lists.
void FinishDeferred() {
    for (int32_t i = 0; i < g_posts.deferredCount; ++i) DestroyNow(g_posts.deferred[i]);
    g_posts.deferredCount = 0;
    // Only cleared nodes are unlinked. A machine appended to the same package while the post ran
    // has a value in its node and stays listed.
    for (int32_t i = 0; i < g_posts.emptiedCount; ++i) {
        PooledListHead* head = Machines(g_posts.emptied[i]);
        if (head == nullptr) continue;
        for (PooledListNode* node = head->next; node != head;) {
            // Read before the unlink, because the node's own links cannot be relied on afterwards.
            PooledListNode* next = node->next;
            if (node->value == nullptr) PooledList::Unlink(head, node);
            node = next;
        }
    }
    g_posts.emptiedCount = 0;
}

// The total takes any id; the two tables cover their ranges only. For example 313 goes to
// lowCounts[313] and 10054 to engineCounts[54], while 600 raises just the total and
// UIEvents_PostedCountOf(600) gives 0.
void Count(int32_t id) {
    ++g_posts.posted;
    if (id >= 0 && id < int32_t(std::size(g_posts.lowCounts))) ++g_posts.lowCounts[id];
    if (id >= 10000 && id < 10000 + int32_t(std::size(g_posts.engineCounts)))
        ++g_posts.engineCounts[id - 10000];
}

} // namespace

void BhvrBroadcastEvent(const UIScriptEvent& event) {
    // Counting and observing come before the server lookup, so a post with no package server to
    // receive it is still reported.
    Count(event.id);
    if (g_posts.observer != nullptr) g_posts.observer(event);
    svrServerBase* wads = svrGetServer(kWadServerId);
    if (wads == nullptr) return;
    auto* multi = static_cast<svrMultiContext*>(wads);
    // Raised before the first receiver runs, so that a teardown started by a receiver queues its
    // machines instead of freeing nodes under this walk.
    ++g_posts.depth;
    // The count is read again each turn: a receiver may connect or drop packages.
    for (int32_t i = 0; i < multi->activeContexts.count; ++i) {
        auto* package = static_cast<wadContext*>(multi->activeContexts.entries[i]);
        // Tested when the walk reaches the package, so one that an earlier receiver marked for
        // unloading gets nothing from this post.
        if ((package->wadFlags & kWadFlagUnloadRequested) != 0) continue;
        PooledListHead* head = Machines(package);
        if (head == nullptr || head->next == head) continue;
        svrServerBase* own = svrGetServer(package->ServerId());
        if (own != nullptr) own->PushContext(package);
        // The next node is read after the receiver returns: a machine that left keeps its node
        // (value cleared) until the outermost post ends, so the walk never stands on freed memory.
        for (PooledListNode* node = head->next; node != head; node = node->next) {
            auto* machine = static_cast<svrClient*>(node->value);
            if (machine != nullptr) UiDo(UiNeighbours().deliver, eUiSeam::kBehaviourClients, machine, event);
        }
        wads->PopContext();
    }
    // A nested post brings the depth from 2 to 1 and leaves the queue alone, since the outer walk
    // may still stand on a cleared node.
    if (--g_posts.depth == 0) FinishDeferred();
}

void UI_PostEvent(int32_t id, uint64_t w1, uint64_t w2, uint64_t w3) {
    BhvrBroadcastEvent(UIScriptEvent::Make(id, w1, w2, w3));
}

bool UI_InBroadcast() {
    return g_posts.depth > 0;
}

uint64_t UIEvents_PostedCount() {
    return g_posts.posted;
}

uint32_t UIEvents_PostedCountOf(int32_t id) {
    if (id >= 0 && id < int32_t(std::size(g_posts.lowCounts))) return g_posts.lowCounts[id];
    if (id >= 10000 && id < 10000 + int32_t(std::size(g_posts.engineCounts)))
        return g_posts.engineCounts[id - 10000];
    return 0;
}

void UIEvents_ResetCounts() {
    g_posts.posted = 0;
    std::memset(g_posts.lowCounts, 0, sizeof g_posts.lowCounts);
    std::memset(g_posts.engineCounts, 0, sizeof g_posts.engineCounts);
}

void UIEvents_SetObserver(void (*observer)(const UIScriptEvent& event)) {
    g_posts.observer = observer;
}

void (*UIEvents_Observer())(const UIScriptEvent& event) {
    return g_posts.observer;
}

void BhvrEvent_SetCounter313(int32_t value) {
    // The new value is stored before the post, so a receiver that sets the same value again
    // returns here and does not recurse.
    if (value == g_counter313) return;
    g_counter313 = value;
    UI_PostEvent(kUiEvtElementSelect, UiWord(value));
}

// With 3 current, asking for 5 posts (3, 0) and then (5, 1). If prompts are switched off and force
// is false, the request becomes -1 and only (3, 0) is posted.
void UI_SetPromptButton(int32_t prompt, bool force) {
    if (!force && UiAsk(UiNeighbours().buttonPromptsOff, eUiSeam::kPlayer, false)) prompt = -1;
    if (prompt == g_promptButton) return;
    if (g_promptButton != -1) UI_PostEvent(kUiEvtPromptButton, UiWord(g_promptButton), 0);
    if (prompt != -1) UI_PostEvent(kUiEvtPromptButton, UiWord(prompt), 1);
    g_promptButton = prompt;
}

int32_t UI_CurrentPromptButton() {
    return g_promptButton;
}

// Forgets the prompt without posting, so the next UI_SetPromptButton sends no closing event for
// the old one.
void UI_ResetPromptButton() {
    g_promptButton = -1;
}

void UI_PostLoading(int32_t state) {
    // A state that arrives during a skip is dropped, not kept for later.
    if (UiAsk(UiNeighbours().skipping, eUiSeam::kLuaUi, false)) return;
    UI_PostEvent(kUiEvtLoading, UiWord(state));
}

// Machine lists

bool UI_AppendMachine(wadContext* package, svrClient* machine) {
    PooledListHead* head = Machines(package);
    return head != nullptr && machine != nullptr && PooledList::PushBack(head, machine);
}

int32_t UI_MachineCount(const wadContext* package) {
    PooledListHead* head = UI_List(const_cast<wadContext*>(package), eUiList::kMachines);
    int32_t count = 0;
    if (head == nullptr) return 0;
    for (PooledListNode* node = head->next; node != head; node = node->next)
        if (node->value != nullptr) ++count;
    return count;
}

PooledListNode* UI_NextMachineNode(wadContext* package, PooledListNode* node) {
    PooledListHead* head = Machines(package);
    if (head == nullptr) return nullptr;
    // The list is a ring that ends at its head. The given node must still be linked; a cleared
    // node is a valid starting point during a post.
    for (PooledListNode* n = node != nullptr ? node->next : head->next; n != head; n = n->next)
        if (n->value != nullptr) return n;
    return nullptr;
}

void UI_DestroyMachines(wadContext* package) {
    PooledListHead* head = Machines(package);
    if (head == nullptr) return;
    svrServerBase* own = svrGetServer(package->ServerId());
    if (own != nullptr) own->PushContext(package);
    // Outside a post no broadcast walk can stand on these nodes, so machines and nodes go
    // immediately.
    if (g_posts.depth == 0) {
        for (PooledListNode* node = head->next; node != head; node = node->next)
            if (node->value != nullptr) DestroyNow(static_cast<svrClient*>(node->value));
        PooledList::FreeAll(head);
    } else {
        bool listed = false;
        // A second teardown of the same package within one post must not enter it twice, and it
        // needs no new slot in the emptied table.
        for (int32_t i = 0; i < g_posts.emptiedCount; ++i) listed |= g_posts.emptied[i] == package;
        for (PooledListNode* node = head->next; node != head; node = node->next) {
            auto* machine = static_cast<svrClient*>(node->value);
            if (machine == nullptr) continue;
            if (g_posts.deferredCount == Broadcasts::kDeferredCapacity ||
                (!listed && g_posts.emptiedCount == int32_t(std::size(g_posts.emptied)))) {
                // No room to defer: the machine stays in its list, receiving, until a later teardown.
                if (!g_posts.loggedFull)
                    tb::DebugPrintf(
                        "UI_DestroyMachines: more than %d machines left inside one post; the rest "
                        "stay\n",
                        Broadcasts::kDeferredCapacity);
                g_posts.loggedFull = true;
                continue;
            }
            // Deactivation happens now, while the package is the current context; destruction
            // waits for FinishDeferred.
            if (machine->IsActive()) {
                if (svrServerBase* server = svrGetServer(machine->ServerId()))
                    (void)server->Deactivate(machine);
            }
            g_posts.deferred[g_posts.deferredCount++] = machine;
            node->value = nullptr;
            if (!listed) {
                g_posts.emptied[g_posts.emptiedCount++] = package;
                listed = true;
            }
        }
    }
    if (own != nullptr) own->PopContext();
}

// The package's machines

void UI_SMIRecordName(const char* packageName, char (&out)[64]) {
    // The length is checked first so the offset cannot pass the terminator. For example "abcdefg"
    // gives "SMI_efg".
    const char* rest = packageName != nullptr && std::strlen(packageName) > 4 ? packageName + 4 : "";
    std::snprintf(out, sizeof out, "SMI_%s", rest);
}

svrClient* UI_CreateLuaUIMachine(wadContext* package) {
    if (package == nullptr) return nullptr;
    svrServerBase* own = svrGetServer(package->ServerId());
    if (own != nullptr) own->PushContext(package);
    svrClient* machine = nullptr;
    if (svrContextBase* behaviour = UI_BehaviourComponent(package)) {
        const int32_t kind =
            UiAsk(UiNeighbours().creatorRegistered, eUiSeam::kBehaviourClients, false, "LuaUI") ? 1 : 2;
        machine = UiAsk(UiNeighbours().createLuaUiMachine, eUiSeam::kBehaviourClients,
                        static_cast<svrClient*>(nullptr), behaviour, kind);
        if (machine != nullptr) {
            // Listed before it is activated, so a post made during activation can reach it. If the
            // append fails, the machine is still activated and returned.
            if (!UI_AppendMachine(package, machine))
                tb::DebugPrintf("UI_CreateLuaUIMachine: no list node for the machine of '%s'\n",
                                package->ChunkName());
            if (svrServerBase* server = svrGetServer(machine->ServerId())) (void)server->Activate(machine);
        }
    }
    if (own != nullptr) own->PopContext();
    return machine;
}

bool UI_CreateSMIMachines(wadContext* package) {
    // Cleared nodes do not count, so a package torn down inside a running post may get new
    // machines before its old nodes are unlinked.
    if (package == nullptr || UI_MachineCount(package) != 0) return false;
    char name[64];
    UI_SMIRecordName(package->ChunkName(), name);
    return UI_CreateMachines(package, name) == 0;
}
