// The block matching of one CNLBase::proc call: the search of every window of
// the grid and the schedule that runs it on the thread team (bands of window
// rows as the tasks of one team loop), calling the filter's newWork,
// TFdoABlock and freeWork as nl_base.h describes.
#pragma once

#include "enhance/nl_base.h"

// Runs the search over count (1..3) guide planes of one size. The caller has
// checked the guides and the geometry and filled the energy images. Throws the
// first band's failure (in band order) once every band has released its work.
void searchBlocks(CNLBase& filter, GIMG<float>** guides, int count);
