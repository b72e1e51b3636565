// Attachment sets of a creature: attachments made by kind from pooled templates, all or nothing,
// variants, the hand object of a nameless throwable, settling, release by package, definition
// equality, mask sets and the creature's per-frame steps.
#include "gameobjects/creatures/go_attachment_set.h"

#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/tests/attachment_test_support.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_lookup.h"

#include <algorithm>

#include <cstdlib>
#include <set>

namespace {

using namespace gotest;

/// What the doubles of the weapon code saw and answer.
struct Weapons {
    // Holds lines in call order, from the hooks here and from the attachments themselves, which
    // get a pointer to it. The tests compare it to check both what happened and in which order.
    std::vector<std::string> log;
    // Pointers in order of creation, not owned. Nothing removes an entry when its attachment is
    // destroyed, so one may be read just while its list still holds it.
    std::vector<TestAttachment*> made;
    std::set<std::string> refuse; // names attachment_Create answers null for
    std::vector<std::pair<const goGameObject*, bool>> visibility;
    bool ownerVisible = true;
    int jointDrivers = 0;
    std::vector<std::pair<const goGameObject*, float>> driven;

    // A single static instance, because the hooks are plain function pointers without captures.
    // Assigning a fresh Weapons to it replaces the contents but not the address, so pointers to
    // its log stay valid.
    static Weapons& Current() {
        static Weapons weapons;
        return weapons;
    }
    static goWeaponSeamHooks Hooks() {
        goWeaponSeamHooks h{};
        h.create = [](attachment::eKind kind, attachment::AttachmentSystem* system,
                      const dc::tAttachments* set, const dc::tAttachments_tHand* entry, goGameObject* object,
                      int32_t variant) -> attachment::tAttachment* {
            Weapons& w = Current();
            // Pooled objects have no names of their own: they go by the name the entry chose.
            const char* chosen = variant >= 0 ? entry->GONameVariations.Data()[variant] : entry->GOName;
            // No object gives "-", an object with a name gives that name, and a nameless pooled
            // one gives the entry's choice: with variants Axe, Mace, Club and variant 1 the line
            // reads TPL_Mace.
            const std::string name =
                object == nullptr ? "-" : (object->GetName()[0] != '\0' ? object->GetName() : chosen);
            // Refuses before anything is logged or stored, so a refused entry leaves no "make"
            // line; the test of failing entries counts on that.
            if (w.refuse.count(name) != 0) return nullptr;
            auto* attachment = new TestAttachment(kind, system, set, entry, object, variant, &w.log);
            w.made.push_back(attachment);
            w.log.push_back("make " + std::to_string(int(kind)) + " " + name + " " + std::to_string(variant));
            return attachment;
        };
        h.beginRemoval = [](attachment::tAttachment*) { Current().log.push_back("removal"); };
        h.setModelsVisible = [](goGameObject* object, bool visible) {
            Current().visibility.emplace_back(object, visible);
        };
        h.modelVisible = [](const goClient*) { return Current().ownerVisible; };
        h.jointDrivers = [](goGameObject* object, float step) {
            ++Current().jointDrivers;
            Current().driven.emplace_back(object, step);
            // True for the object named "Held" and no other, so the caller's combined answer tells
            // whether that object was reached.
            return std::string(object->GetName()) == "Held";
        };
        return h;
    }
};

template <class Fn> void EachOf(AttachmentList* list, Fn&& fn) {
    for (PtrListIter it = PtrListIter_Init(&list->attachments); PtrListIter_NotEnd(&it);
         PtrListIter_Next(&it))
        fn(static_cast<attachment::tAttachment*>(PtrListIter_Item(&it)));
}

// The order matters: the variant test finds the expected name at index 2 plus the variant, so Axe,
// Mace and Club must stay together from index 2 on.
constexpr const char* kTemplates[] = {"TPL_Sword", "TPL_Shield", "TPL_Axe",
                                      "TPL_Mace",  "TPL_Club",   "TPL_Body"};
constexpr int32_t kHandPool = 43;
// Enough for the tests to take several objects of one template, and small enough for one of them
// to use a pool up on purpose.
constexpr int32_t kReserved = 6;

// Gives each test a soldier with an attachment system over a package whose templates have filled
// spawn pools, with the weapon code replaced by the recording hooks. The fixture owns the system;
// the soldier just points at it, so that pointer has to be cleared before the system goes.
class AttachmentSetTest : public CreatureWorld {
protected:
    void SetUp() override {
        // Set before the base SetUp, which builds the package with these records, and cleared
        // after it so that a later fixture does not get them too.
        s_extraRecords = [](tools::WadWriter& w) {
            uint32_t guid = 0x980;
            for (const char* name : kTemplates) w.ClientParm(name, G(guid++), TemplateRecord());
            // Has a record like the others but is not in kTemplates, so the loop below reserves no
            // pool for it; the failure tests use it for that.
            w.ClientParm("TPL_NoPool", G(guid++), TemplateRecord());
        };
        CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        Weapons::Current() = Weapons{};
        const goWeaponSeamHooks hooks = Weapons::Hooks();
        goWeaponSeams_Install(&hooks);
        s_package = wad;
        // The lambda can't capture, so the package reaches it through the static s_package, which
        // must be set first.
        goAttachmentSet_SetSpawnWadResolver([](int32_t, const void*, wadContext*) { return s_package; });
        Pools({"goSoldier", "attachment::tSet"}, 4);
        {
            Current current(wad);
            for (const char* name : kTemplates)
                ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), Template(name), kReserved),
                          kReserved)
                    << name;
        }
        soldier = MakeSoldier("Warrior");
        ASSERT_NE(soldier, nullptr);
        system = std::make_unique<attachment::AttachmentSystem>(soldier);
        soldier->attachmentSystem = system.get();
    }
    void TearDown() override {
        // Cleared before the system is destroyed, so the soldier does not keep a pointer to freed
        // memory when the base TearDown runs.
        if (soldier != nullptr) soldier->attachmentSystem = nullptr;
        {
            Current current(wad);
            // Destroying the system releases pooled objects, so it is done with the package
            // current and before the hooks and the resolver are taken away.
            system.reset();
        }
        goAttachmentSet_SetSpawnWadResolver(nullptr);
        goWeaponSeams_Install(nullptr);
        CreatureWorld::TearDown();
    }

    const svrClientParm* Template(const char* name) {
        return static_cast<const svrClientParm*>(wadContext::LookupByName(wad, name));
    }
    // The answer 0 means either a used-up pool or no pool at all, so it can't tell the two apart.
    uint32_t FreeIn(const char* name) {
        Current current(wad);
        const goSpawnPool* pool = goGameObject_FindSpawnPool(Template(name));
        return pool != nullptr ? pool->free : 0;
    }
    /// A list made for the set in the creature's package, linked into the system when made.
    AttachmentList* MakeList(const dc::tAttachments* set, bool temporary, bool* made) {
        Current current(wad);
        auto* list = new AttachmentList;
        *made = list->Create(soldier, set, temporary);
        // The list joins the system even when Create failed. A test can then inspect the empty
        // list, and does not have to delete it.
        EXPECT_TRUE(system->AddList(list));
        return list;
    }
    std::vector<std::string> Made() const {
        std::vector<std::string> out;
        // rfind with position 0 can match at the start of the line and nowhere else, so this is a
        // prefix test that drops the "removal" and "destroy" lines.
        for (const std::string& line : Weapons::Current().log)
            if (line.rfind("make", 0) == 0) out.push_back(line);
        return out;
    }

    /// Rebuild calls until the system is built (at most `limit`); the count made, -1 for never.
    int RebuildUntilBuilt(int limit = 8) {
        Current current(wad);
        for (int call = 1; call <= limit; ++call) {
            system->RebuildAttachments();
            // Tested after each call, so a system that was already built would give 1. Callers
            // need a push or pop that cleared the flag for the count to mean something.
            if ((system->flags & attachment::kAttachmentSystemBuilt) != 0) return call;
        }
        return -1;
    }

    static inline wadContext* s_package = nullptr;
    goSoldier* soldier = nullptr;
    std::unique_ptr<attachment::AttachmentSystem> system;
    SetDefs defs;
};

