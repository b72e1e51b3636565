// Shared runs of the sample game. A check of the running sample does not boot the game for itself:
// it joins one of a few named runs with a part (what it does and watches during the run, and what
// it records at the end), and its test reads what the run recorded. Each run boots once per test
// process, in a child process (start-up, the heaps and the shutting-down flag exist once per
// process), and writes its record to a file the parent reads back; the checks of one run share a
// CTest process (wyrm_shared_process in app/CMakeLists.txt), so a full test run boots each run once.
//
// Within a run the parts take turns: those of turn 0 watch from the start; a later turn starts
// once every part of the turns before it is done, so a part that changes what others see (hides an
// object, moves one, plays a line) acts only after the parts it would disturb. The run quits
// through the window a few frames after every part is done (or at its frame budget).
#pragma once

#include "app/boot/engine_main.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/window/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <unistd.h>

namespace apptest {

/// What one run recorded: named values, each of one type. A read of a name the run did not record,
/// or as another type than it was recorded with, fails the check that reads it (and gives a zero
/// value): nothing a check reads falls back to a default silently.
class SampleRecord {
public:
    std::string run;     // the run's name
    std::string failure; // why there is no record ("" once it was read back)

    bool Ran() const { return failure.empty(); }

    template <class T> void Put(const std::string& name, const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        PutBytes(name, typeid(T).name(), &value, sizeof value);
    }
    template <class T> void PutArray(const std::string& name, const T* items, size_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        PutBytes(name, std::string("array of ") + typeid(T).name(), items, sizeof(T) * count);
    }
    void PutText(const std::string& name, const std::string& text) {
        PutBytes(name, "text", text.data(), text.size());
    }

    template <class T> T Get(const std::string& name) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        const std::string* bytes = Find(name, typeid(T).name());
        if (bytes != nullptr && bytes->size() == sizeof value)
            std::memcpy(&value, bytes->data(), sizeof value);
        return value;
    }
    template <class T> std::vector<T> Array(const std::string& name) const {
        static_assert(std::is_trivially_copyable_v<T>);
        std::vector<T> items;
        const std::string* bytes = Find(name, std::string("array of ") + typeid(T).name());
        if (bytes == nullptr) return items;
        items.resize(bytes->size() / sizeof(T));
        if (!items.empty()) std::memcpy(items.data(), bytes->data(), items.size() * sizeof(T));
        return items;
    }
    std::string Text(const std::string& name) const {
        const std::string* bytes = Find(name, "text");
        return bytes != nullptr ? *bytes : std::string();
    }
    bool Has(const std::string& name) const { return entries_.count(name) != 0; }
    size_t Count() const { return entries_.size(); }

    /// The file: per entry its name, its type and its bytes, each behind its length.
    bool Save(const std::string& path) const {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        bool ok = std::fwrite(kMagic, 1, sizeof kMagic, file) == sizeof kMagic;
        for (const auto& [name, entry] : entries_)
            ok =
                ok && WriteField(file, name) && WriteField(file, entry.type) && WriteField(file, entry.bytes);
        return std::fclose(file) == 0 && ok;
    }
    bool Load(const std::string& path) {
        entries_.clear();
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return false;
        char magic[sizeof kMagic] = {};
        bool ok = std::fread(magic, 1, sizeof magic, file) == sizeof magic &&
                  std::memcmp(magic, kMagic, sizeof magic) == 0;
        for (std::string name; ok && ReadField(file, &name);) {
            Entry entry;
            ok = ReadField(file, &entry.type) && ReadField(file, &entry.bytes);
            if (ok) entries_[name] = entry;
        }
        std::fclose(file);
        if (!ok) entries_.clear();
        return ok;
    }

private:
    static constexpr char kMagic[8] = {'W', 'Y', 'R', 'M', 'R', 'U', 'N', '1'};
    static constexpr uint64_t kMostBytes = uint64_t{1} << 30;
    struct Entry {
        std::string type;
        std::string bytes;
    };

    void PutBytes(const std::string& name, const std::string& type, const void* bytes, size_t size) {
        entries_[name] = Entry{type, std::string(static_cast<const char*>(bytes), size)};
    }
    const std::string* Find(const std::string& name, const std::string& type) const {
        if (!Ran()) {
            ADD_FAILURE() << "the run \"" << run << "\" has no record: " << failure;
            return nullptr;
        }
        const auto found = entries_.find(name);
        if (found == entries_.end()) {
            ADD_FAILURE() << "the run \"" << run << "\" recorded no \"" << name
                          << "\" (does the check's part join this run?)";
            return nullptr;
        }
        if (found->second.type != type) {
            ADD_FAILURE() << "the run \"" << run << "\" recorded \"" << name << "\" as " << found->second.type
                          << ", read as " << type;
            return nullptr;
        }
        return &found->second.bytes;
    }
    static bool WriteField(FILE* file, const std::string& field) {
        const uint64_t size = field.size();
        return std::fwrite(&size, sizeof size, 1, file) == 1 &&
               std::fwrite(field.data(), 1, field.size(), file) == field.size();
    }
    static bool ReadField(FILE* file, std::string* field) {
        uint64_t size = 0;
        if (std::fread(&size, sizeof size, 1, file) != 1 || size > kMostBytes) return false;
        field->resize(size);
        return std::fread(field->data(), 1, size, file) == size;
    }

