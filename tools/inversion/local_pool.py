"""The models of one iteration on this machine: a pool of `cores` agefit
processes at a time (each with one thread), results handed back as each
model finishes."""

import concurrent.futures as cf

from . import model_run


class Interrupted(Exception):
    """The search was stopped (SIGINT or SIGTERM); running models were ended."""


def run_models(setup, models, cores, on_result):
    live = set()
    pool = cf.ThreadPoolExecutor(max_workers=max(1, min(cores, len(models) or 1)))
    try:
        futures = [pool.submit(model_run.run, setup, m, live) for m in models]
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
