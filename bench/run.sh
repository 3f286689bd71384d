#!/usr/bin/env bash
# Side-by-side benchmarks of composing and delivering a photo mail, the contenders of
# each row run in every round on inputs made here (photos of 1, 8, 32 and 128 MB: random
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
# Last, over a relay adding 50 ms each way (bench/delay_relay.py: a 100 ms round trip,
# as to a provider), one 2 KB mail to 10 recipients: `tessaline send` against curl,
# msmtp, swaks and Nodemailer, each as a whole process.
# Nodemailer is installed from npm into build/bench/node for the comparison only.
#
# Fairness: the contenders run in an order that rotates each round (so none always
# runs first on a cold cache or last on a warm one), pinned to the same cores
# (BENCH_CPUS, default 2,3) while the sink and the relay run on another
# (BENCH_SERVER_CPUS, default 4), and the limit programs are timed directly (base64
# writes its file through the timer's own redirection, no shell around it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-5}
cpus=${BENCH_CPUS:-2,3}
server_cpus=${BENCH_SERVER_CPUS:-4}
pin=(taskset -c "$cpus")

# Postfix's own installer asks how to configure the mail system; the sink needs none.
if ! dpkg-query -W -f='${Status}' postfix 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "postfix postfix/main_mailer_type select No configuration" | "${sudo_cmd[@]}" debconf-set-selections
fi
extra=(postfix curl time msmtp swaks)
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
# 5 MB: the photo mail of the round-trip rows.
for mb in "${sizes[@]}" 5; do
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
timeout 3600 taskset -c "$server_cpus" smtp-sink "${sink_user[@]}" "127.0.0.1:$port" 64 &
sink=$!
# The relay for the round-trip rows: it prints its port, then stops by itself.
coproc relay { exec timeout 3600 taskset -c "$server_cpus" /usr/bin/python3 bench/delay_relay.py "$port" 50 3500; }
read -r relay_port <&"${relay[0]}"
trap 'rc=$?; kill "$sink" "$relay_PID" 2>/dev/null || true; [ "$rc" -eq 0 ] || tail -n 20 "${timed_log:-/dev/null}" >&2' EXIT
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
"$tessaline" server set 127.0.0.1 "$port" 1 >/dev/null

