// Temperature-field tables and the sample tables.
//
// ISOTERM1 writes the whole temperature field in degC, one line per grid row
// from the top down; nodes colder than 24 degC are written as -1.0 so that
// plots show the air and the surface (25 degC) apart from cooler rock.
// SAMP interpolates each sample's temperature along the diagonal of its cell
// and appends its line to "chist2.dat" (age, then temperature and depth per
// sample) and to "samp-pos2.dat" (position per sample, tab separated).
#include "heatramp/thermal_tables.h"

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

} // namespace

std::string isotherm_file_name(int iphase)
{
    return "isot" + std::to_string(iphase) + ".dat";
}

void ISOTERM1(const ModelState& s, int ni, int iphase, int istride, int jstride)
{
    static const rio::Layout layout = rio::Layout::parse("1001F10.3");
    if (ni < 0 || ni > heatramp::ni || istride < 1 || jstride < 1) {
        char msg[120];
        std::snprintf(msg, sizeof msg, "temperature table: columns 0..%d, strides %d, %d", ni,
                      istride, jstride);
        rio::stop(msg);
    }

    rio::OutputFile out(isotherm_file_name(iphase));
    std::array<float, heatramp::ni + 1> line{};
    const double tbase = s.tbase;
    for (int j = 0; j <= s.nj; j += jstride) {
        const float* t = s.temp.row(j);  // temp starts at column 0: t[i] = temp(i, j)
        int n = 0;
        for (int i = 0; i <= ni; i += istride) {
            const float v = static_cast<float>(tbase * t[i]);
            line[static_cast<std::size_t>(n++)] = v >= 24.0f ? v : -1.0f;
        }
        rio::write_fixed(out, layout, std::span<const float>(line.data(), static_cast<std::size_t>(n)));
    }
    out.close();
}

void SAMP(ModelState& s, int ni, float start_age)
{
    static const rio::Layout chist_layout = rio::Layout::parse("50F8.2");
    static const rio::Layout pos_layout = rio::Layout::parse("20(F6.2,A1,F6.2,A1)");
    check_samples(s);
    const int nsamp = s.p.nsamp;
    const double tbase = s.tbase;

    std::array<float, 1 + 2 * max_table_samples> ages{};
    ages[0] = static_cast<float>(static_cast<double>(start_age) - s.time);
    for (int k = 1; k <= nsamp; ++k) {
        const float col = s.sample_col[k];
        const float row = s.sample_row[k];
        // A sample stops for good once it leaves the interior cells, so it can
        // rest on the last column or the base row; its diagonal neighbour is
        // then taken at the grid edge (column 1001 holds no temperature and
        // row nj + 1 does not exist).
        const int ic = std::clamp(rio::itrunc(col), 0, heatramp::ni);
        const int jr = std::clamp(rio::itrunc(row), 0, s.nj);
        const int ic1 = std::min(ic + 1, heatramp::ni);
        const int jr1 = std::min(jr + 1, s.nj);
        const float fx = static_cast<float>(static_cast<double>(col) - ic);
        const float fz = static_cast<float>(static_cast<double>(row) - jr);
        const float d = static_cast<float>(
            std::sqrt(static_cast<double>(fx) * fx + static_cast<double>(fz) * fz));
        const double t00 = s.temp(ic, jr);
        s.sample_temp[k] = static_cast<float>(
            ((s.temp(ic1, jr1) - t00) / 1.4142135f * d + t00) * tbase);
        ages[static_cast<std::size_t>(2 * k - 1)] = s.sample_temp[k];
        ages[static_cast<std::size_t>(2 * k)] =
            static_cast<float>((static_cast<double>(s.p.model_depth) + 10.0f) * row / s.nj);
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
        items[q] = rio::FixedItem(static_cast<float>(
            static_cast<double>(s.p.model_length) * s.sample_col[k] / ni));
        items[q + 1] = rio::FixedItem(tab_text);
        items[q + 2] = rio::FixedItem(static_cast<float>(
            (static_cast<double>(s.p.model_depth) + 10.0f) * s.sample_row[k] / s.nj));
        items[q + 3] = rio::FixedItem(tab_text);
    }
    rio::write_fixed(s.tables.samp_pos2, pos_layout,
                     std::span<const rio::FixedItem>(items.data(), static_cast<std::size_t>(4 * nsamp)));
}

} // namespace heatramp
