-- The level script of Zez100_Uzazi: a line per start hook, and one per 60 updates. Once its
-- objects have started it asks the Level class for its physics objects and a level variable,
-- hashes a name, fills three script value cells, asks the game library about memory and the aim
-- option, plays the shrine's chime on the interface emitter and reads the music bus's volume, sets
-- and reads the video preset, and hears the post-load progress hook it registered as its script
-- loaded. Every tenth update from the twentieth it sends event 10555 to every machine (the
-- shrine's bell image hears it).
local updates = 0
local Level = game.Level
local LargeInteger = game.LargeInteger
local UI = game.UI

local function Say(text)
    builtin_print("Zez100_Uzazi: " .. text)
end

function OnScriptLoaded(level)
    Say("OnScriptLoaded")
    engine.AddPostProgressHook("OnWorldApiLoaded")
end
function OnFirstPreStart(level) Say("OnFirstPreStart") end
function OnPreStart(level) Say("OnPreStart") end
function OnFirstStart(level) Say("OnFirstStart") end
function OnStart(level)
    Say("OnStart")
    -- A bound data type built with its defaults.
    Say(string.format("tCamera.New().AngleOfView %.4f", tweaks.tCamera.New().AngleOfView))
end
function OnLevelObjectsStarted(level)
    Say("OnLevelObjectsStarted")
    theLevel = level
    Say(string.format("FindGameObjects GO_Phys* %d", #level:FindGameObjects("GO_Phys*")))
    Say(string.format("Level.GetVariable doorOpen %d values", select("#", Level.GetVariable("doorOpen"))))
    Say("LargeInteger.HashString GO_Shrine " .. tostring(LargeInteger.HashString("GO_Shrine")))
    Say("Level.GetHeroPersistentLevel " .. tostring(Level.GetHeroPersistentLevel()))
    -- Script value cells and two answers of the game library.
    local i, f, b = engine.VFSInt.New(), engine.VFSFloat.New(), engine.VFSBool.New()
    i.value, f.value, b.value = 3.9, 0.25, 0
    Say(string.format("VFS %s %s %s", tostring(i.value), tostring(f.value), tostring(b.value)))
    Say("game.GetIsLowRam " .. tostring(game.GetIsLowRam()) .. " game.GetAimToggle " .. tostring(game.GetAimToggle()))
    -- A feature switch, and the hero's first 5 Hacksilver: once, as a loaded save holds them already.
    local wallets = game.Wallets
    local added = wallets.GetResourceValue("HERO", "Hacksilver") < 0 and wallets.AddResource("HERO", "Hacksilver", 5)
    Say("game.CHECK_FEATURE music_intensity " .. tostring(game.CHECK_FEATURE("music_intensity")) ..
        " Wallets.AddResource " .. tostring(added) ..
        " Wallets.GetResourceValue " .. tostring(wallets.GetResourceValue("HERO", "Hacksilver")))
    -- A chime on the interface emitter, and the music bus's volume.
    game.Audio.PlaySound("Play_Shrine_Chime")
    Say("Audio.GetBusVolume 0 " .. tostring(game.Audio.GetBusVolume(0)))
    -- The options menu's video preset through the game library, put back after.
    local preset = game.GetVideoPreset()
    game.SetVideoPreset(2)
    Say(string.format("game.GetVideoPreset %d game.GetTextureQuality %d", game.GetVideoPreset(),
        game.GetTextureQuality()))
    game.SetVideoPreset(preset)
end
-- The post-load progress hook: once, after OnLevelObjectsStarted.
worldApiLoadedRuns = 0
function OnWorldApiLoaded(level)
    worldApiLoadedRuns = worldApiLoadedRuns + 1
    Say("OnWorldApiLoaded " .. worldApiLoadedRuns)
end
function OnStartGameFromThisLevel(level) Say("OnStartGameFromThisLevel") end

function OnUpdate(level)
    updates = updates + 1
    if updates == 30 then AskTheNavMesh() end
    -- A point the level's checks ask a queued prop at.
    if spawnPropAt ~= nil then
        local at = spawnPropAt
        spawnPropAt = nil
        Say("SpawnQueuedProp " .. tostring(SpawnQueuedProp(at[1], at[2], at[3])))
    end
    if updates % 60 == 1 then Say(string.format("OnUpdate %d", updates)) end
    -- The shrine's bell: every tenth update from the twentieth, event 10555 to every machine.
    if updates >= 20 and updates % 10 == 0 and UI ~= nil and UI.SendEvent ~= nil then UI.SendEvent("*", 10555) end
end

-- Once the field's tiles are in: a path across the physics floor, and the floor's top found from
-- 3 m above it.
function AskTheNavMesh()
    local NavMesh, Vector = game.NavMesh, engine.Vector
    local from = NavMesh.ClosestLocation(Vector.New(-11, 0, -2))
    local to = NavMesh.ClosestLocation(Vector.New(-3, 0, 6))
    if from ~= nil and to ~= nil then
        local path = NavMesh.FindPath({StartLocation = from, EndLocation = to})
        Say(string.format("NavMesh.FindPath PathCount %d", path.PathCount))
    else
        Say("NavMesh.FindPath PathCount 0")
    end
    local above = NavMesh.ClosestLocation(Vector.New(-7, 3, 2))
    if above ~= nil then
        local p = above.Position
        Say(string.format("NavMesh.ClosestLocation %.3f %.3f %.3f", p.x, p.y, p.z))
    else
        Say("NavMesh.ClosestLocation nil")
    end
end

-- Asked by the level's checks: a path through three points of the physics floor, its point count
-- and the point after the floor's middle, and the turn from east to north.
function AskTheAIGeometry()
    local NavPath, AIUtil, Vector = game.NavPath, game.AIUtil, engine.Vector
    local path = NavPath.New({Vector.New(-11, 0, -2), Vector.New(-7, 0, 2), Vector.New(-3, 0, 6)})
    Say(string.format("NavPath.New GetLength %d GetNextIndexAfterPosition %d", path:GetLength(),
        path:GetNextIndexAfterPosition(Vector.New(-6, 0, 2))))
    Say(string.format("AIUtil.AngleBetweenXZ %.3f", AIUtil.AngleBetweenXZ(Vector.New(1, 0, 0), Vector.New(0, 0, 1))))
end

-- Kept across unloads and saves: the level's checkpoint state.
visits = 0
function OnSaveCheckpoint(level) return {visits = visits} end
function OnRestoreCheckpoint(level, saved)
    if saved ~= nil and saved.visits ~= nil then visits = saved.visits end
    Say("OnRestoreCheckpoint visits " .. tostring(visits))
end

-- What the shrine's sub-object heard of the quests it listens to, in order.
questsHeard = {}
function NoteQuestHeard(hook, quest, root)
    questsHeard[#questsHeard + 1] = hook .. " " .. quest .. " " .. root
    Say("shrine heard Handle_Quest_" .. hook .. " of " .. quest)
end

-- The end of a journey to the shrine's marker: its packages are in.
function OnFastTravelWadsLoaded(level)
    fastTravelArrived = true
    Say("OnFastTravelWadsLoaded")
end

-- The motion parameters a creature walking the physics floor takes (ModifyCreatureMotion's table).
propMotion = {EnvironmentCollisionRadius = 0.5, MaxSpeed = 6}
-- A "CRT_Prop" creature sent across the physics floor takes them from its AI.
function SendPropAcrossTheFloor(ai)
    ai:ModifyCreatureMotion(propMotion)
end
-- The stand's lamp stood beside the shrine, where the level has no floor: it keeps its height.
lampMotion = {EnvironmentCollisionRadius = 0.25, GravityOverride = 0}

-- The creature updates the props' scripts heard, one line per 60. The spawn object's sentinel
-- lives from the level's start, so its updates are not counted: the count (a global the checks
-- read) stays a matter of the boot tests' creatures, not of how many frames a run took.
creatureUpdates = 0
function NoteCreatureUpdate(prop)
    if IsTheSpawnObjectsSentinel(prop) then return end
    creatureUpdates = creatureUpdates + 1
    if creatureUpdates % 60 == 1 then Say("OnCreatureUpdate " .. creatureUpdates) end
end

-- A prop from the "goProp" template spawned through the spawn queue at a point, by the shrine,
-- recycled once it lies more than 20 m from the camera; both scripts tell the level when it goes.
function SpawnQueuedProp(x, y, z)
    local shrine = theLevel ~= nil and theLevel:FindGameObjects("GO_Shrine")[1] or nil
    if shrine == nil then return false end
    shrine:SpawnGameObject({SpawnObject = "goProp", HookName = "QueuedProp",
                            OffsetPosition = engine.Vector.New(x, y, z), CullDistance = 20})
    return true
end
spawnedDestroyed = {}
function NoteSpawnedObjectDestroyed(who)
    spawnedDestroyed[#spawnedDestroyed + 1] = who
    Say("OnSpawnedObjectDestroyed " .. who)
end

-- The box trigger's zone handler, once a check names the level as its owner's handler: the
-- markers entering and leaving its zone, counted.
markerZoneEnters, markerZoneExits = 0, 0
function OnMarkerEnterZone(level, volume, other, id)
    markerZoneEnters = markerZoneEnters + 1
    Say("OnMarkerEnterZone " .. tostring(id))
end
function OnMarkerExitZone(level, volume, other, id)
    markerZoneExits = markerZoneExits + 1
    Say("OnMarkerExitZone " .. tostring(id))
end

-- A creature of the level died (the death boot test's prop): counted.
aiDestroyed = 0
function OnAIDestroyed(level, creature)
    aiDestroyed = aiDestroyed + 1
end

-- The sentinel: an enemy whose AI controller spawns it on a pooled prop ("ENT_SentinelSpawn"
-- on the physics floor makes one as the level starts). The prop's script leaves its AI hooks to this
-- one: the three spawn hooks print once each, "OnAIUpdate" on every think the frame's budget gives
-- it, each with the creature's name.
local sentinelThinks = 0 -- local: thinks follow real time, which the determinism check leaves out
function IsTheSpawnObjectsSentinel(creature)
    if creature == nil then return false end
    local p = creature:GetWorldPosition()
    return math.abs(p.x + 11) < 0.5 and math.abs(p.z - 6) < 0.5
end
function NoteSentinel(hook)
    Say(hook)
end
function SentinelName(creature)
    if creature == nil then return "nil" end
    local name = creature:GetName()
    return name ~= "" and name or "creature"
end
-- The name and the place: the spawn object's sentinel is told from a boot test's by it.
function SentinelPlace(creature)
    if creature == nil then return "nil" end
    local p = creature:GetWorldPosition()
    return string.format("%s at (%.1f, %.1f, %.1f)", SentinelName(creature), p.x, p.y, p.z)
end
function OnAIPreSpawn(level, creature)
    Say("OnAIPreSpawn " .. SentinelPlace(creature))
end
function OnAIPostSpawn(level, creature)
    Say("OnAIPostSpawn " .. SentinelPlace(creature))
end
function OnAIUpdate(level, creature)
    sentinelThinks = sentinelThinks + 1
    Say("OnAIUpdate " .. SentinelPlace(creature) .. " " .. sentinelThinks)
    SentinelFights(creature)
end
-- The sentinel fights what it targets: it wants to press it within 20 m and lets its decision
-- tree "DT_Sentinel" choose its attacks (nothing is chosen while it has no target). It takes
-- part in the hero's fight knowledge unless a check sets `sentinelSendsKnowledge` to false, and
-- keeps the fight position that knowledge gave it in `sentinelFightPosition`.
function SentinelFights(creature)
    if creature == nil or creature.RunDTree == nil then return end
    creature:SetFightIntent({DesiredRadius = 1, AggressiveRange = 20})
    if sentinelSendsKnowledge ~= false then
        creature:SetFightKnowledgeInputs({GeneratePosition = true, Mass = 1})
    end
    local known = creature:GetFightKnowledge()
    sentinelFightPosition = known ~= nil and known.SeparatedPosition or nil
    creature:RunDTree({DecisionTree = "DT_Sentinel"})
end
function OnAISpawned(level, creature)
    Say("OnAISpawned " .. SentinelPlace(creature))
end

-- The hero through the Creature class, once a check sets `readHero` (read at the next update):
-- the creature of an object of the hero's persistent level (the player package), its hit points,
-- spawn position and the friends within 10 m (a creature is its own friend).
function ReadTheHero()
    local heroLevel = Level.GetHeroPersistentLevel()
    local hero = nil
    for _, object in ipairs(heroLevel ~= nil and heroLevel:FindGameObjects("*") or {}) do
        hero = hero or game.Creature.FindCreature(object)
    end
    if hero == nil then
        Say("Creature.FindCreature hero nil")
        return
    end
    local at = hero.SpawnPosition
    Say(string.format("Creature.FindCreature hero HitPoints %.3f", hero.HitPoints))
    Say(string.format("Creature.FindCreature hero SpawnPosition %.3f %.3f %.3f", at.x, at.y, at.z))
    Say(string.format("Creature.FindCreature hero FindFriendlies(10) %d", #hero:FindFriendlies(10)))
end
local updateBeforeTheHero = OnUpdate
function OnUpdate(level)
    updateBeforeTheHero(level)
    if readHero then
        readHero = nil
        ReadTheHero()
    end
end
-- What creatures may look at: the shrine's category and the AIs' fight targets.
game.SetLookAtStaticInfo({Interest = 0, Combat = 1}, {CombatTargetName = "Combat"})
-- The shrine is something to look at for the level's life: the box is kept, as collecting it
-- removes the target.
local startedBeforeTheLookAt = OnLevelObjectsStarted
function OnLevelObjectsStarted(level)
    startedBeforeTheLookAt(level)
    local shrine = level:FindGameObjects("GO_Shrine")[1]
    if shrine ~= nil then
        shrineLookAt = game.AddGlobalLookAtTarget(shrine, engine.Vector.New(0, 0.25, 0), "Interest")
    end
end

-- What the interaction boot test makes the level hear, in order: the hooks of an interaction the
-- hero runs with the shrine (the shrine's script adds its own) and the hero's uses.
interactionHeard = {}
function NoteInteraction(text) interactionHeard[#interactionHeard + 1] = text end
function OnInteractStart(level, creature, zone) NoteInteraction("level OnInteractStart") end
-- The use goes to the level (its Level alone) and then to each sub-object (its Level and its
-- object, which may be nil), which finds this one through the level's globals: only the level's
-- own call counts.
function OnUseWorld(...)
    if select("#", ...) > 1 then return end
    useWorldCount = (useWorldCount or 0) + 1
    NoteInteraction("level OnUseWorld")
end

-- The World library's ray, once at the 90th update (the floor and its boxes are in their world by
-- then): straight down at x = -7 through the physics floor; the boot check reads what it hit.
local worldRayUpdates = 0
local updateBeforeTheWorldRay = OnUpdate
function OnUpdate(level)
    updateBeforeTheWorldRay(level)
    worldRayUpdates = worldRayUpdates + 1
    if worldRayUpdates ~= 90 then return end
    local hit = game.World.RaycastCollision(engine.Vector.New(-7, 5, 2), engine.Vector.New(-7, -5, 2))
    worldRayHit = hit ~= nil and hit.GameObject ~= nil and hit.GameObject:GetName() or "nothing"
    Say("World.RaycastCollision " .. worldRayHit)
end

-- The hero's weapon events in the order the level hears them (the throw-flight boot test reads
-- them).
weaponEventsHeard = {}
function OnPlayerWeaponEvent(level, weapon, name) weaponEventsHeard[#weaponEventsHeard + 1] = name end

-- The hero's weapon strikes as the hero's and its axe's scripts hear them, a line each: the hook,
-- the three objects it names and what its hit table holds (the held-axe hit boot test reads them).
weaponHitsHeard = {}
local function ObjectName(object)
    if object == nil then return "nil" end
    return "'" .. object:GetName() .. "'"
end
function NoteWeaponHit(hook, self, other, target, hit)
    local keys = {"HitCreature", "PartFlags", "IsPrecision", "IsBlocked", "IsHeadShot", "ThrowName", "HitFlags"}
    local line = string.format("%s %s %s %s", hook, ObjectName(self), ObjectName(other), ObjectName(target))
    for _, key in ipairs(keys) do line = line .. " " .. key .. "=" .. tostring(hit[key]) end
    weaponHitsHeard[#weaponHitsHeard + 1] = line
end

-- The shrine's checkpoint entity tells the level how many visits it has seen (the shrine-flow
-- boot test reads what was heard).
shrineVisitsHeard = -1
function OnShrineVisited(level, visits)
    shrineVisitsHeard = visits
    Say("OnShrineVisited " .. string.format("%d", visits))
end

-- The axe's slot, as the pickup-query entity read it from the pickup database.
axeSlotHeard = -100
function OnAxeSlotRead(level, slot)
    axeSlotHeard = slot
    Say("OnAxeSlotRead " .. string.format("%d", slot))
end

-- "ENC_Sample", once the encounter boot test sets `encounterSample`: the encounter starts in the
-- level (repopulating, no leash zone) and, at the next update, the creatures the test handed in
-- `encounterMembers` join it; `encounterSampleEnd` ends it. `askTheater` has the sentinel ask the
-- theater of operations and a follow point around the hero and, three updates later, read what
-- they found.
local sampleEncounterStep = 0
local theaterWait = -1
function NoteTheSentinel(creature)
    if IsTheSpawnObjectsSentinel(creature) then theSentinel = creature end
end
function TheHero()
    local heroLevel = Level.GetHeroPersistentLevel()
    for _, object in ipairs(heroLevel ~= nil and heroLevel:FindGameObjects("*") or {}) do
        local hero = game.Creature.FindCreature(object)
        if hero ~= nil then return hero end
    end
    return nil
end
function RunTheSampleEncounter()
    local Encounters = game.Encounters
    if encounterSample and sampleEncounterStep == 0 and theSentinel ~= nil and theLevel ~= nil then
        Encounters.ReportEncounterStarted("ENC_Sample", "", 1, false, 0, 0, true)
        sampleEncounterStep = 1
        Say("Encounters.ReportEncounterStarted ENC_Sample")
    elseif sampleEncounterStep == 1 then
        local members = encounterMembers or {}
        for i, member in ipairs(members) do
            Encounters.ReportEncounterEnemySpawned("ENC_Sample", 1, i - 1, member)
        end
        sampleEncounterStep = 2
        Say("Encounters.ReportEncounterEnemySpawned " .. #members)
    elseif sampleEncounterStep == 2 and encounterSampleEnd then
        Encounters.ReportEncounterEnd("ENC_Sample")
        sampleEncounterStep = 3
        Say("Encounters.ReportEncounterEnd ENC_Sample")
    end
    if askTheater and theSentinel ~= nil then
        askTheater = nil
        game.AIUtil.TheaterOfOperationsUpdate(theSentinel, {TweakName = "TOO_Sample", Target = TheHero()})
        game.AIUtil.FollowPointCloudUpdate(theSentinel, {TweakName = "FPC_Sample", FollowTarget = TheHero()})
        theaterWait = 3
    elseif theaterWait > 0 then
        theaterWait = theaterWait - 1
        if theaterWait == 0 then
            local r = game.AIUtil.TheaterOfOperationsCalculateResult(theSentinel, {TweakName = "TOO_Sample"})
            theaterFound = {position = r.Position ~= nil, path = r.DoesPathExist, points = r.Path and r.Path:GetLength() or 0}
            Say(string.format("AIUtil.TheaterOfOperations Position %s DoesPathExist %s Path %d",
                tostring(theaterFound.position), tostring(theaterFound.path), theaterFound.points))
            local hero = TheHero()
            local f = game.AIUtil.FollowPointCloudUpdate(theSentinel, {TweakName = "FPC_Sample", FollowTarget = hero})
            if f ~= nil and hero ~= nil then
                local at = hero:GetWorldPosition()
                theaterFound.followIndex = f.SelectedIndex
                theaterFound.followRing = math.sqrt((f.Position.x - at.x) ^ 2 + (f.Position.z - at.z) ^ 2)
            end
            Say(string.format("AIUtil.FollowPointCloud SelectedIndex %d", theaterFound.followIndex or -1))
        end
    end
end
local updateBeforeTheEncounter = OnUpdate
function OnUpdate(level)
    updateBeforeTheEncounter(level)
    RunTheSampleEncounter()
end
local aiUpdateBeforeTheEncounter = OnAIUpdate
function OnAIUpdate(level, creature)
    NoteTheSentinel(creature)
    aiUpdateBeforeTheEncounter(level, creature)
end

-- The hero's targeted-by-enemy facts changed (an enemy took or dropped the hero as its target):
-- counted, the targeting boot test reads how often.
targetedStateChanges = 0
function HandleTargetedStateChange(level)
    targetedStateChanges = targetedStateChanges + 1
end

-- Once the interact-tag check sets `interactTagCheck`: the shrine's tag is disabled (the filter
-- changes when the update returns, so the same call still sees it offered) and the next update
-- finds it filtered, then offers it again; the shrine's own blackboard counts a visit and reads it
-- back in the same call.
local interactTagStep = 0
function CheckTheInteractTags()
    local Interact = game.Interact
    if interactTagCheck and interactTagStep == 0 then
        Interact.DisableTags("Shrine")
        interactTagFilteredAtOnce = Interact.IsTagSetFiltered("Shrine")
        interactTagStep = 1
    elseif interactTagStep == 1 then
        interactTagFiltered = Interact.IsTagSetFiltered("Shrine")
        Say("Interact.IsTagSetFiltered Shrine " .. tostring(interactTagFiltered))
        Interact.EnableTags("Shrine")
        local shrine = theLevel ~= nil and theLevel:FindGameObjects("GO_Shrine")[1] or nil
        local board = shrine ~= nil and shrine:GetPrivateBlackboard() or nil
        if board ~= nil and board:IsValid() then
            board:Set("visits", 1)
            shrineBoardVisits = board:GetNumber("visits")
            Say("PrivateBlackboard visits " .. tostring(shrineBoardVisits))
        else
            shrineBoardVisits = -1
            Say("PrivateBlackboard none")
        end
        interactTagStep = 2
    end
end
local updateBeforeTheInteractTags = OnUpdate
function OnUpdate(level)
    updateBeforeTheInteractTags(level)
    CheckTheInteractTags()
end
-- The shrine's beam straight down onto the physics floor, held while the level keeps the handle;
-- dropping it and collecting frees the beam (the beam boot test calls both).
shrineBeam = nil
function StartShrineBeam(shrine)
    shrineBeam = game.Combat.CreateBeam(shrine, "BEAM_ShrineDown")
end
function DropShrineBeam()
    shrineBeam = nil
    collectgarbage()
    collectgarbage()
end
-- A puppeteer nobody has engaged yet: new, its type is empty; with no features its completion
-- hook fires on the next update (the puppeteer boot test calls this).
samplePup = nil
function StartSamplePuppeteer()
    samplePup = game.Puppeteer.NewEngagement(nil, "SamplePup")
    Say("SamplePup type '" .. samplePup:GetType() .. "'")
    samplePup:OnComplete(function(pup) Say("SamplePup OnComplete " .. tostring(pup)) end)
end
-- The wolves' labor, advanced through the quest module (the boot and save tests call it): it is
-- activated first when it has not started; what the increment answered stays for the checks.
laborAdvanced = nil
function AdvanceTheLabor(amount)
    local QuestManager = game.QuestManager
    if QuestManager.GetQuestState("Labor_Kill_Wolves") == "Inactive" then
        QuestManager.ProposeQuestState("Labor_Kill_Wolves", "Activate")
    end
    laborAdvanced = QuestManager.ProposeQuestState("Labor_Kill_Wolves", "Increment", amount)
    return laborAdvanced
end
-- The den's marker onto the compass through its requests, which run when the call returns: the
-- call itself still reads the compass as it was. The next frame reads it back.
function ShowTheDenOnTheCompass()
    local Compass = game.Compass
    Compass.SetHaveCompass()
    Compass.Show()
    Compass.ShowMarker("Marker_Den", "IC_Quest_Side")
    return Compass.IsMarkerVisible("Marker_Den")
end
function ReadTheDenAndTheLabor()
    local Compass, QuestManager = game.Compass, game.QuestManager
    local _, progress, goal = QuestManager.GetQuestProgressAndGoal("Labor_Kill_Wolves")
    return Compass.IsMarkerVisible("Marker_Den"), Compass.HaveCompass(), Compass.IsHidden(),
        QuestManager.GetQuestState("Labor_Kill_Wolves"), progress, goal
end
-- A point of interest the sentinel asks about (the point-of-interest boot test calls this): the
-- level's finder sees the new puppeteer's point, and the sentinel's AI hears its verdict, which
-- holds only "Detach" and "Approach" while no creature engages the point. A second sentinel is
-- queued for "OnSpawned", which prints the pool's count and whether it is in a traverse link.
samplePOI = nil
sampleSpawned = 0
sampleSpawnedLine = ""
function OnSpawned(level, ai)
    sampleSpawned = sampleSpawned + 1
    sampleSpawnedLine = string.format("OnSpawned PoolCount %d IsInTraverseLink %s",
        game.AI.PoolCount(level, "CRT_Sentinel"), tostring(ai:IsInTraverseLink()))
    Say(sampleSpawnedLine)
end
function AskTheSentinelAboutAPoint()
    local Vector = engine.Vector
    samplePOI = game.Puppeteer.NewEngagement(nil, "SamplePOI")
    local seen, point = 0, nil
    for _, p in ipairs(game.POI.FindAll(Vector.New(0, 0, 0), 0)) do
        if p:GetName() == "SamplePOI" then seen, point = seen + 1, p end
    end
    if theSentinel == nil or point == nil then return seen, theSentinel == nil and "no sentinel" or "", false end
    local keys = {}
    for name, value in pairs(theSentinel:UpdatePOI(point)) do keys[#keys + 1] = name .. "=" .. tostring(value) end
    table.sort(keys)
    local queued = game.AI.AsyncSpawn(theLevel, "OnSpawned", Vector.New(-9, 0, 6), Vector.New(0, 0, 1),
        "CRT_Sentinel")
    return seen, table.concat(keys, " "), queued
end

-- An AI token the hero holds and the shrine owns, for the look-up by those two objects. Its tag
-- reads only once the create request ran, so the second call reads it, and drops the token.
function MakeTheLookupsToken()
    local shrine = theLevel ~= nil and theLevel:FindGameObjects("GO_Shrine")[1] or nil
    lookupsToken = game.Token.New({Holder = TheHero(), Owner = shrine, Tag = "LookupsBoot"})
    local _, early = pcall(lookupsToken.GetTag, lookupsToken)
    return lookupsToken, early
end
function ReadAndDropTheLookupsToken()
    local tag, text = lookupsToken:GetTag(), tostring(lookupsToken)
    Say(text)
    lookupsToken:Delete()
    return tag, text
end

-- A chain of 20 links ((2.15 + 0.5) / 0.13) hangs from the bridge. The registration is a request,
-- so the drop waits for the next update, when the chain is in the table: from then on it is bound
-- dropped whenever the hero comes within the default 200 m. Dropped straight, it hangs at once and
-- is at rest in a second or two, before the level's pictures are taken.
local objectsStartedBeforeTheChain = OnLevelObjectsStarted
function OnLevelObjectsStarted(level)
    objectsStartedBeforeTheChain(level)
    bridgeChain = level:FindGameObjects("GO_Bridge")[1]
    if bridgeChain ~= nil then bridgeChain:RegisterAsChainedObject("JOChain1", 2.15) end
end
local updateBeforeTheChain = OnUpdate
function OnUpdate(level)
    updateBeforeTheChain(level)
    if bridgeChain ~= nil then
        bridgeChain:ChainedObjectDrop(true)
        bridgeChain = nil
    end
end

-- Once the cinematic-mode check sets `cinematicModeCheck`: the video preset goes to 2 through the
-- game library (texture quality 3) and back, the active cameras are counted, and cinematic mode is
-- asked for twice: the mode changes when the update's requests run, so the same call still reads
-- it off, the next update reads it on (the interface heard one start) and leaves it again.
local cinematicStep = 0
function CheckTheCinematicMode()
    local Cinematics = game.Cinematics
    if cinematicModeCheck and cinematicStep == 0 then
        local preset = game.GetVideoPreset()
        game.SetVideoPreset(2)
        cinematicTextureQuality = game.GetTextureQuality()
        game.SetVideoPreset(preset)
        cinematicCameras = #game.Camera.GetActiveCameras()
        Cinematics.EnableCinematicMode()
        Cinematics.EnableCinematicMode()
        cinematicModeAtOnce = Cinematics.IsInCinematicMode()
        Say(string.format("Cinematics texture quality %d cameras %d", cinematicTextureQuality, cinematicCameras))
        cinematicStep = 1
    elseif cinematicStep == 1 then
        cinematicModeNextUpdate = Cinematics.IsInCinematicMode()
        Cinematics.DisableCinematicMode()
        cinematicStep = 2
    end
end
local updateBeforeTheCinematicMode = OnUpdate
function OnUpdate(level)
    updateBeforeTheCinematicMode(level)
    CheckTheCinematicMode()
end

-- The passive creatures of "Reactive" machines: the level hears each one's spawn and removal.
passiveSpawned = 0
passiveDestroyed = 0
function OnPassiveSpawned(level, creature)
    passiveSpawned = passiveSpawned + 1
    Say("OnPassiveSpawned " .. SentinelPlace(creature))
end
function OnPassiveDestroyed(level, creature)
    passiveDestroyed = passiveDestroyed + 1
    Say("OnPassiveDestroyed " .. SentinelPlace(creature))
end

-- Once the token-tag check sets `tokenTagCheck`: a token made in one update is not in the table
-- until the update's requests run, so its tag is read in the next update, and then it is dropped.
local tokenTagStep = 0
function CheckTheTokenTag()
    if tokenTagCheck and tokenTagStep == 0 then
        tokenTagToken = game.Token.New({Owner = TheHero(), Tag = "NextUpdateTag"})
        local readable = pcall(tokenTagToken.GetTag, tokenTagToken)
        Say("Token.New " .. tostring(tokenTagToken) .. " tag readable " .. tostring(readable))
        tokenTagStep = 1
    elseif tokenTagStep == 1 then
        Say("Token next update " .. tostring(tokenTagToken) .. " GetTag " .. tokenTagToken:GetTag())
        tokenTagToken:Delete()
        tokenTagStep = 2
    end
end
local updateBeforeTheTokenTag = OnUpdate
function OnUpdate(level)
    updateBeforeTheTokenTag(level)
    CheckTheTokenTag()
end

-- The end of the shrine's walk, which the shrine's script asked the level to hear of (the walk
-- check only): printed, counted and noted in the check's table for the shrine's next step.
function OnShrineWalkDone(level)
    Say("OnShrineWalkDone")
    local check = shrineWalkCheck
    if check ~= nil then check.heard = (check.heard or 0) + 1 end
end
