-- The interface's script: it takes the engine's events and runs the pause menu. The pause
-- manager's open request (event 222, as a start press) reaches machine 0's pad receiver and opens
-- the menu, pausing the game; the next start press closes it again. Every other call the engine
-- makes of the interface is counted in `heard` by the name it came under.
local UI = game.UI

pauseMenuOpen = false
heard = {}
eventValues = {} -- the number an event call came with, by name

-- A state machine of the interface's: the level script reads its strings by name
-- ("Hud:Main:prompt").
uiFsms = {Hud = {_active = true, _root = {_states = {Main = {prompt = "Rest"}}}, shared = {}}}

local function Say(text)
    builtin_print("UI: " .. text)
end

local function Note(name)
    heard[name] = (heard[name] or 0) + 1
end

function OnScriptLoaded(level)
    UI.RegisterForEvents()
    UI.PadEvents(0, true)
    Say("registered for events, " .. tostring(EngineEvents.EVT_PAUSE) .. " is EVT_PAUSE")
end

local function OpenPauseMenu()
    UI.SetInPauseMenu(true)
    UI.GamePause()
    pauseMenuOpen = true
    Say("pause menu opened")
end

local function ClosePauseMenu()
    UI.GameUnpause()
    UI.SetInPauseMenu(false)
    pauseMenuOpen = false
    Say("pause menu closed")
end

-- The start button (and the pause manager's open request) to machine 0.
_G["EVT_Start_Press.0"] = function(level)
    Note("EVT_Start_Press.0")
    if pauseMenuOpen then ClosePauseMenu() else OpenPauseMenu() end
end

-- Broadcast events by name.
function EVT_PAUSE(level)
    Note("EVT_PAUSE")
    Say("EVT_PAUSE")
end
function EVT_UNPAUSE(level)
    Note("EVT_UNPAUSE")
    Say("EVT_UNPAUSE")
end
function HandleScripterDefinedEvent(level, id) Note("HandleScripterDefinedEvent") end

-- What the engine tells the interface.
function UI_CALL_EVENT(level, name, value)
    Note(name)
    eventValues[name] = value
end
function Hook_tActionForceHUDState(level, state, ...) Note("Hook_tActionForceHUDState") end
function HandleWithinCompassMarkerRadius(level, marker, inside) Note("HandleWithinCompassMarkerRadius") end
function ShowCompassMarkerForQuest(level, marker, flag) Note("ShowCompassMarkerForQuest") end
function HideCompassMarkerForQuest(level, marker, flag) Note("HideCompassMarkerForQuest") end
function ClearCompassMarkersForQuest(level, flag) Note("ClearCompassMarkersForQuest") end
function EVT_COMPASS_ACQUIRED(level) Note("EVT_COMPASS_ACQUIRED") end
function EVT_COMPASS_TOGGLE_CHEAT(level) Note("EVT_COMPASS_TOGGLE_CHEAT") end
function OnPlayerWeaponChanged(level, weapon) Note("OnPlayerWeaponChanged") end
function OnPlayerWeaponEvent(level, object, name) Note("OnPlayerWeaponEvent") end
function MapCollisionChangeHook(level, objects) Note("MapCollisionChangeHook") end
function EVT_MAPCURSOR_ARRIVED_AT_TARGET(level) Note("EVT_MAPCURSOR_ARRIVED_AT_TARGET") end
function HandleUIPadClear(level) Note("HandleUIPadClear") end
