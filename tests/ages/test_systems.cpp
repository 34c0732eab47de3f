// System names and KEY=VALUE settings: defaults, accepted values, refusals.
#include <gtest/gtest.h>

#include "ages/systems.h"

using namespace ages;

// The bad lists cover an unknown name, an empty list, an empty item between two commas, a repeated
// name and wrong case, so matching is case-sensitive and duplicates are refused, not merged.
TEST(Systems, Lists)
{
    EXPECT_EQ(system_names().size(), 13u);
    EXPECT_EQ(default_systems(), (std::vector<std::string>{"ahe", "zhe", "aft", "zft"}));
    EXPECT_EQ(parse_system_list("aft,dodson-mar"), (std::vector<std::string>{"aft", "dodson-mar"}));
    for (const char* bad : {"aft,foo", "", "aft,,zft", "aft,aft", "AFT"})
        EXPECT_THROW(parse_system_list(bad), InputError) << bad;
    // Round trip: each listed name must be buildable with default settings and report itself
    // unchanged, so a name added to the list without a matching system in make() fails here.
    for (const auto& n : system_names()) EXPECT_EQ(AgeSystem::make(n, Settings())->name(), n);
}

TEST(Systems, Defaults)
{
    const Settings s;
    EXPECT_EQ(s.ahe.grain.radius_um, 60.0);
    EXPECT_EQ(s.ahe.grain.u_ppm, 30.0);
    EXPECT_EQ(s.ahe.grain.th_ppm, 30.0);
    EXPECT_EQ(s.ahe.grain.sm_ppm, 0.0);
    EXPECT_TRUE(s.ahe.grain.ejection);
    EXPECT_FALSE(s.ahe.grain.corrected);
    EXPECT_EQ(s.zhe.grain.u_ppm, 300.0);
    EXPECT_EQ(s.zhe.grain.th_ppm, 150.0);
    EXPECT_EQ(s.aft.rmr0, 0.83);
    EXPECT_EQ(s.aft.standard, 0.893);
    EXPECT_EQ(s.ahe_farley.ea_kj, 138.0);
    EXPECT_EQ(s.ahe_farley.d0_cm2s, 50.0);
    EXPECT_EQ(s.zhe_reiners.ea_kj, 169.0);
    EXPECT_EQ(s.zhe_reiners.d0_cm2s, 0.46);
    // The map is keyed by the part after "dodson-": the setting "dodson-zhe.geometry" lands in
    // dodson.at("zhe").
    EXPECT_EQ(s.dodson.at("bar").geometry, Geometry::cylinder);
}

TEST(Systems, AcceptedValues)
{
    Settings s;
    s.set("ahe.radius=75");
    s.set("ahe.ejection=off");
    s.set("zhe.corrected=yes");
    s.set("aft.dpar=2.5");
    s.set("aft.standard=none");
    s.set("dodson-zhe.geometry=cylinder");
    s.set("dodson-aft.radius=80");
    s.set("ahe-farley.d0=31.6");
    EXPECT_EQ(s.ahe.grain.radius_um, 75.0);
    EXPECT_FALSE(s.ahe.grain.ejection);
    EXPECT_TRUE(s.zhe.grain.corrected);
    // Dpar is not kept as a separate value to apply later: setting it overwrites rmr0 with the
    // converted number.
    EXPECT_NEAR(s.aft.rmr0, rmr0_from_dpar(2.5), 1e-15);
    // "none" is stored as 0, while a typed 0 is refused as out of range (see Refusals), so a zero
    // here can only mean no standard.
    EXPECT_EQ(s.aft.standard, 0.0);
    EXPECT_EQ(s.dodson.at("zhe").geometry, Geometry::cylinder);
    EXPECT_EQ(s.dodson.at("aft").omega, 0.0);  // the radius replaces the Omega form
    EXPECT_EQ(s.ahe_farley.d0_cm2s, 31.6);
    EXPECT_NO_THROW(s.check());
}

// set() judges one setting at a time; check() judges combinations, which can only be seen once all
// settings are in.
TEST(Systems, Refusals)
{
    struct Case {
        const char* set;
        const char* says;
    };
    const Case cases[] = {
        {"foo.radius=60", "unknown system \"foo\""},
        {"ahe.colour=red", "unknown key \"ahe.colour\""},
        {"ahe.radius", "expected KEY=VALUE"},
        {"ahe.radius=abc", "ahe.radius=abc: not a number"},
        {"ahe.radius=-5", "ahe.radius=-5: out of range"},
        {"ahe.radius=inf", "not a number"},
        {"zhe.U=-1", "zhe.U=-1: out of range"},
        {"aft.rmr0=1.2", "aft.rmr0=1.2: out of range"},
        {"aft.standard=0", "aft.standard=0: out of range"},
        {"ahe.ejection=maybe", "must be off or on"},
        {"dodson-mar.geometry=cube", "must be sphere, cylinder or plane"},
        {"dodson-ahe.ea=0", "dodson-ahe.ea=0: out of range"},
        {"ahe.nodes=100.5", "whole number"},
    };
    for (const auto& c : cases) {
        // Fresh settings for each case, so no earlier value can influence the refusal.
        Settings s;
        try {
            s.set(c.set);
            ADD_FAILURE() << "accepted " << c.set;
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // Both keys determine rmr0, so each passes set() alone but the pair is contradictory.
    Settings both;
    both.set("aft.rmr0=0.8");
    both.set("aft.dpar=2");
    EXPECT_THROW(both.check(), InputError);
    // Zero is in range for either element, but with Sm at its default of 0 nothing is left to
    // produce helium.
    Settings empty;
    empty.set("ahe.U=0");
    empty.set("ahe.Th=0");
    EXPECT_THROW(empty.check(), InputError);
    // An age cannot be corrected for ejection when ejection is switched off.
    Settings uncorrectable;
    uncorrectable.set("ahe.ejection=off");
    uncorrectable.set("ahe.corrected=yes");
    EXPECT_THROW(uncorrectable.check(), InputError);
}

// Cooling from 600 to 0 °C in 60 Myr is 10 °C/Myr, hot enough at the start that each age falls
// strictly inside the path.
TEST(Systems, ResultsOfEverySystem)
{
    // One path through every system; fission-track systems carry a length.
    const TTPath path({{60, 600}, {0, 0}});
    const Settings s;
    for (const auto& n : system_names()) {
        const SystemResult r = AgeSystem::make(n, s)->compute(path);
        EXPECT_GT(r.age_ma, 0.0) << n;
        EXPECT_LT(r.age_ma, 60.0) << n;
        // Full names are compared, so "dodson-mar", for example, must report false.
        EXPECT_EQ(r.fission_track, n == "aft" || n == "zft" || n == "zft-yamada") << n;
    }
}
