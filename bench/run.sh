#!/usr/bin/env bash
# Side-by-side benchmarks of composing and delivering a photo mail, each pair run in
# turn in every round on inputs made here (photos of 1, 8, 32 and 128 MB: random
# bytes behind a JPEG header). Prints each ratio with its min, median and max.
#
#   bench/run.sh [ROUNDS]     (default 5; the 128 MB rows run at most 3 rounds)
#
# The photo goes as is (--photo-as-is), as the peers take it: preparing it for mail
# is another job with a benchmark of its own (photo_preparation.py).
# First 200 small mails through one PMailSession (bench_session) against Python's
# smtplib on one connection and Nodemailer's pool, and one small `tessaline send`
# against curl sending the message it built. Then, per photo size, the pairs:
# `tessaline send --eml` against `base64 -w 76` of the photo and against
# Nodemailer's MailComposer building the same message; `tessaline send` to Postfix's
# smtp-sink on loopback against `curl --upload-file` of the built message to the same
# sink; peak memory above the idle process against the photo's size (for --eml the
# idle process is the same command with a photo of a few bytes; for SendMail and
# BuildMessage, bench_memory's process just before the call); and, when the
# build has it, bench_editing (typing and erasing in a template).
# Nodemailer is installed from npm into build/bench/node for the comparison only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-5}

# Postfix's own installer asks how to configure the mail system; the sink needs none.
if ! dpkg-query -W -f='${Status}' postfix 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "postfix postfix/main_mailer_type select No configuration" | "${sudo_cmd[@]}" debconf-set-selections
fi
extra=(postfix curl time)
# Any node and npm on PATH serve; Debian's packages where there are none.
command -v node >/dev/null || extra+=(nodejs)
command -v npm >/dev/null || extra+=(npm)
scripts/setup.sh "${extra[@]}"

build=$root/build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(tessaline_cli bench_memory bench_session)
if cmake --build "$build" --target help | grep '\bbench_editing\b' >/dev/null; then targets+=(bench_editing); fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null
tessaline=$build/bin/tessaline

work=$root/build/bench
mkdir -p "$work/out"
if [ ! -d "$work/node/node_modules/nodemailer" ]; then
  npm install --silent --no-audit --no-fund --prefix "$work/node" nodemailer@10 >/dev/null
fi
# A preference store of the benchmark's own: the user's tree is left alone.
export CORVANE_PREFERENCES=$work/preferences.sqlite3
rm -f "$CORVANE_PREFERENCES"

sizes=(1 8 32 128)
for mb in "${sizes[@]}"; do
  photo=$work/photo$mb.jpg
  [ -f "$photo" ] && [ "$(stat -c %s "$photo")" -eq $((mb << 20)) ] && continue
  # SOI, a JFIF segment and a baseline frame header of 4000 x 3000, then noise.
  printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00' >"$photo"
  printf '\xff\xc0\x00\x11\x08\x0b\xb8\x0f\xa0\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01' >>"$photo"
  head -c $(((mb << 20) - 39)) /dev/urandom >>"$photo"
done

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sink_user=(); [ "$(id -u)" -eq 0 ] && sink_user=(-u nobody)
# Bounded in time, and stopped when this script ends.
timeout 3600 smtp-sink "${sink_user[@]}" "127.0.0.1:$port" 64 &
sink=$!
trap 'rc=$?; kill "$sink" 2>/dev/null || true; [ "$rc" -eq 0 ] || tail -n 20 "${timed_log:-/dev/null}" >&2' EXIT
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
"$tessaline" server set 127.0.0.1 "$port" 1 >/dev/null

# What the timed commands write to stderr (the program's warning that a large
# photo mail may be refused, once per round) goes to a log, not between the figures.
timed_log=$work/timed-stderr.log
: >"$timed_log"
# Nanoseconds that the command takes, its output discarded.
nanos() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>>"$timed_log"
  end=$(date +%s%N)
  echo $((end - start))
}
# Highest resident size of the command in kilobytes.
peak_kb() {
  /usr/bin/time -f %M -o "$work/time.txt" "$@" >/dev/null 2>>"$timed_log"
  cat "$work/time.txt"
}
# "NAME: ratio min X median Y max Z (goal G)" from the ratios given one a line.
report() {
  local name=$1 goal=$2
  sort -g | awk -v name="$name" -v goal="$goal" '
    { r[NR] = $1 }
    END {
      m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
      printf "%s: ratio min %.2f median %.2f max %.2f (goal %s)\n", name, r[1], m, r[NR], goal
    }'
}