TEST_F(AttachmentSetTest, EntriesMakeTheirKindsInOrderFromThePooledTemplates) {
    // The three kinds come from type and flags together: type 0 makes kind 0 with or without an
    // object, type 1 makes kind 1, and type 1 with flag 0x10 makes kind 2.
    const dc::tAttachments* set = defs.Make({{.name = "", .type = 0},
                                             {.name = "TPL_Sword", .type = 1},
                                             {.name = "TPL_Shield", .type = 1, .flags = 0x10},
                                             {.name = "TPL_Axe", .type = 0}});
    wadServer* wads = wadServer_Get();
    wadContext* before = wads->CurrentWad();
    bool made = false;
    AttachmentList* list = MakeList(set, true, &made);
    EXPECT_TRUE(made);
    EXPECT_EQ(wads->CurrentWad(), before) << "the spawn contexts are popped";
    EXPECT_EQ(list->Set(), set);
    EXPECT_EQ(Made(), (std::vector<std::string>{"make 0 - -1", "make 1 TPL_Sword -1", "make 2 TPL_Shield -1",
                                                "make 0 TPL_Axe -1"}));
    // One of the six reserved objects is in use, which leaves five; the object came from the pool
    // and was not newly made.
    EXPECT_EQ(FreeIn("TPL_Sword"), kReserved - 1u);
    EXPECT_EQ(FreeIn("TPL_Shield"), kReserved - 1u);
    int n = 0;
    system->ForEach(0, [&](attachment::tAttachment* a) {
        EXPECT_EQ(a, Weapons::Current().made[size_t(n)]) << "list order is entry order";
        // The list was made with temporary set to true, and that must reach every attachment in
        // it, including the one without an object.
        EXPECT_NE(a->flags & attachment::kAttachmentTemporary, 0u);
        ++n;
    });
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(Weapons::Current().visibility.empty()) << "an owner without a model leaves them as they are";

    // An empty definition makes an empty list and succeeds.
    const dc::tAttachments* empty = defs.Make({});
    AttachmentList* none = MakeList(empty, false, &made);
    EXPECT_TRUE(made);
    EXPECT_TRUE(none->IsEmpty());
}

TEST_F(AttachmentSetTest, TheIteratorVisitsTheAttachmentsWhoseModesHoldTheMaskAcrossLists) {
    bool made = false;
    (void)MakeList(defs.Make({{.name = "TPL_Sword", .type = 1}, {.name = "TPL_Axe", .type = 1}}), false,
                   &made);
    ASSERT_TRUE(made);
    (void)MakeList(defs.Make({}), false, &made); // an empty list between is passed over
    (void)MakeList(defs.Make({{.name = "TPL_Mace", .type = 1}}), false, &made);
    ASSERT_TRUE(made);
    ASSERT_EQ(Weapons::Current().made.size(), 3u);
    // An attachment is visited when it has all bits of the mask, not just one. Mask 0x2001 passes
    // 0x2001 alone, 0x2000 passes the first and third, and mask 0 passes all three.
    const uint32_t modes[] = {0x2001, 0x1, 0x2000};
    for (size_t i = 0; i < 3; ++i) Weapons::Current().made[i]->modeFlags = modes[i];

    struct Case {
        uint32_t mask;
        std::vector<size_t> seen;
    };
    const Case cases[] = {{0, {0, 1, 2}}, {0x2000, {0, 2}}, {0x1, {0, 1}}, {0x2001, {0}}, {0x4, {}}};
    for (const Case& c : cases) {
        std::vector<size_t> seen;
        for (auto it = attachment::AttachmentIter_Begin(system.get(), c.mask); !it.AtEnd(); it.Next())
            for (size_t i = 0; i < 3; ++i)
                if (it.Current() == Weapons::Current().made[i]) seen.push_back(i);
        EXPECT_EQ(seen, c.seen) << std::hex << c.mask;
    }
    // A null system gives an iterator that is already at its end, so callers can loop without
    // checking first.
    EXPECT_TRUE(attachment::AttachmentIter_Begin(nullptr, 0).AtEnd());
}

