#!/bin/bash
# The job after an array of shard.sbatch tasks: joins their parts, in task
# order, into one table, the same bytes that one run over the whole list
# writes.
#
#   sbatch --dependency=afterany:ARRAYJOB merge.sbatch OUTPUT PARTS N
#
# N is the number of tasks of the array. Every part must be there: a task
# that did not write its part makes the merge fail and leaves OUTPUT as it
# was, instead of writing a table with rows missing. By the parts' records
# the merge also refuses a part of another list or made with other options,
# a shard given twice or missing, and a part changed since its task wrote
# it; a part cut inside a row is refused too. afterany, not afterok:
# a task whose list held a file that could not be measured still wrote its
# part, with the reason in that file's row, and ends with status 1.
#SBATCH --job-name=orvalent-merge
set -eu
if [ $# -ne 3 ]; then
  echo "usage: sbatch --dependency=afterany:ARRAYJOB merge.sbatch OUTPUT PARTS N" >&2
  exit 2
fi
output=$1
parts=$2
count=$3
names=()
for ((k = 1; k <= count; k++)); do
  names+=("$(printf '%s/part-%06d.csv' "$parts" "$k")")
done
exec "${ORVALENT_STATS:-orvalent-stats}" --merge "$output" "${names[@]}"
