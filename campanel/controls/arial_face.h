// The face of the texts the controls draw at fixed pixel places (plot labels, pie chart
// legend, timing diagram): those places were worked out for "Arial". Where Arial itself is
// missing, a face with its metrics takes its place: Liberation Sans (Debian's
// fonts-liberation2) or Arimo, which have its advance widths, ascent and descent. A wider or
// taller face makes the labels run into each other, so the first use of a face without these
// metrics is written to the module log, once per process.
#pragma once

#include <QFont>

namespace wek::campanel::controls {

// "Arial" at `pixel_size` (the height of its em) and `weight`, or a face with its metrics.
QFont ArialFace(int pixel_size, QFont::Weight weight = QFont::Normal);

// Whether `font` is drawn in Arial or in a face with Arial's metrics on this machine.
bool HasArialMetrics(const QFont& font);

// Writes to the module log that `font` is drawn in a face without Arial's metrics, naming
// that face; false (and nothing written) when it has them.
bool ReportFaceWithoutArialMetrics(const QFont& font);

}  // namespace wek::campanel::controls
