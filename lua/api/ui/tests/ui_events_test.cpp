// The UI package slot, the senders, event delivery by name with the current-event stack, the
// event-argument functions, SendEvent's targets and the state-machine strings, against a level
// script loaded and started through the Lua server.
#include "lua/api/ui/lua_ui.h"

#include "lua/clients/lua_level_client.h"
#include "lua/lua_binding.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/table_maker.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Each hook notes its name and what it was given; `ui` is the UI module however it is reached.
constexpr char kUiScript[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
ui = UI or game.UI
function OnStart(level) ui.RegisterForEvents() end
function UI_CALL_EVENT(level, a, b, c) Note("call " .. tostring(a) .. (b and (" " .. b .. " " .. c) or "")) end
function OnPlayerWeaponChanged(level, name) Note("weapon " .. name) end
function BEHAVIOR_PROCESS_POST(level) Note("post " .. ui.GetEventArgInt(1)) end
function EVT_FRAME_END(level) Note("frame end") end
function HandleScripterDefinedEvent(level, id) Note("scripted " .. id .. " " .. ui.GetEventArgInt(2)) end
EVT_PAUSE = function(level)
    Note(string.format("pause %d %g %s %s", ui.GetEventArgInt(1), ui.GetEventArgFloat(2),
        tostring(ui.GetEventArgBool(3)), tostring(ui.GetEventArgString(1))))
end
_G["EVT_X_Press.12"] = function(level) Note("x12") end
function EVT_UNPAUSE(level) Note("text " .. tostring(ui.GetEventArgString(2))) end
function QuestStateChange(level, t) Note("quest " .. t.Quest) end
function Try(f, ...) local ok, e = pcall(f, ...) return e end
)";

// The smallest table message: the name selects the hook, and the one field is what kUiScript's
// QuestStateChange notes.
class TestMessage final : public TableMaker {
public:
    const char* GetName() const override { return "QuestStateChange"; }
    void FillTable(lua_State* L, int table) const override {
        lua_pushstring(L, "Q1");
        // Setting the field pops the string again, so the table is back on top of the stack when
        // FillTable returns, as the sender requires.
        lua_setfield(L, table, "Quest");
    }
};

// Gives each test a running UI client: StartUi loads a level script whose OnStart registers its
// package, and Run executes Lua chunks in that client's state to change hooks or read back
// results.
class UiEventsTest : public luatest::LuaServerFixture {
protected:
    void SetUpNeighbours() override {
        LuaUiApi_Register();
        LuaRegisterGameClasses();
    }
    void TearDownNeighbours() override {
        // The slot and the services are globals that outlive a test. Left alone, the next test
        // would start with this one's package and callbacks.
        LuaUI_ClearContexts();
        LuaUiServices_Install(nullptr);
    }

    LuaLevelClient* StartUi(const char* script = kUiScript) {
        wadContext* wad = LoadLevelPackage("return {}", "", script);
        if (wad == nullptr) return nullptr;
        LuaContext* context = ContextOf(wad);
        svrImmediateScope immediate;
        svrClientList* level = AddLevelClient(wad, context);
        // The order matters: the package is activated before its client, and a failure at either
        // step ends the start with null, which the tests assert on.
        if (level == nullptr || !wads->Activate(wad) || !context->ActivateClient(level)) return nullptr;
        LuaServer_AttachAll();
        package = wad;
        LuaLevelClient* client = LuaLevelClientOf(wad);
        return client != nullptr && client->Running() ? client : nullptr;
    }

    // An empty string means the chunk compiled, ran and returned nil. Anything else is the error
    // text or the returned value as text, so one helper serves both for statements that must
    // succeed and for expressions to read.
    std::string Run(LuaLevelClient* client, const char* chunk) {
        lua_State* L = client->state;
        const int top = lua_gettop(L);
        std::string out;
        // The conditions run in order and stop at the first that holds: a compile error leaves its
        // message on top, a runtime error does the same, and otherwise the single result is there.
        // A value with no text form, such as a boolean, gives "?", which is why callers wrap those
        // in tostring.
        if (luaL_loadstring(L, chunk) != 0 || lua_pcall(L, 0, 1, 0) != 0 || !lua_isnil(L, -1))
            out = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
        // The text has been copied into `out` by now; the Lua string may be collected once it is
        // off the stack.
        lua_settop(L, top);
        return out;
    }

