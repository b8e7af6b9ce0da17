# Installs through apt-get whatever the build needs and is missing. Sourced by main.sh and test.sh.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

ensure_build_deps() { ensure_packages cmake g++ googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev; }

build_jobs() { nproc 2>/dev/null || echo 4; }
