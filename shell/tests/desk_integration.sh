#!/usr/bin/env bash
# The real corvana-desk under Xvfb with its own D-Bus session bus and openbox: start-up on the local
# origin in desktop mode, the single-instance guard (also without a session bus), close-to-hide, the
# tray item and its menu, the page bridge, pages of other origins kept out, and the workbench's queue
# on the tray tooltip and in notifications against the reference server.
# Usage: desk_integration.sh path/to/corvana-desk
# With CORVANA_DESK_SCREENSHOTS=DIR it leaves the login page and the workbench as PNG images in DIR.
set -uo pipefail
desk=$(realpath "$1")

# Re-run inside a private X server and session bus.
if [ -z "${CORVANA_DESK_SESSION:-}" ]; then
  export CORVANA_DESK_SESSION=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d)
export XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
export NO_AT_BRIDGE=1
title="Corvana智能客服座席端"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

failures=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
wait_for() { # wait_for SECONDS COMMAND...
  local end=$((SECONDS + $1))
  until "${@:2}"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
visible_windows() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | wc -l; }
one_visible_window() { [ "$(visible_windows)" -eq 1 ]; }
no_visible_window() { [ "$(visible_windows)" -eq 0 ]; }
tray_names() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ListNames | grep -o "org.kde.StatusNotifierItem-[0-9]*-1"; }
tray_property() { gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"; }

# The desktop's default handler for web addresses only records them.
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$home/www"
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$home/opened.log" >"$home/record-url"
chmod +x "$home/record-url"
printf '[Desktop Entry]\nType=Application\nName=URL recorder\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
  "$home/record-url" >"$XDG_DATA_HOME/applications/record-url.desktop"
printf '[Default Applications]\nx-scheme-handler/http=record-url.desktop\nx-scheme-handler/https=record-url.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

openbox >/dev/null 2>&1 &
pids+=($!)

# A loopback listener that only records requests: the stored backend address of desktop mode.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
backend=http://127.0.0.1:$port
python3 -u -m http.server --bind 127.0.0.1 --directory "$home/www" "$port" >"$home/backend.log" 2>&1 &
pids+=($!)

CORVANA_BACKEND=$backend "$desk" >"$home/desk.log" 2>&1 &
first=$!
pids+=($first)

check "the main window opens with the product name as title" wait_for 30 one_visible_window
window=$(xdotool search --onlyvisible --name "^$title\$" | head -1)
item=org.kde.StatusNotifierItem-$first-1
check "the tray item is on the session bus" wait_for 10 bash -c "gdbus introspect --session --dest $item --object-path /StatusNotifierItem >/dev/null 2>&1"
check "the tray tooltip starts as the product name" bash -c "[[ \"\$(gdbus call --session --dest $item --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip)\" == *\"'$title'\"* ]]"
layout=$(gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout 0 10 '@as []')
check "the tray menu holds 显示主窗口 then 退出" bash -c "[[ '$layout' =~ 显示主窗口.*退出 ]]"
geometry=$(xdotool getwindowgeometry "$window")
check "the window opens at 1366 x 860" bash -c "[[ '$geometry' == *'Geometry: 1366x860'* ]]"

# Desktop mode: the agent sign-in is the start page and signs in against the stored backend address.
sleep 2
# Typed as a person would (events sent to one window are ignored by WebKit, so the window has the focus).
xdotool windowactivate --sync "$window" mousemove --window "$window" 683 417 click 1 sleep 0.3
xdotool type --delay 20 agent
xdotool key Tab
xdotool type --delay 20 secret
xdotool key Return
check "the page in desktop mode calls the backend seeded from CORVANA_BACKEND" \
  wait_for 10 grep -q '/api/' "$home/backend.log"

"$desk" >/dev/null 2>&1
check "a second start exits 0" [ $? -eq 0 ]
check "a second start leaves one window" one_visible_window
check "a second start leaves one tray item" bash -c "[ \"\$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.ListNames | grep -o 'org.kde.StatusNotifierItem-[0-9]*-1' | wc -l)\" -eq 1 ]"

minimized() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
xdotool windowminimize --sync "$window"
"$desk" >/dev/null 2>&1
sleep 1
check "a second start leaves a minimized window minimized" minimized
gdbus call --session --dest "$item" --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
check "the tray's Activate restores a minimized window" wait_for 5 bash -c "! xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN"

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
check "closing the window hides it" wait_for 5 no_visible_window
check "the program keeps running while hidden" kill -0 "$first"
"$desk" >/dev/null 2>&1
check "a second start brings a hidden window back" wait_for 5 one_visible_window
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
wait_for 5 no_visible_window
gdbus call --session --dest "$item" --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
check "the tray's Activate brings the hidden window back" wait_for 5 one_visible_window

quit_id=$(grep -oP "\(\K[0-9]+(?=, \{[^}]*'label': <'退出'>)" <<<"$layout" | head -1)
gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.Event \
  "${quit_id:-0}" clicked '<"">' 0 >/dev/null
if wait_for 10 bash -c "! kill -0 $first 2>/dev/null"; then
  wait "$first"
  status=$?
else
  status=timeout
fi
check "the menu's 退出 ends the program with exit code 0" [ "$status" = 0 ]
check "the tray item leaves the bus" bash -c "! gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.ListNames | grep -q $item"

# The page bridge, through the test build's page-script hook, with a recording notification service.
bin=$(dirname "$desk")
"$bin/notification-recorder" >"$home/notifications.log" 2>"$home/recorder.err" &
pids+=($!)
wait_for 5 grep -q ready "$home/recorder.err"
export CORVANA_DESK_TEST_SCRIPT='(async () => {
  const bridge = window.__SHELL_BRIDGE__
  const report = (title, body) => bridge.invoke("notify", { title, body })
  const attempt = async (command, args) => {
    try { await bridge.invoke(command, args); await report("accepted", command) }
    catch (error) { await report("rejected", error.message) }
  }
  await report("resolved", String(await bridge.invoke("set_tray_badge", { count: 4294967295 })))
  for (const count of [-1, 2.5, "3", null]) await attempt("set_tray_badge", { count })
  await attempt("set_tray_badge", {})
  await attempt("notify", { title: "t", body: null })
  await attempt("notify", { title: "t" })
  await attempt("open_url", { url: "https://example.com" })
  window.__SHELL_BRIDGE__ = null
  await report("bridge", Object.isFrozen(bridge) && window.__SHELL_BRIDGE__ === bridge ? "frozen" : "replaced")
  await bridge.invoke("notify", { title: "新会话排队", body: "第一位访客" })
  await bridge.invoke("notify", { title: "新会话排队", body: "第二位访客" })
  await bridge.invoke("notify", { title: "", body: "" })
  await report("done", "")
})()'
"$bin/corvana-desk-testing" >"$home/desk-testing.log" 2>&1 &
testing=$!
pids+=($testing)
item=org.kde.StatusNotifierItem-$testing-1
wait_for 30 grep -q "	done	" "$home/notifications.log"
expected="Corvana智能客服座席端	resolved	null
Corvana智能客服座席端	rejected	set_tray_badge: \`count\` must be a whole number from 0 to 4294967295
Corvana智能客服座席端	rejected	set_tray_badge: \`count\` must be a whole number from 0 to 4294967295
Corvana智能客服座席端	rejected	set_tray_badge: \`count\` must be a whole number from 0 to 4294967295
Corvana智能客服座席端	rejected	set_tray_badge: \`count\` must be a whole number from 0 to 4294967295
Corvana智能客服座席端	rejected	set_tray_badge: missing argument \`count\`
Corvana智能客服座席端	rejected	notify: argument \`body\` must be a string
Corvana智能客服座席端	rejected	notify: missing argument \`body\`
Corvana智能客服座席端	rejected	unknown command \`open_url\`
Corvana智能客服座席端	bridge	frozen
Corvana智能客服座席端	新会话排队	第一位访客
Corvana智能客服座席端	新会话排队	第二位访客
Corvana智能客服座席端		
Corvana智能客服座席端	done	"
check "bridge calls resolve with null, bad arguments reject, notifications arrive one per call in order" \
  diff <(echo "$expected") "$home/notifications.log"
check "set_tray_badge writes the tooltip, rejected calls leave it" bash -c "[[ \"\$(gdbus call --session --dest $item --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip)\" == *\"'$title · 4294967295 个排队会话'\"* ]]"
kill "$testing"
wait "$testing" 2>/dev/null

# Pages of other origins: their frames never load; a frame's inline script does not run (the page
# policy), and a frame's script that does run cannot call the bridge without the bridge script's
# key; other addresses open in the desktop's default handler while the window keeps its page.
export CORVANA_DESK_TEST_FRAME_SCRIPT='if (window !== top) {
  const message = JSON.stringify({ command: "notify", args: { title: "from a frame", body: "" } })
  Promise.resolve().then(() => webkit.messageHandlers.corvanaShell.postMessage(message)).then(
    () => parent.postMessage("resolved", "*"), (error) => parent.postMessage("rejected: " + (error.message || error), "*"))
}'
export CORVANA_DESK_TEST_SCRIPT='(async () => {
  if (location.protocol !== "corvana:") return fetch("'$backend'/the-window-left-the-local-origin", { mode: "no-cors" })
  const report = (title, body) => window.__SHELL_BRIDGE__.invoke("notify", { title, body })
  const frame = (properties) => document.body.appendChild(Object.assign(document.createElement("iframe"), properties))
  const answers = new Set()
  addEventListener("message", (event) => answers.add(event.data))
  frame({ src: "'$backend'/frame-of-another-origin" })
  frame({ src: "data:text/html,<script>fetch(\"'$backend'/data-frame-ran\", { mode: \"no-cors\" })</script>" })
  frame({ sandbox: "allow-scripts", srcdoc: "<script>parent.postMessage(\"inline script ran\", \"*\")</script>" })
  await new Promise((resolve) => setTimeout(resolve, 3000))
  await report("sandboxed frame", [...answers].sort().join("; "))
  location.assign("'$backend'/navigated")
  const link = Object.assign(document.createElement("a"), { href: "'$backend'/link", target: "_blank", rel: "noopener", textContent: "link" })
  link.style.cssText = "position: fixed; inset: 0 auto auto 0; width: 300px; height: 200px; z-index: 2147483647; background: #fff"
  link.addEventListener("click", () => setTimeout(() => report("page after the link", location.protocol + "//" + location.host), 1500))
  document.body.appendChild(link)
  await report("link", "shown")
})()'
reported=$(wc -l <"$home/notifications.log")
"$bin/corvana-desk-testing" >>"$home/desk-testing.log" 2>&1 &
testing=$!
pids+=("$testing")
wait_for 30 grep -q "	link	shown" "$home/notifications.log"
window=$(xdotool search --onlyvisible --name "^$title\$" | head -1)
xdotool windowactivate --sync "$window" mousemove --window "$window" 100 100 click 1
wait_for 10 grep -q "page after the link" "$home/notifications.log"
expected="Corvana智能客服座席端	sandboxed frame	rejected: commands are refused for this page
Corvana智能客服座席端	link	shown
Corvana智能客服座席端	page after the link	corvana://localhost"
check "a frame's inline script does not run, and a frame's script cannot call the bridge" diff <(echo "$expected") <(tail -n +$((reported + 1)) "$home/notifications.log")
check "a navigation and a clicked link to another address open in the desktop's default handler" \
  diff <(printf '%s\n' "$backend/link" "$backend/navigated") <(sort "$home/opened.log")
check "documents of other origins never load in the window or its frames" \
  bash -c "! grep -E 'frame-of-another-origin|data-frame-ran|navigated|/link|the-window-left' $home/backend.log"
kill "$testing"
wait "$testing" 2>/dev/null

export CORVANA_DESK_TEST_SCRIPT='window.__SHELL_BRIDGE__.invoke("quit", {})'
"$bin/corvana-desk-testing" >>"$home/desk-testing.log" 2>&1 &
testing=$!
pids+=($testing)
if wait_for 30 bash -c "! kill -0 $testing 2>/dev/null"; then
  wait "$testing"
  status=$?
else
  status=timeout
fi
check "the quit command ends the program with exit code 0" [ "$status" = 0 ]

# The workbench against the reference server with the demo tenant, in a fresh profile: an agent signs
# in by typing, and every visitor who asks for a person puts the queue's length on the tray tooltip
# and a 新会话排队 notification on the desktop, also while the window is hidden.
server=$(dirname "$bin")/server/corvana-server
password=desk-$RANDOM$RANDOM
CORVANA_DEMO_PASSWORD=$password "$server" --listen 127.0.0.1:0 --data-dir "$home/server-data" --demo >"$home/server.log" 2>&1 &
pids+=("$!")
check "the reference server starts with the demo tenant" wait_for 30 grep -q "listening on http://" "$home/server.log"
base=$(grep -o "http://127\.0\.0\.1:[0-9]*" "$home/server.log" | head -1)
admin_token=$(curl -fsS "$base/api/login" -H "Content-Type: application/json" \
  -d "{\"username\": \"demo-admin\", \"password\": \"$password\"}" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["token"])')
# The agent's live channel is connected: the workbench is open and signed in.
agent_online() {
  curl -fsS "$base/api/agent/team-status" -H "Authorization: Bearer $admin_token" | python3 -c '
import json, sys
sys.exit(not any(m["nickname"] == "演示坐席一" and m["status"] != "offline" for m in json.load(sys.stdin)["items"]))'
}
# The login page is on screen: its 登 录 button paints purple at the window's (600, 535).
login_page_shown() {
  [[ "$(import -window "$window" -crop 1x1+600+535 -depth 8 txt:- 2>/dev/null)" =~ \(([0-9]+),([0-9]+),([0-9]+)\) ]] &&
    [ "${BASH_REMATCH[1]}" -lt 150 ] && [ "${BASH_REMATCH[3]}" -gt 200 ]
}
sign_in() { # typed as a person would, once the page is on screen; again if the typing went astray
  for _ in 1 2 3; do
    wait_for 60 login_page_shown || break
    if [ -n "${CORVANA_DESK_SCREENSHOTS:-}" ]; then
      import -window "$window" "$CORVANA_DESK_SCREENSHOTS/login.png"
    fi
    xdotool windowactivate --sync "$window" mousemove --window "$window" 683 417 click 1 sleep 0.3 key ctrl+a
    xdotool type --delay 20 demo-agent1
    xdotool key Tab ctrl+a
    xdotool type --delay 20 "$password"
    xdotool key Return
    wait_for 30 agent_online && return 0
  done
  agent_online
}
visitor_joins() { # visitor_joins NAME: a visitor asks for a person and waits in the queue
  node --experimental-websocket --no-warnings "$(dirname "$0")/queue_visitor.mjs" "$base" "$1" \
    >"$home/visitor-$1.log" 2>&1 &
  pids+=("$!")
  wait_for 30 grep -qs "^queued " "$home/visitor-$1.log"
}
tooltip_reads() { [[ "$(tray_property ToolTip)" == *"'$1'"* ]]; }
queue_alerts_are() {
  [ "$(tail -n +$((reported + 1)) "$home/notifications.log" | grep -c "^$title	新会话排队	客户进入排队，请及时接入\$")" -eq "$1" ]
}

XDG_DATA_HOME=$home/agent/data XDG_CACHE_HOME=$home/agent/cache CORVANA_BACKEND=$base \
  "$desk" >"$home/desk-agent.log" 2>&1 &
agent=$!
pids+=("$agent")
item=org.kde.StatusNotifierItem-$agent-1
wait_for 30 one_visible_window
window=$(xdotool search --onlyvisible --name "^$title\$" | head -1)
check "an agent signs in on the login page and the workbench goes online" sign_in
reported=$(wc -l <"$home/notifications.log")
for step in "1 访客甲 shown" "2 访客乙 shown" "3 访客丙 hidden"; do
  read -r count name window_state <<<"$step"
  if [ "$window_state" = hidden ]; then
    if [ -n "${CORVANA_DESK_SCREENSHOTS:-}" ]; then
      import -window "$window" "$CORVANA_DESK_SCREENSHOTS/workbench.png"
    fi
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
    check "closing the workbench's window hides it" wait_for 10 no_visible_window
  fi
  check "visitor $count asks for a person and waits in the queue" visitor_joins "$name"
  check "with $count waiting, window $window_state: the tray tooltip reads '$title · $count 个排队会话'" \
    wait_for 30 tooltip_reads "$title · $count 个排队会话"
  check "with $count waiting, window $window_state: one 新会话排队 notification per visitor" \
    wait_for 30 queue_alerts_are "$count"
done
check "the workbench's window stayed hidden" no_visible_window
kill "$agent"
wait "$agent" 2>/dev/null

# Without a session bus (an address where none listens; an unset one would start a bus through
# dbus-launch): no tray, a note on stderr, and a lock file with a socket in the runtime directory keep
# one instance.
mkdir -m 700 "$home/runtime"
without_bus() { DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-bus XDG_RUNTIME_DIR=$home/runtime "$@"; }
without_bus "$desk" >"$home/desk-no-bus.log" 2>&1 &
lone=$!
pids+=("$lone")
check "without a session bus the window opens" wait_for 30 one_visible_window
check "without a session bus stderr says that the tray is missing" grep -q "no D-Bus session bus" "$home/desk-no-bus.log"
window=$(xdotool search --onlyvisible --name "^$title\$" | head -1)
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
wait_for 5 no_visible_window
without_bus "$desk" >>"$home/desk-no-bus.log" 2>&1
check "without a session bus a second start exits 0" [ $? -eq 0 ]
check "without a session bus a second start brings the hidden window back" wait_for 5 one_visible_window
check "without a session bus the first instance keeps running" kill -0 "$lone"
kill -KILL "$lone"
wait "$lone" 2>/dev/null
wait_for 5 no_visible_window
without_bus "$desk" >>"$home/desk-no-bus.log" 2>&1 &
next=$!
pids+=("$next")
check "the lock and socket of a killed instance do not stop the next start" wait_for 30 one_visible_window
without_bus "$desk" >>"$home/desk-no-bus.log" 2>&1
check "that instance answers a second start" [ $? -eq 0 ]
check "the second start leaves one window" one_visible_window

if [ "$failures" -ne 0 ]; then
  echo "--- corvana-desk output"
  cat "$home/desk.log"
  echo "--- corvana-desk output without a session bus"
  cat "$home/desk-no-bus.log"
  echo "--- test build output"
  cat "$home/desk-testing.log"
  echo "--- backend requests"
  cat "$home/backend.log"
  echo "--- corvana-desk output against the reference server"
  cat "$home/desk-agent.log"
  echo "--- reference server output"
  cat "$home/server.log"
fi
[ "$failures" -eq 0 ]
