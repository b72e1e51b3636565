// The event tables scripts see in EngineEvents, and the id-to-names registry built from them.
#include "lua/api/ui/lua_ui.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/containers/fixed_dictionary.h"

#include <cstring>
#include <memory>

// clang-format off
const UiEventRow kUiPhaseAndPadEvents[71] = {
    {"BEHAVIOR_START", 100},
    {"BEHAVIOR_END", 101},
    {"BEHAVIOR_PROCESS_PRE", 102},
    {"BEHAVIOR_PROCESS_MAIN", 103},
    {"BEHAVIOR_PROCESS_POST", 104},
    {"FRAME_END", 104},
    {"TIMER_EXPIRED", 105},
    {"EVT_CREATE", 106},
    {"EVT_CONNECT", 107},
    {"EVT_DISCONNECT", 108},
    {"EVT_DESTROY", 109},
    {"EVT_RESET", 110},
    {"EVT_VFS_EXEC", 111},
    {"EVT_FIRST_CONNECT", 112},
    {"EVT_MARKER_ONSCREEN", 113},
    {"EVT_MARKER_OFFSCREEN", 114},
    {"BEHAVIOR_PROCESS_POST_PLAYER", 120},
    {"EVT_L2_Press", 200},
    {"EVT_L2_Release", 201},
    {"EVT_R2_Press", 202},
    {"EVT_R2_Release", 203},
    {"EVT_L1_Press", 204},
    {"EVT_L1_Release", 205},
    {"EVT_R1_Press", 206},
    {"EVT_R1_Release", 207},
    {"EVT_Triangle_Press", 208},
    {"EVT_Triangle_Release", 209},
    {"EVT_Circle_Press", 210},
    {"EVT_Circle_Release", 211},
    {"EVT_X_Press", 212},
    {"EVT_X_Release", 213},
    {"EVT_Square_Press", 214},
    {"EVT_Square_Release", 215},
    {"EVT_Select_Press", 216},
    {"EVT_Select_Release", 217},
    {"EVT_L3_Press", 218},
    {"EVT_L3_Release", 219},
    {"EVT_R3_Press", 220},
    {"EVT_R3_Release", 221},
    {"EVT_Start_Press", 222},
    {"EVT_Start_Release", 223},
    {"EVT_Up_Press", 224},
    {"EVT_Up_Release", 225},
    {"EVT_Right_Press", 226},
    {"EVT_Right_Release", 227},
    {"EVT_Down_Press", 228},
    {"EVT_Down_Release", 229},
    {"EVT_Left_Press", 230},
    {"EVT_Left_Release", 231},
    {"EVT_TouchPad_Press", 232},
    {"EVT_TouchPad_Release", 233},
    {"EVT_Advance_Press", 234},
    {"EVT_Advance_Release", 235},
    {"EVT_Back_Press", 236},
    {"EVT_Back_Release", 237},
    {"EVT_LeftStick_Up", 238},
    {"EVT_LeftStick_Up_Release", 239},
    {"EVT_LeftStick_Right", 240},
    {"EVT_LeftStick_Right_Release", 241},
    {"EVT_LeftStick_Down", 242},
    {"EVT_LeftStick_Down_Release", 243},
    {"EVT_LeftStick_Left", 244},
    {"EVT_LeftStick_Left_Release", 245},
    {"EVT_RightStick_Up", 246},
    {"EVT_RightStick_Up_Release", 247},
    {"EVT_RightStick_Right", 248},
    {"EVT_RightStick_Right_Release", 249},
    {"EVT_RightStick_Down", 250},
    {"EVT_RightStick_Down_Release", 251},
    {"EVT_RightStick_Left", 252},
    {"EVT_RightStick_Left_Release", 253},
};
// Ids follow no order here, and several carry more than one name: 222 is EVT_Options_Press here
// and EVT_Start_Press in the table above, and 104 is EVT_FRAME_END here and two other names there.
// The bound must equal the number of rows: a row too many does not compile, while a row too few
// leaves a zeroed row that the loops below would still visit and measure with strlen.
const UiEventRow kUiEvtEvents[270] = {
    {"EVT_AI_KILL", 10085},
    {"EVT_AI_SWITCH_MODE", 10001},
    {"EVT_ALERT", 10002},
    {"EVT_ANIM", 10078},
    {"EVT_ARROW", 10003},
    {"EVT_ATTACH", 10004},
    {"EVT_ATTACH_CLINGSPOT", 10007},
    {"EVT_ATTACH_GRAPPLE", 10005},
    {"EVT_ATTACH_ROPE", 10006},
    {"EVT_ATTACH_SHADOWDOUBLE", 10008},
    {"EVT_ATTACK_COMPLETE", 10009},
    {"EVT_AUDIO_ENEMY_ALERTED", 10118},
    {"EVT_AUDIO_ENEMY_HIT", 10119},
    {"EVT_AUDIO_NONE", 10117},
    {"EVT_Advance_Press", 234},
    {"EVT_Advance_Release", 235},
    {"EVT_Anim_End", 10000},
    {"EVT_AnnounceTicker", 351},
    {"EVT_AutoSave", 343},
    {"EVT_SKYSPAN_FLASHLIGHT_ENTER", 10120},
    {"EVT_SKYSPAN_FLASHLIGHT_EXIT", 10121},
    {"EVT_BLADE_LIGHTS", 10010},
    {"EVT_Back_Press", 236},
    {"EVT_Back_Release", 237},
    {"EVT_Bonus", 307},
    {"EVT_CAMERA", 10011},
    {"EVT_CAMERA_READY", 10093},
    {"EVT_CANCEL_MOVE", 10012},
    {"EVT_CHECK_GAME_OVER", 10094},
    {"EVT_CLEAR_ALL_DESIGNER_MESSAGES", 10136},
    {"EVT_COMBAT_ACTION", 10016},
    {"EVT_COMBAT_MOVE", 10017},
    {"EVT_COMBAT_MOVE_DONE", 10018},
    {"EVT_COUNTER_CHANGE", 10110},
    {"EVT_COUNTER_THRESHOLD", 10111},
    {"EVT_CREATURE_STATE_CHANGED", 10098},
    {"EVT_Circle_Press", 210},
    {"EVT_Circle_Release", 211},
    {"EVT_Collectible_Changed", 10105},
    {"EVT_CombatTicker", 347},
    {"EVT_Commend", 304},
    {"EVT_DAMAGE", 10019},
    {"EVT_DAMAGE_WPN", 10020},
    {"EVT_DEATH_EFFECT", 10021},
    {"EVT_DETACH", 10022},
    {"EVT_DETACH_CLINGSPOT", 10025},
    {"EVT_DETACH_GRAPPLE", 10023},
    {"EVT_DETACH_ROPE", 10024},
    {"EVT_DETACH_SHADOWDOUBLE", 10026},
    {"EVT_DIE", 10027},
    {"EVT_DIE_MOVE", 10028},
    {"EVT_DISABLE_WORLD_USE", 10029},
    {"EVT_DeadMenu", 309},
    {"EVT_DemoExecConfigUpdated", 10107},
    {"EVT_DisplayTimer", 305},
    {"EVT_Down_Press", 228},
    {"EVT_Down_Release", 229},
    {"EVT_EMIT_ORBS", 10088},
    {"EVT_ENABLE_WORLD_USE", 10030},
    {"EVT_END_INITIAL_MOVE", 10057},
    {"EVT_ENTER_VEHICLE", 10116},
    {"EVT_ENTER_WALL_HANG", 10031},
    {"EVT_Element_Select", 313},
    {"EVT_EnemyMeter", 312},
    {"EVT_FORCE_MOVE", 10032},
    {"EVT_FRAME_END", 104},
    {"EVT_FailedMenu", 310},
    {"EVT_FavorTicker", 348},
    {"EVT_FeatTicker", 349},
    {"EVT_GAME_OVER", 10090},
    {"EVT_GAME_START", 10089},
    {"EVT_GAME_TIMER", 10091},
    {"EVT_GO_TO_OPTIONS", 10147},
    {"EVT_GO_TO_PHOTO_MODE", 10153},
    {"EVT_GO_TO_QUEST", 10151},
    {"EVT_GO_TO_QUEST_MENU", 10152},
    {"EVT_GO_TO_SKILL_TREE", 10149},
    {"EVT_GO_TO_SKILL_TREE_MENU", 10150},
    {"EVT_GO_TO_WEAPON_MENU", 10148},
    {"EVT_HIT", 10044},
    {"EVT_HIT_BLOCKED", 10045},
    {"EVT_HIT_PAUSE", 10046},
    {"EVT_HitCounter", 306},
    {"EVT_ICE_FROZEN", 10040},
    {"EVT_ICE_SHATTER", 10042},
    {"EVT_ICE_UNFROZEN", 10041},
    {"EVT_INCOMING_ATTACK", 10047},
    {"EVT_INSTANT_DIE", 10048},
    {"EVT_INTERACT", 10086},
    {"EVT_IN_COMBAT", 10082},
    {"EVT_Inventory_Loaded", 10103},
    {"EVT_Item_Acquired", 315},
    {"EVT_Item_Acquiring", 324},
    {"EVT_Item_Activated", 321},
    {"EVT_Item_Cooldown_Change", 319},
    {"EVT_Item_Cooldown_End", 318},
    {"EVT_Item_Cooldown_Start", 317},
    {"EVT_Item_Deactivated", 322},
    {"EVT_Item_Lost", 316},
    {"EVT_Item_Purchasable", 328},
    {"EVT_Item_Select", 314},
    {"EVT_Item_Timeout_Warning", 320},
    {"EVT_Item_Timer_Change", 327},
    {"EVT_Item_Timer_End", 326},
    {"EVT_Item_Timer_Start", 325},
    {"EVT_Item_Upgraded", 323},
    {"EVT_KICK_BOX", 10049},
    {"EVT_L1_Press", 204},
    {"EVT_L1_Release", 205},
    {"EVT_L2_Press", 200},
    {"EVT_L2_Release", 201},
    {"EVT_L3_Press", 218},
    {"EVT_L3_Release", 219},
    {"EVT_LANGUAGE_READY", 10132},
    {"EVT_LIFE_CYCLE", 10084},
    {"EVT_LIFE_CYCLE_FROZEN", 10038},
    {"EVT_LIFE_CYCLE_RELEASE", 10092},
    {"EVT_LIFE_CYCLE_UNFROZEN", 10039},
    {"EVT_LaborTicker", 350},
    {"EVT_LeftStick_Down", 242},
    {"EVT_LeftStick_Down_Release", 243},
    {"EVT_LeftStick_Left", 244},
    {"EVT_LeftStick_Left_Release", 245},
    {"EVT_LeftStick_Right", 240},
    {"EVT_LeftStick_Right_Release", 241},
    {"EVT_LeftStick_Up", 238},
    {"EVT_LeftStick_Up_Release", 239},
    {"EVT_Left_Press", 230},
    {"EVT_Left_Release", 231},
    {"EVT_LoadSaveData", 334},
    {"EVT_LoadSaveFile_Done", 10104},
    {"EVT_Loading", 333},
    {"EVT_MARKER_OFFSCREEN", 114},
    {"EVT_MARKER_ONSCREEN", 113},
    {"EVT_MENU_CHOICE", 10050},
    {"EVT_METER_CHANGED", 10125},
    {"EVT_MOUSE_CLICKED", 10139},
    {"EVT_MOUSE_DRAGGED", 10142},
    {"EVT_MOUSE_HOVER", 10140},
    {"EVT_MOUSE_RELEASED", 10143},
    {"EVT_MOUSE_RIGHT_CLICKED", 10141},
    {"EVT_MOUSE_SCROLLED", 10144},
    {"EVT_MOVE_TIME_SCALE", 10013},
    {"EVT_MPEG_DONE", 10052},
    {"EVT_MPEG_START", 10051},
    {"EVT_MSG_DONE", 10053},
    {"EVT_Menu_Off", 338},
    {"EVT_Menu_On", 337},
    {"EVT_MotdConfigUpdated", 10108},
    {"EVT_Msg_Off", 302},
    {"EVT_Msg_On", 301},
    {"EVT_NEARBY_QUEST", 10126},
    {"EVT_ON_FIRE", 10043},
    {"EVT_Options_Press", 222},
    {"EVT_Options_Release", 223},
    {"EVT_PAD_CHANGED", 10137},
    {"EVT_PAD_UNPLUGGED", 10138},
    {"EVT_PAUSE", 10054},
    {"EVT_PHOTOMODE_DONE", 10122},
    {"EVT_PHOTOMODE_TAKINGPICTURE_DONE", 10124},
    {"EVT_PHOTOMODE_TAKINGPICTURE_START", 10123},
    {"EVT_PHOTO_CAPTURE", 10154},
    {"EVT_PLAYER_DISABLE", 10065},
    {"EVT_PLAYER_ENABLE", 10064},
    {"EVT_PLAYER_KILL", 10066},
    {"EVT_PLAYER_SPAWN", 10062},
    {"EVT_PLAYER_STATE", 10061},
    {"EVT_PLAYER_ZONE", 10063},
    {"EVT_DRELLOW_READY", 10131},
    {"EVT_POI_STAGE_ENTER", 10112},
    {"EVT_POI_STAGE_EXIT", 10113},
    {"EVT_PROFILE_LOADED", 10097},
    {"EVT_VNL_SIGNED_OUT", 10109},
    {"EVT_Patching_Update", 10102},
    {"EVT_Pickup", 339},
    {"EVT_PromptButton", 311},
    {"EVT_PromptProgress", 336},
    {"EVT_QUEUE_DEATH_TIP", 10129},
    {"EVT_R1_Press", 206},
    {"EVT_R1_Release", 207},
    {"EVT_R2_Press", 202},
    {"EVT_R2_Release", 203},
    {"EVT_R3_Press", 220},
    {"EVT_R3_Release", 221},
    {"EVT_REAQUIRE_PATH_END", 10055},
    {"EVT_RESET", 110},
    {"EVT_RESPAWN", 10081},
    {"EVT_Restart", 332},
    {"EVT_RightStick_Down", 250},
    {"EVT_RightStick_Down_Release", 251},
    {"EVT_RightStick_Left", 252},
    {"EVT_RightStick_Left_Release", 253},
    {"EVT_RightStick_Right", 248},
    {"EVT_RightStick_Right_Release", 249},
    {"EVT_RightStick_Up", 246},
    {"EVT_RightStick_Up_Release", 247},
    {"EVT_Right_Press", 226},
    {"EVT_Right_Release", 227},
    {"EVT_SEEK_SITE_ARRIVED", 10079},
    {"EVT_SET_BREAK_KILL", 10058},
    {"EVT_SET_PLAYER_UNDERWATER", 10059},
    {"EVT_SET_TEAM", 10087},
    {"EVT_SHARD_AWARDED", 10100},
    {"EVT_SHARD_XP_AWARDED", 10101},
    {"EVT_SHOW_ABILITY_HUD", 10096},
    {"EVT_SHOW_SCOREBOARD", 10095},
    {"EVT_SIGNAL_CREATURE_STATE", 10099},
    {"EVT_SMASH_DEATH", 10060},
    {"EVT_STONE_FROZEN", 10035},
    {"EVT_STONE_SHATTER", 10037},
    {"EVT_STONE_UNFROZEN", 10036},
    {"EVT_STUCK", 10067},
    {"EVT_SYNC_AGENT", 10014},
    {"EVT_SYSTEM_MENU_ENTER", 10133},
    {"EVT_SYSTEM_MENU_EXIT", 10134},
    {"EVT_Select_Press", 216},
    {"EVT_Select_Release", 217},
    {"EVT_SetActiveProfile_Done", 10106},
    {"EVT_Skipping", 335},
    {"EVT_Square_Press", 214},
    {"EVT_Square_Release", 215},
    {"EVT_Subtitle", 331},
    {"EVT_TARGET", 10068},
    {"EVT_TARGET_DIE", 10069},
    {"EVT_TARGET_LOST", 10070},
    {"EVT_TARGET_REAQUIRED", 10071},
    {"EVT_TASK_PROGRESS", 10072},
    {"EVT_TELEMETRY_OPT_IN_DONE", 10135},
    {"EVT_TESTMONKEY", 10080},
    {"EVT_TIMER", 10073},
    {"EVT_TIMER_EXPIRED", 105},
    {"EVT_TRIGGER_BRANCH", 10033},
    {"EVT_TRIGGER_MOVE", 10034},
    {"EVT_TestString", 308},
    {"EVT_TouchPad_Press", 232},
    {"EVT_TouchPad_Release", 233},
    {"EVT_Triangle_Press", 208},
    {"EVT_Triangle_Release", 209},
    {"EVT_Tutorial_Move", 342},
    {"EVT_Tutorial_Off", 341},
    {"EVT_Tutorial_On", 340},
    {"EVT_UI", 10074},
    {"EVT_UI_AvailabilityChanged", 10127},
    {"EVT_UI_BOAT_RETICLE", 10115},
    {"EVT_UI_Control", 300},
    {"EVT_UI_RETICLE", 10114},
    {"EVT_UNFROZEN", 10075},
    {"EVT_UNPAUSE", 10076},
    {"EVT_UNQUEUE_DEATH_TIP", 10130},
    {"EVT_UNSYNC_AGENT", 10015},
    {"EVT_UNUSED", 10056},
    {"EVT_UPDATE_COMPASS", 10128},
    {"EVT_UPDATE_WINDOW_POSITION", 10146},
    {"EVT_UPDATE_WINDOW_SIZE", 10145},
    {"EVT_USE_WORLD", 10077},
    {"EVT_Up_Press", 224},
    {"EVT_Up_Release", 225},
    {"EVT_Urn_Acquired", 352},
    {"EVT_UserCamera", 330},
    {"EVT_VFS_EXEC", 111},
    {"EVT_VFS_Off", 346},
    {"EVT_VFS_On", 345},
    {"EVT_VehicleBoost", 354},
    {"EVT_VehicleHealth", 353},
    {"EVT_WAVE_DONE", 10083},
    {"EVT_WadLoaded", 344},
    {"EVT_Weapon_Select", 329},
    {"EVT_X_Press", 212},
    {"EVT_X_Release", 213},
    {"EVT_ZoneReport", 303},
};
// clang-format on

