// The identity of a table as the run markers record it, and the lock a run
// holds on its folder: the parts of the markers the record layer writes
// when it puts a run's tables in place.
#pragma once

#include <string>

namespace rio {

constexpr const char* run_lock_name = "run.lock";

// One table as a marker records it.
// Its size and a checksum of its bytes: a table of another run differs in
// its bytes, while a copied folder (other inodes, other times) keeps both.
// The modification time is no part of it (Snakemake touches the outputs of
// a step).
struct TableIdentity {
    std::string name;
    unsigned long long size = 0, checksum = 0;
    bool same_file(const TableIdentity& o) const
    {
        return size == o.size && checksum == o.checksum;
    }
};

// The identity of a file now; false when it cannot be examined.
bool table_identity(const std::string& name, TableIdentity& out);

}  // namespace rio
