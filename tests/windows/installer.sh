#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh Wine prefix: a silent install into the user's
# %LOCALAPPDATA%\Programs\Gloamwick with its Start-menu shortcut, the installed program started
# and driven (blackbox.py), a silent uninstall that keeps the data folder, then a reinstall and an
# uninstall with /REMOVEDATA that leaves nothing.
#
#   installer.sh <Gloamwick-Setup-x.y.z.exe>
set -euo pipefail
SETUP=$(realpath "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
WINE=${GW_WINE:-/usr/lib/wine/wine64}
WINESERVER=${GW_WINESERVER:-/usr/lib/wine/wineserver64}
export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d /tmp/gw-wineprefix-XXXXXX)
export WINEPREFIX
trap '"$WINESERVER" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$WINE" wineboot --init >/dev/null 2>&1 || true
"$WINESERVER" -w
USER_DIR=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData 2>/dev/null | grep -v /Public/ | head -1)
[ -n "$USER_DIR" ] || fail "no user profile in the Wine prefix"
APP="$USER_DIR/Local/Programs/Gloamwick"
MENU="$USER_DIR/Roaming/Microsoft/Windows/Start Menu/Programs/Gloamwick"

install() {
    "$WINE" "$SETUP" /S
    "$WINESERVER" -w
    [ -f "$APP/gloamwick.exe" ] || fail "gloamwick.exe not installed at $APP"
    [ -f "$APP/static/index.html" ] || fail "static files not installed"
    [ -d "$APP/app/data" ] || fail "app/data not installed"
    [ -f "$APP/uninstall.exe" ] || fail "no uninstaller"
    [ -f "$MENU/Gloamwick.lnk" ] || fail "no Start-menu shortcut"
}

# The uninstaller copies itself away and returns at once: wait for Wine to go quiet.
uninstall() {
    "$WINE" "$APP/uninstall.exe" /S "$@"
    "$WINESERVER" -w
    sleep 1
    "$WINESERVER" -w
    [ ! -e "$APP/gloamwick.exe" ] || fail "gloamwick.exe left after uninstall"
    [ ! -e "$APP/static" ] || fail "static files left after uninstall"
    [ ! -e "$MENU" ] || fail "Start-menu folder left after uninstall"
}

install
echo "installed into $APP"
python3 "$HERE/blackbox.py" "$APP" --installed
[ -f "$APP/data/gloamwick.db" ] || fail "the installed program kept no database beside itself"

uninstall
[ -f "$APP/data/gloamwick.db" ] || fail "uninstall removed the user's data"
echo "uninstalled; data kept"

install
[ -f "$APP/data/gloamwick.db" ] || fail "reinstall lost the kept data"
uninstall /REMOVEDATA
[ ! -e "$APP" ] || fail "install folder left after uninstall /REMOVEDATA: $(ls -A "$APP")"
echo "ok: install, run, uninstall keeping data, reinstall, uninstall removing data"
