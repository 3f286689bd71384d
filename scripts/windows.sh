#!/usr/bin/env bash
# Cross-builds Tessaline for 64-bit Windows with MinGW-w64 and runs its tests under wine.
#
# Poco, OpenSSL, SQLite, libjpeg-turbo and the other picture decoders (libheif with
# libde265, libpng with zlib, libwebp) have no Windows build in Debian: they are built
# from Debian's own source packages, GoogleTest from the sources libgtest-dev ships. They go once into
# a cache outside the clone (TESSALINE_WINDOWS_CACHE, default
# ${XDG_CACHE_HOME:-~/.cache}/tessaline-windows), one directory per set of versions, so a
# second run only builds Tessaline itself.
#
# Leaves the installed package (tessaline.dll, its import library, headers, CMake
# package) in build/windows/install, or in the directory given as first argument.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/windows
install_dir=${1:-$build/install}
jobs=${TESSALINE_JOBS:-$(nproc)}
cache=${TESSALINE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaline-windows}
host=x86_64-w64-mingw32

log() { printf '== %s\n' "$*" >&2; }

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_get() { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }

# --- Tools --------------------------------------------------------------------
# The Linux suites' packages as well: the tests' Linux-side peers (aiosmtpd, the
# Python mail parser) and the native openssl that makes the test certificates.
scripts/setup.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine dpkg-dev ninja-build perl nasm

# The posix thread model is what gives std::thread and std::mutex; the win32 model
# may be the default alternative.
cxx=$(command -v $host-g++-posix)
cc=$(command -v $host-gcc-posix)

