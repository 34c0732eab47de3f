"""The out folder of a search: one search at a time in it (a lock held while
it runs), made whole or not at all (built in a temporary folder beside it and
renamed into place), and the copy of the observations every model is scored
against."""

import errno
import fcntl
import os
import re
import shutil

LOCK = "run.lock"


class Busy(Exception):
    """Another search holds the folder; the text names it."""


class Lock:
    """A held lock: an exclusive flock on <folder>/run.lock, which holds the
    holder's name and process id.  The kernel drops it when the process
    ends, however it ends, so a dead holder's lock is simply taken over."""

    def __init__(self, path, fd):
        self.path, self.fd = path, fd

    def release(self):
        if self.fd is None:
            return
        try:
            os.unlink(self.path)  # while held: no one has locked this file meanwhile
        except OSError:
            pass
        os.close(self.fd)
        self.fd = None


def _holder(fd):
    try:
        text = os.pread(fd, 200, 0).decode("utf-8", "replace").split()
    except OSError:
        return "another process"
    if len(text) == 2 and text[1].isdigit():
        return f"{text[0]} (process {text[1]})"
    return "another process"


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def take_lock(folder, holder="invert"):
    """The lock of `folder`, naming `holder` (the program that takes it);
    Busy when a live process holds it.  On a file system without locks the
    process id in the file decides, as for the programs' run.lock: a live
    process other than this one holds it."""
    path = os.path.join(folder, LOCK)
    for _ in range(20):
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
        busy = False
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            busy = True
        except OSError as e:
            if e.errno not in (errno.ENOLCK, errno.EOPNOTSUPP, errno.ENOSYS, errno.EINVAL):
                os.close(fd)
                raise
            words = os.pread(fd, 200, 0).split()
            busy = len(words) == 2 and words[1].isdigit() and int(words[1]) != os.getpid() \
                and _alive(int(words[1]))
        if busy:
            who = _holder(fd)
            os.close(fd)
            raise Busy(f"{path}: {who} is running this search; one search at a time "
                       "in an out folder")
        # The holder before us may have removed the file between our open and
        # our lock: then the lock is on a file no one else will find.
        try:
            same = os.path.samestat(os.fstat(fd), os.stat(path, follow_symlinks=False))
        except OSError:
            same = False
        if same:
            os.ftruncate(fd, 0)
            os.pwrite(fd, f"{holder} {os.getpid()}\n".encode(), 0)
            return Lock(path, fd)
        os.close(fd)
    raise Busy(f"{path}: cannot be locked (it is replaced all the time)")


def _start_name(out, pid):
    return os.path.join(os.path.dirname(out), f".{os.path.basename(out)}.start-{pid}")


def remove_dead_starts(out):
    """Temporary start folders of searches killed while they started (their
    lock is free): of no use to anyone."""
    parent, base = os.path.dirname(out), os.path.basename(out)
    pattern = re.compile(r"\." + re.escape(base) + r"\.start-[0-9]+")
    try:
        names = os.listdir(parent)
    except OSError:
        return
    for name in names:
        path = os.path.join(parent, name)
        if not pattern.fullmatch(name) or os.path.islink(path) or not os.path.isdir(path):
            continue
        try:
            lock = take_lock(path)
        except (Busy, OSError):
            continue  # its search is still starting
        lock.release()
        shutil.rmtree(path, ignore_errors=True)


def start(out, fill):
    """Makes the out folder whole or not at all: `fill(folder)` writes its
    first files into a temporary folder beside `out` (holding the lock),
    which is then renamed to `out`.  Returns the lock, now that of `out`.
    Busy when another search made `out` meanwhile."""
    os.makedirs(os.path.dirname(out), exist_ok=True)
    remove_dead_starts(out)
    tmp = _start_name(out, os.getpid())
    for old in (tmp, tmp + ".new"):
        if os.path.lexists(old):
            shutil.rmtree(old)
    # Locked under a name no one removes, then given the name of a start.
    os.mkdir(tmp + ".new")
    lock = take_lock(tmp + ".new")
    os.rename(tmp + ".new", tmp)
    lock.path = os.path.join(tmp, LOCK)
    try:
        fill(tmp)
        try:
            # Onto a missing or empty folder only: a folder another search
            # filled meanwhile is not replaced.
            os.rename(tmp, out)
        except OSError:
            raise Busy(f"{out}: another search started there meanwhile")
    except BaseException:
        lock.release()
        shutil.rmtree(tmp, ignore_errors=True)
        raise
    lock.path = os.path.join(out, LOCK)
    return lock


def observations_name(observed):
    """The copy of the observation file in the out folder."""
    return "observations" + os.path.splitext(observed)[1]


def keep_observations(folder, observed, data):
    """The copy of the observations (`data`, the bytes whose digest the
    search holds) in `folder`, written when it is missing or differs."""
    path = os.path.join(folder, observations_name(observed))
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return path
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return path
