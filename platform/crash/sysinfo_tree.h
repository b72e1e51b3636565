// The system-information tree of the crash data: containers of named properties and named
// child containers, walked the way the platform's diagnostics tree is. Any source can stand
// behind the interface; SysInfoNode is a tree in fixed storage that the start-up copy of the
// graphics layer's diagnostics tree and the tests fill.
#pragma once

#include "core/system/structured_data.h"

#include <cstddef>
#include <cstdint>

enum class eSysInfoType : uint8_t { kInt32, kUInt32, kText, kBool, kOther };

struct SysInfoValue {
    eSysInfoType type;
    int32_t int32;
    uint32_t uint32;
    bool boolean;
    const char* text; // kText: owned by the container
};

/// A container: every call may fail, and a failure skips just that property or child.
class SysInfoContainer {
public:
    virtual bool PropertyCount(uint32_t* count) const = 0;
    virtual bool PropertyName(uint32_t index, char* name, size_t size) const = 0;
    virtual bool Property(const char* name, SysInfoValue* value) const = 0;
    virtual bool ChildCount(uint32_t* count) const = 0;
    virtual bool ChildName(uint32_t index, char* name, size_t size) const = 0;
    virtual const SysInfoContainer* Child(const char* name) const = 0;

protected:
    ~SysInfoContainer() = default;
};

/// A container in fixed storage. Adding past a limit, or a name or text that does not fit,
/// answers false and adds nothing.
class SysInfoNode final : public SysInfoContainer {
public:
    static constexpr int kMaxProperties = 24;
    static constexpr int kMaxChildren = 8;
    static constexpr size_t kNameSize = 64;
    static constexpr size_t kTextSize = 128;

    void Clear();
    bool SetName(const char* name);
    const char* Name() const { return name_; }
    bool AddText(const char* name, const char* text);
    bool AddInt32(const char* name, int32_t value);
    bool AddUInt32(const char* name, uint32_t value);
    bool AddBool(const char* name, bool value);
    /// A property of a type the walk does not read (it is written empty).
    bool AddOther(const char* name);
    /// Adds a child under its own name; it must outlive this node.
    bool AddChild(const SysInfoNode* child);

    bool PropertyCount(uint32_t* count) const override;
    bool PropertyName(uint32_t index, char* name, size_t size) const override;
    bool Property(const char* name, SysInfoValue* value) const override;
    bool ChildCount(uint32_t* count) const override;
    bool ChildName(uint32_t index, char* name, size_t size) const override;
    const SysInfoContainer* Child(const char* name) const override;

private:
    struct Entry {
        char name[kNameSize];
        char text[kTextSize];
        SysInfoValue value;
    };
    Entry* Add(const char* name, eSysInfoType type);

    char name_[kNameSize] = {};
    Entry properties_[kMaxProperties] = {};
    uint32_t propertyCount_ = 0;
    const SysInfoNode* children_[kMaxChildren] = {};
    uint32_t childCount_ = 0;
};

/// Whether the crash data takes a property or a container of this name: an entry of its lists
/// begins with the name, compared without regard to case.
bool SysInfo_IsCrashProperty(const char* name);
bool SysInfo_IsCrashContainer(const char* name);

/// Writes the tree into the crash data: the accepted properties of every accepted container as
/// text records keyed "<prefix>.<name>" (the bare name at the root, where `prefix` is null),
/// descending into the accepted children. A name is accepted when an entry of the crash lists
/// begins with it, compared without regard to case. Always answers 0.
int32_t DxDiag_WriteCrashData(const char* prefix, const SysInfoContainer* container,
                              kdx::StructuredData::StructuredData& data);

/// One key and value of a walk.
using SysInfoSink = void (*)(void* user, const char* key, const char* value);
/// The same walk for a telemetry event's string members: keys joined with "_", the first 22
/// property names, and only the system and display-device containers (at most devices 0-2).
/// The sink applies the event's telemetry gate. Always answers 0.
int32_t DxDiag_AddToTelemetry(const char* prefix, const SysInfoContainer* container, SysInfoSink sink, void* user);
