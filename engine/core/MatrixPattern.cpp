/*
 * Restarts a matrix pattern, keeping its rectangle and colour lists; clones keep the shared image.
 */
#include "MatrixPattern.h"

namespace zuvaro::dmx {

void MatrixPattern::Reset(int type) {
    matrix_type = type;
    dir = 0;
    size = 0;
    speed_preview = 1;
    start_color = -1;
    image.reset();
    work_list.clear();
    drop_rows.clear();
    drop_cols.clear();
}

}  // namespace zuvaro::dmx
