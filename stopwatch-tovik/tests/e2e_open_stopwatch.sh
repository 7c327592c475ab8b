#!/bin/sh
# End to end: the assistant peer sends "OpenStopWatch" to the installed agent, which the launcher
# starts; the agent launches the UI application, answers with the JSON result document and ends.
# Then the same with the UI application missing from the registry, and an app state request; a
# second request right behind the first (the agent is still ending); and the agent knowing the
# assistant by its program: an allow list naming it, and a copy of the program that is refused
# the assistant's id.
#
#   e2e_open_stopwatch.sh AGENT UI ASSISTANT WATCHCTL MANIFEST [STAGE_DIR]
#
# STAGE_DIR is the build tree's staged package (res/, shared/res/), linked into the package so the
# real UI application finds its resources.
# Each case gets its own device root; every process started under it is ended on exit.
set -u

AGENT=$1 UI=$2 ASSISTANT=$3 WATCHCTL=$4 MANIFEST=$5 STAGE=${6:-}
AGENT_ID=com.vantrel.stopwatch-tovik
UI_ID=com.vantrel.stopwatch-qx3
FAILS=0
ROOTS=""

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

cleanup() {
    for root in $ROOTS; do
        for pidfile in "$root"/run/apps/*.pid; do
            [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
        done
    done
    for root in $ROOTS; do rm -rf "$root"; done
}
trap cleanup EXIT INT TERM

# new_root MANIFEST: a fresh device root with the package (build tree binaries) registered.
new_root() {
    root=$(mktemp -d /tmp/tovik-e2e-XXXXXX)
    ROOTS="$ROOTS $root"
    mkdir -p "$root/home" "$root/xdg-run" "$root/pkg/bin"
    chmod 0700 "$root/xdg-run"
    ln -s "$AGENT" "$root/pkg/bin/stopwatch-tovik"
    ln -s "$UI" "$root/pkg/bin/stopwatch-ui"
    ln -s "$ASSISTANT" "$root/pkg/bin/tovik-assistant"
    if [ -n "$STAGE" ]; then
        ln -s "$STAGE/res" "$root/pkg/res"
        ln -s "$STAGE/shared" "$root/pkg/shared"
    fi
    export WATCH_ROOT="$root" HOME="$root/home" XDG_RUNTIME_DIR="$root/xdg-run"
    "$WATCHCTL" install-manifest "$1" "$root/pkg" >/dev/null || fail "install-manifest $1"
}

# running APP_ID: the instance's pid file names a live process.
running() {
    pidfile="$WATCH_ROOT/run/apps/$1.pid"
    [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

# wait_until CMD...: polls an observable condition for at most 10 s.
wait_until() {
    i=0
    while [ $i -lt 100 ]; do
        "$@" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

not_running() { ! running "$1"; }

# expect_in OUTPUT TEXT: the output contains the exact text.
expect_in() {
    printf '%s' "$1" | grep -qF -- "$2" || fail "expected $2 in: $1"
}

# 1. The UI application is installed: success, the UI runs, the agent has ended.
new_root "$MANIFEST"
out=$("$ASSISTANT" --app $AGENT_ID --action OpenStopWatch --request-id 4242 --timeout 30)
rc=$?
[ $rc -eq 0 ] || fail "assistant exit $rc for OpenStopWatch (output: $out)"
expect_in "$out" '"status_code":"ACTION_EXECUTION_SUCCESS"'
expect_in "$out" '"result":"{\"result\":\"success\",\"description\":\"Stopwatch opened successfully !\"}"'
expect_in "$out" '"requestId":4242'
wait_until running $UI_ID || fail "the UI application did not start"
wait_until not_running $AGENT_ID || fail "the agent did not end"

# 2. The UI application is not in the registry: the failure document with the launch error.
only_agent=$(mktemp /tmp/tovik-e2e-manifest-XXXXXX.xml)
sed '/<ui-application/,/<\/ui-application>/d' "$MANIFEST" > "$only_agent"
new_root "$only_agent"
rm -f "$only_agent"
out=$("$ASSISTANT" --app $AGENT_ID --action OpenStopWatch --timeout 30)
rc=$?
[ $rc -eq 0 ] || fail "assistant exit $rc without UI (output: $out)"
expect_in "$out" '"result":"{\"result\":\"failure\",\"description\":\"OpenStopWatch action failed due to error : -17825759\"}"'
wait_until not_running $AGENT_ID || fail "the agent did not end after the failure"

# 3. An app state request: the agent registers no app state callback.
out=$("$ASSISTANT" --app $AGENT_ID --app-state --timeout 30)
rc=$?
[ $rc -eq 1 ] || fail "assistant exit $rc for --app-state (output: $out)"
expect_in "$out" '"status_code":"ACTION_EXECUTION_FAILURE"'
expect_in "$out" '"status_msg":"App state request callback not registered"'
expect_in "$out" '"appContext":""'

# 4. Two requests back to back: the second reaches the agent while it ends, and a new agent
# answers it.
new_root "$MANIFEST"
for n in 1 2; do
    out=$("$ASSISTANT" --app $AGENT_ID --action OpenStopWatch --request-id $n --timeout 30)
    rc=$?
    [ $rc -eq 0 ] || fail "request $n of two: assistant exit $rc (output: $out)"
    expect_in "$out" "\"requestId\":$n"
done

# 5. The agent knows the assistant by its program. With an allow list naming only the assistant,
# the installed assistant is served; the same program elsewhere is no app: it may not claim the
# assistant's id, and under its own id the allow list refuses it.
mkdir -p "$WATCH_ROOT/usr/share/tovik"
printf 'com.vantrel.tovik-assistant\n' > "$WATCH_ROOT/usr/share/tovik/allow_list.dat"
out=$("$ASSISTANT" --app $AGENT_ID --action OpenStopWatch --timeout 30)
rc=$?
[ $rc -eq 0 ] || fail "the allowed assistant: exit $rc (output: $out)"
copy="$WATCH_ROOT/assistant-copy"
cp "$ASSISTANT" "$copy"
for sender in com.vantrel.tovik-assistant org.example.devclient; do
    out=$("$copy" --app $AGENT_ID --action OpenStopWatch --sender $sender --timeout 5 2>&1)
    rc=$?
    [ $rc -eq 2 ] || fail "a copy of the assistant as $sender: exit $rc (output: $out)"
done

# On the sanitizer build, a report of any started process (their output is under log/) fails.
for root in $ROOTS; do
    for log in "$root"/log/*.log; do
        [ -f "$log" ] && grep -q -e 'ERROR: AddressSanitizer' -e 'ERROR: LeakSanitizer' \
            -e 'runtime error:' "$log" && fail "sanitizer report in $log: $(cat "$log")"
    done
done

if [ $FAILS -ne 0 ]; then
    echo "$FAILS check(s) failed"
    exit 1
fi
echo "all end-to-end checks passed"
