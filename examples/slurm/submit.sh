#!/bin/bash
# Submits the whole measurement: an array of N tasks over the list, then
# the merge once all of them have ended. Prints the two job ids.
#
#   submit.sh LIST OUTPUT N [orvalent-stats options]
#
# The parts go to the folder OUTPUT.parts (created; part files of an earlier
# run there are removed first). Other sbatch settings (partition, account,
# time limit, processors a task) come from the SBATCH_* variables, or edit
# the #SBATCH lines of shard.sbatch.
set -eu
if [ $# -lt 3 ]; then
  echo "usage: submit.sh LIST OUTPUT N [orvalent-stats options]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
list=$(realpath "$1")
output=$(realpath "$2")
count=$3
shift 3
case $count in
  '' | *[!0-9]* | 0*) echo "submit.sh: N is a whole number of at least 1" >&2; exit 2 ;;
esac
parts=$output.parts
mkdir -p "$parts"
rm -f "$parts"/part-*.csv
array=$(sbatch --parsable --array="1-$count" "$here/shard.sbatch" "$list" "$parts" "$@")
array=${array%%;*}
merge=$(sbatch --parsable --dependency="afterany:$array" "$here/merge.sbatch" "$output" "$parts" "$count")
merge=${merge%%;*}
echo "$array $merge"
