// The tables of a heatramp run that agematx reads: the run header
// "param.dat", "stime.dat", "par-tkt.dat" and the thermal histories
// "thist.dat" (streamed once), and the t-T path of each tracked node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ages/tt_path.h"

namespace agematx {

// Most thermal-history samples heatramp records (20 Myr of 0.1 Myr).
constexpr int max_samples = 201;

// The thirteen values of "param.dat" and what follows from them.
struct RunHeader {
    double model_length = 0, model_depth = 0, dip_rad = 0, run_time = 0, start_age = 0, tbase = 0,
           dtage = 0;
    double air_layer = 0;
    int samples = 0;  // thermal-history samples recorded
    int j1 = 0, j2 = 0, j3 = 0;

    int rows() const { return j2 - j1 + 1; }           // window rows
    int fields() const { return j3 + (j2 - j1) + 1; }  // values per line of "stime.dat"
    // Last tracked column of window row r (columns 1 .. this; 0 when none).
    int last_tracked(int r) const
    {
        const int c = j3 + r;
        return c < 0 ? 0 : (c > 1000 ? 1000 : c);
    }
    double nage() const { return run_time / dtage; }
    double never_value() const { return start_age - run_time - 1.0; }
};

// The t-T path of one tracked node from what the tables hold for it: its
// `samples` recorded temperatures in m°C (thist.dat, sample k at model time
// k dtage), its par-tkt.dat value `exhum` and its stime.dat value `stime`:
// the samples up to the surfacing, then the surface temperature; before model
// time 0 the first recorded temperature for `prehistory` Myr; ages are
// start_age - model time.
std::vector<ages::PathPoint> history_path(const RunHeader& h, const int32_t* temps_milli,
                                          float exhum, float stime, double prehistory);
// The same path, and for each of its points the sample whose temperature it
// holds (k >= 1: sample k, recorded at model time k dtage; 0: the surface
// temperature after the surfacing), so that other recorded values of the
// node (its depth) can be set beside the temperatures.
std::vector<ages::PathPoint> history_path(const RunHeader& h, const int32_t* temps_milli,
                                          float exhum, float stime, double prehistory,
                                          std::vector<int>& sample_of_point);

// An F10.3 field as the record layer writes it, in thousandths; false when
// the field is not a number.
bool field_milli(const char* field, int64_t& milli);

class RunTables {
public:
    // Reads and checks the four tables in the working directory.  A missing
    // table is a run-time error report; a table whose size does not match the
    // header, or a field that is not a number or out of range, stops (status 1).
    void read();

    const RunHeader& header() const { return h_; }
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

    RunHeader h_;
    int header_lines_ = 0;          // 13, or the rows of a shorter window
    double header_[13] = {};        // the values of param.dat as read
    std::vector<float> stime_;      // rows x fields
    std::vector<float> exhum_;      // per node: par-tkt value
    std::vector<int32_t> history_;  // per node, per sample: temperature in m°C
    std::vector<int> row_start_, node_row_, node_col_;
};

}  // namespace agematx
