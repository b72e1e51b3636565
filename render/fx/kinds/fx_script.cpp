#include "render/fx/kinds/fx_script.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema.h"
#include "gameobjects/go_script.h"
#include "render/fx/blend/fx_blender_template.h"
#include "render/fx/kinds/fx_kinds.h"

#include <cstdio>

namespace {

constinit const goScriptDesc* g_types[kFxBlendChannels] = {};
constinit bool g_registered[kFxBlendChannels] = {};
constinit char g_names[kFxBlendChannels][kFxBlendNameSize] = {};
constinit char g_typeNames[kFxBlendChannels][kFxBlendNameSize] = {}; // the registry keeps the pointer
constinit int32_t g_registrations = 0;
constinit bool g_contributionsOff = false;

// The kind's record size, or 0 when the channel has no blender.
uint64_t RecordBytes(int32_t channel) {
    const fxBlender* blender = fxBlender_Find(channel);
    const dc::TypeDesc* type = blender != nullptr ? dc::TypeByNumber(blender->GetTypeId()) : nullptr;
    return type != nullptr ? type->size : 0;
}

// A definition's record: its data when it holds a whole record of the channel it names.
const dc::tEffectParm* RecordOf(const void* data, uint64_t bytes) {
    if (data == nullptr || bytes < sizeof(dc::tEffectParm)) return nullptr;
    const auto* record = static_cast<const dc::tEffectParm*>(data);
    const int32_t channel = static_cast<int32_t>(record->Type);
    if (channel < 0 || channel >= kFxBlendChannels) return nullptr;
    const uint64_t need = RecordBytes(channel);
    return need != 0 && bytes >= need ? record : nullptr;
}

void OnRegister(goScriptParm* parm) {
    if (parm == nullptr) return;
    const dc::tEffectParm* record = RecordOf(parm->data, parm->dataSize);
    if (record != nullptr && record->Type == kFxShadows && goScriptParm::OwnsData(parm))
        fxShadows_FixSplits(static_cast<dc::tShadows*>(parm->data));
}

void OnUpdate(goScript* object) {
    if (object == nullptr || g_contributionsOff) return;
    const dc::tEffectParm* record = RecordOf(object->data, object->dataSize);
    if (record == nullptr) return;
    const goScriptParm* parm = object->Parm();
    const char* name = parm != nullptr && parm->tag[0] != '\0' ? parm->tag : object->desc.name;
    fxBlend_Contribute(record, 1.0f, record->Priority, kFxTag_ScriptNode, name, false);
}

} // namespace

void fxScript_RegisterKindType(const char* kindName, int32_t channel) {
    if (kindName == nullptr || channel < 0 || channel >= kFxBlendChannels || g_registered[channel]) return;
    g_registered[channel] = true;
    ++g_registrations;
    char* typeName = g_typeNames[channel];
    std::snprintf(typeName, kFxBlendNameSize, "SCR_%s", kindName);
    goScriptDesc* desc = goScriptDesc_RegisterNamed(typeName);
    if (desc == nullptr) {
        tb::DebugPrintf("fxScript: the script type %s could not be registered\n", typeName);
        return;
    }
    std::snprintf(g_names[channel], sizeof g_names[channel], "%s", kindName);
    desc->name = g_names[channel];
    desc->onInitParm = &OnRegister;
    desc->onUpdate = &OnUpdate;
    g_types[channel] = desc;
}

const goScriptDesc* fxScript_KindType(int32_t channel) {
    return channel >= 0 && channel < kFxBlendChannels ? g_types[channel] : nullptr;
}

int32_t fxScript_RegistrationCount() {
    return g_registrations;
}

void fxScript_ResetKindTypes() {
    for (const goScriptDesc*& type : g_types) type = nullptr;
    for (bool& registered : g_registered) registered = false;
    g_registrations = 0;
}

void fxScript_SetContributionsOff(bool off) {
    g_contributionsOff = off;
}

bool fxScript_ContributionsOff() {
    return g_contributionsOff;
}
