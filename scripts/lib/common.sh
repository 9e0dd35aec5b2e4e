# Sourced by scripts/test, scripts/bench and scripts/screenshot.
#
# start_private_display WORK GEOMETRY starts Xvfb on a free display number
# that only holders of a cookie of this run may use, and sets xvfb_pid,
# DISPLAY and XAUTHORITY (WORK is a folder of the run's own, mode 0700).
# Without -auth any local user could watch or type into the test display.
start_private_display() {
  local work=$1 geometry=$2
  export XAUTHORITY="$work/Xauthority"
  (umask 077 && : >"$XAUTHORITY")
  # Family "wild" with an empty display number: the one entry is valid for
  # whatever number Xvfb picks below, and Xvfb itself accepts every cookie
  # of the file.
  echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" |
    xauth -q -f "$XAUTHORITY" nmerge -
  # -noreset: without it the server resets whenever its last client leaves,
  # and a program starting at that moment cannot open the display.
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 "$geometry" -noreset -nolisten tcp \
    3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(cat "$work/display")"
  unset WAYLAND_DISPLAY
}
