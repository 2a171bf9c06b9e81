# Shared by the scripts that run the plug-in's windows without a desktop
# (sourced, not run): a private X server (Xvfb), a JACK server with its dummy
# back end, waiting for things with a deadline, and cleaning up every process
# started here, also when a step fails or the script is interrupted. Waits
# take the event where there is one (the X server says when it is ready, a
# process's exit ends `wait`); what has no event a shell can wait on (a JACK
# server or port, another program's window and its drawing) is polled.
#
#   headless_start_x           starts Xvfb on a free display, exports DISPLAY
#   headless_start_jack NAME   starts jackd -d dummy as server NAME, exports
#                              JACK_DEFAULT_SERVER (clients find it there)
#   headless_spawn LOG CMD...  starts CMD in the background (output to LOG),
#                              sets HEADLESS_PID, stops it at the end
#   headless_wait SECONDS WHAT CMD...  polls CMD every 0.1 s until it succeeds
#   headless_stop PID [SECONDS [SIGNAL]]  SIGNAL (default TERM), then KILL after
#                                      SECONDS (default 10); sets HEADLESS_STATUS
#                                      to the exit status ("killed" after KILL)
#   headless_wait_exit PID SECONDS     waits for PID (started here) to exit, KILL
#                                      after SECONDS; sets HEADLESS_STATUS
#   headless_window_of_pid PID         the first X window of a process
#   headless_check_picture FILE        not blank: prints size, colours, spread
#   headless_innermost_window WINDOW   the window embedded deepest in WINDOW
#   headless_check_colours FILE COLOUR...  each colour (#rrggbb, within 4 %)
#                                      covers at least 1 % of the picture
#
# Needs: Xvfb (xvfb), jackd and jack_lsp (jackd2), xdotool, ImageMagick.

headless_pids=()
headless_dir=""

headless_cleanup() {
    local pid i
    # Newest first: clients before their servers.
    for ((i = ${#headless_pids[@]} - 1; i >= 0; i--)); do
        pid="${headless_pids[$i]}"
        if kill -TERM "$pid" 2>/dev/null; then
            headless_wait_exit "$pid" 5
        else
            wait "$pid" 2>/dev/null || true
        fi
    done
    headless_pids=()
    if [ -n "$headless_dir" ]; then rm -rf "$headless_dir"; fi
}

# Waits for a process this shell started to exit: `wait` returns when it
# does. A watcher started beside it sends KILL once SECONDS have passed
# (bash's `read -t` on a pipe nobody writes to is its clock, so the watcher
# is one process, ended with the wait). HEADLESS_STATUS: the exit status, or
# "killed".
headless_wait_exit() {
    local pid="$1" seconds="$2" watcher status=0 mark="$headless_dir/killed-$1"
    rm -f "$mark"
    (
        read -r -t "$seconds" _ <> <(:) || true
        if kill -KILL "$pid" 2>/dev/null; then : >"$mark"; fi
    ) </dev/null >/dev/null 2>&1 &
    watcher=$!
    wait "$pid" 2>/dev/null || status=$?
    # KILL: the watcher, a subshell, has the script's traps (TERM would run
    # the cleanup in it).
    kill -KILL "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    if [ -e "$mark" ]; then
        HEADLESS_STATUS="killed"
        rm -f "$mark"
    else
        HEADLESS_STATUS="$status"
    fi
}

headless_init() {
    headless_dir="$(mktemp -d /tmp/tarn-headless-XXXXXX)"
    trap headless_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

headless_require() {
    local missing=() tool
    for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "skipped: ${missing[*]} not installed (scripts/setup.sh installs them)" >&2
        exit 77
    fi
}

headless_wait() {
    local seconds="$1" what="$2"; shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "FAIL: $what: not within ${seconds} s" >&2
            return 1
        fi
        sleep 0.1
    done
}

headless_spawn() {
    local log="$1"; shift
    "$@" </dev/null >"$log" 2>&1 &
    HEADLESS_PID=$!
    headless_pids+=("$HEADLESS_PID")
}

headless_stop() {
    local pid="$1" seconds="${2:-10}" signal="${3:-TERM}"
    kill -"$signal" "$pid" 2>/dev/null || true
    headless_wait_exit "$pid" "$seconds"
}

headless_start_x() {
    local pipe="$headless_dir/display" fd number=""
    # -displayfd: the server takes a free display number itself (no race with
    # other servers starting at the same time) and writes it once it accepts
    # connections: read from a pipe, that is the wait. -noreset keeps it from
    # resetting when its last client goes.
    mkfifo "$pipe"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$pipe" >"$headless_dir/xvfb.log" 2>&1 &
    headless_pids+=("$!")
    exec {fd}<"$pipe"
    # Ends with the number, or at once when the server exits without one.
    read -r -t 30 -u "$fd" number || true
    exec {fd}<&-
    if [ -z "$number" ]; then
        echo "FAIL: Xvfb gave no display number within 30 s" >&2
        cat "$headless_dir/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$number"
    xdotool getdisplaygeometry >/dev/null || { echo "FAIL: the X server on $DISPLAY does not answer" >&2; return 1; }
}

headless_start_jack() {
    local name="$1"
    export JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
    # No real-time scheduling (-r), the dummy back end: 48 kHz, 512 frames,
    # two capture and two playback ports, paced by the system clock.
    jackd -r -n "$name" -d dummy -r 48000 -p 512 -C 2 -P 2 >"$headless_dir/jackd.log" 2>&1 &
    headless_pids+=("$!")
    headless_wait 30 "jackd ($name) accepts clients" jack_lsp -s "$name" || { cat "$headless_dir/jackd.log" >&2; return 1; }
}

headless_window_of_pid() {
    xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1
}

headless_check_picture() {
    local file="$1" info width height colours spread drawn
    info="$(convert "$file" -format '%w %h %k %[fx:standard_deviation] ' info: \
            && convert "$file" -fill white +opaque black -format '%[fx:mean]' info:)" || return 1
    read -r width height colours spread drawn <<<"$info"
    echo "picture $file: ${width}x${height}, $colours colours, spread $spread, not black $drawn"
    # Blank: one flat colour, or nearly; or mostly black, the colour of an X
    # window its owner has not drawn yet.
    awk -v c="$colours" -v s="$spread" -v d="$drawn" 'BEGIN { exit !(c >= 16 && s > 0.02 && d > 0.5) }' || {
        echo "blank: $file" >&2
        return 1
    }
}

# The innermost window inside WINDOW: from each window its largest child,
# down to one without children (an embedded plug-in's own window). Prints
# nothing when WINDOW has no children.
headless_innermost_window() {
    local window="$1" found="" child
    while child="$(xwininfo -children -id "$window" 2>/dev/null \
                   | awk '/^ +0x[0-9a-f]+ / { if (match($0, /[0-9]+x[0-9]+\+/)) { split(substr($0, RSTART, RLENGTH - 1), d, "x");
                          if (d[1] * d[2] > best) { best = d[1] * d[2]; id = $1 } } } END { if (id != "") print id }')" \
          && [ -n "$child" ]; do
        found="$child"
        window="$child"
    done
    [ -n "$found" ] && echo "$found"
}

headless_check_colours() {
    local file="$1" colour share status=0; shift
    for colour in "$@"; do
        share="$(convert "$file" -fuzz 4% -fill black +opaque "$colour" -fill white -opaque "$colour" -format '%[fx:mean]' info:)"
        echo "colour $colour covers $share of $file"
        awk -v s="$share" 'BEGIN { exit !(s >= 0.01) }' || { echo "the colour $colour is missing from $file" >&2; status=1; }
    done
    return "$status"
}