    wadContext* package = nullptr;
};

TEST_F(UiEventsTest, SendersBeforeRegistrationDoNothingAndTheSlotKeepsItsFirstPackage) {
    // The occupied slots as the iteration visits them.
    const auto occupied = [] {
        std::vector<wadContext*> out;
        int32_t pos = 0, end = 0;
        LuaUI_EndContext(end);
        for (LuaUI_FirstContext(pos); pos != end; LuaUI_NextContext(pos)) out.push_back(LuaUI_ContextAt(pos));
        return out;
    };
    EXPECT_TRUE(occupied().empty()) << "an empty slot: the first is the end";
    LuaUI_CallEvent("EVT_X"); // nothing registered: silent
    LuaUI_CompassAcquired();
    UIScriptEvent::DispatchToLua(UIScriptEvent::Make(kUiEvtPause));
    EXPECT_EQ(UiEventStack_Depth(), 0);

    LuaLevelClient* ui = StartUi();
    ASSERT_NE(ui, nullptr);
    EXPECT_TRUE(LuaUI_IsRegistered(package)) << "OnStart registered it";
    EXPECT_TRUE(LuaUI_RegisterContext(package)) << "the same package again";
    // The address of a local stands for a second package. Registering just compares and stores the
    // pointer, so it need not point to a real package.
    int other = 0;
    EXPECT_FALSE(LuaUI_RegisterContext(reinterpret_cast<wadContext*>(&other)));
    EXPECT_EQ(LuaUI_ContextAt(0), package);
    EXPECT_EQ(occupied(), std::vector<wadContext*>{package}) << "one slot, visited once";

    lua_State* L = ui->state;
    lua_getglobal(L, "EngineEvents");
    // Several names may share one id, as FRAME_END and BEHAVIOR_PROCESS_POST share 104, and a name
    // may be listed with and without its EVT_ prefix, as TIMER_EXPIRED is under 105.
    for (auto [name, id] : std::vector<std::pair<const char*, int>>{{"FRAME_END", 104},
                                                                    {"BEHAVIOR_PROCESS_POST", 104},
                                                                    {"EVT_Start_Press", 222},
                                                                    {"EVT_Options_Press", 222},
                                                                    {"TIMER_EXPIRED", 105},
                                                                    {"EVT_TIMER_EXPIRED", 105},
                                                                    {"EVT_PAUSE", 10054},
                                                                    {"EVT_ZoneReport", 303}}) {
        lua_getfield(L, -1, name);
        EXPECT_EQ(lua_tointeger(L, -1), id) << name;
        // Each value is popped so that the EngineEvents table is at -1 again for the next name.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    LuaServer_ShutdownAll();
    EXPECT_EQ(LuaUI_ContextAt(0), nullptr) << "the server's shutdown empties the slot";
    EXPECT_TRUE(occupied().empty());
}

TEST_F(UiEventsTest, ASecondPackageRegisteringRaisesAndTheFirstStays) {
    LuaLevelClient* ui = StartUi();
    ASSERT_NE(ui, nullptr);
    int other = 0;
    LuaUI_ClearContexts();
    ASSERT_TRUE(LuaUI_RegisterContext(reinterpret_cast<wadContext*>(&other)));
    EXPECT_NE(
        Run(ui, "return Try(ui.RegisterForEvents)").find("exceeded Lua UI client limit. Let Corin know."),
        std::string::npos);
    EXPECT_EQ(LuaUI_ContextAt(0), reinterpret_cast<wadContext*>(&other));
    // Takes the pointer to the local out of the slot before the fixture tears down.
    LuaUI_ClearContexts();
}

TEST_F(UiEventsTest, SendersCallTheirHooksAndAHooksRequestRunsBeforeTheSenderReturns) {
    LuaLevelClient* ui = StartUi();
    ASSERT_NE(ui, nullptr);
    Order(ui);
    // Static because a local class cannot use the function's automatic variables; set to 0
    // separately because a repeated run of the test would keep the old count.
    static int ran;
    ran = 0;
    struct Probe : Request {
        void Execute(RequestContext*) override { ++ran; }
    };
    lua_State* L = ui->state;
    // Lua takes a plain function pointer here, so the lambda must not capture anything.
    lua_pushcfunction(L, [](lua_State* state) {
        (void)LuaPostRequest(state, Probe{});
        return 0;
    });
    lua_setglobal(L, "PostProbe");
    // Wraps the script's hook so that each UI_CALL_EVENT posts a Probe before it notes its
    // arguments.
    ASSERT_EQ(
        Run(ui, "local old = UI_CALL_EVENT; UI_CALL_EVENT = function(l, ...) PostProbe(); old(l, ...) end"),
        "");
    LuaUI_CallEvent("EVT_ManualSaveComplete");
    // The test holds no scope around the call, so the request can have run only in the one
    // CallHook opened.
    EXPECT_EQ(ran, 1) << "the sender's own scope ran the request";
    LuaUI_ManualSaveComplete();
    LuaUI_SetSystemMenu(true);
    LuaUI_PlayerWeaponChanged();
    LuaUI_CompassAcquired(); // no such hook: no error
    {
        // LuaUI_CallEvent3 opens no scope of its own, and the wrapped hook posts a Probe, so the
        // test supplies the scope that takes it.
        ScopedLuaRequestQueueImmediate scope(ui);
        LuaUI_CallEvent3("a", "b", "c");
    }
    LuaUI_SendTableMessage(TestMessage{});
    // The compass call leaves no entry because kUiScript has no such hook. "weapon Bare" is the
    // default, as no weapon service is installed yet.
    EXPECT_EQ(Order(ui), (std::vector<std::string>{
                             "call EVT_ManualSaveComplete", "call EVT_ManualSaveComplete",
                             "call EVT_SYSTEM_MENU_ENTER", "weapon Bare", "call a b c", "quest Q1"}));
    EXPECT_EQ(lua_gettop(L), 0);

    static uint64_t weapon;
    // Hashed from lower case on purpose: the match ignores case, and the answer has the capital of
    // the built-in name.
    weapon = StringHash64NoCase("ridare");
    LuaUiServices services{};
    services.playerWeaponHash = [](uint64_t* hash) {
        *hash = weapon;
        return true;
    };
    LuaUiServices_Install(&services);
    EXPECT_STREQ(LuaUI_PlayerWeaponName(), "Ridare");
    weapon = 7;
    EXPECT_STREQ(LuaUI_PlayerWeaponName(), "Bare") << "no match";
}

TEST_F(UiEventsTest, GlobalCallsReachTheNamedFunctionInTheirOwnScopeAndAnUnknownNameDoesNothing) {
    LuaLevelClient* ui = StartUi();
    ASSERT_NE(ui, nullptr);
    Order(ui);
    static int ran;
    ran = 0;
    struct Probe : Request {
        void Execute(RequestContext*) override { ++ran; }
    };
    lua_State* L = ui->state;
    lua_pushcfunction(L, [](lua_State* state) {
        (void)LuaPostRequest(state, Probe{});
        return 0;
    });
    lua_setglobal(L, "PostProbe");
    // The function is defined after the client started, so finding it shows that the hook is
    // looked up by name at the time of the call.
    ASSERT_EQ(Run(ui, "function EVT_NewGamePlusMessage(level) PostProbe() Note('new game plus') end"), "");
    LuaUI_CallGlobal("EVT_NewGamePlusMessage");
    EXPECT_EQ(ran, 1) << "its own immediate scope ran the request";
    // LuaUI_CallGlobal uses the name itself as the hook, not as an argument to UI_CALL_EVENT, so
    // an undefined name ends at the hook lookup.
    LuaUI_CallGlobal("AllMainQuestAndSummariesCompleted"); // not defined: nothing, no error
    LuaUI_CallGlobal(nullptr);
    EXPECT_EQ(Order(ui), (std::vector<std::string>{"new game plus"}));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(UiEventsTest, DeliveryCallsEachNameOfTheIdOnceWithTheEventReadable) {
    LuaLevelClient* ui = StartUi();
    ASSERT_NE(ui, nullptr);
    Order(ui);
    // The value after the id is field 1, which the hook reads back with GetEventArgInt(1), giving
    // "post 7".
    UIScriptEvent post = UIScriptEvent::Make(104, 7);
    UIScriptEvent::DispatchToLua(post); // BEHAVIOR_PROCESS_POST, FRAME_END (none), EVT_FRAME_END
    // No engine event has this id, so HandleScripterDefinedEvent gets it, with the id as an
    // argument and 55 in field 2.
    UIScriptEvent::DispatchToLua(UIScriptEvent::Make(4321, 0, 55));
    float half = 0.5f;
    uint32_t bits;
    // A float travels as its bit pattern, not as a converted number: the bits of 0.5 go into field
    // 2, and GetEventArgFloat(2) gives 0.5 again. The 1 shifted by 40 in field 3 must read as
    // true, which it would not if only the low 32 bits were tested.
    std::memcpy(&bits, &half, sizeof bits);
    // Word 1 is not marked as text: nil, never a read through it.
    UIScriptEvent::DispatchToLua(UIScriptEvent::Make(kUiEvtPause, UiWord(-3), bits, uint64_t(1) << 40));
    // WithText marks field 2 as text, so here GetEventArgString(2) gives the string, where the
    // pause event's unmarked field 1 gave nil.
    UIScriptEvent::DispatchToLua(UIScriptEvent::Make(kUiEvtUnpause).WithText(2, "hello"));
    // For a machine the hook's name carries the number: id 212 with machine 12 reaches the
    // function stored as "EVT_X_Press.12".
    UIScriptEvent::DispatchToMachine(UIScriptEvent::Make(212), 12);
    UIScriptEvent::DispatchToMachine(UIScriptEvent::Make(4321), 12); // no fallback hook
    EXPECT_EQ(Order(ui), (std::vector<std::string>{"post 7", "frame end", "scripted 4321 55",
                                                   "pause -3 0.5 true nil", "text hello", "x12"}));
    EXPECT_EQ(UiEventStack_Depth(), 0);

    const char* list = EventNameRegistry::Get()->Find(104);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    // The names lie one after another, each closed by a zero byte, and an empty name ends the
    // list. Adding one to the length steps over the zero byte to the next name.
    for (const char* n = list; *n != '\0'; n += std::strlen(n) + 1) names.emplace_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"BEHAVIOR_PROCESS_POST", "FRAME_END", "EVT_FRAME_END"}))
        << "a name of both tables is listed once";
    EXPECT_FALSE(EventNameRegistry::Get()->Contains(4321));
    EXPECT_EQ(EventNameRegistry::Get()->TotalSize(), 5317u) << "each name once, one closing name per id";
}

