// The hand-over of the final surface to the flexure: the surface depths of
// the columns packed into a padded complex load profile (m), and the flexed
// profile unpacked into surface depths (km).
#include "heatramp/surface/load_profile.h"

#include <cstdio>

#include "recordio/recordio.h"

namespace heatramp {

namespace {

void check_profile_sizes(const char* who, int n_cols, int n_pts)
{
    // Each column takes two profile entries, so the 2*n_cols entries centred on n_pts/2 must fit
    // within the profile; rio::stop ends the run otherwise.
    if (n_cols < 1 || n_cols > heatramp::ni || n_pts < 2 || n_pts > heatramp::nfft ||
        n_pts % 2 != 0 || n_pts / 2 < n_cols || n_pts / 2 + n_cols > n_pts) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "%s: %d columns and %d profile points do not fit", who,
                      n_cols, n_pts);
        rio::stop(msg);
    }
}

}  // namespace

void pack_load_profile(const std::array<float, heatramp::ni + 1>& topo,
                       std::array<float, heatramp::nfft + 1>& load_profile, int ni, int nfft,
                       float& ref_level)
{
    check_profile_sizes("load profile packing", ni, nfft);
    // Mean depth of the two end columns in metres: ends at 1 and 3 km give 2000, so the end loads
    // are +1000 and -1000.
    ref_level = static_cast<float>(((static_cast<double>(topo[1]) + topo[ni]) * 1000.0) / 2.0);
    const int half = nfft / 2;
    const double ref = ref_level;
    for (int m = 1; m <= nfft - 1; m += 2) {
        // Real parts sit at odd m, with a zero imaginary part after each.
        load_profile[m + 1] = 0.0f;
        int c;
        // The padding repeats the end columns, avoiding a step at the edges of the relief.
        if (m <= half - ni) {
            c = 1;
        } else if (m <= half + ni) {
            // With ni = 4 and nfft = 16, m = 5, 7, 9, 11 give columns 1 to 4.
            c = (m - half + ni + 1) / 2;
        } else {
            c = ni;
        }
        load_profile[m] = static_cast<float>(ref - static_cast<double>(topo[c]) * 1000.0);
    }
}

void unpack_load_profile(std::array<float, heatramp::ni + 1>& flex,
                         const std::array<float, heatramp::nfft + 1>& flexed_profile, int ni,
                         int nfft, float ref_level)
{
    check_profile_sizes("load profile unpacking", ni, nfft);
    const int half = nfft / 2;
    // Skips the padding and inverts the packing with the same ref_level: 2000 and a value of 1000
    // give 1 km.
    for (int m = half - ni + 1; m <= half + ni - 1; m += 2) {
        const int c = (m - half + ni + 1) / 2;
        flex[c] = static_cast<float>((static_cast<double>(ref_level) - flexed_profile[m]) / 1000.0);
    }
}

}  // namespace heatramp
