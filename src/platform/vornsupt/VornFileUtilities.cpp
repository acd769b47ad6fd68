#include "vornsupt/VornFileUtilities.h"
