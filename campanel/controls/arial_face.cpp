/*
 * Builds the font for text the controls place at fixed pixels: Arial first, then its
 * metric-compatible faces as fallbacks. On its first call in the process, ArialFace passes its
 * font to ReportFaceWithoutArialMetrics. That function logs one line only when the family Qt
 * resolved is none of the listed faces.
 */
#include "arial_face.h"

#include <QFontInfo>
#include <QStringList>
#include <mutex>

#include "api/dialog_log.h"

namespace wek::campanel::controls {
namespace {

// Arial and the faces made to its metrics, in the order they are asked for.
const QStringList& metric_faces() {
  static const QStringList faces = {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arimo")};
  return faces;
}

}  // namespace

QFont ArialFace(int pixel_size, QFont::Weight weight) {
  QFont font(metric_faces().front());
  font.setFamilies(metric_faces());
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_size);
  font.setWeight(weight);
  static std::once_flag reported;
  // The check runs once per process, for the first call's size and weight; later calls never
  // report.
  std::call_once(reported, [&font] { ReportFaceWithoutArialMetrics(font); });
  return font;
}

bool HasArialMetrics(const QFont& font) {
  // QFontInfo gives the family actually matched on this machine, not the one asked for.
  return metric_faces().contains(QFontInfo(font).family(), Qt::CaseInsensitive);
}

bool ReportFaceWithoutArialMetrics(const QFont& font) {
  if (HasArialMetrics(font)) return false;
  const QByteArray line = "Font \"Arial\" and faces with its metrics (Liberation Sans, Arimo) missing: labels drawn in \"" +
                          QFontInfo(font).family().toUtf8() + "\" may run into each other\r\n";
  dialog_log(line.constData());
  return true;
}

}  // namespace wek::campanel::controls
