# The package test's steps inside the throw-away root (run by install-test.sh): install, look, remove.
deb=$1
fail() { echo "FAILED: $*"; exit 1; }
export DEBIAN_FRONTEND=noninteractive
start=$SECONDS
apt-get install -y --no-install-recommends "$deb" > /tmp/apt-install.log 2>&1 \
  || { cat /tmp/apt-install.log; fail "apt-get install"; }
echo "installed in $((SECONDS - start)) s: $(dpkg-query -W -f='${Package} ${Version} ${Status}' orvalline)"

# A user with nothing of their own installed: the tools find the system's bundle.
export HOME=/tmp/home XDG_DATA_HOME=/tmp/home/.local/share MOORBECKLE_UPDATES_URL=http://127.0.0.1:9/updates.json
mkdir -p "$HOME"
cd "$HOME"
listed=$(orvalline-render --list) || fail "orvalline-render --list"
[ "$(wc -l <<< "$listed")" -eq 23 ] || fail "orvalline-render --list gave: $listed"
orvalline-render --version | grep -qx "orvalline-render (Orvalline) [0-9.]*" || fail "orvalline-render --version"
for tool in orvalline-render orvalline-snapshot; do
  man --where "$tool" > /dev/null || fail "no manual page for $tool"
done
grep -q "<h2>" /usr/share/doc/orvalline/guide.html || fail "no HTML guide"
echo "orvalline-render --list: 23 parameters from /usr/lib/vst3; manual pages and guide present"

# Ardour finds VST3 bundles by looking for *.vst3 in its folders, /usr/lib/vst3 among them, and
# hands each to its scanner; the cache file the scanner writes is the evidence.
for bundle in /usr/lib/vst3/*.vst3; do
  XDG_CACHE_HOME=/tmp/ardour LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$bundle" \
    > /tmp/scanner.log 2>&1 || { cat /tmp/scanner.log; fail "Ardour's scanner on $bundle"; }
done
grep -rl 'name="Orvalline"' /tmp/ardour > /dev/null || { cat /tmp/scanner.log; fail "Ardour's scanner found no Orvalline"; }
echo "Ardour's VST3 scanner: Orvalline found in /usr/lib/vst3"

env -u LV2_PATH lv2ls | grep -qx "https://moorbeckle.example/plugins/orvalline" || fail "lv2ls does not list Orvalline"
echo "lv2ls: https://moorbeckle.example/plugins/orvalline"

cd /
apt-get remove -y orvalline > /tmp/apt-remove.log 2>&1 || { cat /tmp/apt-remove.log; fail "apt-get remove"; }
state=$(dpkg-query -W -f='${Status}' orvalline 2> /dev/null || true)
case $state in "" | *not-installed) ;; *) fail "after apt-get remove, dpkg says: $state" ;; esac
echo "apt-get remove: dpkg knows orvalline no more; all steps took $((SECONDS - start)) s"
