#!/usr/bin/env bash
# The Debian package as a server's operator meets it: built by
# scripts/package, clean for lintian, holding the program and everything
# the desktop and the service manager look for, installed with apt, run,
# and removed again, leaving the machine's packages as they were.
#
# Usage: package_test.sh SOURCE_DIR PACKAGE_BUILD_DIR
# Without root it builds and checks the package, then reports the
# install part as skipped (exit 77).
set -euo pipefail
source_dir=$1
export TARVELIN_PACKAGE_DIR=$2
package=tarvelin-protokoll
app_id=org.example.TarvelinProtokoll
skip=77

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

deb=$("$source_dir/scripts/package" | tail -n 1)
[ -f "$deb" ] || fail "scripts/package named no package file (\"$deb\")"
echo "built $deb"

# The package has neither errors nor warnings; a new warning is fixed, or
# explained in the README and overridden in the package. Every tag is
# shown, the informational ones too.
echo "lintian:"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports errors or warnings in $deb"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }')
missing=()
for path in \
  usr/bin/$package \
  usr/share/applications/$app_id.desktop \
  usr/share/metainfo/$app_id.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/$app_id.svg \
  usr/share/icons/hicolor/48x48/apps/$app_id.png \
  usr/share/icons/hicolor/256x256/apps/$app_id.png \
  usr/lib/systemd/user/$package.service \
  usr/share/man/man1/$package.1.gz \
  usr/share/doc/$package/copyright \
  usr/share/doc/$package/changelog.gz; do
  grep -q " root/root \./$path\$" <<<"$contents" || missing+=("$path")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$contents" >&2
  fail "the package lacks (or does not give root) ${missing[*]}"
fi
grep -q "^-rwxr-xr-x root/root \./usr/bin/$package\$" <<<"$contents" ||
  fail "the program is not an executable of mode 0755"

# The libraries the program links, found by dpkg-shlibdeps, and what the
# unit starts it with.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for needed in libwebkit2gtk-4.1-0 libgtkmm-3.0-1v5 xvfb xauth bubblewrap; do
  grep -Eq "(^|, )$needed( |,|\$)" <<<"$depends" || fail "Depends lacks $needed"
done

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the package is built and checked, but installing it needs root (CI runs as root)" >&2
  exit $skip
fi
# A copy the machine's owner installed is neither replaced nor removed.
if is_installed $package; then
  echo "SKIPPED: $package $(dpkg-query -W -f='${Version}' $package) is installed on this machine;" \
    "the test would replace and then remove it (apt-get remove $package first)" >&2
  exit $skip
fi

# The state of every package known to dpkg, to compare with at the end.
package_states() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' | LC_ALL=C sort
}
before=$(package_states)
installed_names() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" { print $2 }' | LC_ALL=C sort
}
names_before=$(installed_names)

# Whatever happens, the package goes again, and so does every package its
# install brought along.
restore() {
  local status=$? added
  if is_installed $package || dpkg-query -W $package >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $package >/dev/null || status=1
  fi
  added=$(LC_ALL=C comm -13 <(echo "$names_before") <(installed_names))
  if [ -n "$added" ]; then
    echo "removing what the install brought along: $added"
    # shellcheck disable=SC2086 # one package name a word
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $added >/dev/null || status=1
  fi
  exit $status
}
trap restore EXIT

# Only what the package depends on: the recommendations of new
# dependencies would fetch more than the package needs.
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" ||
  fail "apt-get could not install $deb"
is_installed $package || fail "$package is not installed after apt-get install"

unresolved=$(ldd /usr/bin/$package | grep 'not found' || true)
[ -z "$unresolved" ] || fail "libraries of the installed program are missing: $unresolved"

# --help needs neither a display nor a user other than root.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/$package --help) ||
  fail "/usr/bin/$package --help exits with $?"
grep -q -- "--headless" <<<"$help" || fail "--help does not list the run without a window: $help"

# The installed unit starts the installed program through the installed
# xvfb-run (from a shell that works out the user's metrics port);
# systemd-analyze checks that both exist and the unit parses, and
# service_unit_test.py what the command is for a user.
unit=/usr/lib/systemd/user/$package.service
grep -q "^ExecStart=/bin/sh -c 'exec /usr/bin/xvfb-run .* /usr/bin/$package --headless " "$unit" ||
  fail "the unit does not start /usr/bin/$package: $(grep '^ExecStart=' "$unit")"
verify=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify $unit: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify $unit: $verify"
/usr/bin/python3 "$source_dir/tests/package/service_unit_test.py" "$unit" ||
  fail "the installed unit's command or restart rule is wrong"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $package || fail "apt-get could not remove $package"
for path in /usr/bin/$package "$unit" /usr/share/applications/$app_id.desktop /usr/share/doc/$package; do
  [ ! -e "$path" ] || fail "$path is left after the removal"
done

trap - EXIT
restore_status=0
(restore) || restore_status=$?
[ $restore_status -eq 0 ] || fail "removing what the install brought along failed"
after=$(package_states)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "the machine's packages differ from before the test"
fi
echo "installed, ran --help, removed; the machine's packages are as before"
