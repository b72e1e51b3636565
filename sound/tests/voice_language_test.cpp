/*
 * Drives the voice-over language switch one frame at a time and checks the state it shows after
 * each step. The game's loader and package are played by hooks working on globals: g_banks is what
 * is loaded, g_files is what a read returns, and g_requested is the language asked for. AddBank
 * loads a real localized record and stores its counterpart in the new language; a test then sets
 * g_requested and calls Frame or RunToIdle until the switch is done. SetUp installs the hooks and
 * clears the globals before anything is loaded, and TearDown unloads while the hooks are still in
 * place.
 */
#include "sound/voice_language.h"

#include "core/text/hash_id_tree.h"
#include "resources/name_registry.h"
#include "sound/tests/emitter_fixture.h"
#include "testsupport/hash_id_nodes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace sound::wwise::testing {
namespace {

// The localized banks the packages hold, in package order.
std::vector<SoundBankRecord*> g_banks;
// Makes loaderIdle answer false with no bank read outstanding, as if the loader were working on
// something else.
bool g_loaderBusy = false;
std::vector<std::string> g_reads;                    // bank names read again, in order
std::map<std::string, std::vector<uint8_t>> g_files; // the new language's bank files
// With 2, the first loaderStep after a read returns true (1 left) and the second returns false (0
// left), so a read ends on its second step.
int g_stepsPerRead = 2;
int g_stepsLeft = 0;
bool g_openFails = false; // the next read cannot be issued
bool g_readFails = false; // the next read ends with an error
bool g_lastReadFailed = false;
// Starts at -1, whose table entry is not a valid language name, until a test asks for a real
// index.
int32_t g_requested = -1;
// The hooks are lambdas without captures, so they reach the fixture's registry and unload list
// through these two pointers, which SetUp points at the current fixture.
NameRegistry* g_registry = nullptr;
wcUnloadActionList* g_unloads = nullptr;

// Turns a null current language into an empty string, so that tests can compare the result
// directly.
std::u16string KitLanguage() {
    const char16_t* language = StreamMgr::GetCurrentLanguage();
    return language != nullptr ? std::u16string(language) : std::u16string();
}

class VoiceLanguageTest : public EmitterTest {
protected:
    void SetUp() override {
        testsupport::StartHashIdNodePool();
        EmitterTest::SetUp();
        g_banks.clear();
        g_reads.clear();
        g_files.clear();
        g_loaderBusy = g_openFails = g_readFails = g_lastReadFailed = false;
        g_stepsLeft = 0;
        g_requested = -1;
        g_registry = &registry_;
        g_unloads = &unloads_;
        // The last hook uses free because AddBank gets its blocks from aligned_alloc; the two must
        // stay paired.
        SetBankPackageHooks({[](wadContext*) { return g_registry; }, [](wadContext*) { return g_unloads; },
                             [](void* block) { std::free(block); }});
        VoiceSwitchHooks hooks;
        // Visits banks in the order AddBank pushed them and stops as soon as fn returns false. The
        // order of g_reads in the tests follows from this.
        hooks.forEachBank = [](bool (*fn)(SoundBankRecord*, void*), void* user) {
            for (SoundBankRecord* bank : g_banks)
                if (!fn(bank, user)) return;
        };
        hooks.loaderIdle = [] { return !g_loaderBusy && g_stepsLeft == 0; };
        // The bytes are copied at once, but the read counts as running until g_stepsLeft reaches
        // 0. The copy is cut to the caller's size, so a file larger than the old bank cannot
        // overrun the buffer. A refused read returns before it is logged and so leaves no name in
        // g_reads.
        hooks.readBank = [](const char* name, void* buffer, uint32_t size) {
            if (g_openFails) return false;
            g_reads.emplace_back(name);
            const std::vector<uint8_t>& file = g_files[name];
            std::memcpy(buffer, file.data(), std::min<size_t>(size, file.size()));
            g_stepsLeft = g_stepsPerRead;
            return true;
        };
        // Returns true while the read needs more steps. The error flag is copied here, so
        // readFailed reports what g_readFails was at the latest step, not what a test has set
        // since.
        hooks.loaderStep = [](wadContext*) {
            if (g_stepsLeft > 0) --g_stepsLeft;
            g_lastReadFailed = g_readFails;
            return g_stepsLeft > 0;
        };
        hooks.readFailed = [] { return g_lastReadFailed; };
        hooks.requested = [] { return g_requested; };
        SetVoiceSwitchHooks(hooks);
        ResetVoiceLanguage();
        // Object 0 is where the switch posts its stop event; tests read those posts through
        // test::Object(0).
        ASSERT_EQ(RegisterGameObj(0), kSuccess);
        // Shows that no localized bank was left over from an earlier test, which would spoil the
        // counts below.
        ASSERT_EQ(LoadedLocalizedBankCount(), 0u);
    }
    void TearDown() override {
        test::Drain();
        ProcessFinishedBankLoads();
        // FinishUnload is tried only when Unload returns false, and either one returning true ends
        // the loop. The limit of 100 rounds keeps a stuck unload from hanging the run. This has to
        // come before the package hooks are cleared below.
        for (int i = 0; i < 100 && !(unloads_.Unload(true) || unloads_.FinishUnload(true)); ++i)
            test::Drain();
        SetVoiceSwitchHooks({});
        SetBankPackageHooks({});
        ResetVoiceLanguage();
        EmitterTest::TearDown();
    }
    // A localized bank of the package, loaded and its events registered; its file in the new
    // language names the bank id + 100 (and the aux bus `other`).
    SoundBankRecord* AddBank(uint32_t bankId, const char* name, const char* other = "Hall") {
        // The stored file has its own bank id, so a test can tell which bytes a record holds: bank
        // 41 becomes 141 once it is read again.
        g_files[name] = Block(bankId + 100, name, other);
        std::vector<uint8_t> bytes = Block(bankId, name, "Cave");
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to
        // 16: 100 bytes would ask for 112.
        auto* block = static_cast<uint8_t*>(std::aligned_alloc(16, (bytes.size() + 15) & ~size_t{15}));
        std::memcpy(block, bytes.data(), bytes.size());
        auto* record = reinterpret_cast<SoundBankRecord*>(block);
        // The record must be used in place: the returned pointer is the block itself, so tests can
        // keep it across unload and reload.
        EXPECT_EQ(LoadPackageBank(nullptr, block, bytes.size(), nullptr, 0), record);
        // Loading finishes in two parts: the kit has to be done first, then
        // ProcessFinishedBankLoads handles the result. Only after both is the record expected to
        // be registered.
        test::Drain();
        ProcessFinishedBankLoads();
        EXPECT_EQ(record->state, kBankRegistered);
        g_banks.push_back(record);
        return record;
    }
    // Lays out one package block: the record header and a single event, padding to 16 bytes, then
    // the kit's bank bytes. The event takes the hash of the bank's own name, so each differently
    // named bank registers a different event.
    static std::vector<uint8_t> Block(uint32_t bankId, const char* name, const char* aux) {
        BankWriter writer(bankId);
        writer.AuxBus(aux);
        // Four more buses make this bank longer than the one AddBank loads, for the case where new
        // bytes do not fit in the old space.
        if (std::strcmp(aux, "Bigger") == 0)
            for (const char* more : {"Two", "Three", "Four", "Five"}) writer.AuxBus(more);
        const std::vector<uint8_t> bank = writer.Build();
        // Rounds up to the next multiple of 16, for example 100 to 112, so the kit bytes are
        // 16-byte aligned inside an aligned block.
        const uint32_t offset = (kBankRecordHeaderBytes + kSoundEventClientBytes + 15) & ~15u;
        std::vector<uint8_t> out(offset + bank.size(), 0);
        std::memcpy(out.data() + offset, bank.data(), bank.size());
        auto* record = reinterpret_cast<SoundBankRecord*>(out.data());
        record->typeWord = kSoundServerByte | (uint32_t{kSoundKindBank} << 16);
        record->eventCount = 1;
        record->bankOffset = offset;
        record->bankSize = static_cast<uint32_t>(bank.size());
        record->localized = 1;
        std::snprintf(record->bankName, sizeof record->bankName, "%s", name);
        record->Events()[0].nameHash = StringHash64NoCase(name);
        record->Events()[0].kind = 1;
        return out;
    }
    // One switch frame: the update, then the kit's callbacks and the frame's bank step.
    static eVoiceSwitchState Frame() {
        // The update runs before the mix, so a callback raised by this frame's mix can only affect
        // the next frame's update.
        UpdateVoiceLanguage();
        Mix();
        ProcessFinishedBankLoads();
        return VoiceSwitchState();
    }
    // Runs at least one frame before testing for idle, because a new request is noticed only by an
    // update. Returns the number of frames used; a switch that never ends returns the limit.
    static int RunToIdle(int limit = 100) {
        int frames = 0;
        do {
            Frame();
            ++frames;
        } while (VoiceSwitchState() != kVoiceSwitchIdle && frames < limit);
        return frames;
    }
    NameRegistry registry_;
    wcUnloadActionList unloads_;
};

TEST_F(VoiceLanguageTest, TheTableAndTheKitsRefusals) {
    EXPECT_STREQ(VoiceLanguageEntry(1), "english(us)");
    EXPECT_STREQ(VoiceLanguageEntry(16), "polish");
    EXPECT_STREQ(VoiceLanguageEntry(25), "greek");
    for (int32_t index : {-1, 6, 9, 15, 31, 32, 99}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(IsValidLanguageName(VoiceLanguageEntry(index)));
    }
    EXPECT_FALSE(IsValidLanguageName(nullptr));
    // The two length limits differ: IsValidLanguageName takes 32 characters and refuses 33, while
    // SetKitLanguage below takes 31 and refuses 32.
    EXPECT_TRUE(IsValidLanguageName(std::string(32, 'a').c_str()));
    EXPECT_FALSE(IsValidLanguageName(std::string(33, 'a').c_str()));

    // Handlers: the last registered first.
    static std::vector<int> order;
    order.clear();
    static int one = 1, two = 2;
    // The cookie tells the two handlers apart here, and it is also the key by which they are
    // removed at the end.
    auto handler = [](const char16_t*, void* cookie) { order.push_back(*static_cast<int*>(cookie)); };
    ASSERT_EQ(StreamMgr::AddLanguageChangeObserver(handler, &one), kSuccess);
    ASSERT_EQ(StreamMgr::AddLanguageChangeObserver(handler, &two), kSuccess);
    EXPECT_TRUE(SetKitLanguage("german"));
    EXPECT_EQ(KitLanguage(), u"german");
    EXPECT_EQ(order, (std::vector<int>{2, 1}));

    struct Case {
        std::string name;
        bool taken;
    };
    // The last name is split into two literals because the "a" after \xA7 is a hex digit and would
    // otherwise be read as part of the escape.
    const Case cases[] = {{std::string(31, 'x'), true},
                          {std::string(32, 'x'), false},
                          {"french/", false},
                          {"french\\", false},
                          {"fran\xC3\xA7"
                           "ais",
                           true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Going back to a known language first lets the check after a refusal prove nothing
        // changed. The handler calls this causes are then cleared, so only the case's own calls
        // are counted.
        ASSERT_TRUE(SetKitLanguage("german"));
        order.clear();
        EXPECT_EQ(SetKitLanguage(c.name.c_str()), c.taken);
        EXPECT_EQ(order.size(), c.taken ? 2u : 0u) << "a refusal calls no handler";
        if (!c.taken) EXPECT_EQ(KitLanguage(), u"german");
    }
    EXPECT_EQ(KitLanguage(), u"fran\u00E7ais") << "UTF-8 to UTF-16";
    StreamMgr::RemoveLanguageChangeObserver(&one);
    StreamMgr::RemoveLanguageChangeObserver(&two);
}

TEST_F(VoiceLanguageTest, TheInitialLanguageIsSetOnce) {
    // A refused index does not use up the one initial setting: index 1 is still taken afterwards,
    // and index 2 after that is not.
    SetInitialVoiceLanguage(6); // no voice-over in it
    EXPECT_STREQ(GetVoiceLanguageName(), "");
    SetInitialVoiceLanguage(1);
    EXPECT_STREQ(GetVoiceLanguageName(), "english(us)");
    EXPECT_EQ(KitLanguage(), u"english(us)");
    EXPECT_EQ(GetVoiceLanguageIndex(), 1);
    SetInitialVoiceLanguage(2);
    EXPECT_STREQ(GetVoiceLanguageName(), "english(us)");
    EXPECT_EQ(GetVoiceLanguageIndex(), 1);
    g_requested = 1;
    EXPECT_TRUE(VoiceLanguageSwitchComplete());
    g_requested = 6;
    UpdateVoiceLanguage();
    EXPECT_EQ(VoiceSwitchState(), kVoiceSwitchIdle) << "an empty entry is ignored";
    // Idle does not mean complete: the request for 6 starts no switch, yet it still differs from
    // the current index 1.
    EXPECT_FALSE(VoiceLanguageSwitchComplete());
}

TEST_F(VoiceLanguageTest, WithoutLocalizedBanksTheSwitchTakesConsecutiveFrames) {
    SetInitialVoiceLanguage(1);
    g_requested = 16;
    // No "SND_Stop_All_VO": the flag is set at once.
    EXPECT_EQ(Frame(), kVoiceStopLines);
    // With no localized bank loaded there is nothing to unload or read, so each state lasts one
    // frame and kVoiceReloadBank never appears.
    EXPECT_EQ(Frame(), kVoiceUnloadBanks);
    EXPECT_EQ(Frame(), kVoiceSetLanguage);
    EXPECT_EQ(Frame(), kVoiceFinish);
    EXPECT_EQ(Frame(), kVoiceSwitchIdle);
    EXPECT_TRUE(g_reads.empty());
    EXPECT_EQ(GetVoiceLanguageIndex(), 16);
    EXPECT_STREQ(GetVoiceLanguageName(), "polish");
    EXPECT_EQ(KitLanguage(), u"polish");
    EXPECT_TRUE(VoiceLanguageSwitchComplete());
    EXPECT_TRUE(test::Object(0).posts.empty());
}

TEST_F(VoiceLanguageTest, TheLinesStopAndEveryLocalizedBankIsReadAgainOneAtATime) {
    const std::vector<int16_t> blip(480, 1);
    soundkit::testing::AlignedBlock stopBank(BankWriter(40).Event("SND_Stop_All_VO", 1.0f, blip).Build());
    ASSERT_EQ(Load(stopBank), kSuccess);
    Register("SND_Stop_All_VO", 1);
    SoundBankRecord* a = AddBank(41, "VO_Shrine");
    SoundBankRecord* b = AddBank(42, "VO_Camp");
    EXPECT_EQ(LoadedLocalizedBankCount(), 2u);
    SetInitialVoiceLanguage(1);
    g_requested = 2;

    // The update is called alone, without Frame, so that no mix can deliver the end of the stop
    // event. The second update therefore still waits; the separate Mix below lets the next frame
    // move on.
    UpdateVoiceLanguage();
    ASSERT_EQ(test::Object(0).posts.size(), 1u);
    EXPECT_EQ(test::Object(0).posts[0].event, GetIDFromString("SND_Stop_All_VO"));
    EXPECT_EQ(test::Object(0).posts[0].flags & kEndOfEvent, kEndOfEvent);
    UpdateVoiceLanguage();
    EXPECT_EQ(VoiceSwitchState(), kVoiceStopLines) << "waits for the end of the stop event";
    Mix();
    EXPECT_EQ(Frame(), kVoiceUnloadBanks);
    EXPECT_EQ(a->state, kBankUnloaded);
    EXPECT_EQ(LoadedLocalizedBankCount(), 0u);

    EXPECT_EQ(Frame(), kVoiceSetLanguage);
    // The language is already due to change, but the first read has to wait for an idle loader.
    // Three busy frames must leave the state as it is and log no read.
    g_loaderBusy = true; // another file: no request slot is taken
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), kVoiceSetLanguage);
    EXPECT_TRUE(g_reads.empty());
    EXPECT_EQ(BankBeingReloaded(), nullptr);
    g_loaderBusy = false;

