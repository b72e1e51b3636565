// Camera targets of templates: a package's creature records give the templates they name one
// camera-target record per entry, once, through the game-object server's link after a load.
#include "gameplay/camera/camera_targets.h"

#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "gameobjects/go_records.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/tests/camera_target_records.h"
#include "resources/wad_package.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace gotest;
using cameratest::Creature;
using cameratest::kCreatureBytes;
using cameratest::TargetsOf;

// The template "TPL_Wolf" with one child object, so that it has a component list, and the
// package's creature records.
void WolfPackage(tools::WadWriter& w) {
    // The child record stands between BeginChildren and EndChildren so that it becomes a component
    // of the template. Tests rely on it twice: it must stay first in the component list, and under
    // its own name it is the instance record that must be refused.
    w.BeginChildren().ClientParm("TPL_Wolf", G(0x900), TemplateRecord());
    w.ClientParm("GO_WolfTail", G(0x901), InstanceRecord("GO_WolfTail"));
    w.EndChildren();
    // A record of another type made to look like a creature that names the template. The pointer
    // at offset 0 leads to the text "TPL_Wolf" placed straight after the struct; its 9 bytes with
    // the terminator fit in the 16 added. Code that skipped the type check would follow it to the
    // template.
    tools::Asset camera{"CAM_Wolf", dc::TypeNumberOf<dc::tCamera>::value, {}, {}, {}};
    camera.bytes.resize(sizeof(dc::tCamera) + 16, 0);
    const std::string wolf = "TPL_Wolf";
    std::memcpy(camera.bytes.data() + sizeof(dc::tCamera), wolf.c_str(), wolf.size() + 1);
    camera.pointers.emplace_back(0, uint32_t(sizeof(dc::tCamera)));
    // CRT_Twin comes after CRT_Wolf and repeats its Head and Chest, so just Tail is new: 2 + 1 = 3
    // targets. The other creatures each carry an entry that would raise that count if their one
    // defect were let through.
    w.DataPackage("PKG_Wolf",
                  {Creature("CRT_Wolf", "TPL_Wolf", {{"Head", 3}, {"Chest", 1}}),
                   Creature("CRT_Twin", "TPL_Wolf", {{"Head", 3}, {"Chest", 1}, {"Tail", 0}}),
                   Creature("CRT_Stray", "TPL_None", {{"Paw", 2}}), Creature("CRT_Quiet", "", {{"Ear", 2}}),
                   Creature("CRT_Runaway", "TPL_Wolf", {{"Snout", 2}}, 100000),
                   Creature("CRT_Wild", "", {{"Fang", 2}}, ~0u, true),
                   Creature("CRT_Child", "GO_WolfTail", {{"Tip", 2}}), camera});
}

// Loads small packages and counts what linking adds to their templates. The server's hooks and the
// default sound callback are set through free functions and last beyond one test, so each test
// installs the hooks anew and the teardown clears all of them.
class CameraTargetsTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        dc::InstallSchema();
        camera::Targets_Install();
    }
    void TearDown() override {
        // Null takes the hooks out while the base fixture's world still stands, so nothing of the
        // camera module is called during its teardown or from a later test that did not install
        // it.
        goServer_InstallTargetAttach(nullptr);
        goServer_InstallTemplateFinish(nullptr);
        camera::Targets_SetDefaultSoundParm(nullptr);
        GoServerTest::TearDown();
    }
};

