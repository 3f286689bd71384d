#!/usr/bin/env bash
# Cross-builds Tessaline for 64-bit Windows with MinGW-w64, runs its tests under wine
# and makes the archives a Windows host is given.
#
# The dependencies (Poco, OpenSSL, SQLite, libidn2, c-ares, expat, libpsl and the
# picture decoders: libjpeg-turbo, libheif with libde265, libpng with zlib, libwebp) have no Windows build in Debian: they are built from Debian's own source
# packages, GoogleTest from the sources libgtest-dev ships. They go once into a cache
# outside the clone (TESSALINE_WINDOWS_CACHE, default
# ${XDG_CACHE_HOME:-~/.cache}/tessaline-windows), one directory per set of versions
# and recipes, so a second run only builds Tessaline itself.
#
# Leaves the installed package in build/windows/install (or the directory given as
# first argument) and, in dist/, tessaline-VERSION-windows-x64.zip (what a host ships
# and links against) with its developer archive (for MinGW hosts).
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
# meson builds libpsl, whose built-in list comes from publicsuffix; heif-enc and vips
# make the AVIF that the Windows build must refuse; clang,
# lld and llvm (llvm-dlltool) make the import library for Microsoft's linker and the
# host that checks it; zip the archives.
scripts/setup.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine dpkg-dev ninja-build perl nasm meson \
  publicsuffix clang lld llvm zip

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
cares_v=$(fetch_source c-ares)
expat_v=$(fetch_source expat)
psl_v=$(fetch_source libpsl)
psl_list_v=$(dpkg-query -W -f='${Version}' publicsuffix)
gtest_v=$(dpkg-query -W -f='${Version}' libgtest-dev)
gcc_v=$($cxx -dumpversion)
# The security mirror may list picture decoders' versions it no longer serves; the
# walk then takes an older source than the Linux package (said here, as a reminder
# to compare the changelogs' CVE fixes).
for _pair in "zlib:zlib1g:$zlib_v" "libpng1.6:libpng16-16:$png_v" "libde265:libde265-0:$de265_v" \
             "libheif:libheif1:$heif_v" "libwebp:libwebp7:$webp_v"; do
  IFS=: read -r _src _bin _ver <<<"$_pair"
  _linux=$(dpkg-query -W -f='${Version}' "$_bin" 2>/dev/null || true)
  [ "$_linux" = "$_ver" ] || log "$_src: Windows build from source $_ver, Linux has $_linux"
done

# --- Dependencies -------------------------------------------------------------
# Static libraries: tessaline.dll carries its dependencies inside and a host ships
# one DLL. Each function and datum gets a section of its own, so that the DLL's link
# keeps only what the library reaches (-Wl,--gc-sections). The picture decoders get
# -O2 rather than CMake's -O3, which makes larger code and no faster photos (their
# inner loops are assembly or intrinsics); what runs once a mail or less (TLS
# handshakes, the preference store, Poco) gets -Os: 30 % smaller.
dep_flags="-O2 -DNDEBUG -ffunction-sections -fdata-sections"
small_flags="-Os -DNDEBUG -ffunction-sections -fdata-sections"
build_openssl() {
  local dir; dir=$(srcdir openssl "$ssl_v")
  log "building OpenSSL $ssl_v"
  rm -rf "$deps/work/openssl"; mkdir -p "$deps/work/openssl"
  # A TLS client's algorithms only, less a third of libcrypto: what Poco itself
  # calls stays (DES for its PEM keys, OCSP, DH), the ciphers and formats no mail
  # server asks for go.
  (cd "$deps/work/openssl" &&
    "$dir/Configure" mingw64 --cross-compile-prefix=$host- --prefix="$deps" --libdir=lib \
      no-shared no-tests no-module no-legacy no-engine no-autoload-config no-ui-console no-comp no-dtls no-sctp \
      no-srtp no-srp no-ct no-ts no-cms no-cmp no-gost no-ec2m no-aria no-bf no-blake2 no-camellia no-cast \
      no-idea no-md4 no-mdc2 no-rc2 no-rc4 no-rc5 no-rmd160 no-scrypt no-seed no-siphash no-sm2 no-sm3 no-sm4 \
      no-whirlpool -D_WIN32_WINNT=0x0601 $small_flags >configure.log 2>&1 &&
    make -j"$jobs" CC="$cc" build_libs >build.log 2>&1 &&
    make install_dev >install.log 2>&1)
}

