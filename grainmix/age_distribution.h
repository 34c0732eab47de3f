// Distribution statistics of grainmix: sorting, binning into a cumulative
// distribution ("distfunc.dat") and the uniform random generator uniform_deviate.
#pragma once

#include <array>
#include <span>

namespace grainmix {

// ---------------------------------------------------------------- uniform_deviate

// State of uniform_deviate: three linear congruential generators and a shuffle table of
// 97 reals.  A run owns one, starting from seed word 0 (every run draws the
// same sequence); a fresh state starts the sequence again.
struct UniformGenerator {
    int idum = 0;  // seed word; negative or a fresh state (re)initialises
    int iff = 0;   // 0 until the first call has filled the table
    int ix1 = 0, ix2 = 0, ix3 = 0;
    std::array<float, 98> r{};  // R(1 ... 97); r[0] unused
    int last_slot = 0;          // table slot of the value last returned
};

// A uniform deviate in [0, 1] (rounding to a 4-byte real can give 1.0).
float uniform_deviate(UniformGenerator& g);

// ---------------------------------------------------------------- sort_ascending

// Ascending sort in place (n = values.size() >= 2).
void sort_ascending(std::span<float> values);

// ---------------------------------------------------------------- bin_age_distribution

constexpr int max_bins = 200;

// The bins emitted by one bin_age_distribution call, 1-based as the tables are written.
struct Bins {
    int nbins = 0;
    std::array<float, max_bins + 1> bin_centre{};   // 1 ... nbins (Ma)
    std::array<float, max_bins + 1> cum_frac{};     // 0 ... nbins; cum_frac[0] = 0.0
    std::array<float, max_bins + 1> cum_percent{};  // written percentages, 1 ... nbins
    std::array<float, max_bins + 1> bin_percent{};
};

// The binning of bin_age_distribution without its table: 200 bins of width
// w = (range_hi - range_lo)/200 from range_lo - w/2 over `sorted` (ascending).
// A bin is emitted when the first datum above it is met, so the bin holding
// the largest datum and every bin above it are not emitted.  Returns false,
// leaving `b` undefined, when the data would need more than 200 bins (bin
// edges that single precision cannot advance, or no positive width).
bool bin_ages(std::span<const float> sorted, float range_lo, float range_hi, Bins& b);

// Stops the run: `data` (ascending) cannot be binned between range_lo and
// range_hi in 200 bins.
[[noreturn]] void refuse_binning(std::span<const float> data, float range_lo, float range_hi);

// bin_age_distribution: sorts `data` in place, bins it and creates or replaces
// "distfunc.dat" with one line per emitted bin: centre, cumulative percentage
// below the bin's upper edge, percentage in the bin.  Data that need more
// than 200 bins stop the run with a message before the file is created.
void bin_age_distribution(std::span<float> data, float range_lo, float range_hi, Bins& b);

}  // namespace grainmix
