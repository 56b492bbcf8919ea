#!/bin/sh
# Installs what building and testing need, when it is missing (Debian).
set -e
PKGS="cmake g++ make pkg-config libpth-dev libncurses-dev libgtest-dev libgmock-dev \
libsnmp-dev nlohmann-json3-dev snmpd snmp snmptrapd tmux valgrind"
missing=""
for p in $PKGS; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" = 0 ] || SUDO=sudo
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
