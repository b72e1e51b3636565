// Behaviour clients in the running sample game (the shared run "level", app/tests/sample_run.h).
// The shrine's template carries a behaviour record for the code-written machine "ShrineWatch",
// which this part enters in the creator table before the level loads (a game without it gives
// the shrine "DefaultHFSM"): its machine notes the events it handles, and each frame must bring
// 103 and 120 before 104. The part then makes a client of the level's data image
// "SM_ShrineBell" on the shrine and lists it among the level's UI machines; the level script's
// broadcast of event 10555 reaches it, and its handler, run by the expression interpreter, counts
// the rings and reads the game module's "fadeAlpha" into its variables.
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_events.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/bhvr_smi.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace behaviour_boot {
namespace {

constexpr int32_t kNoted = 4096;
constexpr uint32_t kFramesWatched = 60;

// What the shrine's machine handled: frame and event, from the main thread and (103) from the
// parallel executor's workers.
struct Noted {
    uint32_t frame;
    int32_t number;
};
Noted g_noted[kNoted];
std::atomic<int32_t> g_notedCount{0};

class WatchState final : public hfsmState {
public:
    hfsmState* HandleEvent(bhvrHFSMClient*, const bhvrEvent& event, bool* handled) override {
        const int32_t at = g_notedCount.fetch_add(1);
        if (at < kNoted) g_noted[at] = {Frame_Number(), event.number};
        *handled = true;
        return nullptr;
    }
};
class WatchMachine final : public hfsMachine {
public:
    hfsmState* Start(bhvrHFSMClient*, const bhvrEvent&) override { return &state; }
    WatchState state;
};
class WatchCreator final : public HFSMCreatorBase {
public:
    hfsMachine* CreateMachine(goGameObject*) override { return new WatchMachine; }
    const char* GetName() const override { return "ShrineWatch"; }
    uint32_t GetInstanceDataSize() const override { return 0; }
    uint32_t GetMachineNameCount() const override { return 0; }
    void GetMachineName(uint64_t* out, uint32_t) const override { *out = 0; }
};
WatchCreator g_creator;

struct BehaviourRun {
    bool registered;     // before the level's records were read
    bool shrineClient;   // the shrine's client runs "ShrineWatch"
    uint8_t auxByte;     // the record's option byte
    bool imageInLevel;   // the level's data blocks hold it
    bool imageClient;    // a client was made for the image's name
    uint32_t imageBytes; // the image's size as its parameters carry it
    bool imageMade;      // the image client, with its machine
    char imageState[16]; // its current state's name
    uint32_t framesChecked;
    uint32_t framesInOrder; // 103 and 120 once each, then 104 once
    int32_t rings;          // the image handler's count of event 10555
    float alpha;            // what the handler read from "fadeAlpha"
    float moduleAlpha;      // the game module's "fadeAlpha" read at the same time
    int32_t alphaType;
    bool done;
};
BehaviourRun g_run{};
bhvrHFSMClient* g_shrine = nullptr;
bhvrSMIClient* g_image = nullptr;
uint32_t g_firstFrame = 0;

wadContext* Level() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    return level != nullptr && level->wadId >= 0 ? level : nullptr;
}

// Per frame from the first whole one: 103 and 120 before 104, each once.
void CheckFrames(uint32_t last) {
    const int32_t count = std::min(g_notedCount.load(), kNoted);
    g_run.framesChecked = 0;
    g_run.framesInOrder = 0;
    for (uint32_t frame = g_firstFrame + 1; frame < last; ++frame) {
        int32_t main = 0, post = 0, end = 0;
        bool ordered = true;
        for (int32_t i = 0; i < count; ++i) {
            if (g_noted[i].frame != frame) continue;
            switch (g_noted[i].number) {
            case 103:
                ++main, ordered = ordered && end == 0;
                break;
            case 120:
                ++post, ordered = ordered && end == 0;
                break;
            case 104:
                ++end;
                break;
            default:
                break;
            }
        }
        ++g_run.framesChecked;
        if (ordered && main == 1 && post == 1 && end == 1) ++g_run.framesInOrder;
    }
}

void Observe(const char* list, const char* step) {
    if (g_run.done) return;
    wadContext* level = Level();
    if (!g_run.registered) {
        // Once the creators of the game are in and before the level's records are read.
        if (level != nullptr || HFTB_FindCreator("Player") == kHftbNone) return;
        g_run.registered = HFTB_AddCreator(&g_creator) != kHftbNone;
        return;
    }
    if (level == nullptr || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_shrine == nullptr) {
        goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
        if (shrine == nullptr) return;
        for (goClient* c = shrine->FirstClient(kBhvrClientListType); c != nullptr; c = c->objectLink) {
            auto* hfsm = dynamic_cast<bhvrHFSMClient*>(static_cast<bhvrClient*>(c));
            if (hfsm != nullptr && std::strcmp(hfsm->GetMachineName(), "ShrineWatch") == 0) g_shrine = hfsm;
        }
        g_run.shrineClient = g_shrine != nullptr;
        if (g_shrine == nullptr) return;
        g_run.auxByte = g_shrine->Parm()->auxByte;
        g_firstFrame = Frame_Number();
        // The image's client beside it, in the same context, on the same object.
        svrContextBase* context = bhvrServer_Get()->OwnerContext(g_shrine);
        goPackageScope scope(level);
        g_run.imageInLevel = wadContext::LookupDataByName(level, "SM_ShrineBell") != nullptr;
        bhvrClient* made = bhvrContext_CreateNamedClient(context, "SM_ShrineBell", nullptr, shrine);
        g_image = dynamic_cast<bhvrSMIClient*>(made);
        g_run.imageClient = g_image != nullptr;
        if (g_image != nullptr) g_run.imageBytes = g_image->Parm()->dataBytes;
        g_run.imageMade = g_image != nullptr && g_image->HasMachine();
        if (made != nullptr) {
            (void)bhvrServer_Get()->Activate(made);
            (void)UI_AppendMachine(level, made);
        }
        if (g_image != nullptr)
            std::strncpy(g_run.imageState, g_image->GetCurrentStateName(), sizeof g_run.imageState - 1);
        return;
    }
    if (Frame_Number() < g_firstFrame + kFramesWatched) return;
    CheckFrames(Frame_Number());
    if (g_image != nullptr) {
        uint64_t value = 0;
        if (g_image->ReadNamedValue("ShrineBell", "rings", &value, 0) == kSliInt)
            g_run.rings = static_cast<int32_t>(value);
        value = 0;
        g_run.alphaType = g_image->ReadNamedValue("ShrineBell", "alpha", &value, 0);
        std::memcpy(&g_run.alpha, &value, sizeof g_run.alpha);
        uint64_t module = 0;
        if (sliModule* game = sliModules_List(kSliBehaviourModules)[0])
            (void)game->GetVariable(nullptr, StringHash32NoCase("fadeAlpha"), &module, -1);
        std::memcpy(&g_run.moduleAlpha, &module, sizeof g_run.moduleAlpha);
    }
    g_run.done = true;
}

void Prepare() {
    g_run = BehaviourRun{};
    g_notedCount = 0;
    g_shrine = nullptr;
    g_image = nullptr;
}

void Finish(apptest::SampleRecord& record) {
    record.Put("behaviour.run", g_run);
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "behaviour", 0, &Prepare, &Observe, [] { return g_run.done; }, &Finish});

