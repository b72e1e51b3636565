/*
 * Walks a tree of named containers and hands each accepted property to a sink as a key and a text.
 * The two DxDiag functions share one recursive walk and differ only in the rules they pass: name
 * lists, separator and sink. SysInfoNode is a fixed-size container that can be filled by hand and
 * walked through the same interface. It owns its properties but only points to its children.
 */
#include "platform/crash/sysinfo_tree.h"

#include "core/text/string_utils.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

constexpr size_t kWalkTextSize = 512;
// The root is depth 0, so nine levels are visited. The bound limits the stack used, as each level
// holds several 512-byte buffers, and ends the walk if containers form a loop.
constexpr int kMaxDepth = 8;

// The order counts: telemetry takes a leading part of this list, up to "szDriverAttributes", so a
// name inserted before that point shifts what is sent.
constexpr const char* kCrashProperties[] = {
    "szBuildLab",
    "szProcessorEnglish",
    "szSystemManufacturerEnglish",
    "szSystemModelEnglish",
    "szBIOSEnglish",
    "szPhysicalMemoryEnglish",
    "szUserDPI",
    "szSystemDPI",
    "szDirectXVersionLongEnglish",
    "szMachineNameLocalized",
    "szLanguagesLocalized",
    "szOSExEnglish",
    "szLanguagesEnglish",
    "szPageFileEnglish",
    "szDescription",
    "szManufacturer",
    "szDisplayMemoryEnglish",
    "szDisplayModeEnglish",
    "dwRefreshRate",
    "szMonitorName",
    "szDriverVersion",
    "szDriverAttributes",
    "szProvider",
    "szInstanceName",
    "szFreeSpace",
    "szMaxSpace",
    "szModel",
};
static_assert(std::size(kCrashProperties) == 27);

constexpr const char* kCrashContainers[] = {
    "DxDiag_SystemInfo",
    "DxDiag_DisplayDevices",
    "DxDiag_DirectSound",
    "DxDiag_SoundDevices",
    "DxDiag_DirectInput",
    "DxDiag_DirectInputDevices",
    "DxDiag_LogicalDisks",
    "0",
    "1",
    "2",
};
static_assert(std::size(kCrashContainers) == 10);

// The telemetry event takes the first 22 properties and the first two containers with the
// device numbers: display devices only.
constexpr size_t kTelemetryPropertyCount = 22;
constexpr const char* kTelemetryContainers[] = {"DxDiag_SystemInfo", "DxDiag_DisplayDevices", "0", "1", "2"};

// A view of a list that it does not own; a count shorter than the array selects its first names.
struct NameList {
    const char* const* names;
    size_t count;
};

// Accepted when a listed name begins with it (so a prefix of a listed name passes too).
bool AcceptedName(const char* name, NameList list) {
    // Only as many characters as the name has are compared, without regard to case: "szmod" passes
    // because of "szModel", while "szModelX" does not.
    const size_t length = strnlen(name, kWalkTextSize);
    for (size_t i = 0; i < list.count; ++i)
        if (strncasecmp(list.names[i], name, length) == 0) return true;
    return false;
}
template <size_t N> bool AcceptedName(const char* name, const char* const (&list)[N]) {
    return AcceptedName(name, NameList{list, N});
}

// Everything that stays the same during a walk, passed by reference through each level.
struct WalkRules {
    NameList properties;
    NameList containers;
    const char* separator;
    SysInfoSink sink;
    void* user;
};

// True when the text and its terminator fit in size bytes. The strcpy calls below rely on this
// check, which also refuses null.
bool FitsIn(const char* text, size_t size) {
    return text != nullptr && strnlen(text, size) < size;
}

// "<prefix><separator><name>", or the name alone at the root; cut to the key's 511 characters.
void JoinKey(char (&key)[kWalkTextSize], const char* prefix, const char* separator, const char* name) {
    // A prefix of "DxDiag_DisplayDevices.0" with the separator "." and the name "szModel" gives
    // "DxDiag_DisplayDevices.0.szModel". Only a null prefix leaves the separator out.
    key[0] = '\0';
    if (prefix != nullptr) {
        StrAppendBounded(key, prefix, sizeof key);
        StrAppendBounded(key, separator, sizeof key);
    }
    StrAppendBounded(key, name, sizeof key);
}

