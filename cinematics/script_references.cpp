/*
 * Turns the names used by level and interface scripts into game objects, joints and values, and
 * uses them to send events and change parents. Which objects a name can reach depends on the
 * script that is running: an interface script searches its package, a level entity its registry.
 * Text references enter at LevelScript_ResolveText, which works out a bracketed index by calling
 * itself and then hands the bare name to LevelScript_ResolveName. Neighbouring systems are reached
 * through the CineNeighbours hooks, and where a hook is null CineSeam is called in its place. The
 * nesting depth, the text being resolved and the object-name buffer are statics shared between
 * calls.
 */
#include "cinematics/script_references.h"

#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/level_data_module.h"
#include "cinematics/sli_module.h"
#include "core/memory/pooled_list.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_server.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_context.h"
#include "resources/wad_context.h"
#include "ui/lams_text.h"
#include "ui/ui_context.h"
#include "ui/ui_helpers.h"
#include "ui/ui_state_events.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t kBracketMax = 127;
constexpr size_t kPartMax = 63;
constexpr size_t kFindNameMax = 53;
constexpr size_t kObjectNameMax = 61;
// Brackets nest at most this deep; a deeper reference resolves to nothing.
constexpr int32_t kNestingMax = 8;

// Two bytes for the "go" prefix, the name itself, and one for the terminator.
char g_objectName[2 + kObjectNameMax + 1];
const char* g_resolving = nullptr;
int32_t g_depth = 0;

/// Copies at most `max` characters of [text, text + length) into `out` (max + 1 bytes).
void CopyPart(char* out, const char* text, size_t length, size_t max) {
    // Longer text is cut without notice. The length is the caller's count and no terminator is
    // looked for, so it must not run past the end of the text.
    const size_t n = length < max ? length : max;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

/// "go" + the first `max` characters of the name.
void GoName(char* out, const char* name, size_t max) {
    out[0] = 'g';
    out[1] = 'o';
    // strnlen stops reading at `max`, so a long name is never scanned beyond the part that is
    // kept.
    CopyPart(out + 2, name, strnlen(name, max), max);
}

/// The object's name without its "go" prefix.
const char* ScriptName(const goGameObject* object) {
    const char* name = object->GetName();
    // The first two characters are skipped without checking that they are "go". A name shorter
    // than two characters gives the empty text, so the pointer never passes the terminator.
    return strnlen(name, 2) == 2 ? name + 2 : "";
}

// A message that cannot be found still counts as handled: the result is kSliString with the empty
// text. `out` receives the address of the text, not a copy of it.
int32_t ResolveMessage(const char* rest, uint64_t* out) {
    char* end = nullptr;
    const long id = std::strtol(rest, &end, 10);
    const char letter = end != nullptr ? *end : '\0';
    const char* text = kLamsEmptyText;
    if (std::isalpha(static_cast<unsigned char>(letter))) {
        const int32_t line = std::islower(static_cast<unsigned char>(letter)) ? letter - 'a' : letter - 'A';
        if (Lams_GetTextLine(static_cast<int32_t>(id), line, &text) <= line || text == nullptr)
            text = kLamsEmptyText;
    } else if (id != -1) {
        const char* found = nullptr;
        if (Lams_LookupText(static_cast<int32_t>(id), &found) > 0 && found != nullptr) text = found;
    }
    *out = reinterpret_cast<uintptr_t>(text);
    return kSliString;
}

int32_t BehaviourValue(const char* name, uint64_t* out, int32_t index) {
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.behaviourValue == nullptr) {
        CineSeam(eCineSeam::kBehaviourValues);
        return kSliNotHandled;
    }
    return n.behaviourValue(name, out, index);
}

} // namespace

goGameObject* Go_FindObjectNamedInPackage(const char* name, const wadContext* package) {
    goServer* server = goServer_Get();
    if (name == nullptr || package == nullptr || server == nullptr) return nullptr;
    goGameObject* found = nullptr;
    // One walk covers both arrays. Once an object is found, the test in the inner loop also keeps
    // the inactive contexts from being searched.
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < contexts->count && found == nullptr; ++i) {
            auto* context = static_cast<goServerContext*>(contexts->entries[i]);
            if (context->ownerPackage != package) continue;
            context->ForEachObject(
                [&](goGameObject* object) {
                    // The callback returns nothing and so cannot end the walk; testing `found`
                    // keeps the first match from being replaced by a later one.
                    if (found == nullptr && strcasecmp(ScriptName(object), name) == 0) found = object;
                },
                true);
        }
    return found;
}

