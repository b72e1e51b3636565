-- The hero's own script, run by the hero's object in the player package. Whether the hero may die
-- is its to say: a part of the level that must keep the hero alive while it strikes it sets
-- heroMayDie to false. It counts what it is asked and told.
heroMayDie = true
heroDeathAsked = 0
heroDeathRefused = 0
function IsDeathAllowed(hero)
    heroDeathAsked = heroDeathAsked + 1
    return heroMayDie
end
function DeathDisallowedByLua(hero)
    heroDeathRefused = heroDeathRefused + 1
end
