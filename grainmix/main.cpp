// grainmix: cooling ages at the land surface of a deposition time, and a
// detrital sample drawn from them, after a heatramp run.
#include "grainmix/grainmix_run.h"

int main() { grainmix::run(); }
