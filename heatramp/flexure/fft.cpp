// In-place radix-2 complex FFT: decimation in time, a bit-reversal reordering
// followed by Danielson-Lanczos butterfly stages.
//
// The data are single precision; the angle and the rotation factor (wr, wi)
// with its increments (wpr, wpi) are double precision, advanced stage by stage
// by the trigonometric recurrence so that each stage calls sin() only three
// times.  Every use of the rotation factor in a butterfly rounds it to float,
// and the two butterfly products are rounded to float before they are added to
// or subtracted from the data.
#include "heatramp/flexure/fft.h"

#include <cmath>
#include <utility>

namespace heatramp {

void fft_in_place(float* samples, int n_complex, int direction)
{
    float* data = samples;  // data[1..n], element 0 unused
    const int n = 2 * n_complex;

    // Bit-reversal reordering of the complex pairs.
    int j = 1;
    for (int i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int m = n / 2;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }

    // Butterfly stages: sub-transforms of mmax/2 complex samples are combined
    // pairwise into sub-transforms of mmax samples.
    int mmax = 2;
    while (n > mmax) {
        const int istep = 2 * mmax;
        const double theta = 6.28318530717959 / static_cast<double>(direction * mmax);
        const double wpr = -2.0 * std::sin(0.5 * theta) * std::sin(0.5 * theta);
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 1; m < mmax; m += 2) {
            const double wr_f = static_cast<float>(wr);
            const double wi_f = static_cast<float>(wi);
            for (int i = m; i <= n; i += istep) {
                const int jj = i + mmax;
                const float tempr = static_cast<float>(wr_f * data[jj] - wi_f * data[jj + 1]);
                const float tempi = static_cast<float>(wr_f * data[jj + 1] + wi_f * data[jj]);
                data[jj] = static_cast<float>(static_cast<double>(data[i]) - tempr);
                data[jj + 1] = static_cast<float>(static_cast<double>(data[i + 1]) - tempi);
                data[i] = static_cast<float>(static_cast<double>(data[i]) + tempr);
                data[i + 1] = static_cast<float>(static_cast<double>(data[i + 1]) + tempi);
            }
            const double wtemp = wr;
            wr = (wr * wpr - wi * wpi) + wr;
            wi = (wi * wpr + wtemp * wpi) + wi;
        }
        mmax = istep;
    }
}

}  // namespace heatramp
