// Staged tables: each table of a run is written under a temporary name in its
// own folder and renamed into place at the normal end; an interrupt, an abort
// or an end without the normal stop removes the temporary files instead.
#include "recordio/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#include "recordio/recordio.h"
#include "recordio/table_identity.h"

namespace rio::staging {

namespace {

// One staged table.  The temporary name is read by the signal handlers, so it
// is a plain C string behind an atomic pointer, published only when complete
// and cleared before it is freed.
struct Slot {
    std::atomic<char*> temp{nullptr};
    std::string target; // the table's name (the target of a symbolic link)
    unsigned long order = 0;
    bool used = false;
};

// Enough for every table of a run several times over; a table written again
// reuses the slot of its earlier writing.
constexpr int max_slots = 1024;
static_assert(std::atomic<char*>::is_always_lock_free, "signal handlers read the slots");

// Never destroyed: the exit check below still needs them.
Slot* slots = nullptr;
unsigned long next_order = 0;
std::atomic<const float*> model_time{nullptr};
bool staging_on = false;

// The run lock this run holds (an absolute path, read by the signal
// handlers), the run's id and the runs it read.  A removed lock's path is
// kept, never freed, in `retired_lock_path`: a handler may still hold it, and
// held there it is memory in use to the end (no leak), not lost.
std::atomic<char*> lock_path{nullptr};
std::atomic<char*> retired_lock_path{nullptr};
bool folder_claimed = false;
std::string run_id;
std::vector<std::pair<std::string, std::string>> marker_from;
std::vector<std::string> marker_own;

void remove_lock() noexcept
{
    char* p = lock_path.exchange(nullptr);
    if (p == nullptr) return;
    ::unlink(p);
    retired_lock_path.store(p); // a run claims its folder once: one path at most
}

void unlink_all_temps() noexcept
{
    remove_lock();
    if (slots == nullptr) return;
    for (int k = 0; k < max_slots; ++k) {
        char* t = slots[k].temp.load();
        if (t != nullptr) ::unlink(t);
    }
}

void free_slot(Slot& s) noexcept
{
    char* t = s.temp.exchange(nullptr);
    if (t != nullptr) {
        ::unlink(t);
        std::free(t);
    }
    s.target.clear();
    s.used = false;
}

// ---------------------------------------------------------------- async-signal-safe text

struct Line {
    char buf[256];
    std::size_t n = 0;
    void add(const char* s)
    {
        while (*s != '\0' && n < sizeof buf - 1) buf[n++] = *s++;
    }
    void add_digits(unsigned long v, int min_digits)
    {
        char d[24];
        int k = 0;
        do {
            d[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0 || k < min_digits);
        while (k > 0 && n < sizeof buf - 1) buf[n++] = d[--k];
    }
};

void write_all(const char* p, std::size_t n) noexcept
{
    while (n > 0) {
        const ssize_t w = ::write(STDERR_FILENO, p, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

extern "C" void on_interrupt(int sig)
{
    unlink_all_temps();
    Line line;
    line.add(program_name());
    line.add(": interrupted");
    const float* p = model_time.load();
    if (p != nullptr) {
        const float t = *static_cast<const volatile float*>(p);
        if (t >= 0.0f && t < 1.0e9f) {
            // Three decimals, rounded half up: enough to place the step.
            const unsigned long milli = static_cast<unsigned long>(static_cast<double>(t) * 1000.0 + 0.5);
            line.add(" at model time ");
            line.add_digits(milli / 1000, 1);
            line.add(".");
            line.add_digits(milli % 1000, 3);
            line.add(" Myr");
        }
    }
    line.add("; no table was replaced\n");
    write_all(line.buf, line.n);
    ::_exit(128 + sig);
}

// An abort (a fault in the program) still removes the temporary files.
extern "C" void on_abort(int sig)
{
    unlink_all_temps();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Ending without stop_normal() (a return from main, an exit elsewhere) never
// replaces a table: the staged tables are removed and the status is 2.
void check_at_exit()
{
    if (!any_pending()) return;
    discard_all();
    Line line;
    line.add(program_name());
    line.add(": run-time error: the run ended without its normal end; no table was replaced\n");
    write_all(line.buf, line.n);
    ::_exit(2);
}

[[noreturn]] void on_terminate()
{
    discard_all();
    Line line;
    line.add(program_name());
    line.add(": internal error: an unhandled exception; no table was replaced\n");
    write_all(line.buf, line.n);
    std::abort();
}

std::string temp_name(const std::string& target, int attempt)
{
    const std::size_t cut = target.rfind('/');
    const std::string dir = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
    const std::string base = cut == std::string::npos ? target : target.substr(cut + 1);
    std::string t = dir + "." + base + ".tmp-" + std::to_string(::getpid());
    if (attempt > 0) t += "-" + std::to_string(attempt);
    return t;
}


// The process id at the end of a staged file's name ".<table>.tmp-PID" or
// ".<table>.tmp-PID-N"; 0 for any other name.
long staged_file_pid(const char* name)
{
    if (name[0] != '.') return 0;
    const char* t = std::strstr(name, ".tmp-");
    for (const char* n; t != nullptr && (n = std::strstr(t + 1, ".tmp-")) != nullptr;) t = n;
    if (t == nullptr || t == name) return 0;
    long pid = 0;
    const char* c = t + 5;
    for (; *c >= '0' && *c <= '9'; ++c) {
        pid = pid * 10 + (*c - '0');
        if (pid > 0x7fffffffL) return 0;
    }
    if (c == t + 5) return 0;
    if (*c == '-') {
        const char* d = c + 1;
        while (*d >= '0' && *d <= '9') ++d;
        if (d == c + 1 || *d != '\0') return 0;
    } else if (*c != '\0') {
        return 0;
    }
    return pid;
}

// Staged tables of processes that ended without removing them (SIGKILL, a
// power cut): of no use to anyone, often tens of MB each.
void remove_stale_staged_files()
{
    DIR* d = ::opendir(".");
    if (d == nullptr) return;
    const long self = static_cast<long>(::getpid());
    while (const dirent* e = ::readdir(d)) {
        const long pid = staged_file_pid(e->d_name);
        if (pid == 0 || pid == self || process_alive(pid)) continue;
        struct stat st{};
        if (::lstat(e->d_name, &st) == 0 && S_ISREG(st.st_mode)) ::unlink(e->d_name);
    }
    ::closedir(d);
}


// Writes the marker of this run: its id, the runs it read and every table
// it has put in place.  Through a temporary file, so a reader sees the old
// marker or the whole new one.
bool write_marker(const std::vector<std::string>& tables, std::string& failure)
{
    const std::string name = std::string(program_name()) + ".run";
    const std::string temp = "." + name + ".tmp-" + std::to_string(::getpid());
    std::string text = "run " + run_id + " " + program_name() + "\n";
    for (const auto& [who, id] : marker_from) text += "from " + who + " " + id + "\n";
    for (const auto& own : marker_own) text += own + "\n";
    for (const auto& t : tables) {
        TableIdentity id;
        if (!table_identity(t, id)) continue;
        text += "table " + std::to_string(id.size) + " " + std::to_string(id.checksum) + " " + t + "\n";
    }
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = fd >= 0;
    if (ok) {
        ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ok = ::close(fd) == 0 && ok;
    }
    if (!ok || std::rename(temp.c_str(), name.c_str()) != 0) {
        failure = name + ": cannot write the run marker: " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

// A process with this id exists (it may belong to someone else).
bool process_alive(long pid)
{
    if (pid <= 0 || pid > 0x7fffffffL) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// "<program> <pid>" of a lock file; false when it cannot be read as such.
bool read_lock(std::string& who, long& pid)
{
    std::FILE* f = std::fopen(run_lock_name, "rb");
    if (f == nullptr) return false;
    char buf[256] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    char name[128] = {};
    if (std::sscanf(buf, "%127s %ld", name, &pid) != 2) return false;
    who = name;
    return true;
}

void claim_folder()
{
    if (!staging_on || folder_claimed) return;
    folder_claimed = true;
    remove_stale_staged_files();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    run_id = std::to_string(static_cast<long long>(now.tv_sec)) + "." +
             std::to_string(static_cast<long>(now.tv_nsec)) + "-" + std::to_string(::getpid());
    const std::string text = std::string(program_name()) + " " + std::to_string(::getpid()) + "\n";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(run_lock_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(fd);
            char* cwd = ::getcwd(nullptr, 0);
            if (cwd == nullptr) {
                ::unlink(run_lock_name);
                return;
            }
            lock_path.store(::strdup((std::string(cwd) + "/" + run_lock_name).c_str()));
            std::free(cwd);
            if (!ok) remove_lock();
            return;
        }
        // A folder that cannot take the lock: the table's own open reports why.
        if (errno != EEXIST) return;
        std::string who;
        long pid = 0;
        if (read_lock(who, pid) && process_alive(pid))
            stop(std::string(program_name()) + ": " + run_lock_name + ": " + printable(who) +
                 " (process " + std::to_string(pid) +
                 ") is writing its tables in this folder; one run at a time in a folder");
        ::unlink(run_lock_name); // left by a run that ended without its end
    }
}

void add_marker_source(const std::string& program_name, const std::string& id)
{
    for (const auto& f : marker_from)
        if (f.first == program_name && f.second == id) return;
    marker_from.emplace_back(program_name, id);
}

void add_marker_line(const std::string& line) { marker_own.push_back(line); }

bool enabled() { return staging_on; }

void enable()
{
    if (staging_on) return;
    slots = new Slot[max_slots];
    staging_on = true;
    std::atexit(check_at_exit);
    std::set_terminate(on_terminate);
}

void set_model_time_source(const float* model_time_myr) { model_time.store(model_time_myr); }

std::FILE* open_table(const std::string& name, int& slot)
{
    slot = -1;
    if (!staging_on) return std::fopen(name.c_str(), "wb");

    std::string target = name;
    bool keep_mode = false;
    mode_t mode = 0;
    struct stat st{};
    if (::lstat(name.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // The table is replaced where the link points; the link stays.
            char* real = ::realpath(name.c_str(), nullptr);
            if (real == nullptr || ::stat(real, &st) != 0) {
                std::free(real);
                return std::fopen(name.c_str(), "wb"); // a dangling link: written through
            }
            target = real;
            std::free(real);
        }
        if (!S_ISREG(st.st_mode)) return std::fopen(name.c_str(), "wb"); // a device or a pipe
        // An existing table that could not be opened for writing is refused
        // as before (a write-protected file, for instance).
        const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        ::close(fd);
        keep_mode = true;
        mode = st.st_mode & 07777;
    }

    claim_folder();

    // A table written again in this run: its earlier writing is dropped.
    int free_k = -1;
    for (int k = 0; k < max_slots; ++k) {
        if (slots[k].used && slots[k].target == target && slots[k].temp.load() != nullptr) free_slot(slots[k]);
        if (!slots[k].used && free_k < 0) free_k = k;
    }
    if (free_k < 0) {
        errno = EMFILE;
        return nullptr;
    }

    // A fresh file that nobody else can have prepared (no link followed, no
    // existing file reused); its permissions are those a new table would get.
    // Its name is published in the slot before the file is made, so an
    // interrupt at any moment finds it (a name not made yet unlinks nothing).
    Slot& s = slots[free_k];
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char* name = ::strdup(temp_name(target, attempt).c_str());
        if (name == nullptr) return nullptr;
        s.temp.store(name);
        fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) break;
        const int err = errno;
        std::free(s.temp.exchange(nullptr));
        errno = err;
        if (err != EEXIST) return nullptr;
    }
    if (fd < 0) return nullptr;
    if (keep_mode) (void)::fchmod(fd, mode);
    std::FILE* fp = ::fdopen(fd, "wb");
    if (fp == nullptr) {
        const int err = errno;
        ::close(fd);
        free_slot(s);
        errno = err;
        return nullptr;
    }
    s.target = target;
    s.order = next_order++;
    s.used = true;
    slot = free_k;
    return fp;
}

bool commit_all(std::string& failure)
{
    if (slots == nullptr) return true;
    std::vector<Slot*> pending;
    for (int k = 0; k < max_slots; ++k)
        if (slots[k].used) pending.push_back(&slots[k]);
    std::sort(pending.begin(), pending.end(), [](const Slot* a, const Slot* b) { return a->order < b->order; });
    std::vector<std::string> placed;
    for (Slot* s : pending) {
        char* t = s->temp.load();
        if (t != nullptr && std::rename(t, s->target.c_str()) != 0) {
            failure = s->target + ": cannot put the finished table in place: " + std::strerror(errno);
            discard_all();
            return false;
        }
        if (t != nullptr) placed.push_back(s->target);
        s->temp.store(nullptr);
        std::free(t);
        s->target.clear();
        s->used = false;
    }
    // The marker after the tables: a reader that finds it finds them in place.
    const bool ok = lock_path.load() == nullptr || write_marker(placed, failure);
    remove_lock();
    return ok;
}

void discard_all() noexcept
{
    remove_lock();
    if (slots == nullptr) return;
    for (int k = 0; k < max_slots; ++k)
        if (slots[k].used) free_slot(slots[k]);
}

bool any_pending()
{
    if (slots == nullptr) return false;
    for (int k = 0; k < max_slots; ++k)
        if (slots[k].used) return true;
    return false;
}

void install_interrupt_handlers()
{
    struct sigaction sa{};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started the run (nohup, a background
        // job) stays ignored.
        struct sigaction old{};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
    struct sigaction ab{};
    ab.sa_handler = on_abort;
    sigemptyset(&ab.sa_mask);
    ::sigaction(SIGABRT, &ab, nullptr);
}

void block_interrupts()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

} // namespace rio::staging
