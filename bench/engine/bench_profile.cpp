// The profile through the JSON layer (12 classes of 64 pickups, 2 scores, 1,026 upgrades, every
// entry written): building and writing its pretty text, parsing and reading it back into the
// record, and the file round trip (temporary file, fsync, rename, then the read), against raw
// RapidJSON doing the same with the same checks, and nlohmann-json for information. Both sides
// resolve pickup names through the same table; each pair is checked to give the same text or
// record before anything is timed.
#include "core/system/byte_stream.h"
#include "save/json_document.h"
#include "save/profile.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// The version service, the written record and the final test of the RapidJSON and nlohmann-json
// readers all use this value.
constexpr int32_t kVersion = 5;

// Ends the whole process, so a failed comparison or round trip can't leave a plausible timing
// behind.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bench_profile: %s\n", what);
    std::exit(1);
}

// Maps pickup indices to names and back for every writer and reader here. The map's keys are views
// into the strings of `names`, so the vector must not change once the map is filled, and a copied
// table would still point into the original. Pickups() hands out one static table by reference.
struct PickupTable {
    std::vector<std::string> names;
    std::unordered_map<std::string_view, int32_t> byName;
    PickupTable() {
        names.resize(kProfileUpgradeCount);
        for (int32_t i = 0; i < kProfileUpgradeCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "PKP_Pickup_%04d", i);
            names[i] = name;
        }
        // A second loop, because the views may only be taken once each string has its final text:
        // assigning to a string can move its characters.
        for (int32_t i = 0; i < kProfileUpgradeCount; ++i) byName.emplace(names[i], i);
    }
    // Returns -1 for an unknown name, which the readers turn into a failed read. The lookup makes
    // a view of the name without allocating; the name must not be null.
    int32_t Find(const char* name) const {
        const auto it = byName.find(name);
        return it != byName.end() ? it->second : -1;
    }
};
const PickupTable& Pickups() {
    static const PickupTable table;
    return table;
}
// A pickup's slot follows from its index alone, so the file needs no slot numbers: index 133
// belongs to slot 133 % 64 = 5.
int32_t SlotOf(int32_t index) {
    return index % kProfilePickupSlots;
}

const Profile& BenchProfile() {
    // Built on first use. The services are installed before the record is filled, so whoever has
    // called BenchProfile() or Text() can use the profile functions with this pickup table.
    static const Profile profile = [] {
        ProfileServices services{};
        services.profileVersion = [] { return kVersion; };
        services.pickupIndexByName = [](const char* name) { return Pickups().Find(name); };
        services.pickupName = [](int32_t index) {
            return index >= 0 && index < kProfileUpgradeCount ? Pickups().names[index].c_str() : nullptr;
        };
        services.pickupSlot = &SlotOf;
        Profile_SetServices(services);
        Profile p;
        Profile_SetDefaults(&p);
        p.version = kVersion;
        p.lastClass = 3;
        p.tutorialComplete = 1;
        for (int32_t c = 0; c < kProfileClassCount; ++c) {
            // Ids start at 1 because the writers take id 0 for an empty class and skip it.
            p.classes[c].id = c + 1;
            // Multiples of 10.5 are exact in a float, up to 115.5 for the last class, so the
            // amount survives the trip through text bit for bit.
            p.classes[c].money = 10.5f * c;
            std::snprintf(p.classes[c].name, sizeof p.classes[c].name, "Class %d", c);
            // Each pickup is put in the slot that SlotOf gives for it, or reading back would move
            // it: class 2, slot 5 gets 2 * 64 + 5 = 133, and 133 % 64 is 5 again. The highest
            // index is 11 * 64 + 63 = 767, so every one has a name.
            for (int32_t s = 0; s < kProfilePickupSlots; ++s) p.classes[c].pickups[s] = (c * 64 + s) % 1024;
        }
        // Both scores are nonzero: a zero one is left out of the text, and the scores after it
        // would move up a place when read back.
        p.scores[0] = 1234;
        p.scores[1] = 99;
        // The values keep clear of the defaults the writers omit (0, and -1 for the stage), so
        // every entry is written with all five members. Index 9 gives xp 10, money 19, shards 3,
        // stage 4 and flags 1.
        for (int32_t i = 0; i < kProfileUpgradeCount; ++i)
            p.upgrades[i] = ProfileUpgrade{i + 1, 2 * i + 1, i % 7 + 1, i % 5, i % 3 + 1};
        return p;
    }();
    return profile;
}

