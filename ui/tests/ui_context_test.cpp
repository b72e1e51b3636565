/*
 * Checks how a package's UI objects, layers, mesh quads and state machines work on top of game
 * objects. The fixture supplies doubles for the game object seams and for the UI hooks, and owns
 * the objects and components that the tests build. For machines, a record in the package's
 * registry passes through the creation hook, once for each chosen slot, into the package's machine
 * list. The text client test joins these paths: preparing a client makes the machines, and its
 * update hook places its owner relative to a named camera.
 */
#include "ui/tests/ui_fixture.h"

#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client_block.h"
#include "gameobjects/go_script.h"
#include "ui/text_client.h"
#include "ui/text_object.h"
#include "ui/ui_context.h"

#include <cstring>

using namespace uitest;

namespace {

// A client that carries the layer fields and the view value itself, so a test can read directly
// what the UI code wrote through the hooks.
struct Component : goClient {
    Component(uint32_t type, uint32_t kind, goGameObject* owner) : goClient(Parm(type, kind), owner) {}
    static const svrClientParm* Parm(uint32_t type, uint32_t kind) {
        // Static, so the parm outlives the components made from it; components of the same type
        // and kind share one entry. The type must stay below 32 and the kind below 8.
        static svrClientParm parms[32][8];
        svrClientParm& p = parms[type][kind];
        // The kind is packed above the type in one word.
        p.typeWord = type | (kind << kSvrKindShift);
        return &p;
    }
    UiLayerFields layer{};
    uint32_t view = 0;
};

class UiContextTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        goSeamHooks go = gotest::Doubles();
        goSeams_Install(&go);
        // Both hooks cast without a check, so a client whose layer or view is read in these tests
        // has to be a Component.
        hooks_.layerFields = [](goClient* c) { return &static_cast<Component*>(c)->layer; };
        hooks_.viewValue = [](goClient* c) { return &static_cast<Component*>(c)->view; };
        // Passes the edited hooks on; a test that changes hooks_ later has to call Install again
        // for the change to count.
        Install();
    }
    void TearDown() override {
        // Components are attached to their owners, so they go before the objects, and the doubles
        // stay installed until both are destroyed.
        components_.clear();
        objects_.clear();
        goSeams_Install(nullptr);
        UiTest::TearDown();
    }
    // Makes an object owned by the fixture, with a parent if one is given. The returned pointer is
    // valid until TearDown.
    goGameObject* Object(const char* name, goGameObject* parent = nullptr) {
        records_.push_back(std::make_unique<gotest::Record>(name));
        objects_.emplace_back(new goGameObject(records_.back()->Parm(), nullptr, nullptr));
        goGameObject* o = objects_.back().get();
        if (parent != nullptr) {
            // The node only carries the link: it is initialised, pointed at the parent, handed to
            // ReattachTo and then destroyed here.
            goTransformNode node;
            node.Init();
            node.AttachToObject(parent, 0xFFFF);
            o->ReattachTo(node);
            node.Destroy();
        }
        return o;
    }
    // The fixture owns the component; the pointer is for reading its fields after the UI code has
    // run.
    Component* Give(goGameObject* o, uint32_t type, uint32_t kind) {
        components_.push_back(std::make_unique<Component>(type, kind, o));
        return components_.back().get();
    }
    std::vector<std::unique_ptr<Component>> components_;
    std::vector<std::unique_ptr<goGameObject>> objects_;
    // The objects are built from these records' parms, so TearDown clears the objects and leaves
    // the records in place.
    std::vector<std::unique_ptr<gotest::Record>> records_;
};

/// The package's game-object context (no "CXT_UI") with its behaviour component, where the
/// package's UI machines are made.
struct BehaviourContexts {
    // The parms are declared before the contexts, which take their addresses on construction.
    svrtest::TestParm goParm = svrtest::ContextParm(1, "go"), behaviourParm = svrtest::ContextParm(3, "bhvr");
    svrtest::TestContext<svrListContainer> goContext{&goParm}, behaviour{&behaviourParm};
    // Links the behaviour component into the game-object context and that context into the
    // package. The second link is skipped if the first fails.
    bool Join(wadContext* package) {
        return svrAddComponent(&goContext.componentBlocks, &behaviour) &&
               svrAddComponent(&package->componentBlocks, &goContext);
    }
    /// The machines made in them go first.
    void Leave(wadContext* package) {
        PooledList::FreeAll(UI_List(package, eUiList::kMachines));
        (void)svrRemoveComponent(&package->componentBlocks, &goContext);
        (void)svrRemoveComponent(&goContext.componentBlocks, &behaviour);
    }
};

