"""The cost of a model before it runs, from its inputs alone: the grid's rows
and each phase's time steps (heatramp's rules: 0.02 of a row for the fastest
rock, at most 0.02 Myr, rz at most 4; docs/files.md) and, in search mode,
the passes each temperature step takes (heatramp/thermal/grouped_heat_step.h).
The local pool starts the longest models of an iteration first; only the
order of the estimates matters.  Over 48 measured runs of random models
(bench/model_cost_fit.py) the estimate lies within 2.5 % of the measured CPU
seconds for half of them and within 16 % for all (the largest errors on the
shortest models, 0.2 to 0.3 s), and puts every pair more than 20 % apart in
its order."""

import math

SEC_PER_MYR = 3.15576e13
STEP_FRACTION = 0.02
MAX_STEP_RZ = 4.0
# Search mode: a temperature step takes at most this many passes.
MAX_GROUP, MAX_GROUP_RZ, MAX_GROUP_RX, MAX_GROUP_RZ2 = 16, 16.0, 40.0, 24.0
# Seconds of one thread (bench/model_cost_fit.py): per model, per pass, per
# pass and row of the grid (the markers of the tracked window in the
# kinematic pass), per temperature step and row (the sweeps) and per grouped
# step and row (the sweeps and the first pass's surface rows).
PER_MODEL, PER_PASS, PER_PASS_ROW, PER_STEP_ROW, PER_GROUP_ROW = 0.09, 2.8e-6, 2.3e-7, 1.8e-6, 2.1e-6


def plan(values, search_mode):
    """(rows nj, passes, exact temperature steps, grouped steps) of the model
    whose input values (name -> text, as tools/make_inputs.py names them) are
    `values`."""
    length = float(values["model_length"])
    depth = float(values["model_depth"])
    dip = float(values["fault_dip"])
    run_time = float(values["run_time"])
    dx = length / 1000.0
    nj = int((depth + 10.0) / (dx / math.tan(math.radians(90.0 - dip))))
    dz = (depth + 10.0) / nj
    dzn = dz / depth
    tan2 = (dx / dz) ** 2  # the grid's own dip: tan(dip_rad) = dx / dz
    tscale = (depth * 1000.0) ** 2 / 1.0e-6 / SEC_PER_MYR
    pe_unit = depth * 1.0e12 / SEC_PER_MYR
    starts = []
    k = 1
    while f"phase{k}.start" in values:
        starts.append(k)
        k += 1
    passes = steps = grouped = 0.0
    dt = STEP_FRACTION / tscale
    for k in starts:
        start = float(values[f"phase{k}.start"])
        if start >= run_time:
            break
        end = float(values[f"phase{k + 1}.start"]) if f"phase{k + 1}.start" in values else run_time
        end = min(end, run_time)
        vel = max(abs(float(values[f"phase{k}.footwall_rate"])),
                  abs(float(values[f"phase{k}.hangingwall_rate"]))) * pe_unit
        if vel > 0.0:
            dt = min(dzn * STEP_FRACTION / vel, STEP_FRACTION / tscale, MAX_STEP_RZ * dzn * dzn)
        n = max(end - start, 0.0) / (dt * tscale)
        group = 1
        if search_mode:
            rz = dt / (dzn * dzn)
            rx = rz / tan2
            group = max(1, int(min(MAX_GROUP, MAX_GROUP_RZ / rz, MAX_GROUP_RX / rx,
                                   MAX_GROUP_RZ2 / (rz * rz))))
        passes += n
        if group > 1:
            grouped += n / group
        else:
            steps += n
    return nj, passes, steps, grouped


def seconds(values, search_mode):
    """The estimated seconds of one model (one thread)."""
    try:
        nj, passes, steps, grouped = plan(values, search_mode)
    except (KeyError, ValueError, ZeroDivisionError, OverflowError):
        return PER_MODEL  # a model its program will refuse: cheap
    return PER_MODEL + PER_PASS * passes + nj * (PER_PASS_ROW * passes + PER_STEP_ROW * steps +
                                                 PER_GROUP_ROW * grouped)
