// write_surface_age_profile: the surface age profile at the deposition time.
#include "grainmix/surface_age_profile.h"

#include <algorithm>

#include "recordio/convert.h"
#include "recordio/recordio.h"

namespace grainmix {

void write_surface_age_profile(float tdep, const WindowTable& w, int j3, int nj, float model_depth,
                               float model_length)
{
    const float air_layer = 10.0f;
    const int j1 = rio::itrunc(nj * (10.0 / (static_cast<double>(model_depth) + 10.0)));
    const int j2 = rio::itrunc(nj * ((10.0 + 20.0) / (10.0 + static_cast<double>(model_depth))));
    const int K = j2 - j1;

    rio::OutputFile out("surfagedist.dat");
    for (int i = 0; i <= j3 + K; ++i) {
        // The footwall nodes of column i that have a loaded node below them.
        for (int k = std::max(0, i - j3); k <= K - 1; ++k) {
            const float s_up = w.stime(i, k), s_dn = w.stime(i, k + 1);
            // The rock of row k had reached the surface by tdep, that of row
            // k + 1 had not: the surface of tdep lay between them.
            if (s_dn < tdep && tdep <= s_up) {
                const float f = static_cast<float>((static_cast<double>(tdep) - s_dn) /
                                                   (static_cast<double>(s_up) - s_dn));
                const float a_up = w.agematx(i, k), a_dn = w.agematx(i, k + 1);
                const float age = static_cast<float>((static_cast<double>(a_up) - a_dn) * f +
                                                     static_cast<double>(a_dn));
                const float x = static_cast<float>(i * static_cast<double>(model_length) / 1000.0);
                const float z =
                    static_cast<float>(((k + 1) - static_cast<double>(f)) *
                                       (static_cast<double>(air_layer) + model_depth) / nj);
                rio::list_write(out, {x, age, z});
            }
        }
    }
    rio::list_write(out, {" & time= ", tdep});
    out.close();
}

}  // namespace grainmix
