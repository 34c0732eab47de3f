// In-place radix-2 complex FFT.
#pragma once

namespace heatramp {

// samples[1..2*n_complex] (element 0 unused): complex sample c has its real
// part at 2c-1 and its imaginary part at 2c.  n_complex must be a power of two
// (not checked).  direction +1: output n+1 = sum_k input(k+1) exp(+2 pi i k n / N);
// direction -1: exp(-2 pi i k n / N).  No normalisation: forward then inverse
// gives the input times n_complex.
// Frequency layout: sample 1 is frequency 0, samples 2..N/2 are 1..N/2-1,
// sample N/2+1 the Nyquist frequency, samples N/2+2..N are -(N/2-1)..-1.
void fft_in_place(float* samples, int n_complex, int direction);

}  // namespace heatramp
