// The shared thread policy: the wait of idle threads, the thread count from
// the options, the environment and the cores free to the process.
#include "runtime/thread_policy.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "recordio/recordio.h"

namespace runtime {

namespace {

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The first line of a small file ("" when it cannot be read).
std::string first_line(const std::string& name)
{
    std::FILE* fp = std::fopen(name.c_str(), "r");
    if (fp == nullptr) return "";
    char buf[256];
    const bool got = std::fgets(buf, sizeof buf, fp) != nullptr;
    std::fclose(fp);
    return got ? std::string(buf) : "";
}

// Whole cores of a cgroup v2 "cpu.max" line ("<quota> <period>" or "max
// <period>"): 0 for no quota.
int quota_cores(const std::string& line)
{
    long long quota = 0, period = 0;
    if (std::sscanf(line.c_str(), "%lld %lld", &quota, &period) != 2 || quota <= 0 || period <= 0)
        return 0;
    return static_cast<int>(std::min<long long>((quota + period - 1) / period, max_threads));
}

// The CPU quota of the process's control group in whole cores, 0 for none.
int cgroup_quota_cores()
{
    // "0::/path" names the group under the unified hierarchy.
    const std::string group = first_line("/proc/self/cgroup");
    std::string path;
    if (group.rfind("0::", 0) == 0) path = group.substr(3, group.find_last_not_of("\n") - 2);
    for (const std::string& dir : {"/sys/fs/cgroup" + path, std::string("/sys/fs/cgroup")}) {
        const std::string line = first_line(dir + "/cpu.max");
        if (!line.empty()) return quota_cores(line);
    }
    return 0;
}

// This process's threads that are running or runnable now.
int own_running_threads()
{
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return 1;
    int running = 0;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // The state follows the command name in parentheses.
        const std::string stat = first_line(std::string("/proc/self/task/") + e->d_name + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R')
            ++running;
    }
    closedir(d);
    return std::max(running, 1);
}

// Names a value of OMP_NUM_THREADS that cannot be used on standard error and
// removes it from the environment (so that a new start does not see it).
void refuse_environment_threads()
{
    std::string note;
    if (environment_thread_count(std::getenv("OMP_NUM_THREADS"), note) > 0 || note.empty()) return;
    std::fprintf(stderr, "%s: %s\n", rio::program_name(), note.c_str());
    std::fflush(stderr);
    unsetenv("OMP_NUM_THREADS");
}

// Sets the count in the thread runtime.
void use_threads(ThreadPolicy& p, int n)
{
    p.threads = n;
    omp_set_num_threads(n);
}

} // namespace

void limit_thread_spinning(char** argv)
{
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr)
        return;
    refuse_environment_threads();
    if (setenv("GOMP_SPINCOUNT", wait_spins, 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Not started again: the variable would only mislead a child.
    unsetenv("GOMP_SPINCOUNT");
}

int environment_thread_count(const char* value, std::string& note)
{
    note.clear();
    if (value == nullptr) return 0;
    const std::string_view v = value;
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec == std::errc() && end == v.data() + v.size() && n >= 1 && n <= max_threads) return n;
    std::string shown;
    for (unsigned char c : v.substr(0, 40))
        shown += c < 32 || c >= 127 ? '?' : static_cast<char>(c);
    if (v.size() > 40) shown += "...";
    note = "OMP_NUM_THREADS=" + shown + " is not a whole number from 1 to " +
           std::to_string(max_threads) + ": ignored";
    return 0;
}

int available_cores()
{
    int cores = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    if (cores <= 0) cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    const int quota = cgroup_quota_cores();
    if (quota > 0) cores = std::min(cores, quota);
    return std::clamp(cores, 1, max_threads);
}

int runnable_elsewhere()
{
    // Own threads first: during the look no region starts, so a waiting
    // thread can only go from spinning (running) to sleeping, and a thread
    // counted running here but asleep by the system's count below makes the
    // others look fewer, never more.
    const int own = own_running_threads();
    // "/proc/loadavg": three averages, then "<runnable>/<all>".
    const std::string line = first_line("/proc/loadavg");
    double a1, a5, a15;
    int runnable = 0, all = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %lf %d/%d", &a1, &a5, &a15, &runnable, &all) != 5)
        return 0;
    return std::max(runnable - own, 0);
}

int next_thread_count(int current, int cores, int others)
{
    const int free_cores = std::clamp(cores - others, 1, cores);
    if (free_cores <= current) return free_cores;
    return std::min(free_cores, std::max(2 * current, 1));
}

ThreadPolicy start_threads(int option_threads, Work work)
{
    ThreadPolicy p;
    p.cores = available_cores();
    refuse_environment_threads();
    std::string unused;
    const int from_environment = environment_thread_count(std::getenv("OMP_NUM_THREADS"), unused);
    if (option_threads > 0 || from_environment > 0) {
        use_threads(p, option_threads > 0 ? option_threads : from_environment);
        return p;
    }
    if (work == Work::independent) {
        use_threads(p, p.cores);
        return p;
    }
    p.fixed = false;
    // Before the first parallel region only this thread runs here.
    use_threads(p, std::clamp(p.cores - runnable_elsewhere(), 1, p.cores));
    p.next_look = seconds_now() + retune_interval;
    return p;
}

void retune_threads(ThreadPolicy& p)
{
    if (p.fixed) return;
    const double now = seconds_now();
    if (now < p.next_look) return;
    p.next_look = now + retune_interval;
    const int n = next_thread_count(p.threads, p.cores, runnable_elsewhere());
    if (n != p.threads) use_threads(p, n);
}

} // namespace runtime
