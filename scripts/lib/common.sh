# shellcheck shell=bash
# Sourced by the scripts in scripts/: running a command as root, installing
# missing Debian packages, and a private Xvfb display. Messages start with
# the name of the script that sourced this file.

script_name=${0##*/}

# Whether this script runs as root.
is_root() {
  [ "$(id -u)" -eq 0 ]
}

# as_root COMMAND... runs COMMAND as root: directly when this script is
# root, through sudo otherwise.
as_root() {
  if is_root; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "$script_name: installing needs root: run it as root, or install sudo" >&2
    exit 1
  fi
}

# install_missing PACKAGE... installs those of the Debian packages that are
# not installed yet, and nothing when all are.
install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "$script_name: installing ${missing[*]}"
  as_root apt-get update -q
  # Through env: sudo drops the caller's environment, and an install that
  # stops at a question would hang a run without a terminal.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# start_private_display WORK GEOMETRY starts Xvfb on a free display number
# that only holders of a cookie of this run may use, and sets xvfb_pid,
# DISPLAY and XAUTHORITY (WORK is a folder of the run's own, mode 0700).
# Without -auth any local user could watch or type into the test display.
# When the server does not come up and answer, it says so and ends the
# script.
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
  # -displayfd: Xvfb writes the number it took once it accepts clients.
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 "$geometry" -noreset -nolisten tcp \
    3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  local waited=0
  # Up to 10 s: a machine busy building can be slow to start it.
  while [ ! -s "$work/display" ] && kill -0 "$xvfb_pid" 2>/dev/null && [ $waited -lt 200 ]; do
    sleep 0.05
    waited=$((waited + 1))
  done
  local problem=""
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    problem="Xvfb ended at its start"
  elif [ ! -s "$work/display" ]; then
    problem="Xvfb gave no display number within 10 s"
  else
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
    unset WAYLAND_DISPLAY
    # A number alone does not prove the server serves this run's cookie.
    if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
      problem="the display $DISPLAY of Xvfb does not answer"
    fi
  fi
  if [ -n "$problem" ]; then
    echo "$script_name: $problem; its log:" >&2
    cat "$work/xvfb.log" >&2
    stop_private_display
    exit 1
  fi
}

# Ends the Xvfb that start_private_display started, if any.
stop_private_display() {
  if [ -n "${xvfb_pid:-}" ]; then
    if kill "$xvfb_pid" 2>/dev/null; then
      # Its exit status on the signal is no failure of the script.
      wait "$xvfb_pid" 2>/dev/null || true
    fi
    xvfb_pid=""
  fi
  return 0
}
