#include "render/fx/kinds/fx_color_correction.h"

#include "core/system/debug_output.h"
#include "resources/wad_context.h"

#include <cassert>
#include <cstring>

namespace {

constinit fxTextureHooks g_textureHooks{};

fxLutSourceTable& Table() {
    static fxLutSourceTable table;
    return table;
}

// The texture a record's `LutFile` names in the package; none for a null or empty name.
const void* LookupLut(const dc::tColorCorrection& record, wadContext* package) {
    if (record.LutFile == nullptr || record.LutFile[0] == '\0') return nullptr;
    return wadContext::LookupByName(package, record.LutFile);
}

bool OwnedBy(const void* texture, const wadContext* package) {
    return texture != nullptr && g_textureHooks.ownedBy != nullptr &&
           g_textureHooks.ownedBy(texture, package);
}

} // namespace

template <> fxParm<dc::tColorCorrection>::fxParm() : dc::tColorCorrection{} {
    fxEffectParm_InitHeader(this, kFxColorCorrection);
    LutFile_IsNull = 1;
    Vibrance_IsNull = 1;
    Saturation_IsNull = 1;
    LevelsGamma = 1.0f;
    LevelsGamma_IsNull = 1;
    LevelsInput = {0.0f, 255.0f};
    LevelsInput_IsNull = 1;
    LevelsOutput = {0.0f, 255.0f};
    LevelsOutput_IsNull = 1;
    Shadows_IsNull = 1;
    Midtones_IsNull = 1;
    Highlights_IsNull = 1;
    PreserveLuminosity = 1;
    PreserveLuminosity_IsNull = 1;
}

const fxColorCorrectionOutput& fxColorCorrectionOutput::Defaults() {
    static const fxColorCorrectionOutput defaults;
    return defaults;
}

void fxColorCorrectionOutput::Blend(fxColorCorrectionOutput* out, const fxColorCorrectionOutput& a,
                                    const fxColorCorrectionOutput& b, float t) {
    fxParm_Lerp(&out->record, a.record, b.record, t);
}

void fxColorCorrectionOutput::Copy(fxColorCorrectionOutput* out, const fxColorCorrectionOutput& v) {
    if (out != &v) std::memcpy(static_cast<void*>(out), &v, sizeof v);
}

void fxColorCorrectionOutput::Finish(fxColorCorrectionOutput* out, const fxColorCorrectionOutput& q,
                                     float total) {
    fxParm_Lerp(&out->record, q.record, Defaults().record, 1.0f - total);
}

void fxColorCorrectionState::Refresh() {
    std::memcpy(static_cast<void*>(&output.record), GetParams(), sizeof(fxColorCorrectionParm));
}

fxLutSourceTable& fxLutSourceTableRef() {
    return Table();
}

const fxColorCorrectionOutput& fxLutSourceTable_GetEntry(int32_t index) {
    assert(index >= 0 && index < kFxLutSources);
    const fxColorCorrectionOutput* sources = Table().sources;
    if (sources == nullptr) return fxColorCorrectionOutput::Defaults();
    return sources[index < 0 ? 0 : (index >= kFxLutSources ? kFxLutSources - 1 : index)];
}

float fxLutSourceTable_GetWeight(int32_t index) {
    assert(index >= 0 && index < kFxLutSources);
    return Table().weights[index < 0 ? 0 : (index >= kFxLutSources ? kFxLutSources - 1 : index)];
}

int32_t fxLutSourceTable_GetCount() {
    return Table().count;
}

void fxLutSourceTable_Reset() {
    Table() = fxLutSourceTable{};
}

fxTextureHooks& fxTextureHooksRef() {
    return g_textureHooks;
}

fxColorCorrection::fxColorCorrection(int32_t view) : fxBlenderTemplate(kFxColorCorrection, view) {
    InitKind("ColorCorrection");
}

fxColorCorrection::~fxColorCorrection() {
    if (Table().sources == sources) fxLutSourceTable_Reset();
}

blender::State* fxColorCorrection::CreateState(const fxBlenderTarget& target, const dc::tActionEffect* action,
                                               int32_t luaIndex) {
    auto* state =
        static_cast<fxColorCorrectionState*>(fxBlenderTemplate::CreateState(target, action, luaIndex));
    if (state == nullptr) return nullptr;
    state->Refresh();
    // Looked up once: Refresh never resolves the name again.
    state->output.LutTexture =
        LookupLut(*static_cast<const dc::tColorCorrection*>(state->GetParams()), target.refs.package);
    return state;
}

fxBlendEntry* fxColorCorrection::CreateBlendEntry(const dc::tEffectParm* record, float weight,
                                                  int64_t priority, int32_t sourceTag,
                                                  const char* entryName) {
    return CreateStateBackedEntry(record, weight, priority, sourceTag, entryName);
}

void fxColorCorrection::RemoveOwner(wadContext* package) {
    fxBlender::RemoveOwner(package);
    for (int32_t i = 0; i < sourceCount; ++i)
        if (OwnedBy(sources[i].LutTexture, package)) sources[i] = fxColorCorrectionOutput::Defaults();
}