goGameObject* LuaFindGameObjectByName(const char* name, lua_State* L) {
    const LuaClientBase* client = L != nullptr ? LuaClientBase::FromState(L) : nullptr;
    if (client == nullptr || client->context == nullptr) return nullptr;
    return Go_FindObjectNamedInPackage(name, static_cast<const wadContext*>(client->context->ownerPackage));
}

goGameObject* Go_FindOwnerObjectInContext(const void* templateRecord, wadContext* package) {
    if (templateRecord == nullptr || package == nullptr) return nullptr;
    // Every game-object context the package made (its own and those its records make), active
    // ones first.
    PooledListHead* list = nullptr;
    goGameObject* first = nullptr;
    // The list is circular with its head as the end mark, so the walk ends on coming back to
    // `list`. The head is read only when the count is above zero, because otherwise `list` may
    // still be null.
    if (goServer_CollectObjectsOfRecord(static_cast<const svrClientParm*>(templateRecord), &list) > 0)
        for (PooledListNode* node = list->next; node != list && first == nullptr; node = node->next) {
            auto* object = static_cast<goGameObject*>(node->value);
            // The objects collected for the record are not limited to one package, so each is
            // checked against the one asked for.
            if (goGameObject_GetPackageContext(object) == package) first = object;
        }
    // Reached with or without a match, so the collected list is released on both paths.
    PooledList::Destroy(&list);
    return first;
}

goGameObject* LevelScript_FindGameObject(const char* name) {
    // An interface script takes precedence over a running entity, and a failed search here does
    // not go on to the entity's registry.
    if (wadContext* package = Cine_InterfaceScriptPackage())
        return name != nullptr ? UI_FindObjectInPackage(name, package) : nullptr;
    if (!Cine_LevelEntityRunning()) return nullptr;
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.levelEntityObject == nullptr || n.levelEntityRegistry == nullptr) {
        CineSeam(eCineSeam::kObjectLookup);
        return nullptr;
    }
    goGameObject* own = n.levelEntityObject();
    // A null name means the running entity's own object, unlike in the interface branch, where it
    // finds nothing.
    if (name == nullptr || (own != nullptr && strcasecmp(name, ScriptName(own)) == 0)) return own;
    wadContext* registry = n.levelEntityRegistry();
    if (registry == nullptr) return nullptr;
    // Only the first 53 characters take part in the registry lookup, while the comparison with the
    // entity's own name uses the full text.
    char goName[2 + kFindNameMax + 1];
    GoName(goName, name, kFindNameMax);
    const void* templateRecord = wadContext::LookupByName(registry, goName);
    return templateRecord != nullptr ? Go_FindOwnerObjectInContext(templateRecord, registry) : nullptr;
}

void LevelScript_SendEvent(const char* target, uint16_t id, uint64_t a, uint64_t b, uint64_t c,
                           uint64_t extra) {
    if (target == nullptr) return;
    if (strcasecmp(target, "Entity") == 0) {
        // With the gate closed the event is dropped; it is not passed on to the interface.
        if (ScriptEventGate()) GameModule_PostEvent(id, a, b, c, nullptr);
        return;
    }
    // A lone "*" is not an object target and goes to the interface like any other name.
    if (target[0] == '*' && target[1] != '\0') {
        const CineNeighbourHooks& n = CineNeighbours();
        goGameObject* object = nullptr;
        if (strcasecmp(target + 1, "Hero") == 0) {
            if (n.playerObject != nullptr)
                object = n.playerObject();
            else
                CineSeam(eCineSeam::kPlayer);
        } else if (n.findStarObject != nullptr) {
            char goName[2 + kObjectNameMax + 1];
            GoName(goName, target + 1, kObjectNameMax);
            object = n.findStarObject(goName);
        } else {
            CineSeam(eCineSeam::kObjectLookup);
        }
        // If no object was found, control falls through and the interface gets the event under the
        // full target text, star included. Once there is an object the event ends here, even when
        // its queue is full.
        if (object != nullptr) {
            if (n.queueObjectEvent == nullptr)
                CineSeam(eCineSeam::kObjectLookup);
            else if (!n.queueObjectEvent(object, extra, a, b, c, id))
                tb::DebugPrintf("GameModule: the object event queue is full; event %u to '%s' dropped\n",
                                unsigned(id), target);
            return;
        }
    }
    UI_SendEvent(target, id, a, b, c);
}

