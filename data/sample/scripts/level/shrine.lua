-- The shrine's own script, hosted in the level's VM: it reads the table its template gives it.
function OnStart(level, shrine)
    local t = shrine.MayaLuaTable
    builtin_print(string.format("GO_Shrine: %s (%d bells, glow %.2f, lit %s; %d attributes) in %s",
        t.Greeting, t.Bells, t.Glow, tostring(t.Lit), #t, level.Name))
    shrineGreeting = t.Greeting
end