TEST_F(AttachmentSetTest, AFailingEntryLeavesNoPartOfTheSet) {
    struct Case {
        const char* third;
        const char* why;
        bool refused; // the weapon code refuses the object, which goes back to its pool
    };
    const Case cases[] = {
        {"TPL_NoPool", "a template without a spawn pool", false},
        {"TPL_Missing", "a name no template has", false},
        {"TPL_Mace", "a template whose pool is used up", false},
        {"TPL_Club", "an attachment the weapon code does not make", true},
    };
    {
        Current current(wad);
        // Takes all six Mace objects and keeps them, so the next request finds the pool present
        // but empty.
        for (int i = 0; i < kReserved; ++i) ASSERT_NE(goSpawnPool_AcquireByName("TPL_Mace"), nullptr);
    }
    Weapons::Current().refuse = {"TPL_Club"};
    wadServer* wads = wadServer_Get();
    for (const Case& c : cases) {
        Weapons::Current().log.clear();
        // The failing entry is third: the sword and the bare hand are made before it, and the axe
        // after it must not be tried.
        const dc::tAttachments* set = defs.Make({{.name = "TPL_Sword", .type = 1},
                                                 {.name = "", .type = 0},
                                                 {.name = c.third, .type = 1},
                                                 {.name = "TPL_Axe", .type = 1}});
        wadContext* before = wads->CurrentWad();
        AttachmentList list;
        EXPECT_FALSE(list.Create(soldier, set, false)) << c.why;
        EXPECT_EQ(wads->CurrentWad(), before) << c.why << ": every pushed context popped";
        EXPECT_TRUE(list.IsEmpty()) << c.why;
        EXPECT_EQ(Made().size(), 2u) << c.why << ": nothing after the failure is tried";
        ASSERT_FALSE(Weapons::Current().log.empty());
        // The bare hand was made second and its line is last, so the attachments already made are
        // undone from first to last.
        EXPECT_EQ(Weapons::Current().log.back(), "destroy -") << c.why;
        // Matters most for the refused case, the one that takes a Club from its pool before
        // failing; the count must be back at six.
        EXPECT_EQ(FreeIn("TPL_Club"), uint32_t(kReserved)) << c.why;
    }

    // The chained-weapon list head goes back to its pool on failure.
    const dc::tAttachments* failing = defs.Make({{.name = "TPL_NoPool", .type = 1, .flags = 0x10}});
    const dc::tAttachments* good = defs.Make({{.name = "TPL_Shield", .type = 1, .flags = 0x10}});
    Current current(wad);
    // Repeated failures would drain the pool of list heads if a failed call kept its head, and the
    // two good calls below could then get null.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(soldier->CreateChainedWeapons(failing, false), nullptr);
    std::vector<AttachmentList*> lists;
    for (int i = 0; i < 2; ++i) {
        lists.push_back(soldier->CreateChainedWeapons(good, false));
        ASSERT_NE(lists.back(), nullptr) << "the failed heads were given back";
    }
    // CreateChainedWeapons hands the list to the caller without adding it to the system, so it is
    // deleted here, while the package is still current.
    for (AttachmentList* list : lists) delete list;
}

TEST_F(AttachmentSetTest, EachVariantCanBeChosenAndNoneMeansTheBaseName) {
    const dc::tAttachments* varied =
        defs.Make({{.name = "TPL_Sword", .type = 1, .variants = {"TPL_Axe", "TPL_Mace", "TPL_Club"}}});
    std::set<std::string> chosen;
    // The variant is drawn with rand, so different seeds are tried until all three have come up.
    // The limit of 64 ends the search if one never does, and the check after the loop then fails.
    for (unsigned seed = 1; seed <= 64 && chosen.size() < 3; ++seed) {
        std::srand(seed);
        Weapons::Current().log.clear();
        Current current(wad);
        AttachmentList list;
        ASSERT_TRUE(list.Create(soldier, varied, false));
        const std::string line = Made().at(0);
        // For "make 1 TPL_Axe 0" the prefix is 7 characters long and the last space is at 14, so
        // the name is the 7 characters from index 7 and the variant is what follows that space.
        const std::string name = line.substr(7, line.rfind(' ') - 7);
        const int variant = std::stoi(line.substr(line.rfind(' ') + 1));
        EXPECT_EQ(name, kTemplates[2 + variant]) << "the variant index names the object";
        chosen.insert(name);
        // The object goes back for the next round.
        goGameObject_Release(Weapons::Current().made.back()->object);
    }
    EXPECT_EQ(chosen, (std::set<std::string>{"TPL_Axe", "TPL_Mace", "TPL_Club"}));

    Weapons::Current().log.clear();
    const dc::tAttachments* plain = defs.Make({{.name = "TPL_Sword", .type = 1}});
    Current current(wad);
    AttachmentList list;
    ASSERT_TRUE(list.Create(soldier, plain, false));
    EXPECT_EQ(Made(), std::vector<std::string>{"make 1 TPL_Sword -1"});
}