# --- Sources ------------------------------------------------------------------
# apt-get source needs deb-src entries; they are added for exactly the suites the
# machine already installs from, so the sources match the Linux packages' suite.
ensure_deb_src() {
  if [ -n "$(apt-cache showsrc --only-source poco 2>/dev/null)" ]; then
    return
  fi
  log "adding deb-src entries for the configured suites"
  local list=/etc/apt/sources.list.d/tessaline-deb-src
  if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
    sed -n -e 's/^Types:.*\bdeb\b.*/Types: deb-src/' -e '/^Types:\|^URIs:\|^Suites:\|^Components:\|^Signed-By:\|^$/p' \
      /etc/apt/sources.list.d/*.sources | "${sudo_cmd[@]}" tee "$list.sources" >/dev/null
  fi
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list | "${sudo_cmd[@]}" tee "$list.list" >/dev/null
  fi
  apt_get update -qq
}
ensure_deb_src

# Source versions the index offers, newest first. A mirror may list a version it no
# longer serves, so fetching walks down this list; a version already unpacked in the
# cache is taken without asking the network.
source_versions() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' |
    sort -u | sort -r -V
}
src=$cache/src
mkdir -p "$src"
# Several clones may run this at once (CI beside a developer's tree): one fetches and
# builds the dependencies while the others wait, instead of all writing one cache.
exec {cache_lock}>"$cache/.lock"
flock "$cache_lock"
srcdir() { echo "$src/$1-${2//:/_}"; }   # an epoch's colon kept out of paths
fetch_source() {   # package -> prints the version whose source is unpacked in $(srcdir package version)
  local pkg=$1 ver versions dir
  versions=$(source_versions "$pkg")
  [ -n "$versions" ] || { echo "windows.sh: no source package $pkg in the apt index" >&2; return 1; }
  for ver in $versions; do
    [ -f "$(srcdir "$pkg" "$ver")/.unpacked" ] && { echo "$ver"; return; }
  done
  for ver in $versions; do
    dir=$(srcdir "$pkg" "$ver")
    rm -rf "$src/fetch-$pkg"; mkdir -p "$src/fetch-$pkg"
    if (cd "$src/fetch-$pkg" && apt-get source -qq "$pkg=$ver" >/dev/null 2>&1); then
      rm -rf "$dir"
      mv "$(find "$src/fetch-$pkg" -mindepth 1 -maxdepth 1 -type d | head -n1)" "$dir"
      rm -rf "$src/fetch-$pkg"
      touch "$dir/.unpacked"
      echo "$ver"; return
    fi
    log "source $pkg $ver could not be fetched, trying an older one"
  done
  rm -rf "$src/fetch-$pkg"
  echo "windows.sh: no source of $pkg could be fetched" >&2; return 1
}
poco_v=$(fetch_source poco)
ssl_v=$(fetch_source openssl)
sqlite_v=$(fetch_source sqlite3)
jpeg_v=$(fetch_source libjpeg-turbo)
zlib_v=$(fetch_source zlib)
png_v=$(fetch_source libpng1.6)
de265_v=$(fetch_source libde265)
heif_v=$(fetch_source libheif)
webp_v=$(fetch_source libwebp)
idn2_v=$(fetch_source libidn2)
gtest_v=$(dpkg-query -W -f='${Version}' libgtest-dev)
gcc_v=$($cxx -dumpversion)
key=$(printf 'gcc%s-poco%s-openssl%s-sqlite%s-jpeg%s-gtest%s-z%s-png%s-de265%s-heif%s-webp%s' "$gcc_v" "$poco_v" \
        "$ssl_v" "$sqlite_v" "$jpeg_v" "$gtest_v" "$zlib_v" "$png_v" "$de265_v" "$heif_v" "$webp_v" |
      tr '~:+' '___')
# The security mirror may list picture decoders' versions it no longer serves; the
# walk then takes an older source than the Linux package (said here, as a reminder
# to compare the changelogs' CVE fixes).
for _pair in "zlib:zlib1g:$zlib_v" "libpng1.6:libpng16-16:$png_v" "libde265:libde265-0:$de265_v" \
             "libheif:libheif1:$heif_v" "libwebp:libwebp7:$webp_v"; do
  IFS=: read -r _src _bin _ver <<<"$_pair"
  _linux=$(dpkg-query -W -f='${Version}' "$_bin" 2>/dev/null || true)
  [ "$_linux" = "$_ver" ] || log "$_src: Windows build from source $_ver, Linux has $_linux"
done
deps=$cache/$key

# --- Toolchain ----------------------------------------------------------------
toolchain=$root/cmake/mingw-w64-x86_64.cmake
# pkg-config answers for the Windows libraries only.
export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig PKG_CONFIG_PATH=
cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
             -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_FIND_ROOT_PATH="$deps")

# --- Dependencies -------------------------------------------------------------
# Static libraries: tessaline.dll then carries its dependencies inside and a host
# ships one DLL (beside the compiler's runtime DLLs).
build_openssl() {
  local dir; dir=$(srcdir openssl "$ssl_v")
  log "building OpenSSL $ssl_v"
  rm -rf "$deps/work/openssl"; mkdir -p "$deps/work/openssl"
  (cd "$deps/work/openssl" &&
    "$dir/Configure" mingw64 --cross-compile-prefix=$host- --prefix="$deps" --libdir=lib \
      no-shared no-tests no-module no-legacy -D_WIN32_WINNT=0x0601 >configure.log 2>&1 &&
    make -j"$jobs" CC="$cc" build_libs >build.log 2>&1 &&
    make install_dev >install.log 2>&1)
}

# SQLite's tree makes its single-file amalgamation with host tools (tclsh, lemon),
# so that step runs natively and only sqlite3.c is cross-compiled, with the
# compile-time options of Debian's own build.
build_sqlite() {
  local dir w=$deps/work/sqlite; dir=$(srcdir sqlite3 "$sqlite_v")
  log "building SQLite $sqlite_v"
  rm -rf "$w"; mkdir -p "$w"
  (cd "$w" && "$dir/configure" --disable-tcl >configure.log 2>&1 && make sqlite3.c >amalgamation.log 2>&1 &&
    "$cc" -O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA \
      -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 \
      -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_JSON1 \
      -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 \
      -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c -o sqlite3.o >compile.log 2>&1 &&
    $host-ar rcs libsqlite3.a sqlite3.o &&
    mkdir -p "$deps/include" "$deps/lib" &&
    cp sqlite3.h sqlite3ext.h "$deps/include/" && cp libsqlite3.a "$deps/lib/")
}

build_poco() {
  log "building Poco $poco_v"
  # Poco names two Windows headers in the capitalisation of the Windows SDK, which a
  # case-sensitive file system does not find among MinGW's lower-case ones. MinGW's
  # iphlpapi.h also brings wincrypt.h, whose TIMESTAMP_REQUEST macro breaks an
  # enumeration of Poco's ICMP code.
  # Poco's headers include them too, so they stay beside them in the prefix.
  mkdir -p "$deps/include"
  printf '#include <winsock2.h>\n' >"$deps/include/Winsock2.h"
  printf '#include <iphlpapi.h>\n#undef TIMESTAMP_REQUEST\n' >"$deps/include/Iphlpapi.h"
  cmake_dep poco "$(srcdir poco "$poco_v")" -DBUILD_SHARED_LIBS=OFF -DPOCO_UNBUNDLED=OFF -DPOCO_MT=OFF \
    -DENABLE_FOUNDATION=ON -DENABLE_NET=ON -DENABLE_NETSSL=ON -DENABLE_CRYPTO=ON -DENABLE_JSON=ON \
    -DENABLE_XML=ON -DENABLE_UTIL=ON \
    -DENABLE_NETSSL_WIN=OFF -DENABLE_ENCODINGS=OFF -DENABLE_ZIP=OFF -DENABLE_DATA=OFF -DENABLE_DATA_SQLITE=OFF \
    -DENABLE_DATA_MYSQL=OFF -DENABLE_DATA_POSTGRESQL=OFF -DENABLE_DATA_ODBC=OFF -DENABLE_MONGODB=OFF \
    -DENABLE_REDIS=OFF -DENABLE_PDF=OFF -DENABLE_SEVENZIP=OFF -DENABLE_APACHECONNECTOR=OFF \
    -DENABLE_CPPPARSER=OFF -DENABLE_POCODOC=OFF -DENABLE_PAGECOMPILER=OFF -DENABLE_PAGECOMPILER_FILE2PAGE=OFF \
    -DENABLE_ACTIVERECORD=OFF -DENABLE_ACTIVERECORD_COMPILER=OFF -DENABLE_JWT=OFF -DENABLE_PROMETHEUS=OFF \
    -DENABLE_TESTS=OFF -DOPENSSL_ROOT_DIR="$deps" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DCMAKE_MC_COMPILER="$(command -v $host-windmc)" -DCMAKE_CXX_FLAGS="-I$deps/include"
}

# One CMake project into the prefix: configured with the cross toolchain and the
# given options, built (only --target T when given first) and installed, each step
# logged in $deps/work/NAME-*.log.
cmake_dep() {   # name source-dir [--target T] cmake-options...
  local name=$1 dir=$2 target=(); shift 2
  if [ "${1:-}" = --target ]; then target=(--target "$2"); shift 2; fi
  rm -rf "$deps/work/$name"
  cmake -S "$dir" -B "$deps/work/$name" "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$deps" "$@" \
    >"$deps/work/$name-configure.log" 2>&1 || return 1
  cmake --build "$deps/work/$name" "${target[@]}" -j "$jobs" >"$deps/work/$name-build.log" 2>&1 || return 1
  cmake --install "$deps/work/$name" >/dev/null || return 1
}

build_jpeg() {
  log "building libjpeg-turbo $jpeg_v"
  cmake_dep jpeg "$(srcdir libjpeg-turbo "$jpeg_v")" -DCMAKE_INSTALL_LIBDIR="$deps/lib" -DENABLE_SHARED=OFF \
    -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
}

# zlib's .dfsg source has no win32/ resources, so its DLL target fails in windres:
# only the static library is built, installed under the name -lz finds.
build_zlib() {
  log "building zlib $zlib_v"
  cmake_dep zlib "$(srcdir zlib "$zlib_v")" --target zlibstatic -DSKIP_INSTALL_LIBRARIES=ON \
    -DINSTALL_PKGCONFIG_DIR="$deps/lib/pkgconfig" || return 1
  cp "$deps/work/zlib/libzlibstatic.a" "$deps/lib/libz.a"
}

build_png() {
  log "building libpng $png_v"
  cmake_dep png "$(srcdir libpng1.6 "$png_v")" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
}

build_de265() {
  log "building libde265 $de265_v"
  cmake_dep de265 "$(srcdir libde265 "$de265_v")" -DBUILD_SHARED_LIBS=OFF -DENABLE_SDL=OFF -DENABLE_DECODER=OFF \
    -DENABLE_ENCODER=OFF
}

# Decoding only, with libde265 built in: plugin loading fails under -Werror on
# MinGW, and the built-in decoder registers itself by a static initializer.
build_heif() {
  log "building libheif $heif_v"
  cmake_dep heif "$(srcdir libheif "$heif_v")" -DBUILD_SHARED_LIBS=OFF -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF \
    -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_X265=OFF -DWITH_DAV1D=OFF -DWITH_AOM_DECODER=OFF \
    -DWITH_AOM_ENCODER=OFF -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF
}

build_webp() {
  log "building libwebp $webp_v"
  cmake_dep webp "$(srcdir libwebp "$webp_v")" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF \
    -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
    -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
}

# Only the library, with the copies of gnulib and libunistring its tree carries
# (MinGW has no libunistring), built in that order.
build_idn2() {
  local w=$deps/work/idn2
  log "building libidn2 $idn2_v"
  rm -rf "$w"; mkdir -p "$w"
  (cd "$w" && "$(srcdir libidn2 "$idn2_v")/configure" --host=$host CC="$cc" --prefix="$deps" --disable-shared \
      --enable-static --disable-doc --disable-nls --disable-valgrind-tests --without-libiconv-prefix \
      --without-libunistring-prefix >configure.log 2>&1 &&
    for d in gl unistring lib; do make -j"$jobs" -C $d >>build.log 2>&1 || exit 1; done &&
    make -C lib install >install.log 2>&1 && make install-pkgconfigDATA >>install.log 2>&1)
}

build_gtest() {
  log "building GoogleTest $gtest_v"
  cmake_dep gtest /usr/src/googletest -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
}

# Each dependency leaves a stamp when installed, so a failed run resumes with the
# ones still missing.
build_dep() {
  [ -f "$deps/.built-$1" ] && return
  "build_$1" && touch "$deps/.built-$1"
}

if [ ! -f "$deps/.complete" ]; then
  log "building the dependencies into $deps"
  mkdir -p "$deps/work"
  # OpenSSL's build is one long make; the others run beside it, libpng after zlib
  # and libheif after libde265.
  pids=()
  for d in openssl sqlite jpeg gtest webp; do build_dep $d & pids+=($!); done
  (build_dep zlib && build_dep png) & pids+=($!)
  (build_dep de265 && build_dep heif) & pids+=($!)
  failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  [ $failed -eq 0 ] && build_dep poco || failed=1
  if [ $failed -ne 0 ]; then
    echo "windows.sh: a dependency failed to build, see the logs in $deps/work" >&2
    exit 1
  fi
  rm -rf "$deps/work"
  touch "$deps/.complete"
fi
# libidn2 came after the others: its version is in its stamp, not in the cache's
# name, so that a cache made without it gets it in half a minute instead of being
# made anew with everything in it.
idn2_stamp=idn2$(printf '%s' "$idn2_v" | tr '~:+' '___')
if [ ! -f "$deps/.built-$idn2_stamp" ]; then
  mkdir -p "$deps/work"
  build_idn2 || { echo "windows.sh: libidn2 failed to build, see the logs in $deps/work/idn2" >&2; exit 1; }
  rm -rf "$deps/work"
  touch "$deps/.built-$idn2_stamp"
fi
log "dependencies ready in $deps"
flock -u "$cache_lock"

# --- Tessaline ----------------------------------------------------------------
export WINEPREFIX=${WINEPREFIX:-$cache/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  log "creating the wine prefix $WINEPREFIX"
  WINEARCH=win64 wine wineboot --init >/dev/null 2>&1
fi

log "building Tessaline for Windows in $build"
mkdir -p "$build"
cmake -S . -B "$build/tree" "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$install_dir" \
  >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build/tree" -j "$jobs"
rm -rf "$install_dir"
cmake --install "$build/tree" >/dev/null

# The tests run under wine from the build tree (on drive Z:, the Unix root, so the
# Linux paths they share with their Linux-side peers are valid on both sides).
log "running the tests under wine"
test_status=0
# At most 8 at once: beyond that the one wineserver becomes the bottleneck and
# wine reported client errors (seen at 15).
test_jobs=$(( jobs < 8 ? jobs : 8 ))
# A test that fails is run once more: on a busy machine wine now and then fails to
# start a program at all (a "failure" in 0.01 s without a line of output); a real
# fault fails twice.
# The Linux-side peers (aiosmtpd, the mail readers, openssl) are started for the
# test programs by tests/peers/peer_service.py, which runs around ctest: wine gives
# a Windows program no handle or pipes of a Linux one. It runs openssl and the
# peer scripts only, on 127.0.0.1, and stops with ctest (or after an idle hour).
(cd "$build/tree" && /usr/bin/python3 "$root/tests/peers/peer_service.py" --allow "$(command -v openssl)" --idle 3600 -- \
  ctest -j "$test_jobs" --timeout 600 --output-on-failure --repeat until-pass:2) \
  >"$build/ctest.log" 2>&1 || test_status=$?
sed -n '/tests passed/,$p' "$build/ctest.log"
# What was skipped, with the reason each test gave (GoogleTest prints the reason
# on the line after "Skipped", then the test's name).
awk '/: Skipped$/ { getline reason; getline name; sub(/^\[  SKIPPED \] /, "", name); sub(/ \(.*$/, "", name);
                    print "  skipped " name ": " reason }' "$build/tree/Testing/Temporary/LastTest.log" | sort -u
if [ "$test_status" -ne 0 ]; then
  echo "windows.sh: tests failed under wine (all output in $build/ctest.log)" >&2
  exit 1
fi

# --- Hosts built against the installed package ---------------------------------
# Each is built with the cross compiler against the installed package alone, like
# any Windows application, then run under wine: it sends the sample photo as a
# photo mail to aiosmtpd listening on the Linux side of the loopback interface.
winpath() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# build_host NAME SOURCE: configures and builds SOURCE against the package in $build/NAME.
build_host() {
  log "building $1 against the installed package"
  rm -rf "${build:?}/$1"
  cmake -S "$2" -B "$build/$1" "${cmake_cross[@]}" -DCMAKE_PREFIX_PATH="$install_dir" \
    -DCMAKE_FIND_ROOT_PATH="$install_dir" >"$build/$1-configure.log" 2>&1 ||
    { cat "$build/$1-configure.log" >&2; exit 1; }
  cmake --build "$build/$1" >/dev/null
}

# send_photo NAME SIZED PROGRAM ARGS...: runs PROGRAM under wine with ARGS, where
# @PORT@ stands for the port of a mail sink started for it, and checks that one
# photo mail arrived with the sample photo byte for byte and, when SIZED is "sized",
# the placeholder at the photo's 640 x 480. The program finds tessaline.dll, the
# runtime DLLs and the template set in the installed bin/, as it would beside the
# host; its preference tree is a scratch one.
send_photo() {
  local name=$1 sized=$2 program=$3; shift 3
  local run=$build/$name-run status=0 port received arg args=()
  rm -rf "$run"; mkdir -p "$run/received"
  coproc SINK { exec /usr/bin/python3 tests/peers/smtp_sink.py "$run/received" 120; }
  read -r port <&"${SINK[0]}"
  for arg in "$@"; do args+=("${arg//@PORT@/$port}"); done
  WINEPATH=$(winpath "$install_dir/bin") CORVANE_HOME=$(winpath "$install_dir/bin") \
    CORVANE_PREFERENCES=$(winpath "$run/preferences.sqlite3") wine "$program" "${args[@]}" || status=$?
  exec {SINK[1]}>&-
  wait "$SINK_PID" 2>/dev/null || true
  received=$(find "$run/received" -name '*.eml' | head -n1)
  if [ "$status" -ne 0 ] || [ -z "$received" ]; then
    echo "windows.sh: the photo mail of $name did not arrive" >&2
    exit 1
  fi
  /usr/bin/python3 - "$received" "$root/samples/photo.jpg" "$name" "$sized" <<'PY'
import email, email.policy, sys
message = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.compat32)
photo = open(sys.argv[2], "rb").read()
jpegs = [p.get_payload(decode=True) for p in message.walk() if p.get_content_type() == "image/jpeg"]
html = [p.get_payload(decode=True) for p in message.walk() if p.get_content_type() == "text/html"]
if not html or photo not in jpegs:
    sys.exit("windows.sh: the photo mail of %s arrived without the photo byte for byte" % sys.argv[3])
sized = b'width="350" height="263"' in html[0]
if sys.argv[4] == "sized" and not sized:
    sys.exit("windows.sh: the photo mail of %s arrived without the placeholder sized to the photo" % sys.argv[3])
print("== the photo mail of %s arrived: %d parts, the photo byte for byte%s"
      % (sys.argv[3], len(list(message.walk())), ", the placeholder sized to it" if sized else ""))
PY
}

build_host photo_host tests/windows/photo_host
send_photo photo_host - "$build/photo_host/photo_host.exe" @PORT@ "$(winpath "$root/samples/photo.jpg")" ann@example.org

# The C interface's example, compiled as C99 against the installed header alone and
# linked with the DLL, as an MSVC host would use it; the installed tessaline.def must
# list exactly what the DLL exports under plain names.
build_host c_example "$(ls -d "$install_dir"/share/doc/*/examples)"
def_names=$(sed -n 's/^    \(tessaline_[a-z0-9_]*\)$/\1/p' "$install_dir/lib/tessaline.def" | sort)
dll_names=$($host-objdump -p "$install_dir/bin/tessaline.dll" | grep -o '\] tessaline_[a-z0-9_]*$' | cut -c3- | sort -u)
if [ -z "$def_names" ] || [ "$def_names" != "$dll_names" ]; then
  echo "windows.sh: tessaline.def and the DLL's plain C exports differ:" >&2
  diff <(echo "$def_names") <(echo "$dll_names") >&2 || true
  exit 1
fi
log "tessaline.dll exports the $(echo "$def_names" | wc -l) C functions of tessaline.def undecorated"
send_photo c_example sized "$build/c_example/photo_mail.exe" 127.0.0.1 @PORT@ "$(winpath "$root/samples/photo.jpg")" \
  ann@example.org "Me <me@example.org>"

log "installed package: $install_dir"