TEST_F(UiEventsTest, EventArgumentErrorsAndNestingBeyondThreeIsRefused) {
    LuaLevelClient* ui = StartUi();
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(
        Run(ui, "return Try(ui.GetEventArgInt, 1)").find("GetEventArgInt called outside of event handler"),
        std::string::npos);
    EXPECT_NE(Run(ui, "return Try(ui.GetEventSenderGameObject)")
                  .find("GetEventSenderGameObject called outside of event handler"),
              std::string::npos);
    // The handler keeps its results in globals because they can be obtained only while the event
    // is being delivered, whereas the test reads them afterwards. Fields run from 1 to 3, so 0 and
    // 4 lie just outside at either end.
    ASSERT_EQ(Run(ui, R"(
        function EVT_ALERT(level)
            errors = {Try(ui.GetEventArgInt, 0), Try(ui.GetEventArgFloat, 4)}
            sender = ui.GetEventSenderGameObject()
        end
        depth = 0
        function EVT_ARROW(level) depth = depth + 1; SendNested() end)"),
              "");
    Order(ui);
    UIScriptEvent alert = UIScriptEvent::Make(10002);
    // Word 0 holds the sender's id and is set directly here. An id that matches no object makes
    // the sender nil instead of an error.
    alert.args[0] = 0x1234; // no such object: nil
    UIScriptEvent::DispatchToLua(alert);
    EXPECT_NE(Run(ui, "return errors[1]").find("GetEventArgInt: invalid event field index"),
              std::string::npos);
    EXPECT_NE(Run(ui, "return errors[2]").find("GetEventArgFloat: invalid event field index"),
              std::string::npos);
    EXPECT_EQ(Run(ui, "return tostring(sender)"), "nil");

    // The handler counts itself and then sends the same event again, so refusal is what ends the
    // recursion. The delivery from the test gives depth 1, the nested ones 2 and 3, and the next
    // one is turned away before its handler runs.
    lua_pushcfunction(ui->state, [](lua_State*) {
        UIScriptEvent::DispatchToLua(UIScriptEvent::Make(10003));
        return 0;
    });
    lua_setglobal(ui->state, "SendNested");
    UIScriptEvent::DispatchToLua(UIScriptEvent::Make(10003));
    EXPECT_EQ(Run(ui, "return tostring(depth)"), "3") << "the fourth nested delivery is refused";
    // Each delivery took its entry off again, the refused one included.
    EXPECT_EQ(UiEventStack_Depth(), 0);
}