TEST_F(AttachmentSetTest, ANamelessThrowableTakesTheHandObjectOrRemovesTheSet) {
    const dc::tAttachments* other = defs.Make({{.name = "TPL_Sword", .type = 1}});
    const dc::tAttachments* set = defs.Make({{.name = "", .type = 0}, {.name = "", .type = 1}});
    // Written straight into the array to skip PushSet, so the test controls the exact state: the
    // set that will fail comes first and an unrelated one follows.
    system->active.entries[0] = {set, 2};
    system->active.entries[1] = {other, 1};
    system->active.count = 2;
    bool made = true;
    AttachmentList* list = MakeList(set, false, &made);
    EXPECT_FALSE(made);
    EXPECT_TRUE(list->IsEmpty());
    ASSERT_EQ(system->active.count, 1u) << "the set left the active sets";
    // Removing the first entry moves the other one down into its place, so the active array has no
    // hole.
    EXPECT_EQ(system->active.entries[0].item, other);

    ASSERT_TRUE(GameObjectPool_CreateWithId(kHandPool));
    goGameObject* held = Make("Held");
    ASSERT_TRUE(GameObjectPool_Register(held, kHandPool, nullptr));
    // The throwable holds an id, not a pointer, which is why the object has to be registered in an
    // id pool first.
    system->throwable.object = GameObjectId_Of(held);
    Weapons::Current().log.clear();
    AttachmentList* second = MakeList(set, false, &made);
    EXPECT_TRUE(made);
    EXPECT_EQ(Made(), (std::vector<std::string>{"make 0 - -1", "make 1 Held -1"}));
    EXPECT_FALSE(second->IsEmpty());
    Current current(wad);
    // The system goes first, because its attachment still uses the held object; releasing the id
    // pool before that would pull the object away under it.
    system.reset();
    GameObjectPool_ReleaseId(kHandPool, false);
}

TEST_F(AttachmentSetTest, AttachmentsFollowTheOwnersModelVisibility) {
    goAttachmentClientParm parm{};
    parm.typeWord = kGoClientTypeModel | (uint32_t(kGoClientSubKindMain) << kSvrKindShift);
    parm.animChannelFirst = 0xFFFF;
    // Building the client on the soldier's object gives the owner a model, which turns on the
    // visibility calls that the other tests see none of.
    goAttachmentClient model(&parm, soldier->gameObject);
    const dc::tAttachments* set = defs.Make({{.name = "TPL_Sword", .type = 1}, {.name = "", .type = 0}});
    for (bool visible : {false, true}) {
        Weapons::Current().visibility.clear();
        Weapons::Current().ownerVisible = visible;
        bool made = false;
        AttachmentList* list = MakeList(set, false, &made);
        ASSERT_TRUE(made);
        // Each round makes two attachments and made keeps growing, so the sword is second from the
        // end: index 0 in the first round, index 2 in the second.
        const goGameObject* sword = Weapons::Current().made.at(Weapons::Current().made.size() - 2)->object;
        EXPECT_EQ(Weapons::Current().visibility,
                  (std::vector<std::pair<const goGameObject*, bool>>{{sword, visible}}))
            << "the hand without an object is not shown";
        Weapons::Current().visibility.clear();
        // With false every attachment goes, marked for removal or not.
        list->Destroy(false);
        EXPECT_EQ(Weapons::Current().visibility,
                  (std::vector<std::pair<const goGameObject*, bool>>{{sword, false}}))
            << "a destroyed attachment's object is hidden";
    }
}

TEST_F(AttachmentSetTest, ListsSettleFromTheThirdCallAfterARebinding) {
    const dc::tAttachments* kept = defs.Make({{.name = "", .type = 0}, {.name = "TPL_Sword", .type = 1}});
    // A separate record that differs from the first just in letter case, so a match has to come
    // from comparing contents and not addresses.
    const dc::tAttachments* same = defs.Make({{.name = "", .type = 0}, {.name = "tpl_sword", .type = 1}});
    const dc::tAttachments* gone = defs.Make({{.name = "TPL_Axe", .type = 1}});
    bool made = false;
    AttachmentList* keptList = MakeList(kept, true, &made);
    ASSERT_TRUE(made);
    AttachmentList* goneList = MakeList(gone, false, &made);
    ASSERT_TRUE(made);
    system->active.entries[0] = {same, 1}; // an equal definition keeps the list
    system->active.count = 1;

    Weapons::Current().log.clear();
    for (int call = 1; call <= 3; ++call) {
        // Calls one and two answer false and the third true, for the kept list and the retired one
        // alike.
        EXPECT_EQ(keptList->AllReady(system->active), call >= 3) << call;
        EXPECT_EQ(goneList->AllReady(system->active), call >= 3) << call;
    }
    // The retired list has one attachment, and each of the three calls asks it again to begin its
    // removal. The two kept attachments add no line.
    EXPECT_EQ(std::count(Weapons::Current().log.begin(), Weapons::Current().log.end(), "removal"), 3)
        << "only the retired attachment starts its removal";
    EachOf(keptList, [&](attachment::tAttachment* a) { EXPECT_EQ(a->flags & 1u, 0u); });

    // Rebinding restarts the count, moves the entries over and takes the temporary flag as given.
    keptList->Bind(same, false);
    EXPECT_EQ(keptList->Set(), same);
    int i = 0;
    EachOf(keptList, [&](attachment::tAttachment* a) {
        EXPECT_EQ(a->entry, same->List.Data()[i++]);
        EXPECT_EQ(a->set, same);
        // Back to zero after three calls, so the rebound list has to settle again: of the updates
        // below, two leave the system not ready and the third makes it ready.
        EXPECT_EQ(a->settleCalls, 0);
        EXPECT_EQ(a->flags & attachment::kAttachmentTemporary, 0u);
    });
    system->UpdateReady();
    system->UpdateReady();
    EXPECT_FALSE(system->IsReady());
    system->UpdateReady();
    EXPECT_TRUE(system->IsReady());

    // Marked attachments go with Destroy(only marked); ClearReady takes the marks away first.
    system->ClearReady();
    // Both lists are unmarked now, and the next call marks just the one whose set is not active.
    // That difference is what Destroy(true) acts on below.
    EXPECT_FALSE(system->IsReady());
    (void)goneList->AllReady(system->active);
    Weapons::Current().log.clear();
    keptList->Destroy(true);
    goneList->Destroy(true);
    EXPECT_EQ(Weapons::Current().log, std::vector<std::string>{"destroy TPL_Axe"});
    EXPECT_TRUE(goneList->IsEmpty());
    EXPECT_FALSE(keptList->IsEmpty());
}

