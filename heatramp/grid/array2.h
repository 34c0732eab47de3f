// Small 2-D arrays indexed (column, row) over declared index ranges.
//
// Storage is contiguous along the column index, so a grid row is one run of
// memory: row(j) gives a pointer to element (i0, j).  Each row starts on a
// 64-byte cache line (rows are padded to whole lines), so threads writing
// different columns of the same rows share a line only where their columns
// meet inside one.  Index checks are on in Debug builds (MODEL_BOUNDS_CHECK).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace heatramp {

constexpr std::size_t cache_line = 64;

// Allocates on cache-line boundaries.
template <class T>
struct LineAllocator {
    using value_type = T;
    LineAllocator() = default;
    template <class U>
    LineAllocator(const LineAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(cache_line)));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(cache_line)); }
    friend bool operator==(const LineAllocator&, const LineAllocator&) { return true; }
};

template <class T>
class Array2 {
public:
    Array2() = default;
    Array2(int i0, int i1, int j0, int j1, T init = T{}) { allocate(i0, i1, j0, j1, init); }

    // Declares the index ranges i0..i1 (columns) and j0..j1 (rows) and fills with init.
    void allocate(int i0, int i1, int j0, int j1, T init = T{})
    {
        i0_ = i0;
        j0_ = j0;
        ni_ = i1 - i0 + 1;
        nj_ = j1 - j0 + 1;
        constexpr std::size_t per_line =
            sizeof(T) < cache_line && cache_line % sizeof(T) == 0 ? cache_line / sizeof(T) : 1;
        stride_ = (static_cast<std::size_t>(ni_) + per_line - 1) / per_line * per_line;
        data_.assign(stride_ * static_cast<std::size_t>(nj_), init);
    }
    void fill(T v) { data_.assign(data_.size(), v); }

    T& operator()(int i, int j) { return data_[index(i, j)]; }
    const T& operator()(int i, int j) const { return data_[index(i, j)]; }

    // Pointer to element (i0, j); p[i - i0()] is element (i, j).
    T* row(int j) { return &data_[index(i0_, j)]; }
    const T* row(int j) const { return &data_[index(i0_, j)]; }

    int i0() const { return i0_; }
    int i1() const { return i0_ + ni_ - 1; }
    int j0() const { return j0_; }
    int j1() const { return j0_ + nj_ - 1; }
    bool empty() const { return data_.empty(); }

private:
    std::size_t index(int i, int j) const
    {
#ifdef MODEL_BOUNDS_CHECK
        if (i < i0_ || i >= i0_ + ni_ || j < j0_ || j >= j0_ + nj_) {
            std::fprintf(stderr, "index (%d, %d) outside (%d..%d, %d..%d)\n", i, j, i0_,
                         i0_ + ni_ - 1, j0_, j0_ + nj_ - 1);
            std::abort();
        }
#endif
        return static_cast<std::size_t>(j - j0_) * stride_ + static_cast<std::size_t>(i - i0_);
    }

    std::vector<T, LineAllocator<T>> data_;
    int i0_ = 0, j0_ = 0, ni_ = 0, nj_ = 0;
    std::size_t stride_ = 0;  // elements from one row to the next
};

// A field of two components (1 = horizontal/column, 2 = vertical/row) per node,
// each component stored as its own Array2.
template <class T>
class Array2Pair {
public:
    void allocate(int i0, int i1, int j0, int j1, T init = T{})
    {
        c_[0].allocate(i0, i1, j0, j1, init);
        c_[1].allocate(i0, i1, j0, j1, init);
    }
    T& operator()(int k, int i, int j) { return comp(k)(i, j); }
    const T& operator()(int k, int i, int j) const { return comp(k)(i, j); }
    Array2<T>& comp(int k) { return c_[check(k)]; }
    const Array2<T>& comp(int k) const { return c_[check(k)]; }

private:
    static int check(int k)
    {
#ifdef MODEL_BOUNDS_CHECK
        if (k < 1 || k > 2) {
            std::fprintf(stderr, "component %d outside 1..2\n", k);
            std::abort();
        }
#endif
        return k - 1;
    }
    Array2<T> c_[2];
};

}  // namespace heatramp