bool Go_ParentObject(goGameObject* child, goGameObject* parent, uint16_t jointWord, bool useAuthoredOffset) {
    if (child == nullptr || child == parent) return false;
    const goTransformNode& node = child->transform.node;
    // With a null parent the joint does not matter. Moving to another joint of the same parent
    // does count as a change.
    if (child->Parent() == parent && (parent == nullptr || uint16_t(node.joint) == jointWord)) return false;
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.markSaveState != nullptr)
        n.markSaveState(child, Cine_LevelEntityRunning() ? kSaveChangeParentByEntity : kSaveChangeParent, -1);
    else
        CineSeam(eCineSeam::kSaveState);
    if (parent == nullptr) {
        child->DetachFromParent();
        return true;
    }
    child->DetachFromParent();
    // The authored transform is restored between the detach and the new link, so it serves as the
    // offset from the new parent.
    if (useAuthoredOffset) child->ResetTransformFromRecord();
    // The link is a temporary node: it is attached to the target, the child is reattached from it,
    // and only then is it destroyed.
    goTransformNode link;
    link.Init();
    link.AttachToObject(parent, jointWord);
    child->ReattachTo(link);
    link.Destroy();
    if (!useAuthoredOffset) {
        // The world placement stays: local = world x inverse(the joint's world).
        Mat44 jointWorld, inverse;
        // At this point `local` is taken to hold the world placement, which relies on the detach
        // above. Without rotation, a child at x = 12 under a joint at x = 10 ends with a local x
        // of 2.
        child->transform.node.GetParentWorldMatrix(&jointWorld, true);
        Mat44_InverseAffine(&inverse, jointWorld);
        Mat44::Mul(child->transform.local, child->transform.local, inverse);
    }
    // Both calls follow the last write to the local matrix, so the change is announced with the
    // final values.
    TransformGeneration_Advance();
    child->transform.node.MarkChanged();
    return true;
}

void LevelScript_Parent(const char* parentSpec, const char* childName, bool useAuthoredOffset) {
    goGameObject* parent = nullptr;
    const char* jointName = nullptr;
    if (parentSpec != nullptr) {
        const char* bar = std::strchr(parentSpec, '|');
        char name[kPartMax + 1];
        CopyPart(name, parentSpec, bar != nullptr ? size_t(bar - parentSpec) : std::strlen(parentSpec),
                 kPartMax);
        if (bar != nullptr) jointName = bar + 1;
        parent = LevelScript_FindGameObject(name);
        // An object really named "Hero" wins; the player is tried only when the lookup fails, and
        // then the caller's offset choice is overridden.
        if (parent == nullptr && strcasecmp(name, "Hero") == 0) {
            const CineNeighbourHooks& n = CineNeighbours();
            if (n.playerObject != nullptr)
                parent = n.playerObject();
            else
                CineSeam(eCineSeam::kPlayer);
            useAuthoredOffset = true;
        }
    }
    // A null child name makes a running level entity the child, by the rule in
    // LevelScript_FindGameObject.
    goGameObject* child = LevelScript_FindGameObject(childName);
    // A parent that was named but not found must stop here, because passing null on would unparent
    // the child.
    if (child == nullptr || (parentSpec != nullptr && parent == nullptr)) return;
    uint16_t jointWord = kParentNoJoint;
    // A joint name implies a parent text, so `parent` cannot be null past the check above.
    // "object|" with nothing after the bar means the object itself.
    if (jointName != nullptr && jointName[0] != '\0') {
        const int32_t joint =
            parent->skeleton != nullptr
                ? anmSkeleton_FindJointByHash(parent->skeleton, StringHash64NoCase(jointName))
                : -1;
        // Refusing bit 15 keeps a real joint from ever being equal to kParentNoJoint (0xFFFF).
        if (joint < 0 || (joint & 0x8000) != 0) return;
        jointWord = static_cast<uint16_t>(joint);
    }
    Go_ParentObject(child, parent, jointWord, useAuthoredOffset);
}

uint8_t EntityAnchor_TestInRadius(const EntityAnchorView& anchor, const EntityAnchorQuery& query) {
    if (!anchor.enabled || anchor.owner == nullptr || !anchor.owner->IsActive() || query.callback == nullptr)
        return 0;
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = anchor.position[i] - query.centre[i];
        d2 += d * d;
    }
    // Squared lengths avoid a square root. With a radius of 5, an anchor offset by (3, 4, 0) gives
    // 25 < 25, so it is outside and the callback is not called.
    return d2 < query.radius * query.radius ? query.callback(anchor.owner, query.user) : 0;
}

void EntityAnchor_ForEachInRadius(const EntityAnchorQuery& query) {
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.nextEntityAnchor == nullptr) {
        CineSeam(eCineSeam::kObjectLookup);
        return;
    }
    EntityAnchorView anchor{};
    for (int32_t cursor = 0; n.nextEntityAnchor(&cursor, &anchor);)
        if (EntityAnchor_TestInRadius(anchor, query) == 1) return;
}

const char* LevelScript_ResolvingText() {
    return g_resolving;
}

