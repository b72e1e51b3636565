// "Resources" and "Recipes": flags, texts, icons and maxima of the catalogues' items, the
// item tables of recipe inputs and outputs, sublists by flags, and the debug-add switch.
#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/api/economy/lua_economy.h"
#include "lua/lua_api.h"

#include <iterator>

namespace {

constinit bool g_debugAdd = false;

// Fetched on each use and not kept, because GameEconomy_Install and GameEconomy_Remove swap the
// object behind it.
EconomyServices& Catalogue() {
    return EconomyServices_Get();
}

uint64_t HashOf(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

// Indexed by the entry kind, so the order must follow the kRecipeEntry values. KindOf keeps the
// index inside the array.
constexpr const char* kTypeNames[] = {"Resource", "Recipe", "Pickup", "Rune", "RuneSelf"};

// Kinds outside 1..4 count as Resource.
uint8_t KindOf(const RecipeEntry& entry) {
    // A kind of 7 becomes Resource, while RuneSelf, the highest kind, passes unchanged.
    return entry.kind <= kRecipeEntryRuneSelf ? entry.kind : uint8_t(kRecipeEntryResource);
}

// The flags of a resource as the first wallet keeps them; false without a wallet.
bool ResourceFlags(int32_t resource, ItemFlagMask* flags) {
    // Resource flags are read from a wallet's records, hence the need for a wallet. On false the
    // caller's mask is not written.
    if (resource < 0 || Catalogue().WalletCount() == 0) return false;
    *flags = Catalogue().ResourceFlags(0, resource);
    return true;
}

// Needs no wallet, unlike ResourceFlags, because recipe flags come from the records or the table.
bool RecipeFlags(int32_t recipe, ItemFlagMask* flags) {
    if (recipe < 0) return false;
    *flags = Catalogue().RecipeFlags(recipe);
    return true;
}

// The table must be on top of the stack when this is called. The pushed value moves it to -2, and
// lua_setfield pops the value, so the table is on top again for the next field.
void SetNumber(lua_State* L, const char* key, lua_Number value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

void SetText(lua_State* L, const char* key, const char* value) {
    // Lua turns a null string into nil, which would leave the field out; an empty string keeps it
    // present.
    lua_pushstring(L, value != nullptr ? value : "");
    lua_setfield(L, -2, key);
}

void SetBool(lua_State* L, const char* key, bool value) {
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

// Pushes the item table of an entry; false (nothing pushed) when its item is not listed.
bool PushItemTable(lua_State* L, const RecipeEntry& entry) {
    // The work is split into two switches so that each lookup that can fail runs before the table
    // is created. That way a false return leaves the stack unchanged.
    const uint8_t kind = KindOf(entry);
    const uint64_t hash = HashOf(entry.name);
    const ResourceDef* resource = nullptr;
    const RecipeDef* recipe = nullptr;
    PickupTexts texts;
    switch (kind) {
    case kRecipeEntryResource: {
        const int32_t index = Catalogue().FindResource(hash);
        resource = index >= 0 ? Catalogue().Resource(index) : nullptr;
        if (resource == nullptr) return false;
        break;
    }
    case kRecipeEntryRecipe: {
        const int32_t index = Catalogue().FindRecipe(hash);
        recipe = index >= 0 ? Catalogue().Recipe(index) : nullptr;
        if (recipe == nullptr) return false;
        break;
    }
    case kRecipeEntryPickup:
        if (!Catalogue().FindPickup(hash, &texts)) return false;
        break;
    case kRecipeEntryRune:
        if (!Catalogue().FindRuneDef(hash, &texts)) return false;
        break;
    // RuneSelf names no catalogue item, so there is nothing to look up.
    default:
        break;
    }
    // Six fields is the largest case, a Resource: Type, Name, two text ids, Amount and Consume.
    lua_createtable(L, 0, 6);
    SetText(L, "Type", kTypeNames[kind]);
    // A RuneSelf table carries only its Type.
    if (kind == kRecipeEntryRuneSelf) return true;
    SetText(L, "Name", entry.name);
    switch (kind) {
    case kRecipeEntryResource:
        SetNumber(L, "LamsNameId", lua_Number(resource->lamsNameId));
        SetNumber(L, "LamsDescriptionId", lua_Number(resource->lamsDescriptionId));
        SetNumber(L, "Amount", lua_Number(entry.amount));
        SetBool(L, "Consume", entry.consume);
        break;
    case kRecipeEntryRecipe:
        SetNumber(L, "LamsNameId", lua_Number(recipe->lamsNameId));
        SetNumber(L, "LamsDescriptionId", lua_Number(recipe->lamsDescriptionId));
        SetBool(L, "Consume", entry.consume);
        break;
    case kRecipeEntryPickup:
        SetNumber(L, "LamsNameId", lua_Number(texts.lamsNameId));
        SetNumber(L, "LamsDescriptionId", lua_Number(texts.lamsDescriptionId));
        SetNumber(L, "LamsSecondDescriptionId", lua_Number(texts.lamsSecondDescriptionId));
        break;
    default: // a rune
        SetNumber(L, "LamsNameId", lua_Number(texts.lamsNameId));
        SetNumber(L, "LamsDescriptionId", lua_Number(texts.lamsDescriptionId));
        break;
    }
    return true;
}

// Makes the same lookups as PushItemTable without building a table. The kinds differ in one point:
// a RuneSelf entry passes there without a lookup, but here its name must belong to a rune
// definition.
bool EntryListed(const RecipeEntry& entry) {
    const uint64_t hash = HashOf(entry.name);
    PickupTexts texts;
    switch (KindOf(entry)) {
    case kRecipeEntryResource:
        return Catalogue().FindResource(hash) >= 0;
    case kRecipeEntryRecipe:
        return Catalogue().FindRecipe(hash) >= 0;
    case kRecipeEntryPickup:
        return Catalogue().FindPickup(hash, &texts);
    default:
        return Catalogue().FindRuneDef(hash, &texts); // Rune and RuneSelf
    }
}

const RecipeDef* CheckRecipeDef(lua_State* L) {
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 1);
    return recipe >= 0 ? Catalogue().Recipe(recipe) : nullptr;
}

// An unknown recipe returns no value at all, while a recipe without entries returns an empty
// table.
int PushEntries(lua_State* L, bool outputs) {
    const RecipeDef* def = CheckRecipeDef(L);
    if (def == nullptr) return 0;
    const int32_t count = outputs ? def->outputCount : def->inputCount;
    const RecipeEntry* const* entries = outputs ? def->outputs : def->inputs;
    lua_createtable(L, count > 0 ? count : 0, 0);
    // Moves on only when a table was stored, so skipped entries leave no holes: of three entries
    // with the second unlisted, the first and third end up at 1 and 2.
    int32_t next = 1;
    for (int32_t i = 0; i < count; ++i)
        if (entries[i] != nullptr && PushItemTable(L, *entries[i])) lua_rawseti(L, -2, next++);
    return 1;
}

int PushPrimary(lua_State* L, bool output) {
    const RecipeDef* def = CheckRecipeDef(L);
    if (def == nullptr) return 0;
    const int32_t count = output ? def->outputCount : def->inputCount;
    // The count must be tested before element 0 is read, since an empty list can point at the slot
    // where another recipe's list starts.
    const RecipeEntry* first = count > 0 ? (output ? def->outputs : def->inputs)[0] : nullptr;
    return first != nullptr && PushItemTable(L, *first) ? 1 : 0;
}

// Three outcomes: no values for an unknown recipe or an empty or null first entry, two nils for an
// entry that isn't listed, and otherwise the type and the name.
int PushPrimaryTypeName(lua_State* L, bool output) {
    const RecipeDef* def = CheckRecipeDef(L);
    if (def == nullptr) return 0;
    const int32_t count = output ? def->outputCount : def->inputCount;
    const RecipeEntry* first = count > 0 ? (output ? def->outputs : def->inputs)[0] : nullptr;
    if (first == nullptr) return 0;
    if (EntryListed(*first)) {
        lua_pushstring(L, kTypeNames[KindOf(*first)]);
        lua_pushstring(L, first->name != nullptr ? first->name : "");
    } else {
        lua_pushnil(L);
        lua_pushnil(L);
    }
    return 2;
}

// Arguments 1 and 2 tables ("!"), argument 3 a table without "!" when present.
template <bool kResources, bool kOfType> int Sublist(lua_State* L) {
    // One body serves four script functions: kResources picks the catalogue, and kOfType picks an
    // exact match over a match on any included flag. Only the flags form compares against the
    // exclude mask.
    LuaEconomy_CheckTable(L, 1, true);
    LuaEconomy_CheckTable(L, 2, true);
    const bool hasExclude = lua_gettop(L) >= 3;
    if (hasExclude) LuaEconomy_CheckTable(L, 3, false);
    ItemFlagMask include;
    ItemFlagMask exclude;
    LuaEconomy_AddFlagsFromTable(L, 2, &include);
    if (hasExclude) LuaEconomy_AddFlagsFromTable(L, 3, &exclude);
    lua_newtable(L);
    // Kept as an absolute index, because the key and value of lua_next shift the relative ones
    // during the loop.
    const int result = lua_gettop(L);
    // Without a wallet no resource flags can be read, so the result is an empty table and not an
    // error.
    if (kResources && Catalogue().WalletCount() == 0) return 1;
    int32_t next = 1;
    lua_pushnil(L);
    // The order of the result follows lua_next, which promises none, so scripts can't rely on
    // getting their names back in the order they listed them.
    while (lua_next(L, 1) != 0) {
        const uint64_t hash = LuaEconomy_CheckNameHash(L, -1);
        const int32_t item = kResources ? Catalogue().FindResource(hash) : Catalogue().FindRecipe(hash);
        ItemFlagMask flags;
        const bool listed =
            item >= 0 && (kResources ? ResourceFlags(item, &flags) : RecipeFlags(item, &flags));
        // With A and B included and C excluded, the flags form accepts an item with A alone and
        // refuses one with A and C. The exact form accepts only an item whose flags are A and B
        // and nothing else.
        const bool passes =
            listed && (kOfType ? flags == include : flags.HasAny(include) && !flags.HasAny(exclude));
        if (passes) {
            // Stores a copy, since lua_rawseti pops what it stores. The original value is popped
            // below, leaving the key on top as lua_next requires.
            lua_pushvalue(L, -1);
            lua_rawseti(L, result, next++);
        }
        lua_pop(L, 1);
    }
    return 1;
}

// ---- "Resources"

int ResIsOfType(lua_State* L) {
    // True only if this is the resource's single flag; one that carries a second flag fails here
    // but passes ResHasFlag.
    const int32_t resource = LuaEconomy_CheckResource(L, 1);
    const int32_t type = LuaEconomy_CheckFlag(L, 2);
    ItemFlagMask flags;
    ItemFlagMask only;
    if (type >= 0) only.Set(type);
    // The type is tested again because an unknown one leaves the mask empty, and that would equal
    // the mask of a resource without flags.
    lua_pushboolean(L, type >= 0 && ResourceFlags(resource, &flags) && flags == only);
    return 1;
}

int ResHasFlag(lua_State* L) {
    const int32_t resource = LuaEconomy_CheckResource(L, 1);
    const int32_t flag = LuaEconomy_CheckFlag(L, 2);
    ItemFlagMask flags;
    lua_pushboolean(L, flag >= 0 && ResourceFlags(resource, &flags) && flags.Has(flag));
    return 1;
}

const ResourceDef* CheckResourceDef(lua_State* L) {
    const int32_t resource = LuaEconomy_CheckResource(L, 1);
    return resource >= 0 ? Catalogue().Resource(resource) : nullptr;
}

// The failure pair of the resource getters: false with nil where a name is expected, false with -1
// where a text id is.
int PushFalseAnd(lua_State* L, bool nilSecond) {
    lua_pushboolean(L, 0);
    if (nilSecond)
        lua_pushnil(L);
    else
        lua_pushnumber(L, -1);
    return 2;
}

// A resource that notifies no pickup gets the same answer as an unknown resource.
int GetPickupName(lua_State* L) {
    const ResourceDef* def = CheckResourceDef(L);
    if (def == nullptr || def->notifyPickup == nullptr) return PushFalseAnd(L, true);
    lua_pushboolean(L, 1);
    lua_pushstring(L, def->notifyPickup);
    return 2;
}

// A known resource without an icon still answers true, with an empty string.
int GetIconName(lua_State* L) {
    const ResourceDef* def = CheckResourceDef(L);
    if (def == nullptr) return PushFalseAnd(L, true);
    lua_pushboolean(L, 1);
    lua_pushstring(L, def->iconName != nullptr ? def->iconName : "");
    return 2;
}

// Returns a single number and no success flag, so an unknown resource reads as 0.
int GetMax(lua_State* L) {
    const ResourceDef* def = CheckResourceDef(L);
    lua_pushnumber(L, def != nullptr ? lua_Number(ResourceDef_MaxAmount(*def)) : 0);
    return 1;
}

int ResGetLamsNameId(lua_State* L) {
    const ResourceDef* def = CheckResourceDef(L);
    if (def == nullptr) return PushFalseAnd(L, false);
    lua_pushboolean(L, 1);
    lua_pushnumber(L, lua_Number(def->lamsNameId));
    return 2;
}

int ResGetLamsDescriptionId(lua_State* L) {
    const ResourceDef* def = CheckResourceDef(L);
    if (def == nullptr) return PushFalseAnd(L, false);
    lua_pushboolean(L, 1);
    lua_pushnumber(L, lua_Number(def->lamsDescriptionId));
    return 2;
}

// Any value but nil or false switches the flag on, the number 0 too.
int SetDebugAddMode(lua_State* L) {
    g_debugAdd = lua_toboolean(L, 1) != 0;
    Catalogue().SetDebugAdd(g_debugAdd);
    return 0;
}

// ---- "Recipes"

int RecIsOfType(lua_State* L) {
    // Same exact match as ResIsOfType, and the same need to test the type, but it works without a
    // wallet.
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 1);
    const int32_t type = LuaEconomy_CheckFlag(L, 2);
    ItemFlagMask flags;
    ItemFlagMask only;
    if (type >= 0) only.Set(type);
    lua_pushboolean(L, type >= 0 && RecipeFlags(recipe, &flags) && flags == only);
    return 1;
}

int RecHasFlag(lua_State* L) {
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 1);
    const int32_t flag = LuaEconomy_CheckFlag(L, 2);
    ItemFlagMask flags;
    lua_pushboolean(L, flag >= 0 && RecipeFlags(recipe, &flags) && flags.Has(flag));
    return 1;
}

int GetInputs(lua_State* L) {
    return PushEntries(L, false);
}
int GetOutputs(lua_State* L) {
    return PushEntries(L, true);
}
int GetPrimaryInput(lua_State* L) {
    return PushPrimary(L, false);
}
int GetPrimaryOutput(lua_State* L) {
    return PushPrimary(L, true);
}
int GetPrimaryInput_Type_Name(lua_State* L) {
    return PushPrimaryTypeName(L, false);
}
int GetPrimaryOutput_Type_Name(lua_State* L) {
    return PushPrimaryTypeName(L, true);
}

// Recipes return the bare id, or -1 when unknown, without the leading boolean that the resource
// getters push.
int RecGetLamsNameId(lua_State* L) {
    const RecipeDef* def = CheckRecipeDef(L);
    lua_pushnumber(L, def != nullptr ? lua_Number(def->lamsNameId) : -1);
    return 1;
}

int RecGetLamsDescriptionId(lua_State* L) {
    const RecipeDef* def = CheckRecipeDef(L);
    lua_pushnumber(L, def != nullptr ? lua_Number(def->lamsDescriptionId) : -1);
    return 1;
}

// Takes the first input that is not consumed, whatever its kind: if the first of three is consumed
// and the other two are not, the second one's name is returned. Without such an input there is no
// result.
int GetReinforcementRecipePickup(lua_State* L) {
    const RecipeDef* def = CheckRecipeDef(L);
    if (def == nullptr) return 0;
    for (int32_t i = 0; i < def->inputCount; ++i) {
        const RecipeEntry* entry = def->inputs[i];
        if (entry != nullptr && !entry->consume) {
            lua_pushstring(L, entry->name != nullptr ? entry->name : "");
            return 1;
        }
    }
    return 0;
}

// Hashes the function name with StringHash64, not with the case-ignoring hash used for item names.
#define ROW(lua, fn)                                                                                         \
    { StringHash64(lua), lua, &fn }
// The Sublist rows need their extra parentheses, because the preprocessor would otherwise split
// the macro argument at the comma between the template arguments. The zero row marks the end.
constinit LuaClassFunctionEntry g_resourceRows[] = {
    ROW("IsOfType", ResIsOfType),
    ROW("HasFlag", ResHasFlag),
    ROW("GetSublistOfType", (Sublist<true, true>)),
    ROW("GetSublistWithFlags", (Sublist<true, false>)),
    ROW("GetPickupName", GetPickupName),
    ROW("GetIconName", GetIconName),
    ROW("GetMax", GetMax),
    ROW("GetLamsNameId", ResGetLamsNameId),
    ROW("GetLamsDescriptionId", ResGetLamsDescriptionId),
    ROW("SetDebugAddMode", SetDebugAddMode),
    {0, nullptr, nullptr},
};
// Ten functions plus the closing row; adding a function means raising this number too.
static_assert(std::size(g_resourceRows) == 11, "the resource module's ten functions");

constinit LuaClassFunctionEntry g_recipeRows[] = {
    ROW("IsOfType", RecIsOfType),
    ROW("HasFlag", RecHasFlag),
    ROW("GetSublistOfType", (Sublist<false, true>)),
    ROW("GetSublistWithFlags", (Sublist<false, false>)),
    ROW("GetInputs", GetInputs),
    ROW("GetOutputs", GetOutputs),
    ROW("GetPrimaryInput", GetPrimaryInput),
    ROW("GetPrimaryOutput", GetPrimaryOutput),
    ROW("GetPrimaryInput_Type_Name", GetPrimaryInput_Type_Name),
    ROW("GetPrimaryOutput_Type_Name", GetPrimaryOutput_Type_Name),
    ROW("GetLamsNameId", RecGetLamsNameId),
    ROW("GetLamsDescriptionId", RecGetLamsDescriptionId),
    ROW("GetReinforcementRecipePickup", GetReinforcementRecipePickup),
    {0, nullptr, nullptr},
};
static_assert(std::size(g_recipeRows) == 14, "the recipe module's 13 functions");
#undef ROW

} // namespace

// Hands out the static array without its length, so a reader has to stop at the closing row.
LuaClassFunctionEntry* LuaResources_Rows() {
    return g_resourceRows;
}

LuaClassFunctionEntry* LuaRecipes_Rows() {
    return g_recipeRows;
}

bool LuaEconomy_DebugAddMode() {
    return g_debugAdd;
}

void LuaEconomy_Reset() {
    g_debugAdd = false;
}
