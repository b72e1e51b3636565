// Attachment sets: AttachmentList::Create of a 4-entry set (each entry's package, its template
// looked up by name, its spawn pool checked, an object acquired, the attachment made and linked)
// and the list destroyed again with the objects back in their pools, beside acquiring and
// releasing the same 4 pooled objects alone with their templates found in advance. The weapon
// classes, not built yet, stand in as a pooled class. No library spawns pooled objects from
// package templates, so the row stands against that floor. The package (4 templates with 8
// objects reserved each) is written and loaded once.
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "core/text/hash_id_tree.h"
#include "filesystem/mount.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_package_hooks.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/external_file_loader.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "testsupport/hash_id_nodes.h"
#include "tools/wad_writer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both benchmark rows go through Setup, which builds one shared World on first use and keeps it
// for the rest of the process. The timed path starts in AttachmentList::Create, reaches the create
// hook installed by Setup and makes a PooledAttachment there. Destroying that attachment releases
// its game object, so each iteration must undo its work before the next begins. The floor row
// takes objects from the same spawn pools through the template pointers kept in World.
constexpr int32_t kEntries = 4;
constexpr int32_t kReserved = 8;
constexpr int32_t kObjectPool = 7;
constexpr const char* kTemplates[kEntries] = {"TPL_Sword", "TPL_Shield", "TPL_Axe", "TPL_Bow"};

// Only the last field varies, so a caller's n alone keeps guids apart: 0x100 and 0x101 for the two
// contexts, 0x980 to 0x983 for the templates.
tools::WadGuid G(uint32_t n) {
    return tools::MakeGuid(0x5D3A0000, 0x1111, 0x2222, n);
}

// The record is one flagged word, six zero words and four zero words for each of the
// kGoContextParents parents, so its size follows that constant.
tools::ByteVector ContextRecord() {
    tools::ByteVector bytes;
    tools::Put32(&bytes, 0x80000001u);
    for (int i = 0; i < 6; ++i) tools::Put32(&bytes, 0);
    for (int i = 0; i < kGoContextParents * 4; ++i) tools::Put32(&bytes, 0);
    return bytes;
}

// The first word is 0x00010001. The resize counts the total, so 60 zero bytes follow those four.
tools::ByteVector TemplateRecord() {
    tools::ByteVector bytes;
    tools::Put32(&bytes, 1u | (1u << 16));
    bytes.resize(64, 0);
    return bytes;
}

// Set by Setup before the create hook is installed, because the class's operator new and delete
// draw on it without passing a pool.
MemPool* g_attachmentPool = nullptr;

/// The weapon classes' stand-in: a pooled class, as theirs are, that gives its object back to
/// its spawn pool when it goes.
class PooledAttachment final : public attachment::tAttachment {
public:
    using tAttachment::tAttachment;
    ~PooledAttachment() override {
        if (object != nullptr) goGameObject_Release(object);
    }
    // The requested size can be ignored: the pool's blocks are sized for PooledAttachment, and the
    // class is final, so no larger derived object can arrive here.
    static void* operator new(size_t) { return Mem_PoolAlloc(g_attachmentPool); }
    static void operator delete(void* block) { Mem_PoolFree(g_attachmentPool, block); }
};

