#!/usr/bin/env bash
# Runs a command in a private mount namespace in which the given host names resolve to
# 127.0.0.1, through a hosts file of its own bind-mounted over /etc/hosts inside the namespace
# only: the machine's /etc/hosts is never changed. Used to reach the two ImageShack stand-in
# hosts (one domain, two names) on loopback.
#
# usage: with-loopback-hosts.sh NAME[,NAME...] COMMAND [ARGUMENT...]
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 NAME[,NAME...] COMMAND [ARGUMENT...]" >&2
    exit 2
fi
names=${1//,/ }
shift
hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
{ cat /etc/hosts; echo "127.0.0.1 $names"; } >"$hosts"
# Root needs no user namespace; anyone else gets one mapped to root, which may mount.
if [ "$(id -u)" -eq 0 ]; then
    namespace=(unshare --mount --propagation private)
else
    namespace=(unshare --map-root-user --mount --propagation private)
fi
"${namespace[@]}" sh -c 'mount --bind "$0" /etc/hosts && exec "$@"' "$hosts" "$@"