TEST_F(CameraTargetsTest, CreaturesGiveTheTemplateTheyNameEachOfTheirTargetsOnce) {
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter&) {}, true, &WolfPackage));
    ASSERT_NE(wad, nullptr);
    const auto* wolf = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "TPL_Wolf"));
    ASSERT_NE(wolf, nullptr);
    EXPECT_TRUE(TargetsOf(wolf).empty()) << "nothing is linked before the package is";

    // Only CRT_Wolf and CRT_Twin link: the twin's first two targets are the wolf's. No template,
    // an empty or unpatched name, an array past the package, an instance record or a text of
    // another type give nothing.
    EXPECT_EQ(goServer_LinkTargetAssets(wad), 3);
    // Linking is repeatable: targets already on a template are recognised and not counted, so a
    // package linked twice does not double its records.
    EXPECT_EQ(goServer_LinkTargetAssets(wad), 0) << "a second link finds every target there";

    const std::vector<const dc::tCameraTarget*> targets = TargetsOf(wolf);
    ASSERT_EQ(targets.size(), 3u);
    // The view spans the package's own data. It serves the negative checks below: a pointer it
    // does not hold cannot lie in the loaded records and so does not depend on them staying in
    // memory.
    const WadDataView view = WadDataView_Of(wad->FirstPackage());
    const struct {
        const char* name;
        int16_t priority;
    } expected[] = {{"Head", 3}, {"Chest", 1}, {"Tail", 0}};
    // The index ties the list order to the package order: Head and Chest from the wolf, then Tail
    // from the twin. A changed link order fails here even when the set of targets is right.
    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(targets[i]->Name, expected[i].name);
        EXPECT_FALSE(view.Holds(targets[i]->Name, 1)) << "the record keeps its own name";
        EXPECT_FALSE(view.Holds(targets[i], 1)) << "and its own entry";
        EXPECT_EQ(targets[i]->Priority, expected[i].priority);
        // The joint is kept as a hash that ignores case, taken of "joint_" and the target's name,
        // for example "joint_Head". The expected value is built the same way, so a change of
        // prefix or hash in the helper must be made here too.
        EXPECT_EQ(targets[i]->Joint, StringHash64NoCase((std::string("joint_") + expected[i].name).c_str()));
        EXPECT_EQ(targets[i]->MaxDistance, 12.5f);
    }
    // The component list is a ring whose head holds no component: head->next is the first entry
    // and head->prev the last. The cast reads the template's parm as the larger template record
    // that begins with it.
    const PooledListNode* head = reinterpret_cast<const goTemplateRecord*>(wolf)->components;
    // New records are appended, so the last entry must be the one linked last, Tail, and it must
    // carry the camera server's id, the target kind and the schema type by which later code tells
    // it from other components.
    const auto* record = static_cast<const dc::ClientBase::ClientParmBase*>(head->prev->value);
    EXPECT_EQ(record->ServerId(), camera::kServerId);
    EXPECT_EQ(record->Kind(), camera::kClientKindTarget);
    EXPECT_EQ(record->typeIndex, uint32_t(dc::TypeNumberOf<dc::tCameraTarget>::value));
    EXPECT_STREQ(record->name, "Tail");
    EXPECT_EQ(static_cast<const svrClientParm*>(head->next->value)->ServerId(), kGoServerId)
        << "the template's own components stay first";
}

// Calls the attach step directly, without the link around it, so that each refusal can be tried
// with a view cut to an exact size.
TEST_F(CameraTargetsTest, OnlyTemplatesTakeTargetsAndOnlyFromWholeCreatures) {
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter&) {}, true, &WolfPackage));
    ASSERT_NE(wad, nullptr);
    auto* wolf = static_cast<svrClientParm*>(wadContext::LookupByName(wad, "TPL_Wolf"));
    auto* tail = static_cast<svrClientParm*>(wadContext::LookupByName(wad, "GO_WolfTail"));
    const void* creature = Wad_FindAssetByName("CRT_Wolf", wad, dc::TypeNumberOf<dc::tCreature>::value);
    ASSERT_TRUE(wolf && tail && creature);
    const WadDataView view = WadDataView_Holding(creature);
    ASSERT_TRUE(view.Holds(creature, kCreatureBytes));

    EXPECT_EQ(camera::Targets_AttachAssets(tail, creature, view, wad), 0) << "an instance record";
    // The view ends one byte before the end of the creature record, the smallest cut that makes
    // the record itself incomplete. It must be refused before any field is read.
    const WadDataView cut{view.begin, static_cast<const uint8_t*>(creature) + kCreatureBytes - 1};
    EXPECT_EQ(camera::Targets_AttachAssets(wolf, creature, cut, wad), 0) << "a creature cut short";
    // Here the record fits to its last byte but its target entries lie beyond the end of the view.
    // Holding the record is therefore not enough; the entry array needs a range check of its own.
    const WadDataView noEntries{view.begin, static_cast<const uint8_t*>(creature) + kCreatureBytes};
    EXPECT_EQ(camera::Targets_AttachAssets(wolf, creature, noEntries, wad), 0) << "entries outside";
    // The full view gives both Head and Chest. The count also shows that the refused calls left
    // nothing behind: a target added earlier would be skipped as a duplicate and lower the 2.
    EXPECT_EQ(camera::Targets_AttachAssets(wolf, creature, view, wad), 2);
}

