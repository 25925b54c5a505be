#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds, at most JOBS at once, each on its own corpus under
# build/fuzz/corpus/. The corpora are seeded from `corvane pack` output of the example game (and
# its update) and from the small seeds in fuzz/seeds/. A target that finds a crash leaves the input
# in build/fuzz/findings/<target>/ and makes the run fail.
#
#   fuzz/run.sh SECONDS [JOBS]      (needs build/release/tools/corvane and the fuzz build)
#
# FUZZ_TARGETS="a b" runs only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [JOBS]}
jobs=${2:-$(nproc)}
bin=build/fuzz/fuzz
corvane=build/release/tools/corvane
root=build/fuzz/corpus
findings=build/fuzz/findings
for need in "$corvane" "$bin/bundle_fuzz"; do
    [[ -x $need ]] || { echo "fuzz/run.sh: $need is missing (make build fuzz)" >&2; exit 2; }
done
all=(assembly bundle bundle_file describe table table_source version_record content_lists
     behavior_tree localisation ui_package http_text settings signature gltf skeleton project
     input_timeline nav_tile wav image)
read -r -a targets <<<"${FUZZ_TARGETS:-${all[*]}}"

# Seeds: the packed example game, installed (plain and Base64 version file) and as an update.
packed=build/fuzz/seed-pack
rm -rf "$packed"
"$corvane" pack examples/demo --out "$packed/installed" --quiet
"$corvane" pack examples/demo --out "$packed/base64" --base64 --quiet
# The update: the files of update/ laid over a copy of the project.
mkdir -p "$packed/project"
cp -r examples/demo/. "$packed/project"
cp -r examples/demo/update/. "$packed/project"
"$corvane" pack "$packed/project" --out "$packed/update" --since "$packed/installed" --quiet
seed() {  # seed TARGET FILE...: copies the files that exist into the target's corpus
    local t=$1 f
    shift
    for f in "$@"; do
        [[ -f $f ]] && cp "$f" "$root/$t/seed-$(basename "$(dirname "$f")")-$(basename "$f")"
    done
    return 0
}
for t in "${all[@]}"; do mkdir -p "$root/$t"; done
seed version_record "$packed"/*/update.txt
seed describe "$packed"/*/*.des
seed bundle "$packed"/*/*.bin
seed bundle_file "$packed"/*/*.bin
seed ui_package "$packed"/installed/gui/*.json $(find examples/demo/ui -name '*.json')
seed settings "$packed"/installed/host.json fuzz/seeds/settings/*
seed table_source examples/demo/content/Configs/*.csv
seed assembly "$packed"/installed/*.bin
for t in content_lists behavior_tree http_text signature; do seed "$t" fuzz/seeds/"$t"/*; done
seed gltf examples/demo/content/Prefabs/*.gltf fuzz/seeds/gltf/*
seed skeleton $(find examples/demo/content -name '*.skeleton.json')
seed input_timeline examples/demo/input/*.jsonl
seed nav_tile fuzz/seeds/nav_tile/*
seed wav examples/demo/content/Audios/click.wav
seed image examples/demo/content/Arts/*.png examples/demo/content/Atlas/*/*.png
# The project target's first byte picks the file that the rest becomes (see project_fuzz.cpp).
project_seed() {  # project_seed INDEX FILE
    { printf "\\$(printf '%03o' "$1")"; cat "$2"; } >"$root/project/seed-$1-$(basename "$2")"
}
project_seed 0 examples/demo/project.json
for f in examples/demo/content/Prefabs/*.prefab; do project_seed 1 "$f"; done
project_seed 2 examples/demo/content/Scenes/Arena.scene
project_seed 3 examples/demo/content/Models/cube.mesh
for f in examples/demo/content/Configs/lang_*.json; do
    { printf 'title\tone\ttwo\n'; cat "$f"; } > "$root/localisation/seed-$(basename "$f")"
done

# Run them, JOBS at a time.
mkdir -p "$findings"
status=0
run_one() {
    local t=$1 log=build/fuzz/$1.log
    mkdir -p "$findings/$t"
    if "$bin/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/$t/" \
        -close_fd_mask=3 "$root/$t" >"$log" 2>&1; then
        printf '%-16s %12s runs, no finding\n' "$t" "$(grep -o 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$')"
    else
        printf '%-16s FINDING (see %s and %s)\n' "$t" "$log" "$findings/$t"
        return 1
    fi
}
for t in "${targets[@]}"; do
    while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || status=1; done
    run_one "$t" &
done
while (( $(jobs -rp | wc -l) > 0 )); do wait -n || status=1; done
exit $status
