#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks the laid-out files, validates the
# desktop entry and the AppStream metainfo, builds the Debian package and shows its contents and
# dependencies. Argument: the build folder (default build/release, which test.sh builds).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/usr" --strip > /dev/null

expected=(
  bin/KovaMeldungen bin/kova-meldungen bin/kova-sql
  share/kovameldungen/Handbuch/index.html
  share/applications/de.kovameldungen.KovaMeldungen.desktop
  share/metainfo/de.kovameldungen.KovaMeldungen.metainfo.xml
  share/mime/packages/kovameldungen.xml
  share/icons/hicolor/scalable/apps/kova-meldungen.svg
)
for file in "${expected[@]}"; do
  [ -f "$stage/usr/$file" ] || fail "missing after install: $file"
done
for program in KovaMeldungen kova-meldungen kova-sql; do
  [ -x "$stage/usr/bin/$program" ] || fail "not executable: bin/$program"
done
templates=("$stage"/usr/share/kovameldungen/Vorlagen/*.wbs)
[ -f "${templates[0]}" ] || fail "no template in share/kovameldungen/Vorlagen"
built=$(find "$build/Vorlagen" -maxdepth 1 -name '*.wbs.sql' -prune -o -name '*.wbs' -print | wc -l)
[ "${#templates[@]}" -eq "$built" ] || fail "${#templates[@]} templates installed, $built built"

# The installed console program reads an installed template (engine, password, layout).
"$stage/usr/bin/kova-meldungen" check "${templates[0]}" > /dev/null ||
  fail "kova-meldungen check fails on the installed template ${templates[0]##*/}"

desktop-file-validate "$stage/usr/share/applications/de.kovameldungen.KovaMeldungen.desktop"
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/de.kovameldungen.KovaMeldungen.metainfo.xml"
xmllint --noout "$stage/usr/share/mime/packages/kovameldungen.xml" 2> /dev/null ||
  python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$stage/usr/share/mime/packages/kovameldungen.xml"
echo "installed layout: ${#expected[@]} files and ${#templates[@]} templates in place, desktop and metainfo valid"

# The package, with what the programs really load listed beside the declared dependencies.
(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls -t "$build"/kovameldungen_*.deb | head -1)
dpkg-deb -I "$deb"
contents=$(dpkg-deb -c "$deb")
echo "$contents"
echo "libraries the programs load, by the Debian package that has them:"
needed=$(objdump -p "$stage"/usr/bin/* | awk '/NEEDED/ {print $2}' | sort -u)
depends=$(dpkg-deb -f "$deb" Depends)
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2> /dev/null || gcc -print-multiarch)
for library in $needed; do
  owner=$(dpkg -S "/lib/$arch/$library" "/usr/lib/$arch/$library" 2> /dev/null | head -1 | cut -d: -f1 || true)
  echo "  $library: ${owner:-?}"
  [ -n "$owner" ] || continue
  grep -q "\b$owner\b" <<< "$depends" || fail "$library comes from $owner, which the package does not depend on"
done
for path in usr/bin/KovaMeldungen usr/share/kovameldungen/Handbuch/index.html \
            usr/share/applications/de.kovameldungen.KovaMeldungen.desktop; do
  grep -q "\./$path\$" <<< "$contents" || fail "$path is not in $deb"
done
echo "package: $deb"
