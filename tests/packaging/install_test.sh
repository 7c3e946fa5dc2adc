#!/usr/bin/env bash
# Installs the Debian packages on this machine, uses them, upgrades them to a
# rebuilt higher version, removes and purges them. For a disposable machine
# only, as root: it adds users and installs into /usr. Left out unless
# ZENTAVRIX_INSTALL_TEST=1 (scripts/test --install-test).
#   install_test.sh SOURCE_DIR BUILD_DIR
# Where systemd is not the init process (containers), the host is run by hand
# as the unit would run it: as zentavrix, with the unit's environment and
# arguments, in the runtime folder the unit would make.
set -euo pipefail
source_dir=$1
build_dir=$2

skip() { echo "SKIPPED: $*"; exit 77; }
[ "${ZENTAVRIX_INSTALL_TEST:-}" = 1 ] || skip "installs into this machine; run with ZENTAVRIX_INSTALL_TEST=1 on a disposable one"
command -v dpkg >/dev/null || skip "dpkg is missing: no Debian packaging here"
[ "$(id -u)" -eq 0 ] || skip "needs root to install packages"
for tool in dpkg-buildpackage dh; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
if dpkg-query -W -f='${Status}' zentavrix-telephony 2>/dev/null | grep -q installed; then
  echo "FAILED: zentavrix-telephony is installed already; this test starts from a machine without it"
  exit 1
fi

work=$(mktemp -d /tmp/zentavrix-install-test.XXXXXX)
chmod 0755 "$work"
member=zxmember$$
stranger=zxstranger$$
host_pid=""
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; if ! "$@"; then fail "$what"; fi; }
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  for job in $(jobs -p); do kill "$job" 2>/dev/null || true; done
  dpkg -P $(dpkg-query -W -f='${Package}\n' 'zentavrix-*' 2>/dev/null) >/dev/null 2>&1 || true
  userdel "$member" 2>/dev/null || true
  userdel "$stranger" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unset ZENTAVRIX_ROOT ZENTAVRIX_MODULE_PATH ZENTAVRIX_BUILD_BIN_DIR ZENTAVRIX_TELEPHONY ZENTAVRIX_OBJECT_GROUP

as() { local user=$1; shift; runuser -u "$user" -- "$@"; }
mode_of() { stat -c '%a %U:%G' "$1"; }
# Waits up to 60 s for a line containing $2 in file $1.
wait_for() { local i; for i in $(seq 600); do grep -qF -- "$2" "$1" && return 0; sleep 0.1; done; echo "--- $1:"; cat "$1"; return 1; }

echo "== building the packages, version 0.1.0 and a rebuild as 0.1.0+rebuild1"
v1=$("$source_dir/scripts/package" --build-dir "$build_dir" --out "$work/v1" | tail -n 1)
v2=$("$source_dir/scripts/package" --build-dir "$build_dir" --out "$work/v2" --version 0.1.0+rebuild1 | tail -n 1)

