#!/usr/bin/env bash
# Runs the shipped Slurm example (examples/slurm) on a real one-node cluster
# started on this machine, and checks that the merged table of an array of
# shards equals, byte for byte, one run of orvalent-stats over the whole list
# as it was submitted, though the list changes while the array waits; and
# that the merge refuses the parts of tasks that read a list changed between
# them.
#   scripts/check_slurm.sh [BUILD_DIR]    (default build/default, built)
#
# munged, slurmctld and slurmd run as this user on 127.0.0.1; their key,
# configuration, state, logs, sockets and pid files live in one temporary
# folder, which goes, with every daemon, however the check ends. Nothing is
# written under /etc, /run or /var: Debian's defaults point there, so every
# path is given on the command line or in the generated slurm.conf.
# What it takes here: no cgroups (the cluster tracks a job's processes by
# process group and binds nothing: proctrack/pgid, task/none), no
# accounting database, the daemons as root (SlurmUser=root), the node named
# as `hostname -s` says, at 127.0.0.1, and ports picked free at start.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build/default}")
stats=$build/src/app/orvalent-stats
maker=$build/tests/orvalent_make_archive
for program in "$stats" "$maker"; do
  [ -x "$program" ] || { echo "check_slurm: $program is missing; build first" >&2; exit 1; }
done
for program in munged slurmctld slurmd sbatch squeue scontrol; do
  command -v "$program" >/dev/null || { echo "check_slurm: $program is missing; run scripts/setup.sh" >&2; exit 1; }
done

