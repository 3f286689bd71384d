#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libpoco-dev libsqlite3-dev
          libssl-dev libjpeg62-turbo-dev libidn2-dev openssl tzdata python3 python3-aiosmtpd python3-pil chromium ca-certificates
          python3-gi gir1.2-gmime-3.0 postfix spamassassin neomutt tmux
          libheif-dev libpng-dev libwebp-dev libheif-examples webp libvips-tools python3-numpy python3-dkim
          dante-server microsocks tinyproxy
          libc-ares-dev libexpat1-dev libpsl-dev python3-dnslib python3-cryptography
          libsecret-1-dev gnome-keyring libsecret-tools dbus-daemon python3-authlib)
packages+=("$@")
# The tests compare with messages that Nodemailer builds: any node and npm on PATH
# serve (a machine's own Node.js carries npm); Debian's where there are none.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# The tests start a Postfix of their own; the system's stays unconfigured and stopped.
if printf '%s\n' "${missing[@]}" | grep -qx postfix; then
  echo "postfix postfix/main_mailer_type select No configuration" | "${sudo_cmd[@]}" debconf-set-selections
fi
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The tests start proxies of their own on free loopback ports; the system's services
# that these packages install (tinyproxy listens on every interface) stay stopped.
if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  for s in tinyproxy danted; do
    if printf '%s\n' "${missing[@]}" | grep -qx "$([ $s = danted ] && echo dante-server || echo $s)"; then
      "${sudo_cmd[@]}" systemctl disable --now "$s" >/dev/null 2>&1 || true
    fi
  done
fi
