#!/bin/sh
# The prover's own commands on an emulated processor model: an offline request made and
# completed natively, then `preflight` and `inspect` of it under the model must print and write
# what they do natively (inspection.json's time and memory figures aside).
# Usage: commands_on_cpu_model.sh QEMU MODEL PROVER
set -eu
qemu=$1 model=$2 prover=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/gq-cpu-model-commands.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$prover" fixture "$work/request.json" >/dev/null
"$prover" complete-fixture "$work/request.json" >/dev/null
"$prover" preflight "$work/request.json" >"$work/native.preflight"
"$prover" inspect "$work/request.json" "$work/native" 2>/dev/null

"$qemu" -cpu "$model" "$prover" preflight "$work/request.json" >"$work/model.preflight"
"$qemu" -cpu "$model" "$prover" inspect "$work/request.json" "$work/model" 2>/dev/null

cmp "$work/native.preflight" "$work/model.preflight"
figures='"elapsed_ms"\|"peak_rss_kib"'
grep -v "$figures" "$work/native/inspection.json" >"$work/native.inspection"
grep -v "$figures" "$work/model/inspection.json" >"$work/model.inspection"
cmp "$work/native.inspection" "$work/model.inspection"
echo "preflight and inspect under $model: the same output as natively"
