// Localised texts: a million text-id lookups over 40,000 messages, with and without the
// keyboard-and-mouse substitutions, beside std::lower_bound over the same message table (a
// floor) and, for information, glibc's dgettext over a message catalogue of the same texts;
// and the load of a 5 MB "MSGS_TXT" beside one memchr pass over the same bytes (a floor).
#include "platform/input/hw_pad.h"
#include "platform/input/pad_list.h"
#include "tools/msgs_txt_writer.h"
#include "ui/lams_text.h"

#include <benchmark/benchmark.h>
#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// LookupAsset, LookupIds and WriteCatalogue all build ids from this count as 1 + 2 * i, giving 1,
// 3, ... 79,999. The count and the formula must stay the same in all three, or lookups begin to
// miss.
constexpr int32_t kMessages = 40000;
constexpr int32_t kLookups = 1000000;
// 5 * 2^20 = 5,242,880 bytes.
constexpr size_t kLoadBytes = 5u << 20;

/// The keyboard and mouse as the current pad.
class KeyboardPad final : public HwPad {
public:
    KeyboardPad() : HwPad(16) {}
    bool Init() override { return true; }
    PadConnectionState GetConnectionState(int32_t) override { return kPadDisconnected; }
    bool Update() override { return true; }
    PadConnectionState ReadState(PadSample*, int32_t) override { return kPadDisconnected; }
    void SetVibration(int32_t, float, float) override {}
    bool IsConnected(int32_t) override { return false; }
    int32_t GetHandle(int32_t) override { return -1; }
    // The answer that marks this stub as keyboard and mouse, although its other queries report a
    // disconnected device with handle -1 and no input.
    bool IsKeyboardAndMouse() override { return true; }
    bool IsGeneric() override { return true; }
    bool HadInput() override { return false; }
};

// The text depends on the seed and length alone, which is how WriteCatalogue reproduces the texts
// of LookupAsset without sharing them. A longer line extends the shorter one of the same seed.
// Seed 0 is replaced by 1 inside minstd_rand, so both give the same line, starting with 'p' (48271
// % 26 = 15).
std::string LineOf(uint32_t seed, size_t length) {
    std::string line;
    std::minstd_rand draw(seed);
    while (line.size() < length) line += static_cast<char>('a' + draw() % 26);
    return line;
}

/// 40,000 messages (odd ids, so that the substitutions' range holds many), a subtitle for every
/// tenth, of two lines each.
std::string LookupAsset() {
    std::vector<tools::MsgsTxtMessage> messages;
    for (int32_t i = 0; i < kMessages; ++i) {
        tools::MsgsTxtMessage m;
        // Ids ascend, the order that the binary search in LamsLookup_Floor needs of the table.
        m.id = 1 + 2 * i;
        // The voice line is numbered by i, not by id: i = 20 gives id 41 and "vo_line_20". The
        // other nine of ten messages keep an empty header.
        if (i % 10 == 0) m.header = "[[S:SMITH:vo_line_" + std::to_string(i) + "_smt:0-1500]]";
        // 40 + 1 + 30 = 71 characters. Both halves are seeded from i, and WriteCatalogue repeats
        // this expression, so a change here belongs there too.
        m.text = LineOf(uint32_t(i), 40) + "\n" + LineOf(uint32_t(i) + 7u, 30);
        messages.push_back(std::move(m));
    }
    return tools::MsgsTxt_Build(messages);
}

/// Messages until the asset holds 5 MB.
std::string LoadAsset() {
    std::vector<tools::MsgsTxtMessage> messages;
    size_t bytes = 0;
    for (int32_t i = 0; bytes < kLoadBytes; ++i) {
        tools::MsgsTxtMessage m;
        m.id = i + 1;
        if (i % 8 == 0) m.header = "[[S::vo_line_" + std::to_string(i) + "_smt:100-2000]]";
        m.text = LineOf(uint32_t(i), 60) + "\n" + LineOf(uint32_t(i) + 3u, 50);
        // A running estimate, since the real size is known only after the build. A message without
        // a header counts 60 + 1 + 50 + 12 = 123 bytes. The load cases report throughput from the
        // built asset's size instead.
        bytes += m.header.size() + m.text.size() + 12;
        messages.push_back(std::move(m));
    }
    return tools::MsgsTxt_Build(messages);
}