echo "== install"
dpkg -i "$v1"/*.deb
check "no system user zentavrix" getent passwd zentavrix
check "zentavrix is not in dialout" bash -c "id -nG zentavrix | grep -qw dialout"
check "zentavrix may log in" bash -c "getent passwd zentavrix | grep -q ':/usr/sbin/nologin$'"
check "/var/lib/zentavrix" [ "$(mode_of /var/lib/zentavrix)" = "750 zentavrix:zentavrix" ]
check "/var/lib/Zentavrix/Quorvanta" [ "$(mode_of /var/lib/Zentavrix/Quorvanta)" = "750 zentavrix:zentavrix" ]
check "the registry store" [ "$(mode_of /var/lib/zentavrix/registry.db)" = "600 zentavrix:zentavrix" ]
check "/etc/zentavrix" [ "$(mode_of /etc/zentavrix)" = "750 root:zentavrix" ]
check "telephonyd.service is not enabled" [ -L /etc/systemd/system/multi-user.target.wants/telephonyd.service ]
check "kestavon.service is not enabled" [ -L /etc/systemd/system/multi-user.target.wants/kestavon.service ]
# Nothing the packages installed or made is writable by everyone.
world_writable() {
  { dpkg -L $(dpkg-query -W -f='${Package} ' 'zentavrix-*'); find /var/lib/zentavrix /var/lib/Zentavrix /etc/zentavrix "$@"; } |
    sort -u | while read -r file; do
      [ -L "$file" ] || [ ! -e "$file" ] || [ $((0$(stat -c %a "$file") & 2)) -eq 0 ] || echo "$file"
    done
}
world=$(world_writable)
check "world-writable: $world" [ -z "$world" ]

echo "== a hands-free line, set up by the administrator as the system user"
as zentavrix tapictl providers add quorvanta.tsp
as zentavrix tapictl location set --country 49 --city 030
as zentavrix qline add --name "Handsfree phone" --wifi 127.0.0.1 --cloud-fallback off
as zentavrix zreg set 'Software\Zentavrix\Quorvanta\Provider_0' ConnectionMode --string BluetoothHFP
echo '<ServerConfiguration><!-- rules kept across upgrades --></ServerConfiguration>' |
  as zentavrix tee /var/lib/Zentavrix/Quorvanta/ServerConfiguration.xml >/dev/null
echo "certificate" > /etc/zentavrix/ca.pem
echo "ZENTAVRIX_DEBUG_OUTPUT=0" >> /etc/default/zentavrix

# The host as telephonyd.service runs it.
start_host() {
  install -d -m 0750 -o zentavrix -g zentavrix /run/zentavrix
  setpriv --reuid zentavrix --regid zentavrix --init-groups --no-new-privs --inh-caps=-all \
    env ZENTAVRIX_DEBUG_OUTPUT=1 ZENTAVRIX_OBJECT_GROUP=zentavrix /usr/bin/telephonyd --group zentavrix \
    > "$work/host.log" 2>&1 &
  host_pid=$!
  wait_for "$work/host.log" "telephonyd: serving"
}
stop_host() { kill "$host_pid"; wait "$host_pid" || true; host_pid=""; }

start_host
check "the socket" [ "$(mode_of /run/zentavrix/telephony.sock)" = "660 zentavrix:zentavrix" ]
check "the socket's folder" [ "$(mode_of /run/zentavrix)" = "750 zentavrix:zentavrix" ]

echo "== applications: a member of group zentavrix is served, another user is refused"
useradd --no-create-home --groups zentavrix "$member"
useradd --no-create-home "$stranger"
check "the member is not served" bash -c \
  "runuser -u $member -- env ZENTAVRIX_TELEPHONY=server tapictl lines | grep -q 'Handsfree phone'"
if runuser -u "$stranger" -- env ZENTAVRIX_TELEPHONY=server tapictl lines > "$work/stranger.txt" 2>&1; then
  cat "$work/stranger.txt"
  fail "a user outside group zentavrix is served"
fi

echo "== the bridge as a desktop user attaches to the host's shared objects"
bridge_program=$work/zx_link_bridge
install -m 0755 "$build_dir/bin/zx_link_bridge" "$bridge_program"
mkfifo "$work/dialer.in" "$work/bridge.in"
runuser -u "$member" -- env ZENTAVRIX_TELEPHONY=server tapictl interactive < "$work/dialer.in" > "$work/dialer.log" 2>&1 &
dialer_pid=$!
exec 7> "$work/dialer.in"
echo "open 0" >&7
check "the member cannot open the line" wait_for "$work/dialer.log" "ok open device=0"
runuser -u "$member" -- env ZENTAVRIX_OBJECT_GROUP=zentavrix "$bridge_program" < "$work/bridge.in" > "$work/bridge.log" 2>&1 &
bridge_pid=$!
exec 8> "$work/bridge.in"
check "the bridge did not attach to the open line" wait_for "$work/bridge.log" "started attached"
echo "dial 0 5550100" >&7
check "the bridge did not get the dialled number" wait_for "$work/bridge.log" "received 2 "
# The host's objects (the root's scope is "root"): its group's, never others'.
objects=$(find /dev/shm -maxdepth 1 -name 'zx.root.*' -user zentavrix)
check "the host made no shared objects" [ -n "$objects" ]
for object in $objects; do
  check "$object" [ "$(mode_of "$object")" = "660 zentavrix:zentavrix" ]
done
world=$(world_writable /run/zentavrix /dev/shm/zx.root.*)
check "world-writable while in use: $world" [ -z "$world" ]
echo "quit" >&8; echo "quit" >&7
exec 7>&- 8>&-
for pid in "$dialer_pid" "$bridge_pid"; do
  for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done

echo "== an upgrade over a damaged store stops before anything is replaced"
# What the administrator set up, as the store tells it.
line_setup() {
  as zentavrix tapictl providers
  as zentavrix zreg get 'Software\Zentavrix\Quorvanta\Provider_0' LineName
  as zentavrix zreg get 'Software\Zentavrix\Quorvanta\Provider_0' ConnectionMode
}
before=$(line_setup)
stop_host
cp -p /var/lib/zentavrix/registry.db "$work/registry.db"
printf 'not a database at all, not even close to one; SQLite wants its header' > /var/lib/zentavrix/registry.db
if dpkg -i "$v2"/*.deb > "$work/damaged.txt" 2>&1; then fail "the upgrade went on over a damaged store"; fi
check "the refusal does not say why" grep -q "registry store cannot be read" "$work/damaged.txt"
check "the damaged store was replaced" grep -q "not a database at all" /var/lib/zentavrix/registry.db
check "the old version is not kept" [ "$(dpkg-query -W -f='${Version}' zentavrix-telephony)" = 0.1.0 ]
# The store restored, every package dpkg went on with is brought back to 0.1.0.
cp -p "$work/registry.db" /var/lib/zentavrix/registry.db
dpkg -i "$v1"/*.deb > /dev/null

echo "== upgrade"
dpkg -i "$v2"/*.deb
check "not upgraded" [ "$(dpkg-query -W -f='${Version}' zentavrix-telephony)" = 0.1.0+rebuild1 ]
start_host
check "the lines changed in the upgrade" [ "$(line_setup)" = "$before" ]
check "the line is not served after the upgrade" bash -c \
  "runuser -u $member -- env ZENTAVRIX_TELEPHONY=server tapictl lines | grep -q 'Handsfree phone'"
check "the rules were not kept" grep -q "rules kept across upgrades" /var/lib/Zentavrix/Quorvanta/ServerConfiguration.xml
check "the certificate was not kept" [ -f /etc/zentavrix/ca.pem ]
check "the administrator's settings were not kept" grep -q "^ZENTAVRIX_DEBUG_OUTPUT=0" /etc/default/zentavrix
stop_host

echo "== remove keeps the data"
dpkg -r $(dpkg-query -W -f='${Package} ' 'zentavrix-*')
check "programs left after remove" [ ! -e /usr/bin/telephonyd ]
check "the store is gone after remove" [ -f /var/lib/zentavrix/registry.db ]
check "the rules are gone after remove" [ -f /var/lib/Zentavrix/Quorvanta/ServerConfiguration.xml ]
check "the settings are gone after remove" [ -f /etc/default/zentavrix ]

echo "== purge removes it"
dpkg -P $(dpkg-query -W -f='${Package} ' 'zentavrix-*')
check "/var/lib/zentavrix left after purge" [ ! -e /var/lib/zentavrix ]
check "/var/lib/Zentavrix left after purge" [ ! -e /var/lib/Zentavrix ]
check "/etc/default/zentavrix left after purge" [ ! -e /etc/default/zentavrix ]
check "the administrator's certificate was removed" [ -f /etc/zentavrix/ca.pem ]
rm -rf /etc/zentavrix

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "install, use, upgrade, remove and purge in order"
