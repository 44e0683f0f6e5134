#!/bin/bash
# Submits the whole measurement: an array of N tasks over the list, then
# the merge once all of them have ended. Prints the two job ids.
#
#   submit.sh LIST OUTPUT N [orvalent-stats options]
#
# The parts go to the folder OUTPUT.parts (created; part files of an earlier
# run there are removed first). LIST is copied there first, as
# OUTPUT.parts/files.txt, and every task reads that copy: the tasks may start
# hours apart, and a list that grows or changes meanwhile would otherwise
# give shards of different lists. Each part gets its record
# (part-K.csv.shard), by which the merge refuses parts that do not belong
# together. Other sbatch settings (partition, account, time limit,
# processors a task) come from the SBATCH_* variables, or edit the #SBATCH
# lines of shard.sbatch.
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
rm -f "$parts"/part-*.csv "$parts"/part-*.csv.shard "$parts"/files.txt
# Copied under another name and renamed, so that files.txt is never seen
# half written; read-only, so that no task changes it.
cp -- "$list" "$parts/files.txt.new"
chmod a-w "$parts/files.txt.new"
mv -f -- "$parts/files.txt.new" "$parts/files.txt"
array=$(sbatch --parsable --array="1-$count" "$here/shard.sbatch" "$parts/files.txt" "$parts" "$@")
array=${array%%;*}
merge=$(sbatch --parsable --dependency="afterany:$array" "$here/merge.sbatch" "$output" "$parts" "$count")
merge=${merge%%;*}
echo "$array $merge"
