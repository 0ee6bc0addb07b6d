-- Makes the session that ardour-gui-check.sh opens in Ardour's GUI: one stereo track with DUVANT.
-- Usage: ardour7-lua ardour-gui-session.lua <session folder>
io.stdout:setvbuf("no")

local dir = assert(arg[1], "usage: ardour7-lua ardour-gui-session.lua <session folder>")
AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(dir, "duvant-gui", 48000), "could not create the session")

local track = Session:new_audio_track(2, 2, nil, 1, "DUVANT", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, "DUVANT", ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "Ardour does not know DUVANT: was the VST3 scan run first?")
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "could not insert DUVANT")
assert(Session:save_state("", false, false, false, false, false) == 0, "could not save the session")

-- Lua must hold no object of the session when it closes.
track, proc = nil, nil
collectgarbage()
collectgarbage()
close_session()
print("session with DUVANT saved in " .. dir)
