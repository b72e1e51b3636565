// Text references and animation names come from scripts and from text in packages: any bytes.
// The input is split at NUL bytes into pieces. Each is resolved as a reference against a few
// game variables, a level variable and a small message table: no reference reads past its
// text, nests without bound or leaves a reference being resolved; strings answered are
// terminated texts. Each is also played as an animation name (with "*" wildcards) on a client
// over a small animation set, under play flags from its first byte: a play that answers true
// leaves an animation of the set current.
#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/level_data_module.h"
#include "cinematics/script_anims.h"
#include "cinematics/script_references.h"
#include "cinematics/sli_module.h"
#include "core/text/string_hash.h"
#include "tools/anim_set_builder.h"
#include "tools/msgs_txt_writer.h"
#include "ui/lams_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

alignas(16) char g_levelStorage[16];
wadContext* const kLevel = reinterpret_cast<wadContext*>(g_levelStorage);

int32_t Counter(const sliContext*, uint8_t isGet, uint64_t* value, int32_t index) {
    if (isGet) *value = uint64_t(uint32_t(index));
    return kSliInt;
}
int32_t Word(const sliContext*, uint8_t isGet, uint64_t* value, int32_t) {
    if (isGet) *value = reinterpret_cast<uintptr_t>("word");
    return kSliString;
}

sliVariableEntry g_rows[] = {
    {"idx", &Counter, "int", 16, 0},
    {"word", &Word, "string", 0, 0},
};
std::string g_text;

/// Plain players; group plays accepted.
class FuzzAnimator : public anmDataAnimator {
public:
    using anmDataAnimator::anmDataAnimator;
    anmPlayer* CreatePlayer(const anmAnimEntry* entry) override { return NewPlayer<anmPlayer>(entry, this); }
    bool CanPlayGroups() override { return true; }
    void ClearOutput() override {}
    void Evaluate(uint32_t) override {}
};

tools::anim::BuiltSet& Animations() {
    static tools::anim::BuiltSet set = [] {
        using namespace tools::anim;
        SetDesc d;
        d.animators.push_back({.kind = 1, .valueBytes = 4});
        d.groups.push_back(SetGroup{.name = "Idle", .entries = {SetEntry{.name = "idle", .duration = 2.0f}}});
        d.groups.push_back(SetGroup{.name = "Walks",
                                    .entries = {SetEntry{.name = "walk_fwd", .duration = 1.0f},
                                                SetEntry{.name = "walk_back", .duration = 0.0f}}});
        d.groups.push_back(
            SetGroup{.name = "Dance", .entries = {SetEntry{.name = "dance_a"}, SetEntry{.name = "dance_b"}}});
        return BuildSet(d);
    }();
    return set;
}

struct AnimClient {
    std::vector<uint64_t> refs = std::vector<uint64_t>(1024);
    int installed = (anmSafeRefPool_Install(refs.data(), int32_t(refs.size() * 8)), 0);
    anmContext context;
    anmClient client{&context, Animations().Set()};
    AnimClient() {
        anmAnimatorDescriptor descriptor{};
        descriptor.channelCount = 1;
        auto* animator =
            new (context.TakeAnimator(1)) FuzzAnimator(Animations().Set(), &client, 0, descriptor);
        animator->animatorKind = 1;
        client.root.AddChildBack(animator);
    }
};

/// Plays the name on the client; its players are stopped after.
void PlayName(const char* name, uint32_t flags) {
    static AnimClient* animation = new AnimClient;
    anmClient& client = animation->client;
    anmPlayArgs a;
    a.client = &client;
    a.flags = flags;
    a.animationName = name;
    a.eventName = "Done";
    a.SetName(name);
    const bool played = anmPlayArgs::PlayOnClient(a, &client);
    const int32_t current = client.GetCurrentAnimIndex();
    const bool playsNothing = (flags & (kAnmPlayDeactivate | kAnmPlayActivateOnly)) != 0;
    Check(!played || playsNothing || (current >= 0 && current < 5));
    client.StopAll();
    Check(client.CountPlayers() == 0);
}

void SetUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    for (sliVariableEntry& row : g_rows) row.nameHash = StringHash32NoCase(row.name);
    std::sort(std::begin(g_rows), std::end(g_rows),
              [](const sliVariableEntry& a, const sliVariableEntry& b) { return a.nameHash < b.nameHash; });
    GameModule_InstallVariables(g_rows, std::size(g_rows));
    GameModule_SortTables();
    static const sliDataAssetFinders noAssets{[](wadContext*) -> const void* { return nullptr; },
                                              []() -> const void* { return nullptr; }};
    sliDataModules_SetAssetFinders(&noAssets);
    Check(LevelDataModule::AttachLevel(kLevel));
    Check(LevelDataModule::AddVariable(kLevel, "count", 4, kSliInt, 3));
    g_text = tools::MsgsTxt_Build({{1, "", "one"}, {1203, "", "first\nsecond\nthird"}});
    Check(Lams_LoadText(g_text.data(), g_text.size() + 1, nullptr));
    CineNeighbourHooks hooks{};
    hooks.behaviourValue = [](const char* name, uint64_t* out, int32_t) {
        if (std::strcmp(name, "mood") != 0) return int32_t(kSliNotHandled);
        *out = 1;
        return int32_t(kSliInt);
    };
    CineNeighbours_Install(&hooks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    SetUpOnce();
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    for (size_t at = 0; at < text.size();) {
        const char* reference = text.data() + at;
        const size_t length = std::strlen(reference);
        uint64_t out = 0;
        const int32_t type = LevelScript_ResolveText(reference, &out);
        Check(type == kSliNotHandled || (type >= kSliFloat && type <= kSliString));
        Check(LevelScript_ResolvingText() == nullptr);
        if (type == kSliString) {
            const char* s = reinterpret_cast<const char*>(uintptr_t(out));
            Check(s != nullptr && strnlen(s, 4096) < 4096);
        }
        // The first byte picks the flags; queueing and the lifecycle need more than a client.
        const uint32_t flags = length > 0
                                   ? (uint32_t(uint8_t(reference[0])) * 0x101u) &
                                         ~(kAnmPlayQueue | kAnmPlayLifecycle | kAnmPlayTickNow | kAnmPlayPad)
                                   : 0;
        PlayName(reference, flags);
        at += length + 1;
    }
    return 0;
}
