// Bevelled frames, filled panels, the message area and the progress bar.
#pragma once

namespace pagerid {

class framebuffer;

void item(framebuffer& g, int x1, int y1, int x2, int y2);        // raised grey panel
void item1(framebuffer& g, int x1, int y1, int x2, int y2);       // sunken grey panel
void itemm(framebuffer& g, int x1, int y1, int x2, int y2);       // grey panel, double frame
void kuan(framebuffer& g, int x1, int y1, int x2, int y2);        // double frame, no fill
void kuan1(framebuffer& g, int x1, int y1, int x2, int y2);       // two-pixel frame, no fill
void item_black(framebuffer& g, int x1, int y1, int x2, int y2);  // solid blue box
void mesgbar(framebuffer& g);                                     // message area in colour 0
void percent(framebuffer& g, int x, int y);                       // one progress square
void percent1(framebuffer& g, int x, int y, int m);               // progress start block
// The progress bar's square after word j of a whole-memory pass: one after
// every fourth word, at x = 50, 74, ..., 410.
void progress_square(framebuffer& g, int j);

}  // namespace pagerid
