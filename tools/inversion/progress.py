"""The progress line of a search: models done, best misfit, models per
minute; rewritten in place on a terminal, one line per iteration otherwise."""

import sys
import time


class Progress:
    def __init__(self, total, quiet=False, stream=sys.stderr):
        self.total = total
        self.quiet = quiet
        self.stream = stream
        self.tty = stream.isatty()
        self.start = time.monotonic()
        self.ran = 0  # models run by this invocation (for the rate)
        self.last = 0.0

    def line(self, done, best, iteration, iterations):
        minutes = (time.monotonic() - self.start) / 60.0
        rate = self.ran / minutes if minutes > 0 else 0.0
        best_text = "-" if best is None else f"{best:.4g}"
        return (f"invert: iteration {iteration}/{iterations}, models {done}/{self.total}, "
                f"best misfit {best_text}, {rate:.0f} models/min")

    def update(self, done, best, iteration, iterations, ran_one=True):
        self.ran += 1 if ran_one else 0
        if self.quiet or not self.tty:
            return
        now = time.monotonic()
        if now - self.last < 0.2 and done < self.total:
            return
        self.last = now
        self.stream.write("\r" + self.line(done, best, iteration, iterations) + "\033[K")
        self.stream.flush()

    def iteration_done(self, done, best, iteration, iterations):
        if self.quiet:
            return
        text = self.line(done, best, iteration, iterations)
        self.stream.write(("\r" + text + "\033[K\n") if self.tty else text + "\n")
        self.stream.flush()