TEST_F(AttachmentSetTest, APackagesObjectsLeaveAndEmptyListsGoWithThem) {
    const dc::tAttachments* mixed = defs.Make({{.name = "", .type = 0}, {.name = "TPL_Sword", .type = 1}});
    const dc::tAttachments* pooled =
        defs.Make({{.name = "TPL_Axe", .type = 1}, {.name = "TPL_Mace", .type = 1}});
    bool made = false;
    AttachmentList* mixedList = MakeList(mixed, false, &made);
    ASSERT_TRUE(made);
    (void)MakeList(pooled, false, &made);
    ASSERT_TRUE(made);
    system->flags = attachment::kAttachmentSystemBuilt;

    // The address of a local, used as a package that equals no real one. It may be compared but
    // must not be dereferenced.
    wadContext* elsewhere = reinterpret_cast<wadContext*>(&made);
    EXPECT_FALSE(mixedList->RemoveOwnedBy(elsewhere));
    system->RemoveSetsOf(elsewhere);
    // The whole flag byte is compared, so a call that removes nothing must not ask for a rebuild
    // either.
    EXPECT_EQ(system->flags, attachment::kAttachmentSystemBuilt) << "nothing went";

    Weapons::Current().log.clear();
    {
        Current current(wad);
        system->RemoveSetsOf(wad);
    }
    EXPECT_EQ(Weapons::Current().log,
              (std::vector<std::string>{"destroy TPL_Sword", "destroy TPL_Axe", "destroy TPL_Mace"}));
    // Losing attachments clears the built flag, so the next rebuild calls make the sets again.
    EXPECT_EQ(system->flags & attachment::kAttachmentSystemBuilt, 0);
    int lists = 0;
    for (PtrListIter it = PtrListIter_Init(&system->lists); PtrListIter_NotEnd(&it); PtrListIter_Next(&it)) {
        EXPECT_EQ(PtrListIter_Item(&it), mixedList) << "the emptied list left the system";
        ++lists;
    }
    EXPECT_EQ(lists, 1);
    // The bare hand has no object and so belongs to no package; it keeps its list alive, while the
    // list whose two objects both left is removed.
    EXPECT_FALSE(mixedList->IsEmpty()) << "the hand without an object stays";
}

TEST_F(AttachmentSetTest, APackageGoingTakesItsObjectsOutOfEverySoldiersHands) {
    const dc::tAttachments* pooled = defs.Make({{.name = "TPL_Axe", .type = 1}});
    bool made = false;
    (void)MakeList(pooled, false, &made);
    ASSERT_TRUE(made);
    system->flags = attachment::kAttachmentSystemBuilt;
    // The bystander's null attachmentSystem has to be checked before it is used, since the drop
    // goes over the soldiers and not over the systems.
    ASSERT_NE(MakeSoldier("Bystander"), nullptr) << "a soldier without a system is passed by";

    wadContext* elsewhere = reinterpret_cast<wadContext*>(&made);
    Weapons::Current().log.clear();
    // Null and a foreign package are both tried first, and neither may touch the list or clear the
    // built flag.
    AttachmentSystem_DropPackage(nullptr);
    AttachmentSystem_DropPackage(elsewhere);
    EXPECT_TRUE(Weapons::Current().log.empty());
    EXPECT_EQ(system->flags, attachment::kAttachmentSystemBuilt);

    {
        Current current(wad);
        AttachmentSystem_DropPackage(wad);
    }
    EXPECT_EQ(Weapons::Current().log, std::vector<std::string>{"destroy TPL_Axe"});
    EXPECT_EQ(system->flags & attachment::kAttachmentSystemBuilt, 0);
    EXPECT_TRUE(PtrList_IsEmpty(&system->lists));
    // The soldier's own end later finds no hand that still points at the freed axe.
    Weapons::Current().log.clear();
    {
        Current current(wad);
        // Done here and not in TearDown so that the log can be read afterwards. TearDown repeats
        // both steps, which does nothing on a pointer that is already null.
        soldier->attachmentSystem = nullptr;
        system.reset();
    }
    EXPECT_TRUE(Weapons::Current().log.empty());
}

// Needs the package and its lookup but no soldier or weapon hooks, so it uses the plain world with
// one added record.
class AttachmentRecordTest : public CreatureWorld {
protected:
    void SetUp() override {
        s_extraRecords = [](tools::WadWriter& w) {
            // The record's bytes are all zero, which is enough here: the tests compare the address
            // that is found and do not read the set.
            w.DataPackage("PKG_Sets", {{"ATT_Pair",
                                        kAttachmentsAssetType,
                                        tools::ByteVector(sizeof(dc::tAttachments), 0),
                                        {},
                                        {}}});
        };
        CreatureWorld::SetUp();
        s_extraRecords = nullptr;
    }
};

TEST_F(AttachmentRecordTest, SetDefinitionsAreFoundByNameInTheGivenOrCurrentPackage) {
    const dc::tAttachments* set = FindAttachmentsRecord("att_pair", wad); // names without case
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(FindAttachmentsRecord("ATT_Missing", wad), nullptr);
    EXPECT_EQ(FindAttachmentsRecord(nullptr, wad), nullptr);
    Current current(wad);
    // A null package means the current one, so this lookup depends on the scope opened just above.
    EXPECT_EQ(FindAttachmentsRecord("ATT_Pair", nullptr), set);
}

