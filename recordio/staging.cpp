// Staged tables: each table of a run is written under a temporary name in its
// own folder and renamed into place at the normal end; an interrupt, an abort
// or an end without the normal stop removes the temporary files instead.
#include "recordio/staging.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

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

void unlink_all_temps() noexcept
{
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

const char* program() noexcept
{
#if defined(__GLIBC__)
    return program_invocation_short_name;
#else
    return "run";
#endif
}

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
    line.add(program());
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
    line.add(program());
    line.add(": run-time error: the run ended without its normal end; no table was replaced\n");
    write_all(line.buf, line.n);
    ::_exit(2);
}

[[noreturn]] void on_terminate()
{
    discard_all();
    Line line;
    line.add(program());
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

} // namespace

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
    for (Slot* s : pending) {
        char* t = s->temp.load();
        if (t != nullptr && std::rename(t, s->target.c_str()) != 0) {
            failure = s->target + ": cannot put the finished table in place: " + std::strerror(errno);
            discard_all();
            return false;
        }
        s->temp.store(nullptr);
        std::free(t);
        s->target.clear();
        s->used = false;
    }
    return true;
}

void discard_all() noexcept
{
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
