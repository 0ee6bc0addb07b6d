-- Drives DUVANT through Ardour's engine on the dummy backend: parameters, audio, latency, bypass,
-- side-chain, save and reload, removal. Usage: ardour7-lua ardour-session.lua <session folder>
io.stdout:setvbuf("no")

local dir = assert(arg[1], "usage: ardour7-lua ardour-session.lua <session folder>")
local sessionName = "duvant"
local failures = 0

local function check(ok, what)
    print((ok and "ok   " or "FAIL ") .. what)
    if not ok then failures = failures + 1 end
end

-- Ardour keeps control values as float.
local function near(a, b) return math.abs(a - b) <= 1e-6 * math.max(1, math.abs(b)) end

-- Waits in processed audio, not wall time: a loaded machine may run the dummy backend slowly.
local function cycles(n)
    assert(ARDOUR.LuaAPI.wait_for_process_callback(n, 5000), "the engine stopped processing")
end

local function run(seconds)
    local target = AudioEngine:processed_samples() + seconds * Session:sample_rate()
    repeat cycles(1) until AudioEngine:processed_samples() >= target
end

-- Latency reaches Ardour through the plug-in's restart request, a few blocks after the change.
local function waitForLatency(proc, expected)
    local target = AudioEngine:processed_samples() + Session:sample_rate()
    while proc:signal_latency() ~= expected do
        if AudioEngine:processed_samples() >= target then return false end
        cycles(1)
    end
    return true
end

-- Peak level after the track's fader, in dBFS, once the compressor has settled. The meter's
-- running peak falls slowly, so the held maximum is restarted first.
local function level(track)
    run(0.3)
    local m = track:peak_meter()
    m:reset_max()
    run(0.15)
    return math.max(m:meter_level(0, ARDOUR.MeterType.MeterMaxPeak),
                    m:meter_level(m:input_streams():n_audio() - 1, ARDOUR.MeterType.MeterMaxPeak))
end