TEST_F(UiEventsTest, SendEventTargets) {
    LuaLevelClient* ui = StartUi();
    ASSERT_NE(ui, nullptr);
    // Static so that the service lambdas, which are stored as plain function pointers, can reach
    // it without a capture.
    static std::vector<std::string> seen;
    seen.clear();
    LuaUiServices services{};
    services.postEntityEvent = [](int32_t id, uint64_t a1, uint64_t, uint64_t) {
        seen.push_back("entity " + std::to_string(id) + " " + std::to_string(a1));
        return true;
    };
    services.queueObjectEvent = [](const char* name, int32_t id, uint64_t, uint64_t, uint64_t) {
        seen.push_back(std::string("object ") + (name ? name : "hero") + " " + std::to_string(id));
        // Accepts the hero, which is passed as a null name, and goDoor. Every other object is
        // refused, which makes SendEvent go on to the receivers.
        return name == nullptr || std::string(name) == "goDoor";
    };
    services.deliverToReceivers = [](const char* name, const UIScriptEvent& e) {
        seen.push_back(std::string("receivers ") + name + " " + std::to_string(e.args[1]) + " " +
                       std::to_string(e.args[2]) + " " + std::to_string(e.args[3]));
    };
    LuaUiServices_Install(&services);
    // Long enough to be cut: the star becomes "go" and 61 of the 80 letters follow, 63 characters
    // in all. The receivers still get the whole name with its star.
    const std::string longName(80, 'n');
    ASSERT_EQ(Run(ui, ("ui.SendEvent('entity', 5, 9)\n"
                       "ui.SendEvent('*Hero', 6)\n"
                       "ui.SendEvent('*Door', 7)\n"
                       "ui.SendEvent('*Gate', 8, 1, 2, 3)\n"
                       "ui.SendEvent('Bell', 9, 1, 2, 3, 4)\n"
                       "ui.SendEvent('*" +
                       longName + "', 10)\n")
                          .c_str()),
              "");
    // The order shows the fallback: goGate is tried as an object and refused, then the receivers
    // get "*Gate" with its three values. Bell has no star, so it goes straight to the receivers;
    // with four values after the id its fields arrive as zeros.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "entity 5 9", "object hero 6", "object goDoor 7", "object goGate 8",
                        "receivers *Gate 1 2 3", "receivers Bell 0 0 0",
                        "object go" + std::string(61, 'n') + " 10", "receivers *" + longName + " 0 0 0"}));
}

