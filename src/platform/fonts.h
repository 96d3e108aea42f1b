// The monospaced font of the status table and the include-file editor.
//
// On Windows these boxes use Consolas 10: 7 pixels a column, so that the status table's
// widest row (79 columns) fits the table box of the job monitor at its opening size
// (600 by 450 pixels; the box shows 556 pixels of text). Consolas is not here, and the
// font Tk puts in its place (8 or 9 pixels a column at size 10) makes every row wrap,
// which breaks the box-drawn table apart. In its place: DejaVu Sans Mono (Debian's
// fonts-dejavu-core, installed by scripts/setup), which draws the table's box-drawing
// characters at the width of the other columns, at 12 pixels: 7 pixels a column, the
// largest size at which the rows fit. The size is given in pixels, not points, so that
// the fit does not depend on the display's resolution: the window's size is in pixels.
// Meiryo, the font of the captions, stays as it is: Tk finds the Japanese font that
// setup installs in its place.
#pragma once

namespace platform_fonts {

#ifdef _WIN32
inline constexpr const char* kMonospace = "Consolas 10";
#else
inline constexpr const char* kMonospace = "{DejaVu Sans Mono} -12";
#endif

}  // namespace platform_fonts
