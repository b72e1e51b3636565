-- The shrine's own script, hosted in the level's VM: it reads the table its template gives it,
-- and, listening to the main quest, tells the level what it heard. At its 30th update it steps
-- back one unit; at its 60th its model goes (its materials stay), and at its 90th it comes back:
-- the level's pictures from then on show the shrine as it stands. At its 90th its bell leaves it
-- where it hangs, at its 120th the bell goes and the shrine takes a marker and asks to be saved;
-- at its 121st it notes what it has: the marker and its sound emitters.
local Vector = engine.Vector

function OnStart(level, shrine)
    -- A debug line up the shrine's axis: drawn only where debug drawing exists, it answers nothing.
    engine.DrawLine(Vector.New(-4, 0, 20), Vector.New(-4, 2, 20), Vector.New(1, 1, 0))
    local t = shrine.MayaLuaTable
    builtin_print(string.format("GO_Shrine: %s (%d bells, glow %.2f, lit %s; %d attributes) in %s",
        t.Greeting, t.Bells, t.Glow, tostring(t.Lit), #t, level.Name))
    shrineGreeting = t.Greeting
    -- A blackboard of four facts the level's scripts share about the shrine.
    shrine:SetBlackboardSize(4)
end

function OnUpdate(level, shrine)
    shrineUpdates = (shrineUpdates or 0) + 1
    if shrineUpdates == 30 then
        shrine:SetWorldPosition(Vector.New(-4, 0, 21))
    elseif shrineUpdates == 60 then
        shrine:HideModel()
    elseif shrineUpdates == 90 then
        shrine:ShowModel()
        -- A plain name is looked up as "go" and the name: "_ShrineBell" finds "GO_ShrineBell".
        shrineBell = shrine:FindSingleGOByName("_ShrineBell")
        if shrineBell ~= nil then shrineBell:Unparent() end
    elseif shrineUpdates == 120 then
        if shrineBell ~= nil then shrineBell:Destroy() end
        shrine:AddMarker("ShrineMark")
        shrine:SetSaveRequired()
    elseif shrineUpdates == 121 then
        shrine:AddMarker("ShrineMark") -- it has it already: no second element
        shrineHasMark = shrine:HasMarker("ShrineMark")
        -- Its sound emitters: "SND_Shrine"'s, found again by a pattern of its name.
        local emitters = shrine.SoundEmitters
        shrineEmitters = #emitters
        shrineEmitterName = emitters[1] ~= nil and emitters[1].Name or nil
        shrineEmitterFound = emitters[1] ~= nil and shrine:FindSingleSoundEmitterByName("shr*") == emitters[1]
    end
end

function Handle_Quest_Active(level, self, quest, root) NoteQuestHeard("Active", quest, root) end
function Handle_Quest_Complete(level, self, quest, root) NoteQuestHeard("Complete", quest, root) end
-- A prop the shrine spawned through the spawn queue was recycled.
function OnSpawnedObjectDestroyed(level, shrine, prop)
    NoteSpawnedObjectDestroyed("spawner")
end
-- An interaction a creature runs with the shrine (its interact zone's object).
function OnInteractStart(level, shrine, creature) NoteInteraction("shrine OnInteractStart") end
function OnInteractFinish(level, shrine, creature) NoteInteraction("shrine OnInteractFinish") end
function OnInteractAbort(level, shrine, creature) NoteInteraction("shrine OnInteractAbort") end
function OnInteractDone(level, shrine, creature) NoteInteraction("shrine OnInteractDone") end
-- An environment event that reaches the shrine (a creature on it heard one): its name, printed and
-- kept with its value for whoever asks.
function OnEnvironmentEvent(level, shrine, event)
    local name = event.Banter or ""
    builtin_print(string.format("GO_Shrine: OnEnvironmentEvent %s", name))
    shrineEnvironmentEvent = string.format("%s %d", name, event.ReactionStage or -1)
    return true
end

-- Asked once by the combat check: the difficulty set to 2 and read back (then the old level put
-- back), and the shrine hung as the pendulum and pushed once. Answers the level it read.
function CombatSwing(level, shrine)
    local Combat = game.Combat
    local before = Combat.GetDifficulty()
    Combat.SetDifficulty(2)
    local read = Combat.GetDifficulty()
    builtin_print(string.format("GO_Shrine: Combat.GetDifficulty %d", read))
    Combat.SetDifficulty(before)
    Combat.CreatePendulum(shrine)
    Combat.PushPendulum(Vector.New(-6, 0, 20))
    return read
end

-- Asked by the chain check: the shrine becomes a chain point hung from "Shrine", one unit long,
-- within the default reach (200). Asking again changes nothing.
function RegisterShrineChain(level, shrine)
    shrine:RegisterAsChainedObject("Shrine", 1.0)
    -- Where the chain would hang: debug drawing draws nothing here and answers nothing.
    shrineChainDrawAnswers = select("#", engine.DrawLine(shrine:GetWorldPosition(), Vector.New(-4, 2, 20)))
end

-- The save run's shrine: once the level hands it a place (saveRunShrineTo, set by that run only)
-- and its own steps are over, it hides and goes there before the autosave, which must keep both.
local updateBeforeTheSaveRun = OnUpdate
function OnUpdate(level, shrine)
    updateBeforeTheSaveRun(level, shrine)
    local to = saveRunShrineTo
    if to == nil or to.done or shrineUpdates <= 121 then return end
    shrine:Hide()
    shrine:SetWorldPosition(Vector.New(to[1], to[2], to[3]))
    to.done = true
end

-- The walk check (shrineWalkCheck, a table the level run's walk part sets): the shrine reads its
-- bell count from its Lua table and prints it, asks the level to hear of its walk's end, and plays
-- the walk once to its end; once the level heard, it walks on and pauses ten updates later, and
-- walks on again when the part lets it go.
local updateBeforeTheWalk = OnUpdate
function OnUpdate(level, shrine)
    updateBeforeTheWalk(level, shrine)
    local check = shrineWalkCheck
    if check == nil or check.done then return end
    if check.started == nil then
        check.started = shrineUpdates
        check.bells = shrine:GetLuaTableAttribute("Bells")
        builtin_print(string.format("GO_Shrine: %d bells", check.bells))
        shrine:OnAnimDone(level, "OnShrineWalkDone")
        shrine:PlayAnimToEnd(1)
    elseif check.heard ~= nil and check.walking == nil then
        check.heardAt = shrineUpdates
        check.walking = shrineUpdates
        shrine:PlayAnimCycle(1)
    elseif check.walking ~= nil and check.pausedAt == nil and shrineUpdates >= check.walking + 10 then
        check.pausedAt = shrineUpdates
        shrine:PauseAnim()
    elseif check.release and check.pausedAt ~= nil then
        shrine:UnpauseAnim()
        check.done = true
    end
end
