#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need and the image may
# lack: the JSON library of the companion tools, the SVG
# renderer the picture test opens its output with, the Debian package's
# build flags and checker (dpkg-dev, lintian), the Python module's build and
# tests (pybind11, numpy, pytest, venv; pandas, scikit-bio, DendroPy and
# Biopython for the types it accepts) and the R package's (Rcpp, testthat,
# ape, processx). Does nothing when all are present; needs root (or sudo)
# otherwise.
set -euo pipefail

packages=(nlohmann-json3-dev librsvg2-bin
  dpkg-dev lintian
  python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest python3-pip python3-venv
  python3-setuptools python3-wheel python3-pandas python3-skbio python3-dendropy python3-biopython
  r-base-dev r-cran-rcpp r-cran-testthat r-cran-ape r-cran-processx r-cran-jsonlite)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
