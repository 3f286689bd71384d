#!/usr/bin/env bash
# The main job, end to end on this machine alone: builds the library and the
# tessaline program, starts a local mail sink on a free loopback port, sends a photo
# mail made from the shipped template and sample photo through it, and saves what the
# sink received together with its preview page. The user's own preference tree is
# left alone: the run has a preference store of its own in the output folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh

out=${1:-out/demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tessaline_cli >/dev/null
tessaline="$root/$build/bin/tessaline"

rm -rf "$out/received" "$out/preferences.sqlite3"
export CORVANE_PREFERENCES="$out/preferences.sqlite3"

# The sink stops when its standard input closes, so it cannot outlive this script.
coproc SINK { exec /usr/bin/python3 "$root/tests/peers/smtp_sink.py" "$out/received" 300; }
read -r port <&"${SINK[0]}"
trap 'exec {SINK[1]}>&-; wait "$SINK_PID" 2>/dev/null || true' EXIT

"$tessaline" server set 127.0.0.1 "$port" 1 >/dev/null
"$tessaline" send \
  --to "Ann Example <ann@example.org>" \
  --from "Tessaline Demo <demo@example.org>" \
  --subject "Greetings from the lake" \
  --photo "$root/samples/photo.jpg" \
  --text "Dear Ann,

the evening light over the lake was wonderful. Here it is for you.

See you soon!"

cp "$out/received/0001.eml" "$out/received.eml"
"$tessaline" preview "$out/received.eml" -o "$out/preview.html" >/dev/null
echo "The mail server received:  $out/received.eml"
echo "Its preview (open it in a browser): $out/preview.html"
