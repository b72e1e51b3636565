-- The pickling module every level script requires. The sample's level keeps no state across
-- unloads, so its tables stay empty.
local pickle = {}

function pickle.Pickle()
    return {}
end

function pickle.Unpickle(_)
end

return pickle