/// A machine record as a package holds it: the header, byte size and slot count, the
/// {word, name offset} slots, then the names.
std::vector<uint8_t> MachineRecord(const std::vector<std::pair<int32_t, std::string>>& slots) {
    // The header takes 20 bytes and each slot 8, so a single slot puts its name at offset 28. With
    // HudMain and its terminator the record is 36 bytes long.
    std::vector<uint8_t> bytes(20 + slots.size() * 8);
    // Asks for data() on each call because appending a name can move the buffer.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    for (size_t i = 0; i < slots.size(); ++i) {
        put(20 + i * 8, uint32_t(slots[i].first));
        // The name is about to be appended, so the current size is its offset from the start of
        // the record.
        put(24 + i * 8, uint32_t(bytes.size()));
        bytes.insert(bytes.end(), slots[i].second.begin(), slots[i].second.end());
        bytes.push_back(0);
    }
    // Written last, since the byte size is known only once all names are in.
    put(12, uint32_t(bytes.size()));
    put(16, uint32_t(slots.size()));
    return bytes;
}

} // namespace

TEST_F(UiContextTest, TheLayerTableTreatsUnknownValuesAsTheHud) {
    struct Row {
        uint32_t layer, value, flagsAfter, textValue;
    };
    // Flags start at 0x828: what each row clears and sets shows.
    const Row rows[] = {
        {0, 2, 0x028, 2}, {1, 8, 0x028, 8}, {3, 2, 0x028, 0},
        {5, 2, 0x028, 0}, {6, 1, 0x020, 1}, {7, 4, 0x820, 4},
    };
    // The two lookups part on layers 3 and 5: the row gives 2, as for layer 0, while the text
    // value is 0.
    for (const Row& r : rows) {
        const UiLayerRow row = UILayer_Row(r.layer);
        EXPECT_EQ(row.value, r.value) << r.layer;
        // Clearing comes before setting. For layer 6 the flags go from 0x828 to 0x020, so 0x800
        // and 0x008 are gone and 0x020 is left.
        EXPECT_EQ((0x828u & ~row.clearFlags) | row.setFlags, r.flagsAfter) << r.layer;
        EXPECT_EQ(UILayer_TextValue(r.layer), r.textValue) << r.layer;
    }

    goGameObject* icon = Object("Icon");
    Component* layer = Give(icon, 11, 2);
    // Same type as the layer component but another kind, to show that both are compared.
    Component* other = Give(icon, 11, 1);
    Component* view = Give(icon, 12, 3);
    // Both start from the same flags, so a write to the wrong component would show.
    layer->layer.flags = other->layer.flags = 0x828;
    UIObject_SetRenderLayer(icon, 3);
    EXPECT_EQ(layer->layer.layer, 2u);
    EXPECT_EQ(layer->layer.flags, 0x028u) << "kUnusedAlphaMask behaves as kHUD";
    EXPECT_EQ(other->layer.flags, 0x828u) << "only kind 2 is a layer component";
    EXPECT_EQ(view->view, 4u) << "into the UI view";
    UIObject_SetLayerValue(icon, 9);
    EXPECT_EQ(layer->layer.layer, 9u);
    EXPECT_EQ(layer->layer.flags, 0x028u) << "a plain value leaves the flags alone";
    // Leaving writes 0 to the view value that the render layer had set to 4.
    UIObject_LeaveUIView(icon);
    EXPECT_EQ(view->view, 0u);
}