# Small mails: 200 of 2 KB over one connection, through a PMailSession against
# Python's smtplib on one connection and Nodemailer's pool (each timed inside its
# own process, from connecting to the close); and one `tessaline send` of the same
# mail against curl sending the message it builds (both as whole processes).
/usr/bin/python3 -c 'import sys
line = "The quick brown fox jumps over the lazy dog, and the lake lies still. "
sys.stdout.write((line + "\r\n") * 28)' >"$work/small.txt"
small_args=(--to "Ann <ann@example.org>" --from me@example.org --subject "One of many" --text-file "$work/small.txt")
"$tessaline" send "${small_args[@]}" --eml "$work/out/small.eml" >/dev/null
: >"$work/py.r"; : >"$work/pool.r"; : >"$work/one.r"
for _ in $(seq "$rounds"); do
  t_ses=$("$build/bin/bench_session" "$port" 200 "$work/small.txt")
  t_py=$(/usr/bin/python3 bench/smtplib_session.py "$port" 200 "$work/out/small.eml")
  t_pool=$(node bench/nodemailer_pool.js "$work/node/node_modules" "$port" 200 "$work/out/small.eml")
  t_one=$(nanos "$tessaline" send "${small_args[@]}")
  t_curl=$(nanos curl -sS --url "smtp://127.0.0.1:$port" --mail-from me@example.org \
    --mail-rcpt ann@example.org --upload-file "$work/out/small.eml")
  echo "$t_ses $t_py" | awk '{ print $1 / $2 }' >>"$work/py.r"
  echo "$t_ses $t_pool" | awk '{ print $1 / $2 }' >>"$work/pool.r"
  echo "$t_one $t_curl" | awk '{ print $1 / $2 }' >>"$work/one.r"
done
report "200 small mails, one PMailSession / smtplib on one connection" "<= 1.5" <"$work/py.r"
report "200 small mails, one PMailSession / Nodemailer pool" "< 1" <"$work/pool.r"
report "one 2 KB tessaline send / curl --upload-file to smtp-sink" "<= 1.5" <"$work/one.r"

decorations=("$build/bin/internet/TILmail.gif" "$build/bin/internet/ELMmail.gif" "$build/bin/internet/LOGOmail.gif")
send_args=(--photo-as-is --to "Ann <ann@example.org>" --from me@example.org --subject Holidays --text "Greetings from the lake")
# The idle process for --eml: the same command with a photo of a few bytes, so
# that what is measured is what the photo costs, not the program's own start.
head -c 39 "$work/photo1.jpg" >"$work/tiny.jpg"
idle_kb=$(peak_kb "$tessaline" send "${send_args[@]}" --photo "$work/tiny.jpg" --eml "$work/out/tiny.eml")

for mb in "${sizes[@]}"; do
  photo=$work/photo$mb.jpg
  eml=$work/out/tessaline$mb.eml
  n=$rounds; [ "$mb" -ge 128 ] && [ "$n" -gt 3 ] && n=3
  : >"$work/b64.r"; : >"$work/node.r"; : >"$work/curl.r"; : >"$work/mem_eml.r"; : >"$work/mem_send.r"
  : >"$work/mem_build.r"
  for _ in $(seq "$n"); do
    t_b64=$(nanos sh -c 'base64 -w 76 "$1" >"$2"' - "$photo" "$work/out/base64.txt")
    t_eml=$(nanos "$tessaline" send "${send_args[@]}" --photo "$photo" --eml "$eml")
    t_node=$(nanos node bench/nodemailer_compose.js "$work/node/node_modules" "$work/out/nodemailer.eml" \
      "$photo" "$build/bin/internet/TPLEmail.html" "${decorations[@]}")
    t_curl=$(nanos curl -sS --url "smtp://127.0.0.1:$port" --mail-from me@example.org \
      --mail-rcpt ann@example.org --upload-file "$eml")
    t_send=$(nanos "$tessaline" send "${send_args[@]}" --photo "$photo")
    echo "$t_eml $t_b64" | awk '{ print $1 / $2 }' >>"$work/b64.r"
    echo "$t_eml $t_node" | awk '{ print $1 / $2 }' >>"$work/node.r"
    echo "$t_send $t_curl" | awk '{ print $1 / $2 }' >>"$work/curl.r"
    photo_kb=$((mb << 10))
    m=$(peak_kb "$tessaline" send "${send_args[@]}" --photo "$photo" --eml "$eml")
    echo "$m $idle_kb $photo_kb" | awk '{ print ($1 - $2) / $3 }' >>"$work/mem_eml.r"
    read -r idle peak < <("$build/bin/bench_memory" send "$photo" "$port" | sed 's/[a-z_]*=//g')
    echo "$peak $idle $photo_kb" | awk '{ print ($1 - $2) / $3 }' >>"$work/mem_send.r"
    read -r idle peak < <("$build/bin/bench_memory" build "$photo" | sed 's/[a-z_]*=//g')
    echo "$peak $idle $photo_kb" | awk '{ print ($1 - $2) / $3 }' >>"$work/mem_build.r"
  done
  goal="<= 1.5"; [ "$mb" -lt 8 ] && goal="none below 8 MB: the program's start outweighs the photo"
  report "compose --eml $mb MB / base64 -w 76" "$goal" <"$work/b64.r"
  report "compose --eml $mb MB / Nodemailer MailComposer" "< 1" <"$work/node.r"
  report "compose and deliver $mb MB / curl --upload-file to smtp-sink" "<= 1.2" <"$work/curl.r"
  report "peak memory above idle, --eml $mb MB / photo" "<= 1.5" <"$work/mem_eml.r"
  report "peak memory above idle, SendMail $mb MB / photo" "<= 1.5" <"$work/mem_send.r"
  report "peak memory above idle, BuildMessage $mb MB / photo" "<= 3" <"$work/mem_build.r"
done

if [ -x "$build/bin/bench_editing" ]; then
  "$build/bin/bench_editing"
fi
