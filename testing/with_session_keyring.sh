#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring as its Secret
# Service, in a throw-away home, so keyring tests never touch the user's own keyring.
# Exits 77 (skipped) where dbus-run-session or gnome-keyring-daemon is missing.
set -eu
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "dbus-run-session or gnome-keyring-daemon is missing: keyring tests skipped" >&2
  exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# The daemon ends with the session bus.
dbus-run-session -- sh -c '
  printf "%s" tzm-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  TZM_KEYRING_SESSION=1 "$@"' sh "$@"