TEST_F(UiContextTest, NamePathsFindObjectsAndChildrenOfThePackage) {
    wadContext* a = Package("A");
    goGameObject* compass = Object("Compass");
    // Needle is attached before Ring, and this order decides which of them the star finds.
    goGameObject* needle = Object("Needle", compass);
    goGameObject* ring = Object("Ring", compass);
    // Belongs to the package but has no parent, so the path Compass:Missing must fail even though
    // an object of that name exists.
    goGameObject* loose = Object("Missing");
    (void)ring;
    UI_AddObject(a, compass, 0, true);
    UI_AddObject(a, loose, 6, false);
    UI_AddObject(a, compass, 0, true); // once only
    int32_t count = 0;
    // The list is circular with the head as its end mark, so the walk stops when it returns to the
    // head. Three adds leave two nodes.
    for (PooledListNode* n = UI_List(a, eUiList::kObjects)->next; n != UI_List(a, eUiList::kObjects);
         n = n->next)
        ++count;
    EXPECT_EQ(count, 2);
    EXPECT_NE(compass->flags & 0x400, 0u) << "a HUD object marks its tree";
    EXPECT_NE(needle->flags & 0x400, 0u);
    EXPECT_EQ(loose->flags & 0x400, 0u) << "kWorld is not marked";

    EXPECT_EQ(UI_FindObjectInPackage("compass", a), compass);
    EXPECT_EQ(UI_FindObjectInPackage("Compass:*", a), needle) << "the first child";
    EXPECT_EQ(UI_FindObjectInPackage("Compass::RING", a), ring) << "doubled colons are skipped";
    EXPECT_EQ(UI_FindObjectInPackage("Compass:Missing", a), nullptr) << "only children count";
    EXPECT_EQ(UI_FindObjectInPackage("Comp:Needle", a), nullptr) << "the parent's whole name";
    EXPECT_EQ(UI_FindObject("Missing"), loose);
    EXPECT_EQ(UI_FindObject("Nowhere"), nullptr);

    // The last argument decides whether children follow: with true Needle takes the value too, and
    // with false below it keeps its 0.5.
    UIObject_SetDesaturation(compass, 0.5f, true);
    EXPECT_EQ(needle->factors[1], HalfFromFloat(0.5f));
    UIObject_SetDesaturation(compass, 1.0f / 3.0f, false);
    EXPECT_EQ(compass->factors[1], 0x3555) << "truncated, not rounded (0x3556)";
    EXPECT_EQ(needle->factors[1], HalfFromFloat(0.5f));
}

TEST_F(UiContextTest, AMeshQuadIsReadWithWOneAndWrittenThroughTheJointsHash) {
    struct Vertex {
        float p[3];
        float uv[2];
    };
    // Static because the views point into these arrays and the model hook, a lambda without
    // captures, can reach only statics.
    static Vertex first[4], second[4];
    for (int i = 0; i < 4; ++i) {
        // Frame counts along x and Panel along y, so the corner values tell which mesh was read.
        first[i] = Vertex{{float(i), 0, 0}, {}};
        second[i] = Vertex{{0, float(i), 0}, {}};
    }
    static UiPrimitiveView triangles{3, reinterpret_cast<uint8_t*>(first), sizeof(Vertex), 4};
    static UiPrimitiveView quadA{4, reinterpret_cast<uint8_t*>(first), sizeof(Vertex), 4};
    static UiPrimitiveView quadB{4, reinterpret_cast<uint8_t*>(second), sizeof(Vertex), 4};
    static UiPrimitiveView partA[] = {triangles, quadA};
    static UiPartView partsA[] = {{partA, 2}};
    static UiPartView partsB[] = {{&quadB, 1}};
    // Meshes are known by the case-sensitive hash of their name, not by the string.
    static UiMeshView meshes[] = {{StringHash64("Frame"), partsA, 1}, {StringHash64("Panel"), partsB, 1}};
    static UiModelView model{meshes, 2};
    hooks_.model = [](goGameObject*) -> const UiModelView* { return &model; };
    Install();
    goGameObject* panel = Object("Panel");

    // Starts at zero, so a w of 1 afterwards must have come from the read.
    float corners[4][4] = {};
    ASSERT_TRUE(UIObject_AccessMeshQuad(panel, "", corners, true));
    EXPECT_EQ(corners[3][0], 3.0f) << "no name: the first quad of the first mesh that has one";
    for (auto& c : corners) EXPECT_EQ(c[3], 1.0f);
    ASSERT_TRUE(UIObject_AccessMeshQuad(panel, "Panel", corners, true));
    EXPECT_EQ(corners[2][1], 2.0f);
    EXPECT_FALSE(UIObject_AccessMeshQuad(panel, "panel", corners, true)) << "case-sensitive";

    // The w values have no place in a vertex of three position floats, and the write leaves the uv
    // after them alone.
    float written[4][4] = {{9, 8, 7, 0}, {6, 5, 4, 0}, {3, 2, 1, 0}, {1, 1, 1, 0}};
    ASSERT_TRUE(UIObject_AccessMeshQuad(panel, "Panel", written, false));
    EXPECT_EQ(second[0].p[0], 9.0f);
    EXPECT_EQ(second[2].p[2], 1.0f);
    EXPECT_EQ(second[0].uv[0], 0.0f) << "only positions";

    hooks_.model = nullptr;
    Install();
    EXPECT_FALSE(UIObject_AccessMeshQuad(panel, "Panel", corners, true)) << "no model";
}

