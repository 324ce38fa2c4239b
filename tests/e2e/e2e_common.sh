# Set-up shared by the end-to-end scripts, sourced right after their own
# "set -euo pipefail": the two executables from the command line, a private
# working folder removed on exit (kept when LUMORA_E2E_KEEP is set), the
# viewer and X server stopped on exit, and the helpers that wait for and look
# at the screen. The X server picks a free display number itself
# (-displayfd), so several tests can start servers at the same time.
#
# The sourcing script sets $pid to the viewer it starts and defines fail().

lumora=$(readlink -f "$1")
makeVolume=$(readlink -f "$2")
work=$(mktemp -d)
pid=""
xvfbPid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "$xvfbPid" ]; then
    kill "$xvfbPid" 2>/dev/null || true
    wait "$xvfbPid" 2>/dev/null || true
  fi
  if [ -n "${LUMORA_E2E_KEEP:-}" ]; then
    echo "kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for a command to succeed.
waitFor() {
  local tenths=$1
  shift
  local i
  for ((i = 0; i < tenths; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Takes screenshot $work/$1.png until the command after it succeeds on it
# (up to 30 s): the window draws what it was asked to when it gets to it,
# however long that takes on the machine.
shotUntil() {
  local name=$1 tries
  shift
  for ((tries = 0; tries < 300; tries++)); do
    import -window root "$work/$name.png"
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# "r g b" of screen pixel (x, y) of screenshot $work/$1.png.
pixel() {
  convert "$work/$1.png" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# The radio dot of a selected button is blue.
isSelected() { pixel "$@" | awk '{ exit !($3 > 150 && $3 > $1 + 60) }'; }

# "x y" of the top-left corner of the window titled exactly $1.
windowOrigin() {
  local id
  id=$(xdotool search --name "^$1\$" | head -1)
  [ -n "$id" ] || return 1
  xdotool getwindowgeometry --shell "$id" | awk -F= '/^X=/ { x = $2 } /^Y=/ { y = $2 } END { print x, y }'
}

# A private X server; DISPLAY points to it from here on.
# -noreset: a server resets when its last client leaves, and a viewer
# started during the reset fails to open the display (seen on a busy machine
# between two viewer runs of one script).
startXvfb() {
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$work/display" 2>"$work/xvfb.log" &
  xvfbPid=$!
  waitFor 100 test -s "$work/display" || { cat "$work/xvfb.log" >&2; echo "FAIL: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
  echo "X server on $DISPLAY"
}
