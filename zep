#!/usr/bin/env bash
# The one entry point: installs what is missing, builds what is stale, then runs the subcommand.
#   ./zep build [PRESET]        build (default preset unless named)
#   ./zep run                   make, install and boot the device, and start the resident service
#   ./zep test [PRESET]         build and run every test through CTest
#   ./zep scan [OPTIONS] PATH...  scan host files and folders for known malware
#   ./zep device [--device DIR] COMMAND  create, boot and drive a device (./zep device help)
#   ./zep fuzz [SECONDS]        build the fuzz preset and run every fuzz target for SECONDS each
#   ./zep bench [NAME]          build and run the benchmarks
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

packages=(build-essential cmake ninja-build clang libclang-rt-14-dev pkg-config
  zlib1g-dev libcurl4-openssl-dev libssl-dev openssl libgtest-dev libgmock-dev
  libbenchmark-dev libcpp-httplib-dev zip gcab python3 ca-certificates libsqlite3-dev
  libnetfilter-queue-dev iptables iproute2 libpng-dev strace bc
  libfreetype-dev fonts-dejavu-core libsdl2-dev xvfb xauth liblitehtml-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "zep: installing ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

build() {
  local preset=${1:-default}
  local dir="build/$preset"
  if [ ! -f "$dir/build.ninja" ]; then
    local extra=()
    [ "${CI:-}" = "true" ] && extra+=(-DZEP_WERROR=ON)
    cmake --preset "$preset" "${extra[@]}" >/dev/null
  fi
  cmake --build "$dir" -- -k 0 >&2
}

cmd=${1:-help}
[ $# -gt 0 ] && shift
case "$cmd" in
  build)
    install_missing; build "${1:-default}" ;;
  test)
    install_missing
    preset=${1:-default}
    build "$preset"
    ctest --preset "$preset" ;;
  run)
    install_missing; build default >/dev/null 2>&1 || build default
    tool=build/default/bin/zepdevice
    dev=${ZEP_DEVICE:-$here/device}
    [ -d "$dev/.zep" ] || "$tool" --device "$dev" create
    # A booted device is restarted so that the new build is what runs.
    "$tool" --device "$dev" shutdown >/dev/null 2>&1 || true
    "$tool" --device "$dev" install
    # The demo bases let zepe start, and with it anti-spam; the rule client brings SMS to the service.
    bases="$dev/Program Files/ZEP/zep20sym.avc"
    [ -f "$bases" ] || cp build/default/bin/zepscan.avc "$bases"
    "$tool" --device "$dev" boot
    "$tool" --device "$dev" regsvr antispam.dll >/dev/null
    "$tool" --device "$dev" run '\Program Files\ZEP\ZEPMain7.exe'
    cat <<EOT
The resident service runs on the device $dev. Drive it with:
  ./zep device tray                the tray's icons;  ./zep device tray tap ID  taps one
  ./zep device sms FROM TEXT       deliver an SMS;  ./zep device inbox / outbox  the messages
  ./zep device sim insert ID       change the SIM (also: sim remove, sim not-ready)
  ./zep device time +SECONDS       move the device clock (scheduled tasks)
  ./zep device screenshot FILE.png the screen (./zep device screen shows it in a window)
  ./zep device log                 follow the device's debug output
  ./zep device ps                  its processes;  ./zep device shutdown  stops it all
EOT
    ;;
  scan)
    install_missing; build default >/dev/null 2>&1 || build default
    exec build/default/bin/zepscan "$@" ;;
  device)
    install_missing; build default >/dev/null 2>&1 || build default
    exec build/default/bin/zepdevice "$@" ;;
  fuzz)
    install_missing; build fuzz
    secs=${1:-60}
    # Every target runs at once, each on its own corpus copy; a finding fails the command.
    pids=() names=()
    for target in build/fuzz/bin/fuzz_*; do
      [ -x "$target" ] || continue
      name=$(basename "$target")
      corpus="build/fuzz/corpus/$name"
      mkdir -p "$corpus" "build/fuzz/artifacts/$name"
      seeds="fuzz/seeds/${name#fuzz_}"
      args=("$corpus")
      [ -d "$seeds" ] && args+=("$seeds")
      echo "zep: fuzzing $name for ${secs}s" >&2
      "$target" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/artifacts/$name/" "${args[@]}" >"build/fuzz/$name.log" 2>&1 &
      pids+=($!) names+=("$name")
    done
    status=0
    for i in "${!pids[@]}"; do
      if ! wait "${pids[$i]}"; then
        status=1
        echo "zep: ${names[$i]} found a problem:" >&2
        tail -n 40 "build/fuzz/${names[$i]}.log" >&2
      fi
    done
    exit $status ;;
  bench)
    install_missing; build default
    for b in build/default/bin/bench_*; do
      [ -x "$b" ] || continue
      [ -n "${1:-}" ] && [ "$(basename "$b")" != "bench_$1" ] && continue
      "$b"
    done ;;
  help|-h|--help)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' ;;
  *)
    echo "zep: unknown command '$cmd' (try ./zep help)" >&2; exit 2 ;;
esac
