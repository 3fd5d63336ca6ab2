#!/usr/bin/env bash
# Runs Tarmikon as a person uses it: installs and builds what is missing, starts the stand-in
# hosting services on loopback (the ImageShack host names resolving to loopback in a private
# mount namespace), gives the program a Wine prefix of its own (build/run/prefix) whose
# setting.ini points every service at the stand-ins, and starts tarmikon.exe: on $DISPLAY when
# there is one, else on a private desktop (Xvfb, openbox, trayer) shown in the browser through
# x11vnc and noVNC on loopback, whose address it prints. Prints each new link of the history.
# Ctrl+C (or the program's "Выйти из программы") stops everything it started.
#
# The stand-in's custom API, the host of the sample custom uploader, speaks HTTPS (the five
# services stay on plain HTTP, as they are): the command makes a CA and a certificate for
# 127.0.0.1 for this run alone (tools/tls_peers/make-test-certs.sh, in build/run/tls.*, removed
# at the end), and inside the private mount namespace a copy of the system's bundle of trusted
# roots with that CA appended is bind-mounted over /etc/ssl/certs/ca-certificates.crt, from
# which Wine's crypt32 fills the Root store. The machine's own bundle is never changed, and
# nothing outside the run's namespace trusts the CA. When that cannot be set up, the sample
# goes over plain HTTP and the command says so.
#
# Stages: (none) builds and enters the namespace; --namespace (in it) sets up the trust and
# starts the stand-in; --inside (beside the stand-in) starts the desktop and the program.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --inside ] && [ "${1:-}" != --namespace ]; then
    "$root/scripts/setup.sh" || exit 1
    cd "$root"
    mkdir -p "$root/build"
    echo "run: building the stand-in host and tarmikon.exe"
    : >"$root/build/run-build.log"
    # TARMIKON_STANDIN_HOSTS: a stand-in host built already (the tests pass theirs).
    standin=${TARMIKON_STANDIN_HOSTS:-$root/build/native/tools/standin_hosts/standin_hosts}
    if [ -z "${TARMIKON_STANDIN_HOSTS:-}" ]; then
        { cmake --preset native >/dev/null && cmake --build --preset native --target standin_hosts; } \
            >>"$root/build/run-build.log" 2>&1 ||
            { echo "run: the native build failed, see build/run-build.log"; exit 1; }
    fi
    { cmake --preset win64 >/dev/null && cmake --build --preset win64 --target tarmikon; } \
        >>"$root/build/run-build.log" 2>&1 ||
        { echo "run: the win64 build failed, see build/run-build.log"; exit 1; }
    export TARMIKON_RUN_STANDIN=$standin
    exec "$root/tools/standin_hosts/with-loopback-hosts.sh" my.imageshack.test,load.imageshack.test \
        "$root/scripts/run.sh" --namespace
fi

# In the private mount namespace: the run's CA trusted here alone, then the stand-in with TLS on
# the custom API only.
if [ "$1" = --namespace ]; then
    bundle=/etc/ssl/certs/ca-certificates.crt
    mkdir -p "$root/build/run"
    tls=$(mktemp -d "$root/build/run/tls.XXXXXX") || exit 1
    trap 'rm -rf "$tls"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trust_run_ca() {
        "$root/tools/tls_peers/make-test-certs.sh" "$tls" >/dev/null &&
            [ -f "$bundle" ] && { cat "$bundle"; cat "$tls/ca.pem"; } >"$tls/bundle.crt" &&
            mount --bind "$tls/bundle.crt" "$bundle"
    }
    standin_tls=()
    if trust_run_ca; then
        standin_tls=(--tls "$tls/good.pem:$tls/good.key" --tls-only custom)
        export TARMIKON_RUN_CUSTOM_SCHEME=https TARMIKON_RUN_CA=$tls/ca.pem
    else
        echo "run: the run's own CA could not be made or trusted in its namespace (see above);" \
            "the sample custom uploader goes over plain HTTP"
        export TARMIKON_RUN_CUSTOM_SCHEME=http
    fi
    "$root/tests/services/with-standin.sh" "$TARMIKON_RUN_STANDIN" \
        --imageshack-signin-host my.imageshack.test --imageshack-upload-host load.imageshack.test \
        "${standin_tls[@]}" -- "$root/scripts/run.sh" --inside
    exit $?
fi

