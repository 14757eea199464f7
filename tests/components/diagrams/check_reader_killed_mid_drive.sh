#!/bin/sh
# Twenty drives of the RFID road diagram at once, each against a simulated reader of its own that
# is killed mid-drive. Every drive must end with exit 1 and the read routine's one error line,
# never a signal, and its report must hold the header and every row save_raw_rfid logged.
#   check_reader_killed_mid_drive.sh MAPS_RUN LLRP_READER_SIM DIAGRAM SENSORS_CSV
set -eu
maps_run=$1
reader_sim=$2
diagram=$3
sensors=$4
drives=20

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

header="VEHICLE,UTC_DATE,UTC_TIME,FIX_TYPE,NUMBER_OF_SATS,CORRECTION_AGE,COURSE,SPEED,LAT,LON,RECEIVING_ANTENNA,TAG_ID,RSSI"
steps='connecting reader|getting region|getting supported regions|setting region|setting read plan|setting uniqueByAntenna|reading tags'

# Lines of the run log that save_raw_rfid wrote for a row.
logged_rows() {
    count=$(grep -c '^\[information\] report: , UTC_DATE:' "$1" 2>/dev/null) || count=0
    echo "${count:-0}"
}

# One drive in folder $1 against a reader at $2, killed once $3 rows have been logged. Writes
# "ok" or what went wrong into $1/result.
drive() {
    dir=$1 address=$2 rows_before_kill=$3
    mkdir -p "$dir/out"
    cp "$sensors" "$dir/rfid_sensors.csv"
    sed -e "s/^set reader.Ip .*/set reader.Ip $address/" -e 's/^run for .*/run for 60s/' \
        "$diagram" >"$dir/drive.diagram"

    mkfifo "$dir/sim.out"
    "$reader_sim" --address "$address" --release 5 \
        --tag 00000000000000000000ABCD,1,-61,2 \
        --tag 000000000000000000000123,2,-100,1 >"$dir/sim.out" &
    sim_pid=$!
    exec 3<"$dir/sim.out"
    if ! read -r listening <&3; then
        echo "the simulated reader at $address did not start" >"$dir/result"
        return
    fi

    "$maps_run" "$dir/drive.diagram" >"$dir/run.log" 2>"$dir/error.log" &
    run_pid=$!
    tries=0
    while [ "$(logged_rows "$dir/run.log")" -lt "$rows_before_kill" ] && [ $tries -lt 100 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    kill -9 "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    exec 3<&-
    status=0
    wait "$run_pid" || status=$?

    if [ "$status" -ne 1 ]; then
        echo "exit status $status" >"$dir/result"
        return
    fi
    if [ "$(wc -l <"$dir/error.log")" -ne 1 ] ||
        ! grep -Eqx "Error ($steps): .+" "$dir/error.log"; then
        echo "standard error: $(cat "$dir/error.log")" >"$dir/result"
        return
    fi
    set -- "$dir"/out/Drive*.csv
    if [ $# -ne 1 ] || [ ! -f "$1" ]; then
        echo "expected one report, found: $*" >"$dir/result"
        return
    fi
    if [ "$(head -n 1 "$1")" != "$header" ]; then
        echo "report without its header" >"$dir/result"
        return
    fi
    # The tag of every logged row, in order, against the report's.
    sed -n 's/^\[information\] report: , UTC_DATE:.*, TAG_ID:\([0-9A-F]*\), RSSI:.*/\1/p' \
        "$dir/run.log" >"$dir/logged.txt"
    tail -n +2 "$1" | cut -d, -f12 >"$dir/written.txt"
    if [ ! -s "$dir/logged.txt" ] || ! cmp -s "$dir/logged.txt" "$dir/written.txt"; then
        echo "$(wc -l <"$dir/logged.txt") rows logged, $(wc -l <"$dir/written.txt") in the report; $(cat "$dir/error.log")" \
            >"$dir/result"
        return
    fi
    echo ok >"$dir/result"
}

i=1
while [ $i -le $drives ]; do
    # Killed after one to five rows: before, during and after the reads of a cycle.
    drive "$work/$i" "127.0.1.$((100 + i))" $((i % 5 + 1)) &
    i=$((i + 1))
done
wait

failed=0
i=1
while [ $i -le $drives ]; do
    result=$(cat "$work/$i/result" 2>/dev/null || echo "no result")
    if [ "$result" != ok ]; then
        echo "FAIL drive $i: $result" >&2
        [ -f "$work/$i/run.log" ] && tail -n 5 "$work/$i/run.log" >&2
        failed=$((failed + 1))
    fi
    i=$((i + 1))
done
[ $failed -eq 0 ] || { echo "$failed of $drives drives failed" >&2; exit 1; }
echo "$drives drives ended with exit 1 and kept every logged row"
