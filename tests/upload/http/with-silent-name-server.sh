#!/usr/bin/env bash
# Runs a command in a private mount namespace whose /etc/resolv.conf (a file of its own,
# bind-mounted over it inside the namespace only) names one name server alone: a loopback
# address, port 53 (the only port resolv.conf can name), exported in TARMIKON_SILENT_NAME_SERVER.
# Nothing serves it until the command binds it; a lookup waits up to 30 s for an answer. The
# machine's own name servers are never asked from inside. Binding port 53 needs root.
#
# The address is a random one of 127.0.0.0/8, so that runs side by side (other worktrees) do not
# meet, unless --address names one. Wine binds a UDP socket meant for a loopback address to every
# address (0.0.0.0), so its answers leave from 127.0.0.1, and the resolver takes answers only from
# the address it asked: tests under Wine name 127.0.0.1.
#
# usage: with-silent-name-server.sh [--address ADDRESS] COMMAND [ARGUMENT...]
set -euo pipefail
address=127.$((RANDOM % 254 + 1)).$((RANDOM % 254 + 1)).$((RANDOM % 253 + 2))
if [ "${1:-}" = --address ] && [ $# -ge 2 ]; then
    address=$2
    shift 2
fi
if [ $# -lt 1 ]; then
    echo "usage: $0 [--address ADDRESS] COMMAND [ARGUMENT...]" >&2
    exit 2
fi
export TARMIKON_SILENT_NAME_SERVER=$address
config=$(mktemp)
trap 'rm -f "$config"' EXIT
printf 'nameserver %s\noptions timeout:30 attempts:1\n' "$address" >"$config"
# Root needs no user namespace; anyone else gets one mapped to root, which may mount.
if [ "$(id -u)" -eq 0 ]; then
    namespace=(unshare --mount --propagation private)
else
    namespace=(unshare --map-root-user --mount --propagation private)
fi
"${namespace[@]}" sh -c 'mount --bind "$0" /etc/resolv.conf && exec "$@"' "$config" "$@"