int32_t LevelScript_ResolveText(const char* text, uint64_t* out) {
    if (text == nullptr || out == nullptr) return kSliNotHandled;
    // The outermost text uses the first of the eight levels. A bracket that starts with a digit
    // uses none, since it is read without a nested call.
    if (g_depth >= kNestingMax) {
        tb::DebugPrintf("GameModule: the reference '%.40s' nests deeper than %d brackets\n", text,
                        kNestingMax);
        return kSliNotHandled;
    }
    // The outer text is kept on the stack and put back on leaving, because a nested call points
    // g_resolving at its caller's local `inside` buffer.
    const char* outer = g_resolving;
    g_resolving = text;
    ++g_depth;
    int32_t type = kSliNotHandled;
    const char* open = std::strchr(text, '[');
    // The first '[' is paired with the last ']', so "a[b[1]]" splits into the name "a" and the
    // inside "b[1]", which is then resolved by itself. Text after the last ']' is ignored.
    const char* close = open != nullptr ? std::strrchr(open, ']') : nullptr;
    if (close == nullptr) {
        type = LevelScript_ResolveName(text, out, -1);
    } else {
        char inside[kBracketMax + 1];
        char name[kBracketMax + 1];
        CopyPart(inside, open + 1, size_t(close - open - 1), kBracketMax);
        CopyPart(name, text, size_t(open - text), kBracketMax);
        bool ok = true;
        int32_t index = 0;
        if (std::isdigit(static_cast<unsigned char>(inside[0]))) {
            index = static_cast<int32_t>(std::strtoul(inside, nullptr, 10));
        } else {
            uint64_t value = 0;
            // An index reference must give an integer; any other type leaves the whole reference
            // unhandled.
            ok = LevelScript_ResolveText(inside, &value) == kSliInt;
            index = static_cast<int32_t>(static_cast<uint32_t>(value));
        }
        if (ok) type = LevelScript_ResolveName(name, out, index);
    }
    --g_depth;
    g_resolving = outer;
    return type;
}

int32_t LevelScript_ResolveName(const char* name, uint64_t* out, int32_t index) {
    if (name == nullptr || out == nullptr) return kSliNotHandled;
    // A colon anywhere selects one of the prefixed forms, and those never fall back to variables.
    // Runs of colons count as one, so "a::b" reads like "a:b".
    if (const char* colon = std::strchr(name, ':')) {
        char prefix[kPartMax + 1];
        CopyPart(prefix, name, size_t(colon - name), kPartMax);
        const char* restStart = colon;
        while (*restStart == ':') ++restStart;
        char rest[kPartMax + 1];
        CopyPart(rest, restStart, std::strlen(restStart), kPartMax);
        if (std::strcmp(prefix, "MSG") == 0) return ResolveMessage(rest, out);
        if (prefix[0] == '\0') return BehaviourValue(rest, out, index);
        char context[kPartMax + 1];
        char value[kPartMax + 1];
        if (const char* split = std::strchr(rest, ':')) {
            CopyPart(context, rest, size_t(split - rest), kPartMax);
            while (*split == ':') ++split;
            CopyPart(value, split, std::strlen(split), kPartMax);
        } else {
            context[0] = '\0';
            CopyPart(value, rest, std::strlen(rest), kPartMax);
        }
        // Without a middle part the prefix also serves as the context: "hud:ammo" asks for "ammo"
        // with "hud" in both places, "hud:main:ammo" with "main" as the context.
        return UI_QueryMachineValue(prefix, context[0] != '\0' ? context : prefix, value, out, index);
    }
    if (std::strchr(name, '.') != nullptr) return kSliNotHandled;
    const int32_t type = GameModule_GetVariableByName(name, out, index);
    // A game variable hides a level-data variable of the same name; level data is asked only when
    // the first lookup is not handled.
    if (type != kSliNotHandled) return type;
    const sliContext context{0, nullptr};
    return LevelDataModule_Instance().GetVariable(&context, StringHash32NoCase(name), out, index);
}

const char* LevelScript_MakeObjectName(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    // The next call overwrites the buffer, so a caller that needs the name for longer must copy
    // it.
    GoName(g_objectName, name, kObjectNameMax);
    return g_objectName;
}

const char* Go_GetNameOrNull(const goGameObject* object) {
    return object != nullptr ? object->GetName() : "<null>";
}

uint32_t Fnv1Hash32(const char* text) {
    // Null and empty text both return this basis unchanged. The arithmetic wraps at 32 bits, and
    // letter case matters.
    uint32_t h = 0x811c9dc5u;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        h = (h * 16777619u) ^ static_cast<uint8_t>(*p);
    return h;
}

int32_t CountLeadingZeros32(uint32_t value) {
    // __builtin_clz is undefined for 0, hence the separate case. A value of 1 gives 31.
    return value == 0 ? 32 : __builtin_clz(value);
}