    EXPECT_EQ(Frame(), kVoiceReloadBank);
    EXPECT_EQ(BankBeingReloaded(), a);
    EXPECT_EQ(g_reads, (std::vector<std::string>{"VO_Shrine"}));
    const int frames = RunToIdle();
    EXPECT_LT(frames, 20);
    EXPECT_EQ(g_reads, (std::vector<std::string>{"VO_Shrine", "VO_Camp"}));
    EXPECT_EQ(a->state, kBankRegistered);
    EXPECT_EQ(b->state, kBankRegistered);
    // 41 + 100: the record at the same address now holds the bytes from g_files.
    EXPECT_EQ(a->bankId, 141u) << "the new language's kit bytes";
    EXPECT_EQ(b->bankId, 142u);
    EXPECT_EQ(registry_.Find(StringHash64NoCase("VO_Camp") + 1), &b->Events()[0]) << "its events again";
    EXPECT_EQ(LoadedLocalizedBankCount(), 2u);
    // The count stays at one entry for each of the two banks, although both were loaded twice.
    EXPECT_EQ(unloads_.count, 2) << "no second unloader";
    EXPECT_EQ(GetVoiceLanguageIndex(), 2);
    EXPECT_EQ(KitLanguage(), u"french(france)");
    EXPECT_EQ(BankBeingReloaded(), nullptr);
}

