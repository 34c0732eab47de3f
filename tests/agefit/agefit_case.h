// The small heatramp case the agefit tests fit (tests/agefit/case): its
// folder and a copy of its three inputs into a run folder.
#pragma once

#include <filesystem>

namespace agefit_case {

inline const std::filesystem::path dir =
    std::filesystem::path(FAULTHEAT_SOURCE_DIR) / "tests" / "agefit" / "case";

inline void copy_to(const std::filesystem::path& to)
{
    for (const char* f : {"param2.in", "vhist2.in", "Denflex.in"})
        std::filesystem::copy_file(dir / f, to / f,
                                   std::filesystem::copy_options::overwrite_existing);
}

}  // namespace agefit_case
