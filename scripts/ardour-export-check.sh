#!/usr/bin/env bash
# Bounces through a real DAW: Debian's Ardour 7 (headless, "None (Dummy)"
# audio backend) with the built plug-in on a track. For each plug-in format
# it makes a session whose track plays a song that is loud from its first
# sample, exports the session three times with the Lua tool (one Ardour
# process, so the plug-in instance plays on between the exports) and three
# times with ardour7-export (a new process each), and checks the exported
# files: they must null against each other and against tarn-render's output
# of the same song, and line up with the input (the song's first sample is
# the export's first sample). The exported files are judged, not Ardour's
# exit codes: Ardour 7.3's Lua tool can crash in its teardown after a
# complete export.
#
#   scripts/ardour-export-check.sh [vst3] [lv2]       (default: both)
#
# Installs Debian's "ardour" package when it is missing (needs root or
# sudo). Not part of CI. Environment: BUILD_DIR (default: build, built by
# scripts/setup.sh), TARN_KEEP=1 keeps the work folder.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$here/${BUILD_DIR:-build}"
formats=("$@")
[ "${#formats[@]}" -gt 0 ] || formats=(vst3 lv2)

fail() { echo "ardour-export-check: $*" >&2; exit 2; }

need_packages=()
command -v ardour7-lua >/dev/null 2>&1 || need_packages+=(ardour)
command -v python3 >/dev/null 2>&1 || need_packages+=(python3)
command -v ffmpeg >/dev/null 2>&1 || need_packages+=(ffmpeg)
if [ "${#need_packages[@]}" -gt 0 ]; then
    echo "installing ${need_packages[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need_packages[@]}"
fi

vst3_bundle="$(find "$build_dir" -type d -name 'Tarn Limiter 2.vst3' -path '*VST3*' | head -n 1)"
lv2_bundle="$(find "$build_dir" -type d -name 'Tarn Limiter 2.lv2' -path '*LV2*' | head -n 1)"
render="$build_dir/tools/tarn-render"
[ -d "$vst3_bundle" ] && [ -d "$lv2_bundle" ] && [ -x "$render" ] || fail "no built plug-in or tarn-render in $build_dir (run scripts/setup.sh)"

work="$(mktemp -d /tmp/tarn-ardour-XXXXXX)"
if [ "${TARN_KEEP:-0}" != 1 ]; then trap 'rm -rf "$work"' EXIT; else echo "work folder: $work"; fi

# Ardour's configuration, plug-in cache and our plug-in's settings stay in
# the work folder; the plug-ins are found there.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$XDG_CONFIG_HOME/ardour7/export"
ln -s "$vst3_bundle" "$HOME/.vst3/"
ln -s "$lv2_bundle" "$HOME/.lv2/"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/Tarn Limiter 2.vst3" \
    || fail "Ardour's VST3 scanner could not scan the plug-in"

# A float WAV export preset (Ardour's "BWAV 32float Export" format), for the
# Lua tool's exports.
preset_id=5e1f0c2a-7d43-4a55-9b0e-3c1d2a7f6b10
cat > "$XDG_CONFIG_HOME/ardour7/export/tarn-float.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset_id" name="Tarn float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF

# The song: tarn-render's demo (bass, chords, drums, clipped to full scale),
# from 100 ms in, where it is loud: it sounds from its first sample. 20 s at
# 48 kHz, 32-bit float.
rate=48000
seconds=20
samples=$((rate * seconds))
(cd "$work" && "$render" --demo demo >/dev/null) || fail "tarn-render --demo failed"
ffmpeg -hide_banner -loglevel error -y -i "$work/demo/demo-input.wav" \
    -af "atrim=start_sample=4800:end_sample=$((4800 + samples))" -c:a pcm_f32le "$work/song.wav"

# What the plug-in should put out: tarn-render with the default settings,
# after as many stopped blocks as Ardour sends before an export.
"$render" --no-progress --bits 32 --pre-roll 94 "$work/song.wav" "$work/expected.wav" >/dev/null

for format in "${formats[@]}"; do
    case "$format" in
        vst3) plugin_type=VST3 ;;
        lv2) plugin_type=LV2 ;;
        *) fail "unknown format '$format' (vst3 or lv2)" ;;
    esac
    session="$work/session-$format"
    name="song"

    # The session: a stereo track with the plug-in, a region made by bouncing
    # the empty track over the song's length (its files are then replaced by
    # the song), and the range, made a session range below.
    cat > "$work/make-$format.lua" <<EOF
