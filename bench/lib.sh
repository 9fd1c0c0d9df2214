# What the whole-process benchmarks share, sourced after `cd` to the repository: the check that
# their tools are built and installed, a work directory removed afterwards with every process
# started in it, and starting a server that writes its port to a file.
#
#   bench_needs NAME BINARY… -- COMMAND…   exits 1 when a built binary or a command is missing
#   bench_workdir NAME                      sets $work and removes it (and bench_start's processes) on exit
#   bench_start PORT_FILE COMMAND…          starts COMMAND in the background and waits for PORT_FILE

bench_needs() {
  local name=$1 tool
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    [ -x "$1" ] || { echo "$name: $1 is not built" >&2; exit 1; }
    shift
  done
  [ $# -gt 0 ] && shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
  done
}

bench_pids=()
bench_cleanup() {
  local p
  for p in "${bench_pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}

bench_workdir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap bench_cleanup EXIT
}

bench_start() {
  local port_file=$1
  shift
  "$@" &
  bench_pids+=($!)
  for _ in $(seq 100); do [ -s "$port_file" ] && return 0; sleep 0.05; done
  echo "bench: $1 wrote no port to $port_file" >&2
  exit 1
}
