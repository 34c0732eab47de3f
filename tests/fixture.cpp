#include "fixture.h"
// Filled in with the start-up code.
