-- Helpers shared by the DAW test scripts, run inside Ardour 7's Lua session tool (luasession).
-- The tests start the tool with DAW_LUA pointing at this folder.
D = {}
D.PLUG = "Tormel Calvane"

-- The "None (Dummy)" backend: no sound card; exports run in freewheel, faster than real time.
-- DAW_BUFFER_SIZE (samples), when set, is the engine's buffer size: Ardour runs its process cycles,
-- and prepares the plug-ins, at that size, as a user's audio setup would. It must be set before the
-- session loads, which starts the engine.
function D.start_backend()
  ARDOUR.config():set_hide_dummy_backend(false) -- release builds hide it
  local be = AudioEngine:set_backend("None (Dummy)", "", "")
  assert(be and AudioEngine:current_backend_name() == "Dummy", "no Dummy backend")
  AudioEngine:set_device_name("Silence")
  local size = os.getenv("DAW_BUFFER_SIZE")
  if size and size ~= "" then
    assert(be:set_buffer_size(tonumber(size)) == 0, "the Dummy backend refused a buffer size of " .. size)
  end
  return be
end

function D.flush() io.stdout:flush() end

function D.chan(cc) return string.format("%d audio/%d midi", cc:n_audio(), cc:n_midi()) end

function D.find_vst3(name)
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.type == ARDOUR.PluginType.VST3 and p.name == name then return p end
  end
  return nil
end

function D.route(s, name)
  local r = s:route_by_name(name)
  assert(not r:isnil(), "no route " .. name)
  return r
end

function D.plug(s, route_name, number)
  local proc = D.route(s, route_name):nth_plugin(number - 1)
  assert(not proc:isnil(), "no plug-in #" .. number .. " on " .. route_name)
  return proc
end

-- Ardour's parameter index of a plug-in control, by its label ("Feel", "Suite on", "Bypass")
function D.pindex(proc, label)
  local p = proc:to_insert():plugin(0)
  for i = 0, p:parameter_count() - 1 do
    if p:parameter_label(i) == label then return i end
  end
  error("no parameter " .. label)
end

-- Ardour's value of a VST3 control is the normalised value, 0..1
function D.set(proc, label, value)
  local i = D.pindex(proc, label)
  assert(ARDOUR.LuaAPI.set_processor_param(proc, i, value), "could not set " .. label)
end

function D.new_plug(s, route, pos)
  local proc = ARDOUR.LuaAPI.new_plugin(s, D.PLUG, ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "instantiation failed")
  assert(route:add_processor_by_index(proc, pos, nil, true) == 0, "add_processor failed")
  return proc
end

function D.user_routes(s)
  local list = {}
  for r in s:get_routes():iter() do
    if not r:is_master() and not r:is_monitor() and not r:is_auditioner() then list[#list + 1] = r end
  end
  return list
end

-- One line per plug-in insert: route, position, I/O, latency, and every input control as
-- label=value, separated by ";".
function D.dump(s, tag)
  for _, r in ipairs(D.user_routes(s)) do
    local i = 0
    while true do
      local proc = r:nth_plugin(i)
      if proc:isnil() then break end
      local pi = proc:to_insert()
      local p = pi:plugin(0)
      local vals = {}
      for k = 0, p:parameter_count() - 1 do
        if p:parameter_is_control(k) and p:parameter_is_input(k) then
          vals[#vals + 1] = string.format("%s=%.9g", p:parameter_label(k), ARDOUR.LuaAPI.get_processor_param(proc, k))
        end
      end
      print(string.format("%s\t%s\t%d\t%s\tin=%s out=%s latency=%d\t%s", tag, r:name(), i + 1, proc:name(),
        D.chan(pi:input_streams()), D.chan(pi:output_streams()), pi:signal_latency(), table.concat(vals, ";")))
      i = i + 1
    end
  end
  D.flush()
end

-- Exports the session range through the master bus as a float WAV at the session rate; from sample
-- `first` (optional) to the session's end instead, as a range bounce from the middle of a song.
function D.export(s, folder, name, first)
  local ex = s:simple_export()
  ex:set_name(name)
  assert(ex:set_preset("7d0c1e2a-4b8f-4e7a-9a51-0f3c2d9e1a02"), "export preset not found (ARDOUR_EXPORT_FORMATS_PATH?)")
  ex:set_folder(folder)
  if first then
    assert(first < s:current_end_sample(), "the range starts after the session's end")
    ex:set_range(first, s:current_end_sample())
  end
  return ex:run_export()
end

function D.save(s, snapshot)
  -- save_state (name, pending, switch_to_snapshot, template_only, for_archive, only_used_assets)
  s:save_state(snapshot or "", false, false, false, false, false)
end

-- Leaves without closing the session (saved by now): Ardour 7.3's close crashes after an export.
-- The engine is stopped first, else its threads still run while the process exit tears down the
-- globals they use (a crash in about one exit of five).
function D.leave()
  D.flush()
  AudioEngine:stop(false)
  os.exit(0)
end

return D