std::vector<int32_t> LookupIds() {
    std::vector<int32_t> ids(kLookups);
    std::minstd_rand draw(12345);
    // A draw of 0 gives id 1 and 39,999 gives 79,999, so each id is odd and exists in the table.
    // The fixed seed gives every lookup case the same ids in the same order.
    for (int32_t& id : ids) id = 1 + 2 * int32_t(draw() % kMessages);
    return ids;
}

/// The lookup cases' table, loaded again from a fresh copy before each case (the load case
/// between them unloads it; the loader edits its text in place).
struct LookupTables {
    std::string asset = LookupAsset();
    // The working copy given to the loader. It is a member so that the buffer stays alive after
    // Load returns, while the asset above stays unedited.
    std::string text;
    std::vector<int32_t> ids = LookupIds();
    void Load() {
        text = asset;
        // The size counts the string's terminating zero as well.
        Lams_LoadText(text.data(), text.size() + 1, nullptr);
    }
};
LookupTables& Tables() {
    // Built on the first call. The lookup cases call this before their timed loops, so generating
    // the texts is not measured.
    static LookupTables tables;
    return tables;
}

void LamsLookup_Ours(benchmark::State& state, bool keyboard) {
    LookupTables& t = Tables();
    t.Load();
    KeyboardPad pad;
    // Starts from an empty list, so that a pad left as current cannot switch the substitutions on
    // in the plain case.
    Pads_ResetList();
    if (keyboard) {
        AddPad(&pad);
        Pads_List().currentPad = &pad;
    }
    for (auto _ : state) {
        size_t lines = 0;
        // One iteration is the whole million lookups, so a reported 1 ms means 1 ns per lookup.
        for (const int32_t id : t.ids) {
            const char* text = nullptr;
            lines += Lams_LookupText(id, &text);
            // The pointer and the line total are handed to the benchmark library, or the compiler
            // could drop lookups whose results nobody reads.
            benchmark::DoNotOptimize(text);
        }
        benchmark::DoNotOptimize(lines);
    }
    // The list still points at the local pad, so it must be cleared before the pad goes out of
    // scope.
    Pads_ResetList();
}

void LamsLookup_Floor(benchmark::State& state) {
    LookupTables& t = Tables();
    t.Load();
    // Read after Load, which sets up the table, and outside the timed loop, so that only the
    // search is measured.
    const MsgTextEntry* begin = Lams_Tables().messages;
    const MsgTextEntry* end = begin + Lams_Tables().messageCount;
    for (auto _ : state) {
        size_t lines = 0;
        for (const int32_t id : t.ids) {
            const MsgTextEntry* at =
                std::lower_bound(begin, end, id, [](const MsgTextEntry& e, int32_t v) { return e.id < v; });
            // On a miss lower_bound gives the next greater entry, or end when there is none: id 4
            // would land on id 5. The test for end comes first because end must not be
            // dereferenced.
            if (at != end && at->id == id) {
                lines += at->lineCount;
                benchmark::DoNotOptimize(at->text);
            }
        }
        benchmark::DoNotOptimize(lines);
    }
}

// Overwrites four bytes in the machine's own byte order, which readers of a .mo file recognise
// from its magic number. The string must already reach at + 4.
void Put32(std::string& out, size_t at, uint32_t v) {
    std::memcpy(&out[at], &v, 4);
}

/// A message catalogue (".mo") of the same 40,000 texts under their ids as text, sorted for
/// glibc's search; the directory that holds it.
std::string WriteCatalogue() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int32_t i = 0; i < kMessages; ++i)
        entries.emplace_back(std::to_string(1 + 2 * i),
                             LineOf(uint32_t(i), 40) + "\n" + LineOf(uint32_t(i) + 7u, 30));
    // Sorted as text, not as numbers: "11" comes before "3". The reader's binary search compares
    // strings, so numeric order would make it miss keys.
    std::sort(entries.begin(), entries.end());
    const uint32_t n = uint32_t(entries.size());
    // A 28-byte header, then two tables of 8 bytes per entry: 28 + 640,000 = 640,028 bytes before
    // the first string. Header fields not written below stay zero, among them the hash table's
    // size, which leaves the reader with binary search.
    std::string mo(28 + 16 * size_t(n), '\0');
    Put32(mo, 0, 0x950412de);
    Put32(mo, 8, n);
    Put32(mo, 12, 28);
    Put32(mo, 16, 28 + 8 * n);
    // Pass 0 writes the keys and pass 1 the translations, whose table starts at 28 + 320,000 =
    // 320,028.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < n; ++i) {
            const std::string& s = pass == 0 ? entries[i].first : entries[i].second;
            Put32(mo, 28 + 8 * size_t(pass) * n + 8 * i, uint32_t(s.size()));
            // The offset is the current end of the file, so it must be taken before the string is
            // appended. Key "1" gets length 1 and offset 640,028; the length leaves out the zero,
            // so the next key starts at 640,030.
            Put32(mo, 28 + 8 * size_t(pass) * n + 8 * i + 4, uint32_t(mo.size()));
            mo += s;
            mo += '\0';
        }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("wyrm-bench-mo-" + std::to_string(getpid()));
    // gettext looks for directory/language/LC_MESSAGES/domain.mo, so "wyrm" and "lams" must match
    // LANGUAGE and the domain bound in LamsLookup_Gettext.
    std::filesystem::create_directories(dir / "wyrm" / "LC_MESSAGES");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // path is returned.
    std::ofstream(dir / "wyrm" / "LC_MESSAGES" / "lams.mo", std::ios::binary) << mo;
    return dir.string();
}