TEST(BehaviourBoot, TheShrinesMachinesHearTheFrameInOrderAndTheImageHearsTheLevelScript) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const BehaviourRun run = record.Get<BehaviourRun>("behaviour.run");
    ASSERT_TRUE(run.registered) << "the creator was entered before the level loaded";
    ASSERT_TRUE(run.shrineClient) << "GO_Shrine's template record made a \"ShrineWatch\" client";
    EXPECT_EQ(run.auxByte, 7) << "the record's option byte";
    ASSERT_TRUE(run.done);
    EXPECT_GE(run.framesChecked, kFramesWatched - 2);
    EXPECT_EQ(run.framesInOrder, run.framesChecked) << "103 and 120, then 104, once each a frame";
    EXPECT_TRUE(run.imageInLevel) << "the level holds \"SM_ShrineBell\"";
    ASSERT_TRUE(run.imageClient) << "a client of the level's behaviour context for \"SM_ShrineBell\"";
    EXPECT_EQ(run.imageBytes, 166u) << "the sized blob's count travels with the image";
    ASSERT_TRUE(run.imageMade) << "\"SM_ShrineBell\" is a well-formed image";
    EXPECT_STREQ(run.imageState, "ShrineBell");
    EXPECT_GE(run.rings, 1) << "the level script's event 10555 ran the image's handler";
    EXPECT_EQ(run.alphaType, kSliFloat);
    EXPECT_EQ(run.alpha, run.moduleAlpha) << "the handler read the game module's fadeAlpha";
}

} // namespace
} // namespace behaviour_boot