TEST(AttachmentSetDef, EqualityComparesNamesWithoutCaseAndTheThreeNumbers) {
    SetDefs defs;
    using E = SetDefs::Entry;
    // The starting point for the cases: each one changes a single thing, so a wrong answer points
    // at the field responsible.
    const E base{.name = "TPL_Sword", .type = 1, .heap = 1029, .side = 1};
    struct Case {
        std::vector<E> other;
        bool equal;
        const char* why;
    };
    const Case cases[] = {
        {{{.name = "tpl_SWORD", .type = 1, .heap = 1029, .side = 1}}, true, "names without case"},
        {{{.name = "TPL_Sword", .type = 1, .flags = 0x10, .heap = 1029, .side = 1, .variants = {"X"}}},
         true,
         "the other fields are not compared"},
        {{{.name = "TPL_Swords", .type = 1, .heap = 1029, .side = 1}}, false, "another name"},
        {{{.name = "TPL_Sword", .type = 0, .heap = 1029, .side = 1}}, false, "another kind"},
        {{{.name = "TPL_Sword", .type = 1, .heap = 1029, .side = 0}}, false, "another side"},
        {{{.name = "TPL_Sword", .type = 1, .heap = 1030, .side = 1}}, false, "another package code"},
        {{base, base}, false, "another count"},
        {{}, false, "no entries"},
    };
    const dc::tAttachments* a = defs.Make({base});
    EXPECT_TRUE(AttachmentSet_IsEquivalent(a, a));
    for (const Case& c : cases) {
        const dc::tAttachments* b = defs.Make(c.other);
        EXPECT_EQ(AttachmentSet_IsEquivalent(a, b), c.equal) << c.why;
        // Asked both ways round, because a loop over just the first set's entries could miss extra
        // ones in the second.
        EXPECT_EQ(AttachmentSet_IsEquivalent(b, a), c.equal) << c.why;
        attachment::ActiveSets active{};
        // Entries 0 to 2 stay null while the count is 4, so the search has to step over empty
        // slots to reach the set at index 3.
        active.entries[3] = {b, 1};
        active.count = 4;
        EXPECT_EQ(AttachmentSetDef_IsListed(a, active), c.equal) << c.why;
    }
    EXPECT_TRUE(AttachmentSet_IsEquivalent(defs.Make({}), defs.Make({})));
    attachment::ActiveSets none{};
    // With a count of 0 nothing is listed, whatever the array holds.
    EXPECT_FALSE(AttachmentSetDef_IsListed(a, none));
}

