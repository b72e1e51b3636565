// The "Compass" class: queries answer from the compass's read copy and the map at once; every
// change is a request, so a script sees it from the next frame on. Game thread.
#include "lua/api/systems/lua_systems.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameplay/compass/compass_globals.h"
#include "gameplay/compass/compass_graph.h"
#include "gameplay/compass/compass_host.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/quests/world_map.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/systems/lua_token.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_string_hash.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "ui/ui_event.h"

#include <cstring>

namespace {

constexpr int32_t kIconClassAssetType = 286;
constexpr int32_t kDesignerForcedHideEvent = 10128;

// Empty until LuaSystems_Install fills it, so a pointer in it may be null and is tested before
// each call.
constinit LuaSystemsServices g_services{};

CompassSystem& Compass() {
    return CompassSystem::Instance();
}

// The two zeros leave region and realm open, so a marker anywhere in the world map counts.
bool OnTheMap(uint64_t id) {
    return WorldMapData::Instance().FindMarker(id, 0, 0) != nullptr;
}

// Only the hash of a marker is known, never its name.
uint64_t CheckMapMarker(lua_State* L, int index, const char* message) {
    // The message is used as the format string and needs exactly one %s, which receives
    // "<unknown>". luaL_error does not return, so a caller gets back an id that was on the map at
    // the time of the call.
    const uint64_t id = LuaCheckStringHash(L, index);
    if (!OnTheMap(id)) luaL_error(L, message, "<unknown>");
    return id;
}

// The requests carry plain values and no Lua state or string pointers, because Execute can run
// after the script function has returned and its arguments are gone.
struct alignas(16) ShowCompassRequest : RequestWithType<ShowCompassRequest> {
    void Execute(RequestContext*) override { Compass().Show(); }
};
struct alignas(16) HideCompassRequest : RequestWithType<HideCompassRequest> {
    void Execute(RequestContext*) override { Compass().Hide(); }
};
struct alignas(16) SetHaveCompassRequest : RequestWithType<SetHaveCompassRequest> {
    void Execute(RequestContext*) override { Compass().SetHaveCompass(); }
};
// Both tests are made again at execution, since earlier requests may have changed things after the
// script's call. A marker already shown is left alone: a second ShowMarker with another type does
// not change the type through this request.
struct alignas(16) ShowMarkerRequest : RequestWithType<ShowMarkerRequest> {
    uint64_t id = 0;
    uint64_t type = 0;
    void Execute(RequestContext*) override {
        if (!Compass().IsMarkerShown(id) && OnTheMap(id)) Compass().ShowMarker(id, type);
    }
};
struct alignas(16) HideMarkerRequest : RequestWithType<HideMarkerRequest> {
    uint64_t id = 0;
    void Execute(RequestContext*) override { Compass().HideMarker(id); }
};
struct alignas(16) SetMarkerVisibleRequest : RequestWithType<SetMarkerVisibleRequest> {
    uint64_t id = 0;
    bool visible = false;
    void Execute(RequestContext*) override { Compass().SetMarkerVisible(id, visible); }
};
struct alignas(16) HideAllMarkersOfTypeRequest : RequestWithType<HideAllMarkersOfTypeRequest> {
    bool side = false;
    void Execute(RequestContext*) override {
        Compass().HideAllMarkersOfType(side ? kCompassKindSide : kCompassKindMain);
    }
};
// The id is not checked when the script calls. One that names no gateway is dropped here without
// an error.
struct alignas(16) SetGatewayMarkerIsOpenRequest : RequestWithType<SetGatewayMarkerIsOpenRequest> {
    uint64_t id = 0;
    bool open = false;
    void Execute(RequestContext*) override {
        if (CompassGraph_IsGatewayKind(id)) CompassGraph_SetGatewayOpen(id, open);
    }
};
struct alignas(16) SetAlphaRequest : RequestWithType<SetAlphaRequest> {
    float alpha = 0.0f;
    void Execute(RequestContext*) override { Compass().alpha = alpha; }
};
// The script's hide value is handed on unchanged, although the setter speaks of visibility.
// Compass_ShouldBeDisplayed reads the matching flag the same way: forced means not displayed. The
// event is posted even if the value is the same as before.
struct alignas(16) SetDesignerForcedHideRequest : RequestWithType<SetDesignerForcedHideRequest> {
    bool hide = false;
    uint8_t reserved[64] = {};
    void Execute(RequestContext*) override {
        Compass().SetDesignerForcedVisibility(hide);
        UI_PostEvent(kDesignerForcedHideEvent);
    }
};
// The old edge is cleared before the paths are computed again, so the recompute does not start
// from the edge the player was on before the warp.
struct alignas(16) OnWarpResetPathfindingRequest : RequestWithType<OnWarpResetPathfindingRequest> {
    void Execute(RequestContext*) override {
        Compass().flags |= kCompassWarped;
        CompassGraph_ClearCurrentEdge();
        CompassGraph_RecomputeAllPaths();
    }
};

int Show(lua_State* L) {
    LuaPostRequest(L, ShowCompassRequest{});
    return 0;
}

int Hide(lua_State* L) {
    LuaPostRequest(L, HideCompassRequest{});
    return 0;
}

// Reads the current state, so a Hide or Show still waiting in the queue is not seen yet.
// ShouldBeDisplayed asks a different question and does not look at this state.
int IsHidden(lua_State* L) {
    lua_pushboolean(L, !Compass().IsCompassEnabled());
    return 1;
}

int HaveCompass(lua_State* L) {
    lua_pushboolean(L, Compass().HaveCompass());
    return 1;
}

int SetHaveCompass(lua_State* L) {
    LuaPostRequest(L, SetHaveCompassRequest{});
    return 0;
}

// Marker and type are both checked before anything is posted, so a call that raises an error
// leaves no request behind.
int ShowMarker(lua_State* L) {
    ShowMarkerRequest request;
    request.id = CheckMapMarker(L, 1, "trying to show unknown compass marker: '%s'");
    // Nil or missing selects the default icon class. An empty string is still a string: it is
    // hashed and looked up like other names.
    const char* typeName = lua_isnoneornil(L, 2) ? nullptr : luaL_checkstring(L, 2);
    request.type = typeName != nullptr ? StringHash64NoCase(typeName) : CompassGlobals_DefaultIconClass();
    const CompassHost& host = Compass_Host();
    // Without an installed findAsset no type can be confirmed, so the call fails for the default
    // class too.
    if (host.findAsset == nullptr || host.findAsset(request.type, kIconClassAssetType) == nullptr)
        luaL_error(L, "trying to set invalid type '%s' on compass marker '%s'",
                   typeName != nullptr ? typeName : "<unspecified>", "<unknown>");
    LuaPostRequest(L, request);
    return 0;
}

int HideMarker(lua_State* L) {
    HideMarkerRequest request;
    request.id = CheckMapMarker(L, 1, "trying to hide unknown compass marker: '%s'");
    LuaPostRequest(L, request);
    return 0;
}

// A missing second argument reads as false and hides the marker. The number 0 is true in Lua.
int SetMarkerVisible(lua_State* L) {
    SetMarkerVisibleRequest request;
    request.id = CheckMapMarker(L, 1, "trying to show unknown compass marker: '%s'");
    request.visible = lua_toboolean(L, 2) != 0;
    LuaPostRequest(L, request);
    return 0;
}

int IsMarkerVisible(lua_State* L) {
    const uint64_t id = CheckMapMarker(L, 1, "querying visibility of unknown compass marker: '%s'");
    lua_pushboolean(L, Compass().IsMarkerFlagSet(id));
    return 1;
}

int HideAllMarkersOfType(lua_State* L) {
    const char* typeName = luaL_checkstring(L, 1);
    const uint64_t type = StringHash64NoCase(typeName);
    // Compared by hash without regard to case, so "main" passes as "MAIN" does. After this test
    // two types remain, which is why the request needs just one bool.
    if (type != StringHash64NoCase("MAIN") && type != StringHash64NoCase("SIDE"))
        luaL_error(L, "trying to hide compass targets of invalid type '%s'", typeName);
    HideAllMarkersOfTypeRequest request;
    request.side = type == StringHash64NoCase("SIDE");
    LuaPostRequest(L, request);
    return 0;
}

int SetGatewayMarkerIsOpen(lua_State* L) {
    SetGatewayMarkerIsOpenRequest request;
    request.id = LuaCheckStringHash(L, 1);
    request.open = lua_toboolean(L, 2) != 0;
    LuaPostRequest(L, request);
    return 0;
}

int SetAlpha(lua_State* L) {
    SetAlphaRequest request;
    // lua_tonumber also converts numeric strings, so "0.5" gives 0.5. The value is not clamped
    // here or in the request.
    request.alpha = float(lua_tonumber(L, 1)); // 0 for a non-number
    LuaPostRequest(L, request);
    return 0;
}

int SetDesignerForcedHide(lua_State* L) {
    SetDesignerForcedHideRequest request;
    request.hide = lua_toboolean(L, 1) != 0;
    LuaPostRequest(L, request);
    return 0;
}

int ShouldBeDisplayed(lua_State* L) {
    lua_pushboolean(L, Compass_ShouldBeDisplayed());
    return 1;
}

// Every match is appended: however many markers share a class, none is dropped.
int FindMarkersByIconClass(lua_State* L) {
    // Takes a table of class names and returns an array of marker ids, empty if nothing matches. A
    // class named twice in the input adds its markers twice.
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_newtable(L);
    // An absolute index, because lua_next and the pushed ids move the top of the stack while the
    // result is filled.
    const int result = lua_gettop(L);
    int next = 1;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        const uint64_t iconClass = StringHash64NoCase(luaL_checkstring(L, -1));
        for (const auto& it : Compass().markers.dictionary) {
            if (it.ValueOf()->iconClass != iconClass) continue;
            // Ids are 64-bit hashes, and a double holds whole numbers exactly just up to 2^53, so
            // a plain lua_pushnumber could change them.
            LuaPushLargeInteger(L, it.KeyOf());
            lua_rawseti(L, result, next++);
        }
        // Drops the value and keeps the key, which the next lua_next needs.
        lua_pop(L, 1);
    }
    return 1;
}

