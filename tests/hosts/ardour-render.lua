-- Renders the staged input through DUVANT in Ardour (an export of a track) and through the offline
-- host under the conditions Ardour creates, and compares the two sample for sample.
-- Usage: ardour7-lua ardour-render.lua <folder> <setting> <duvant_host> <DUVANT.vst3>
-- <folder> holds the staged input, in.wav (stereo float32); <folder>/<setting>/verdict receives
-- one line: "pass ...", "retry <Ardour's failure>" or "fail <the first differing sample>".
io.stdout:setvbuf("no")

local folder, settingName, hostTool, bundle = arg[1], arg[2], arg[3], arg[4]
assert(bundle, "usage: ardour7-lua ardour-render.lua <folder> <setting> <duvant_host> <DUVANT.vst3>")
local out = folder .. "/" .. settingName

-- How the plug-in maps plain values to normalised ones (id: title, min, max, curve exponent).
local kMapping = {
    [0] = {"Threshold Int", -20, 10}, {"Threshold Int/Ext", -20, 10},
    {"Ratio Int", 1, 20, 1.5}, {"Ratio Int/Ext", 1, 20, 1.5},
    {"Attack Int", 0.1, 50, 1.5}, {"Attack Int/Ext", 0.1, 50, 1.5},
    {"Release Int", 0.05, 2, 1.75}, {"Release Int/Ext", 0.05, 2, 1.75},
    {"Make-Up Int", -15, 15}, {"Make-Up Int/Ext", -15, 15},
    {"Input Int", -15, 15}, {"Input Int/Ext", -15, 15},
    {"Mix Int", 0, 100}, {"Mix Int/Ext", 0, 100},
    {"Power", 0, 1}, {"External Sidechain", 0, 1},
    {"VCA Internal", 0, 1}, {"FET Internal", 0, 1}, {"Opto Internal", 0, 1},
    {"VCA Int/Ext", 0, 1}, {"FET Int/Ext", 0, 1}, {"Opto Int/Ext", 0, 1},
    {"HPF Int", 20, 750, 2}, {"HPF Int/Ext", 20, 750, 2},
    {"Oversampling", 0, 1},
}

-- The settings rendered, each in its own Ardour session: plain values as a user types them.
local kSettings = {
    compress = {latency = 0, values = {
        {"VCA Internal", 1}, {"Threshold Int", -12}, {"Ratio Int", 8}, {"Attack Int", 5},
        {"Release Int", 0.2}, {"Make-Up Int", 3}}},
    -- The key is the input rotated by a quarter second: its bursts fall where the input is quiet.
    ["oversampled-sidechain"] = {latency = 64, sidechain = true, values = {
        {"Oversampling", 1}, {"External Sidechain", 1}, {"FET Internal", 1}, {"Threshold Int", -6},
        {"VCA Int/Ext", 1}, {"Opto Int/Ext", 1}, {"Threshold Int/Ext", -15}, {"Ratio Int/Ext", 6},
        {"HPF Int/Ext", 120}, {"Mix Int/Ext", 80}}},
}
local setting = assert(kSettings[settingName], "unknown setting " .. settingName)

local function verdict(line)
    local f = assert(io.open(out .. "/verdict", "w"))
    f:write(line, "\n")
    f:close()
    print(line)
end

local function shellQuote(s) return "'" .. s:gsub("'", "'\\''") .. "'" end

local function f32(x) return (string.unpack("<f", string.pack("<f", x))) end

-- WAV files: float32 only, interleaved.
local function chunks(bytes, path)
    assert(bytes:sub(1, 4) == "RIFF" and bytes:sub(9, 12) == "WAVE", path .. " is not a WAV file")
    local found, pos = {}, 13
    while pos + 8 <= #bytes do
        local size = string.unpack("<I4", bytes, pos + 4)
        found[bytes:sub(pos, pos + 3)] = {offset = pos + 8, size = size}
        pos = pos + 8 + size + size % 2
    end
    assert(found["fmt "] and found.data, path .. " lacks a format or data chunk")
    return found