local function newTrack(channels, name)
    local list = Session:new_audio_track(channels, channels, nil, 1, name,
                                         ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    assert(list:size() == 1, "could not add track " .. name)
    return list:front()
end

-- Noise at -6 dBFS from Ardour's own generator, so real audio reaches the plug-in.
local function addNoise(track)
    local noise = ARDOUR.LuaAPI.new_luaproc(Session, "ACE Noise")
    assert(not noise:isnil(), "Ardour's noise generator is missing")
    ARDOUR.LuaAPI.set_processor_param(noise, 0, -6)
    assert(track:add_processor_by_index(noise, 0, nil, true) == 0)
end

local function addDuvant(track)
    local proc = ARDOUR.LuaAPI.new_plugin(Session, "DUVANT", ARDOUR.PluginType.VST3, "")
    assert(not proc:isnil(), "Ardour does not know DUVANT: was the VST3 scan run first?")
    check(track:add_processor_by_index(proc, 1, nil, true) == 0, "DUVANT inserted on " .. track:name())
    return proc
end

local function findDuvant(track)
    for i = 0, 8 do
        local proc = track:nth_plugin(i)
        if proc:isnil() then break end
        if proc:display_name() == "DUVANT" then return proc end
    end
    return nil
end

-- What Ardour shows of the VST3 parameter list: its bypass first, then ids 0..26.
-- {title, lower, upper, default, toggled}
local kParams = {
    {"Bypass", 0, 1, 0, true},
    {"Threshold Int", -20, 10, 10, false}, {"Threshold Int/Ext", -20, 10, 10, false},
    {"Ratio Int", 1, 20, 4, false}, {"Ratio Int/Ext", 1, 20, 4, false},
    {"Attack Int", 0.1, 50, 10, false}, {"Attack Int/Ext", 0.1, 50, 10, false},
    {"Release Int", 0.05, 2, 0.1, false}, {"Release Int/Ext", 0.05, 2, 0.1, false},
    {"Make-Up Int", -15, 15, 0, false}, {"Make-Up Int/Ext", -15, 15, 0, false},
    {"Input Int", -15, 15, 0, false}, {"Input Int/Ext", -15, 15, 0, false},
    {"Mix Int", 0, 100, 100, false}, {"Mix Int/Ext", 0, 100, 100, false},
    {"Power", 0, 1, 1, true}, {"External Sidechain", 0, 1, 0, true},
    {"VCA Internal", 0, 1, 0, true}, {"FET Internal", 0, 1, 0, true}, {"Opto Internal", 0, 1, 0, true},
    {"VCA Int/Ext", 0, 1, 0, true}, {"FET Int/Ext", 0, 1, 0, true}, {"Opto Int/Ext", 0, 1, 0, true},
    {"HPF Int", 20, 750, 20, false}, {"HPF Int/Ext", 20, 750, 20, false},
    {"Oversampling", 0, 1, 0, true},
    -- The two meter slots: read-only and hidden, so Ardour lists them as hidden outputs.
    {"hidden", 0, 1, 0, true, output = true}, {"hidden", 0, 1, 0, true, output = true},
}

-- Ardour addresses a plug-in's controls by their position among its control inputs.
local control = {}
for n, p in ipairs(kParams) do
    if not p.output then control[p[1]] = n - 1 end
end

local function get(proc, title) return ARDOUR.LuaAPI.get_processor_param(proc, control[title], true) end
local function set(proc, title, value)
    assert(ARDOUR.LuaAPI.set_processor_param(proc, control[title], value), "could not set " .. title)
end

local function checkParameterList(proc)
    local plug = proc:to_insert():plugin(0)
    check(plug:parameter_count() == #kParams,
          "Ardour lists " .. plug:parameter_count() .. " parameters, expected " .. #kParams)
    for i = 0, math.min(plug:parameter_count(), #kParams) - 1 do
        local want = kParams[i + 1]
        local _, ref = plug:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
        local d = ref[2]
        local ok = plug:parameter_is_control(i) and plug:parameter_is_input(i) == not want.output
            and plug:parameter_label(i) == want[1] and near(d.lower, want[2]) and near(d.upper, want[3])
            and near(d.normal, want[4]) and d.toggled == want[5]
            and near(ARDOUR.LuaAPI.get_processor_param(proc, i, true), want[4])
        check(ok, string.format("parameter %d %q: range %g..%g, default %g, toggled %s, value %g", i,
                                plug:parameter_label(i), d.lower, d.upper, d.normal, tostring(d.toggled),
                                ARDOUR.LuaAPI.get_processor_param(proc, i, true)))
    end
end

local function snapshot(proc)
    local values = {}
    for n = 0, #kParams - 1 do values[n] = ARDOUR.LuaAPI.get_processor_param(proc, n, true) end
    return values
end

-- Lua must hold no Ardour object of a session when it closes: Ardour tears down a side-chain that
-- the garbage collector frees after its track is gone, and crashes.
local function closeSession()
    collectgarbage()
    collectgarbage()
    close_session()
end

-- Save (getState), close, and load again with Ardour's own copy of the values removed, so only
-- the plug-in's state can bring them back (setState).
local function stripSavedValues()
    local file = ARDOUR.LuaAPI.build_filename(dir, sessionName .. ".ardour")
    local f = assert(io.open(file, "r"))
    local xml = f:read("a")
    f:close()
    local ports, values
    xml, ports = xml:gsub("\n%s*<Port id=\"%d+\" value=\"[^\"]*\"/>", "")
    xml, values = xml:gsub("(<Controllable name=\"[^\"]*\" id=\"%d+\" flags=\"[^\"]*\") value=\"[^\"]*\"( parameter=)", "%1%2")
    check(ports > 0 and values > 0, string.format("removed %d saved ports and %d control values", ports, values))
    f = assert(io.open(file, "w"))
    f:write(xml)
    f:close()
end

-- The first session: tracks, parameters, audio, latency, bypass, side-chain; saved at the end.
local function firstSession()
    -- A stereo track: noise, then DUVANT.
    local stereo = newTrack(2, "Stereo")
    addNoise(stereo)
    local duvant = addDuvant(stereo)
    local insert = duvant:to_insert()
    local plug = insert:plugin(0)
    check(plug:unique_id() == "0DE7AEF2DE004E4F5A706B7744565431" and plug:get_info().creator == "Zephirokantwell",
          "class " .. plug:unique_id() .. " by " .. plug:get_info().creator)
    check(insert:input_streams():n_audio() == 2 and insert:output_streams():n_audio() == 2,
          "stereo in, stereo out")
    checkParameterList(duvant)

    local dry = level(stereo)
    check(math.abs(dry + 6) < 1, string.format("default settings pass the noise: %.2f dBFS", dry))
    check(duvant:signal_latency() == 0, "latency 0 at first")

    set(duvant, "VCA Internal", 1)
    set(duvant, "Threshold Int", -20)
    set(duvant, "Ratio Int", 20)
    local compressed = level(stereo)
    check(compressed < dry - 3, string.format("VCA Internal at -20 dB, 20:1 compresses: %.2f dBFS", compressed))

    -- Latency changes and bypass happen while the transport rolls, as in a playing session.
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    cycles(10)
    check(Session:transport_rolling(), "transport rolling")
    set(duvant, "Oversampling", 1)
    check(waitForLatency(duvant, 64), "Oversampling on: Ardour reports latency " .. duvant:signal_latency())
    check(stereo:signal_latency() == 64, "the track's latency follows: " .. stereo:signal_latency())

    -- Ardour's own bypass drives the plug-in's bypass parameter; the latency must stay.
    insert:enable(false)
    local bypassed = level(stereo)
    check(get(duvant, "Bypass") == 1 and duvant:active(), "Ardour's bypass sets Bypass, the insert stays active")
    check(math.abs(bypassed - dry) < 1, string.format("bypassed: %.2f dBFS", bypassed))
    check(duvant:signal_latency() == 64, "bypassed latency " .. duvant:signal_latency())
    insert:enable(true)
    check(get(duvant, "Bypass") == 0, "un-bypassed")
    local rolled = level(stereo)
    check(Session:transport_rolling() and rolled < dry - 3,
          string.format("rolled to sample %d, compressing: %.2f dBFS", Session:transport_sample(), rolled))
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    cycles(10)
    check(not Session:transport_rolling(), "transport stopped")

    set(duvant, "Power", 0)
    check(waitForLatency(duvant, 0), "Power off: latency " .. duvant:signal_latency())
    local wire = level(stereo)
    check(math.abs(wire - dry) < 1, string.format("Power off passes the noise: %.2f dBFS", wire))
    set(duvant, "Power", 1)
    check(waitForLatency(duvant, 64), "Power on: latency " .. duvant:signal_latency())

    -- Ardour switches the insert off and on again (processing and activation), and a new engine
    -- block size prepares the plug-in again.
    duvant:deactivate()
    local off = level(stereo)
    check(not duvant:active() and math.abs(off - dry) < 1, string.format("deactivated, Ardour passes the noise: %.2f dBFS", off))
    duvant:activate()
    local on = level(stereo)
    check(duvant:active() and on < dry - 3 and waitForLatency(duvant, 64),
          string.format("activated again: %.2f dBFS, latency %d", on, duvant:signal_latency()))
    check(AudioEngine:set_buffer_size(256) == 0, "engine block size 256")
    local small = level(stereo)
    check(small < dry - 3 and waitForLatency(duvant, 64),
          string.format("blocks of 256: %.2f dBFS, latency %d", small, duvant:signal_latency()))

    -- The side-chain bus: Ardour adds an input that nothing feeds, so an external key is silence.
    -- Only the Int/Ext unit compresses here.
    check(stereo:add_sidechain(duvant) and insert:has_sidechain(), "side-chain input added")
    set(duvant, "VCA Internal", 0)
    set(duvant, "VCA Int/Ext", 1)
    set(duvant, "Threshold Int/Ext", -20)
    set(duvant, "Ratio Int/Ext", 20)
    local internalKey = level(stereo)
    set(duvant, "External Sidechain", 1)
    local silentKey = level(stereo)
    check(internalKey < dry - 3 and math.abs(silentKey - dry) < 1,
          string.format("Int/Ext keyed from its input compresses (%.2f dBFS), from the silent side-chain not (%.2f dBFS)",
                        internalKey, silentKey))
    set(duvant, "External Sidechain", 0)

    -- A mono track: Ardour picks its own channel configuration from the buses.
    local mono = newTrack(1, "Mono")
    addNoise(mono)
    addDuvant(mono)
    local monoLevel = level(mono)
    check(math.abs(monoLevel + 6) < 1.5, string.format("mono track passes the noise: %.2f dBFS", monoLevel))

    local before = snapshot(duvant)
    check(Session:save_state("", false, false, false, false, false) == 0, "session saved")
    return before, internalKey
end

-- The reloaded session: values, latency and sound come back; then DUVANT is removed.
local function reloadedSession(before, internalKey)
    local stereo = assert(Session:route_by_name("Stereo"), "the stereo track is gone")
    local duvant = findDuvant(stereo)
    assert(duvant, "DUVANT is gone from the stereo track")
    local after = snapshot(duvant)
    local same = true
    for n = 0, #kParams - 1 do
        if not near(after[n], before[n]) then
            same = false
            print(string.format("     control %d: saved %g, loaded %g", n, before[n], after[n]))
        end
    end
    check(same, "all " .. #kParams .. " values came back from the plug-in's state")
    check(duvant:to_insert():has_sidechain(), "side-chain input restored")
    check(waitForLatency(duvant, 64), "reloaded with Oversampling on: latency " .. duvant:signal_latency())
    check(findDuvant(Session:route_by_name("Mono")) ~= nil, "mono track's DUVANT restored")
    local reloaded = level(stereo)
    check(math.abs(reloaded - internalKey) < 1.5, string.format("reloaded, it compresses as before: %.2f dBFS", reloaded))

    check(stereo:remove_processor(duvant, nil, true) == 0 and findDuvant(stereo) == nil, "DUVANT removed")
    duvant = nil
    collectgarbage()
    run(0.2)
    check(stereo:signal_latency() == 0, "track latency after removal " .. stereo:signal_latency())
end

AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(dir, sessionName, 48000), "could not create the session")
print("session at " .. Session:path() .. ", " .. Session:sample_rate() .. " Hz")

local before, internalKey = firstSession()
closeSession()
stripSavedValues()
assert(load_session(dir, sessionName), "could not load the session again")
reloadedSession(before, internalKey)
closeSession()
-- A normal end, so Ardour's own shutdown unloads the module too; an error exits with 1.
if failures > 0 then error(failures .. " checks failed", 0) end
print("all checks passed")