AudioEngine:set_backend ("None (Dummy)", "", "")
create_session ("$session", "$name", $rate)
local track = Session:new_audio_track (2, 2, nil, 1, "Song", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
local region = track:bounce_range (0, $samples, ARDOUR.InterThreadInfo (), track:main_outs (), false, "song")
-- The song as it is: no region fades at its ends.
local audio_region = region:to_audioregion ()
audio_region:set_fade_in_active (false)
audio_region:set_fade_out_active (false)
track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false)
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Tarn Limiter 2", ARDOUR.PluginType.$plugin_type, "")
assert (not plugin:isnil (), "the plug-in was not found")
track:add_processor_by_index (plugin, 0, nil, true)
Session:locations ():add_range (Temporal.timepos_t (0), Temporal.timepos_t ($samples))
Session:save_state ("", false, false, false, false, false)
close_session ()
EOF
    ardour7-lua "$work/make-$format.lua" >"$work/make-$format.log" 2>&1 || true
    [ -f "$session/$name.ardour" ] || fail "$format: Ardour made no session (see $work/make-$format.log)"
    sed -i 's/name="range1" \(.*\)flags="IsRangeMarker"/name="session" \1flags="IsSessionRange"/' "$session/$name.ardour"
    grep -q IsSessionRange "$session/$name.ardour" || fail "$format: the session has no range"
    left_file="$(find "$session/interchange" -name 'song%L.wav' | head -n 1)"
    [ -n "$left_file" ] || fail "$format: the bounce made no audio files"
    audio="$(dirname "$left_file")"
    ffmpeg -hide_banner -loglevel error -y -i "$work/song.wav" -filter_complex "channelsplit=channel_layout=stereo[L][R]" \
        -map "[L]" -c:a pcm_f32le "$audio/song%L.wav" -map "[R]" -c:a pcm_f32le "$audio/song%R.wav"

    # Three exports in one Ardour process. (An export object for each, all
    # kept until the session closes: Ardour 7.3 can crash when it frees one,
    # and one object run again writes only a header.)
    cat > "$work/export-$format.lua" <<EOF
AudioEngine:set_backend ("None (Dummy)", "", "")
load_session ("$session", "$name")
local exports = {}
for i = 1, 3 do
  local e = Session:simple_export ()
  exports[i] = e
  os.execute ("mkdir -p '$work/lua-$format-" .. i .. "'")
  e:set_folder ("$work/lua-$format-" .. i)
  e:set_range (0, $samples)
  assert (e:set_preset ("$preset_id"), "no export preset")
  assert (e:check_outputs (), "nothing to export")
  print ("export " .. i .. ": " .. tostring (e:run_export ()))
end
close_session ()
EOF
    ardour7-lua "$work/export-$format.lua" >"$work/export-$format.log" 2>&1 || echo "($format: the Lua tool exited with status $?; the files decide)"

    # Three exports with ardour7-export, each a new process.
    for i in 1 2 3; do
        ardour7-export -b float -o "$work/cli-$format-$i.wav" "$session" "$name" >"$work/cli-$format-$i.log" 2>&1 \
            || echo "($format: ardour7-export $i exited with status $?; the files decide)"
    done
done

# Judge the files.
exports=()
for format in "${formats[@]}"; do
    for i in 1 2 3; do
        exports+=("$format Lua export $i=$work/lua-$format-$i/export.wav")
        exports+=("$format ardour7-export $i=$work/cli-$format-$i.wav")
    done
done

python3 - "$work/song.wav" "$work/expected.wav" "${exports[@]}" <<'EOF'
import array, subprocess, sys, os

def load(path):
    raw = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-"],
                         capture_output=True, check=True).stdout
    samples = array.array("f")
    samples.frombytes(raw)
    return samples[0::2], samples[1::2]

song = load(sys.argv[1])
expected = load(sys.argv[2])
failures = 0

def lag_of(output, reference, start=48000, length=4800, search=2000):
    # The lag (in samples) at which output matches reference best.
    best, best_lag = None, 0
    for lag in range(-search, search + 1, 1):
        s = 0.0
        for i in range(start, start + length, 4):
            s += output[i + lag] * reference[i]
        if best is None or s > best:
            best, best_lag = s, lag
    return best_lag

print("\n%-28s %10s %12s %14s %14s" % ("export", "samples", "vs first", "vs tarn-render", "start energy"))
first = None
for item in sys.argv[3:]:
    label, path = item.split("=", 1)
    if not os.path.exists(path):
        print("%-28s missing: Ardour wrote no file" % label)
        failures += 1
        continue
    left, right = load(path)
    if len(left) == 0:
        print("%-28s empty: Ardour wrote no audio FAIL" % label)
        failures += 1
        continue
    if first is None:
        first = (left, right)
        # Where the export lines up with the input, against where tarn-render's
        # output (latency removed, lined up by construction) does: the same.
        lag, expected_lag = lag_of(left, song[0]), lag_of(expected[0], song[0])
        print("(%s: best match with the input at %d samples, tarn-render's output at %d)" % (label, lag, expected_lag))
        if lag != expected_lag:
            failures += 1
    diff_first = max(max(abs(a - b) for a, b in zip(left, first[0])), max(abs(a - b) for a, b in zip(right, first[1])))
    diff_expected = max(max(abs(a - b) for a, b in zip(left, expected[0])), max(abs(a - b) for a, b in zip(right, expected[1])))
    # Nothing lost at the start: the song's first sample is loud, and so is
    # the export's: its first 64 samples carry the energy of tarn-render's.
    energy = lambda x: sum(v * v for v in x[:64])
    start_ratio = energy(left) / energy(expected[0])
    ok = len(left) == len(song[0]) and diff_first == 0.0 and diff_expected == 0.0 and 0.8 < start_ratio < 1.25 and left[0] != 0.0
    failures += 0 if ok else 1
    print("%-28s %10d %12.3g %14.3g %13.0f%% %s" % (label, len(left), diff_first, diff_expected, 100.0 * start_ratio, "" if ok else "FAIL"))

print("\n%d exports checked, %d failed" % (len(sys.argv) - 3, failures))
sys.exit(1 if failures else 0)
EOF
