#include "vornsupt/VornPathUtilities.h"
