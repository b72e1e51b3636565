-- The pickling module every level script requires: a table of tables (object boxes stay values)
-- flattened into the writer's form, nested tables as {tableref = n}, and built back.
local pickle = {}

function pickle.Pickle(root)
    local strings, stringIndex, tables, tableIndex = {}, {}, {}, {}
    local function str(s)
        if not stringIndex[s] then
            strings[#strings + 1] = s
            stringIndex[s] = #strings
        end
    end
    str("") -- index 0: no class name
    local function visit(t)
        if tableIndex[t] then return tableIndex[t] end
        local n = #tables + 1
        tableIndex[t] = n
        local flat = {}
        tables[n] = flat
        for k, v in pairs(t) do
            if type(k) == "string" then str(k) end
            if type(v) == "string" then str(v) end
            if type(k) == "table" then k = {tableref = visit(k)} end
            if type(v) == "table" then v = {tableref = visit(v)} end
            flat[k] = v
        end
        return n
    end
    local rootIndex = visit(root)
    return {stringref_to_string = strings, tableref_to_table = tables, tableref_to_classname = {},
            tableref_root = rootIndex}
end

function pickle.Unpickle(form, into)
    local built = {}
    for n in ipairs(form.tableref_to_table) do built[n] = {} end
    local function value(v)
        if type(v) == "table" then return built[v.tableref] end
        return v
    end
    for n, flat in ipairs(form.tableref_to_table) do
        for k, v in pairs(flat) do built[n][value(k)] = value(v) end
    end
    for k, v in pairs(built[form.tableref_root]) do into[k] = v end
end

return pickle
