#include "vornsupt/VornExecuteProgram.h"
