// System names, KEY=VALUE settings with their ranges, and the prepared models.
#include "ages/systems.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>

namespace ages {

// Turns text such as ahe.radius=60 into checked model parameters, and turns those parameters into
// objects that compute an age for a path. The name list here gates both settings and system lists,
// while AgeSystem::make matches names itself, so a new system needs an entry here and a branch or
// Dodson preset there. Settings::set writes one value at a time straight into the Settings
// members. Settings::check judges combinations, so it belongs after the last set and before make.
// The fission-track and Dodson systems keep their own copies of the parameters, so later settings
// do not reach them.
const std::vector<std::string>& system_names()
{
    static const std::vector<std::string> names = {
        "ahe",        "ahe-farley", "zhe",        "zhe-reiners", "aft",
        "zft",        "zft-yamada", "dodson-ahe", "dodson-zhe",  "dodson-aft",
        "dodson-zft", "dodson-mar", "dodson-bar"};
    return names;
}

const std::vector<std::string>& default_systems()
{
    static const std::vector<std::string> names = {"ahe", "zhe", "aft", "zft"};
    return names;
}

namespace {

bool known_system(std::string_view name)
{
    // The match is exact and case-sensitive, so an empty name or one with a stray space is
    // unknown.
    for (const auto& n : system_names())
        if (n == name) return true;
    return false;
}

std::string known_list()
{
    std::string s;
    // The separator is empty only while s is still empty, which avoids a leading comma.
    for (const auto& n : system_names()) s += (s.empty() ? "" : ", ") + n;
    return s;
}

std::string format(double v)
{
    std::ostringstream o;
    // Twelve significant digits print the limit 1e5 in full as 100000, while 1e12 comes out as
    // 1e+12.
    o.precision(12);
    o << v;
    return o.str();
}

// A number for `key`, within [lo, hi] (open ends where the flags say).
double number(const std::string& key, const std::string& text, double lo, double hi,
              const char* unit, bool lo_open = false)
{
    double v = 0.0;
    const char* b = text.data();
    const char* e = b + text.size();
    // from_chars ignores the locale and skips no leading space. It stops at the first character it
    // cannot use, so ptr != e refuses "60um". It also accepts "inf" and "nan", hence the isfinite
    // test: a NaN would pass both range comparisons below.
    auto [ptr, ec] = std::from_chars(b, e, v);
    if (text.empty() || ec != std::errc() || ptr != e || !std::isfinite(v))
        throw InputError(key + "=" + text + ": not a number");
    // With lo_open the lower limit itself is refused: 0 is out of range for aft.dpar but allowed
    // for aft.rmr0. The upper limit is always included.
    if ((lo_open ? v <= lo : v < lo) || v > hi)
        throw InputError(key + "=" + text + ": out of range (" + (lo_open ? "above " : "") +
                         format(lo) + " to " + format(hi) + (unit[0] ? " " : "") + unit + ")");
    return v;
}

bool choice(const std::string& key, const std::string& text, const char* no, const char* yes)
{
    if (text == yes) return true;
    if (text == no) return false;
    throw InputError(key + "=" + text + ": must be " + no + " or " + yes);
}

using Setter = std::function<void(const std::string& key, const std::string& value)>;

// Registers the grain keys of one helium system. The setters hold g by reference, so the grain
// must outlive the map.
void he_keys(std::map<std::string, Setter>& keys, const std::string& sys, HeGrain& g)
{
    keys[sys + ".radius"] = [&g](auto& k, auto& v) {
        g.radius_um = number(k, v, 10.0, 1000.0, "µm");
    };
    keys[sys + ".U"] = [&g](auto& k, auto& v) { g.u_ppm = number(k, v, 0.0, 1e5, "ppm"); };
    keys[sys + ".Th"] = [&g](auto& k, auto& v) { g.th_ppm = number(k, v, 0.0, 1e5, "ppm"); };
    keys[sys + ".Sm"] = [&g](auto& k, auto& v) { g.sm_ppm = number(k, v, 0.0, 1e5, "ppm"); };
    keys[sys + ".ejection"] = [&g](auto& k, auto& v) { g.ejection = choice(k, v, "off", "on"); };
    keys[sys + ".corrected"] = [&g](auto& k, auto& v) { g.corrected = choice(k, v, "no", "yes"); };
    keys[sys + ".nodes"] = [&g](auto& k, auto& v) {
        const double n = number(k, v, 16.0, 4096.0, "");
        // The range alone would let 16.5 through, and the cast below would silently cut it to 16.
        if (n != std::floor(n)) throw InputError(k + "=" + v + ": must be a whole number");
        g.nodes = static_cast<int>(n);
    };
}

// Ea from 1 kJ/mol and D0 from 1e-20 cm²/s (no diffusion over the age of the
// Earth at any temperature allowed) up: below them the Arrhenius products and
// the closure iteration fall into the subnormal range or overflow and the
// ages lose their meaning.
void plain_keys(std::map<std::string, Setter>& keys, const std::string& sys, double& ea, double& d0)
{
    keys[sys + ".ea"] = [&ea](auto& k, auto& v) { ea = number(k, v, 1.0, 1000.0, "kJ/mol"); };
    keys[sys + ".d0"] = [&d0](auto& k, auto& v) { d0 = number(k, v, 1e-20, 1e12, "cm²/s"); };
}

}  // namespace

// The variant systems share a parameter type with their base system and differ here only in the
// law or kinetics chosen. The Dodson map is keyed by the part of the system name after "dodson-",
// which set and make rely on to find an entry.
Settings::Settings()
{
    ahe_farley.kinetics = ApatiteHe::Kinetics::farley;
    zhe_reiners.kinetics = ZirconHe::Kinetics::reiners;
    zft_yamada.law = ZirconFT::Law::yamada2007;
    for (const char* n : {"ahe", "zhe", "aft", "zft", "mar", "bar"}) dodson[n] = dodson_preset(n);
}

void Settings::set(std::string_view assignment)
{
    const std::string a(assignment);
    // Splits at the first '=', so any later one stays in the value. "ahe.U=" gives an empty value,
    // which number refuses.
    const auto eq = a.find('=');
    if (eq == std::string::npos) throw InputError("\"" + a + "\": expected KEY=VALUE");
    const std::string key = a.substr(0, eq), value = a.substr(eq + 1);
    // Without a dot, substr takes the whole key: "ahe=5" passes the system check and is refused
    // further down as an unknown key.
    const auto dot = key.find('.');
    const std::string sys = key.substr(0, dot);
    if (!known_system(sys))
        throw InputError("unknown system \"" + sys + "\" in " + key + " (known: " + known_list() +
                         ")");

    // The table is rebuilt on each call because its setters refer to members of this very object;
    // kept as a member, it would still point at the source after a copy.
    std::map<std::string, Setter> keys;
    he_keys(keys, "ahe", ahe.grain);
    he_keys(keys, "ahe-farley", ahe_farley.grain);
    plain_keys(keys, "ahe-farley", ahe_farley.ea_kj, ahe_farley.d0_cm2s);
    he_keys(keys, "zhe", zhe.grain);
    he_keys(keys, "zhe-reiners", zhe_reiners.grain);
    plain_keys(keys, "zhe-reiners", zhe_reiners.ea_kj, zhe_reiners.d0_cm2s);
    keys["aft.rmr0"] = [this](auto& k, auto& v) {
        aft.rmr0 = number(k, v, 0.0, 0.99, "");
        aft_rmr0_set_ = true;
    };
    // Writes the same field as aft.rmr0, so the later of the two would silently win. The flags
    // record that both were given, for check to refuse. Each is raised only after its value has
    // been accepted.
    keys["aft.dpar"] = [this](auto& k, auto& v) {
        aft.rmr0 = rmr0_from_dpar(number(k, v, 0.0, 10.0, "µm", true));
        aft_dpar_set_ = true;
    };
    // Unannealed lengths of real minerals lie between 5 and 30 µm.
    keys["aft.l0"] = [this](auto& k, auto& v) { aft.l0_um = number(k, v, 5.0, 30.0, "µm"); };
    // The age is the density integral over the standard's density: a standard
    // below 0.8 would make ages of rock held cold older than its path by more
    // than a quarter (and 1e-320 divides to inf).
    keys["aft.standard"] = [this](auto& k, auto& v) {
        // "none" is stored as 0, which integrate_tracks reads as a request for the decay-weighted
        // age instead of a division by the standard.
        aft.standard = v == "none" ? 0.0 : number(k, v, 0.8, 1.0, "or none");
    };
    keys["zft.l0"] = [this](auto& k, auto& v) { zft.l0_um = number(k, v, 5.0, 30.0, "µm"); };
    keys["zft-yamada.l0"] = [this](auto& k, auto& v) {
        zft_yamada.l0_um = number(k, v, 5.0, 30.0, "µm");
    };
    for (auto& [preset, kin] : dodson) {
        DodsonKinetics* d = &kin;
        const std::string s = "dodson-" + preset;
        plain_keys(keys, s, d->ea_kj, d->d0_cm2s);
        // Wraps a setter so that a new d0, radius or geometry also resets omega to 0. The reset
        // follows f, so a refused value leaves omega alone. Order matters to the caller: omega
        // given before radius is lost, omega given after it stays. Setting ea does not touch
        // omega.
        auto clears_omega = [d](Setter f) {
            return [d, f](const std::string& k, const std::string& v) {
                f(k, v);
                d->omega = 0.0;
            };
        };
        // The plain setter is copied into the wrapper before the wrapper replaces it under the
        // same key.
        keys[s + ".d0"] = clears_omega(keys[s + ".d0"]);
        keys[s + ".radius"] =
            clears_omega([d](auto& k, auto& v) { d->radius_um = number(k, v, 1e-3, 1e5, "µm"); });
        keys[s + ".geometry"] = clears_omega([d](auto& k, auto& v) {
            if (v == "sphere")
                d->geometry = Geometry::sphere;
            else if (v == "cylinder")
                d->geometry = Geometry::cylinder;
            else if (v == "plane")
                d->geometry = Geometry::plane;
            else
                throw InputError(k + "=" + v + ": must be sphere, cylinder or plane");
        });
        keys[s + ".omega"] = [d](auto& k, auto& v) { d->omega = number(k, v, 1e-30, 1e30, "1/s"); };
    }
    const auto it = keys.find(key);
    if (it == keys.end()) throw InputError("unknown key \"" + key + "\"");
    it->second(key, value);
}

void Settings::check() const
{
    if (aft_rmr0_set_ && aft_dpar_set_)
        throw InputError("aft.rmr0 and aft.dpar are alternatives: give one of them");
    // All four grains are checked, whichever systems are to be computed.
    const std::pair<const char*, const HeGrain*> grains[] = {{"ahe", &ahe.grain},
                                                             {"ahe-farley", &ahe_farley.grain},
                                                             {"zhe", &zhe.grain},
                                                             {"zhe-reiners", &zhe_reiners.grain}};
    for (auto [name, g] : grains) {
        // Contents accepted by set are never negative, so the sum reaches 0 only when all three
        // are 0.
        if (g->u_ppm + g->th_ppm + g->sm_ppm <= 0.0)
            throw InputError(std::string(name) +
                             ": U, Th and Sm are all 0, the grain makes no helium");
        if (g->corrected && !g->ejection)
            throw InputError(std::string(name) + ".corrected=yes needs " + name + ".ejection=on");
    }
}

std::vector<std::string> parse_system_list(std::string_view list)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    std::size_t start = 0;
    for (;;) {
        // Names are not trimmed and empty ones are not skipped: "ahe,,zft", a trailing comma and
        // an empty list each yield an empty name, which is refused.
        const auto comma = list.find(',', start);
        const std::string name(list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!known_system(name))
            throw InputError("unknown system \"" + name + "\" (known: " + known_list() + ")");
        // insert reports false for a name already seen; the set only detects repeats, while out
        // keeps the caller's order.
        if (!seen.insert(name).second) throw InputError("system \"" + name + "\" is named twice");
        out.push_back(name);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

namespace {

// A system computed by a function of the path (a prepared model captured in it).
template <class F>
class FunctionSystem final : public AgeSystem {
public:
    // name_ belongs to the base class, so it is assigned in the body and not in the initialiser
    // list.
    FunctionSystem(const std::string& n, F f) : f_(std::move(f)) { name_ = n; }
    SystemResult compute(const TTPath& path) const override { return f_(path); }

private:
    // Held by value and called from a const method, so the function object needs a const call
    // operator.
    F f_;
};

// Deduces F, since the type of a lambda cannot be written out as a template argument.
template <class F>
std::unique_ptr<AgeSystem> system_of(const std::string& name, F f)
{
    return std::make_unique<FunctionSystem<F>>(name, std::move(f));
}

SystemResult track_result(const TTPath& path, const TrackAge& t)
{
    SystemResult r;
    // The track age counts back from the end of the path: a path ending at 5 Ma with a track age
    // of 20 Myr gives 25 Ma.
    r.age_ma = path.end_age() + t.age_myr;
    r.fission_track = true;
    r.has_tracks = t.has_tracks;
    r.mean_length_um = t.mean_length_um;
    return r;
}

template <class Model>
std::unique_ptr<AgeSystem> helium_system(const std::string& name, const Model& m)
{
    // The model is built once and copied into the lambda, so compute does not prepare it again.
    // Only age_ma is filled; the track fields keep their defaults.
    return system_of(name, [m](const TTPath& p) { return SystemResult{m.age(p)}; });
}

}  // namespace

std::unique_ptr<AgeSystem> AgeSystem::make(const std::string& name, const Settings& s)
{
    if (name == "ahe") return helium_system(name, ApatiteHeModel(s.ahe));
    if (name == "ahe-farley") return helium_system(name, ApatiteHeModel(s.ahe_farley));
    if (name == "zhe") return helium_system(name, ZirconHeModel(s.zhe));
    if (name == "zhe-reiners") return helium_system(name, ZirconHeModel(s.zhe_reiners));
    // The inner lambda captures p by value, because the reference into the settings may be gone
    // when compute runs.
    auto aft = [](const ApatiteFT& p) {
        return [p](const TTPath& t) { return track_result(t, aft_age(t, p)); };
    };
    auto zft = [](const ZirconFT& p) {
        return [p](const TTPath& t) { return track_result(t, zft_age(t, p)); };
    };
    if (name == "aft") return system_of(name, aft(s.aft));
    if (name == "zft") return system_of(name, zft(s.zft));
    if (name == "zft-yamada") return system_of(name, zft(s.zft_yamada));
    // rfind with position 0 tests for the prefix only. The prefix has 7 characters, so
    // "dodson-mar" looks up "mar"; a preset not in the map falls through to the error below.
    if (name.rfind("dodson-", 0) == 0) {
        const auto it = s.dodson.find(name.substr(7));
        if (it != s.dodson.end()) {
            const DodsonKinetics k = it->second;
            return system_of(name, [k](const TTPath& t) { return SystemResult{dodson_age(t, k)}; });
        }
    }
    throw InputError("unknown system \"" + name + "\" (known: " + known_list() + ")");
}

}  // namespace ages
