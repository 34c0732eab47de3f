// Temperature-field tables "isot<phase>.dat": the whole field in degC, one
// line per grid row from the top down; nodes colder than 24 degC are written
// as -1.0 so that plots show the air and the surface (25 degC) apart from
// cooler rock.
#include "heatramp/output/field_tables.h"

#include <array>
#include <span>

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
    std::array<float, heatramp::ni + 1> line{};
    const double tbase = s.grid.tbase;
    for (int j = 0; j <= s.grid.nj; j += jstride) {
        const float* t = s.fields.temp.row(j);  // temp starts at column 0: t[i] = temp(i, j)
        int n = 0;
        for (int i = 0; i <= ni; i += istride) {
            const float v = static_cast<float>(tbase * t[i]);
            line[static_cast<std::size_t>(n++)] = v >= 24.0f ? v : -1.0f;
        }
        rio::write_fixed(out, layout,
                         std::span<const float>(line.data(), static_cast<std::size_t>(n)));
    }
    out.close();
}

}  // namespace heatramp