// Six banks are reloaded in one switch: five fail, each for a different reason, and the sixth must
// still load. The language changes all the same.
TEST_F(VoiceLanguageTest, ABankThatCannotBeReadIsPassedOver) {
    SoundBankRecord* a = AddBank(51, "VO_A");
    SoundBankRecord* b = AddBank(52, "VO_B");
    SoundBankRecord* c = AddBank(53, "VO_C");
    // Overwritten only after AddBank, so the first load saw a proper name and just the reload
    // meets the unterminated one.
    std::memset(c->bankName, 'n', sizeof c->bankName); // no NUL inside its field
    SoundBankRecord* d = AddBank(54, "VO_D", "Bigger");
    SoundBankRecord* e = AddBank(55, "VO_E");
    std::fill(g_files["VO_E"].begin(), g_files["VO_E"].begin() + 16, uint8_t{0xFF}); // not a record
    SoundBankRecord* f = AddBank(56, "VO_F");
    SetInitialVoiceLanguage(1);
    g_requested = 3;
    while (VoiceSwitchState() != kVoiceSetLanguage) Frame();
    // Held for a single frame, so it hits only the first bank. That refusal is not logged, which
    // is why the loop below can wait for the first entry in g_reads to know that the second bank's
    // read has begun.
    g_openFails = true;
    Frame();
    EXPECT_EQ(a->state, kBankFailed);
    g_openFails = false;
    g_readFails = true;
    while (g_reads.size() < 1) Frame();
    while (b->state != kBankFailed && VoiceSwitchState() != kVoiceSwitchIdle) Frame();
    g_readFails = false;
    EXPECT_EQ(b->state, kBankFailed);
    EXPECT_LT(RunToIdle(), 30);
    EXPECT_EQ(c->state, kBankFailed) << "its name runs past the field";
    EXPECT_EQ(d->state, kBankFailed) << "its new kit bytes do not fit the old ones";
    EXPECT_EQ(e->state, kBankFailed) << "its file is not a bank record";
    EXPECT_EQ(f->state, kBankRegistered) << "the next bank still comes";
    // VO_A is missing because its read was refused, and the third bank because its bad name is
    // rejected before a read is asked for.
    EXPECT_EQ(g_reads, (std::vector<std::string>{"VO_B", "VO_D", "VO_E", "VO_F"}));
    EXPECT_EQ(GetVoiceLanguageIndex(), 3);
}