// Reports a container's own properties first, then goes down into its accepted children one by
// one.
void WalkContainer(const char* prefix, const SysInfoContainer* container, const WalkRules& rules, int depth) {
    if (container == nullptr || depth > kMaxDepth) return;
    uint32_t count = 0;
    // A container that cannot count its properties is still searched for children.
    if (container->PropertyCount(&count)) {
        for (uint32_t i = 0; i < count; ++i) {
            char name[kWalkTextSize] = {};
            SysInfoValue value{};
            if (!container->PropertyName(i, name, sizeof name) || !AcceptedName(name, rules.properties) ||
                !container->Property(name, &value))
                continue;
            // Starts empty, so a value of type kOther still reaches the sink, as its key with an
            // empty text.
            char text[kWalkTextSize] = {};
            switch (value.type) {
            case eSysInfoType::kInt32:
                std::snprintf(text, sizeof text, "%d", value.int32);
                break;
            case eSysInfoType::kUInt32: // as the platform prints it: signed
                std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value.uint32));
                // 4294967295 therefore appears as "-1".
                break;
            case eSysInfoType::kText:
                std::snprintf(text, sizeof text, "%s", value.text != nullptr ? value.text : "");
                break;
            case eSysInfoType::kBool:
                std::snprintf(text, sizeof text, "%s", value.boolean ? "true" : "false");
                break;
            case eSysInfoType::kOther:
                break;
            }
            char key[kWalkTextSize];
            JoinKey(key, prefix, rules.separator, name);
            // Key and text live in this loop's buffers, so a sink must copy what it wants to keep
            // after the call.
            rules.sink(rules.user, key, text);
        }
    }
    if (!container->ChildCount(&count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        char name[kWalkTextSize] = {};
        // A child that is refused or cannot be named is left out together with everything below
        // it.
        if (!container->ChildName(i, name, sizeof name) || !AcceptedName(name, rules.containers)) continue;
        const SysInfoContainer* child = container->Child(name);
        if (child == nullptr) continue;
        // This buffer belongs to the current level and stays alive while the child's level uses it
        // as prefix.
        char childPrefix[kWalkTextSize];
        JoinKey(childPrefix, prefix, rules.separator, name);
        WalkContainer(childPrefix, child, rules, depth + 1);
    }
}

} // namespace

// Forgets the children without touching them, as they belong to the caller.
void SysInfoNode::Clear() {
    *this = SysInfoNode{};
}

bool SysInfoNode::SetName(const char* name) {
    // A name that does not fit is refused, not cut, and the old name stays.
    if (!FitsIn(name, kNameSize)) return false;
    std::strcpy(name_, name);
    return true;
}

// The one place where a property slot is taken; null means a full node or a name that does not
// fit. The slot is reset before use, and the caller fills in the value. Duplicate names are not
// refused, but a lookup finds only the first.
SysInfoNode::Entry* SysInfoNode::Add(const char* name, eSysInfoType type) {
    if (propertyCount_ == kMaxProperties || !FitsIn(name, kNameSize)) return nullptr;
    Entry& entry = properties_[propertyCount_++];
    entry = Entry{};
    std::strcpy(entry.name, name);
    entry.value.type = type;
    return &entry;
}

bool SysInfoNode::AddText(const char* name, const char* text) {
    // Checked before Add, so that a refused text does not use up a slot.
    if (!FitsIn(text, kTextSize)) return false;
    Entry* entry = Add(name, eSysInfoType::kText);
    if (entry == nullptr) return false;
    std::strcpy(entry->text, text);
    return true;
}

bool SysInfoNode::AddInt32(const char* name, int32_t value) {
    Entry* entry = Add(name, eSysInfoType::kInt32);
    if (entry != nullptr) entry->value.int32 = value;
    return entry != nullptr;
}

