// The game-object server's object queries, the packages' category lists by name, target
// assets and the parameter hook of its contexts.
#include "gameobjects/server/go_server.h"

#include "core/memory/heap_zone.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_client_block.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_package.h"
#include "resources/wad_resource_index.h"

#include <cstring>
#include <strings.h>

namespace {

// Sorts a package's objects into category lists by name, links target assets to template records,
// and creates, finds and counts objects through the server's contexts. An object's name is cut
// down to the part behind its kind letters and matched against the two tables below; the matching
// index picks a list in the context of its package. Those lists hold plain object pointers, so an
// object has to be forgotten before it is destroyed. Target linking goes through two installable
// hooks that must be set beforehand, because an unset hook adds nothing.
constexpr const char* kCalColumn[kGoNameCategoryCount] = {"VesMorning", "VesFog",  "VesSun",
                                                          "VesStorm",   "VesSnow", "VesDragonSky"};
// Entry i here and entry i of kCalColumn share category i, so both tables must keep the same
// order: VesSun and FXSunny both give 2.
constexpr const char* kFxColumn[kGoNameCategoryCount] = {"FXMorning", "FXFog",  "FXSunny",
                                                         "FXStorm",   "FXSnow", "FXDragon"};

// Ignores case. A text shorter than the prefix fails at its terminating zero, so nothing past its
// end is compared. Neither argument may be null.
bool StartsWith(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

const goTemplateRecord* TemplateOfRecord(const svrClientParm* record) {
    // An instance answers with the template it points to and a template with itself. Null and
    // other kinds of record give null, so callers have to test the result.
    if (const goInstanceRecord* instance = goRecord_AsInstance(record)) return instance->templateRecord;
    if (record != nullptr && record->Kind() == kGoRecordTemplate)
        return reinterpret_cast<const goTemplateRecord*>(record);
    return nullptr;
}

template <class Fn> void ForEachContext(goServer* server, Fn&& fn) {
    // Active contexts come before inactive ones, and a false result from fn ends both loops at
    // once.
    for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (!fn(static_cast<goServerContext*>(array->entries[i]))) return;
}

} // namespace

// Categories

int32_t goServer_FindNameCategory(const char* name) {
    if (name == nullptr) return -1;
    // The whole name has to match here, unlike the prefix match used for objects: "fxsnow" gives
    // 4, while "FXSnow_01" gives -1.
    for (const auto* column : {kCalColumn, kFxColumn})
        for (int32_t i = 0; i < kGoNameCategoryCount; ++i)
            if (strcasecmp(name, column[i]) == 0) return i;
    return -1;
}

int32_t goServer_AddToNameCategory(wadContext* wad, goGameObject* object, const char* name,
                                   const char* const* table) {
    if (wad == nullptr || object == nullptr || name == nullptr || table == nullptr) return -1;
    // The go context arrives as its svrClient base, so the cast steps down through svrContextBase.
    // A null pointer stays null through both casts and is caught below.
    auto* context = static_cast<goServerContext*>(static_cast<svrContextBase*>(wad->GetGoContext()));
    if (context == nullptr) return -1;
    for (int32_t i = 0; i < kGoNameCategoryCount; ++i) {
        // The first prefix that fits decides, so a table entry that begins with an earlier entry
        // would never be reached.
        if (!StartsWith(name, table[i])) continue;
        // The list is created on its first push. A failed push also returns -1, so a result of 0
        // or more means the object really is in that list.
        return PooledList::PushBackLazy(&context->categories[i], object) ? i : -1;
    }
    return -1;
}

int32_t goServer_CategorizeObject(wadContext* wad, goGameObject* object) {
    const char* name = object != nullptr ? object->GetName() : nullptr;
    // With at least two characters, name + 2 points at worst to the terminating zero, which
    // matches no category.
    if (name == nullptr || std::strlen(name) < 2) return -1;
    // Names carry a two-letter kind before the category; level-art names an extra "Cal".
    const char* rest = name + 2;
    // "Cal" is skipped because the table entries lack it: for a name such as "xxCalVesFog_2" the
    // rest is "CalVesFog_2", "VesFog_2" is looked up, and the category is 1.
    if (StartsWith(rest, "Cal")) return goServer_AddToNameCategory(wad, object, rest + 3, kCalColumn);
    // "FX" stays in the text because the entries of kFxColumn begin with it: "xxFXStorm" looks up
    // "FXStorm" and gives 3.
    if (StartsWith(rest, "FX")) return goServer_AddToNameCategory(wad, object, rest, kFxColumn);
    return goServer_AddToNameCategory(wad, object, rest, kCalColumn);
}

void goServer_ForgetCategorizedObject(wadContext* wad, goGameObject* object) {
    svrClient* own = wad != nullptr ? wad->GetGoContext() : nullptr;
    if (own == nullptr) return;
    auto* context = static_cast<goServerContext*>(static_cast<svrContextBase*>(own));
    // The name is not consulted again; all the lists are searched, so this also works for an
    // object renamed since it was sorted. A list that was never created is null.
    for (PooledListNode* list : context->categories)
        if (list != nullptr)
            if (PooledListNode* node = PooledList::Find(list, object)) PooledList::Unlink(list, node);
}

int32_t goServer_CategoryObjects(wadContext* wad, int32_t category, goGameObject** out, int32_t capacity) {
    if (wad == nullptr || category < 0 || category >= kGoNameCategoryCount) return 0;
    svrClient* own = wad->GetGoContext();
    if (own == nullptr) return 0;
    const PooledListNode* head =
        static_cast<goServerContext*>(static_cast<svrContextBase*>(own))->categories[category];
    int32_t n = 0;
    // The head is a sentinel without an object and the list is circular, so the walk starts behind
    // it and ends on reaching it again. Counting goes on past capacity: with 5 objects and room
    // for 3, three are written and 5 is returned. A null out therefore gives the size needed.
    if (head != nullptr)
        for (const PooledListNode* node = head->next; node != head; node = node->next, ++n)
            if (out != nullptr && n < capacity) out[n] = static_cast<goGameObject*>(node->value);
    return n;
}

// Target assets and the parameter hook

void* goServer_FindTargetAsset(uint64_t nameHash, wadContext* wad) {
    return Wad_FindAsset(nameHash, wad, kGoTargetAssetType);
}

namespace {

// Null until installed; AttachTargets then reports 0 additions and linking goes on without effect.
goTargetAttachFn g_targetAttach = nullptr;
goTemplateFinishFn g_templateFinish = nullptr;

int32_t AttachTargets(svrClientParm* templateRecord, const void* asset, const WadDataView& view,
                      wadContext* owner) {
    const goTargetAttachFn attach = g_targetAttach;
    return attach != nullptr ? attach(templateRecord, asset, view, owner) : 0;
}

// Text fields that a type of the target data type declares (inherited ones included).
bool NamesTarget(const dc::FieldDesc* field) {
    return field->Kind() == dc::kFK_String && dc::IsA(field->declaringType, kGoTargetAssetType);
}

int32_t LinkAsset(wadContext* wad, const WadDataView& view, const WadAssetEntry& entry) {
    // The attach step reads the asset as the target record, so only assets of that type (or
    // derived from it) are walked.
    const dc::TypeDesc* type = dc::TypeByNumber(entry.typeIndex);
    // The type is tested before type->size is used below. A negative offset is refused before the
    // unsigned comparison with the size of the package data.
    if (type == nullptr || !dc::IsA(entry.typeIndex, kGoTargetAssetType) || entry.offset < 0 ||
        uint64_t(entry.offset) >= uint64_t(view.end - view.begin))
        return 0;
    const uint8_t* asset = view.begin + entry.offset;
    // A start inside the package is not enough: the full size of the type must fit as well. The
    // alignment is compared with zero first, since the remainder by zero is undefined.
    if (!view.Holds(asset, type->size) || type->alignment == 0 ||
        reinterpret_cast<uintptr_t>(asset) % type->alignment != 0) {
        tb::DebugPrintf("goServer: asset %016llx of type %d does not lie whole in its package\n",
                        static_cast<unsigned long long>(entry.nameHash), entry.typeIndex);
        return 0;
    }
    int32_t added = 0;
    for (auto it = dc::FieldIterator::begin(entry.typeIndex); it.valid(); it.next()) {
        const dc::FieldDesc* field = it.current();
        if (!NamesTarget(field)) continue;
        const char* stored = nullptr;
        // The stored pointer is copied out as bytes, which avoids reading the asset through a
        // pointer type it was not created as.
        std::memcpy(&stored, asset + field->offset, sizeof stored);
        // The pointer comes from package data, so view.Text has to accept it before the characters
        // are read. A refused text is reported and skipped, and the remaining fields are still
        // handled.
        const char* text = stored != nullptr ? view.Text(stored) : nullptr;
        if (stored != nullptr && text == nullptr)
            tb::DebugPrintf("goServer: the text '%s' of asset %016llx lies outside its package\n",
                            field->name, static_cast<unsigned long long>(entry.nameHash));
        if (text == nullptr || text[0] == '\0') continue;
        wadContext* owner = nullptr;
        // The text names a template by its case-insensitive hash. The lookup also reports the
        // package where it found the record, and the attach hook receives that owner instead of
        // the package holding the asset.
        auto* record = static_cast<svrClientParm*>(wadContext::LookupInTree(
            wad, StringHash64NoCase(text), &owner, kWadLookupDependencies | kWadLookupPermanent));
        // Other servers' records can be found under the same hash, so server, context flag and
        // kind are checked before the hook treats the record as a template.
        if (record == nullptr || record->ServerId() != kGoServerId || record->IsContext() ||
            record->Kind() != kGoRecordTemplate)
            continue;
        added += AttachTargets(record, asset, view, owner);
    }
    return added;
}

} // namespace

void goServer_InstallTargetAttach(goTargetAttachFn attach) {
    g_targetAttach = attach;
}

void goServer_InstallTemplateFinish(goTemplateFinishFn finish) {
    g_templateFinish = finish;
}

int32_t goServer_LinkTargetAssets(wadContext* wad, int32_t* defaultsAdded) {
    // Cleared before the early return, so the caller reads 0 even when wad is null or no finish
    // hook is installed.
    if (defaultsAdded != nullptr) *defaultsAdded = 0;
    if (wad == nullptr) return 0;
    int32_t added = 0;
    for (const WadPackage* package = wad->FirstPackage(); package != nullptr; package = package->nextInWad) {
        if (package->assetTable == nullptr) continue;
        const WadDataView view = WadDataView_Of(package);
        for (uint32_t i = 0; i < package->assetCount; ++i) {
            WadAssetEntry entry;
            // Entry i lies kWadAssetTableHeader + i * sizeof entry bytes into the table. The index
            // is widened to 64 bits before multiplying, and the copy makes the table's alignment
            // irrelevant.
            std::memcpy(&entry, package->assetTable + kWadAssetTableHeader + uint64_t(i) * sizeof entry,
                        sizeof entry);
            added += LinkAsset(wad, view, entry);
        }
    }
    // Only now does every template of the package hold what its creatures give it.
    const goTemplateFinishFn finish = g_templateFinish;
    if (finish != nullptr && wad->parm != nullptr) {
        int32_t defaults = 0;
        wadResourceIter it(&wad->ResourceIndex(), kGoServerId, kGoRecordTemplate);
        // The finish hook sees the package's template records whether or not an asset was linked
        // to them; its additions are reported apart from the return value.
        while (svrClientParm* record = it.Next())
            if (!record->IsContext()) defaults += finish(record);
        if (defaultsAdded != nullptr) *defaultsAdded = defaults;
    }
    return added;
}

void goServerContext::ReleaseClientParm(const void*, svrClientParm* parm) {
    // Contexts never reach here: only template records hold component records.
    if (parm == nullptr || parm->Kind() != kGoRecordTemplate) return;
    // The cast relies on the kind test above. A template without components may have no list at
    // all, hence the null test before the sentinel is used.
    const PooledListNode* head = static_cast<svrMultiClientParm*>(parm)->children;
    if (head == nullptr) return;
    for (const PooledListNode* node = head->next; node != head; node = node->next) {
        auto* record = static_cast<svrClientParm*>(node->value);
        if (record == nullptr) continue;
        if (record->ServerId() == 13 && record->Kind() == 3) particle_PrepareParm(record);
        if (record->ServerId() == 3) {
            // A hash of 0 means the record names no asset, so no lookup is made. Otherwise the
            // asset is attached to the template that holds this record, not to the component
            // record itself.
            const uint64_t assetHash = bhvrRecord_ReactiveAssetHash(record);
            if (void* asset =
                    assetHash != 0 ? goServer_FindTargetAsset(assetHash, wadCurrentContext()) : nullptr)
                (void)AttachTargets(parm, asset, WadDataView_Holding(asset), wadCurrentContext());
        }
    }
}

// Object queries

goGameObject* goServer_CreateObjectByName(const char* name) {
    return name != nullptr ? goServer_CreateObjectByHash(StringHash64NoCase(name)) : nullptr;
}

goGameObject* goServer_CreateObjectByHash(uint64_t nameHash) {
    goServer* server = goServer_Get();
    // A hash may lead to a record of another server or to a context, so both are refused before
    // Create is called. A missing record gives null as well.
    const auto* record = static_cast<const svrClientParm*>(wadLookupByHash(nameHash));
    if (server == nullptr || record == nullptr || record->ServerId() != kGoServerId || record->IsContext())
        return nullptr;
    goGameObject* object = goServer_ObjectOf(server->Create(record, nullptr));
    // The caller gets an object for which activation has already been requested; it is created
    // without a parent.
    if (object != nullptr) server->Activate(object);
    return object;
}

int32_t goServerContext_CollectObjectsOfRecord(goServerContext* context, const svrClientParm* record,
                                               PooledListNode** list, bool recursive) {
    if (context == nullptr || record == nullptr) return 0;
    int32_t added = 0;
    context->ForEachObject(
        [&](goGameObject* object) {
            // Passing a template finds the objects made directly from it and those made from its
            // instances. Passing an instance record finds just the objects that use that very
            // record.
            const bool match =
                object->parameters == record ||
                reinterpret_cast<const svrClientParm*>(TemplateOfRecord(object->parameters)) == record;
            // An object counts only if its node could be stored, so the result equals the number
            // of entries added to the list.
            if (match && PooledList::PushBackLazy(list, object)) ++added;
        },
        true);
    if (recursive) {
        // Nested game-object contexts sit among the components of this context and append to the
        // same list, level by level.
        svrForEachComponent(context->componentBlocks, [&](svrClient* nested, svrServerBase*, uint32_t) {
            if (nested->IsContext() && nested->ServerId() == kGoServerId)
                added += goServerContext_CollectObjectsOfRecord(
                    static_cast<goServerContext*>(static_cast<svrContextBase*>(nested)), record, list, true);
        });
    }
    return added;
}

int32_t goServer_CollectObjectsOfRecord(const svrClientParm* record, PooledListNode** list) {
    goServer* server = goServer_Get();
    int32_t added = 0;
    if (server != nullptr)
        ForEachContext(server, [&](goServerContext* context) {
            // Recursion is off, so the contexts held in the server's two arrays are the ones that
            // contribute.
            added += goServerContext_CollectObjectsOfRecord(context, record, list, false);
            return true;
        });
    return added;
}

goGameObject* goServerContext_FindObjectByTemplateGuid(goServerContext* context, const Guid& guid,
                                                       const wadContext* ownerPackage) {
    if (context == nullptr) return nullptr;
    goGameObject* found = nullptr;
    context->ForEachObject(
        [&](goGameObject* object) {
            const goTemplateRecord* t = TemplateOfRecord(object->parameters);
            // The visitor cannot stop the walk, so once an object is found later visits return at
            // once and the first match is kept.
            if (found != nullptr || t == nullptr || !(t->guid == guid)) return;
            // With an owner given, the template must lie in one of that package's heaps, which
            // separates templates that share a guid across packages.
            if (ownerPackage != nullptr && !ownerPackage->UsesHeap(Mem_FindHeap(t))) return;
            found = object;
        },
        true);
    return found;
}

goGameObject* goServer_FindObjectByTemplateGuid(wadContext* wad, const Guid& guid,
                                                const wadContext* ownerPackage) {
    goServer* server = goServer_Get();
    goGameObject* found = nullptr;
    if (server != nullptr)
        ForEachContext(server, [&](goServerContext* context) {
            // Contexts of other packages are passed over. The walk ends at the first hit, so a
            // later context cannot overwrite it.
            if (context->ownerPackage == wad)
                found = goServerContext_FindObjectByTemplateGuid(context, guid, ownerPackage);
            return found == nullptr;
        });
    return found;
}

int32_t goServer_CountTemplateObjects() {
    goServer* server = goServer_Get();
    int32_t count = 0;
    if (server == nullptr) return 0;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        auto* context = static_cast<goServerContext*>(server->activeContexts.entries[i]);
        // Counts clients whose own kind is template in the active lists of active contexts;
        // inactive contexts and inactive clients are left out.
        for (svrClientList* c = context->active.head; c != nullptr; c = c->next)
            if (c->Kind() == kGoRecordTemplate) ++count;
    }
    return count;
}