TEST_F(VoiceLanguageTest, TheUnloadWaitGivesUpAtThe601stUpdate) {
    SoundBankRecord* a = AddBank(61, "VO_Stuck");
    SetInitialVoiceLanguage(1);
    g_requested = 4;
    test::FailBankUnloads(1);
    EXPECT_EQ(Frame(), kVoiceStopLines);
    EXPECT_EQ(Frame(), kVoiceUnloadBanks);
    ASSERT_EQ(LoadedLocalizedBankCount(), 1u);
    // The frame that entered this state is not counted: kVoiceUnloadWaitUpdates more frames stay
    // in it, and the one after them gives up.
    for (uint32_t i = 0; i < kVoiceUnloadWaitUpdates; ++i) ASSERT_EQ(Frame(), kVoiceUnloadBanks) << i;
    EXPECT_EQ(Frame(), kVoiceSetLanguage);
    // One frame to finish and one to idle, with no reload state between, since the only bank never
    // left the kit.
    EXPECT_EQ(RunToIdle(), 2);
    EXPECT_TRUE(g_reads.empty()) << "the bank still in the kit is not read over";
    EXPECT_EQ(a->state, kBankUnloadQueued);
    EXPECT_EQ(GetVoiceLanguageIndex(), 4);
    a->state = kBankLoaded; // the kit still holds it: the package's unload asks again
}