void fxColorCorrection::SelectSources() {
    DistributeLayerWeights();
    // Largest share first; an entry passes only strictly smaller shares, so equal shares keep
    // their order (lower priority first). A frame's few entries are sorted in a local array
    // (the walk back along the list is a chain of dependent loads); a long list in place.
    constexpr int32_t kLocal = 64;
    fxBlendEntry* items[kLocal];
    float shares[kLocal];
    int32_t n = 0;
    bool local = true;
    for (fxBlendEntry* e = pendingHead; e != nullptr; e = e->next, ++n) {
        if (n == kLocal) {
            local = false;
            break;
        }
        items[n] = e;
        shares[n] = e->layerShare;
    }
    if (local) {
        for (int32_t i = 1; i < n; ++i) {
            fxBlendEntry* e = items[i];
            const float share = shares[i];
            int32_t j = i;
            for (; j > 0 && shares[j - 1] < share; --j) {
                items[j] = items[j - 1];
                shares[j] = shares[j - 1];
            }
            items[j] = e;
            shares[j] = share;
        }
        for (int32_t i = 0; i < n; ++i) {
            items[i]->prev = i > 0 ? items[i - 1] : nullptr;
            items[i]->next = i + 1 < n ? items[i + 1] : nullptr;
        }
        pendingHead = n > 0 ? items[0] : nullptr;
        pendingTail = n > 0 ? items[n - 1] : nullptr;
    } else {
        for (fxBlendEntry* e = pendingHead->next; e != nullptr;) {
            fxBlendEntry* next = e->next;
            fxBlendEntry* at = e->prev;
            while (at != nullptr && at->layerShare < e->layerShare) at = at->prev;
            if (at != e->prev) {
                // Out of its place, then in after `at` (at the head when none).
                e->prev->next = e->next;
                if (e->next != nullptr)
                    e->next->prev = e->prev;
                else
                    pendingTail = e->prev;
                fxBlendEntry* after = at != nullptr ? at->next : pendingHead;
                e->prev = at;
                e->next = after;
                after->prev = e;
                if (at != nullptr)
                    at->next = e;
                else
                    pendingHead = e;
            }
            e = next;
        }
        // The first entries of the sorted list, for the selection below.
        n = 0;
        for (fxBlendEntry* e = pendingHead; e != nullptr && n < kFxLutSources; e = e->next, ++n) {
            items[n] = e;
            shares[n] = e->layerShare;
        }
    }
    // The shares are summed in list order, then each divided by the sum (kept apart from the
    // stored weights, which are written one at a time).
    int32_t count = 0;
    float sum = 0.0f;
    for (; count < n && count < kFxLutSources; ++count) {
        const fxBlendEntry* e = items[count];
        if (!(shares[count] > 0.0f) || e->state == nullptr) break;
        sources[count] = static_cast<const fxColorCorrectionState*>(e->state)->output;
        sum += shares[count];
    }
    sourceCount = count;
    for (int32_t i = 0; i < count; ++i) sourceWeights[i] = shares[i] / sum;
}

void fxColorCorrection::PublishSources() const {
    fxLutSourceTable& table = Table();
    table.count = sourceCount;
    // The sources stay here (their one copy is the selection's); the weights are copied.
    table.sources = sources;
    std::memcpy(table.weights, sourceWeights, size_t(sourceCount) * sizeof sourceWeights[0]);
}

bool fxColorCorrection::UpdateSources() {
    const bool frozen = fxBlender_WorldPaused() && active != 0 && view != 1;
    if (!frozen) {
        UpdateBlends();
        PurgeStates();
        Evaluate();
        SelectSources();
    }
    // Published also while frozen: the paused view keeps showing its last selection.
    PublishSources();
    FreePendingEntries();
    return enabled != 0 && (active != 0 || frozen);
}

void fxColorCorrection::Process(int32_t renderView) {
    (void)renderView;
    if (fxBlendEntry* entry =
            CreateBlendEntry(&fxColorCorrectionParm::Defaults(), 1.0f, -1000, kFxTag_Code, "default"))
        InsertPending(entry);
    if (UpdateSources()) {
        const float gamma = output.record.LevelsGamma;
        // A NaN from a broken record takes the low end, like a gamma below it.
        fxColorCorrection_SetLevelsGamma(&output.record,
                                         !(gamma >= 0.01f) ? 0.01f : (gamma > 9.99f ? 9.99f : gamma));
    } else {
        output = fxColorCorrectionOutput::Defaults();
    }
    // After the publish: the next update replaces it, or publishes it while frozen.
    if (sourceCount == 0) {
        sourceCount = 1;
        sourceWeights[0] = 1.0f;
        sources[0] = output;
    }
}

const fxColorCorrectionParm& fxColorCorrection_GetParams(int32_t view) {
    if (view >= 0 && view <= 1)
        if (const auto* kind =
                dynamic_cast<const fxColorCorrection*>(fxBlender_Find(kFxColorCorrection, view)))
            return kind->output.record;
    return fxColorCorrectionParm::Defaults();
}

void fxColorCorrection_SetLevelsGamma(dc::tColorCorrection* record, float gamma) {
    record->LevelsGamma = gamma;
    record->LevelsGamma_IsNull = 0;
}