bool SysInfoNode::AddUInt32(const char* name, uint32_t value) {
    Entry* entry = Add(name, eSysInfoType::kUInt32);
    if (entry != nullptr) entry->value.uint32 = value;
    return entry != nullptr;
}

bool SysInfoNode::AddBool(const char* name, bool value) {
    Entry* entry = Add(name, eSysInfoType::kBool);
    if (entry != nullptr) entry->value.boolean = value;
    return entry != nullptr;
}

bool SysInfoNode::AddOther(const char* name) {
    return Add(name, eSysInfoType::kOther) != nullptr;
}

// Keeps the pointer, so the child must outlive its use through this node. Its name and properties
// are read at the time of the walk, and later changes to the child show.
bool SysInfoNode::AddChild(const SysInfoNode* child) {
    if (child == nullptr || childCount_ == kMaxChildren) return false;
    children_[childCount_++] = child;
    return true;
}

bool SysInfoNode::PropertyCount(uint32_t* count) const {
    *count = propertyCount_;
    return true;
}

bool SysInfoNode::PropertyName(uint32_t index, char* name, size_t size) const {
    // The caller's buffer is left alone when the index is out of range or the name does not fit.
    if (index >= propertyCount_ || !FitsIn(properties_[index].name, size)) return false;
    std::strcpy(name, properties_[index].name);
    return true;
}

// Unlike the accept lists, this needs the exact name, including case.
bool SysInfoNode::Property(const char* name, SysInfoValue* value) const {
    for (uint32_t i = 0; i < propertyCount_; ++i) {
        if (std::strcmp(properties_[i].name, name) != 0) continue;
        *value = properties_[i].value;
        // The text pointer is set at lookup and leads into this node's own entry, so it is valid
        // only while the node lives unchanged.
        if (value->type == eSysInfoType::kText) value->text = properties_[i].text;
        return true;
    }
    return false;
}

bool SysInfoNode::ChildCount(uint32_t* count) const {
    *count = childCount_;
    return true;
}

bool SysInfoNode::ChildName(uint32_t index, char* name, size_t size) const {
    if (index >= childCount_ || !FitsIn(children_[index]->name_, size)) return false;
    std::strcpy(name, children_[index]->name_);
    return true;
}

const SysInfoContainer* SysInfoNode::Child(const char* name) const {
    for (uint32_t i = 0; i < childCount_; ++i)
        if (std::strcmp(children_[i]->name_, name) == 0) return children_[i];
    return nullptr;
}

bool SysInfo_IsCrashProperty(const char* name) {
    // Null is tested here because AcceptedName reads the name straight away.
    return name != nullptr && AcceptedName(name, kCrashProperties);
}

bool SysInfo_IsCrashContainer(const char* name) {
    return name != nullptr && AcceptedName(name, kCrashContainers);
}

int32_t DxDiag_WriteCrashData(const char* prefix, const SysInfoContainer* container,
                              kdx::StructuredData::StructuredData& data) {
    // The sink's lambda captures nothing; the structured data reaches it through the user pointer.
    // Accepted values are written as the walk meets them.
    const WalkRules rules{{kCrashProperties, std::size(kCrashProperties)},
                          {kCrashContainers, std::size(kCrashContainers)},
                          ".",
                          [](void* user, const char* key, const char* value) {
                              static_cast<kdx::StructuredData::StructuredData*>(user)->SetString(key, value);
                          },
                          &data};
    WalkContainer(prefix, container, rules, 0);
    return 0;
}

int32_t DxDiag_AddToTelemetry(const char* prefix, const SysInfoContainer* container, SysInfoSink sink, void* user) {
    if (sink == nullptr) return 0;
    // The shorter count cuts the shared property list at 22 names, leaving out "szProvider" and
    // those after it. Keys are joined with "_" here, not with a dot.
    const WalkRules rules{{kCrashProperties, kTelemetryPropertyCount},
                          {kTelemetryContainers, std::size(kTelemetryContainers)},
                          "_",
                          sink,
                          user};
    WalkContainer(prefix, container, rules, 0);
    return 0;
}
