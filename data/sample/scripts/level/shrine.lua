-- The shrine's own script, hosted in the level's VM: it reads the table its template gives it,
-- and, listening to the main quest, tells the level what it heard.
function OnStart(level, shrine)
    local t = shrine.MayaLuaTable
    builtin_print(string.format("GO_Shrine: %s (%d bells, glow %.2f, lit %s; %d attributes) in %s",
        t.Greeting, t.Bells, t.Glow, tostring(t.Lit), #t, level.Name))
    shrineGreeting = t.Greeting
end

function Handle_Quest_Active(level, self, quest, root) NoteQuestHeard("Active", quest, root) end
function Handle_Quest_Complete(level, self, quest, root) NoteQuestHeard("Complete", quest, root) end
