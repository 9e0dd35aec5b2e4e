# shellcheck shell=bash
# Sourced by the scripts in scripts/: running a command as root, installing
# missing Debian packages, a private Xvfb display and a private desktop
# session around it. Messages start with the name of the script that
# sourced this file.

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

# The session bus's configuration of the tests' own: it starts only the
# services the tests provide, never one the machine has installed (a
# notification service would answer the tests' notices in place of
# theirs). An absolute path, so it holds wherever the script goes.
session_bus_config="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tests/session_bus/session.conf"

# start_private_session WORK GEOMETRY starts the private display (see
# start_private_display) and gives everything started later a desktop of
# this run's own: settings, cache, data and state folders in WORK (no
# settings file of the user's, and the journal of every series out of the
# home folder), GTK without animations (pictures show the end state),
# GSettings in memory, and TMPDIR a folder of its own. Run programs with
# in_private_session for the session bus; stop_private_session ends it all.
start_private_session() {
  local work=$1 geometry=$2
  start_private_display "$work" "$geometry"
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
  export XDG_STATE_HOME="$work/state"
  mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
  printf '[Settings]\ngtk-enable-animations=0\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  export GSETTINGS_BACKEND=memory
  # Temporary files and folders go into a folder of the run's own, never
  # straight into the shared /tmp. Tests running as root give a folder of
  # theirs to an unprivileged user, who must be able to pass through: mode
  # 0711 lets every user through, but no other user can list it or create
  # anything in it. It lies beside WORK, not in it, so that one stays
  # closed to everyone.
  private_tmp=$(mktemp -d "$work-tmp.XXXXXX")
  chmod 0711 "$private_tmp"
  export TMPDIR="$private_tmp"
}

# in_private_session COMMAND... runs COMMAND on a session bus of its own
# that reads the tests' configuration, on the private display.
in_private_session() {
  dbus-run-session --config-file="$session_bus_config" -- "$@"
}

# Ends what start_private_session started and removes its temporary
# folder; WORK is the caller's to remove.
stop_private_session() {
  stop_private_display
  if [ -n "${private_tmp:-}" ]; then
    rm -rf "$private_tmp"
    private_tmp=""
  fi
  return 0
}
