// Row widths for the kit's row loops: single samples, odd counts and every
// remainder around the vector widths of both code paths (4..32 lanes), so that
// each operation runs its scalar tail alone, its vector body alone and both.
#pragma once

#include <vector>

namespace kelvo_test {

inline const std::vector<int> kTestWidths = {1,  2,  3,  5,  7,  8,  9,  15,  16,  17,
                                             31, 33, 47, 63, 64, 65, 97, 100, 130, 257};

}  // namespace kelvo_test
