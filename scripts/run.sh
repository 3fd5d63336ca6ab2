#!/usr/bin/env bash
# Runs Tarmikon as a person uses it: installs and builds what is missing, starts the stand-in
# hosting services on loopback (the ImageShack host names resolving to loopback in a private
# mount namespace), gives the program a Wine prefix of its own (build/run/prefix) whose
# setting.ini points every service at the stand-ins, and starts tarmikon.exe: on $DISPLAY when
# there is one, else on a private desktop (Xvfb, openbox, trayer) shown in the browser through
# x11vnc and noVNC on loopback, whose address it prints. Prints each new link of the history.
# Ctrl+C (or the program's "Выйти из программы") stops everything it started.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --inside ]; then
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
    exec "$root/tools/standin_hosts/with-loopback-hosts.sh" my.imageshack.test,load.imageshack.test \
        "$root/tests/services/with-standin.sh" "$standin" \
        --imageshack-signin-host my.imageshack.test --imageshack-upload-host load.imageshack.test \
        -- "$root/scripts/run.sh" --inside
fi

# Inside: the stand-in runs (TARMIKON_STANDIN_PORTS), the host names resolve to loopback.
source "$root/tests/desktop/desktop.sh"
trap 'desktop_stop; rm -f "${vnc_password_file:-}"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${DISPLAY:-}" ]; then
    desktop_start --screen "${TARMIKON_RUN_SCREEN:-1280x800x24}" || exit 1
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
import_sample_uploader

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
