// Sample tables: each sample's temperature interpolated along the diagonal
// of its cell, appended to "chist2.dat" (age, then temperature and depth per
// sample) and to "samp-pos2.dat" (position per sample, tab separated).
#include "heatramp/output/sample_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

#include "recordio/convert.h"

namespace heatramp {

namespace {

// The value of a sample-position separator field: a tab and eight blanks, of
// which the one-character field writes the tab.
constexpr std::string_view tab_text = "\t        ";

constexpr int max_table_samples = 10;  // sample arrays hold samples 1..10

void check_samples(const ModelState& s)
{
    if (s.p.nsamp < 0 || s.p.nsamp > max_table_samples) {
        char msg[120];
        std::snprintf(msg, sizeof msg, "number of samples %d outside 0..%d", s.p.nsamp,
                      max_table_samples);
        rio::stop(msg);
    }
}

}  // namespace

void record_samples(ModelState& s, int ni, float start_age)
{
    static const rio::Layout chist_layout = rio::Layout::parse("50F8.2");
    static const rio::Layout pos_layout = rio::Layout::parse("20(F6.2,A1,F6.2,A1)");
    check_samples(s);
    const int nsamp = s.p.nsamp;
    const double tbase = s.grid.tbase;

    std::array<float, 1 + 2 * max_table_samples> ages{};
    ages[0] = static_cast<float>(static_cast<double>(start_age) - s.clock.time);
    for (int k = 1; k <= nsamp; ++k) {
        const float col = s.samples.sample_col[k];
        const float row = s.samples.sample_row[k];
        // A sample stops for good once it leaves the interior cells, so it can
        // rest on the last column or the base row; its diagonal neighbour is
        // then taken at the grid edge (column 1001 holds no temperature and
        // row nj + 1 does not exist).
        const int ic = std::clamp(rio::itrunc(col), 0, heatramp::ni);
        const int jr = std::clamp(rio::itrunc(row), 0, s.grid.nj);
        const int ic1 = std::min(ic + 1, heatramp::ni);
        const int jr1 = std::min(jr + 1, s.grid.nj);
        const float fx = static_cast<float>(static_cast<double>(col) - ic);
        const float fz = static_cast<float>(static_cast<double>(row) - jr);
        const float d = static_cast<float>(
            std::sqrt(static_cast<double>(fx) * fx + static_cast<double>(fz) * fz));
        const double t00 = s.fields.temp(ic, jr);
        // An eroded sample rests at the land surface, at the surface temperature.
        s.samples.sample_temp[k] =
            s.samples.surf_time[k] > 0.0f
                ? surface_temp
                : static_cast<float>(((s.fields.temp(ic1, jr1) - t00) / 1.4142135f * d + t00) *
                                     tbase);
        ages[static_cast<std::size_t>(2 * k - 1)] = s.samples.sample_temp[k];
        ages[static_cast<std::size_t>(2 * k)] =
            static_cast<float>((static_cast<double>(s.p.model_depth) + 10.0f) * row / s.grid.nj);
    }
    rio::write_fixed(s.tables.chist2, chist_layout,
                     std::span<const float>(ages.data(), static_cast<std::size_t>(1 + 2 * nsamp)));

    if (nsamp == 0) {
        s.tables.samp_pos2.write_record({});
        return;
    }
    std::array<rio::FixedItem, 4 * max_table_samples> items{};
    for (int k = 1; k <= nsamp; ++k) {
        const std::size_t q = static_cast<std::size_t>(4 * (k - 1));
        items[q] = rio::FixedItem(static_cast<float>(static_cast<double>(s.p.model_length) *
                                                     s.samples.sample_col[k] / ni));
        items[q + 1] = rio::FixedItem(tab_text);
        items[q + 2] = rio::FixedItem(static_cast<float>(
            (static_cast<double>(s.p.model_depth) + 10.0f) * s.samples.sample_row[k] / s.grid.nj));
        items[q + 3] = rio::FixedItem(tab_text);
    }
    rio::write_fixed(
        s.tables.samp_pos2, pos_layout,
        std::span<const rio::FixedItem>(items.data(), static_cast<std::size_t>(4 * nsamp)));
}

}  // namespace heatramp
