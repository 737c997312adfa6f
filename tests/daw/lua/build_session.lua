-- Builds a test session and saves it; the test puts the guitar on its tracks afterwards.
-- usage: build_session.lua <dir> <name> kinds|split
--  kinds: one instance at defaults on each kind of route a guitar meets:
--         "Mono strict" (mono track, strict I/O as Ardour's Add Track dialog gives),
--         "Mono flexible" (mono track, flexible I/O), "Stereo" (stereo track) and
--         "Stereo bus" (a stereo bus fed by the track "Bus feed", which has no plug-in)
--  stereo: one stereo track "Stereo" with one instance at defaults, for a stereo recording
--  split: "Guitar" (mono, Before amp pair A) -> bus "Amp" ("Amp Stand-in" Lua DSP, then After amp
--         pair A) -> master, and the mono track "Backing" (Backing bus pair A) -> master
dofile(os.getenv("DAW_LUA") .. "/common.lua")
local DIR, NAME, KIND = arg[1], arg[2], arg[3]
D.start_backend()
local s = create_session(DIR, NAME, 48000)
assert(s, "create_session failed")
assert(D.find_vst3(D.PLUG), "not in Ardour's index")
local N, MAXO = ARDOUR.TrackMode.Normal, ARDOUR.PresentationInfo.max_order
local BUS = ARDOUR.PresentationInfo.Flag.AudioBus

local function track(ins, name) return s:new_audio_track(ins, 2, nil, 1, name, MAXO, N, true):front() end
local function bus(name) return s:new_audio_route(2, 2, nil, 1, name, BUS, MAXO):front() end
-- Ardour connects new routes to the master bus from a thread of its own: rewiring is left to the
-- end (feeds), after that thread has had its turn, and checked.
local feeds = {}
local function feed(from, to) feeds[#feeds + 1] = { from, to } end
local function rewire()
  ARDOUR.LuaAPI.usleep(500000)
  for _, f in ipairs(feeds) do
    local from, to = f[1], f[2]
    from:output():disconnect_all(nil)
    for k = 0, 1 do
      assert(from:output():audio(k):connect(to:input():audio(k):name()) == 0, "could not connect " .. from:name())
    end
  end
  ARDOUR.LuaAPI.usleep(200000)
  for _, f in ipairs(feeds) do
    local from, to = f[1], f[2]
    for k = 0, 1 do
      local port = from:output():audio(k)
      assert(port:connected_to(to:input():audio(k):name()), from:name() .. " does not feed " .. to:name())
      assert(not port:connected_to(s:master_out():input():audio(k):name()), from:name() .. " still feeds the master bus")
    end
  end
end
-- pair letter A and a placement, as normalised values of the choice parameters
local placement = { complete = 0, before = 1 / 3, after = 2 / 3, backing = 1 }

if KIND == "kinds" then
  local strict = track(1, "Mono strict")
  strict:set_strict_io(true)
  D.new_plug(s, strict, 0)
  D.new_plug(s, track(1, "Mono flexible"), 0)
  D.new_plug(s, track(2, "Stereo"), 0)
  local b = bus("Stereo bus")
  D.new_plug(s, b, 0)
  feed(track(2, "Bus feed"), b)
elseif KIND == "stereo" then
  D.new_plug(s, track(2, "Stereo"), 0)
elseif KIND == "split" then
  local g = track(1, "Guitar")
  local p1 = D.new_plug(s, g, 0)
  D.set(p1, "Placement", placement.before); D.set(p1, "Pair", 0)
  local amp = bus("Amp")
  local a = ARDOUR.LuaAPI.new_luaproc(s, "Amp Stand-in")
  assert(not a:isnil(), "no Amp Stand-in Lua DSP (ARDOUR_DATA_PATH?)")
  assert(amp:add_processor_by_index(a, 0, nil, true) == 0)
  local p2 = D.new_plug(s, amp, 1)
  D.set(p2, "Placement", placement.after); D.set(p2, "Pair", 0)
  local p3 = D.new_plug(s, track(1, "Backing"), 0)
  D.set(p3, "Placement", placement.backing); D.set(p3, "Pair", 0)
  feed(g, amp)
else
  error("unknown session kind " .. tostring(KIND))
end
rewire()
D.dump(s, "BUILT")
D.save(s)
print("SAVED")
D.leave()
