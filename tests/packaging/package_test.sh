#!/usr/bin/env bash
# The Debian packages, built by scripts/package from the build folder the
# tests ran from (no second build): lintian finds no error and no warning,
# the units inside them are confined as far as the service manager's own
# measure goes, and the packages hold the system user, its folders and the
# administrator's settings.
#   package_test.sh SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) where the Debian packaging tools are missing.
set -euo pipefail
source_dir=$1
build_dir=$2

for tool in dpkg-buildpackage dh lintian systemd-analyze; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps installs the packaging tools)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zentavrix-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

debs=$("$source_dir/scripts/package" --build-dir "$build_dir" --out "$work/debs" | tail -n 1)
expected="libzentavrix-phone-dev libzentavrix-phone1 zentavrix-corvith zentavrix-desktop zentavrix-hollisand
zentavrix-kestavon zentavrix-kestavon-agent zentavrix-pindrake zentavrix-quorvanta zentavrix-telephony
zentavrix-tolmerin"
built=$(for deb in "$debs"/*.deb; do dpkg-deb -f "$deb" Package; done | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
[ "$built" = "$(echo $expected)" ] || fail "packages built: '$built', expected: '$(echo $expected)'"

# lintian: no error, no warning.
if ! lintian --fail-on error,warning --no-tag-display-limit "$debs"/*.deb > "$work/lintian.txt" 2>&1; then
  cat "$work/lintian.txt"
  fail "lintian reports errors or warnings"
fi

mkdir -p "$work/root" "$work/control"
for deb in "$debs"/*.deb; do
  dpkg-deb -x "$deb" "$work/root"
  dpkg-deb -e "$deb" "$work/control/$(dpkg-deb -f "$deb" Package)"
done

# The units' exposure as systemd-analyze rates it, against the goals.
check_exposure() {
  local unit=$1 goal=$2
  local path="$work/root/lib/systemd/system/$unit"
  [ -f "$path" ] || { fail "$unit is not in the packages"; return; }
  local report exposure
  report=$(systemd-analyze security --offline=true --no-pager "$path" 2>&1) || true
  exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<< "$report")
  echo "$unit: exposure $exposure (goal at most $goal)"
  if [ -z "$exposure" ] || ! awk -v e="$exposure" -v g="$goal" 'BEGIN { exit !(e <= g) }'; then
    echo "$report"
    fail "$unit: exposure '$exposure' above $goal"
  fi
  grep -qx "User=zentavrix" "$path" || fail "$unit does not run as zentavrix"
  grep -qx "ExecStart=/usr/bin/$3" "$path" || fail "$unit does not start /usr/bin/$3"
}
check_exposure kestavon.service 2.5 brackwen
check_exposure telephonyd.service 3.0 "telephonyd --group zentavrix"

# The system user, its folders and the settings an administrator edits.
control=$work/control/zentavrix-telephony
grep -q '^u zentavrix ' "$work/root/usr/lib/sysusers.d/zentavrix-telephony.conf" || fail "no system user zentavrix"
grep -q '^m zentavrix dialout' "$work/root/usr/lib/sysusers.d/zentavrix-telephony.conf" ||
  fail "zentavrix is not put into dialout"
grep -q '^d /var/lib/zentavrix 0750 zentavrix zentavrix' "$work/root/usr/lib/tmpfiles.d/zentavrix-telephony.conf" ||
  fail "no state folder for zentavrix"
grep -qx /etc/default/zentavrix "$control/conffiles" || fail "/etc/default/zentavrix is no conffile"
grep -q 'systemd-sysusers' "$control/postinst" || fail "the postinst makes no system user"
grep -q 'deb-systemd-helper' "$control/postinst" || fail "the postinst enables no unit"
grep -q 'zreg list Software' "$control/preinst" || fail "the preinst checks no registry store"
grep -q 'Hidden=true' "$work/root/etc/xdg/autostart/hollisand.desktop" || fail "the bridge's autostart is on by default"
grep -q 'Hidden=true' "$work/root/etc/xdg/autostart/zentavrix-ring.desktop" ||
  fail "the call notifier's autostart is on by default"

# Nothing world-writable.
writable=$(find "$work/root" -perm -o+w ! -type l)
[ -z "$writable" ] || fail "world-writable: $writable"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "packages in order"