// Ours: the record to pretty text, and the text back to the record.

std::string OursWrite(const Profile& profile) {
    // Allocated once and reused by every call, so the timed loop doesn't pay for a fresh 1 MiB
    // each time. Because it is shared, two threads must not write at once. A text that does not
    // fit ends the run.
    static std::vector<char> out(1u << 20);
    JsonDocument document;
    JsonDocument_Begin(&document, nullptr, 0);
    JsonValue object;
    ProfileJson_BuildProfile(object, document.Allocator(), profile);
    JsonAddMember(document.Root(), document.Allocator(), "profile", object);
    tb::MemoryOutBuffer stream(out.data(), out.size());
    if (!JsonValue_WriteTo(stream, document.Root(), true)) Fail("ours: the text does not fit");
    // The text already lies in `out`, so the document can go before the string is made.
    JsonDocument_Free(&document);
    return std::string(out.data(), stream.GetSize());
}

// A failed parse leaves the profile as it was; after a good one the record is reset first, so that
// nothing from an earlier read remains. The document is freed on both paths.
bool OursRead(const std::string& text, Profile* profile) {
    JsonDocument document;
    JsonDocument_Begin(&document, nullptr, 0);
    tb::MemoryInBuffer in(text.data(), text.size());
    bool read = JsonDocument_ParseStream(&document, in, kJsonParseDefault);
    if (read) {
        Profile_SetDefaults(profile);
        read = ProfileJson_ReadProfile(profile, JsonFindProfile(document.Root()));
    }
    JsonDocument_Free(&document);
    return read;
}

// Raw RapidJSON: the same document, the same member order and the same checks.

using RjValue = rapidjson::Value;

