// The tables of a heatramp run that agematx reads: the run header
// "param.dat", "stime.dat", "par-tkt.dat" and the thermal histories
// "thist.dat" (streamed once), and the t-T path of each tracked node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ages/recorded_history.h"
#include "ages/tt_path.h"

namespace agematx {

class RunTables {
public:
    // Reads and checks the four tables in the working directory.  A missing
    // table is a run-time error report; a table whose size does not match the
    // header, or a field that is not a number or out of range, stops (status 1).
    void read();

    const ages::RunHeader& header() const { return h_; }
    // Tracked nodes in table order: row by row, columns 1 .. last_tracked(r).
    int nodes() const { return static_cast<int>(node_row_.size()); }
    int node_row(int n) const { return node_row_[n]; }
    int node_column(int n) const { return node_col_[n]; }
    int node_index(int r, int i) const { return row_start_[r] + (i - 1); }
    // The value of "stime.dat" at window row r, column i (as written there).
    float stime(int r, int i) const
    {
        return stime_[static_cast<std::size_t>(r) * h_.fields() + i];
    }

    // The t-T path of node n: the recorded samples (sample k at model time
    // k dtage) up to the surfacing, then the surface temperature; before model
    // time 0 the first recorded temperature for `prehistory` Myr; ages are
    // start_age - model time.
    std::vector<ages::PathPoint> node_path(int n, double prehistory) const;

private:
    void read_header();
    void check_header_against_tables();
    void read_stime();
    void read_exhumation();
    void read_histories();

    ages::RunHeader h_;
    int header_lines_ = 0;          // 13, or the rows of a shorter window
    double header_[13] = {};        // the values of param.dat as read
    std::vector<float> stime_;      // rows x fields
    std::vector<float> exhum_;      // per node: par-tkt value
    std::vector<int32_t> history_;  // per node, per sample: temperature in m°C
    std::vector<int> row_start_, node_row_, node_col_;
};

}  // namespace agematx
