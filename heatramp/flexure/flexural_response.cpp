// Flexural isostasy of the final relief.
//
// The surface load and the load of a thinned layer are each convolved with the
// response of an elastic plate resting on a fluid substratum.  In the
// wave-number domain that response is the real filter 1 / (1 + P q^4), where
// q = f / N is the frequency index over the number of samples and
// P = k0^4 * D * g / (density contrast), k0 = 2 pi / dx.  The filter is 1 at
// zero frequency, so each deflection keeps the mean of its load (scaled by the
// load's density ratio) and the plate only spreads it out.
//
// Arithmetic: each formula in double, rounded to float when stored; the
// constants are single-precision values.
#include "heatramp/flexure/flexural_response.h"

#include <cmath>
#include <memory>
#include <string>

#include "heatramp/flexure/fft.h"
#include "recordio/recordio.h"

namespace heatramp {

namespace {

constexpr float two_pi = 6.2831855f;
constexpr float rigidity = 6.25e19f;               // N m, flexural rigidity D
constexpr float gravity = 9.8f;                    // m/s^2 (multiplies P)
constexpr float crust_contrast = 2698.6f;          // kg/m^3
constexpr float mantle_contrast = 3048.6f;         // kg/m^3
constexpr float crust_load_ratio = 1.0005188f;     // 2700 / 2698.6
constexpr float mantle_load_ratio = -0.11480679f;  // -350 / 3048.6
constexpr float layer_thickness = 40000.0f;        // m, layer thinned by the stretching
constexpr float zone_width = 1000000.0f;           // m
constexpr float zone_centre_shift = 500000.0f;     // m, half the zone width
constexpr float fault_height = 2000.0f;            // m, reference fault
constexpr float fault_dip = 30.0f;                 // degrees, reference fault

// Position of sample c in metres; sample n_complex/2 + 1 lies at x = 0.
inline double sample_x(int c, int n_complex, float dx_m)
{
    return static_cast<double>(c - n_complex / 2 - 1) * dx_m;
}

}  // namespace

FlexuralParameters flexural_parameters(float dx_m)
{
    const float k0 = static_cast<float>(static_cast<double>(two_pi) / dx_m);
    const double k0d = k0;
    FlexuralParameters p{};
    // Left to right, as the parameter is defined: k0^4 * D / contrast * g.
    p.p_crust = static_cast<float>((k0d * k0d) * (k0d * k0d) * rigidity / crust_contrast * gravity);
    p.p_mantle =
        static_cast<float>(static_cast<double>(p.p_crust) * crust_contrast / mantle_contrast);
    return p;
}

void flexural_filter(float* filter, int n_complex, float p)
{
    // q = f / N is held as a float; q^4 = (q q)(q q) and the rest of the
    // formula are carried in double and rounded once, into the filter.
    filter[1] = 1.0f;
    filter[2] = 1.0f;
    for (int c = 2; c <= n_complex; ++c) {
        const int f = c <= n_complex / 2 + 1 ? c - 1 : n_complex + 1 - c;
        const double q = static_cast<float>(static_cast<double>(f) / n_complex);
        const float phi = static_cast<float>(1.0 / (1.0 + (q * q) * (q * q) * p));
        filter[2 * c - 1] = phi;
        filter[2 * c] = phi;
    }
}

void crust_deflection(const float* load, float* flexed, float* work_spectrum, int n_complex)
{
    const int n_reals = 2 * n_complex;
    for (int e = 1; e <= n_reals; ++e) flexed[e] = -load[e];
    fft_in_place(flexed, n_complex, +1);
    for (int e = 1; e <= n_reals; ++e)
        work_spectrum[e] = static_cast<float>(static_cast<double>(crust_load_ratio) *
                                              work_spectrum[e] * flexed[e]);
    fft_in_place(work_spectrum, n_complex, -1);
    const double n = n_complex;
    for (int c = 1; c <= n_complex; ++c) {
        flexed[2 * c - 1] = static_cast<float>(work_spectrum[2 * c - 1] / n + load[2 * c - 1]);
        flexed[2 * c] = 0.0f;  // the spectrum left there has no meaning as a height
    }
}

void mantle_deflection(float* work_spectrum, const float* mantle_filter, float* flexed,
                       int n_complex)
{
    const int n_reals = 2 * n_complex;
    fft_in_place(work_spectrum, n_complex, +1);
    for (int e = 1; e <= n_reals; ++e)
        work_spectrum[e] = static_cast<float>(static_cast<double>(mantle_load_ratio) *
                                              work_spectrum[e] * mantle_filter[e]);
    fft_in_place(work_spectrum, n_complex, -1);
    const double n = n_complex;
    for (int c = 1; c <= n_complex; ++c) {
        work_spectrum[2 * c - 1] = static_cast<float>(work_spectrum[2 * c - 1] / n);
        flexed[2 * c - 1] =
            static_cast<float>(static_cast<double>(flexed[2 * c - 1]) + work_spectrum[2 * c - 1]);
    }
}

void thinning_load(float* mantle_load, int n_complex, float& zone_heave, float zone_offset,
                   float dx_m)
{
    const double pi = pi_f;
    zone_heave = static_cast<float>(fault_height / std::tan(fault_dip * pi / 180.0));
    // Amplitude of the sine-shaped excess stretching: its integral over the
    // zone, a * width * 2 / pi, equals zone_heave.
    const float a = static_cast<float>(zone_heave * pi / 2.0 / zone_width);

    mantle_load[1] = 0.0f;
    mantle_load[2] = 0.0f;
    for (int c = 2; c <= n_complex; ++c) {
        const float x =
            static_cast<float>(sample_x(c, n_complex, dx_m) + zone_centre_shift + zone_offset);
        const double along = x / static_cast<double>(zone_width);
        float s = 1.0f;  // stretching factor
        if (along >= 0.0 && along <= 1.0)
            s = static_cast<float>(1.0 + a * std::sin(pi * x / zone_width));
        // Loss of thickness of the stretched layer: negative, and a negative
        // zero outside the zone.
        mantle_load[2 * c - 1] = static_cast<float>(-(1.0 - 1.0 / s) * layer_thickness);
        mantle_load[2 * c] = 0.0f;
    }
}

void write_fft_table(const float* profile_a, const float* profile_b, int n_reals, float dx_m)
{
    const int n_complex = n_reals / 2;
    rio::OutputFile out("FFT.dat");
    for (int c = 1; c <= n_complex; ++c)
        rio::list_write(out, {sample_x(c, n_complex, dx_m) / 1000.0, profile_a[2 * c - 1] / 1000.0,
                              profile_b[2 * c - 1] / 1000.0});
    out.close();
}

void flexural_response(const Profile& load_profile, Profile& flexed_profile, int n_reals,
                       float zone_offset, float dx_m)
{
    if (n_reals != nfft)
        rio::stop("flexural response: profile length " + std::to_string(n_reals) + " is not " +
                  std::to_string(nfft));
    if (!(std::isfinite(dx_m) && dx_m > 0.0f))
        rio::stop("flexural response: grid spacing dx = " + std::to_string(dx_m) +
                  " m, must be positive and finite");
    if (!std::isfinite(zone_offset))
        rio::stop("flexural response: stretching zone offset = " + std::to_string(zone_offset) +
                  " m, must be finite");

    const int n = n_reals / 2;
    const float* load = load_profile.data();
    float* flexed = flexed_profile.data();
    // The two work arrays live for this call only.
    const auto work_holder = std::make_unique<Profile>();
    const auto mantle_holder = std::make_unique<Profile>();
    float* work_spectrum = work_holder->data();
    float* mantle_filter = mantle_holder->data();

    const FlexuralParameters p = flexural_parameters(dx_m);

    {
        rio::OutputFile out("buoyforce.dat");
        for (int c = 1; c <= n; ++c)
            rio::list_write(out, {sample_x(c, n, dx_m) / 1000.0, load[2 * c - 1] / 1000.0});
        out.close();
    }

    flexural_filter(work_spectrum, n, p.p_crust);
    flexural_filter(mantle_filter, n, p.p_mantle);

    crust_deflection(load, flexed, work_spectrum, n);
    write_fft_table(flexed, load, n_reals, dx_m);

    float zone_heave = 0.0f;
    thinning_load(work_spectrum, n, zone_heave, zone_offset, dx_m);
    {
        rio::OutputFile out("mantleflex.dat");
        for (int c = 1; c <= n; ++c)
            rio::list_write(out, {(sample_x(c, n, dx_m) - zone_heave / 2.0) / 1000.0,
                                  work_spectrum[2 * c - 1] / 1000.0});
        out.close();
    }

    mantle_deflection(work_spectrum, mantle_filter, flexed, n);
    write_fft_table(flexed, work_spectrum, n_reals, dx_m);
}

}  // namespace heatramp