int GetNearbyMarkerBiasBehindPlayer(lua_State* L) {
    const uint64_t* pair = Compass().edge;
    float position[4] = {}, facing[4] = {};
    // Without a full edge or a player pose the function returns no values, which a script reads as
    // nil.
    if (pair[0] == 0 || pair[1] == 0 || g_services.playerPose == nullptr || !g_services.playerPose(position, facing))
        return 0;
    const float* first = CompassGraph_Position(MapData_ResolveVariantId(pair[0]));
    const float* second = CompassGraph_Position(MapData_ResolveVariantId(pair[1]));
    if (first == nullptr || second == nullptr) return 0;
    // Dot product of the offset to the first marker with the facing direction. With the player at
    // the origin facing (0, 0, 1), a first marker at (3, 0, -2) gives -2 and is returned; at (3,
    // 0, 2) it gives 2 and the second is returned.
    float ahead = 0.0f;
    for (int i = 0; i < 3; ++i) ahead += (first[i] - position[i]) * facing[i];
    // Beside or behind the player: the first; else the second.
    LuaPushVector(L, ahead <= 0.0f ? first : second);
    return 1;
}

int OnWarp(lua_State* L) {
    LuaPostRequest(L, OnWarpResetPathfindingRequest{});
    return 0;
}

// The C++ function name is also the script name, so renaming a function changes what scripts must
// call.
#define COMPASS_ROW(name)                                                                                    \
    { StringHash64(#name), #name, &name }
// The table is handed out without a count. The last row, with its null function, marks the end and
// must stay last.
constinit LuaClassFunctionEntry g_compassRows[] = {
    COMPASS_ROW(Show),
    COMPASS_ROW(Hide),
    COMPASS_ROW(IsHidden),
    COMPASS_ROW(HaveCompass),
    COMPASS_ROW(SetHaveCompass),
    COMPASS_ROW(ShowMarker),
    COMPASS_ROW(HideMarker),
    COMPASS_ROW(SetMarkerVisible),
    COMPASS_ROW(IsMarkerVisible),
    COMPASS_ROW(HideAllMarkersOfType),
    COMPASS_ROW(SetGatewayMarkerIsOpen),
    COMPASS_ROW(SetAlpha),
    {StringHash64("MultiCompassTargetQuestSupport"), "MultiCompassTargetQuestSupport", &SetAlpha},
    COMPASS_ROW(SetDesignerForcedHide),
    COMPASS_ROW(ShouldBeDisplayed),
    COMPASS_ROW(FindMarkersByIconClass),
    COMPASS_ROW(GetNearbyMarkerBiasBehindPlayer),
    COMPASS_ROW(OnWarp),
    {0, nullptr, nullptr},
};
#undef COMPASS_ROW

constinit bool g_classesReady = false;

} // namespace

// The struct is copied, so the caller need not keep it. Null puts back the empty set.
void LuaSystems_Install(const LuaSystemsServices* services) {
    g_services = services != nullptr ? *services : LuaSystemsServices{};
}

const LuaSystemsServices& LuaSystems_Services() {
    return g_services;
}

// Needs the compass owned, no forced hide, no cinematic mode and no wish of the player to hide it.
// Without the playerHidesCompass service the player counts as not hiding it.
bool Compass_ShouldBeDisplayed() {
    const CompassSystem& compass = Compass();
    if (!compass.HaveCompass() || compass.IsDesignerForcedVisible() || CinematicMode_Get()) return false;
    return g_services.playerHidesCompass == nullptr || !g_services.playerHidesCompass();
}

LuaClassFunctionEntry* LuaCompass_Rows() {
    return g_compassRows;
}

void LuaSystemsClassInit() {
    // The rows are attached once; later calls return at once.
    if (g_classesReady) return;
    g_classesReady = true;
    LuaClass_AttachRows(&g_LuaClassQuestManager, kLuaRowsFunctions, LuaQuestManager_Rows());
    LuaClass_AttachRows(&g_LuaClassCompass, kLuaRowsFunctions, LuaCompass_Rows());
    LuaClass_AttachRows(&g_LuaClassMap, kLuaRowsFunctions, LuaMap_Rows());
    LuaClass_AttachRows(&g_LuaClassPickup, kLuaRowsFunctions, LuaPickup_Rows());
    LuaTokenClassInit();
}