TEST_F(UiEventsTest, StateMachineStrings) {
    LuaLevelClient* ui = StartUi();
    ASSERT_NE(ui, nullptr);
    // One active machine with a parent and a child state, one that is inactive, and one that is no
    // table at all, so that each way of failing has its own row below.
    ASSERT_EQ(Run(ui, R"(
        uiFsms = {
            Hud = {_active = true, shared = {}, _root = {_states = {
                Main = {Title = "Hello", Count = 12, List = {"a", "b"}, shared = {Tip = "tip"}},
                Child = {_parent = "Main", shared = {Tip = "no"}},
            }}},
            Off = {_active = false, _root = {_states = {Main = {Title = "x"}}}},
            Bad = 5,
        })"),
              "");
    struct Case {
        const char* machine;
        const char* state;
        const char* key;
        int32_t index;
        const char* want; // null: not found
    };
    // An index of -1 asks for the value itself, and 2 asks for the second list element, "b". A
    // number comes back as text, and a key missing from the state is looked for in its `shared`
    // table. The child's Tip is not found although its parent has one; the last three rows must
    // fail quietly, without a Lua error.
    for (const Case& c :
         {Case{"Hud", "Main", "Title", -1, "Hello"}, Case{"Hud", "Main", "Count", -1, "12"},
          Case{"Hud", "Main", "List", 2, "b"}, Case{"Hud", "Main", "Tip", -1, "tip"},
          Case{"Hud", "Child", "Tip", -1, nullptr}, Case{"Off", "Main", "Title", -1, nullptr},
          Case{"Bad", "Main", "Title", -1, nullptr}, Case{"None", "Main", "Title", -1, nullptr}}) {
        const char* got = nullptr;
        const bool found = LuaUI_FindFsmString(&got, c.machine, c.state, c.key, c.index);
        EXPECT_EQ(found, c.want != nullptr) << c.machine << "." << c.state << "." << c.key;
        if (found && c.want != nullptr) EXPECT_STREQ(got, c.want);
    }
    EXPECT_EQ(lua_gettop(ui->state), 0);
    // Whole metres are cut, not rounded: 12.7 gives "12m".
    LuaUI_SetFsmSharedDistance("Hud", "Distance", 12.7f);
    EXPECT_EQ(Run(ui, "return uiFsms.Hud.shared.Distance"), "12m");
    // The metamethod fires because `shared` has no Distance yet, so the write itself raises inside
    // Lua.
    ASSERT_EQ(
        Run(ui, "uiFsms.Raise = {shared = setmetatable({}, {__newindex = function() error('no') end})}"), "");
    LuaUI_SetFsmSharedDistance("Raise", "Distance", 3.0f); // the script's error is logged, not raised
    EXPECT_EQ(lua_gettop(ui->state), 0);
    char text[32];
    // Negative values and NaN give 0, and a value too large is held at the highest 64-bit number.
    // That longest text has 21 characters and, with its closing zero, fits the 32-byte buffer.
    for (auto [metres, want] : std::vector<std::pair<float, const char*>>{
             {-3.0f, "0m"}, {NAN, "0m"}, {1e30f, "18446744073709551615m"}, {0.99f, "0m"}}) {
        LuaUI_FormatDistance(metres, text);
        EXPECT_STREQ(text, want) << metres;
    }
}

} // namespace

