#include "vornsupt/VornCommandLine.h"
