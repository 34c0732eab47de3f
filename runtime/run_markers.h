// Run markers: which run a folder's tables come from, and whether a run is
// writing them now.
//
// A program that writes tables in a folder holds "run.lock" (its name and
// process id) from its first table to its end, and at its normal end, after
// its tables are in place, writes "<program>.run": a run id, the runs whose
// tables it read ("from" lines) and the identity (size, checksum) of every
// table it put in place.  A reader checks its tables against
// these markers, so that a folder whose run is in progress, or whose tables
// come from different runs, is refused rather than read as one run.
//
// The record layer holds the lock and writes the marker when it puts the
// tables in place (recordio/table_identity.h); this is the process's side:
// what it records in its own marker, and the check of the markers of the
// runs whose tables it reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "recordio/table_identity.h"

namespace runtime {

using rio::TableIdentity;

// A parsed "<program>.run".
struct RunMarker {
    std::string program, id;
    std::vector<std::pair<std::string, std::string>> from;  // program, run id
    std::vector<TableIdentity> tables;
    std::vector<std::string> own;  // the program's own lines, as written
    const TableIdentity* table(std::string_view name) const;
    std::string from_id(std::string_view program) const;  // empty when none
};

// A line of the program's own in its marker (e.g. heatramp's whole run
// header, "header v1 ... v13"), written after the "from" lines.
void record_in_run_marker(std::string_view line);

// Reads "<program>.run" in the working folder; false when there is none.  A
// marker that cannot be parsed stops (status 1) naming it.
bool read_run_marker(std::string_view program, RunMarker& out);

// The tables a reader takes from one writer's run.
struct TablesOf {
    std::string writer;  // "heatramp", "agematx"
    std::vector<std::string> tables;
};

// The one check of a run folder, for every program that reads tables of
// another (agematx, grainmix, agefit).  Before reading (`before_reading`):
// a "run.lock" of a live process stops, naming it.  Then, for each writer
// whose marker exists, each table must be one it put in place, unchanged; and
// a writer that read another writer's run must have read the run now marked.
// A refusal is one line naming the table and the marker (status 1).  The runs
// checked are recorded as the "from" lines of the reader's own marker.  Call
// it again after reading: a table replaced meanwhile is refused the same way.
// A folder without markers (tables written by hand or by an older version)
// is read as it is.
void check_run_folder(std::string_view reader, const std::vector<TablesOf>& sources,
                      bool before_reading);

}  // namespace runtime
