// The code-path helpers now live with the rest of the test support.
#pragma once

#include "support/code_path.h"
