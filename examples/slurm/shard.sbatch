#!/bin/bash
# One task of an array job: orvalent-stats measures this task's own
# contiguous part of the file list and writes it as one part file.
#
#   sbatch --array=1-N shard.sbatch LIST PARTS [orvalent-stats options]
#
# LIST holds one file name a line; PARTS is a folder every node can write.
# Every task must read the same list: give a copy made before the array was
# submitted, which nothing changes (submit.sh makes PARTS/files.txt), not a
# list that may still grow while the tasks wait. The part of the K-th task
# (K counted from the array's lowest index, 1 for the first) is
# PARTS/part-K.csv, K written with six digits, so that merge.sbatch finds
# them in order whatever indices the array was given; its record, which
# names the list, the options and the part's bytes, is
# PARTS/part-K.csv.shard.
# The program finds K and N itself from Slurm's array variables
# (--shard slurm). Each task measures as many files at a time as it was
# given processors (sbatch --cpus-per-task); do not pass --jobs.
# ORVALENT_STATS names the program when it is not on the PATH.
#SBATCH --job-name=orvalent-shard
#SBATCH --cpus-per-task=1
set -eu
if [ $# -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "usage: sbatch --array=1-N shard.sbatch LIST PARTS [orvalent-stats options]" >&2
  exit 2
fi
list=$1
parts=$2
shift 2
shard=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))
part=$(printf '%s/part-%06d.csv' "$parts" "$shard")
# The exit status is the program's: 1 when some file of the part could not
# be measured (its row says why) or the part could not be written.
exec "${ORVALENT_STATS:-orvalent-stats}" --shard slurm --jobs "${SLURM_CPUS_PER_TASK:-1}" \
  --files-from "$list" --output "$part" "$@"
