# The models of one iteration of tools/invert as cluster jobs: each batch
# file (many models) is one job that runs its models one after another with
# agefit --threads 1.  Started by tools/invert in the iteration's batch
# folder (--directory) with the SLURM profile; not meant to be run by hand.

import os

BATCHES = [b for b in str(config["batches"]).split(",") if b]
RUNNER = os.path.join(workflow.basedir, "..", "tools", "inversion", "model_run.py")

localrules: all


rule all:
    input:
        [f"{b}.jsonl" for b in BATCHES],


rule batch:
    input:
        "{batch}.json",
    output:
        "{batch}.jsonl",
    wildcard_constraints:
        batch="batch-[0-9]+",
    threads: 1
    resources:
        mem_mb=int(config.get("mem_mb", 1000)),
        runtime=int(config.get("runtime", 15)),
    shell:
        "{config[python]} " + RUNNER + " {input} {output}"