# What the timed commands write to stderr (the program's warning that a large
# photo mail may be refused, once per round) goes to a log, not between the figures.
timed_log=$work/timed-stderr.log
: >"$timed_log"
# Nanoseconds that the command takes on the pinned cores, its output discarded.
nanos() {
  nanos_io /dev/null /dev/null "$@"
}
# The same with the command's input read from the file IN and its output written to
# the file OUT.
nanos_io() {
  local in=$1 out=$2 start end
  shift 2
  start=$(date +%s%N)
  "${pin[@]}" "$@" <"$in" >"$out" 2>>"$timed_log"
  end=$(date +%s%N)
  echo $((end - start))
}
# Runs the functions named after ROUND in an order turned by one place each round.
rotated() {
  local round=$1 n i
  shift
  n=$#
  local fs=("$@")
  for ((i = 0; i < n; ++i)); do "${fs[(round + i) % n]}"; done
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
small_ses() { t_ses=$("${pin[@]}" "$build/bin/bench_session" "$port" 200 "$work/small.txt"); }
small_py() { t_py=$("${pin[@]}" /usr/bin/python3 bench/smtplib_session.py "$port" 200 "$work/out/small.eml"); }
small_pool() {
  t_pool=$("${pin[@]}" node bench/nodemailer_pool.js "$work/node/node_modules" "$port" 200 "$work/out/small.eml")
}
small_one() { t_one=$(nanos "$tessaline" send "${small_args[@]}"); }
small_curl() {
  t_curl=$(nanos curl -sS --url "smtp://127.0.0.1:$port" --mail-from me@example.org \
    --mail-rcpt ann@example.org --upload-file "$work/out/small.eml")
}
for r in $(seq "$rounds"); do
  rotated "$r" small_ses small_py small_pool small_one small_curl
  echo "$t_ses $t_py" | awk '{ print $1 / $2 }' >>"$work/py.r"
  echo "$t_ses $t_pool" | awk '{ print $1 / $2 }' >>"$work/pool.r"
  echo "$t_one $t_curl" | awk '{ print $1 / $2 }' >>"$work/one.r"
done
report "200 small mails, one PMailSession / smtplib on one connection" "<= 1.5" <"$work/py.r"
report "200 small mails, one PMailSession / Nodemailer pool" "< 1" <"$work/pool.r"
report "one 2 KB tessaline send / curl --upload-file to smtp-sink" "<= 1.5" <"$work/one.r"

decorations=("$build/bin/internet/TILmail.gif" "$build/bin/internet/ELMmail.gif" "$build/bin/internet/LOGOmail.gif")
send_text="Greetings from the lake"
send_args=(--photo-as-is --to "Ann <ann@example.org>" --from me@example.org --subject Holidays --text "$send_text")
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
  # Each output is removed before its timer starts: truncating the last size's file
  # (171 MB after the 128 MB photo) would be charged to the next writer.
  photo_b64() {
    rm -f "$work/out/base64.txt"
    t_b64=$(nanos_io /dev/null "$work/out/base64.txt" base64 -w 76 "$photo")
  }
  photo_eml() {
    rm -f "$eml"
    t_eml=$(nanos "$tessaline" send "${send_args[@]}" --photo "$photo" --eml "$eml")
  }
  photo_node() {
    rm -f "$work/out/nodemailer.eml"
    t_node=$(nanos node bench/nodemailer_compose.js "$work/node/node_modules" "$work/out/nodemailer.eml" \
      "$photo" "$build/bin/internet/TPLEmail.html" "$send_text" "${decorations[@]}")
  }
  # curl sends the message that tessaline built: the first round builds it before.
  [ -f "$eml" ] || "$tessaline" send "${send_args[@]}" --photo "$photo" --eml "$eml" >/dev/null 2>>"$timed_log"
  photo_curl() {
    t_curl=$(nanos curl -sS --url "smtp://127.0.0.1:$port" --mail-from me@example.org \
      --mail-rcpt ann@example.org --upload-file "$eml")
  }
  photo_send() { t_send=$(nanos "$tessaline" send "${send_args[@]}" --photo "$photo"); }
  for r in $(seq "$n"); do
    rotated "$r" photo_b64 photo_eml photo_node photo_curl photo_send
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

# Round trips, over the relay (100 ms a round trip): a 2 KB mail to 10 recipients
# and a 5 MB photo mail to one, each contender a whole process sending the same
# message (the peers the one tessaline builds); the goal compares with the fastest
# peer of the same round.
relay_url=smtp://127.0.0.1:$relay_port
# The record names its security ("none"): a record without one greets with HELO,
# which offers no PIPELINING, while every peer here greets with EHLO.
far_one() {
  "$tessaline" server set 127.0.0.1 "$relay_port" 1 --security none >/dev/null
  t_far=$(nanos "$tessaline" send "${far_args[@]}")
  "$tessaline" server set 127.0.0.1 "$port" 1 >/dev/null
}
far_curl() {
  local args=() a
  for a in "${rcpts[@]}"; do args+=(--mail-rcpt "$a"); done
  t_fcurl=$(nanos curl -sS --url "$relay_url" --mail-from me@example.org "${args[@]}" --upload-file "$far_eml")
}
far_msmtp() {
  t_fmsmtp=$(nanos_io "$far_eml" /dev/null msmtp --host=127.0.0.1 --port="$relay_port" \
    --from=me@example.org --auth=off --tls=off -- "${rcpts[@]}")
}
far_swaks() {
  t_fswaks=$(nanos swaks --server 127.0.0.1 --port "$relay_port" --pipeline --from me@example.org \
    --to "$to_list" --data @"$far_eml")
}
far_node() {
  t_fnode=$(nanos node bench/nodemailer_pool.js "$work/node/node_modules" "$relay_port" 1 "$far_eml" "${rcpts[@]}")
}
# far_row NAME: one row for the message far_eml to the addresses rcpts, tessaline
# sending it with far_args.
far_row() {
  local r col name
  to_list=$(IFS=,; echo "${rcpts[*]}")
  : >"$work/far.r"; : >"$work/far_times.r"
  for r in $(seq "$rounds"); do
    rotated "$r" far_one far_curl far_msmtp far_swaks far_node
    echo "$t_far $t_fcurl $t_fmsmtp $t_fswaks $t_fnode" | awk '{
      best = $2; for (i = 3; i <= 5; ++i) if ($i < best) best = $i
      print $1 / best }' >>"$work/far.r"
    echo "$t_far $t_fcurl $t_fmsmtp $t_fswaks $t_fnode" >>"$work/far_times.r"
  done
  report "$1 over the 100 ms relay, tessaline send / fastest of curl, msmtp, swaks, Nodemailer" "<= 0.7" \
    <"$work/far.r"
  # The medians of each contender's time, in milliseconds, to show who the fastest was.
  for col in 1 2 3 4 5; do
    name=$(echo "tessaline curl msmtp swaks Nodemailer" | cut -d' ' -f$col)
    cut -d' ' -f$col "$work/far_times.r" | sort -g | awk -v name="$name" '
      { t[NR] = $1 } END { printf "  %s median %.0f ms\n", name, t[int((NR + 1) / 2)] / 1e6 }'
  done
}
rcpts=()
for i in $(seq 10); do rcpts+=("r$i@example.org"); done
far_eml=$work/out/small10.eml
far_args=(--to "$(IFS=,; echo "${rcpts[*]}")" --from me@example.org --subject "One of many"
  --text-file "$work/small.txt")
"$tessaline" send "${far_args[@]}" --eml "$far_eml" >/dev/null
far_row "2 KB to 10 recipients"
rcpts=(ann@example.org)
far_eml=$work/out/tessaline5.eml
far_args=("${send_args[@]}" --photo "$work/photo5.jpg")
"$tessaline" send "${far_args[@]}" --eml "$far_eml" >/dev/null 2>>"$timed_log"
far_row "5 MB photo mail"

if [ -x "$build/bin/bench_editing" ]; then
  "$build/bin/bench_editing"
fi
