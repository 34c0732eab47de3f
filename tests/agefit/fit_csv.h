// Reading agefit's CSV tables in the tests: rows of fields, columns by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace fit_csv {

// The records of a CR LF table as maps from the header's names to the fields.
inline std::vector<std::map<std::string, std::string>> rows(const std::filesystem::path& file)
{
    const auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, ',');) cells.push_back(c);
        if (!line.empty() && line.back() == ',') cells.emplace_back();
        return cells;
    };
    const std::vector<std::string> lines = testing_support::crlf_lines(file);
    std::vector<std::map<std::string, std::string>> out;
    if (lines.empty()) return out;
    const std::vector<std::string> head = split(lines[0]);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> cells = split(lines[k]);
        EXPECT_EQ(cells.size(), head.size()) << file << " line " << k + 1;
        std::map<std::string, std::string> r;
        for (std::size_t c = 0; c < head.size() && c < cells.size(); ++c) r[head[c]] = cells[c];
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace fit_csv