# SQLite's tree makes its single-file amalgamation with host tools (tclsh, lemon),
# so that step runs natively and only sqlite3.c is cross-compiled, with the
# compile-time options of Debian's own build less the extensions no query of ours
# uses (full-text search, R-trees, the page statistics table, column metadata).
build_sqlite() {
  local dir w=$deps/work/sqlite; dir=$(srcdir sqlite3 "$sqlite_v")
  log "building SQLite $sqlite_v"
  rm -rf "$w"; mkdir -p "$w"
  (cd "$w" && "$dir/configure" --disable-tcl >configure.log 2>&1 && make sqlite3.c >amalgamation.log 2>&1 &&
    "$cc" $small_flags -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_UNLOCK_NOTIFY \
      -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 \
      -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c -o sqlite3.o >compile.log 2>&1 &&
    $host-ar rcs libsqlite3.a sqlite3.o &&
    mkdir -p "$deps/include" "$deps/lib" &&
    cp sqlite3.h sqlite3ext.h "$deps/include/" && cp libsqlite3.a "$deps/lib/")
}

# Foundation, Net, NetSSL and Crypto, with Util, which NetSSL's SSLManager needs,
# and JSON, which the tests read their peers' reports with. Util's XML and JSON
# configurations are left out (nothing of ours reads them; they would bring both
# parsers into the DLL): XML is not built at all, so Util's installed CMake package
# must not ask for it, and JSON's configuration is compiled out of Util.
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
    -DENABLE_FOUNDATION=ON -DENABLE_NET=ON -DENABLE_NETSSL=ON -DENABLE_CRYPTO=ON -DENABLE_UTIL=ON \
    -DENABLE_JSON=ON -DENABLE_XML=OFF \
    -DENABLE_NETSSL_WIN=OFF -DENABLE_ENCODINGS=OFF -DENABLE_ZIP=OFF -DENABLE_DATA=OFF -DENABLE_DATA_SQLITE=OFF \
    -DENABLE_DATA_MYSQL=OFF -DENABLE_DATA_POSTGRESQL=OFF -DENABLE_DATA_ODBC=OFF -DENABLE_MONGODB=OFF \
    -DENABLE_REDIS=OFF -DENABLE_PDF=OFF -DENABLE_SEVENZIP=OFF -DENABLE_APACHECONNECTOR=OFF \
    -DENABLE_CPPPARSER=OFF -DENABLE_POCODOC=OFF -DENABLE_PAGECOMPILER=OFF -DENABLE_PAGECOMPILER_FILE2PAGE=OFF \
    -DENABLE_ACTIVERECORD=OFF -DENABLE_ACTIVERECORD_COMPILER=OFF -DENABLE_JWT=OFF -DENABLE_PROMETHEUS=OFF \
    -DENABLE_TESTS=OFF -DOPENSSL_ROOT_DIR="$deps" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DCMAKE_MC_COMPILER="$(command -v $host-windmc)" -DCMAKE_CXX_FLAGS="-I$deps/include -DPOCO_UTIL_NO_JSONCONFIGURATION" \
    -DCMAKE_C_FLAGS_RELEASE="$small_flags" -DCMAKE_CXX_FLAGS_RELEASE="$small_flags" || return 1
  sed -i '/find_dependency(PocoXML)/d' "$deps/cmake/PocoUtilConfig.cmake"
}

