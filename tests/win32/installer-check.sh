#!/usr/bin/env bash
# The Windows installer's script (packaging/windows/installer.nsi) compiled with makensis around
# a stand-in program folder, with and without a pandoc installer inside; then, under Wine, the
# installer run silently for the current user and the uninstaller after it.
# Exits 77 (skipped) without makensis or Wine; in CI (CI=true) that is a failure instead.
set -Eeuo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
script="$root/packaging/windows/installer.nsi"
trap 'echo "Installer check failed at line $LINENO: $BASH_COMMAND" >&2' ERR

missing=()
command -v makensis >/dev/null || missing+=(nsis)
command -v wine >/dev/null || missing+=(wine)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installer check skipped: ${missing[*]} not installed (scripts/install-deps.sh)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tamsel-installer.XXXXXX")"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY

stage="$work/stage"
mkdir -p "$stage/interface" "$work/out" "$work/out-pandoc"
printf 'MZ stand-in\n' >"$stage/pdf-tamsel.exe"
printf 'MZ stand-in\n' >"$stage/tamsel-convert.exe"
printf 'MZ stand-in\n' >"$stage/tamsel-ocr.dll"
printf '<!doctype html>\n' >"$stage/interface/index.html"
printf 'stand-in\n' >"$work/pandoc.msi"

makensis -V2 -WX -DSTAGE="$stage" -DVERSION=0.1.0 -DOUTDIR="$work/out" "$script"
makensis -V2 -WX -DSTAGE="$stage" -DVERSION=0.1.0 -DOUTDIR="$work/out-pandoc" \
    -DPANDOC_MSI="$work/pandoc.msi" "$script"
installer="$work/out/Installation_Tamsel_PDF.exe"
echo "Installation_Tamsel_PDF.exe : $(stat -c %s "$installer") octets (programme factice)"

# Wine may report the installer's processes gone before their files are all there when the
# machine is loaded (and NSIS's uninstaller works from a copy of itself that it leaves behind):
# each check waits up to a minute and says which one failed. A first Wine start on a loaded
# machine sometimes fails on its own: the whole run is tried once more in a fresh prefix.
install_and_uninstall() {
    export WINEPREFIX="$1"
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    wineserver -w
    user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
    program_dir="$user_dir/AppData/Local/Programs/PDF Tamsel"
    shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/PDF Tamsel.lnk"
    key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\PDF Tamsel'

    expect() {
        local what="$1"
        shift
        for _ in $(seq 120); do
            "$@" && return 0
            sleep 0.5
        done
        echo "Installer check failed: $what" >&2
        exit 1
    }
    installed_key() { wine reg query "$key" /v UninstallString </dev/null 2>/dev/null | grep -q 'Desinstaller.exe'; }

    wine "$installer" /S /CurrentUser </dev/null
    wineserver -w
    expect "program installed" test -f "$program_dir/pdf-tamsel.exe"
    expect "recognition module installed" test -f "$program_dir/tamsel-ocr.dll"
    expect "interface installed" test -f "$program_dir/interface/index.html"
    expect "uninstaller written" test -f "$program_dir/Desinstaller.exe"
    expect "Start menu shortcut" test -f "$shortcut"
    expect "uninstall entry in the registry" installed_key

    wine "$program_dir/Desinstaller.exe" /S /CurrentUser </dev/null
    wineserver -w
    expect "program folder removed" test ! -e "$program_dir"
    expect "shortcut removed" test ! -e "$shortcut"
    expect "uninstall entry removed" bash -c "! wine reg query '$key' </dev/null >/dev/null 2>&1"
}

for attempt in 1 2; do
    set +e
    (set -e; install_and_uninstall "$work/wine$attempt")
    status=$?
    set -e
    WINEPREFIX="$work/wine$attempt" wineserver -k >/dev/null 2>&1 || true
    [ "$status" = 0 ] && break
    [ "$attempt" = 2 ] && exit 1
    echo "Installer check: Wine run $attempt failed, trying again in a fresh prefix" >&2
done
echo "Installer check: compiled, installed for the current user and uninstalled under Wine"