// Held as a static, so the directory goes at normal process exit. The error_code overload keeps a
// failed removal from throwing out of the destructor.
struct RemovedAtExit {
    std::string root;
    ~RemovedAtExit() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// The set is built from pointers into hands, so hands gets its full size at once and must not grow
// afterwards. The record lives here too, since owner is constructed from its address.
struct World {
    wadContext* package = nullptr;
    const svrClientParm* templates[kEntries] = {};
    std::vector<dc::tAttachments_tHand> hands = std::vector<dc::tAttachments_tHand>(kEntries);
    std::vector<dc::tAttachments_tHand*> handPointers;
    dc::tAttachments set{};
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> owner;
    alignas(goSoldier) unsigned char soldierBytes[sizeof(goSoldier)];
    goSoldier* soldier = nullptr;
    std::unique_ptr<attachment::AttachmentSystem> system;
};

// Memory, the file system over a temporary root, the package and game-object servers, the
// package loaded with its pools reserved, and a soldier with an attachment system.
World& Setup() {
    // The static initialiser runs once, whichever row comes first. World is held by a plain
    // pointer that is never deleted, so its members are not torn down at exit after the servers
    // they relied on.
    static World* world = [] {
        Mem_Startup();
        testsupport::StartHashIdNodePool();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/wyrm-bench-attachments-XXXXXX";
        static RemovedAtExit removal{mkdtemp(pattern)};
        const std::string root = removal.root;
        std::filesystem::create_directories(root + "/exec/wad/PC_LE");
        {
            ScopedHeap outside(nullptr);
            tools::WadWriter w;
            const std::string chunk = "WAD_Bench";
            w.BeginScope(chunk, 1u << 20, 64);
            w.BeginChildren();
            w.WadParm(chunk, tools::MakeGuid(0x1000, 1, 2, 3), 0, 120, {{1, 2, 0, 32}, {1, 1, 32, 32}});
            w.ClientParm("CXT_Bench", G(0x100), ContextRecord()).EndChildren();
            w.BeginContext(chunk);
            uint32_t guid = 0x980;
            for (const char* name : kTemplates) w.ClientParm(name, G(guid++), TemplateRecord());
            w.BeginChildren().ClientParm("ROOT_Bench", G(0x101), ContextRecord());
            w.EndChildren();
            w.EndScope();
            if (!w.Save(root + "/exec/wad/PC_LE/Bench.wad")) std::abort();
        }
        setenv("PUB_PATH", root.c_str(), 1);
        sysStartFileSystem();
        NameRegistry_CreatePermanent();
        // Static, because the server must outlive this lambda: the floor row fetches it later
        // through wadServer_Get.
        static wadServer wads;
        wads.Register();
        wads.ClearBusy();
        if (!ExternalFileLoader_Init()) std::abort();
        goGameObject_InstallPackageHooks();
        static goServer objects;
        objects.Register();
        ExternalFileLoader_SetPendingWadId(kObjectPool);

        auto* made = new World;
        if (!ExternalFileLoader_Load("Bench", kWadLoadSync)) std::abort();
        made->package = ExternalFileLoader_GetPublishedContext();
        if (made->package == nullptr) std::abort();
        // The package stays current while its clients are created and the pools reserved; the pop
        // after the loop balances this push.
        wads.PushContext(made->package);
        wadContext::CreateClientsFromGuid(made->package, nullptr, nullptr);
        for (int32_t i = 0; i < kEntries; ++i) {
            made->templates[i] =
                static_cast<const svrClientParm*>(wadContext::LookupByName(made->package, kTemplates[i]));
            // The null test comes first, so a missing template never reaches the reservation.
            // Anything short of all eight objects aborts, since a partly filled pool would change
            // what is timed.
            if (made->templates[i] == nullptr ||
                goSpawnPool_Reserve(goSpawnPoolSet_Of(made->package, true), made->templates[i], kReserved) !=
                    kReserved)
                std::abort();
        }
        wads.PopContext();

        for (int32_t i = 0; i < kEntries; ++i) {
            dc::tAttachments_tHand& hand = made->hands[size_t(i)];
            hand = dc::tAttachments_tHand{};
            hand.GOName = kTemplates[i];
            hand.Type = 1;
            hand.Heap = 1026;
            hand.AttachName = uint64_t(100 + i);
            made->handPointers.push_back(&hand);
        }
        // Called after the loop, once handPointers has stopped growing: an earlier data() pointer
        // could be left dangling by a push_back.
        made->set.List.Set(made->handPointers.data(), uint32_t(kEntries));

        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        made->owner.reset(
            new goGameObject(reinterpret_cast<const svrClientParm*>(&made->record), nullptr, nullptr));
        // Placement new into World's raw storage, possible only now that owner exists. The soldier
        // and the attachment system then point at each other, so the soldier must come first.
        made->soldier = new (made->soldierBytes) goSoldier(made->owner.get(), nullptr);
        made->system = std::make_unique<attachment::AttachmentSystem>(made->soldier);
        made->soldier->attachmentSystem = made->system.get();

        // Static, so the resolver below can return it without a capture. It ignores its arguments,
        // and every entry resolves to this one package.
        static wadContext* s_package = made->package;
        goAttachmentSet_SetSpawnWadResolver([](int32_t, const void*, wadContext*) { return s_package; });
        // Eight blocks are requested where one list needs four, which leaves room for a second
        // set.
        g_attachmentPool = Mem_CreatePool(Mem_GetCurrentHeap(), sizeof(PooledAttachment), 2 * kEntries, 8,
                                          alignof(PooledAttachment), 0, 0);
        if (g_attachmentPool == nullptr) std::abort();
        goWeaponSeamHooks weapons{};
        weapons.create = [](attachment::eKind kind, attachment::AttachmentSystem* system,
                            const dc::tAttachments* set, const dc::tAttachments_tHand* entry,
                            goGameObject* object, int32_t variant) -> attachment::tAttachment* {
            return new PooledAttachment(kind, system, set, entry, object, variant);
        };
        goWeaponSeams_Install(&weapons);
        return made;
    }();
    return *world;
}

void Create_Ours(benchmark::State& state) {
    World& world = Setup();
    // The list is built in aligned stack bytes, so no heap allocation for the list itself enters
    // the row; the explicit destructor call after the loop is its counterpart.
    alignas(AttachmentList) unsigned char bytes[sizeof(AttachmentList)];
    auto* list = ::new (bytes) AttachmentList;
    for (auto _ : state) {
        if (!list->Create(world.soldier, &world.set, false)) {
            state.SkipWithError("a set entry made nothing");
            break;
        }
        // Destruction is timed as well, and it is needed: two lists left standing would take all
        // eight attachment blocks.
        list->Destroy(false);
    }
    list->~AttachmentList();
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void Create_Floor(benchmark::State& state) {
    World& world = Setup();
    wadServer* wads = wadServer_Get();
    goGameObject* objects[kEntries];
    for (auto _ : state) {
        // The package is current for the acquisitions, as a spawn needs it.
        wads->PushContext(world.package);
        // Indexing the stored templates leaves the name lookup out of the floor.
        for (int32_t i = 0; i < kEntries; ++i) objects[i] = goGameObject_AcquireFromPool(world.templates[i]);
        wads->PopContext();
        benchmark::DoNotOptimize(objects);
        for (goGameObject* object : objects) {
            if (object == nullptr) {
                state.SkipWithError("a pool was empty");
                return;
            }
            // The same call PooledAttachment's destructor makes, so both rows pay for returning
            // the objects.
            goGameObject_Release(object);
        }
    }
    // Counted per entry as in the other row, so 1,000 iterations report 4,000 items in either.
    state.SetItemsProcessed(state.iterations() * kEntries);
}

} // namespace

BENCHMARK(Create_Ours)->Name("AttachmentListCreate4/ours:attachment-list");
BENCHMARK(Create_Floor)->Name("AttachmentListCreate4/floor:acquire_and_release_4_pooled");