namespace {

// What the interface asks of the layer: its activity, the numbered event call, the input hold,
// the cursor flag, the skip flag and its machines' strings as the level script reads them.
TEST_F(UiEventsTest, TheInterfacesQueriesOfTheLayer) {
    EXPECT_FALSE(LuaUI_IsActive()) << "no UI script registered";
    LuaLevelClient* ui = StartUi();
    ASSERT_NE(ui, nullptr);
    EXPECT_TRUE(LuaUI_IsActive());
    Order(ui);
    ASSERT_EQ(Run(ui, R"(
        function UI_CALL_EVENT(level, name, value) Note(name .. " " .. tostring(value)) end
        uiFsms = {Hud = {_active = true, _root = {_states = {Main = {Title = "Hello", Count = 12}}}}})"),
              "");
    LuaUI_CallEventNumber("EVT_TOUCH_ENDED", 3.5f);
    EXPECT_EQ(Order(ui), (std::vector<std::string>{"EVT_TOUCH_ENDED 3.5"}));

    for (auto [state, key, want] :
         std::vector<std::tuple<const char*, const char*, const char*>>{{"Main", "Title", "Hello"},
                                                                        {"Main", "Count", "12"},
                                                                        {"Main", "Gone", nullptr},
                                                                        {"Gone", "Title", nullptr}}) {
        // A marker address that is never read through: if it is still there after a failed query,
        // nothing was written to the output.
        const char* text = reinterpret_cast<const char*>(uintptr_t{1});
        const bool found = LuaUI_QueryMachineValue("Hud", state, key, &text, -1);
        EXPECT_EQ(found, want != nullptr) << state << "." << key;
        if (want != nullptr && found)
            EXPECT_STREQ(text, want);
        else
            EXPECT_EQ(text, reinterpret_cast<const char*>(uintptr_t{1})) << "nothing written when not found";
    }
    EXPECT_EQ(lua_gettop(ui->state), 0);

    static bool blocks[4];
    static int refreshes;
    // The flags and the counter are static for the lambdas' sake, so they are reset here in case
    // the test runs more than once.
    std::fill(std::begin(blocks), std::end(blocks), false);
    refreshes = 0;
    LuaUiServices services{};
    services.setInputBlock = [](int32_t flag, bool on) { blocks[flag] = on; };
    services.inputBlock = [](int32_t flag) { return blocks[flag]; };
    // A refresh with capture adds 100 and one without adds 1, so a single sum shows both how many
    // there were and of which kind.
    services.refreshCursor = [](bool capture) { refreshes += capture ? 100 : 1; };
    LuaUiServices_Install(&services);
    EXPECT_FALSE(LuaUI_HoldsInput());
    blocks[3] = true;
    EXPECT_TRUE(LuaUI_HoldsInput()) << "any of the four flags holds the input";
    // Cleared before the pause is set, so that the next check can succeed through the pause alone.
    blocks[3] = false;
    UIPause_Set();
    EXPECT_TRUE(LuaUI_HoldsInput()) << "the pause's flag 1";
    UIPause_Clear();
    EXPECT_FALSE(LuaUI_HoldsInput());

    ASSERT_EQ(Run(ui, "ui.SetInMenu(true)"), "");
    ASSERT_EQ(LuaUiMenu_State().inMenu, 1);
    LuaUI_ClearCursorRequest();
    EXPECT_EQ(LuaUiMenu_State().inMenu, 0);
    EXPECT_EQ(refreshes, 2) << "each refresh without capture";

    ASSERT_EQ(Run(ui, "ui.CineSkipLoadScreenOn()"), "");
    EXPECT_TRUE(LuaUI_Skipping());
    ASSERT_EQ(Run(ui, "ui.CineSkipLoadScreenOff()"), "");
    EXPECT_FALSE(LuaUI_Skipping());

    // The client is still running, but the senders reach it through the slot, so emptying that is
    // enough to silence them.
    LuaUI_ClearContexts();
    EXPECT_FALSE(LuaUI_IsActive());
    LuaUI_CallEventNumber("EVT_TOUCH_ENDED", 1.0f); // nobody to hear it: nothing
    // The menu state is global as well, and the fixture's teardown does not reset it.
    LuaUiMenu_Reset();
}

} // namespace
