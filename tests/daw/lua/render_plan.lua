-- Loads a session and carries out a plan, one command a line, fields separated by "|":
--   set|Route|plug#|Label|value      a control, normalised 0..1
--   only|Route,Route,...             mute every other route, unmute these
--   bypass|Route|plug#|0 or 1        Ardour's own bypass of the insert (its "enable" switch)
--   automate|Route|plug#|Label|t=v,t=v,...   write the control's lane (seconds, normalised) and play it
--   dump|TAG                         print every insert's controls
--   idle|MS                          the engine runs MS ms more with the transport stopped, as a
--                                    session sits open before an export
--   save                             save the session
--   snapshot|name                    save the session as a new snapshot file
--   range|first                      the export starts at sample `first` of the timeline, not at the
--                                    session's start (it still ends at the session's end)
--   export|name                      export the master bus to <outdir>/<name>.wav; one export a
--                                    run: Ardour 7.3's export damages the heap, a second one crashes
-- Prints "BUFFER\t<samples>": the engine's buffer size the session runs at (DAW_BUFFER_SIZE).
-- usage: render_plan.lua <dir> <name> <outdir> <planfile>
dofile(os.getenv("DAW_LUA") .. "/common.lua")
local DIR, NAME, OUTDIR, PLAN = arg[1], arg[2], arg[3], arg[4]
D.start_backend()
local s = load_session(DIR, NAME)
assert(s, "load_session failed")
local rate = s:nominal_sample_rate()
print(string.format("BUFFER\t%d", s:get_block_size()))
local first -- of the export's range; nil: the session's start

local function split(text, sep)
  local out = {}
  for field in (text .. sep):gmatch("(.-)" .. sep:gsub("%p", "%%%0")) do out[#out + 1] = field end
  return out
end

local function control(f)
  local proc = D.plug(s, f[2], tonumber(f[3]))
  local idx = D.pindex(proc, f[4])
  local ac = proc:to_insert():to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, idx), false)
  assert(not ac:isnil(), "no automation control for " .. f[4])
  return proc, idx, ac
end

-- before an export or a save: the plug-ins' smoothed controls reach their targets, and linked
-- instances receive their controller's new values
local settle = 300000

for line in io.lines(PLAN) do
  local f = split(line, "|")
  local op = f[1]
  if op == "" or op:sub(1, 1) == "#" then
    -- nothing
  elseif op == "set" then
    D.set(D.plug(s, f[2], tonumber(f[3])), f[4], tonumber(f[5]))
  elseif op == "only" then
    local keep = {}
    for _, n in ipairs(split(f[2], ",")) do keep[n] = true end
    for _, r in ipairs(D.user_routes(s)) do
      r:mute_control():set_value(keep[r:name()] and 0 or 1, PBD.GroupControlDisposition.NoGroup)
    end
  elseif op == "bypass" then
    D.plug(s, f[2], tonumber(f[3])):to_insert():enable(f[4] ~= "1")
  elseif op == "automate" then
    local proc, idx, ac = control(f)
    local al, cl = ARDOUR.LuaAPI.plugin_automation(proc, idx)
    assert(not al:isnil(), "no automation list for " .. f[4])
    cl:clear_list()
    for _, point in ipairs(split(f[5], ",")) do
      local t, v = point:match("^([%d.]+)=([%d.]+)$")
      cl:add(Temporal.timepos_t(math.floor(tonumber(t) * rate + 0.5)), tonumber(v), false, false)
    end
    ac:set_automation_state(ARDOUR.AutoState.Play)
  elseif op == "idle" then
    ARDOUR.LuaAPI.usleep(math.floor(tonumber(f[2]) * 1000))
  elseif op == "dump" then
    D.dump(s, f[2])
  elseif op == "save" then
    -- a linked instance saves the values its controller last published, at its next block
    ARDOUR.LuaAPI.usleep(settle)
    D.save(s)
  elseif op == "snapshot" then
    ARDOUR.LuaAPI.usleep(settle)
    D.save(s, f[2])
  elseif op == "range" then
    first = tonumber(f[2])
  elseif op == "export" then
    ARDOUR.LuaAPI.usleep(settle)
    local ok = D.export(s, OUTDIR, f[2], first)
    print(string.format("EXPORTED\t%s\t%s", f[2], ok and "ok" or "failed"))
    assert(ok, "export failed")
  else
    error("unknown plan command " .. op)
  end
  D.flush()
end
print("PLAN DONE")
D.leave()
