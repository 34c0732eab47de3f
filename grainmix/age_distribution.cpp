// Distribution statistics: sort_ascending, the binning of bin_age_distribution and uniform_deviate.
#include "grainmix/age_distribution.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "recordio/recordio.h"

namespace grainmix {

namespace {

// Each product stays within a 32-bit int: the largest, 7141 * 259199 + 54773 = 1850994832, is
// below 2147483647. Larger multipliers or moduli could overflow.
constexpr int M1 = 259200, IA1 = 7141, IC1 = 54773;
constexpr int M2 = 134456, IA2 = 8121, IC2 = 28411;
constexpr int M3 = 243000, IA3 = 4561, IC3 = 51349;
constexpr float RM1 = static_cast<float>(1.0 / M1);
constexpr float RM2 = static_cast<float>(1.0 / M2);

// A table entry from the first two generators: ix1 gives the leading part,
// ix2 the finer digits.
float table_value(int ix1, int ix2)
{
    return static_cast<float>((ix1 + ix2 * static_cast<double>(RM2)) * static_cast<double>(RM1));
}

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

float uniform_deviate(UniformGenerator& g)
{
    // Seeding chains the generators: with idum 0, ix1 starts at 54773 and steps to 55966, which
    // also becomes ix2; one more step gives ix3.
    if (g.idum < 0 || g.iff == 0) {
        g.iff = 1;
        g.ix1 = (IC1 - g.idum) % M1;
        g.ix1 = (IA1 * g.ix1 + IC1) % M1;
        g.ix2 = g.ix1 % M2;
        g.ix1 = (IA1 * g.ix1 + IC1) % M1;
        g.ix3 = g.ix1 % M3;
        for (int j = 1; j <= 97; ++j) {
            g.ix1 = (IA1 * g.ix1 + IC1) % M1;
            g.ix2 = (IA2 * g.ix2 + IC2) % M2;
            g.r[j] = table_value(g.ix1, g.ix2);
        }
        // A negative seed must be cleared, or every later call would refill the table and return
        // the same value.
        g.idum = 1;
    }
    g.ix1 = (IA1 * g.ix1 + IC1) % M1;
    g.ix2 = (IA2 * g.ix2 + IC2) % M2;
    g.ix3 = (IA3 * g.ix3 + IC3) % M3;
    // The third generator picks the slot, which breaks up the sequential
    // correlations of the other two.
    const int j = 1 + (97 * g.ix3) / M3;
    // The slot runs from 1 to 97, as ix3 is at most 242999. Its old value is returned and the
    // fresh draw is stored for a later call.
    const float value = g.r[j];
    g.r[j] = table_value(g.ix1, g.ix2);
    g.last_slot = j;
    return value;
}

void sort_ascending(std::span<float> values) { std::sort(values.begin(), values.end()); }

bool bin_ages(std::span<const float> sorted, float range_lo, float range_hi, Bins& b)
{
    const int n = static_cast<int>(sorted.size());
    const float w = static_cast<float>((static_cast<double>(range_hi) - range_lo) / 200.0);
    // Half a width lower, so the first bin is centred on range_lo: for 0 to 100, w is 0.5 and the
    // bin covers -0.25 to 0.25.
    float x = static_cast<float>(range_lo - w / 2.0);  // lower edge of the current bin
    float cum = 0.0f, cnt = 0.0f;
    int m = 1;
    b.cum_frac[0] = 0.0f;
    int i = 0;
    // Each pass either counts a datum or closes a bin and tests the same datum again. With ages 0
    // and 0.3 in that range, 0 is counted, 0.3 closes bin 1 (centre 0, 50 percent), then falls in
    // bin 2, which stays open, so nbins is 1.
    while (i < n) {
        const float d = static_cast<float>(static_cast<double>(sorted[i]) - x);
        // The upper edge is exclusive: a datum exactly on it belongs to the next bin.
        if (0.0f <= d && d < w) {
            cum = cum + 1.0f;
            cnt = cnt + 1.0f;
            ++i;
            continue;
        }
        // The datum lies above the current bin: the bin is complete.
        if (m > max_bins) return false;
        b.bin_centre[m] = static_cast<float>(w / 2.0 + x);
        b.cum_frac[m] = static_cast<float>(static_cast<double>(cum) / n);
        b.cum_percent[m] = static_cast<float>((static_cast<double>(cum) / n) * 100.0);
        b.bin_percent[m] = static_cast<float>((cnt * 100.0) / n);
        ++m;
        x = static_cast<float>(static_cast<double>(x) + w);
        cnt = 0.0f;
        if (static_cast<double>(range_hi) + 0.5 < x) ++i;  // passed over uncounted
    }
    // m is the next bin to emit, hence one less; an empty sample skips the loop and gives 0.
    b.nbins = m - 1;
    return true;
}

void refuse_binning(std::span<const float> data, float range_lo, float range_hi)
{
    // The ends are the extremes only because the data are sorted; an empty sample is reported as 0
    // to 0.
    const double lo = data.empty() ? 0.0 : data.front(), hi = data.empty() ? 0.0 : data.back();
    rio::stop("distfunc.dat: the " + std::to_string(data.size()) + " ages from " + num(lo) +
              " to " + num(hi) + " Ma cannot be binned in at most 200 bins of width " +
              num((static_cast<double>(range_hi) - range_lo) / 200.0) +
              " Ma (ages too close together for single precision)");
}

void bin_age_distribution(std::span<float> data, float range_lo, float range_hi, Bins& b)
{
    // Sorting comes first, since both the binning and the refusal message rely on ascending order.
    sort_ascending(data);
    if (!bin_ages(data, range_lo, range_hi, b)) refuse_binning(data, range_lo, range_hi);
    rio::OutputFile out("distfunc.dat");
    for (int m = 1; m <= b.nbins; ++m)
        rio::list_write(out, {b.bin_centre[m], b.cum_percent[m], b.bin_percent[m]});
    out.close();
}

}  // namespace grainmix
