// Staged tables (internal to the record I/O layer, and read by the run
// markers of the process runtime for the lock and the marker's lines): while a program run is
// staged, every table is written under a temporary name beside it and renamed
// into place only at the normal end, so that a run leaves its tables complete
// or as they were.  Also the interrupt handler that removes the temporary files.
#pragma once

#include <cstdio>
#include <string>

namespace rio::staging {

// True once start_program() has turned staging on.
bool enabled();
void enable();

// Opens table `name` for writing.  Staged: a temporary file in the folder of
// `name` (of its target, for a symbolic link), and `slot` >= 0 names it;
// `name` itself is not touched.  A device, a pipe or staging off: `name` is
// opened directly and `slot` is -1.  Returns nullptr with errno set when the
// table cannot be written (the same refusals as opening `name` itself).
std::FILE* open_table(const std::string& name, int& slot);

// Renames every staged table into place, in the order they were opened (a
// table written twice: the last writing wins), then, when the folder was
// claimed, writes the run marker "<program>.run" and removes the lock.
// False with "file: problem" for the first that failed; the others are removed.
bool commit_all(std::string& failure);
// Removes every temporary file; the tables keep what they held before.
void discard_all() noexcept;
// True while some staged table waits for commit_all or discard_all.
bool any_pending();

// The run folder (the working folder) claimed for this run: called before
// the first staged table is made.  Removes the staged files left by
// processes that no longer exist, then creates "run.lock"; a lock of a live
// process stops (status 1) naming it, one of a process that has ended is
// replaced.  The lock is removed at every end of the run.
void claim_folder();
// A process with this id exists (it may belong to someone else).
bool process_alive(long pid);
// The program and process ("<program> <pid>") of the folder's "run.lock";
// false when there is none or it cannot be read as such.
bool read_lock(std::string& who, long& pid);
// A run whose tables this run read ("from" lines of its marker).
void add_marker_source(const std::string& program, const std::string& id);
// A line of the program's own in its marker.
void add_marker_line(const std::string& line);

// SIGINT, SIGTERM and SIGHUP end the run with a one-line report, the
// temporary files removed and the status 128 + signal.
void install_interrupt_handlers();
// Signals held back while the tables are renamed into place.
void block_interrupts();
void set_model_time_source(const float* model_time_myr);

} // namespace rio::staging
