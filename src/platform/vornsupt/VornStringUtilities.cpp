#include "vornsupt/VornStringUtilities.h"
