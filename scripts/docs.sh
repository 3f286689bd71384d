#!/usr/bin/env bash
# Writes the API reference of the public headers to out/docs/html with Doxygen.
# Fails when Doxygen warns (an undocumented public class or operation, a broken
# reference), printing the warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh doxygen
rm -rf out/docs
mkdir -p out/docs
doxygen docs/Doxyfile
if [ -s out/docs/warnings.log ]; then
  cat out/docs/warnings.log >&2
  echo "docs: $(wc -l < out/docs/warnings.log) warning lines" >&2
  exit 1
fi
echo "docs: out/docs/html/index.html"
