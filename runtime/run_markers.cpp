// Run markers: parsing "<program>.run" and the one check of a run folder that
// every reader of another program's tables makes.
#include "runtime/run_markers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <sstream>
#include <vector>

#include "recordio/recordio.h"
#include "recordio/staging.h"

namespace runtime {

using rio::printable;
using rio::run_lock_name;
using rio::stop;
using rio::table_identity;
namespace staging = rio::staging;

// Names are compared as text, so "./a" does not find "a", and the first of two equal names wins.
// The pointer leads into `tables` and holds only while that vector is unchanged.
const TableIdentity* RunMarker::table(std::string_view name) const
{
    for (const auto& t : tables)
        if (t.name == name) return &t;
    return nullptr;
}

// An empty result can only mean that no "from" line names the program, because read_run_marker
// refuses an empty id.
std::string RunMarker::from_id(std::string_view p) const
{
    for (const auto& [who, id] : from)
        if (who == p) return id;
    return {};
}

namespace {

// A run id or a program name: letters, digits and ._+- (what the markers
// write, so that a damaged marker never passes its text into another one).
bool plain_word(const std::string& w)
{
    // A missing word fails here too: the extraction leaves its fresh string empty.
    if (w.empty() || w.size() > 128) return false;
    for (const char c : w)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '+' || c == '-'))
            return false;
    return true;
}

}  // namespace

bool read_run_marker(std::string_view program, RunMarker& out)
{
    const std::string file = std::string(program) + ".run";
    struct stat st {};
    // Whatever makes stat fail counts as no marker, and `out` then keeps its old contents.
    if (::stat(file.c_str(), &st) != 0) return false;
    rio::InputFile in(file);
    out = RunMarker{};
    std::string line;
    while (in.next_line(line)) {
        const std::string where = file + " line " + std::to_string(in.lines_read());
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "run") {
            words >> out.id >> out.program;
            if (!plain_word(out.id) || !plain_word(out.program))
                stop(where + ": \"" + printable(line) + "\" is not a run id and a program");
        } else if (kind == "from") {
            std::string who, id;
            words >> who >> id;
            if (!plain_word(who) || !plain_word(id))
                stop(where + ": \"from\" needs a program and a run id");
            out.from.emplace_back(who, id);
        } else if (kind == "table") {
            TableIdentity t;
            if (!(words >> t.size >> t.checksum))
                stop(where + ": \"" + printable(line) + "\" is not a table's identity");
            // The name is the rest of the line, so it may hold spaces: "table 2048 77 my table"
            // gives size 2048, checksum 77 and the name "my table". With nothing after the
            // checksum the name stays empty and is refused next.
            std::getline(words >> std::ws, t.name);
            if (t.name.empty()) stop(where + ": a table without its name");
            out.tables.push_back(t);
        } else if (kind == "header") {
            // Kept whole, with its first word, unlike the other kinds, which are split into
            // fields.
            out.own.push_back(line);
        } else if (!kind.empty()) {
            stop(where + ": \"" + printable(line) + "\" is no line of a run marker");
        }
    }
    if (out.id.empty()) stop(file + ": no \"run\" line; the run marker is damaged");
    return true;
}

// The line is held in memory until commit_all writes the marker, so it must be recorded before
// that. It should start with the word "header" and hold no line break, or read_run_marker will
// take it for another kind or stop on it.
void record_in_run_marker(std::string_view line) { staging::add_marker_line(std::string(line)); }

void check_run_folder(std::string_view reader, const std::vector<TablesOf>& sources,
                      bool before_reading)
{
    const std::string me(reader);
    if (before_reading) {
        std::string who;
        long pid = 0;
        // The reader's own lock does not count, so a run that has already claimed the folder can
        // make this check. A lock whose process has ended is passed over and left in place.
        if (staging::read_lock(who, pid) && pid != static_cast<long>(::getpid()) &&
            staging::process_alive(pid))
            stop(me + ": " + run_lock_name + ": a run of " + printable(who) + " (process " +
                 std::to_string(pid) +
                 ") is writing its tables in this folder; they are read when it has ended");
    }
    std::vector<RunMarker> markers;
    for (const TablesOf& s : sources) {
        RunMarker m;
        // A writer without a marker has its tables accepted unchecked and takes no part in the
        // comparison of runs below.
        if (!read_run_marker(s.writer, m)) continue;
        const std::string marker = s.writer + ".run";
        for (const std::string& t : s.tables) {
            const TableIdentity* want = m.table(t);
            TableIdentity now;
            // The order matters: `want` is tested for null before it is dereferenced. A table that
            // cannot be read is reported as replaced. Each table is read to its end for the
            // checksum.
            if (want == nullptr || !table_identity(t, now) || !now.same_file(*want))
                stop(me + ": " + t + " is not the table of the run in " + marker +
                     (want == nullptr ? " (that run did not write it)"
                                      : " (it was replaced since)") +
                     "; the tables of this folder come from different runs, or a run is "
                     "replacing them");
        }
        markers.push_back(m);
    }
    // A writer that read another writer's run read the run marked now.
    for (const RunMarker& a : markers)
        for (const RunMarker& b : markers) {
            // Both orders of a pair come up, so the order of `sources` is free. If a's marker says
            // "from b 100.5-7" while b's marker now has the id 200.1-9, the run stops; an empty id
            // means a did not read b.
            const std::string id = a.from_id(b.program);
            if (!id.empty() && id != b.id)
                stop(me + ": " + a.program + ".run: its tables were made from another run of " +
                     b.program + " than the one in " + b.program + ".run (run " + id + ", not " +
                     b.id + "); run " + a.program + " on this run again");
        }
    // Recorded only once every check has passed. The second call, after reading, adds no repeated
    // lines, since add_marker_source drops a pair it already holds.
    for (const RunMarker& m : markers) staging::add_marker_source(m.program, m.id);
}

}  // namespace runtime
