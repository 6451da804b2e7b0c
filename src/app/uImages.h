#pragma once
// The small pictures of the parameter grid and the device list, from the
// program's SVG resources. Indexes are the ones the grid and the list store in
// their rows and items.

#include <QPixmap>

// Parameter grid, 24x24 by default:
//   0 the device row, 1 the selected-devices header, 4 and 5 the export marks
//   (not chosen, chosen), 6 the editor cell clicked last, 7 the set-all button.
// Any other index gives a null pixmap.
QPixmap GridImage(int AiIndex, int AiSize = 24);

// Device list, 32x32 by default:
//   0 not selected, 1 selected, 4 did not answer the reachability test,
//   5 the last set order failed or timed out, 6 the address needs a note
//   (shared with another module, or outside every local subnet).
QPixmap DevListImage(int AiIndex, int AiSize = 32);