# Inside: the stand-in runs (TARMIKON_STANDIN_PORTS), the host names resolve to loopback.
source "$root/tests/desktop/desktop.sh"
trap 'desktop_stop; rm -f "${vnc_password_file:-}"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A picture of the project's own as the private desktop's background (a gradient, shapes in
# colour, a few words on what to do): a first screenshot has something to show.
show_backdrop() {
    local size=$1 picture font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    local width=${size%%x*} height
    height=${size#*x}
    height=${height%%x*}
    picture=$(mktemp --suffix=.png)
    convert -size "${width}x${height}" gradient:'#1d4e89'-'#6a2c70' \
        -fill '#f2a541' -draw "circle $((width / 6)),$((height * 3 / 4)) $((width / 6 + height / 8)),$((height * 3 / 4))" \
        -fill '#3bb273' -draw "rectangle $((width * 2 / 3)),$((height * 2 / 3)) $((width * 5 / 6)),$((height * 5 / 6))" \
        -fill '#e15554' -draw "polygon $((width / 2)),$((height * 2 / 3)) $((width * 3 / 5)),$((height * 5 / 6)) $((width * 2 / 5)),$((height * 5 / 6))" \
        -font "$font" -fill white -gravity north \
        -pointsize 48 -annotate +0+$((height / 6)) 'Tarmikon' \
        -pointsize 22 -annotate +0+$((height / 6 + 80)) 'Щёлкните значок в трее (справа вверху): снимок экрана станет ссылкой.' \
        -annotate +0+$((height / 6 + 115)) 'Правый щелчок: меню (настройки, история). Ctrl+C в терминале: выход.' \
        "$picture" || { rm -f "$picture"; return 1; }
    # display sets the root window's background and ends (with status 1 even then).
    timeout 60 display -window root "$picture" >/dev/null 2>&1
    rm -f "$picture"
}

if [ -z "${DISPLAY:-}" ]; then
    run_screen=${TARMIKON_RUN_SCREEN:-1280x800x24}
    desktop_start --screen "$run_screen" || exit 1
    show_backdrop "$run_screen" || echo "run: the desktop's picture could not be made (the desktop stays plain)"
    vnc_port=$(free_port)
    # Loopback only, and a password made for this run: another user of the machine could reach
    # a loopback port too. It goes into the address printed below, for this terminal only.
    vnc_password=$(head -c 48 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 8)
    vnc_password_file=$(mktemp)
    chmod 600 "$vnc_password_file"
    x11vnc -storepasswd "$vnc_password" "$vnc_password_file" >/dev/null 2>&1 ||
        { echo "run: x11vnc could not store its password"; exit 1; }
    x11vnc -display "$DISPLAY" -localhost -rfbport "$vnc_port" -forever -shared \
        -rfbauth "$vnc_password_file" -quiet >/dev/null 2>&1 &
    DESKTOP_PIDS+=($!)
    wait_until 20 bash -c "echo >/dev/tcp/127.0.0.1/$vnc_port" || { echo "run: x11vnc did not start"; exit 1; }
    web_port=${TARMIKON_RUN_WEB_PORT:-$(free_port)}
    websockify --web /usr/share/novnc "127.0.0.1:$web_port" "127.0.0.1:$vnc_port" >/dev/null 2>&1 &
    DESKTOP_PIDS+=($!)
    wait_until 20 bash -c "echo >/dev/tcp/127.0.0.1/$web_port" || { echo "run: websockify did not start"; exit 1; }
    echo "run: a private desktop on display $DISPLAY"
    echo "run: open http://127.0.0.1:$web_port/vnc.html?autoconnect=1&resize=remote&password=$vnc_password in a browser"
    echo "run: the Tarmikon icon is in the tray at the top right; click it for a screenshot"
else
    echo "run: on display $DISPLAY"
fi

# TARMIKON_RUN_PREFIX: another prefix (the tests share theirs).
desktop_prefix "${TARMIKON_RUN_PREFIX:-$root/build/run/prefix}" || exit 1
data=$(desktop_data_dir)
if [ -f "$data/setting.ini" ]; then
    update_services_section "$data/setting.ini"
else
    # A full-screen shot at a click: a first screenshot gives a link at once.
    write_settings "Main.Mode=1"
fi
# A custom uploader for the stand-in's custom API, among the destinations of the settings.
import_sample_uploader "${TARMIKON_RUN_CUSTOM_SCHEME:-http}"
if [ "${TARMIKON_RUN_CUSTOM_SCHEME:-http}" = https ]; then
    echo "run: the custom uploader \"Stand-in custom API\" goes over HTTPS to" \
        "https://127.0.0.1:$(standin_port custom); its CA, made for this run and trusted inside" \
        "the run's namespace only: $TARMIKON_RUN_CA"
fi

program_start
echo "run: tarmikon.exe started (settings: $data/setting.ini); Ctrl+C stops everything"
seen=$(history_links | wc -l)
while kill -0 "$PROGRAM_PID" 2>/dev/null; do
    count=$(history_links | wc -l)
    if [ "$count" -gt "$seen" ]; then
        history_links | tail -n +"$((seen + 1))" | sed 's/^/link: /'
        seen=$count
    fi
    sleep 0.5
done
echo "run: tarmikon.exe has ended"