TEST_F(UiContextTest, MachineRecordsMakeTheirNonNegativeSlotsOrTheirPrefixedOnRequestSlots) {
    // The words 0 and 3 are not negative and the other two are; the check accepts both sorts.
    const std::vector<uint8_t> bytes =
        MachineRecord({{0, "HudMain"}, {-1, "MenuPause"}, {-5, "MenuShop"}, {3, "HudMap"}});
    UiMachineRecordView view;
    ASSERT_TRUE(UiMachineRecord_Check(bytes.data(), bytes.size(), &view));
    EXPECT_STREQ(view.Name(2), "MenuShop");
    EXPECT_EQ(view.Word(1), -1);
    // The header still claims the full size, so handing over one byte less makes the record reach
    // past its data.
    EXPECT_FALSE(UiMachineRecord_Check(bytes.data(), bytes.size() - 1, &view)) << "size past the data";
    std::vector<uint8_t> unterminated = bytes;
    // The last byte is the terminator of HudMap; without it the name would run off the end of the
    // record.
    unterminated.back() = 'x';
    EXPECT_FALSE(UiMachineRecord_Check(unterminated.data(), unterminated.size(), &view))
        << "a name without end";
}

TEST_F(UiContextTest, CreateMachinesTakesRecordSlotsOnTheGameObjectContextWithoutCxtUi) {
    wadContext* a = Package("A");
    BehaviourContexts contexts;
    ASSERT_TRUE(contexts.Join(a));
    ASSERT_EQ(UI_BehaviourComponent(a), &contexts.behaviour);

    std::vector<uint8_t> bytes =
        MachineRecord({{0, "HudMain"}, {-1, "MenuPause"}, {-5, "menuLower"}, {3, "HudMap"}});
    // The package is called A, and UI_CreateSMIMachines below gets only the package, yet it finds
    // the record under this key.
    ASSERT_TRUE(a->registry->Add("SMI_A", bytes.data()));

    // The hook receives the slot's index, not its name, so it opens the record itself to look the
    // name up.
    hooks_.createMachine = [](svrContextBase* component, const UiMachineRecord* record,
                              int32_t slot) -> svrClient* {
        UiMachineRecordView view;
        EXPECT_TRUE(UiMachineRecord_Check(record, record->byteSize, &view));
        EXPECT_EQ(static_cast<svrtest::TestContext<svrListContainer>*>(component)->label, "bhvr");
        // Static, so the machines survive the hook's return; the package's list goes on pointing
        // at them.
        static std::vector<std::unique_ptr<Machine>> made;
        made.push_back(std::make_unique<Machine>(view.Name(uint32_t(slot)), nullptr));
        return made.back().get();
    };
    Install();
    // The result is false when machines were made.
    EXPECT_TRUE(UI_CreateSMIMachines(a) == false) << "machines were made";
    std::vector<std::string> made;
    // Passing null asks for the first node, and a null result ends the walk.
    for (PooledListNode* n = UI_NextMachineNode(a, nullptr); n != nullptr; n = UI_NextMachineNode(a, n)) {
        made.push_back(static_cast<Machine*>(n->value)->name);
        EXPECT_TRUE(static_cast<Machine*>(n->value)->IsActive());
    }
    EXPECT_EQ(made, (std::vector<std::string>{"HudMain", "HudMap"})) << "negative slots wait";
    // Only MenuPause qualifies: menuLower differs in case, and the two Hud slots are not negative.
    EXPECT_EQ(UI_CreateMachinesWithPrefix(a, "SMI_A", "Menu"), 1)
        << "case-sensitive prefix, negative slots only";
    // The new machine is third in the list, behind the two made before it.
    EXPECT_EQ(static_cast<Machine*>(
                  UI_NextMachineNode(a, UI_NextMachineNode(a, UI_NextMachineNode(a, nullptr)))->value)
                  ->name,
              "MenuPause");
    // A name without a record makes no machines.
    EXPECT_EQ(UI_CreateMachines(a, "SMI_Nothing"), 0);

    contexts.Leave(a);
}

