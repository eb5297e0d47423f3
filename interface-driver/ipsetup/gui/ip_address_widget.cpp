/*
 * Builds the four-octet address entry, the focus-out mask check and the progress dialog used by
 * the camera network dialog. Each octet is a QLineEdit with its own range validator and a
 * textChanged hook that calls readCheckedValue with that octet's fallback; address() packs the
 * four into network byte order. installMaskFilters puts one SubnetMaskFilter on each octet of a
 * mask entry. ProgressBarDialog advances its bar one step per timer tick until finish is called,
 * then fills it and accepts half a second later.
 */
#include "ip_address_widget.h"

#include <arpa/inet.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QVBoxLayout>

#include "gui/packet_delay_widget.h"

namespace wek::ipsetup {
namespace {

const char kMaskTitle[] = "UDP/IP: Invalid subnet mask";
const char kMaskText[] =
    "You entered an invalid subnet mask. The subnet mask has to be contiguous. Please enter a valid mask.";
// What an emptied octet becomes.
constexpr std::uint32_t kOctetDefaults[4] = {192, 168, 144, 200};

// Used for the dot separators and the label: text that looks read only and takes no input or
// focus.
QLineEdit* frameless(const QString& text, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setReadOnly(true);
  edit->setEnabled(false);
  edit->setFrame(false);
  setReadOnlyLook(edit);
  return edit;
}

}  // namespace

IpAddressWidget::IpAddressWidget(const QString& label, std::uint32_t address, QWidget* parent) : QWidget(parent) {
  // value(i) yields an empty string for a missing part, so a short split leaves an octet blank
  // instead of failing.
  const QStringList parts = QString::fromStdString(dottedAddress(address)).split('.');
  auto* row = new QWidget(this);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      QLineEdit* separator = frameless(" .", row);
      separator->setFixedWidth(5);
      rowLayout->addWidget(separator);
    }
    auto* octet = new QLineEdit(parts.value(i), row);
    // The last octet accepts 0..254, the others 0..255; the validator is a child of its edit.
    octet->setValidator(new QIntValidator(0, i == 3 ? 254 : 255, octet));
    octet->setFixedWidth(octet->fontMetrics().horizontalAdvance("0000"));
    const std::uint32_t fallback = kOctetDefaults[i];
    // The connection lives in the octet's context and ends when the octet is destroyed.
    connect(octet, &QLineEdit::textChanged, octet, [octet, fallback] { readCheckedValue(octet, fallback); });
    octets_[std::size_t(i)] = octet;
    rowLayout->addWidget(octet);
  }
  label_ = frameless(label, this);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(row);
}

QString IpAddressWidget::addressText() const {
  QStringList parts;
  // toUInt drops leading zeros and gives 0 for empty text, so "010" and "" appear as 10 and 0.
  for (const QLineEdit* octet : octets_) parts << QString::number(octet->text().toUInt());
  return parts.join('.');
}

std::uint32_t IpAddressWidget::address() const {
  // Each octet is held to 0..255 by its validator and its range check.
  std::uint32_t host = 0;
  // Example: 192, 168, 1, 10 pack to 0xC0A8010A in host order before htonl.
  for (const QLineEdit* octet : octets_) host = (host << 8) | (octet->text().toUInt() & 0xFF);
  return htonl(host);
}

void IpAddressWidget::setOctetToolTips(const QString& text) {
  for (QLineEdit* octet : octets_) octet->setToolTip(text);
}

void IpAddressWidget::setLabelToolTip(const QString& text) { label_->setToolTip(text); }

void IpAddressWidget::makeReadOnly() {
  for (QLineEdit* octet : octets_) {
    octet->setReadOnly(true);
    octet->setEnabled(false);
    octet->setFrame(false);
    setReadOnlyLook(octet);
  }
}

bool SubnetMaskFilter::eventFilter(QObject* watched, QEvent* event) {
  auto* octet = qobject_cast<QLineEdit*>(watched);
  if (event->type() != QEvent::FocusOut || !octet) return false;
  readCheckedValue(octet, default_.toUInt());
  const std::uint32_t v = octet->text().toUInt();
  // ~v keeps v's 0 bits; 0u - v keeps v's lowest 1 bit and, above it, v's bits inverted, so their
  // low-byte overlap is any 0 bit lying above a 1 bit. Example: 240 gives 0x0F & 0x10 = 0,
  // accepted; 244 gives 0x0B & 0x0C = 0x08, refused; 0 and 255 pass. Each octet is judged alone.
  if ((~v & 0xFFu & (0u - v)) != 0) {
    QMessageBox box(QMessageBox::Warning, tr(kMaskTitle), kMaskText, QMessageBox::NoButton, octet);
    box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.exec();
    octet->setText(default_);
  }
  // Returning false lets the focus change reach the octet as usual.
  return false;
}

void installMaskFilters(IpAddressWidget* mask) {
  // The filters are children of the mask widget and are deleted with it.
  for (int i = 0; i < 4; ++i) mask->octet(i)->installEventFilter(new SubnetMaskFilter(i < 3 ? "255" : "0", mask));
}

ProgressBarDialog::ProgressBarDialog(const DeviceInfo& device, QWidget* parent)
    : QDialog(parent), bar_(new QProgressBar(this)), timer_(new QTimer(bar_)) {
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(tr("Camera network properties"));
  auto* label = new QLabel(
      tr("Set IP Address of ") + QString::fromStdString(cameraTypeName(device.type, device.subtype)) + " ...", this);
  // 1000 steps, so each tick stands for a thousandth of the expected time.
  bar_->setRange(0, 1000);
  bar_->setValue(0);
  connect(timer_, &QTimer::timeout, this, &ProgressBarDialog::advanceProgressBar);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(bar_);
}

// Example: 5000 ms gives a 5 ms tick; below 2000 ms the tick is 1 ms.
void ProgressBarDialog::startProgress(int expectedMs) { timer_->start(std::max(expectedMs / 1000, 1)); }

void ProgressBarDialog::advanceProgressBar() {
  if (finished_) {
    // Guards against a tick arriving after closing began, which would schedule a second accept.
    if (closing_) return;
    closing_ = true;
    timer_->stop();
    bar_->setValue(bar_->maximum());
    // The full bar stays in view a moment; the GUI thread goes on meanwhile.
    QTimer::singleShot(500, this, &QDialog::accept);
  } else if (bar_->value() < bar_->maximum()) {
    bar_->setValue(bar_->value() + 1);
  }
}

// Escape and the window's close button do not end it: the change is under way.
void ProgressBarDialog::reject() {}

}  // namespace wek::ipsetup