tmp=$(mktemp -d)
# munged serves its socket only from a folder every user can enter.
chmod 755 "$tmp"
pids=()
stop() {
  local status=$?
  set +e
  # Jobs still queued or running are cancelled first, so that no job step
  # outlives its daemon.
  if [ -n "${SLURM_CONF:-}" ]; then
    jobs=$(timeout 20 squeue -h -o %i 2>/dev/null)
    if [ -n "$jobs" ]; then
      timeout 20 scancel --full $jobs 2>/dev/null
      for _ in $(seq 50); do [ -z "$(timeout 5 squeue -h -o %i 2>/dev/null)" ] && break; sleep 0.2; done
    fi
  fi
  # Daemons go in the reverse order of their start; munged last, since the
  # others talk to it while they stop.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    for _ in $(seq 50); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.2; done
    kill -9 "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  if [ "$status" -ne 0 ]; then
    for log in "$tmp"/*.log; do
      [ -f "$log" ] && { echo "---- $(basename "$log") (last lines)"; tail -n 20 "$log"; }
    done
  fi
  rm -rf "$tmp"
  exit "$status"
}
trap stop EXIT
trap 'exit 1' INT TERM

# A free TCP port on 127.0.0.1: the lowest of a range the kernel does not
# hand out on its own that nothing listens on.
used=$(ss -Hltn 2>/dev/null | awk '{print $4}' | sed 's/.*://' || true)
free_port() {
  local port=$1
  while grep -qx "$port" <<<"$used"; do port=$((port + 1)); done
  used=$(printf '%s\n%s' "$used" "$port")
  echo "$port"
}
ctld_port=$(free_port 16817)
slurmd_port=$(free_port 16818)

# The key is private from its first byte: made under a mask that gives it
# to no one else, never made readable and closed afterwards.
(umask 077 && dd if=/dev/urandom of="$tmp/munge.key" bs=1024 count=1 status=none)
munged --foreground --socket="$tmp/munge.socket" --key-file="$tmp/munge.key" \
  --pid-file="$tmp/munged.pid" --seed-file="$tmp/munged.seed" --log-file="$tmp/munged.log" \
  >>"$tmp/munged.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$tmp/munge.socket" ] && break; sleep 0.2; done
[ -S "$tmp/munge.socket" ] || { echo "check_slurm: munged did not start" >&2; exit 1; }

node=$(hostname -s)
cpus=$(nproc)
mkdir -p "$tmp/state" "$tmp/spool" "$tmp/work"
: >"$tmp/plugstack.conf"
cat >"$tmp/slurm.conf" <<CONF
ClusterName=orvalentcheck
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/munge.socket
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
PlugStackConfig=$tmp/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
MinJobAge=3600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=check Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$tmp/slurm.conf
slurmctld -D -i >>"$tmp/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -N "$node" >>"$tmp/slurmd.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do
  state=$(sinfo -h -n "$node" -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || { echo "check_slurm: the node did not come up (state '$state')" >&2; exit 1; }
echo "check_slurm: one-node cluster up ($node, ports $ctld_port and $slurmd_port)"

# The list: generated files, and the real ones of ../shared/samples when
# that folder stands beside the checkout; a name that is missing too.
list=$tmp/work/files.txt
"$maker" "$tmp/work/archive" >"$list"
samples=$root/../shared/samples
if [ -d "$samples" ]; then
  find "$samples" -type f ! -name '*.md' | LC_ALL=C sort >>"$list"
fi
echo "$tmp/work/archive/missing.fcs" >>"$list"
echo "check_slurm: $(wc -l <"$list") files in the list"

options=(--parameter 'SSC-A|SSC-H|SSC|SS Lin|2' --keyword '$CYT' --keyword '$DATE')
tasks=3
cd "$tmp/work"
export ORVALENT_STATS=$stats
cp "$list" "$tmp/work/submitted.txt"

# Waits for a job (or one task of an array) to leave the queue.
wait_gone() {
  for _ in $(seq 600); do
    [ -z "$(squeue -h -j "$1" -o %T 2>/dev/null)" ] && return 0
    sleep 0.5
  done
  echo "check_slurm: job $1 did not end" >&2
  return 1
}
job_state() { scontrol -o show job "$1" | grep -o 'JobState=[A-Z_]*' | sort -u | tr '\n' ' '; }

# The example as shipped, with the list changed after submission: the jobs
# are queued while the partition is down, the list loses its first name and
# gains one, and only then may the tasks start. Each reads the copy
# submit.sh made, so the merged table is that of the list as submitted.
scontrol update PartitionName=check State=DOWN
ids=$("$root/examples/slurm/submit.sh" "$list" "$tmp/work/merged.csv" "$tasks" "${options[@]}")
read -r array merge <<<"$ids"
echo "check_slurm: array job $array, merge job $merge, queued on a partition that is down"
sed -i 1d "$list"
echo "$tmp/work/archive/added-after-submission.fcs" >>"$list"
scontrol update PartitionName=check State=UP
wait_gone "$merge"
echo "check_slurm: array $(job_state "$array"); merge $(job_state "$merge")"
job_state "$merge" | grep -q 'JobState=COMPLETED' || {
  echo "check_slurm: the merge job did not complete" >&2
  cat "$tmp"/work/slurm-*.out >&2 || true
  exit 1
}

set +e
"$stats" --jobs 1 --files-from "$tmp/work/submitted.txt" --output "$tmp/work/whole.csv" "${options[@]}"
whole_status=$?
set -e
[ "$whole_status" -le 1 ] || { echo "check_slurm: the whole run ended with status $whole_status" >&2; exit 1; }
for part in merged.csv.parts/part-*.csv; do
  echo "check_slurm: $part has $(($(wc -l <"$part") - 1)) rows"
done
if ! cmp "$tmp/work/whole.csv" "$tmp/work/merged.csv"; then
  diff "$tmp/work/whole.csv" "$tmp/work/merged.csv" | head -n 20 >&2
  echo "check_slurm: the merged shards differ from one run" >&2
  exit 1
fi
echo "check_slurm: $tasks shards merged equal one run over $(($(wc -l <"$tmp/work/whole.csv") - 1)) files, byte for byte"

# What the copy prevents: tasks that read the list itself, which changes
# between the first task and the others. Each part's record names the list
# its task read, and the merge refuses parts of different lists, leaving no
# table.
live=$tmp/work/live.txt
cp "$tmp/work/submitted.txt" "$live"
mkdir "$tmp/work/live.parts"
array=$(sbatch --hold --parsable --array="1-$tasks" "$root/examples/slurm/shard.sbatch" "$live" \
  "$tmp/work/live.parts" "${options[@]}")
array=${array%%;*}
scontrol release "${array}_1"
wait_gone "${array}_1"
echo "$tmp/work/archive/added-between-tasks.fcs" >>"$live"
scontrol release "${array}_[2-$tasks]"
merge=$(sbatch --parsable --dependency="afterany:$array" "$root/examples/slurm/merge.sbatch" \
  "$tmp/work/live.csv" "$tmp/work/live.parts" "$tasks")
merge=${merge%%;*}
wait_gone "$merge"
echo "check_slurm: list changed between tasks: array $(job_state "$array"); merge $(job_state "$merge")"
refusal="orvalent-stats: Part $tmp/work/live.parts/part-000002.csv was made from another list of files."
if ! job_state "$merge" | grep -q 'JobState=FAILED' || [ -e "$tmp/work/live.csv" ] ||
  ! grep -qxF "$refusal" "$tmp/work/slurm-$merge.out"; then
  echo "check_slurm: the merge of shards of a changed list was not refused as expected" >&2
  cat "$tmp/work/slurm-$merge.out" >&2 || true
  exit 1
fi
echo "check_slurm: the merge refused it: ${refusal#orvalent-stats: }"
