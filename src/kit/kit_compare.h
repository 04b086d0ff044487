#pragma once

#include "kit/kit_types.h"
