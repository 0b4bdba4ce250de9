#!/usr/bin/env bash
# orvalistrack through GStreamer's own command-line tools, as a user meets it: gst-inspect-1.0
# documents every property, gst-launch-1.0 runs it and prints its messages, a bad value is
# refused with a warning, and `cmake --install` puts the plugin where GStreamer finds it.
# With orvalis_track built, the element and the tool report the same modes and rectangles for the
# same frames. Arguments: the build folder, the plugin's install folder relative to the prefix,
# the plugin's licence and, optionally, orvalis_track.
set -euo pipefail
build=$1
plugin_install_dir=$2
licence=$3
track_tool=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

gst-inspect-1.0 orvalistrack >"$work/inspect" 2>&1 || fail "gst-inspect-1.0 orvalistrack: $(cat "$work/inspect")"
# Every property of the element (not those it inherits) with a line of description.
properties=(rect-width rect-height search-window-width search-window-height num-channels multiple-threads
  lost-mode-option max-frames-in-lost-mode frame-buffer-size rect-auto-size rect-auto-position time-budget
  draw post-messages capture-at control-port control-address control-key-file control-insecure guard max-objects
  mode rect-x rect-y vel-x vel-y correlation confidence guard-reason record)
for p in "${properties[@]}"; do
  grep -Eq "^  $p *: .{12,}" "$work/inspect" || fail "gst-inspect-1.0 does not describe property $p"
done
listed=$(sed -n '/^Element Properties:/,/^Element Actions:/p' "$work/inspect" | grep -Ec '^  [a-z0-9-]+ *: ')
# name, parent and qos come from the base classes.
[ "$listed" -eq $((${#properties[@]} + 3)) ] || fail "gst-inspect-1.0 lists $listed properties, expected ${#properties[@]} + 3"
grep -q '"capture" :  gboolean user_function (GstElement\* object,' "$work/inspect" || fail "no capture action"
grep -q '"capture-object" :  gint user_function (GstElement\* object,' "$work/inspect" || fail "no capture-object action"
grep -q '"remove-object" :  gboolean user_function (GstElement\* object,' "$work/inspect" || fail "no remove-object action"
grep -Eq "^  License +$licence\$" "$work/inspect" || fail "the licence is not $licence: $(grep License "$work/inspect")"

pipeline=(videotestsrc num-buffers=12 pattern=ball ! video/x-raw,format=I420,width=320,height=240 ! orvalistrack)
gst-launch-1.0 -m "${pipeline[@]}" capture-at=160,120 draw=true ! fakesink >"$work/launch" 2>&1 ||
  fail "gst-launch-1.0: $(cat "$work/launch")"
messages=$(grep -c 'from element "orvalistrack0" (element): orvalistrack, timestamp=' "$work/launch" || true)
[ "$messages" -eq 12 ] || fail "gst-launch-1.0 -m printed $messages record messages for 12 frames"
grep -q 'orvalistrack, timestamp=(guint64)0, .*mode=(GstOrvalisTrackMode)tracking, rect-x=(int)160, rect-y=(int)120' \
  "$work/launch" || fail "the first record does not show the capture at 160,120: $(grep -m1 orvalistrack, "$work/launch")"

# Two objects from capture-at's list: every message lists both, each with its id and its capture.
gst-launch-1.0 -m "${pipeline[@]}" 'capture-at=160,120;60,60' ! fakesink >"$work/two" 2>&1 ||
  fail "gst-launch-1.0 with two objects: $(cat "$work/two")"
first=$(grep -m1 'orvalistrack, timestamp=(guint64)0, ' "$work/two" || true)
for object in 'id\=\(int\)1\,\ mode\=\(GstOrvalisTrackMode\)tracking\,\ rect-x\=\(int\)160\,\ rect-y\=\(int\)120\,' \
  'id\=\(int\)2\,\ mode\=\(GstOrvalisTrackMode\)tracking\,\ rect-x\=\(int\)60\,\ rect-y\=\(int\)60\,'; do
  grep -qF "$object" <<<"$first" || fail "the first message does not list $object: ${first:0:400}"
done
lists=$(grep -c 'objects=(structure){ "object\\,\\ id\\=\\(int\\)1\\,.*"object\\,\\ id\\=\\(int\\)2\\,' "$work/two" || true)
[ "$lists" -eq 12 ] || fail "$lists of the 12 messages list objects 1 and 2"

gst-launch-1.0 "${pipeline[@]}" capture-at=400,120 ! fakesink >"$work/refused" 2>&1 ||
  fail "gst-launch-1.0 with a refused capture: $(cat "$work/refused")"
grep -q 'WARNING: from element .*orvalistrack0: The capture at (400, 120) was refused: .* too far right' \
  "$work/refused" || fail "no warning for capture-at=400,120 on 320 x 240: $(cat "$work/refused")"

if [ -n "$track_tool" ]; then
  # The same BGR frames through the element and, as a GStreamer pipeline OpenCV opens, the tool.
  source='videotestsrc num-buffers=60 pattern=ball ! video/x-raw,format=BGR,width=320,height=240,framerate=25/1'
  # shellcheck disable=SC2086
  gst-launch-1.0 -m $source ! orvalistrack capture-at=160,120 rect-width=32 rect-height=32 ! fakesink \
    >"$work/element" 2>&1 || fail "gst-launch-1.0: $(cat "$work/element")"
  sed -nE 's/.*orvalistrack, timestamp=.*mode=\(GstOrvalisTrackMode\)([a-z]+), rect-x=\(int\)(-?[0-9]+), rect-y=\(int\)(-?[0-9]+),.*/\1 \2 \3/p' \
    "$work/element" | tr a-z A-Z >"$work/element-rows"
  "$track_tool" "$source ! appsink" --at 160,120 --rect 32,32 --quiet --csv "$work/tool.csv" 2>"$work/tool-stderr" ||
    fail "orvalis_track: $(cat "$work/tool-stderr")"
  tail -n +2 "$work/tool.csv" | awk -F, '{ print $2, $3, $4 }' >"$work/tool-rows"
  [ "$(wc -l <"$work/tool-rows")" -eq 60 ] || fail "orvalis_track wrote $(wc -l <"$work/tool-rows") rows for 60 frames"
  diff "$work/element-rows" "$work/tool-rows" >"$work/rows-diff" ||
    fail "the element and orvalis_track differ (element < > tool): $(head -5 "$work/rows-diff")"
fi

gst-launch-1.0 "${pipeline[@]}" search-window-width=200 ! fakesink >"$work/bad" 2>&1 || true
grep -q 'search-window-width must be 128 or 256, not 200' "$work/bad" || fail "no warning for a bad value: $(cat "$work/bad")"

cmake --install "$build" --prefix "$work/prefix" --component gstreamer >/dev/null
installed="$work/prefix/$plugin_install_dir/libgstorvalis.so"
[ -f "$installed" ] || fail "cmake --install did not write $installed"
# Into a file, not a pipe: grep -q would stop reading early, and the SIGPIPE of gst-inspect-1.0
# would fail the pipeline under pipefail.
GST_PLUGIN_PATH="$work/prefix/$plugin_install_dir" GST_REGISTRY="$work/registry" gst-inspect-1.0 "$installed" \
  >"$work/installed" 2>&1 || true
grep -q orvalistrack "$work/installed" || fail "the installed plugin does not load: $(cat "$work/installed")"
echo "command-line tests passed"
