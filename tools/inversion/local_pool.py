"""The models of one iteration on this machine: a pool of `cores` agefit
processes at a time (each with one thread), the longest models first (by
their estimated cost, tools/inversion/model_cost.py, so that the iteration
does not end waiting for one long model), results handed back as each model
finishes.  The order of the runs changes nothing in models.csv (its rows are
put in id order at the end of every iteration)."""

import concurrent.futures as cf
import threading
import time

from . import model_run


class Interrupted(Exception):
    """The search was stopped (SIGINT or SIGTERM); running models were ended."""


def dispatch_order(models, cost):
    """The models longest first by `cost` (model -> seconds), ties by id."""
    if cost is None:
        return list(models)
    return sorted(models, key=lambda m: (-cost(m), m["id"]))


def idle_tail(finished, cores, start, end):
    """Core-seconds of the pool's `cores` workers idle between each one's last
    model (`finished`: worker -> the time its last model ended) and the end
    of the iteration; a worker that ran nothing was idle from the start."""
    idle = sum(end - t for t in finished.values())
    return idle + max(0, cores - len(finished)) * (end - start)


def run_models(setup, models, cores, on_result, cost=None):
    """Runs `models`; returns {"wall": seconds, "idle_tail": core-seconds}."""
    live = set()
    workers = max(1, min(cores, len(models) or 1))
    pool = cf.ThreadPoolExecutor(max_workers=workers)
    finished = {}
    lock = threading.Lock()

    def run(model):
        result = model_run.run(setup, model, live)
        with lock:
            finished[threading.get_ident()] = time.perf_counter()
        return result

    start = time.perf_counter()
    try:
        futures = [pool.submit(run, m) for m in dispatch_order(models, cost)]
        for fut in cf.as_completed(futures):
            result = fut.result()
            if result.pop("interrupted", False):
                raise Interrupted()
            on_result(result)
    except BaseException:
        for f in futures if "futures" in locals() else []:
            f.cancel()
        for proc in list(live):
            proc.terminate()
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown(wait=True)
    end = max(finished.values(), default=start)
    return {"wall": end - start, "idle_tail": idle_tail(finished, cores, start, end)}
