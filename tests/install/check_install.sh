#!/usr/bin/env bash
# check_install.sh BUILD_DIR BINDIR LIBDIR PLUGINDIR DATADIR [PYTHONDIR PYTHON]: installs
# the build into a temporary prefix and runs the installed suite from there: the demo
# join, the host's discovery of the installed plug-in and, with PYTHONDIR (the Python
# package's folder under the prefix), a join through the installed package. Then cpack's
# Debian package holds the same.
set -euo pipefail
build=$1 bindir=$2 libdir=$3 plugindir=$4 datadir=$5 pythondir=${6:-} python=${7:-python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for f in "$bindir/meldrakit" "$bindir/meldrakit-host" "$libdir/libtsxapi.so" \
         "$plugindir/MDR0030.tsx" \
         "$datadir/meldrakit/examples/pedestal.obj" "$datadir/meldrakit/examples/pedestal.mtl" \
         "$datadir/meldrakit/examples/column.obj" "$datadir/meldrakit/examples/column.mtl" \
         "$datadir/applications/meldrakit-host.desktop" \
         "$datadir/icons/hicolor/64x64/apps/meldrakit-host.png"; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done

# The installed programs and the plug-in find the installed host library, never the
# build tree's.
for f in "$bindir/meldrakit" "$bindir/meldrakit-host" "$plugindir/MDR0030.tsx"; do
  resolved=$(ldd "$prefix/$f" | awk '$1 == "libtsxapi.so" { print $3 }')
  [ "$resolved" -ef "$prefix/$libdir/libtsxapi.so" ] || fail "$f finds libtsxapi.so at '$resolved'"
done

# The demo, run from elsewhere, joins the installed demo pair.
(cd "$work" && "$prefix/$bindir/meldrakit" demo -o "$work/demo.obj" >"$work/demo.txt" 2>&1) ||
  { cat "$work/demo.txt"; fail "meldrakit demo"; }
grep -q "32 vertices" "$work/demo.txt" || { cat "$work/demo.txt"; fail "demo result"; }
[ "$(grep -c '^v ' "$work/demo.obj")" = 32 ] || fail "demo.obj does not hold 32 vertices"
[ "$(grep -c '^f ' "$work/demo.obj")" = 30 ] || fail "demo.obj does not hold 30 faces"

# The installed host finds the installed plug-in, and only that one.
QT_QPA_PLATFORM=offscreen MELDRAKIT_PLUGIN_PATH="" "$prefix/$bindir/meldrakit-host" --list-plugins \
  >"$work/plugins.txt" 2>"$work/plugins.err" || { cat "$work/plugins.txt" "$work/plugins.err"; fail "--list-plugins"; }
cat "$work/plugins.txt"
[ "$(grep -c '^plug-in: ' "$work/plugins.txt")" = 1 ] || fail "not exactly one plug-in found"
grep -qx "plug-in: $(cd "$prefix/$plugindir" && pwd -P)/MDR0030.tsx: MELDRAKIT by VANTOREL" "$work/plugins.txt" ||
  fail "the installed plug-in was not found"

# The installed Python package, found through PYTHONPATH, joins the installed demo pair
# with the installed host library.
if [ -n "$pythondir" ]; then
  for f in __init__.py batch.py; do
    [ -f "$prefix/$pythondir/meldrakit/$f" ] || fail "$pythondir/meldrakit/$f is not installed"
  done
  module=$(ls "$prefix/$pythondir"/meldrakit/_meldrakit*.so) || fail "the extension module is not installed"
  resolved=$(ldd "$module" | awk '$1 == "libtsxapi.so" { print $3 }')
  [ "$resolved" -ef "$prefix/$libdir/libtsxapi.so" ] || fail "$module finds libtsxapi.so at '$resolved'"
  (cd "$work" && PYTHONPATH="$prefix/$pythondir" "$python" -c '
import sys, meldrakit
assert meldrakit.__file__.startswith(sys.argv[1]), meldrakit.__file__
examples = sys.argv[2]
(a,), (b,) = meldrakit.read(examples + "/pedestal.obj"), meldrakit.read(examples + "/column.obj")
joined = meldrakit.join(a, b)
print(len(joined.vertices), "vertices,", len(joined.faces), "faces")
' "$prefix/$pythondir" "$prefix/$datadir/meldrakit/examples" >"$work/python.txt" 2>&1) ||
    { cat "$work/python.txt"; fail "import meldrakit from the prefix"; }
  grep -qx "32 vertices, 30 faces" "$work/python.txt" || { cat "$work/python.txt"; fail "the package's join"; }
fi

# cpack: a Debian package with the same files under /usr.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/*.deb)
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/deb.txt"
for f in "$bindir/meldrakit" "$bindir/meldrakit-host" "$libdir/libtsxapi.so" "$plugindir/MDR0030.tsx" \
         "$datadir/meldrakit/examples/column.obj" "$datadir/applications/meldrakit-host.desktop"; do
  grep -qx "./usr/$f" "$work/deb.txt" || fail "the package lacks /usr/$f"
done
dpkg-deb -f "$deb" Depends | grep -q "libqt6widgets6" || fail "the package does not depend on Qt"
if [ -n "$pythondir" ]; then
  grep -qx "./usr/$pythondir/meldrakit/__init__.py" "$work/deb.txt" || fail "the package lacks the Python package"
  grep -q "^./usr/$pythondir/meldrakit/_meldrakit.*\.so$" "$work/deb.txt" || fail "the package lacks the extension module"
  dpkg-deb -f "$deb" Depends | grep -q "python3-numpy" || fail "the package does not depend on numpy"
fi
echo "installed and packaged: $(basename "$deb")"