end

local function readWav(path)
    local f = assert(io.open(path, "rb"))
    local bytes = f:read("a")
    f:close()
    local c = chunks(bytes, path)
    local tag, channels, rate, _, _, bits = string.unpack("<I2I2I4I4I2I2", bytes, c["fmt "].offset)
    assert((tag == 3 or tag == 0xFFFE) and bits == 32, path .. " is not float32")
    return {channels = channels, rate = rate, frames = c.data.size // (4 * channels),
            raw = bytes:sub(c.data.offset, c.data.offset + c.data.size - 1)}
end

local function sample(wav, frame, channel)  -- 0-based
    return (string.unpack("<f", wav.raw, 4 * (frame * wav.channels + channel) + 1))
end

local function channelData(wav, channel)
    local data = {}
    for i = 0, wav.frames - 1 do data[i + 1] = sample(wav, i, channel) end
    return data
end

local function writeWav(path, rate, data)
    local parts = {}
    for i = 1, #data[1] do
        for c = 1, #data do parts[#parts + 1] = string.pack("<f", data[c][i]) end
    end
    local body = table.concat(parts)
    local f = assert(io.open(path, "wb"))
    f:write("RIFF", string.pack("<I4", 36 + #body), "WAVE",
            "fmt ", string.pack("<I4I2I2I4I4I2I2", 16, 3, #data, rate, rate * 4 * #data, 4 * #data, 32),
            "data", string.pack("<I4", #body), body)
    f:close()
end

-- Replaces the samples of a mono float32 file Ardour wrote, in place.
local function overwriteSamples(path, data)
    local f = assert(io.open(path, "r+b"))
    local c = chunks(f:read("a"), path)
    assert(c.data.size == 4 * #data, path .. " has the wrong length")
    local parts = {}
    for i = 1, #data do parts[i] = string.pack("<f", data[i]) end
    f:seek("set", c.data.offset - 1)
    f:write(table.concat(parts))
    f:close()
end

-- Stage the signals: the input, and for the side-chain the key Ardour plays and the key as it
-- reaches the plug-in. Ardour 7 delivers the side-chain late by the plug-in's own latency.
os.execute("rm -rf " .. shellQuote(out) .. " && mkdir -p " .. shellQuote(out .. "/export"))
local input = readWav(folder .. "/in.wav")
assert(input.channels == 2, "in.wav must be stereo")
local inData = {channelData(input, 0), channelData(input, 1)}
local keyData, keyAtPlugin = {}, {}
if setting.sidechain then
    local offset = input.rate // 4
    for c = 1, 2 do
        keyData[c], keyAtPlugin[c] = {}, {}
        for i = 1, input.frames do
            keyData[c][i] = inData[c][(i - 1 + offset) % input.frames + 1]
            keyAtPlugin[c][i] = i > setting.latency and keyData[c][i - setting.latency] or 0
        end
    end
    writeWav(out .. "/key.wav", input.rate, keyData)
    writeWav(out .. "/key-at-plugin.wav", input.rate, keyAtPlugin)
end

-- A float32 export preset; Ardour finds presets in its configuration folder.
local kPresetId = "6f1c2b9e-4d0a-4e57-9b3c-0d5e1a7f2c48"
local presetDir = ARDOUR.LuaAPI.build_filename(ARDOUR.user_config_directory(-1), "export")
os.execute("mkdir -p " .. shellQuote(presetDir))
local preset = assert(io.open(presetDir .. "/duvant-float32.preset", "w"))
preset:write([[<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="]] .. kPresetId .. [[" name="DUVANT check, float32">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path="/tmp"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
]])
preset:close()

-- Waits in processed audio, not wall time: a loaded machine may run the dummy backend slowly.
local function waitFor(condition, seconds)
    local target = AudioEngine:processed_samples() + seconds * Session:sample_rate()
    while not condition() do
        if AudioEngine:processed_samples() >= target then return false end
        assert(ARDOUR.LuaAPI.wait_for_process_callback(1, 5000), "the engine stopped processing")
    end
    return true
end

-- A stereo track that plays `data` from the session start, straight to its outputs: no fades,
-- no panner, no physical input. Lua cannot import a file, so Ardour bounces silence into a new
-- region and the staged samples replace it on disk before the region is placed.
local function newTrack(name, data)
    local track = Session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true):front()
    track:input():disconnect_all(nil)
    track:panner_shell():set_bypassed(true)
    local region = track:bounce_range(0, #data[1], ARDOUR.InterThreadInfo(), track:main_outs(), false, name)
    assert(not region:isnil() and region:to_audioregion():n_channels() == 2, "could not bounce " .. name)
    for c = 0, 1 do overwriteSamples(region:source(c):to_filesource():path(), data[c + 1]) end
    region:to_audioregion():set_fade_in_active(false)
    region:to_audioregion():set_fade_out_active(false)
    track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
    return track
end

-- Ardour hands a VST3 plug-in normalised values as float32.
local function normalized(id, plain)
    local m = kMapping[id]
    local v = math.min(math.max(f32(plain), m[2]), m[3])
    local n = (v - m[2]) / (m[3] - m[2])
    if m[4] then n = n ^ (1.0 / m[4]) end
    return f32(n)
end

local function idOf(title)
    for id = 0, #kMapping do
        if kMapping[id][1] == title then return id end
    end
    error("no parameter " .. title)
end


-- The offline host: the float32 normalised values, the same block size and the silence Ardour
-- runs before an export (its export pre-roll and then the latency pre-roll).
local function renderOffline(hostArgs, prerollFrames, blockSize)
    local cmd = {shellQuote(hostTool), shellQuote(bundle), "--in", shellQuote(folder .. "/in.wav"),
                 "--out", shellQuote(out .. "/offline.wav"), "--block", blockSize,
                 "--pre-roll-silence", prerollFrames}
    if setting.sidechain then
        cmd[#cmd + 1] = "--sidechain " .. shellQuote(out .. "/key-at-plugin.wav")
    end
    for _, a in ipairs(hostArgs) do cmd[#cmd + 1] = a end
    local line = table.concat(cmd, " ")
    print(line)
    assert(os.execute(line .. " > " .. shellQuote(out .. "/offline.log")), "the offline host failed")
    return readWav(out .. "/offline.wav")
end

local function findExport()
    local ls = io.popen("ls " .. shellQuote(out .. "/export"))
    local name = ls:read("l")
    ls:close()
    return name and readWav(out .. "/export/" .. name) or nil
end

-- Normalised correlation of the export, delayed by lag frames, with the offline render.
local function correlation(a, b, lag)
    local ab, aa, bb = 0.0, 0.0, 0.0
    for c = 0, 1 do
        for i = math.max(0, -lag), math.min(b.frames, a.frames - lag) - 1 do
            local x, y = sample(a, i + lag, c), sample(b, i, c)
            ab, aa, bb = ab + x * y, aa + x * x, bb + y * y
        end
    end
    return aa > 0 and bb > 0 and ab / math.sqrt(aa * bb) or 0
end

local function peak(wav)
    local p = 0
    for i = 0, wav.frames * wav.channels - 1 do
        p = math.max(p, math.abs((string.unpack("<f", wav.raw, 4 * i + 1))))
    end
    return p
end

-- float32 steps between two values of the same sign.
local function steps(x, y)
    local a, b = string.unpack("<i4", string.pack("<f", x)), string.unpack("<i4", string.pack("<f", y))
    return math.abs(a - b)
end

local function compare(hostArgs, prerollFrames, blockSize)
    local offline = renderOffline(hostArgs, prerollFrames, blockSize)
    local ardour = findExport()
    if not ardour then return verdict("retry Ardour wrote no export file") end
    if ardour.channels ~= 2 or ardour.frames ~= offline.frames then
        return verdict(string.format("fail Ardour exported %d channels, %d frames; the offline host %d, %d",
                                     ardour.channels, ardour.frames, offline.channels, offline.frames))
    end
    local reference = peak(offline)
    if ardour.raw == offline.raw then
        return verdict(string.format("pass %d frames bit for bit (peak %.3f, pre-roll %d frames, block %d)",
                                     offline.frames, reference, prerollFrames, blockSize))
    end
    -- Ardour's own failures: an export of silence, or the whole render shifted by the latency
    -- Ardour failed to compensate.
    if peak(ardour) < 1e-9 and reference > 1e-3 then
        return verdict("retry Ardour exported silence")
    end
    if setting.latency > 0 then
        local aligned = correlation(ardour, offline, 0)
        for _, lag in ipairs({setting.latency, -setting.latency}) do
            local shifted = correlation(ardour, offline, lag)
            if shifted > 0.9 and shifted > aligned then
                return verdict(string.format("retry Ardour's export is shifted by %d frames (correlation %.4f, aligned %.4f)",
                                             lag, shifted, aligned))
            end
        end
    end
    for i = 0, offline.frames - 1 do
        for c = 0, 1 do
            local x, y = sample(ardour, i, c), sample(offline, i, c)
            if string.pack("<f", x) ~= string.pack("<f", y) then
                return verdict(string.format("fail first differing sample: frame %d channel %d, Ardour %.9g, offline host %.9g (%d float32 steps)",
                                             i, c, x, y, steps(x, y)))
            end
        end
    end
end

AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(out .. "/session", "render", input.rate), "could not create the session")
Session:master_out():panner_shell():set_bypassed(true)

local main = newTrack("Main", inData)
local key = setting.sidechain and newTrack("Key", keyData) or nil
local duvant = ARDOUR.LuaAPI.new_plugin(Session, "DUVANT", ARDOUR.PluginType.VST3, "")
assert(not duvant:isnil(), "Ardour does not know DUVANT: was the VST3 scan run first?")
assert(main:add_processor_by_index(duvant, 0, nil, true) == 0, "could not insert DUVANT")
if key then
    -- The key track feeds the plug-in's side-chain bus instead of the master bus.
    assert(main:add_sidechain(duvant), "could not add the side-chain input")
    local sidechain = duvant:to_insert():sidechain_input()
    key:output():disconnect_all(nil)
    for c = 0, 1 do
        assert(key:output():connect(key:output():audio(c), sidechain:audio(c):name(), nil) == 0,
               "could not connect the key to the side-chain")
    end
end

local hostArgs = {}
for _, v in ipairs(setting.values) do
    local id = idOf(v[1])
    assert(ARDOUR.LuaAPI.set_processor_param(duvant, id + 1, v[2]), "could not set " .. v[1])
    hostArgs[#hostArgs + 1] = string.format("--set-normalized %s", shellQuote(string.format("%d=%.17g", id, normalized(id, v[2]))))
end

local function settled()
    return duvant:signal_latency() == setting.latency and main:signal_latency() == setting.latency
end
-- Ardour 7.3 sometimes corrupts its heap around a Lua export (with no plug-in loaded too), and
-- may crash any time after it: the verdict is written before the session closes, and the export
-- object stays referenced until then.
local export = nil
if not waitFor(settled, 5) then
    verdict(string.format("retry Ardour's latency did not settle: plug-in %d, track %d, expected %d",
                          duvant:signal_latency(), main:signal_latency(), setting.latency))
else
    export = Session:simple_export()
    export:set_folder(out .. "/export")
    export:set_name("ardour")
    export:set_range(0, input.frames)
    assert(export:set_preset(kPresetId), "Ardour did not find the float32 export preset")
    assert(export:run_export(), "Ardour's export failed")
    -- Ardour runs its export pre-roll (export-preroll seconds) and then the latency pre-roll.
    local prerollFrames = math.floor(ARDOUR.config():get_export_preroll() * Session:nominal_sample_rate())
                          + setting.latency
    local ok, err = pcall(compare, hostArgs, prerollFrames, Session:get_block_size())
    if not ok then verdict("fail " .. tostring(err)) end
end

export, duvant, main, key = nil, nil, nil, nil
collectgarbage()
collectgarbage()
close_session()
