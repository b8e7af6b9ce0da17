# Installs through apt-get whatever the build needs and is missing. Sourced by main.sh and test.sh.
ensure_build_deps() {
  local missing=()
  for p in cmake g++ googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

build_jobs() { nproc 2>/dev/null || echo 4; }
