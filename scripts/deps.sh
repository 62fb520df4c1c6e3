#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
pkgs=(build-essential cmake pkg-config protobuf-compiler libprotobuf-dev libprotoc-dev
      libgrpc++-dev protobuf-compiler-grpc nlohmann-json3-dev libyaml-cpp-dev
      libcurl4-openssl-dev libssl-dev zlib1g-dev libfmt-dev libgtest-dev libgmock-dev
      libcpp-httplib-dev openssl prometheus jq util-linux python3 libncursesw6 libva-drm2
      clang-16 libclang-rt-16-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