TEST(AttachmentMaskSet, MatchesAddsAtMostEightAndRemovesClosingTheGap) {
    AttachmentMaskSet masks{};
    masks.mask = 0x6;
    // 0xE contains both bits of 0x6 and matches; 0x4 contains one of them and does not.
    EXPECT_TRUE(masks.Matches(0xE));
    EXPECT_FALSE(masks.Matches(0x4)) << "with no masks in use, every bit of the single mask";
    for (uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(masks.Add(1u << (i + 8)));
    EXPECT_FALSE(masks.Add(0x1)) << "a ninth mask";
    EXPECT_EQ(masks.count, 8);
    // The single mask 0x6 would match itself, but it is ignored as soon as the array is in use.
    EXPECT_FALSE(masks.Matches(0x6)) << "masks in use replace the single one";
    // One matching entry is enough: bit 12 was added with i = 4.
    EXPECT_TRUE(masks.Matches(1u << 12));
    EXPECT_TRUE(masks.Remove(1u << 9));
    EXPECT_FALSE(masks.Remove(1u << 9));
    EXPECT_EQ(masks.count, 7);
    EXPECT_EQ(masks.masks[0], 1u << 8);
    // Removing index 1 moves the later masks down by one and keeps their order: bit 10 goes from
    // index 2 to 1, and bit 15 from index 7 to 6.
    EXPECT_EQ(masks.masks[1], 1u << 10);
    EXPECT_EQ(masks.masks[6], 1u << 15);
    EXPECT_FALSE(masks.Matches(1u << 9));
}

TEST_F(AttachmentSetTest, PerFrameStepsWaitForARunnableContext) {
    goGameObject* body = nullptr;
    goSoldier* runner = nullptr;
    {
        Current current(wad);
        body = goSpawnPool_AcquireByName("TPL_Body");
        ASSERT_NE(body, nullptr);
        runner = new goSoldier(body, nullptr);
    }
    attachment::AttachmentSystem own(runner);
    runner->attachmentSystem = &own;
    goServerContext* context = goGameObject_GetContext(body);
    ASSERT_NE(context, nullptr);
    // The flags, the two context bytes and the global halt are saved and put back at the end,
    // because the global would otherwise carry over into the tests that follow.
    const uint32_t activeFlags = context->stateFlags;
    struct Case {
        bool active;
        uint8_t pausable, halted, globalHalt;
        bool runs;
    };
    // The steps run when the context is active and is not both pausable and halted. Either halt
    // counts, the context's own or the global one, so a context that is not pausable runs through
    // both.
    const Case cases[] = {
        {false, 0, 0, 0, false}, {true, 1, 1, 0, false}, {true, 1, 0, 1, false},
        {true, 0, 1, 1, true},   {true, 1, 0, 0, true},
    };
    const uint8_t pausable = context->pausable, halted = context->halted, globalHalt = svrHaltPausable;
    const dc::tAttachments* set = defs.Make({{.name = "", .type = 0}});
    for (const Case& c : cases) {
        {
            Current current(wad);
            own.Reset();
        }
        // Replaced after the Reset above, so the lines and pointers from the previous case's
        // teardown do not count in this one.
        Weapons::Current() = Weapons{};
        own.flags = 0;
        ASSERT_TRUE(own.PushSet(set, 0));
        context->stateFlags = c.active ? (activeFlags | kSvrStateActive) : (activeFlags & ~kSvrStateActive);
        context->pausable = c.pausable;
        context->halted = c.halted;
        svrHaltPausable = c.globalHalt;
        (void)UpdateWeaponAttachSnapsInContext(runner, 1.0f / 60.0f);
        goCreature_UpdateAttachments(runner);
        goCreature_UpdateAttachments(runner);
        // One call, because nothing hangs from this body and its own object is the single one
        // visited.
        EXPECT_EQ(Weapons::Current().jointDrivers, c.runs ? 1 : 0);
        // The first call gathers the (empty) answers, the second builds and updates.
        EXPECT_EQ((own.flags & attachment::kAttachmentSystemBuilt) != 0, c.runs);
        // Asserted, not just expected, because the next line indexes the vector.
        ASSERT_EQ(Weapons::Current().made.size(), c.runs ? 1u : 0u);
        if (c.runs) EXPECT_EQ(Weapons::Current().made[0]->steps.size(), 1u);
    }
    {
        Current current(wad);
        own.Reset();
    }
    context->stateFlags = activeFlags;
    context->pausable = pausable;
    context->halted = halted;
    svrHaltPausable = globalHalt;
    // The system is a local of this test and the runner is not, so the pointer must not stay
    // behind.
    runner->attachmentSystem = nullptr;
}

// The system's own pushes, pops and builds.

// The snaps run on the owner's object and on each active object hanging from it: the held
// weapons carry their own weapon-attach drivers.
TEST_F(AttachmentSetTest, WeaponAttachSnapsRunOnTheOwnerAndItsActiveHeldObjects) {
    goGameObject* held = Make("Held");
    goGameObject* stowed = Make("Stowed");
    held->stateFlags |= kSvrStateActive;
    // Hangs from the soldier like the held object but is inactive, so it must be missing from the
    // list of driven objects.
    stowed->stateFlags &= uint8_t(~kSvrStateActive);
    goGameObject_AddClient(soldier->gameObject, held);
    goGameObject_AddClient(soldier->gameObject, stowed);
    Weapons::Current() = Weapons{};
    EXPECT_TRUE(system->UpdateWeaponAttachSnaps(0.25f)) << "the held object's driver ran";
    const std::vector<std::pair<const goGameObject*, float>> expected = {{soldier->gameObject, 0.25f},
                                                                         {held, 0.25f}};
    EXPECT_EQ(Weapons::Current().driven, expected);
    // With the held object gone, the hook that answers true is no longer reached, so the result
    // drops to false although the owner was still visited.
    goGameObject_RemoveClient(soldier->gameObject, held);
    Weapons::Current() = Weapons{};
    EXPECT_FALSE(system->UpdateWeaponAttachSnaps(0.25f)) << "the owner's own drivers ran none";
    EXPECT_EQ(Weapons::Current().jointDrivers, 1);
    goGameObject_RemoveClient(soldier->gameObject, stowed);
}

TEST_F(AttachmentSetTest, PushesChangeTheActiveSetsAndBanksByPriority) {
    constexpr uint8_t kBuilt = attachment::kAttachmentSystemBuilt;
    dc::tAttachments* a = defs.Make({{.name = "", .type = 0}});
    dc::tAttachments* b = defs.Make({{.name = "", .type = 0}});
    dc::tNavBank bankA{}, bankB{};
    a->NavBank = &bankA;
    b->NavBank = &bankB;
    ASSERT_TRUE(system->PushSet(a, 10));
    ASSERT_TRUE(system->PushSet(b, 20));
    // The smallest priority sits at the end of the array: a at 10 comes after b at 20, and the
    // navigation banks follow the same order.
    EXPECT_EQ(system->active.FromEnd(0).item, a);
    EXPECT_EQ(soldier->bankStack.banks.FromEnd(0).item, &bankA);

    system->flags |= kBuilt;
    // Taken out behind the system's back, so the next push has to restore the bank without
    // changing the active sets.
    soldier->bankStack.Remove(&bankA);
    ASSERT_TRUE(system->PushSet(a, 10));
    EXPECT_NE(system->flags & kBuilt, 0) << "the same set at the same priority changes nothing";
    EXPECT_EQ(system->active.Count(), 2u);
    EXPECT_EQ(soldier->bankStack.banks.IndexOf(&bankA), 1u) << "but its bank is pushed again";

    // Going from 10 to 30 puts a behind b at 20, so b and its bank reach the end and a rebuild is
    // needed.
    ASSERT_TRUE(system->PushSet(a, 30));
    EXPECT_EQ(system->flags & kBuilt, 0) << "a new priority moves it";
    EXPECT_EQ(system->active.FromEnd(0).item, b);
    EXPECT_EQ(soldier->bankStack.banks.FromEnd(0).item, &bankB);

    system->flags |= kBuilt;
    EXPECT_TRUE(system->PopSet(a));
    EXPECT_EQ(system->flags & kBuilt, 0);
    // IndexOf answers the count when the item is absent, so this line means "not found".
    EXPECT_EQ(soldier->bankStack.banks.IndexOf(&bankA), soldier->bankStack.banks.Count());
    EXPECT_FALSE(system->PopSet(a)) << "no longer active";
    EXPECT_FALSE(system->PushAttachmentSetByName("ATT_NotThere", 0)) << "a name not found";
    EXPECT_FALSE(system->PopAttachmentSetByName(nullptr));

    // Eight sets fill the array; a ninth is refused with its bank, the rest untouched.
    std::vector<dc::tAttachments*> more;
    // Seven sets join b, the one left after the pop, which makes eight.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(system->PushSet(more.emplace_back(defs.Make({})), i));
    system->flags |= kBuilt;
    dc::tAttachments* ninth = defs.Make({});
    dc::tNavBank bankNine{};
    ninth->NavBank = &bankNine;
    // Priority -1 would put this set ahead of all the others, but a full array refuses it and does
    // not push an existing one out.
    EXPECT_EQ(system->InsertAttachmentSet(ninth, -1), attachment::eSetInsert::kRefused);
    EXPECT_FALSE(system->PushSet(ninth, -1));
    EXPECT_EQ(system->active.Count(), 8u);
    EXPECT_NE(system->flags & kBuilt, 0);
    EXPECT_EQ(soldier->bankStack.banks.IndexOf(&bankNine), soldier->bankStack.banks.Count());
}

TEST_F(AttachmentSetTest, TheSmallestPriorityIsBuiltFirstAndTheOthersAreSecondary) {
    dc::tAttachments* sets[] = {defs.Make({{.name = "TPL_Sword", .type = 1}}),
                                defs.Make({{.name = "TPL_Shield", .type = 1}}),
                                defs.Make({{.name = "TPL_Axe", .type = 1}})};
    ASSERT_TRUE(system->PushSet(sets[0], 100));
    ASSERT_TRUE(system->PushSet(sets[1], 50));
    ASSERT_TRUE(system->PushSet(sets[2], 0));
    // The first call finds nothing to wait for and marks the system ready, and the second builds,
    // so two is the minimum even for an empty system.
    EXPECT_EQ(RebuildUntilBuilt(), 2) << "no attachments: ready at once, built next";
    EXPECT_EQ(Made(),
              (std::vector<std::string>{"make 1 TPL_Axe -1", "make 1 TPL_Shield -1", "make 1 TPL_Sword -1"}));
    std::vector<uint32_t> secondary;
    system->ForEach(0, [&](attachment::tAttachment* a) {
        secondary.push_back(a->flags & attachment::kAttachmentTemporary);
    });
    // Lists follow priority, so the axe at 0 is the primary and is not flagged, while the shield
    // at 50 and the sword at 100 are flagged as temporary.
    EXPECT_EQ(secondary,
              (std::vector<uint32_t>{0, attachment::kAttachmentTemporary, attachment::kAttachmentTemporary}));
    EXPECT_NE(system->flags & attachment::kAttachmentSystemFirstBuildDone, 0);

    // Dropping the sword: three frames of answers, the build on the fourth.
    ASSERT_TRUE(system->PopSet(sets[0]));
    Weapons::Current().log.clear();
    // Existing attachments need three calls to settle before the system is ready, and the build
    // comes on the next one: 3 + 1 = 4.
    EXPECT_EQ(RebuildUntilBuilt(), 4);
    EXPECT_EQ(std::count(Weapons::Current().log.begin(), Weapons::Current().log.end(), "destroy TPL_Sword"),
              1);
    EXPECT_TRUE(Made().empty()) << "the kept sets keep their attachments";
    EXPECT_EQ(PtrList_Count(&system->lists), 2);
}

TEST_F(AttachmentSetTest, AnEquivalentSetKeepsTheControllersAndRebindsThem) {
    const dc::tAttachments* first = defs.Make({{.name = "TPL_Sword", .type = 1}, {.name = "", .type = 0}});
    const dc::tAttachments* same = defs.Make({{.name = "tpl_SWORD", .type = 1}, {.name = "", .type = 0}});
    ASSERT_TRUE(system->PushSet(first, 0));
    ASSERT_EQ(RebuildUntilBuilt(), 2);
    // Copied, because the comparison further down needs the list as it was before the second
    // rebuild.
    const std::vector<TestAttachment*> made = Weapons::Current().made;
    ASSERT_EQ(made.size(), 2u);

    ASSERT_TRUE(system->PopSet(first));
    // Pushed before a rebuild has run, so by then the old list can be matched with the equal set
    // and is rebound, not destroyed.
    ASSERT_TRUE(system->PushSet(same, 0));
    EXPECT_EQ(RebuildUntilBuilt(), 4);
    EXPECT_EQ(Weapons::Current().made, made) << "nothing new made";
    int i = 0;
    system->ForEach(0, [&](attachment::tAttachment* a) {
        EXPECT_EQ(a, made[size_t(i)]);
        EXPECT_EQ(a->set, same);
        EXPECT_EQ(a->entry, same->List.Data()[i]);
        // Zero although the attachments settled before the rebuild: rebinding them to the new
        // record starts the count again.
        EXPECT_EQ(a->settleCalls, 0);
        ++i;
    });
    EXPECT_EQ(i, 2);
}

TEST_F(AttachmentSetTest, ThrowablesUpdateOnlyWhileBuiltAndAnEmptySystemStaysUnbuilt) {
    const dc::tAttachments* set = defs.Make({{.name = "", .type = 0}});
    // Without an active set the built flag stays clear however often the rebuild is called, so the
    // helper gives -1.
    EXPECT_EQ(RebuildUntilBuilt(3), -1) << "no active sets: nothing is built";
    ASSERT_TRUE(system->PushSet(set, 0));
    ASSERT_GT(RebuildUntilBuilt(), 0);
    TestAttachment* hand = Weapons::Current().made.at(0);
    system->UpdateThrowables(0.5f);
    EXPECT_EQ(hand->steps, std::vector<float>{0.5f});
    // The complement is calculated as an int, so the cast brings it back to the width of the
    // flags.
    system->flags &= uint8_t(~attachment::kAttachmentSystemBuilt);
    system->UpdateThrowables(0.25f);
    EXPECT_EQ(hand->steps.size(), 1u) << "nothing while not built";

    attachment::ThrowableDesc desc{};
    attachment::ThrowableDesc_InitDefaults(&desc);
    EXPECT_EQ(desc.attachName, StringHash64NoCase("ATT_Throwable"));
    EXPECT_EQ(desc.standardName, StringHash64NoCase("throwable"));
    EXPECT_EQ(desc.locatorName, StringHash64NoCase("localOffset"));
    EXPECT_EQ((std::vector<float>{desc.rotationSpeed, desc.bounciness, desc.range, desc.maxThrowRange,
                                  desc.reticleOffset}),
              (std::vector<float>{0.0f, 0.01f, 15.0f, 30.0f, 0.3f}));
    // An old id that must not survive: the call below gets a null object and has to store 0, while
    // the range from the same description is kept.
    desc.object = 99;
    system->SetThrowableDesc(nullptr, desc);
    EXPECT_EQ(system->throwable.object, 0u) << "no object: id 0";
    EXPECT_EQ(system->throwable.range, 15.0f);
    // Setting a throwable also sets the filters: bit 0 alone for the in-hand filter and every bit
    // for the show filter.
    EXPECT_EQ(system->filters[attachment::kInHandFilter].mask, 1u);
    EXPECT_EQ(system->filters[attachment::kShowFilter].mask, ~0u);
}

} // namespace
