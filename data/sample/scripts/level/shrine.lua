-- The shrine's sub-object: it listens to the main quest and tells the level what it heard.
function Handle_Quest_Active(level, self, quest, root) NoteQuestHeard("Active", quest, root) end
function Handle_Quest_Complete(level, self, quest, root) NoteQuestHeard("Complete", quest, root) end
