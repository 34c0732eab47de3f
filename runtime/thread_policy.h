// The thread policy every program shares: how many threads a run uses and how
// its idle threads wait, so that a run on a shared machine is never slower
// than the same run on one thread would be.
//
// - Waiting: unless the user set OMP_WAIT_POLICY or GOMP_SPINCOUNT, an idle
//   thread spins for about 0.5 ms (GOMP_SPINCOUNT=wait_spins, some 50 ns a
//   spin on the development machine: enough to bridge the gaps between the
//   regions of a time step, which 0.1 ms or sleeping at once does not, a run
//   then taking 6 times as long) and then sleeps, instead of spinning for
//   15 ms (the runtime's 300000) on cores another process needs.  The
//   thread runtime reads these variables when it is loaded, so
//   limit_thread_spinning() sets the variable and starts the program again
//   (same process, same arguments) before anything else.
// - Count: --threads N, else a valid OMP_NUM_THREADS (1 to 1024), is used as
//   given and never changed.  Otherwise it depends on the work:
//   - lockstep work (threads that meet at barriers many times a second, as
//     heatramp's time steps): a thread that is descheduled holds up all the
//     others, so a run starts on the free cores, those of its affinity mask
//     (and CPU quota) not taken by the runnable threads of other programs, at
//     least 1; and retune_threads() looks again every 0.05 s, lowering the
//     count at once when the others take cores and raising it at most
//     twofold per look when they free them;
//   - independent work (items handed out to whichever thread is free, one
//     wait at the end, as agematx's nodes): a descheduled thread holds up no
//     other and the system shares the cores, so every core of the mask (and
//     quota), never retuned.
// The tables do not depend on the thread count, so the policy changes only
// the time a run takes.
#pragma once

#include <string>

namespace runtime {

// Spins of an idle thread before it sleeps, when the user set none.
inline constexpr const char* wait_spins = "10000";
// Seconds between two looks at the machine's load.
inline constexpr double retune_interval = 0.05;
// The largest thread count (--threads and OMP_NUM_THREADS).
inline constexpr int max_threads = 1024;

enum class Work { lockstep, independent };

struct ThreadPolicy {
    int cores = 1;           // cores the process may use (affinity mask, CPU quota)
    int threads = 0;         // threads of the next parallel region; 0: the runtime's own
    bool fixed = true;       // chosen by the user (or no policy applied): never retuned
    double next_look = 0.0;  // steady-clock seconds of the next look at the load
};

// Called first in main(), before any input is read or output written (the
// new start would lose buffered data): when neither OMP_WAIT_POLICY nor
// GOMP_SPINCOUNT is set, sets GOMP_SPINCOUNT to wait_spins and executes the
// program again with the same arguments.  Returns only when nothing is to be done or the new
// start fails (the run then goes on with the runtime's default waiting).
// A value of OMP_NUM_THREADS that cannot be used is named here, as by
// start_threads(), and removed before the new start.
void limit_thread_spinning(char** argv);

// The thread count of a value of OMP_NUM_THREADS: the number for a whole
// number from 1 to max_threads, else 0 with `note` set to the one line that
// says so ("OMP_NUM_THREADS=<value> ...: ignored").
int environment_thread_count(const char* value, std::string& note);

// Cores the process may run on: its affinity mask, bounded by the CPU quota
// of its control group, 1 to max_threads.
int available_cores();

// Runnable threads of other processes now: the system's runnable tasks less
// this process's own running threads; 0 when they cannot be read.
int runnable_elsewhere();

// The count after a look: the cores not taken by `others` (at least 1), at
// once when lower than `current`, else raised at most twofold.
int next_thread_count(int current, int cores, int others);

// The policy of a program started with --threads `option_threads` (0: none)
// for `work`: the count as described above, set in the thread runtime.  A value of
// OMP_NUM_THREADS that cannot be used (0, more than max_threads, not a whole
// number) is named on standard error ("<program>: OMP_NUM_THREADS=<value> is
// not a whole number from 1 to 1024: ignored"), here or already by
// limit_thread_spinning(), and the policy's own count is used.
ThreadPolicy start_threads(int option_threads, Work work = Work::lockstep);

// Between parallel regions, on the thread that started the program: when the
// count is the policy's own and the interval has passed, looks at the load
// and sets the new count in the thread runtime.
void retune_threads(ThreadPolicy& p);

} // namespace runtime
