#!/usr/bin/env bash
# Installs every Debian package that building, testing and checking CorvaneEQ
# needs (the lists are in scripts/packages.d/), then the page tests' npm
# packages. Safe to run again: it only installs what is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mapfile -t wanted < <(cat "$here"/packages.d/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: every package is installed"
else
    echo "setup: installing ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page tests' npm packages, at the versions package-lock.json pins
# (never a browser download: the tests drive Debian's chromium).
if ! command -v npm >/dev/null 2>&1; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi
if ! (cd "$here/.." && npm ls --depth=0 >/dev/null 2>&1); then
    echo "setup: installing the page tests' npm packages"
    (cd "$here/.." && npm ci --no-audit --no-fund)
fi
