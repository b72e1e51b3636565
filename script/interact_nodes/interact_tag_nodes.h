// The interact-tag nodes: each changes the program-wide interact tag filter once, when its
// behaviour first starts, and leaves it so when it ends. The three list nodes read the tag names
// of their block (null or empty names are the zero key); the other four read nothing. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

/// The block of the three list nodes: the template symbol, the tag name list and its null flag.
struct tActionInteractTagList {
    ActionScript head;
    uint64_t TemplateSymbol;
    const char* const* Tags; // text references, each may be null
    int32_t TagsCount;
    uint8_t Tags_IsNull;
    uint8_t reserved[3];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionInteractTagList, Tags) == 32 && offsetof(tActionInteractTagList, TagsCount) == 40 &&
              offsetof(tActionInteractTagList, Tags_IsNull) == 44 && sizeof(tActionInteractTagList) == 48);
#pragma GCC diagnostic pop

/// More names than this in one list are not read (logged): a bound on package data.
constexpr int32_t kInteractTagListLimit = 1024;

class SCR_EnableAllIndividualInteractTags : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_EnableIndividualInteractTags : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_DisableIndividualInteractTags : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_ExclusiveEnableInteractTags : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_ClearExclusiveEnableInteractTags : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_DisableAllInteracts : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_ReenableAllInteracts : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
