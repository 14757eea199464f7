#!/usr/bin/env bash
# An inventory drive through the example parking, with the simulated RFID reader on loopback.
#
#   demo.sh BUILD_DIR [--out PARENT] [--reader-address 127.X.Y.Z]
#
# BUILD_DIR holds the built package, maps-run and llrp-reader-sim. The run writes into a fresh
# folder PARENT/demo-<date>-<time> (PARENT defaults to out/ at the repository root) and prints
# where the CSV report, the slot images and the zone drawing went. The reader address must be a
# loopback address (default 127.0.0.2): the demo talks to nothing else.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repository="$(cd "$here/../.." && pwd)"

usage() {
    echo "usage: demo.sh BUILD_DIR [--out PARENT] [--reader-address 127.X.Y.Z]" >&2
    exit 2
}

[ $# -ge 1 ] || usage
build="$(cd "$1" && pwd)"
shift
parent="$repository/out"
reader_address=127.0.0.2
while [ $# -gt 0 ]; do
    case "$1" in
        --out) [ $# -ge 2 ] || usage; parent="$2"; shift 2 ;;
        --reader-address) [ $# -ge 2 ] || usage; reader_address="$2"; shift 2 ;;
        *) usage ;;
    esac
done

octet='(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])'
if ! [[ "$reader_address" =~ ^127\.$octet\.$octet\.$octet$ ]]; then
    echo "demo.sh: the reader address must be a loopback address 127.X.Y.Z: $reader_address" >&2
    exit 2
fi

package="$build/rtmaps/src/velmo_inventory.pck"
runner="$build/platform/host/runner/maps-run"
simulator="$build/platform/reader-kit/llrp-reader-sim"
for file in "$package" "$runner" "$simulator"; do
    if [ ! -f "$file" ]; then
        echo "demo.sh: $file is missing; build the project first (cmake --build $build)" >&2
        exit 1
    fi
done

# --- The run's folder, with the folders the diagram writes into
mkdir -p "$parent"
base="$(cd "$parent" && pwd)/demo-$(date +%Y%m%d-%H%M%S)"
out="$base"
count=1
while ! mkdir "$out" 2>/dev/null; do  # a second run within the same second
    count=$((count + 1))
    [ "$count" -le 99 ] || { echo "demo.sh: cannot create a run folder in $parent" >&2; exit 1; }
    out="$base-$count"
done
# The zone drawing goes to this fixed path, relative to the folder maps-run runs in.
drawing_folder="C:/dev/rtmaps/inventory-output"
mkdir -p "$out/report" "$out/slots" "$out/logs" "$out/$drawing_folder"

# --- The diagram, with this run's package, data and reader address
diagram="$out/diagram.maps"
while IFS= read -r line || [ -n "$line" ]; do
    line="${line//@PACKAGE@/"$package"}"
    line="${line//@DATA@/"$here"}"
    line="${line//@READER_ADDRESS@/"$reader_address"}"
    printf '%s\n' "$line"
done <"$here/diagram.maps.in" >"$diagram"

# --- The simulated reader: three tags that pass the EPC filter (seventeen leading zeros) and one
# that it drops
simulator_pid=""
stop_simulator() {
    if [ -n "$simulator_pid" ]; then
        kill "$simulator_pid" 2>/dev/null || true
        wait "$simulator_pid" 2>/dev/null || true
        simulator_pid=""
    fi
}
trap stop_simulator EXIT

exec {simulator_output}< <(exec "$simulator" --address "$reader_address" \
    --tag 000000000000000000A10001,1,-55,3 \
    --tag 000000000000000000A10002,2,-61,2 \
    --tag 000000000000000000B20003,1,-67,1 \
    --tag E28011606000020A1B2C3D4E,2,-58,1 2>&1)
simulator_pid=$!
if ! read -r -t 10 -u "$simulator_output" greeting || [[ "$greeting" != *"listening on"* ]]; then
    echo "demo.sh: the simulated reader did not start: ${greeting:-no answer}" >&2
    exit 1
fi
echo "Simulated RFID reader: $greeting"

# --- The drive
drive_seconds=$(( $(tail -n 1 "$here/track.csv" | cut -d, -f1) / 1000000 ))
echo "Driving through the example parking (about $drive_seconds s); engine log: $out/engine.log"
started=$SECONDS
status=0
(cd "$out" && timeout 120 "$runner" "$diagram") >"$out/engine.log" 2>&1 || status=$?
stop_simulator
elapsed=$((SECONDS - started))
if [ "$status" -ne 0 ]; then
    echo "demo.sh: maps-run failed (exit code $status); the last lines of $out/engine.log:" >&2
    tail -n 20 "$out/engine.log" >&2
    exit 1
fi

# --- What the drive left behind
shopt -s nullglob
reports=("$out"/report/*.csv)
rows=0
for report in "${reports[@]}"; do
    rows=$((rows + $(tail -n +2 "$report" | grep -c .)))
done
mapfile -t images < <(find "$out/slots" -type f -name '*.png' | sort)
drawing="$out/$drawing_folder/zone_with_id.png"

echo
echo "Inventory drive done in ${elapsed} s, in $out"
echo "  CSV report:   ${reports[*]:-none} ($rows rows)"
for report in "${reports[@]}"; do head -n 3 "$report" | sed 's/^/                  /'; done
if [ ${#images[@]} -gt 0 ]; then
    echo "  slot images:  $(dirname "${images[0]}")/ (${#images[@]} images)"
    for image in "${images[@]}"; do echo "                  $(basename "$image")"; done
else
    echo "  slot images:  none under $out/slots"
fi
if [ -f "$drawing" ]; then
    echo "  zone drawing: $drawing (1 drawing)"
else
    echo "  zone drawing: none at $drawing"
fi
echo "  engine log:   $out/engine.log"
