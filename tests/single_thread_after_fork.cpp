// A death test runs its statement in a fork of the test process.  The fork
// holds only the thread that called fork(), while libgomp still believes its
// pool of worker threads exists: the first parallel region would wait for
// them forever.  Every forked child therefore runs its parallel regions on
// one thread (a team of one needs no pool); the tables are the same at any
// thread count.
#include <omp.h>
#include <pthread.h>

namespace {

void one_thread_in_child() { omp_set_num_threads(1); }

const int registered = pthread_atfork(nullptr, nullptr, one_thread_in_child);

}  // namespace