void LamsLookup_Gettext(benchmark::State& state) {
    static const std::string dir = WriteCatalogue();
    // In the plain "C" locale gettext ignores LANGUAGE and returns the key, so another locale has
    // to be set first.
    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("LANGUAGE", "wyrm", 1);
    bindtextdomain("lams", dir.c_str());
    std::vector<std::string> keys;
    // Keys are formatted ahead of the loop, which keeps the number-to-text conversion out of the
    // timing.
    for (const int32_t id : Tables().ids) keys.push_back(std::to_string(id));
    // dgettext returns its own argument when it finds no translation. Id 1 is in the catalogue
    // with a 71-character text, so getting "1" back means the catalogue is not in use.
    if (std::strcmp(dgettext("lams", "1"), "1") == 0) {
        state.SkipWithError("glibc does not translate in this locale");
        return;
    }
    for (auto _ : state) {
        for (const std::string& key : keys) benchmark::DoNotOptimize(dgettext("lams", key.c_str()));
    }
    std::filesystem::remove_all(dir);
}

void LamsLoad_Ours(benchmark::State& state) {
    static const std::string asset = LoadAsset();
    std::vector<char> copy(asset.size() + 1);
    for (auto _ : state) {
        state.PauseTiming();
        // The loader edits the buffer in place, so each iteration needs the original bytes again,
        // terminating zero included. The copy is made while the clock is stopped.
        std::memcpy(copy.data(), asset.c_str(), asset.size() + 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Lams_LoadText(copy.data(), copy.size(), nullptr));
        state.PauseTiming();
        // Unloaded before the next iteration overwrites the buffer, and not counted as load time.
        Lams_UnloadTextTable();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(asset.size()));
}

void LamsLoad_Floor(benchmark::State& state) {
    static const std::string asset = LoadAsset();
    for (auto _ : state) {
        size_t lines = 0;
        const char* p = asset.data();
        const char* end = p + asset.size();
        // Ends when no newline is left. If the last byte is a newline, p equals end and the
        // zero-length search returns null.
        while (const void* feed = std::memchr(p, '\n', size_t(end - p))) {
            ++lines;
            p = static_cast<const char*>(feed) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(asset.size()));
}

BENCHMARK_CAPTURE(LamsLookup_Ours, pad, false)->Name("LamsLookup1M/ours:pad")->Unit(benchmark::kMillisecond);
BENCHMARK(LamsLookup_Floor)->Name("LamsLookup1M/floor:lower_bound")->Unit(benchmark::kMillisecond);
BENCHMARK(LamsLookup_Gettext)->Name("LamsLookup1M/peer:dgettext")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LamsLookup_Ours, keyboard, true)
    ->Name("LamsLookup1MKeyboard/ours:substitutions")
    ->Unit(benchmark::kMillisecond);
// The same floor under a second name, so that the keyboard case also has a floor with its own
// prefix.
BENCHMARK(LamsLookup_Floor)->Name("LamsLookup1MKeyboard/floor:lower_bound")->Unit(benchmark::kMillisecond);
BENCHMARK(LamsLoad_Ours)->Name("LamsLoad5MB/ours:load")->Unit(benchmark::kMillisecond);
BENCHMARK(LamsLoad_Floor)->Name("LamsLoad5MB/floor:memchr_pass")->Unit(benchmark::kMillisecond);

} // namespace
