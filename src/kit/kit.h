// The image-primitive kit: every family of operations.
#pragma once

#include "kit/kit_arith.h"
#include "kit/kit_color.h"
#include "kit/kit_compare.h"
#include "kit/kit_convert.h"
#include "kit/kit_copy.h"
#include "kit/kit_cpu.h"
#include "kit/kit_filter.h"
#include "kit/kit_math.h"
#include "kit/kit_memory.h"
#include "kit/kit_stats.h"
#include "kit/kit_threshold.h"
#include "kit/kit_types.h"
#include "kit/kit_window.h"
