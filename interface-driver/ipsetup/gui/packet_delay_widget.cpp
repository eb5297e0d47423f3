/*
 * Keeps an adapter's packet delay entry, its stored setting and its estimate field in step. The
 * constructor reads the stored delay and builds the label and entry. It then shows the first
 * estimate. Each text change is brought into range by readCheckedValue, written back to the
 * settings, re-estimated and announced through packetDelayChanged. The estimate is computed from
 * the widget's own camera list, the entry and the sync box, and it is coloured by judgeLoad
 * against the limits that setLinkSpeed sets.
 */
#include "packet_delay_widget.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>

namespace wek::ipsetup {

// Example with a validator of 0..180 and a fallback of 0: empty text becomes "0" and "250" becomes
// "180". Without a validator the range is 0..0xFFFFFFFF.
std::uint32_t readCheckedValue(QLineEdit* edit, std::uint32_t fallback) {
  const auto* validator = qobject_cast<const QIntValidator*>(edit->validator());
  const qlonglong bottom = validator ? validator->bottom() : 0;
  const qlonglong top = validator ? validator->top() : 0xFFFFFFFF;
  if (edit->text().isEmpty()) edit->setText(QString::number(fallback));
  const qlonglong v = edit->text().toLongLong();
  if (v > top) edit->setText(QString::number(fallback != 0 ? fallback : top));
  if (v < bottom) edit->setText(QString::number(fallback != 0 ? fallback : bottom));
  return edit->text().toUInt();
}

PacketDelayWidget::PacketDelayWidget(const DriverSettings& settings, const QString& adapterKey,
                                     std::vector<DeviceInfo> cameras, QCheckBox* syncBox, QLineEdit* estimateEdit,
                                     QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      key_(adapterKey.toStdString()),
      edit_(new QLineEdit(this)),
      cameras_(std::move(cameras)),
      syncBox_(syncBox),
      estimate_(estimateEdit) {
  // The setting holds 100 times the shown delay: a stored 3000 shows as 30, and 3050 also shows as
  // 30 because the division truncates.
  const std::int32_t stored = settings_.readInt(key_, kKeyPacketDelay, kDefaultPacketDelay);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(tr("Packet Delay: "), this));
  layout->addWidget(edit_);
  layout->addStretch(1);
  edit_->setObjectName("packet_delay_edit");
  edit_->setText(QString::number(stored / 100));
  edit_->setAlignment(Qt::AlignRight);
  edit_->setValidator(new QIntValidator(0, kMaxPacketDelay, edit_));
  edit_->setFixedWidth(edit_->fontMetrics().horizontalAdvance("000000"));
  showEstimate(estimateThroughput());
  // Every change is brought into 0..180 (an empty entry is 0) and stored at once, so the
  // estimate shown and the value the driver reads are always the same delay. Qt sends
  // editingFinished only for input its validator accepts, so an entry still in between (empty,
  // or above the range) would otherwise show one delay and leave the file at another.
  connect(edit_, &QLineEdit::textChanged, this, [this] {
    if (checking_) return;  // the corrected text below comes back here
    checking_ = true;
    readCheckedValue(edit_, 0);
    checking_ = false;
    storePacketDelay();
    showEstimate(estimateThroughput());
    emit packetDelayChanged();
  });
  // Return hands focus to the widget and so leaves the entry.
  connect(edit_, &QLineEdit::returnPressed, this, [this] { setFocus(); });
  // The estimate depends on the sync state, so a change of the box re-estimates it.
  if (syncBox_) connect(syncBox_, &QCheckBox::stateChanged, this, [this] { showEstimate(estimateThroughput()); });
  // Runs after the connection, so a stored delay outside the range is corrected here and the
  // corrected value is written back through the handler above.
  readCheckedValue(edit_, 0);
}

// Text that does not parse as an unsigned number counts as 0.
std::uint32_t PacketDelayWidget::packetDelay() const {
  bool ok = false;
  const uint v = edit_->text().toUInt(&ok);
  return ok ? v : 0;
}

double PacketDelayWidget::estimateThroughput() const {
  return ipsetup::estimateThroughput(cameras_, packetDelay(), syncBox_ && syncBox_->isChecked());
}

void PacketDelayWidget::update() { showEstimate(estimateThroughput()); }

void PacketDelayWidget::storePacketDelay() {
  // Writes back the form read at construction, 100 times the entry: an entry of 30 is stored as
  // 3000.
  settings_.writeULong(key_, kKeyPacketDelay, edit_->text().toUInt() * 100);
}

void PacketDelayWidget::showEstimate(double x) {
  if (!estimate_) return;
  const QString text = QString::fromStdString(estimateText(x));
  estimate_->setText(text);
  // The width fits the text plus room for two more digits.
  estimate_->setFixedWidth(estimate_->fontMetrics().horizontalAdvance(text + "00"));
  const LoadLevel level = judgeLoad(x, limits_);
  // Red when the load exceeds the link's limits, yellow when close, otherwise green; the text is
  // set to black so it reads on each colour.
  const QColor base = level == LoadLevel::Exceeded ? Qt::red : level == LoadLevel::Close ? Qt::yellow : Qt::green;
  QPalette palette = estimate_->palette();
  palette.setColor(QPalette::All, QPalette::Base, base);
  palette.setColor(QPalette::All, QPalette::Text, Qt::black);
  estimate_->setPalette(palette);
  estimate_->setToolTip(loadLevelHint(level));
}

}  // namespace wek::ipsetup
