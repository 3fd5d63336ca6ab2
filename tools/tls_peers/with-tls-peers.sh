#!/usr/bin/env bash
# Runs a command beside the TLS peers of the TLS tests: makes a fresh test CA and the test
# certificates (make-test-certs.sh) in a temporary folder, starts tls_peers on loopback, and runs
# the command in a private mount namespace in which the test CA is a trusted root.
#
# How the trust is set up: Wine's crypt32 fills the Root store of every Windows process from the
# host's bundle of trusted roots, /etc/ssl/certs/ca-certificates.crt, when it loads (a certificate
# added to the Root store through the Windows API does not last: Wine rebuilds that store from the
# host's bundle). Inside the namespace a copy of the bundle with the test CA appended is
# bind-mounted over it; the machine's own file is never changed, and no process outside the
# namespace (the user's, the run command's) ever trusts the CA, which lives for one run only.
#
# The command gets
#   TARMIKON_TLS_PEERS   "good=PORT expired=PORT ..." (tls_peers.cpp names the kinds)
#   TARMIKON_TLS_RECORD  the peers' record file
#   TARMIKON_TLS_CERTS   the folder of the certificates (ca.pem for curl, good.pem/.key for the
#                        stand-in host)
# The peers are stopped by their pid and the folder is removed at the end.
#
# usage: with-tls-peers.sh TLS_PEERS -- COMMAND [ARGUMENT...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 3 ] || [ "$2" != "--" ]; then
    echo "usage: $0 TLS_PEERS -- COMMAND [ARGUMENT...]" >&2
    exit 2
fi
peers=$1
shift 2
bundle=/etc/ssl/certs/ca-certificates.crt

work=$(mktemp -d)
pid=""
command_pid=""
cleanup() {
    exec 3>&-
    for p in "$command_pid" "$pid"; do
        if [ -n "$p" ]; then
            kill "$p" 2>/dev/null
            wait "$p" 2>/dev/null
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$here/make-test-certs.sh" "$work/certs" || exit 1
mkfifo "$work/stdin"
exec 3<>"$work/stdin"
"$peers" --certs "$work/certs" --record "$work/record" --ready-file "$work/ready" \
    --watch-stdin <"$work/stdin" >&2 3>&- &
pid=$!
for _ in $(seq 300); do
    [ -s "$work/ready" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$work/ready" ]; then
    echo "with-tls-peers: the TLS peers did not get ready" >&2
    exit 1
fi
ready=$(head -n1 "$work/ready")
export TARMIKON_TLS_PEERS=${ready#tls_peers ready }
export TARMIKON_TLS_RECORD=$work/record
export TARMIKON_TLS_CERTS=$work/certs
: >"$work/record"

{ cat "$bundle" 2>/dev/null; cat "$work/certs/ca.pem"; } >"$work/bundle.crt"
# Root needs no user namespace; anyone else gets one mapped to root, which may mount.
if [ "$(id -u)" -eq 0 ]; then
    namespace=(unshare --mount --propagation private)
else
    namespace=(unshare --map-root-user --mount --propagation private)
fi
"${namespace[@]}" sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' \
    "$work/bundle.crt" "$bundle" "$@" 3>&- &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