// The switch keeps the language it started with: changing the request to 5 after two frames still
// ends at 2. The next frame after idle then sees the difference and begins a second switch.
TEST_F(VoiceLanguageTest, ARequestDuringASwitchIsTakenUpAfterIt) {
    SetInitialVoiceLanguage(1);
    g_requested = 2;
    Frame();
    Frame();
    g_requested = 5;
    RunToIdle();
    EXPECT_EQ(GetVoiceLanguageIndex(), 2);
    EXPECT_EQ(Frame(), kVoiceStopLines);
    RunToIdle();
    EXPECT_EQ(GetVoiceLanguageIndex(), 5);
    EXPECT_EQ(KitLanguage(), u"italian");
}

// The end-of-event callback comes from the kit's render thread while the game thread polls.
TEST_F(VoiceLanguageTest, TheStopCallbackFromTheKitThread) {
    // The fixture's kit has to be shut down and started again to get a render thread. That drops
    // the registered objects, so object 0 is registered once more before the stop event can be
    // posted to it.
    test::Drain();
    UnregisterAllGameObj();
    Term();
    InitSettings init;
    PlatformInitSettings platform;
    platform.renderThread = true;
    ASSERT_EQ(Init(init, platform), kSuccess);
    ASSERT_EQ(RegisterGameObj(0), kSuccess);
    const std::vector<int16_t> blip(480, 1);
    soundkit::testing::AlignedBlock stopBank(BankWriter(70).Event("SND_Stop_All_VO", 1.0f, blip).Build());
    ASSERT_EQ(Load(stopBank), kSuccess);
    Register("SND_Stop_All_VO", 1);
    SetInitialVoiceLanguage(1);
    // Starting from 1, each value differs from the current language, so all three rounds run a
    // full switch and wait for a new stop callback.
    for (int32_t language : {2, 1, 2}) {
        g_requested = language;
        // There is no Mix here: the kit's own thread renders, and yield gives it time to run. The
        // bound makes a lost callback fail the check below instead of hanging the test.
        for (int i = 0; i < 100000 && GetVoiceLanguageIndex() != language; ++i) {
            UpdateVoiceLanguage();
            RenderAudio();
            std::this_thread::yield();
        }
        EXPECT_EQ(GetVoiceLanguageIndex(), language);
    }
    // Drained here as well as in TearDown, because stopBank is a local and is already destroyed
    // when TearDown runs.
    test::Drain();
}

} // namespace
} // namespace sound::wwise::testing
