# Sourced by the lanes that run Windows programs under Wine
# (scripts/test-windows, scripts/test-release).
#
#   fresh_wine_prefix FOLDER
#
# Makes a new Wine prefix in FOLDER (an old one there is removed, its server
# stopped first) and exports what every Wine run of the lane needs: the
# prefix, no debug channels, and no .NET or Gecko installers at start-up.
# No display either: nothing may open a window. The windows test preset
# sets the same variables for CTest.
fresh_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
}