// Template and creature come from different packages with different lifetimes. The test pins down
// who owns the new records: the package of the template, not the one whose creature named it.
TEST_F(CameraTargetsTest, ACreatureOfALaterPackageGivesItsDependencysTemplateTargetsThatOutliveIt) {
    wadContext* base = LoadAndConstruct(
        LevelPackage([](tools::WadWriter&) {}, true,
                     [](tools::WadWriter& w) {
                         w.BeginChildren().ClientParm("TPL_Wolf", G(0x900), TemplateRecord());
                         w.ClientParm("GO_WolfTail", G(0x901), InstanceRecord("GO_WolfTail"));
                         w.EndChildren();
                     }),
        "GoTestBase");
    ASSERT_NE(base, nullptr);
    wadContext* level = LoadAndConstruct(
        LevelPackage(
            [](tools::WadWriter&) {}, false,
            [](tools::WadWriter& w) {
                w.DataPackage("PKG_Level", {Creature("CRT_Wolf", "TPL_Wolf", {{"Head", 3}, {"Chest", 1}})});
            },
            "GoTestLevel"),
        "GoTestLevel");
    ASSERT_NE(level, nullptr);
    // The dependency must be there before the link, because the level itself has no TPL_Wolf and
    // the name is found through it. A negative result means that it was not added.
    ASSERT_GE(level->AddDependency(base), 0);
    const auto* wolf = static_cast<const svrClientParm*>(wadContext::LookupByName(base, "TPL_Wolf"));
    ASSERT_NE(wolf, nullptr);

    EXPECT_EQ(goServer_LinkTargetAssets(level), 2) << "found through the level's dependency";
    // Every record must come from a heap of the base package. Taken from the level's heap, it
    // would be freed with the level while the template's list still pointed at it.
    for (const dc::tCameraTarget* t : TargetsOf(wolf)) EXPECT_TRUE(base->UsesHeap(Mem_FindHeap(t)));
    // The list is walked afresh after the level is gone, names included, so a record or a text
    // still lying in the level's memory would be read after its release.
    Destroy(level);
    const std::vector<const dc::tCameraTarget*> targets = TargetsOf(wolf);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_STREQ(targets[0]->Name, "Head");
    EXPECT_STREQ(targets[1]->Name, "Chest");
}

