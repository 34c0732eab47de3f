// In-place radix-2 complex FFT.
#pragma once

namespace heatramp {

// samples[1..2*n_complex] (element 0 unused): real and imaginary parts
// interleaved.  direction +1: exp(+2 pi i k n / N); -1: exp(-...).  No normalisation.
void FOUR1(float* samples, int n_complex, int direction);

} // namespace heatramp
