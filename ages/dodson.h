// Dodson (1973) closure temperatures and closure ages of a path, for any
// diffusion kinetics (Ea, D0, radius, geometry) or the Omega = A D0/a^2 form.
#pragma once

#include <string>

#include "ages/tt_path.h"

namespace ages {

enum class Geometry { sphere, cylinder, plane };
// Dodson's A: 55 (sphere, a = radius), 27 (cylinder, a = radius), 8.7 (plane, a = half-thickness).
double dodson_a(Geometry g);

struct DodsonKinetics {
    double ea_kj = 138.0;     // activation energy, kJ/mol
    double d0_cm2s = 50.0;    // frequency factor, cm^2/s
    double radius_um = 60.0;  // diffusion domain size a
    Geometry geometry = Geometry::sphere;
    double omega = 0.0;  // > 0: A D0/a^2 in 1/s, replacing d0, radius and geometry

    double omega_per_s() const;
};

// Closure temperature (°C) at a cooling rate of |rate| °C/Myr: fixed-point
// iteration of Tc = (Ea/R)/ln(A tau D0/a^2), tau = R Tc^2/(Ea |dT/dt|), from
// 500 K.  An infinite rate gives +infinity, a zero rate -273.15.
double closure_temperature(const DodsonKinetics& k, double rate_c_per_myr);

// Closure age (Ma) of a path: the time at which the path last cools through its
// own Tc, Tc taken from the cooling rate of each segment (an instantaneous
// drop closes at once; a segment of constant temperature keeps the Tc of the
// segment before it).  The path start when the rock was never open, the path
// end when it is still open.  Not meant for reheated paths.
double dodson_age(const TTPath& path, const DodsonKinetics& k);

// Named presets: "ahe" Farley (2000), "zhe" Reiners et al. (2004), "aft" and
// "zft" in the Omega form (Reiners & Brandon 2006), "mar" muscovite Ar
// (Harrison et al. 2009), "bar" biotite Ar (Grove & Harrison 1996).
DodsonKinetics dodson_preset(const std::string& name);

}  // namespace ages