    std::map<std::string, Entry> entries_;
};

/// A check's share of a run.
struct SampleRunPart {
    const char* run;   // the run it joins
    const char* name;  // for the run's report
    int turn;          // 0: from the start; n: once every part of the turns before n is done
    void (*prepare)(); // before the boot (may be null)
    void (*observe)(const char* list, const char* step); // each step of the run once its turn came
    bool (*done)();                                      // it needs no more frames
    void (*finish)(SampleRecord& record);                // after the run: what its checks read
    const char* file = nullptr;                          // the file it joined from (set by the join)
};

inline std::vector<SampleRunPart>& SampleRunParts() {
    static std::vector<SampleRunPart> parts;
    return parts;
}

/// For a file-scope constant: the part joins its run.
/// A turn file keeps its file-local names (kTurn, g_run, Observe, ...) in `namespace <file stem> {
/// namespace {`, so turn files can share a unity batch (one in app/tests/boot/ without it builds
/// alone: cmake/wyrmfall.cmake). Static registration follows the link order, which the batches
/// change; a run takes its parts in the order of their files' paths (and within a file, in the
/// order they join), whatever the batches.
inline bool JoinSampleRun(SampleRunPart part, const char* file = __builtin_FILE()) {
    part.file = file;
    SampleRunParts().push_back(part);
    return true;
}

/// The runs, each with what it boots: every part joins one of these.
struct SampleRunKind {
    const char* name;
    const char* about;
    const char* level; // --level (null: the game flow's own start level)
    int32_t workers;   // the engine's workers (0: as many as it starts; -1: the most it starts)
    bool drawn;        // its checks read what was drawn: the test frame (else the small frame)
    // Its checks look through the level's overview camera: the run is booted as with `--overview`
    // (no player camera, though the hero's camera target is on); a part that wants the hero's
    // camera turns it back on (CameraServices_SetOverviewOnly).
    bool overview = false;
};
inline constexpr SampleRunKind kSampleRuns[] = {
    {"pixels", "the sample's start level at the test frame, for the parts that read what it drew", nullptr, 0,
     true, true},
    {"level", "the sample's start level, watched, then changed a part at a time", nullptr, 0, false, true},
    {"restart", "the start level given with --level, streamed in, restarted and streamed in again",
     "Zez100_Uzazi", 0, false},
    {"save-load", "the start level changed, saved, changed again and loaded back through a restart", nullptr,
     0, false, true},
    {"flow", "the start level, a quit to the first start and the level again, then a checkpoint restart",
     nullptr, 0, false},
    {"one-worker", "the start level given with --level, left to settle, at one worker", "Zez100_Uzazi", 1,
     false},
    {"most-workers", "the start level given with --level, left to settle, at the most workers",
     "Zez100_Uzazi", -1, false},
};

inline const SampleRunKind* FindSampleRun(const std::string& name) {
    for (const SampleRunKind& kind : kSampleRuns)
        if (name == kind.name) return &kind;
    return nullptr;
}

/// The most frames a run lasts: its parts end it much earlier.
constexpr int32_t kSampleRunFrameBudget = 8400;
/// Frames run after every part is done, before the window's quit.
constexpr uint32_t kFramesAfterTheParts = 6;

/// Turns a run can take (0 to kSampleRunTurns - 1).
constexpr int kSampleRunTurns = 256;

struct SampleRunState {
    std::vector<const SampleRunPart*> parts;
    int turn = 0;
    uint32_t quitFrame = 0;
    uint32_t turnStart[kSampleRunTurns] = {};
};
inline SampleRunState& CurrentSampleRun() {
    static SampleRunState state;
    return state;
}

/// The run's one step hook: the parts whose turn came, then the turns and the quit.
inline void SampleRunStep(const char* list, const char* step) {
    SampleRunState& run = CurrentSampleRun();
    for (const SampleRunPart* part : run.parts)
        if (part->turn <= run.turn) part->observe(list, step);
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "DispatchRawInput") != 0) return;
    bool allDone = true;
    for (;;) {
        bool turnDone = true;
        int next = -1;
        allDone = true;
        for (const SampleRunPart* part : run.parts) {
            const bool done = part->done();
            allDone = allDone && done;
            if (part->turn <= run.turn)
                turnDone = turnDone && done;
            else if (next < 0 || part->turn < next)
                next = part->turn;
        }
        if (!turnDone || next < 0) break;
        run.turn = next;
        if (next < kSampleRunTurns) run.turnStart[next] = Frame_Number();
    }
    const uint32_t frame = Frame_Number();
    if (run.quitFrame == 0 && allDone) run.quitFrame = frame + kFramesAfterTheParts;
    if (frame == run.quitFrame) Window_RequestQuit();
}

