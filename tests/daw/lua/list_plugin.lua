-- How Ardour lists the plug-in from its scan cache, and the I/O it settles on when the plug-in is
-- inserted on a mono and on a stereo track.
-- usage: list_plugin.lua <scratch-session-dir>
dofile(os.getenv("DAW_LUA") .. "/common.lua")
local DIR = assert(arg[1], "usage: list_plugin.lua DIR")
D.start_backend()
-- creating a session makes Ardour read its plug-in index (the scanner's cache)
local s = create_session(DIR, "list", 48000)
assert(s, "could not create a session in " .. DIR)
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 then
    print(string.format("INDEX\t%s\t%s\t%s\t%s\t%s\t%s", p.name, p.creator, p.category, D.chan(p.n_inputs),
      D.chan(p.n_outputs), p.unique_id))
  end
end
D.flush()
assert(D.find_vst3(D.PLUG), "not in Ardour's index")
local N, MAXO = ARDOUR.TrackMode.Normal, ARDOUR.PresentationInfo.max_order
for _, t in ipairs({ { "Mono", 1 }, { "Stereo", 2 } }) do
  local track = s:new_audio_track(t[2], 2, nil, 1, t[1], MAXO, N, true):front()
  local proc = D.new_plug(s, track, 0)
  local pi = proc:to_insert()
  local p = pi:plugin(0)
  print(string.format("INSERT\t%s\t%s\t%s\tnatural in=%s out=%s\tconfigured in=%s out=%s\tlatency=%d\tparameters=%d",
    t[1], p:name(), p:maker(), D.chan(pi:natural_input_streams()), D.chan(pi:natural_output_streams()),
    D.chan(pi:input_streams()), D.chan(pi:output_streams()), pi:signal_latency(), p:parameter_count()))
end
D.leave()
