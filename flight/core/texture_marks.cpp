/*
 * Gives every texture mark a do-nothing handler until the table is repointed.
 */
#include "flight/core/texture_marks.h"

namespace flight {

TextureMarks texture_marks = {[] {}, [](int, int) {}, [] {}, [] {}, [] {}};

}  // namespace flight