// Text() compares this output with ours byte for byte, so the member order, the skipped entries
// and the indent must all change together with ours. AddMember and PushBack move their value:
// `entry` and `pickups` are null afterwards and must not be used again.
std::string RapidWrite(const Profile& p) {
    rapidjson::Document document(rapidjson::kObjectType);
    auto& a = document.GetAllocator();
    RjValue profile(rapidjson::kObjectType);
    profile.AddMember("version", p.version, a);
    profile.AddMember("last class", p.lastClass, a);
    profile.AddMember("tutorial complete", p.tutorialComplete, a);
    RjValue classes(rapidjson::kArrayType);
    for (const ProfileClass& c : p.classes) {
        if (c.id == 0) continue;
        RjValue entry(rapidjson::kObjectType);
        entry.AddMember("id", c.id, a);
        entry.AddMember("money", static_cast<double>(c.money), a);
        // Passing the allocator copies the string into the document. A plain literal, such as the
        // "?" of the scores, is only referenced.
        entry.AddMember("name", RjValue(c.name, a), a);
        RjValue pickups(rapidjson::kArrayType);
        for (int32_t index : c.pickups)
            if (index >= 0) pickups.PushBack(RjValue(Pickups().names[index].c_str(), a), a);
        entry.AddMember("pickups", pickups, a);
        classes.PushBack(entry, a);
    }
    profile.AddMember("classes", classes, a);
    RjValue scores(rapidjson::kArrayType);
    for (int32_t score : p.scores) {
        if (score == 0) continue;
        RjValue entry(rapidjson::kObjectType);
        entry.AddMember("name", "?", a);
        entry.AddMember("score", score, a);
        scores.PushBack(entry, a);
    }
    profile.AddMember("scores", scores, a);
    RjValue upgrades(rapidjson::kArrayType);
    for (int32_t i = 0; i < kProfileUpgradeCount; ++i) {
        const ProfileUpgrade& u = p.upgrades[i];
        // An upgrade with all its values at the defaults is left out, and below each single member
        // at its default. The reader starts from the same defaults, so nothing is lost.
        if (u.xp == 0 && u.money == 0 && u.shards == 0 && u.flags == 0 && u.stage == -1) continue;
        RjValue entry(rapidjson::kObjectType);
        entry.AddMember("name", RjValue(Pickups().names[i].c_str(), a), a);
        if (u.xp != 0) entry.AddMember("xp", u.xp, a);
        if (u.money != 0) entry.AddMember("money", u.money, a);
        if (u.shards != 0) entry.AddMember("shards", u.shards, a);
        if (u.stage != -1) entry.AddMember("stage", u.stage, a);
        if (u.flags != 0) entry.AddMember("flags", u.flags, a);
        upgrades.PushBack(entry, a);
    }
    profile.AddMember("upgrades", upgrades, a);
    document.AddMember("profile", profile, a);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Reads a whole number, or a double within the int32 range cut towards zero: 3.7 gives 3. A
// missing member, another type, 2147483648.0 or an integer beyond 32 bits returns false and leaves
// *out alone, so callers that ignore the result keep their default.
bool RjInt(const RjValue& object, const char* name, int32_t* out) {
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return false;
    if (it->value.IsInt()) {
        *out = it->value.GetInt();
        return true;
    }
    if (it->value.IsDouble() && it->value.GetDouble() >= -2147483648.0 &&
        it->value.GetDouble() < 2147483648.0) {
        *out = static_cast<int32_t>(it->value.GetDouble());
        return true;
    }
    return false;
}

// Takes the text by value because the in-situ parse overwrites it and the document's strings point
// into it. The parameter outlives the local document. A caller that passes an lvalue pays for a
// copy.
bool RapidRead(std::string text, Profile* p) {
    rapidjson::Document document;
    document.ParseInsitu<rapidjson::kParseIterativeFlag>(text.data());
    if (document.HasParseError() || !document.IsObject()) return false;
    // From here on a false return can leave the record partly filled, so its contents count only
    // when the result is true.
    Profile_SetDefaults(p);
    const auto root = document.FindMember("profile");
    if (root == document.MemberEnd() || !root->value.IsObject()) return false;
    const RjValue& o = root->value;
    if (!RjInt(o, "version", &p->version) || !RjInt(o, "last class", &p->lastClass)) return false;
    // The result is ignored: without this member the default stays, whereas the version and the
    // last class are required.
    RjInt(o, "tutorial complete", &p->tutorialComplete);
    const auto classes = o.FindMember("classes");
    // The size is checked before the loop, because the loop index goes straight into the record's
    // array of classes.
    if (classes == o.MemberEnd() || !classes->value.IsArray() || classes->value.Size() > 12) return false;
    for (rapidjson::SizeType i = 0; i < classes->value.Size(); ++i) {
        const RjValue& c = classes->value[i];
        if (!c.IsObject()) return false;
        ProfileClass& out = p->classes[i];
        const auto name = c.FindMember("name");
        if (name != c.MemberEnd() && name->value.IsString()) {
            // Longer names are cut to leave room for the terminator. Only the name and its
            // terminator are written, so the bytes behind them keep their defaults, which matters
            // because Text() compares whole records.
            const size_t length = strnlen(name->value.GetString(), kProfileClassNameSize - 1);
            std::memcpy(out.name, name->value.GetString(), length);
            out.name[length] = '\0';
        }
        if (!RjInt(c, "id", &out.id)) return false;
        const auto money = c.FindMember("money");
        // Converting a double beyond the float range is undefined, so such an amount is passed
        // over and the default stays, as it does when the member is missing.
        if (money != c.MemberEnd() && money->value.IsNumber() &&
            std::fabs(money->value.GetDouble()) <= 3.4e38)
            out.money = static_cast<float>(money->value.GetDouble());
        const auto pickups = c.FindMember("pickups");
        if (pickups == c.MemberEnd() || !pickups->value.IsArray() || pickups->value.Size() > 64) return false;
        for (const RjValue& entry : pickups->value.GetArray()) {
            if (!entry.IsString()) return false;
            const int32_t index = Pickups().Find(entry.GetString());
            if (index < 0) return false;
            // The slot comes from the pickup, not from its place in the array. Of two pickups for
            // one slot, such as 5 and 69, the later one wins.
            out.pickups[SlotOf(index)] = index;
        }
    }
    const auto scores = o.FindMember("scores");
    if (scores == o.MemberEnd() || !scores->value.IsArray()) return false;
    int32_t taken = 0;
    for (const RjValue& entry : scores->value.GetArray()) {
        // Entries beyond the record's score slots are ignored; they do not fail the read.
        if (taken == kProfileScoreCount) break;
        int32_t score = 0;
        if (entry.IsObject() && entry.HasMember("name") && entry["name"].IsString() &&
            RjInt(entry, "score", &score))
            p->scores[taken] = score;
        // Counts malformed entries too: one without a name or a score uses up its slot and leaves
        // the default there.
        ++taken;
    }
    const auto upgrades = o.FindMember("upgrades");
    if (upgrades == o.MemberEnd() || !upgrades->value.IsArray() || upgrades->value.Size() > 1026)
        return false;
    for (const RjValue& entry : upgrades->value.GetArray()) {
        if (!entry.IsObject()) return false;
        const auto name = entry.FindMember("name");
        if (name == entry.MemberEnd() || !name->value.IsString()) return false;
        const int32_t index = Pickups().Find(name->value.GetString());
        if (index < 0) return false;
        // Holds the defaults for members the writer omitted. The whole upgrade is replaced, so a
        // name that appears twice keeps only its last entry, not a mixture of both.
        ProfileUpgrade u{0, 0, 0, -1, 0};
        RjInt(entry, "xp", &u.xp);
        RjInt(entry, "money", &u.money);
        RjInt(entry, "shards", &u.shards);
        RjInt(entry, "stage", &u.stage);
        RjInt(entry, "flags", &u.flags);
        p->upgrades[index] = u;
    }
    // Tested last: a text with another version fills the record and still returns false.
    return p->version == kVersion;
}

// nlohmann-json, for information: the same document (its keys kept in insertion order).

using Ordered = nlohmann::ordered_json;

std::string NlohmannWrite(const Profile& p) {
    Ordered profile;
    profile["version"] = p.version;
    profile["last class"] = p.lastClass;
    profile["tutorial complete"] = p.tutorialComplete;
    Ordered classes = Ordered::array();
    for (const ProfileClass& c : p.classes) {
        if (c.id == 0) continue;
        Ordered entry;
        entry["id"] = c.id;
        entry["money"] = static_cast<double>(c.money);
        entry["name"] = c.name;
        Ordered pickups = Ordered::array();
        for (int32_t index : c.pickups)
            if (index >= 0) pickups.push_back(Pickups().names[index]);
        entry["pickups"] = std::move(pickups);
        classes.push_back(std::move(entry));
    }
    profile["classes"] = std::move(classes);
    Ordered scores = Ordered::array();
    for (int32_t score : p.scores)
        if (score != 0) scores.push_back(Ordered{{"name", "?"}, {"score", score}});
    profile["scores"] = std::move(scores);
    Ordered upgrades = Ordered::array();
    // Unlike RapidWrite, this loop has no test for all-default upgrades. The bench record contains
    // none, so both write the same number of entries.
    for (int32_t i = 0; i < kProfileUpgradeCount; ++i) {
        const ProfileUpgrade& u = p.upgrades[i];
        Ordered entry;
        entry["name"] = Pickups().names[i];
        if (u.xp != 0) entry["xp"] = u.xp;
        if (u.money != 0) entry["money"] = u.money;
        if (u.shards != 0) entry["shards"] = u.shards;
        if (u.stage != -1) entry["stage"] = u.stage;
        if (u.flags != 0) entry["flags"] = u.flags;
        upgrades.push_back(std::move(entry));
    }
    profile["upgrades"] = std::move(upgrades);
    Ordered root;
    root["profile"] = std::move(profile);
    return root.dump(4);
}

// With exceptions turned off for the parse, broken text comes back as a discarded value. The at()
// and get_ref() calls further down still throw on a missing member or a wrong type; the benchmark
// gives this function only text from NlohmannWrite.
bool NlohmannRead(const std::string& text, Profile* p) {
    const Ordered root = Ordered::parse(text, nullptr, false);
    if (root.is_discarded() || !root.contains("profile")) return false;
    const Ordered& o = root["profile"];
    Profile_SetDefaults(p);
    // Tested with contains() first, because operator[] on a constant object requires the key to
    // exist.
    if (!o.contains("version") || !o["version"].is_number_integer()) return false;
    p->version = o["version"].get<int32_t>();
    p->lastClass = o.value("last class", 0);
    p->tutorialComplete = o.value("tutorial complete", 0);
    int32_t at = 0;
    for (const Ordered& c : o.at("classes")) {
        ProfileClass& out = p->classes[at++];
        out.id = c.value("id", 0);
        out.money = c.value("money", 0.0f);
        std::snprintf(out.name, sizeof out.name, "%s", c.value("name", std::string()).c_str());
        for (const Ordered& entry : c.at("pickups")) {
            const int32_t index = Pickups().Find(entry.get_ref<const std::string&>().c_str());
            if (index < 0) return false;
            out.pickups[SlotOf(index)] = index;
        }
    }
    at = 0;
    for (const Ordered& entry : o.at("scores"))
        if (at < kProfileScoreCount) p->scores[at++] = entry.value("score", 0);
    for (const Ordered& entry : o.at("upgrades")) {
        const int32_t index = Pickups().Find(entry.at("name").get_ref<const std::string&>().c_str());
        if (index < 0) return false;
        p->upgrades[index] =
            ProfileUpgrade{entry.value("xp", 0), entry.value("money", 0), entry.value("shards", 0),
                           entry.value("stage", -1), entry.value("flags", 0)};
    }
    return p->version == kVersion;
}

// Checks everything once, on the first call, and returns the text that the read benchmarks parse.
// Our text must equal RapidJSON's, and each reader must restore a record with the same bytes as
// the original, so the timings compare equal work.
const std::string& Text() {
    static const std::string text = [] {
        const std::string ours = OursWrite(BenchProfile());
        if (ours != RapidWrite(BenchProfile())) Fail("ours and RapidJSON write different texts");
        Profile back;
        if (!OursRead(ours, &back) || std::memcmp(&back, &BenchProfile(), sizeof back) != 0)
            Fail("ours does not read back what it wrote");
        if (!RapidRead(ours, &back) || std::memcmp(&back, &BenchProfile(), sizeof back) != 0)
            Fail("RapidJSON does not read back the text");
        // This pair is checked only against itself: its text is never compared with ours, and its
        // reader gets its own output.
        if (!NlohmannRead(NlohmannWrite(BenchProfile()), &back) ||
            std::memcmp(&back, &BenchProfile(), sizeof back) != 0)
            Fail("nlohmann-json does not read back its text");
        return ours;
    }();
    return text;
}

void Write_Ours(benchmark::State& state) {
    // Called before the loop so that the checks, the record and the pickup table are finished
    // before the clock starts.
    Text();
    for (auto _ : state) benchmark::DoNotOptimize(OursWrite(BenchProfile()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Text().size()));
}
void Write_Rapid(benchmark::State& state) {
    Text();
    for (auto _ : state) benchmark::DoNotOptimize(RapidWrite(BenchProfile()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Text().size()));
}
void Write_Nlohmann(benchmark::State& state) {
    Text();
    // No byte rate is set here, since nothing establishes that this text is as long as Text().
    for (auto _ : state) benchmark::DoNotOptimize(NlohmannWrite(BenchProfile()));
}

void Read_Ours(benchmark::State& state) {
    const std::string& text = Text();
    Profile profile;
    for (auto _ : state) {
        if (!OursRead(text, &profile)) Fail("ours: the read failed");
        benchmark::DoNotOptimize(profile);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
void Read_Rapid(benchmark::State& state) {
    const std::string& text = Text();
    Profile profile;
    for (auto _ : state) {
        // `text` is constant, so each iteration copies it for the in-situ parse, and that copy is
        // part of the measured time.
        if (!RapidRead(text, &profile)) Fail("RapidJSON: the read failed");
        benchmark::DoNotOptimize(profile);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
void Read_Nlohmann(benchmark::State& state) {
    // Made before the clock starts; BenchProfile() also installs the services needed by
    // Profile_SetDefaults's callers here.
    const std::string text = NlohmannWrite(BenchProfile());
    Profile profile;
    for (auto _ : state) {
        if (!NlohmannRead(text, &profile)) Fail("nlohmann-json: the read failed");
        benchmark::DoNotOptimize(profile);
    }
}

// The file round trip: a temporary file, fsync and rename, then the file read back.

std::string Folder() {
    // The folder is created on the first call and shared by both file benchmarks. mkdtemp replaces
    // the X's in `pattern` itself, hence the writable array.
    static const std::string folder = [] {
        char pattern[] = "/tmp/wyrm-bench-profile-XXXXXX";
        if (mkdtemp(pattern) == nullptr) Fail("no temporary folder");
        std::atexit([] {
            std::remove((Folder() + "/profile.json").c_str());
            rmdir(Folder().c_str());
        });
        return std::string(pattern);
    }();
    return folder;
}

void File_Ours(benchmark::State& state) {
    Text();
    const std::string path = Folder() + "/profile.json";
    Profile profile;
    for (auto _ : state) {
        // The read runs only if the write succeeded, so a file left by an earlier iteration can't
        // pass for this one's.
        if (!Profile_WriteFile(BenchProfile(), path.c_str()) || !Profile_ReadFile(&profile, path.c_str()))
            Fail("ours: the file round trip failed");
        benchmark::DoNotOptimize(profile);
    }
}

void File_Rapid(benchmark::State& state) {
    Text();
    const std::string path = Folder() + "/profile.json";
    const std::string temporary = path + ".tmp";
    Profile profile;
    for (auto _ : state) {
        const std::string text = RapidWrite(BenchProfile());
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A short write counts as a failure. The fsync comes before the rename, so the final name
        // is given only to a file whose data has been flushed.
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            fsync(fd) != 0)
            Fail("RapidJSON: the write failed");
        close(fd);
        if (std::rename(temporary.c_str(), path.c_str()) != 0) Fail("RapidJSON: the rename failed");
        FILE* file = std::fopen(path.c_str(), "rb");
        // Sized from the text just written, so no size query is needed; a file with fewer bytes
        // fails the read.
        std::string back(text.size(), '\0');
        if (file == nullptr || std::fread(back.data(), 1, back.size(), file) != back.size())
            Fail("RapidJSON: read");
        std::fclose(file);
        // Moved, so the parse works in the buffer that was read, without the copy that Read_Rapid
        // pays for.
        if (!RapidRead(std::move(back), &profile)) Fail("RapidJSON: the read failed");
        benchmark::DoNotOptimize(profile);
    }
}

} // namespace

// The part of each name before the slash groups our case with its peers in the results.
BENCHMARK(Write_Ours)
    ->Name("ProfileWrite/ours:ProfileJson_BuildProfile+JsonValue_WriteTo")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Write_Rapid)->Name("ProfileWrite/peer:rapidjson")->Unit(benchmark::kMicrosecond);
BENCHMARK(Write_Nlohmann)->Name("ProfileWrite/peer:nlohmann_json")->Unit(benchmark::kMicrosecond);
BENCHMARK(Read_Ours)
    ->Name("ProfileRead/ours:JsonDocument_ParseStream+ProfileJson_ReadProfile")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Read_Rapid)->Name("ProfileRead/peer:rapidjson")->Unit(benchmark::kMicrosecond);
BENCHMARK(Read_Nlohmann)->Name("ProfileRead/peer:nlohmann_json")->Unit(benchmark::kMicrosecond);
BENCHMARK(File_Ours)
    ->Name("ProfileFile/ours:Profile_WriteFile+Profile_ReadFile")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(File_Rapid)->Name("ProfileFile/peer:rapidjson_fsync_rename")->Unit(benchmark::kMicrosecond);
