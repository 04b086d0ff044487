// The team loop now lives in the shared image layer.
#pragma once

#include "image/team_loop.h"
