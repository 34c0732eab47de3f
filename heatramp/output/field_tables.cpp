// Temperature-field tables "isot<phase>.dat": the whole field in degC, one
// line per grid row from the top down; nodes colder than 24 degC are written
// as -1.0 so that plots show the air and the surface (25 degC) apart from
// cooler rock.
#include "heatramp/output/field_tables.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "recordio/recordio.h"

namespace heatramp {

std::string isotherm_file_name(int iphase) { return "isot" + std::to_string(iphase) + ".dat"; }

void write_temperature_field(const ModelState& s, int ni, int iphase, int istride, int jstride)
{
    static const rio::Layout layout = rio::Layout::parse("1001F10.3");
    if (ni < 0 || ni > heatramp::ni || istride < 1 || jstride < 1) {
        char msg[120];
        std::snprintf(msg, sizeof msg, "temperature table: columns 0..%d, strides %d, %d", ni,
                      istride, jstride);
        rio::stop(msg);
    }

    rio::OutputFile out(isotherm_file_name(iphase));
    const double tbase = s.grid.tbase;
    // Rows are formatted in parallel, a chunk at a time, each into its own
    // buffer, and written in row order.
    const int nrows = s.grid.nj / jstride + 1;  // rows 0, jstride, ... up to nj
    constexpr int chunk = 64;
    std::vector<rio::RecordBuffer> lines(static_cast<std::size_t>(std::min(nrows, chunk)));
    for (int k0 = 0; k0 < nrows; k0 += chunk) {
        const int k1 = std::min(k0 + chunk, nrows);
#pragma omp parallel for schedule(dynamic, 2)
        for (int k = k0; k < k1; ++k) {
            const float* t = s.fields.temp.row(k * jstride);  // temp starts at column 0
            std::array<float, heatramp::ni + 1> line;
            int n = 0;
            for (int i = 0; i <= ni; i += istride) {
                const float v = static_cast<float>(tbase * t[i]);
                line[static_cast<std::size_t>(n++)] = v >= 24.0f ? v : -1.0f;
            }
            rio::RecordBuffer& text = lines[static_cast<std::size_t>(k - k0)];
            text.clear();
            rio::write_fixed(text, layout,
                             std::span<const float>(line.data(), static_cast<std::size_t>(n)));
        }
        for (int k = k0; k < k1; ++k) lines[static_cast<std::size_t>(k - k0)].replay(out);
    }
    out.close();
}

}  // namespace heatramp
