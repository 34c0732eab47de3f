// Zircon fission track: both laws, quench, ordering, convergence.
#include <gtest/gtest.h>

#include "ages/fission_track_zircon.h"

using namespace ages;

TEST(ZirconFT, HotThenQuenched)
{
    // The two points at 10 Ma make the quench instantaneous. Tracks formed at 500 °C are erased,
    // so only those of the last 10 Myr count, and the age may miss by 0.05 Myr.
    for (auto law : {ZirconFT::Law::guenthner2013, ZirconFT::Law::yamada2007}) {
        ZirconFT p;
        p.law = law;
        const TrackAge a = zft_age(TTPath({{60, 500}, {10, 500}, {10, 0}, {0, 0}}), p);
        EXPECT_NEAR(a.age_myr, 10.0, 0.005 * 10.0);
        EXPECT_NEAR(a.mean_length_um, 11.17, 0.1);
    }
}

TEST(ZirconFT, LinearCoolingBetweenTheHeliumAndTheArgonSystems)
{
    // 10 °C/Myr from 500 °C: the zircon tracks close at some 250-300 °C, both laws
    // within 2 Myr of each other.
    const TTPath path({{50, 500}, {0, 0}});
    ZirconFT g, y;
    y.law = ZirconFT::Law::yamada2007;
    const double ag = zft_age(path, g).age_myr, ay = zft_age(path, y).age_myr;
    // At 10 °C/Myr down to 0 °C, an age of 25 to 30 Ma means closure at 250 to 300 °C.
    EXPECT_GT(ag, 25.0);
    EXPECT_LT(ag, 30.0);
    // The other law has no bounds of its own; through this check it must fall between 23 and 32
    // Ma.
    EXPECT_NEAR(ag, ay, 2.0);
}

TEST(ZirconFT, ConvergesUnderStepRefinement)
{
    const TTPath paths[] = {TTPath({{100, 150}, {60, 320}, {40, 200}, {10, 260}, {0, 10}}),
                            TTPath({{500, 400}, {0, 0}})};
    for (const auto& path : paths)
        for (auto law : {ZirconFT::Law::guenthner2013, ZirconFT::Law::yamada2007}) {
            ZirconFT p, fine;
            p.law = fine.law = law;
            // Only the step refinement differs between the two runs, so their gap is pure step
            // error.
            fine.refine = 8.0;
            const double a = zft_age(path, p).age_myr, b = zft_age(path, fine).age_myr;
            EXPECT_NEAR(a, b, 0.005 * b);
        }
}
