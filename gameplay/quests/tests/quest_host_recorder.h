// A quest host that writes every call into one log, in order, with ids shown by the names the
// test made known. Listeners answer through a replaceable function (by default: alive, logged).
// Tests only.
#pragma once

#include "core/text/string_hash.h"
#include "gameplay/quests/quest_host.h"
#include "gameplay/quests/quest_state_change_message.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace questtest {

// Filled by the hooks that InstallRecorder sets. A test registers its ids with Know, runs the code
// under test, then compares Take or Matching with the expected lines.
struct HostRecorder {
    std::vector<std::string> calls;
    std::map<uint64_t, std::string> names;
    /// The listener call; unset: logged as "hook <object> <name> <quest> <root>", alive.
    std::function<bool(uint64_t, const char*, const char*, const char*)> listener;
    goGameObject* player = nullptr;

    // Keys come from the case-insensitive hash, so two spellings that differ only in case share
    // one entry and the later one is shown.
    void Know(std::initializer_list<const char*> known) {
        for (const char* name : known) names[StringHash64NoCase(name)] = name;
    }
    std::string Name(uint64_t id) const {
        auto it = names.find(id);
        if (it != names.end()) return it->second;
        // An id nobody made known is logged as 16 hex digits; with the terminator that is 17
        // characters, so 24 are enough.
        char text[24];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
        return text;
    }
    /// Calls logged since the last take, and the log emptied.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        // Swapping with an empty vector hands the log over and clears it in one step, so the next
        // Take holds only later calls.
        out.swap(calls);
        return out;
    }
    /// The calls that start with `prefix`.
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
        return out;
    }
    void Log(std::string call) { calls.push_back(std::move(call)); }
};

// Returns a reference to the one static pointer, so InstallRecorder can assign through it. The
// hooks capture nothing and find their recorder here.
inline HostRecorder*& ActiveRecorder() {
    static HostRecorder* recorder = nullptr;
    return recorder;
}

// Dereferences without a null check, so a recorder must be installed before any hook runs and must
// outlive its installation.
inline HostRecorder& R() {
    return *ActiveRecorder();
}

/// Points the quest host at `recorder` (null: empties the host).
inline void InstallRecorder(HostRecorder* recorder) {
    ActiveRecorder() = recorder;
    QuestHost& host = Quest_Host();
    // Starts from a default host so that no hook of an earlier recorder survives; with a null
    // recorder the host stays that way.
    host = QuestHost{};
    if (recorder == nullptr) return;
    host.postNotification = [](uint64_t id, int32_t type) {
        R().Log("post " + R().Name(id) + " " + std::to_string(type));
    };
    host.clearNotification = [](uint64_t id, int32_t type) {
        R().Log("clear " + R().Name(id) + " " + std::to_string(type));
    };
    host.sendToUI = [](const TableMaker& message) {
        // The cast is to a reference, so a message of any other type throws std::bad_cast instead
        // of being logged wrongly.
        const auto& m = dynamic_cast<const QuestStateChangeMessage&>(message);
        // snprintf cuts the line at 159 characters, so a very long quest name would lose the
        // fields after it.
        char text[160];
        std::snprintf(text, sizeof text, "%s %s %d h%d b%d c%d %d/%d t%d", m.GetName(), m.questName, m.state,
                      m.header, m.body, m.category, m.count, m.goal, m.messageType);
        R().Log(text);
    };
    host.callWithIdAndFlag = [](const char* function, uint64_t id, bool flag) {
        R().Log(std::string(function) + " " + R().Name(id) + " " + (flag ? "main" : "side"));
    };
    host.callWithFlag = [](const char* function, bool flag) {
        R().Log(std::string(function) + " " + (flag ? "main" : "side"));
    };
    host.callGlobal = [](const char* function) { R().Log(std::string("global ") + function); };
    host.newBanterTrigger = [](uint64_t conceptId) { R().Log("banter " + R().Name(conceptId)); };
    host.unlockTrophy = [](int32_t trophy) { R().Log("trophy " + std::to_string(trophy)); };
    host.player = [] { return R().player; };
    host.giveAward = [](uint64_t award, uint64_t wallet, goGameObject*, const QuestLootContext& context) {
        R().Log("award " + R().Name(award) + " " + R().Name(wallet) + " " + context.source + " " +
                context.tag);
    };
    host.applyCondition = [](uint64_t condition, uint64_t wallet, goGameObject*,
                             const QuestLootContext& context) {
        R().Log("condition " + R().Name(condition) + " " + R().Name(wallet) + " " + context.source);
    };
    host.applyConditionSet = [](uint64_t set, uint64_t wallet, goGameObject*,
                                const QuestLootContext& context) {
        R().Log("condition set " + R().Name(set) + " " + R().Name(wallet) + " " + context.source);
    };
    host.awardDisplayInfo = [](uint64_t award, QuestLootDisplayInfo* out) {
        // Leaves `out` untouched for this award. It works only if the test made "Award_Missing"
        // known, since otherwise Name returns hex digits and the comparison fails.
        if (R().Name(award) == "Award_Missing") return;
        *out = {int32_t(award & 0xFF), 1, 5};
    };
    host.reshowCompassMarkers = [] { R().Log("reshow"); };
    host.callListener = [](uint64_t object, const char* hook, const char* quest, const char* root) {
        // A replacement listener supplies the answer and also takes over the logging: the "hook"
        // line below is then not written.
        if (R().listener) return R().listener(object, hook, quest, root);
        R().Log("hook " + std::to_string(object) + " " + hook + " " + quest + " " + root);
        return true;
    };
}

} // namespace questtest
