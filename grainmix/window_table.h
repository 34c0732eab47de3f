// The footwall window of a heatramp run as grainmix holds it: for every node
// (column i, window row k) the age at which its rock reached the surface and
// its cooling age.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

namespace grainmix {

class WindowTable {
public:
    static constexpr int columns = 1002;  // i = 0 ... 1001
    static constexpr int rows = 376;      // k = 0 ... 375
    static constexpr int max_values = 1000;  // values read from one table line

    WindowTable()
        : stime_(static_cast<std::size_t>(columns) * rows, 0.0f),
          agematx_(static_cast<std::size_t>(columns) * rows, 0.0f)
    {
    }

    // Surfacing age (Ma) of the rock that started at node (i, j1 + k).
    float& stime(int i, int k) { return stime_[at(i, k)]; }
    float stime(int i, int k) const { return stime_[at(i, k)]; }
    // Cooling age (Ma) of the same rock.
    float& agematx(int i, int k) { return agematx_[at(i, k)]; }
    float agematx(int i, int k) const { return agematx_[at(i, k)]; }
    // Window row k, columns 0 ... 1001, contiguous.
    float* stime_row(int k) { return &stime_[at(0, k)]; }
    float* agematx_row(int k) { return &agematx_[at(0, k)]; }

private:
    static std::size_t at(int i, int k)
    {
#ifdef MODEL_BOUNDS_CHECK
        assert(i >= 0 && i < columns && k >= 0 && k < rows);
#endif
        return static_cast<std::size_t>(k) * columns + static_cast<std::size_t>(i);
    }
    std::vector<float> stime_;
    std::vector<float> agematx_;
};

} // namespace grainmix