/// Frames of the part's turn so far, counted from the start level's coming up when that was later
/// (0 while the level is not up): what a part's own frame limit counts.
inline uint32_t FramesOfTurn(int turn) {
    const GameFlowState& flow = GameFlow_State();
    if (flow.levelStarted == 0) return 0;
    const SampleRunState& run = CurrentSampleRun();
    if (turn > run.turn) return 0;
    uint32_t start = turn > 0 && turn < kSampleRunTurns ? run.turnStart[turn] : 0;
    if (flow.levelStartedFrame > start) start = flow.levelStartedFrame;
    return Frame_Number() > start ? Frame_Number() - start : 0;
}

/// In the run's child: boots the sample with the run's parts and writes the record to `path`.
inline void RecordSampleRun(const std::string& name, const std::string& path) {
    SampleRunState& run = CurrentSampleRun();
    run = SampleRunState{};
    for (const SampleRunPart& part : SampleRunParts())
        if (name == part.run) run.parts.push_back(&part);
    std::stable_sort(run.parts.begin(), run.parts.end(), [](const SampleRunPart* a, const SampleRunPart* b) {
        return std::strcmp(a->file, b->file) < 0;
    });
    ASSERT_FALSE(run.parts.empty()) << "no part joins the run \"" << name << "\"";
    const SampleRunKind* kind = FindSampleRun(name);
    ASSERT_NE(kind, nullptr) << name;
    ASSERT_TRUE(PrepareQuietRun(kSampleRunFrameBudget, WYRM_SAMPLE_ROOT, kind->level));
    if (kind->workers != 0)
        Engine_Options().workers = kind->workers > 0 ? kind->workers : ClampWorkersHigh(1000);
    if (!kind->drawn) UseSmallFrame();
    CameraServices_SetOverviewOnly(kind->overview);
    for (const SampleRunPart* part : run.parts)
        if (part->prepare != nullptr) part->prepare();
    BootName() = "sample run \"" + name + "\"";
    StepTrace_SetHook(&SampleRunStep);
    BootAndExit();
    StepTrace_SetHook(nullptr);
    SampleRecord record;
    record.run = name;
    record.Put("run.status", Program_Finish());
    record.Put("run.quitFrame", run.quitFrame);
    record.Put("run.framesRun", Engine_FramesRun());
    record.Put("run.quitCode", Engine_QuitCode());
    record.Put("run.lastTurn", run.turn);
    for (const SampleRunPart* part : run.parts) {
        part->finish(record);
        // Each part's turn and the frame it started in.
        record.Put(std::string("turn.") + part->name,
                   part->turn < kSampleRunTurns ? run.turnStart[part->turn] : 0u);
    }
    std::printf("sample run \"%s\": %zu parts, %u frames, %zu values recorded; turns from frames",
                name.c_str(), run.parts.size(), Engine_FramesRun(), record.Count());
    for (int turn = 1; turn <= run.turn && turn < kSampleRunTurns; ++turn)
        std::printf(" %u", run.turnStart[turn]);
    std::printf(" (the level up at %u)\n", GameFlow_State().levelStartedFrame);
    ASSERT_TRUE(record.Save(path)) << path;
}

/// The record of the named run, booted at the first read in this process.
inline const SampleRecord& SampleRun(const std::string& name) {
    static std::map<std::string, SampleRecord> runs;
    const auto found = runs.find(name);
    if (found != runs.end()) return found->second;
    SampleRecord& record = runs[name];
    record.run = name;
    if (FindSampleRun(name) == nullptr) {
        record.failure = "no such run";
        return record;
    }
    // The file is named by the process that reads it: the child, which runs this check again up
    // to here (skipping the other runs' children), writes where its parent reads.
    if (std::getenv("WYRM_SAMPLE_RUN_PID") == nullptr)
        setenv("WYRM_SAMPLE_RUN_PID", std::to_string(getpid()).c_str(), 1);
    const std::string path =
        "/tmp/wyrm-run-" + name + "-" + std::string(std::getenv("WYRM_SAMPLE_RUN_PID")) + ".rec";
    RunInChild([&] { RecordSampleRun(name, path); });
    if (!record.Load(path))
        record.failure =
            "the run wrote no record (its child's failures show in the first check that read it)";
    std::remove(path.c_str());
    return record;
}

} // namespace apptest

/// The record of the named run in a check: the check stops if the run recorded nothing.
#define WYRM_SAMPLE_RUN(record, name)                                                                        \
    const ::apptest::SampleRecord& record = ::apptest::SampleRun(name);                                      \
    ASSERT_TRUE(record.Ran()) << "the run \"" << (name) << "\": " << record.failure