# One CMake project into the prefix: configured with the cross toolchain and the
# given options, built (only --target T when given first) and installed, each step
# logged in $deps/work/NAME-*.log. cmake_configure and cmake_install are its halves,
# for a project whose configured tree needs a fix before it builds.
cmake_dep() {   # name source-dir [--target T] cmake-options...
  local name=$1 dir=$2 target=(); shift 2
  if [ "${1:-}" = --target ]; then target=(--target "$2"); shift 2; fi
  cmake_configure "$name" "$dir" "$@" && cmake_install "$name" "${target[@]}"
}
cmake_configure() {   # name source-dir cmake-options...
  local name=$1 dir=$2; shift 2
  rm -rf "$deps/work/$name"
  cmake -S "$dir" -B "$deps/work/$name" "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$deps" \
    -DCMAKE_C_FLAGS_RELEASE="$dep_flags" -DCMAKE_CXX_FLAGS_RELEASE="$dep_flags" "$@" \
    >"$deps/work/$name-configure.log" 2>&1
}
cmake_install() {   # name [--target T]
  local name=$1; shift
  cmake --build "$deps/work/$name" "$@" -j "$jobs" >"$deps/work/$name-build.log" 2>&1 || return 1
  cmake --install "$deps/work/$name" >/dev/null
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

# A meson cross file naming the MinGW tools.
meson_cross() {   # file
  printf '%s\n' "[binaries]" "c = '$cc'" "ar = '$(command -v $host-ar)'" "strip = '$(command -v $host-strip)'" \
    "windres = '$(command -v $host-windres)'" "nasm = '$(command -v nasm)'" "pkgconfig = 'pkg-config'" \
    "[host_machine]" "system = 'windows'" "cpu_family = 'x86_64'" "cpu = 'x86_64'" "endian = 'little'" >"$1"
}

# Decoding only, with libde265 built in: plugin loading fails under -Werror on
# MinGW, and the built-in decoder registers itself by a static initializer. No AV1
# decoder: dav1d (1 minute to build on 2 cores) would add 1.6 MB to tessaline.dll,
# past its 10 MB; the library refuses AVIF photos there, saying so.
build_heif() {
  log "building libheif $heif_v"
  cmake_dep heif "$(srcdir libheif "$heif_v")" -DBUILD_SHARED_LIBS=OFF -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF \
    -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_DAV1D=OFF -DWITH_X265=OFF \
    -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF
}

build_webp() {
  log "building libwebp $webp_v"
  cmake_dep webp "$(srcdir libwebp "$webp_v")" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF \
    -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
    -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
}

# DNS look-ups (SRV, MX, addresses) for server discovery; the library only. 1.18's
# inet_net_pton.c uses INADDRSZ, which MinGW's headers do not define.
build_cares() {
  log "building c-ares $cares_v"
  cmake_dep cares "$(srcdir c-ares "$cares_v")" -DCMAKE_C_FLAGS=-DINADDRSZ=4 -DCARES_STATIC=ON -DCARES_SHARED=OFF \
    -DCARES_BUILD_TOOLS=OFF -DCARES_BUILD_TESTS=OFF
}

# The XML parser for the providers' configuration documents, with the macros
# Debian's build defines: its security patches test XML_GE and "XML_DTD == 1",
# which the CMake build's expat_config.h defines empty.
build_expat() {
  log "building expat $expat_v"
  cmake_configure expat "$(srcdir expat "$expat_v")/expat" -DCMAKE_C_FLAGS_RELEASE="$small_flags -DXML_GE=1" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON &&
    sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$deps/work/expat/expat_config.h" &&
    cmake_install expat
}

# The Public Suffix List built in from Debian's publicsuffix package (no list read
# at run time, no IDNA library behind it). Only the library: its psl tool fails to
# build on MinGW (localtime_r).
build_psl() {
  local w=$deps/work/psl
  log "building libpsl $psl_v (list $psl_list_v)"
  rm -rf "$w"; mkdir -p "$w"
  meson_cross "$w/cross.txt"
  meson setup "$w/build" "$(srcdir libpsl "$psl_v")" --cross-file "$w/cross.txt" --prefix "$deps" --libdir lib \
    --buildtype release -Doptimization=s -Db_ndebug=true --default-library static \
    -Dc_args="-ffunction-sections -fdata-sections" -Druntime=no -Dbuiltin=true \
    -Dpsl_file=/usr/share/publicsuffix/public_suffix_list.dat >"$w/configure.log" 2>&1 &&
    ninja -C "$w/build" -j "$jobs" src/libpsl.a >"$w/build.log" 2>&1 &&
    mkdir -p "$deps/lib/pkgconfig" "$deps/include" &&
    cp "$w/build/src/libpsl.a" "$deps/lib/" && cp "$w/build/include/libpsl.h" "$deps/include/" &&
    cp "$w/build/meson-private/libpsl.pc" "$deps/lib/pkgconfig/"
}

# Only the library, with the copies of gnulib and libunistring its tree carries
# (MinGW has no libunistring), built in that order.
build_idn2() {
  local w=$deps/work/idn2
  log "building libidn2 $idn2_v"
  rm -rf "$w"; mkdir -p "$w"
  (cd "$w" && "$(srcdir libidn2 "$idn2_v")/configure" --host=$host CC="$cc" CFLAGS="$dep_flags" --prefix="$deps" \
      --disable-shared --enable-static --disable-doc --disable-nls --disable-valgrind-tests \
      --without-libiconv-prefix --without-libunistring-prefix >configure.log 2>&1 &&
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

# The cache directory is named after the sources' versions, the compiler and the
# recipes above (their text and flags), so that a changed recipe builds a cache of
# its own instead of mixing with an older one; versions.txt in it says which is which.
versions=$(printf 'gcc %s\npoco %s\nopenssl %s\nsqlite3 %s\nlibjpeg-turbo %s\ngtest %s\nzlib %s\nlibpng1.6 %s\n' \
             "$gcc_v" "$poco_v" "$ssl_v" "$sqlite_v" "$jpeg_v" "$gtest_v" "$zlib_v" "$png_v"
           printf 'libde265 %s\nlibheif %s\nlibwebp %s\nlibidn2 %s\nc-ares %s\nexpat %s\n' "$de265_v" "$heif_v" \
             "$webp_v" "$idn2_v" "$cares_v" "$expat_v"
           printf 'libpsl %s\npublicsuffix %s\n' "$psl_v" "$psl_list_v")
recipes=$(declare -f cmake_dep cmake_configure cmake_install meson_cross build_dep $(compgen -A function build_)
         declare -p dep_flags small_flags)
deps=$cache/gcc$gcc_v-$(printf '%s\n%s' "$versions" "$recipes" | sha256sum | cut -c1-16)

# --- Toolchain ----------------------------------------------------------------
toolchain=$root/cmake/mingw-w64-x86_64.cmake
# pkg-config answers for the Windows libraries only.
export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig PKG_CONFIG_PATH=
cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
             -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_FIND_ROOT_PATH="$deps")

if [ ! -f "$deps/.complete" ]; then
  log "building the dependencies into $deps"
  mkdir -p "$deps/work"
  echo "$versions" >"$deps/versions.txt"
  # OpenSSL's build is one long make; the others run beside it, libpng after zlib
  # and libheif after libde265.
  pids=()
  for d in openssl sqlite jpeg gtest webp idn2 cares expat psl; do build_dep $d & pids+=($!); done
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
# A tree configured against another dependency directory keeps that one's paths in
# its CMake cache (found packages, pkg-config answers) and would go on linking it.
if [ "$(cat "$build/tree/.dependencies" 2>/dev/null)" != "$deps" ]; then
  rm -rf "$build/tree"
  mkdir -p "$build/tree"
  echo "$deps" >"$build/tree/.dependencies"
fi
# With debug information, which the build moves out of the binaries into .debug
# files beside them (cmake/TessalineWindows.cmake). -Os: our code runs once a mail
# (the resampler's loops keep their -O3), and it keeps tessaline.dll within its
# 10 MB (-515 KB against -O2, measured).
cmake -S . -B "$build/tree" "${cmake_cross[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Os -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Os -g -DNDEBUG" \
  -DCMAKE_INSTALL_PREFIX="$install_dir" >"$build/configure.log" 2>&1 ||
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

# --- Release archives -----------------------------------------------------------
# What a host ships and links whatever its compiler, in dist/: tessaline.dll with
# the program, the template set beside it (where the library finds it), the import
# library for Microsoft's linker with the .def it is made from, the C header, the
# documentation and a SHA-256 list. The developer archive holds the rest of the
# installed package for MinGW hosts (the C++ headers, tessaline.dll.a, the CMake
# package, the examples) and the debug information; unpacked over the first, the
# two are the installed package.
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$install_dir/lib/cmake/Tessaline/TessalineConfigVersion.cmake")
dist=$root/dist
release_name=tessaline-$version-windows-x64
stage=$build/archives
rm -rf "$stage"; mkdir -p "$stage/release" "$stage/developer" "$dist"
(cd "$install_dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$stage/installed.txt"
c_headers=(tessaline.h $(sed -n 's/^#include "\(.*\)"$/\1/p' include/tessaline.h))
while read -r f; do
  case $f in
    bin/*.debug | bin/*.a) to=developer ;;
    bin/* | lib/tessaline.lib | lib/tessaline.def) to=release ;;
    *) to=developer ;;
  esac
  mkdir -p "$stage/$to/$(dirname "$f")"
  cp "$install_dir/$f" "$stage/$to/$f"
done <"$stage/installed.txt"
mkdir -p "$stage/release/include" "$stage/release/docs"
for h in "${c_headers[@]}"; do cp "$install_dir/include/tessaline/$h" "$stage/release/include/"; done
cp docs/*.md "$stage/release/docs/"
# zip_tree NAME DIR: DIR's files, with their SHA-256 list, as dist/NAME.zip.
zip_tree() {
  (cd "$2" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS &&
    rm -f "$dist/$1.zip" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | zip -q -X "$dist/$1.zip" -@)
}
zip_tree "$release_name" "$stage/release"
zip_tree "$release_name-developer" "$stage/developer"
log "archives: dist/$release_name.zip ($(stat -c %s "$dist/$release_name.zip") bytes)," \
    "dist/$release_name-developer.zip ($(stat -c %s "$dist/$release_name-developer.zip") bytes)"

# The archives as a host receives them: the release one alone for MSVC-built hosts,
# both over one another for MinGW hosts.
unpacked=$build/unpacked
rm -rf "$unpacked"; mkdir -p "$unpacked/release" "$unpacked/sdk"
(cd "$unpacked/release" && unzip -q "$dist/$release_name.zip" && sha256sum --quiet -c SHA256SUMS)
(cd "$unpacked/sdk" && unzip -q "$dist/$release_name.zip" && unzip -q -o "$dist/$release_name-developer.zip")
release=$unpacked/release
sdk=$unpacked/sdk

# tessaline.dll as a host ships it: at most 10 MB, stripped (its debug information
# in the developer archive), importing nothing but Windows' own DLLs (those in the
# wine prefix's system directory); tessaline.exe likewise, and tessaline.dll.
system32=$WINEPREFIX/drive_c/windows/system32
dll_size=$(stat -c %s "$release/bin/tessaline.dll")
for binary in "$release/bin/tessaline.dll" "$release/bin/tessaline.exe"; do
  for imported in $($host-objdump -p "$binary" | sed -n 's/^\tDLL Name: //p'); do
    [ "$imported" = tessaline.dll ] && [ "${binary##*/}" = tessaline.exe ] && continue
    if [ -z "$(find "$system32" -maxdepth 1 -iname "$imported" -print -quit)" ]; then
      echo "windows.sh: ${binary##*/} imports $imported, which is not part of Windows" >&2
      exit 1
    fi
  done
  if $host-objdump -h "$binary" | grep -q '\.debug_'; then
    echo "windows.sh: ${binary##*/} carries its debug information" >&2
    exit 1
  fi
done
if [ "$dll_size" -gt 10000000 ]; then
  echo "windows.sh: tessaline.dll is $dll_size bytes, more than the 10 MB a host is promised" >&2
  exit 1
fi
log "tessaline.dll: $dll_size bytes, imports $($host-objdump -p "$release/bin/tessaline.dll" |
    sed -n 's/^\tDLL Name: //p' | sort | paste -sd ' ')"

# --- Hosts built against the archives ---------------------------------------------
# Each is built against the unpacked archives alone, like any Windows application,
# then run under wine: it sends the sample photo as a photo mail to aiosmtpd
# listening on the Linux side of the loopback interface.
winpath() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# build_host NAME SOURCE: configures and builds SOURCE with MinGW against the
# developer package in $build/NAME. The host links its own C++ runtime in, as the
# library does: nothing but the host and tessaline.dll is shipped.
build_host() {
  log "building $1 against the developer package"
  rm -rf "${build:?}/$1"
  cmake -S "$2" -B "$build/$1" "${cmake_cross[@]}" -DCMAKE_PREFIX_PATH="$sdk" -DCMAKE_FIND_ROOT_PATH="$sdk" \
    -DCMAKE_EXE_LINKER_FLAGS=-static >"$build/$1-configure.log" 2>&1 ||
    { cat "$build/$1-configure.log" >&2; exit 1; }
  cmake --build "$build/$1" >/dev/null
}

# send_photo NAME SIZED BIN PROGRAM ARGS...: runs PROGRAM under wine with ARGS, where
# @PORT@ stands for the port of a mail sink started for it, and checks that one
# photo mail arrived with the sample photo byte for byte and, when SIZED is "sized",
# the placeholder at the photo's 640 x 480. The program finds tessaline.dll and the
# template set in BIN, as it would beside the host; its preference tree is a
# scratch one.
send_photo() {
  local name=$1 sized=$2 bin=$3 program=$4; shift 4
  local run=$build/$name-run status=0 port received arg args=()
  rm -rf "$run"; mkdir -p "$run/received"
  coproc SINK { exec /usr/bin/python3 tests/peers/smtp_sink.py "$run/received" 120; }
  read -r port <&"${SINK[0]}"
  for arg in "$@"; do args+=("${arg//@PORT@/$port}"); done
  WINEPATH=$(winpath "$bin") CORVANE_HOME=$(winpath "$bin") \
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
send_photo photo_host - "$sdk/bin" "$build/photo_host/photo_host.exe" @PORT@ "$(winpath "$root/samples/photo.jpg")" \
  ann@example.org

# The C interface's example, compiled as C99 against the installed header alone and
# linked with the DLL; tessaline.def must list exactly what the DLL exports under
# plain names.
build_host c_example "$(ls -d "$sdk"/share/doc/*/examples)"
def_names=$(sed -n 's/^    \(tessaline_[a-z0-9_]*\)$/\1/p' "$release/lib/tessaline.def" | sort)
dll_names=$($host-objdump -p "$release/bin/tessaline.dll" | grep -o '\] tessaline_[a-z0-9_]*$' | cut -c3- | sort -u)
if [ -z "$def_names" ] || [ "$def_names" != "$dll_names" ]; then
  echo "windows.sh: tessaline.def and the DLL's plain C exports differ:" >&2
  diff <(echo "$def_names") <(echo "$dll_names") >&2 || true
  exit 1
fi
log "tessaline.dll exports the $(echo "$def_names" | wc -l) C functions of tessaline.def undecorated"
send_photo c_example sized "$sdk/bin" "$build/c_example/photo_mail.exe" 127.0.0.1 @PORT@ \
  "$(winpath "$root/samples/photo.jpg")" ann@example.org "Me <me@example.org>"

# The same example as an MSVC-built host makes it, from the release archive alone:
# clang for the MSVC target and lld-link, against tessaline.lib, with a C runtime of
# a few functions over kernel32 (tests/windows/msvc_host), whose import library is
# made as tessaline.lib is; nothing of MinGW takes part.
log "building the C example as an MSVC host against the release archive"
msvc=$build/msvc_host
rm -rf "$msvc"; mkdir -p "$msvc"
llvm-dlltool -m i386:x86-64 -d tests/windows/msvc_host/kernel32.def -l "$msvc/kernel32.lib"
for c in examples/c/photo_mail.c tests/windows/msvc_host/crt.c; do
  clang --target=x86_64-pc-windows-msvc -ffreestanding -fno-builtin -std=c99 -O1 -Wall -Wextra -Werror \
    -isystem tests/windows/msvc_host/crt -I "$release/include" -c "$c" -o "$msvc/$(basename "$c" .c).obj"
done
lld-link /nologo /subsystem:console /entry:host_start /nodefaultlib /out:"$msvc/photo_mail.exe" \
  "$msvc/photo_mail.obj" "$msvc/crt.obj" "$release/lib/tessaline.lib" "$msvc/kernel32.lib"
send_photo msvc_host sized "$release/bin" "$msvc/photo_mail.exe" 127.0.0.1 @PORT@ \
  "$(winpath "$root/samples/photo.jpg")" ann@example.org "Me <me@example.org>"

# An AVIF photo (made on the Linux side from the sample photo) is refused by
# tessaline.exe of the release archive with the sentence that says why.
log "offering an AVIF photo to tessaline.exe under wine"
avif=$build/avif
rm -rf "$avif"; mkdir -p "$avif"
heif-enc -A -q 80 -o "$avif/photo.avif" samples/photo.jpg >/dev/null
status=0
CORVANE_HOME=$(winpath "$release/bin") CORVANE_PREFERENCES=$(winpath "$avif/preferences.sqlite3") \
  wine "$release/bin/tessaline.exe" send --to ann@example.org --from me@example.org --text hi \
    --photo "$(winpath "$avif/photo.avif")" --eml "$(winpath "$avif/photo.eml")" 2>"$avif/stderr.txt" || status=$?
if [ "$status" -eq 0 ] || ! grep -q "this build has no AV1 decoder" "$avif/stderr.txt"; then
  echo "windows.sh: an AVIF photo was not refused with its reason (status $status):" >&2
  cat "$avif/stderr.txt" >&2
  exit 1
fi
log "AVIF refused: $(tr -d '\r' <"$avif/stderr.txt" | head -n1)"

# The version resource as an installer reads it (GetFileVersionInfo under wine).
$cc -O2 -Wall -Wextra -Werror tests/windows/version_info.c -o "$build/version_info.exe" -lversion
wine "$build/version_info.exe" "$(winpath "$release/bin/tessaline.dll")" | tr -d '\r' >"$build/version_info.txt"
expected=$(printf '%s\n' "FixedFileVersion=$version.0" "FixedProductVersion=$version.0" "FileVersion=$version" \
             "OriginalFilename=tessaline.dll" "ProductName=Tessaline" "ProductVersion=$version")
if [ "$(grep -E '^(Fixed|FileVersion|OriginalFilename|ProductName|ProductVersion)' "$build/version_info.txt" |
        sort)" != "$(echo "$expected" | sort)" ]; then
  echo "windows.sh: the version resource of tessaline.dll reads otherwise than expected:" >&2
  diff <(echo "$expected" | sort) <(sort "$build/version_info.txt") >&2 || true
  exit 1
fi
log "tessaline.dll's version resource reads $version ($(grep -c . "$build/version_info.txt") values)"

log "installed package: $install_dir; archives in $dist"
