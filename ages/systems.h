// The named thermochronometer systems of agematx, their settings (KEY=VALUE
// with documented defaults and ranges) and prepared, thread-safe age models.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ages/dodson.h"
#include "ages/fission_track_apatite.h"
#include "ages/fission_track_zircon.h"
#include "ages/helium_apatite.h"
#include "ages/helium_zircon.h"
#include "ages/tt_path.h"

namespace ages {

// All system names, in the order of the documentation.
const std::vector<std::string>& system_names();
// The default list: ahe, zhe, aft, zft.
const std::vector<std::string>& default_systems();
// A comma-separated list of names; an unknown or repeated name is refused.
std::vector<std::string> parse_system_list(std::string_view list);

// Parameters of every system.
class Settings {
public:
    Settings();
    // Applies "system.key=value"; refuses an unknown system or key, a value that
    // is not a number or a choice, or one outside its physical range.
    void set(std::string_view assignment);
    // Checks that need several keys (e.g. aft.rmr0 and aft.dpar together).
    void check() const;

    ApatiteHe ahe, ahe_farley;
    ZirconHe zhe, zhe_reiners;
    ApatiteFT aft;
    ZirconFT zft, zft_yamada;
    std::map<std::string, DodsonKinetics> dodson;  // by preset name: ahe, zhe, aft, zft, mar, bar

private:
    bool aft_rmr0_set_ = false, aft_dpar_set_ = false;
};

struct SystemResult {
    double age_ma = 0.0;
    bool fission_track = false;  // has a mean track length
    bool has_tracks = false;     // a track survives (the length is defined)
    double mean_length_um = 0.0;
};

// A system prepared from the settings; compute() may run on many threads.
class AgeSystem {
public:
    virtual ~AgeSystem() = default;
    virtual SystemResult compute(const TTPath& path) const = 0;
    const std::string& name() const { return name_; }
    static std::unique_ptr<AgeSystem> make(const std::string& name, const Settings& s);

protected:
    std::string name_;
};

}  // namespace ages