// Once a package's creatures gave its templates their targets, each template left without a
// target or an emitter takes the defaults; a later package's creature that gives one targets
// takes the default target away again (the emitter stays).
TEST_F(CameraTargetsTest, APackagesTemplatesLeftWithoutTargetsOrEmittersTakeTheDefaults) {
    // Static because the callback below is a lambda without captures, which can reach a local
    // variable only if it has static storage.
    static svrClientParm sound;
    // The kind bits decide whether a parm counts as an emitter: kind 2 does, while the last test
    // gives kind 1 with the same low bits and is refused.
    sound.typeWord = 11u | (2u << kSvrKindShift);
    camera::Targets_SetDefaultSoundParm([]() -> const svrClientParm* { return &sound; });
    wadContext* base = LoadAndConstruct(
        LevelPackage([](tools::WadWriter&) {}, true,
                     [](tools::WadWriter& w) {
                         w.BeginChildren().ClientParm("TPL_Wolf", G(0x900), TemplateRecord());
                         w.ClientParm("GO_WolfTail", G(0x901), InstanceRecord("GO_WolfTail"));
                         w.EndChildren();
                         w.BeginChildren().ClientParm("TPL_Crow", G(0x902), TemplateRecord());
                         w.ClientParm("GO_CrowWing", G(0x903), InstanceRecord("GO_CrowWing"));
                         w.EndChildren();
                         w.DataPackage("PKG_Crow", {Creature("CRT_Crow", "TPL_Crow", {{"Beak", 1}})});
                     }),
        "GoTestBase");
    ASSERT_NE(base, nullptr);
    const auto* wolf = static_cast<const svrClientParm*>(wadContext::LookupByName(base, "TPL_Wolf"));
    const auto* crow = static_cast<const svrClientParm*>(wadContext::LookupByName(base, "TPL_Crow"));
    ASSERT_TRUE(wolf && crow);
    // Lists the component values in order by walking the ring from the node after the head until
    // the head comes round again. Comparing addresses shows both which components are there and
    // where they stand.
    const auto components = [](const svrClientParm* t) {
        std::vector<const void*> out;
        const PooledListNode* head = reinterpret_cast<const goTemplateRecord*>(t)->components;
        for (const PooledListNode* n = head->next; n != head; n = n->next) out.push_back(n->value);
        return out;
    };
    const void* wolfTail = components(wolf).at(0);

    // Starts at -1, a value no count can take, so a link that never writes its second result is
    // noticed.
    int32_t defaults = -1;
    EXPECT_EQ(goServer_LinkTargetAssets(base, &defaults), 1) << "the crow's beak";
    EXPECT_EQ(defaults, 2) << "the wolf's target and emitter (the crow took its emitter with its target)";
    EXPECT_EQ(components(wolf), (std::vector<const void*>{wolfTail, camera::DefaultTargetParm(), &sound}));
    ASSERT_EQ(TargetsOf(crow).size(), 1u);
    EXPECT_EQ(components(crow).back(), &sound) << "its own target, no default one";
    // The count of defaults is written anew by each link and not added up: the 2 of the first link
    // becomes 0 here.
    EXPECT_EQ(goServer_LinkTargetAssets(base, &defaults), 0);
    EXPECT_EQ(defaults, 0) << "once";

    wadContext* level = LoadAndConstruct(
        LevelPackage([](tools::WadWriter&) {}, false,
                     [](tools::WadWriter& w) {
                         w.DataPackage("PKG_Level", {Creature("CRT_Wolf", "TPL_Wolf", {{"Head", 3}})});
                     },
                     "GoTestLevel"),
        "GoTestLevel");
    ASSERT_NE(level, nullptr);
    ASSERT_GE(level->AddDependency(base), 0);
    EXPECT_EQ(goServer_LinkTargetAssets(level, &defaults), 1);
    const std::vector<const void*> now = components(wolf);
    // The size stays at 3 although a target came in: child, default target and sound become child,
    // sound and Head, one taken out and one appended.
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[1], &sound) << "the default target went: the wolf has its own";
    ASSERT_EQ(TargetsOf(wolf).size(), 1u);
    EXPECT_STREQ(TargetsOf(wolf)[0]->Name, "Head");
    Destroy(level);
}

} // namespace

// Calls the default step directly with a sound of its own, so the target and the emitter can be
// added in separate calls and each seen to go in once.
TEST_F(CameraTargetsTest, ATemplateWithoutATargetOrASoundGetsTheDefaultsOnce) {
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter&) {}, true, &WolfPackage));
    ASSERT_NE(wad, nullptr);
    auto* wolf = static_cast<svrClientParm*>(wadContext::LookupByName(wad, "TPL_Wolf"));
    auto* tail = static_cast<svrClientParm*>(wadContext::LookupByName(wad, "GO_WolfTail"));
    ASSERT_TRUE(wolf && tail);
    svrClientParm sound;
    sound.typeWord = 11u | (2u << kSvrKindShift);
    svrClientParm notSound;
    notSound.typeWord = 11u | (1u << kSvrKindShift);

    EXPECT_EQ(camera::AddTargetParms(tail, &sound), 0) << "an instance record";
    EXPECT_EQ(camera::AddTargetParms(wolf, &notSound), 1) << "only the target: that is no emitter's parm";
    // The default target is one shared parm, recognised by its address. Code that gathers a
    // template's own targets must not count it, or a template with nothing but the default would
    // seem to have one.
    EXPECT_EQ(TargetsOf(wolf).size(), 0u) << "the default is no record of the template's own";
    const PooledListNode* head = reinterpret_cast<const goTemplateRecord*>(wolf)->components;
    EXPECT_EQ(head->prev->value, camera::DefaultTargetParm());
    EXPECT_STREQ(static_cast<const dc::ClientBase::ClientParmBase*>(camera::DefaultTargetParm())->name,
                 camera::kDefaultTargetParmName);
    EXPECT_EQ(camera::AddTargetParms(wolf, &sound), 1) << "the sound alone now";
    EXPECT_EQ(head->prev->value, &sound);
    // Each half is looked for on its own, so the calls add 1, then 1, then 0, whatever the earlier
    // calls left out.
    EXPECT_EQ(camera::AddTargetParms(wolf, &sound), 0) << "both are there";
}