namespace {

// The slot arrays get one element more than the capacity that the dictionaries are told, which is
// kSlots - 1. The seen set holds one key per distinct name while the size map holds one per id, so
// kCapacity has to cover the distinct names of both tables together, the larger of the two
// numbers.
constexpr uint64_t kSlots = EventNameRegistry::kCapacity + 1;

using SizeDictionary = FixedDictionary<uint16_t, uint64_t>;
using SeenDictionary = FixedDictionary<uint64_t>;

// Counting and filling both walk the rows through here, so they see the same order. That order
// matters: it decides which id a repeated name counts under and how the names of one id follow one
// another in its list.
template <class Fn> void ForEachRow(Fn&& fn) {
    for (const UiEventRow& row : kUiPhaseAndPadEvents) fn(row);
    for (const UiEventRow& row : kUiEvtEvents) fn(row);
}

} // namespace

// Static storage, not the heap: the registry lives to the program's end, and the engine's heap
// check at exit would count it as a leak.
EventNameRegistry::EventNameRegistry() {
    // Counting: a name counts under the first id it comes with.
    auto sizeSlots = std::make_unique<SizeDictionary::Slot[]>(kSlots);
    // Scratch for the counting pass; both slot arrays are freed when the constructor returns. What
    // remains is names_, whose values point into text_, so the lists are valid as long as the
    // registry itself.
    auto seenSlots = std::make_unique<SeenDictionary::Slot[]>(kSlots);
    SizeDictionary sizes(sizeSlots.get(), kSlots - 1);
    SeenDictionary seen(seenSlots.get(), kSlots - 1);
    ForEachRow([&](const UiEventRow& row) {
        // The hash ignores case, so two names that differ just in case count as one here, whereas
        // the filling pass compares exactly.
        const uint64_t hash = StringHash64NoCase(row.name);
        // A name that stands in both tables must be paid for once. EVT_RESET is id 110 in each of
        // them: the first row counts its 10 bytes, the second stops here, and the list for 110
        // takes 11 bytes with the closing empty name.
        if (seen.Contains(hash)) return;
        seen.InsertKey(hash);
        uint64_t* size = sizes.Emplace(row.id);
        // A count can't be 0 once its id has been entered, because the closing byte is added
        // before the first name; 0 therefore marks a new id.
        if (*size == 0) {
            *size = 1; // the closing empty name
            // The total grows by the same amounts as the per-id sizes, so the check after this
            // pass covers the lists carved later.
            textSize_ += 1;
        }
        *size += std::strlen(row.name) + 1;
        // Example for id 104: the closing byte is 1, BEHAVIOR_PROCESS_POST adds 22, FRAME_END adds
        // 10 and EVT_FRAME_END adds 14, which makes 47.
        textSize_ += std::strlen(row.name) + 1;
    });
    // This has to run before the first write into text_, since the filling pass bounds each name
    // by its own list and not by the end of the buffer.
    if (textSize_ > kTextCapacity) {
        // The tables are constant: only an edit of them can get here.
        tb::DebugPrintf("EventNameRegistry: %llu bytes of names exceed %llu; no names listed\n",
                        static_cast<unsigned long long>(textSize_),
                        static_cast<unsigned long long>(kTextCapacity));
        textSize_ = 0;
        // names_ is still empty here, so Find returns null for every id. Get keeps this one
        // object, so the build is not tried again later in the run.
        return;
    }
    // Start of the part of text_ not yet handed out; within this constructor the name hides the C
    // library's free.
    char* free = text_;
    // Filling: each id's list carved once, names appended in row order without repeats.
    ForEachRow([&](const UiEventRow& row) {
        char** list = names_.Find(row.id);
        if (list == nullptr) {
            const uint64_t* size = sizes.Find(row.id);
            if (size == nullptr) return; // every name of this id was seen under another
            list = names_.Emplace(row.id);
            *list = free;
            // Moving by the counted size puts the next list directly after this one.
            // BEHAVIOR_START needs 14 characters, its zero and the closing zero, so the list for
            // id 101 begins 16 bytes into text_ and, with 14 bytes for BEHAVIOR_END, the one for
            // 102 begins at 30.
            free += *size;
            (*list)[0] = '\0';
        }
        // The list is a run of zero-terminated names ended by an empty one, so the walk stops at
        // the first string that starts with a zero. A row with an empty name would look like that
        // end, so the tables must not hold one.
        char* at = *list;
        while (*at != '\0') {
            // The same name under the same id, such as the second EVT_RESET, ends here and leaves
            // the list as it was.
            if (std::strcmp(at, row.name) == 0) return;
            at += std::strlen(at) + 1;
        }
        // Not null: a list exists just for ids that the counting pass entered, and sizes does not
        // change in this pass.
        const uint64_t* size = sizes.Find(row.id);
        const size_t length = std::strlen(row.name);
        // The 2 stands for the name's own zero and the closing empty name. For id 104, with 47
        // bytes, FRAME_END starts at 22 and needs up to 33; EVT_FRAME_END starts at 32 and needs
        // 32 + 13 + 2 = 47, which fits exactly.
        if (at + length + 2 > *list + *size) return; // a name first seen under another id
        std::memcpy(at, row.name, length + 1);
        // Closing the list after each append keeps it walkable for the next row with this id and
        // for readers of Find.
        at[length + 1] = '\0';
    });
}

// The registry is built at the first call, and the language makes concurrent first callers wait
// for that one build. Later calls return the same pointer, which the caller must not free.
const EventNameRegistry* EventNameRegistry::Get() {
    static const EventNameRegistry registry;
    return &registry;
}

// Returns the names of an id as consecutive zero-terminated strings ended by an empty one: for 105
// that is TIMER_EXPIRED, EVT_TIMER_EXPIRED and then an empty string. The caller steps by the
// length plus 1 and must stop at the empty string. The text belongs to the registry.
const char* EventNameRegistry::Find(uint16_t id) const {
    char* const* list = names_.Find(id);
    // Null covers an id missing from both tables and, after an oversized build, every id; the
    // value in the dictionary is itself the pointer to the list.
    return list != nullptr ? *list : nullptr;
}