// A text client on a layer other than the world: preparing it makes its package's UI machines
// and, with a camera named, gives it the camera hook; creating it joins the package's UI
// objects; the hook then places it in the named object's space. A world text without a camera
// does none of that and is never updated.
TEST_F(UiContextTest, AHudTextClientJoinsItsPackagesUiAndItsCameraHookPlacesItUnderTheCamera) {
    wadContext* a = Package("A");
    BehaviourContexts contexts;
    ASSERT_TRUE(contexts.Join(a));
    std::vector<uint8_t> bytes = MachineRecord({{0, "HudMain"}});
    ASSERT_TRUE(a->registry->Add("SMI_A", bytes.data()));
    hooks_.createMachine = [](svrContextBase*, const UiMachineRecord*, int32_t) -> svrClient* {
        // The record has a single slot, so one static machine is enough for this hook.
        static Machine made("HudMain", nullptr);
        return &made;
    };
    Install();
    goGameObject* camera = Object("TextCamera");
    // No rotation, and a translation of (5, 0, -2) in the last row.
    camera->transform.local = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                                             Vec4_Set(5, 0, -2, 1));
    // The local matrix was written straight into the field, so the node is touched before its
    // world matrix is needed.
    camera->transform.node.Touch();
    // The text client refers to its camera by name, so the camera has to be among the UI objects.
    UI_AddObject(a, camera, kLayerHUD, true);
    // Preparing a client takes only its parm, so the package has to be the current context. It is
    // popped again before the contexts leave.
    wads->PushContext(a);

    tTextObject world{};
    world.Layer = kLayerWorld;
    goScriptParm worldParm{};
    worldParm.data = &world;
    worldParm.dataSize = sizeof world;
    TextObject_PrepareClient(&worldParm);
    EXPECT_NE(worldParm.flags & kGoScriptSkipUpdates, 0) << "a world text without a camera is never updated";
    EXPECT_EQ(worldParm.desc.onUpdate, nullptr);
    EXPECT_EQ(UI_NextMachineNode(a, nullptr), nullptr) << "no machines for a world text";

    tTextObject hud{};
    hud.Layer = kLayerHUD1;
    hud.Camera = "TextCamera";
    goScriptParm parm{};
    parm.typeWord = kGoScriptParmType;
    parm.data = &hud;
    parm.dataSize = sizeof hud;
    parm.firstNode = -1;
    // The test sets the creation callback itself; preparing the client then adds the update
    // callback.
    parm.desc.onCreate = &TextObject_CreateClient;
    TextObject_PrepareClient(&parm);
    EXPECT_NE(UI_NextMachineNode(a, nullptr), nullptr) << "the package's machines were made";
    EXPECT_EQ(parm.flags & kGoScriptSkipUpdates, 0);
    ASSERT_NE(parm.desc.onUpdate, nullptr);
    goGameObject* owner = Object("Caption");
    {
        // Constructing the client runs the creation callback, which enters the owner in the
        // package's list. The inner scope ends the client while the package is still current.
        goScript client(&parm, owner);
        EXPECT_TRUE(UI_HasObject(a, owner));
        EXPECT_EQ(TextObject_OfClient(&client), nullptr) << "no model: no text object";
        // Nothing runs updates here, so the hook is called by hand, once.
        client.desc.onUpdate(&client);
        Mat44 placed;
        owner->transform.GetWorldMatrix(&placed);
        // The camera only translates, so its inverse moves by (-5, 0, 2), and that is the
        // caption's position in row 3.
        const Vec4 at = Mat44_Row(placed, 3);
        EXPECT_FLOAT_EQ(Vec4_GetX(at), -5.0f) << "the identity in camera space, under the named object";
        EXPECT_FLOAT_EQ(Vec4_GetZ(at), 2.0f);
    }
    wads->PopContext();
    contexts.Leave(a);
}
