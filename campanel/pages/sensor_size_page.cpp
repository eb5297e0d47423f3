/*
 * Builds the page from a static control template, places the four ROI edits and slider buttons
 * over placeholder controls, and sends every edit, spin, slider, binning, format and mouse-drag
 * input through SensorSizeModel, which holds the ROI and its rules. The ROI moves in two
 * directions: update_roi_from_edits reads the edits into the model and stores it in the record,
 * while update_roi_to_edits writes the model's ROI back into the edits. Because setText emits
 * textChanged, which re-enters on_edge_changed synchronously, the flags m_bRefreshing,
 * writing_edits_ and from_spin_ and the counter rule_depth_ decide whether a rule runs.
 * OnInitDialog records area_ before its first RefreshFromRecord, and paintEvent draws roi_pix_
 * inside area_.
 */
#include "sensor_size_page.h"
#include "pages/description_fields.h"

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>

#include "controls/balloon_help.h"
#include "controls/button_icons.h"
#include "controls/control_messages.h"
#include "controls/leading_integer.h"
#include "controls/m2_button.h"
#include "controls/m_edit1.h"
#include "controls/theme_helper.h"
#include "window/integer_edit.h"
#include "window/spin_button.h"

namespace wek::campanel::pages {
namespace {


// Ids of the spin and slider-button placeholder controls for each edge; they are used only within
// this file.
constexpr int kSpinTop = 1037, kSliderTop = 1038, kSpinBottom = 1039, kSliderBottom = 1040,
              kSpinLeft = 1041, kSliderLeft = 1042, kSpinRight = 1043, kSliderRight = 1044;
// Page template and control id passed to the host's FindPageControl to place the ADC-operation
// balloon.
constexpr int kSensorMiscTemplate = 148;
constexpr int kSensorMiscAnchor = 1055;
// Limits how deeply on_edge_changed can nest, since push_texts re-enters it through textChanged.
constexpr int kMaxRuleDepth = 4;  // rules pushing texts that run rules: they settle within two

// Each entry gives id, type, text, x, y, width, height and optional flags. The edit and
// slider-button entries are pictures that OnInitDialog replaces, and kArea is hidden because only
// its geometry is used.
constexpr win::ControlTemplate kControls[] = {
    {1171, ControlType::group_box, "Binning", 6, 1, 73, 60},
    {1173, ControlType::text, "horizontal", 9, 22, 38, 8},
    {1174, ControlType::text, "vertikal", 9, 39, 38, 8},
    {COptionsDlgSensorSize::kBinHorz, ControlType::combo_box, nullptr, 47, 20, 27, 12},
    {COptionsDlgSensorSize::kBinVert, ControlType::combo_box, nullptr, 47, 37, 27, 12},
    {1175, ControlType::group_box, "Sensor format", 6, 62, 73, 51},
    {COptionsDlgSensorSize::kStandard, ControlType::radio_button, "standard", 14, 74, 50, 8, win::kGroup},
    {COptionsDlgSensorSize::kExtended, ControlType::radio_button, "extended", 14, 92, 50, 8},
    {COptionsDlgSensorSize::kStandardSize, ControlType::text, "(4000x2600)", 26, 83, 48, 8},
    {COptionsDlgSensorSize::kExtendedSize, ControlType::text, "(4032x2688)", 26, 100, 48, 8},
    {1172, ControlType::group_box, "Region of interest", 84, 1, 176, 112},
    {COptionsDlgSensorSize::kArea, ControlType::text, "Static", 89, 15, 120, 80, win::kHidden},
    {COptionsDlgSensorSize::kEditTop, ControlType::picture, nullptr, 212, 14, 26, 12},
    {kSpinTop, ControlType::spin, nullptr, 238, 14, 9, 12},
    {kSliderTop, ControlType::picture, nullptr, 247, 14, 10, 12},
    {COptionsDlgSensorSize::kEditBottom, ControlType::picture, nullptr, 212, 83, 26, 12},
    {kSpinBottom, ControlType::spin, nullptr, 238, 83, 9, 12},
    {kSliderBottom, ControlType::picture, nullptr, 247, 83, 10, 12},
    {COptionsDlgSensorSize::kEditLeft, ControlType::picture, nullptr, 89, 97, 26, 12},
    {kSpinLeft, ControlType::spin, nullptr, 115, 97, 12, 12, win::kHorizontal},
    {kSliderLeft, ControlType::picture, nullptr, 128, 97, 10, 12},
    {COptionsDlgSensorSize::kEditRight, ControlType::picture, nullptr, 165, 97, 26, 12},
    {kSpinRight, ControlType::spin, nullptr, 191, 97, 12, 12, win::kHorizontal},
    {kSliderRight, ControlType::picture, nullptr, 204, 97, 10, 12},
    {COptionsDlgSensorSize::kFullRoi, ControlType::push_button, "Set to max", 215, 98, 43, 11},
    {COptionsDlgSensorSize::kRoiSize, ControlType::text, "4096x2048", 212, 31, 42, 8},
};
// The page template: id 147, no title, 265 by 116, with the controls above.
constexpr win::DialogTemplate kTemplate{147, nullptr, 265, 116, kControls};

// Per edge, in Edge order: edit, spin, slider button.
constexpr int kEditIds[4] = {COptionsDlgSensorSize::kEditLeft, COptionsDlgSensorSize::kEditRight,
                             COptionsDlgSensorSize::kEditTop, COptionsDlgSensorSize::kEditBottom};
// Same Edge order as kEditIds, so index i selects the edit, spin and slider of one edge.
constexpr int kSpinIds[4] = {kSpinLeft, kSpinRight, kSpinTop, kSpinBottom};
constexpr int kSliderIds[4] = {kSliderLeft, kSliderRight, kSliderTop, kSliderBottom};
// Focus-loss messages, in Edge order.
constexpr win::UINT kDoneMessages[4] = {0x800C, 0x800D, 0x800A, 0x800B};

// The controls that edit the ROI.
constexpr int kRoiControls[] = {1024, 1030, 1034, 1036, 1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1049, 1050};

// Pairs left with right and top with bottom; the final return only runs for a value outside the
// four enumerators.
Edge opposite(Edge e) {
  switch (e) {
    case Edge::left: return Edge::right;
    case Edge::right: return Edge::left;
    case Edge::top: return Edge::bottom;
    case Edge::bottom: return Edge::top;
  }
  return e;
}

// Left and right move along x; top and bottom move along y.
bool horizontal(Edge e) { return e == Edge::left || e == Edge::right; }

// For example, size_text(4000, 2600) gives "4000x2600".
QString size_text(int w, int h) { return QString::asprintf("%dx%d", w, h); }

}  // namespace

COptionsDlgSensorSize::COptionsDlgSensorSize(PageHost* host) : COptionsDlgChildBase(host) {}

const win::DialogTemplate& COptionsDlgSensorSize::GetTemplate() const { return kTemplate; }

// For each edge, places the edit, its focus-loss message, integer-only input, a text-change hook
// and its slider button, then links the spin. Then it disables the extended format when the record
// cannot use it, takes area_, and fills everything from the record.
void COptionsDlgSensorSize::OnInitDialog() {
  for (int i = 0; i < 4; ++i) {
    const Edge e = static_cast<Edge>(i);
    // TakePlace puts a CMEdit1 where the placeholder picture with this id was.
    auto* edit = TakePlace(kEditIds[i], new controls::CMEdit1(this));
    // When focus leaves, kDoneMessages[i] arrives in on_message, which reruns the edge's rule with
    // from_spin_ set.
    edit->SetKillFocusMessage(kDoneMessages[i]);
    win::accept_integer_input(edit, false);
    const auto id = static_cast<std::uint16_t>(kEditIds[i]);
    // Turns every text change, typed or set by push_texts, into WM_COMMAND/EN_CHANGE, so all
    // changes reach on_edge_changed through on_message.
    connect(edit, &QLineEdit::textChanged, this,
            [this, id] { on_message(win::WM_COMMAND, win::MAKEWPARAM(id, win::EN_CHANGE), 0); });
    edits_[i] = edit;
    slider_buttons_[i] = PlaceSliderButton(kSliderIds[i], edit);
    // If the control is not a SpinButton, the edge gets no buddy and no range.
    if (auto* spin = dynamic_cast<win::SpinButton*>(win::find_control(this, kSpinIds[i]))) {
      spin->set_buddy(edit);
      if (horizontal(e)) {
        // Left and right count up from 0, so the right arrow raises the value.
        spin->set_range(0, 4095);
      } else {
        spin->set_range(4095, 0);  // the up arrow moves the edge up
      }
    }
  }
  const std::uint16_t sensor_type = tq5::rec_get<std::uint16_t>(*m_pRecord, desc::sensorTypeFlags);
  // For either of these two sensor type values, or when the record has no extended width or
  // height, the record is forced to format 0 and the extended radio button and its size label are
  // disabled.
  if (sensor_type == 0x1010 || sensor_type == 0x1011 ||
      tq5::rec_get<std::uint16_t>(*m_pRecord, desc::maxWidthExt) == 0 ||
      tq5::rec_get<std::uint16_t>(*m_pRecord, desc::maxHeightExt) == 0) {
    tq5::rec_set<std::uint16_t>(*m_pRecord, rec::sensorFormat, 0);
    for (int id : {kExtended, kExtendedSize}) {
      if (QWidget* w = win::find_control(this, id)) w->setEnabled(false);
    }
  }
  // If the placeholder is missing, area_ stays empty and paintEvent draws no area.
  if (QWidget* a = win::find_control(this, kArea)) area_ = a->geometry();
  RefreshFromRecord();
}

// While m_bRefreshing is set, on_edge_changed runs no rules and no region change is reported, so
// filling the controls does not echo back into the record.
void COptionsDlgSensorSize::RefreshFromRecord() {
  m_bRefreshing = true;
  model_.refresh(*m_pRecord);
  for (bool h : {true, false}) {
    auto* combo = win::find_control_as<QComboBox>(this, h ? kBinHorz : kBinVert);
    if (combo == nullptr) continue;
    // The binning lists are filled only before the page is initialized. Later refreshes only
    // select an item, and findData returns -1 if the model's binning is not in the list, which
    // leaves nothing selected.
    if (!m_bInitialized) {
      combo->clear();
      for (int v : model_.binning_list(h)) combo->addItem(QString::number(v), v);
    }
    combo->setCurrentIndex(combo->findData(model_.binning(h)));
  }
  // The label changes to "alternative" when the model says so; no branch here changes it back.
  if (auto* ext = win::find_control_as<QRadioButton>(this, kExtended); ext != nullptr && model_.extended_reads_alternative()) {
    ext->setText("alternative");
  }
  // Index 0 is the standard format and index 1 the extended one.
  for (int index : {0, 1}) {
    const QSize s = model_.format_size(index);
    if (auto* label = win::find_control_as<QLabel>(this, index == 0 ? kStandardSize : kExtendedSize)) {
      label->setText(size_text(s.width(), s.height()));
    }
  }
  if (auto* radio = win::find_control_as<QRadioButton>(this, model_.format_index() == 1 ? kExtended : kStandard)) {
    radio->setChecked(true);
  }
  if (model_.roi_fixed()) {
    // One pixel larger than the area, because visible() in paintEvent removes one from each size.
    // With an area of 120x80 this rect is 121x81, and the green fill covers exactly 120x80.
    roi_pix_ = QRect(0, 0, area_.width() + 1, area_.height() + 1);
    set_roi_controls_enabled(false);
  } else {
    update_pixels();
  }
  // With m_bRefreshing set, this stores the ROI if it is storable but reports no change.
  update_roi_to_edits();
  update();
  m_bRefreshing = false;
}

void COptionsDlgSensorSize::set_roi_controls_enabled(bool enable) {
  for (int id : kRoiControls) {
    if (QWidget* w = win::find_control(this, id)) w->setEnabled(enable);
  }
}

// ROI controls follow `enable` only while the ROI is not fixed, and the extended format only while
// the model offers it.
void COptionsDlgSensorSize::EnablePage(bool enable) {
  set_roi_controls_enabled(enable && !model_.roi_fixed());
  for (int id : {kBinHorz, kBinVert, kStandard, kStandardSize}) {
    if (QWidget* w = win::find_control(this, id)) w->setEnabled(enable);
  }
  for (int id : {kExtended, kExtendedSize}) {
    if (QWidget* w = win::find_control(this, id)) w->setEnabled(enable && model_.extended_available());
  }
  setEnabled(enable);
  SetEnabledState(enable);
}

// Reacts only to item 1 of the sensor-misc category. The model adapts to the new ADC operation,
// mode 2 shows a balloon, and the ROI is always reset to full.
void COptionsDlgSensorSize::OnOtherPageChanged(int category, int item) {
  if (category != CHANGE_SENSOR_MISC || item != 1) return;
  model_.adc_operation_changed(*m_pRecord);
  if (tq5::rec_get<std::uint16_t>(*m_pRecord, rec::adcOperation) == 2) {
    QWidget* anchor = m_pHost != nullptr ? m_pHost->FindPageControl(kSensorMiscTemplate, kSensorMiscAnchor) : nullptr;
    // The balloon points at the centre of the other page's control if the host finds it, otherwise
    // at the centre of this page.
    const QPoint at = anchor != nullptr ? anchor->mapToGlobal(anchor->rect().center()) : mapToGlobal(rect().center());
    controls::CBalloonHelp::ShowBalloon("ROI info!", "The ROI will be forced to be\r\nsymmetrical in horz. direction.",
                                        at, controls::IDI_INFORMATION, 0x80C0, nullptr, 3500);
  }
  set_full_roi();
}

win::LRESULT COptionsDlgSensorSize::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case win::WM_COMMAND: {
      const int id = win::LOWORD(wparam);
      const std::uint16_t code = win::HIWORD(wparam);
      // Any edit's EN_CHANGE runs that edge's rule; unknown ids run nothing.
      if (code == win::EN_CHANGE) {
        for (int i = 0; i < 4; ++i) {
          if (kEditIds[i] == id) on_edge_changed(static_cast<Edge>(i));
        }
      } else if (code == win::CBN_SELCHANGE && (id == kBinHorz || id == kBinVert)) {
        on_binning(id == kBinHorz);
      } else if (code == win::BN_CLICKED && (id == kStandard || id == kExtended)) {
        on_format();
      } else if (code == win::BN_CLICKED && id == kFullRoi) {
        set_full_roi();
      }
      // Every WM_COMMAND ends here and never reaches the base class.
      return 0;
    }
    case win::WM_NOTIFY: {
      auto* nm = reinterpret_cast<const win::NMUPDOWN*>(lparam);
      // Returning 1 for a spin of this page refuses the spin's own step, because on_spin has
      // already moved the edge.
      if (nm != nullptr && nm->hdr.code == win::UDN_DELTAPOS && on_spin(*nm)) return 1;
      break;
    }
    default:
      break;
  }
  // A focus-loss message runs the edge's rule as if it came from a spin. The previous from_spin_
  // is restored because this can happen inside another handler that has set it.
  for (int i = 0; i < 4; ++i) {
    if (message == kDoneMessages[i]) {
      const bool was = from_spin_;
      from_spin_ = true;
      on_edge_changed(static_cast<Edge>(i));
      from_spin_ = was;
      return 0;
    }
  }
  return COptionsDlgChildBase::on_message(message, wparam, lparam);
}

std::int32_t COptionsDlgSensorSize::edit_value(Edge e) const {
  // The integer at the start of the edit's text, read through controls::leading_integer.
  return controls::leading_integer(edit(e)->text());
}

void COptionsDlgSensorSize::on_edge_changed(Edge e) {
  // No rule runs before initialization, during a refresh, while the page writes edits itself, or
  // when the ROI is fixed.
  if (!m_bInitialized || m_bRefreshing || writing_edits_ || model_.roi_fixed()) return;
  if (rule_depth_ >= kMaxRuleDepth) return;
  ++rule_depth_;
  // The rule gets the edge's value, whether it was typed, whether a spin or another programmatic
  // path set it, and whether a slider popup is open.
  const EdgeOutcome out = model_.edge_rule(e, edit_value(e), edit(e)->WasTyped(), from_spin_, !m_pSliderPopup.isNull());
  if (out.push) {
    // The corrected values are applied on top of the other three edits' current values, so only
    // the edge and, if the rule says so, its opposite change.
    std::array<std::int32_t, 4> texts{};
    for (int i = 0; i < 4; ++i) texts[i] = edit_value(static_cast<Edge>(i));
    texts[static_cast<int>(e)] = out.value;
    if (out.opposite) texts[static_cast<int>(opposite(e))] = *out.opposite;
    show_size_label();
    // Each setText may run nested rules for other edges, bounded by rule_depth_.
    push_texts(texts);
  }
  // Runs after any nested rules, so the model takes the edits as they finally stand.
  update_roi_from_edits();
  --rule_depth_;
}

// Only edits whose text differs are set, so unchanged edges fire no textChanged. Edits are written
// in left, right, top, bottom order, and a nested rule may rewrite a later edit before the loop
// compares it.
void COptionsDlgSensorSize::push_texts(const std::array<std::int32_t, 4>& texts) {
  for (int i = 0; i < 4; ++i) {
    const QString t = QString::number(texts[i]);
    if (edits_[i]->text() != t) edits_[i]->setText(t);
  }
}

bool COptionsDlgSensorSize::on_spin(const win::NMUPDOWN& nm) {
  for (int i = 0; i < 4; ++i) {
    if (nm.hdr.idFrom != static_cast<std::uintptr_t>(kSpinIds[i])) continue;
    // A zero step is not handled here, so the message goes on to the base class.
    if (nm.iDelta == 0) return false;
    // The page moves the edge itself, and the spin's own step of 1 is refused: right after
    // typing, that step would still count as typed, and the grid would then pull the edge
    // back to the grid point behind it, whichever arrow was clicked.
    const Edge e = static_cast<Edge>(i);
    edit(e)->ResetTyped();
    edit(opposite(e))->ResetTyped();
    // spin_target computes the next value from the edit's current value and the spin's delta.
    const QString target = QString::number(model_.spin_target(e, edit_value(e), nm.iDelta));
    from_spin_ = true;
    // Setting equal text would emit no textChanged, so the rule is called directly and the edge
    // still settles.
    if (edit(e)->text() != target) {
      edit(e)->setText(target);
    } else {
      on_edge_changed(e);
    }
    // Reset to false rather than restored, because spin clicks come straight from the message
    // loop.
    from_spin_ = false;
    return true;
  }
  return false;
}

void COptionsDlgSensorSize::show_size_label() {
  const QSize s = model_.shown_size();
  if (auto* label = win::find_control_as<QLabel>(this, kRoiSize)) label->setText(size_text(s.width(), s.height()));
}

// The model scales the ROI to the area's pixel size.
void COptionsDlgSensorSize::update_pixels() { roi_pix_ = model_.roi_pixels(area_.width(), area_.height()); }

void COptionsDlgSensorSize::update_roi_to_edits() {
  // Keeps on_edge_changed out, so writing the model's ROI runs no rules.
  writing_edits_ = true;
  const Roi& r = model_.roi();
  // Roi x0, x1, y0, y1 map onto the edit order left, right, top, bottom.
  push_texts({r.x0, r.x1, r.y0, r.y1});
  writing_edits_ = false;
  show_size_label();
  if (model_.roi_storable()) {
    model_.store_roi(*m_pRecord);
    // No report during a refresh or while a slider popup is open; OnSliderDone reports after the
    // popup closes.
    if (!m_bRefreshing && m_pSliderPopup.isNull()) NotifyChange(CHANGE_SENSOR_SIZE, 4);
  }
}

void COptionsDlgSensorSize::update_roi_from_edits() {
  // set_roi takes left, top, right, bottom, which is not the edits_ order.
  model_.set_roi({edit_value(Edge::left), edit_value(Edge::top), edit_value(Edge::right), edit_value(Edge::bottom)});
  update_pixels();
  update();
  show_size_label();
  // While the user types, the region may be inverted or too large for the record: it goes to
  // the record and the camera only once it is a region again.
  if (!model_.roi_storable()) return;
  model_.store_roi(*m_pRecord);
  if (!m_bRefreshing && m_pSliderPopup.isNull()) NotifyChange(CHANGE_SENSOR_SIZE, 4);
}

void COptionsDlgSensorSize::OnSliderButton(int button_id) {
  for (int i = 0; i < 4; ++i) {
    if (kSliderIds[i] != button_id) continue;
    const Edge e = static_cast<Edge>(i);
    // Loads the current edits into the model first, so the slider range matches what the edits
    // show.
    model_.set_roi({edit_value(Edge::left), edit_value(Edge::top), edit_value(Edge::right), edit_value(Edge::bottom)});
    const std::optional<SliderRange> range = model_.slider_range(e);
    if (!range) return;  // nothing to move in: no popup
    slider_edge_ = e;
    slider_range_ = *range;
    controls::CM2Button* button = slider_buttons_[i];
    QPoint at = QCursor::pos();
    const QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
    // The popup opens at the cursor: below the button for a horizontal edge, or aligned to its
    // left for a vertical one, with a vertical slider for top and bottom.
    if (horizontal(e)) {
      at.setY(b.bottom());
    } else {
      at.setX(b.left());
    }
    OpenSliderPopup(button, at, SensorSizeModel::slider_position(*range, edit_value(e)), !horizontal(e));
    return;
  }
}

// Pushes the slider's value into the edit. Since the popup is open, the rules know it and no
// change is reported until OnSliderDone.
void COptionsDlgSensorSize::OnSliderMoved(int position) {
  const Edge e = slider_edge_;
  const std::int32_t c = model_.slider_value(e, slider_range_, position);
  std::array<std::int32_t, 4> texts{};
  for (int i = 0; i < 4; ++i) texts[i] = edit_value(static_cast<Edge>(i));
  texts[static_cast<int>(e)] = c;
  if (model_.symmetric(horizontal(e))) {
    const Roi& l = model_.limits();
    // With symmetry the opposite edge mirrors the moved one. With l.x1 = 4095 and left at 100,
    // right becomes 3995.
    texts[static_cast<int>(opposite(e))] = (horizontal(e) ? l.x1 : l.y1) - c;
  }
  show_size_label();
  push_texts(texts);
}

void COptionsDlgSensorSize::OnSliderDone() {
  // If the popup was not closed, nothing is stored. Otherwise the popup is gone, so
  // update_roi_from_edits reports the region.
  if (!CloseSliderPopup(slider_buttons_[static_cast<int>(slider_edge_)])) return;
  update_roi_from_edits();
}

void COptionsDlgSensorSize::on_binning(bool h) {
  auto* combo = win::find_control_as<QComboBox>(this, h ? kBinHorz : kBinVert);
  // An index below 0 means nothing is selected.
  if (combo == nullptr || combo->currentIndex() < 0) return;
  // The model takes the current edits before set_binning, so the binning change adjusts the region
  // that is shown.
  model_.set_roi({edit_value(Edge::left), edit_value(Edge::top), edit_value(Edge::right), edit_value(Edge::bottom)});
  model_.set_binning(h, combo->currentData().toInt());
  model_.store_binning(*m_pRecord);
  const Roi& r = model_.roi();
  writing_edits_ = true;
  // The adjusted ROI is written without rules running, then read back and stored.
  push_texts({r.x0, r.x1, r.y0, r.y1});
  writing_edits_ = false;
  update_roi_from_edits();
  const bool was = from_spin_;
  from_spin_ = true;
  // Then both edges of the binned axis go through their rules, as if set by a spin.
  on_edge_changed(h ? Edge::left : Edge::top);
  on_edge_changed(h ? Edge::right : Edge::bottom);
  from_spin_ = was;
  // Item 1 is horizontal binning and item 2 vertical binning.
  NotifyChange(CHANGE_SENSOR_SIZE, h ? 1 : 2);
}

void COptionsDlgSensorSize::on_format() {
  auto* ext = win::find_control_as<QRadioButton>(this, kExtended);
  // Format 1 when the extended radio button exists and is checked, otherwise 0.
  model_.set_format(ext != nullptr && ext->isChecked() ? 1 : 0);
  tq5::rec_set<std::uint16_t>(*m_pRecord, rec::sensorFormat, static_cast<std::uint16_t>(model_.format_index()));
  NotifyChange(CHANGE_SENSOR_SIZE, 3);
  // A new format always resets the ROI to the full sensor, which reports item 4 when the region is
  // storable.
  set_full_roi();
}

void COptionsDlgSensorSize::set_full_roi() {
  model_.full_roi();
  // Sized to fill the whole area after visible() removes one pixel from each size.
  roi_pix_ = QRect(0, 0, area_.width() + 1, area_.height() + 1);
  update_roi_to_edits();
  update();
}

void COptionsDlgSensorSize::mousePressEvent(QMouseEvent* e) {
  // A drag starts only with the left button, a movable ROI, an enabled page and a press inside the
  // area. Any other press goes to the base class.
  if (e->button() != Qt::LeftButton || model_.roi_fixed() || !m_bEnabled || !area_.contains(e->pos())) {
    return COptionsDlgChildBase::mousePressEvent(e);
  }
  // Drag points are relative to the area's top-left corner, as roi_pix_ is.
  const QPoint p = e->pos() - area_.topLeft();
  drag_ = QRect(p, p);
  dragging_ = true;
  // Grabbing the mouse keeps moves and the release coming even outside the area.
  grabMouse();
  update();
}

void COptionsDlgSensorSize::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return COptionsDlgChildBase::mouseMoveEvent(e);
  // The rectangle may be inverted; paintEvent normalizes it before drawing.
  drag_.setBottomRight(e->pos() - area_.topLeft());
  update();
}

void COptionsDlgSensorSize::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_) return COptionsDlgChildBase::mouseReleaseEvent(e);
  drag_.setBottomRight(e->pos() - area_.topLeft());
  dragging_ = false;
  releaseMouse();
  // The model turns the dragged pixels into a sensor ROI; the edits and the record follow from the
  // model.
  model_.drag_released(drag_, area_.width(), area_.height());
  update_pixels();
  update_roi_to_edits();
  update();
}

void COptionsDlgSensorSize::paintEvent(QPaintEvent* e) {
  COptionsDlgChildBase::paintEvent(e);
  if (area_.isEmpty()) return;
  // Drawn off-screen at the area's size, then copied to the page, so nothing spills outside the
  // area.
  QPixmap buffer(area_.size());
  buffer.fill(QColor(146, 173, 226));
  {
    QPainter p(&buffer);
    // A rectangle of no width or height is drawn one pixel wide, inside the area.
    auto visible = [&](QRect r) {
      r = r.normalized();
      if (r.width() <= 1) r.setRight(r.left() + 1);
      if (r.height() <= 1) r.setBottom(r.top() + 1);
      // A one-pixel rectangle widened at the far edge is moved back one pixel so it stays inside.
      if (r.right() > area_.width()) r.translate(-1, 0);
      if (r.bottom() > area_.height()) r.translate(0, -1);
      // Removes one pixel from each size. A 0x0 rect at (5,5) becomes 2x2 above, then 1x1 here.
      return QRect(r.topLeft(), QSize(r.width() - 1, r.height() - 1));
    };
    const QRect roi = visible(roi_pix_);
    if (!dragging_) {
      p.fillRect(roi, QColor(0, 255, 0));
      // Draws a red ring around an ROI too small to see. 5x5 gets a ring; 10x6 does not, since it
      // is at least 8 wide and 4 high.
      if ((roi.width() < 4 || roi.height() < 8) && (roi.width() < 8 || roi.height() < 4)) {
        p.setPen(QPen(QColor(255, 0, 0), 1));
        p.drawEllipse(roi.adjusted(-10, -10, 10, 10));
      }
    } else {
      // While dragging, the stored ROI shows in gray with a gray outline, and the new rectangle in
      // green.
      p.fillRect(roi, QColor(208, 208, 208));
      p.fillRect(visible(drag_), QColor(0, 255, 0));
      p.setPen(QColor(208, 208, 208));
      p.drawRect(roi);
    }
  }
  QPainter p(this);
  p.drawPixmap(area_.topLeft(), buffer);
  const QRect frame = area_.adjusted(-1, -1, 0, 0);
  // A themed app gets a flat one-pixel frame; otherwise a sunken frame drawn with gray, black and
  // white lines.
  if (controls::process_theme_helper().IsAppThemed() != 0) {
    p.setPen(QColor(127, 157, 185));
    p.drawRect(frame);
  } else {
    p.setPen(QColor(128, 128, 128));
    p.drawRect(area_.adjusted(-2, -2, 1, 1));
    p.setPen(Qt::black);
    p.drawLine(frame.topLeft(), frame.topRight());
    p.drawLine(frame.topLeft(), frame.bottomLeft());
    p.setPen(Qt::white);
    p.drawLine(frame.bottomLeft(), frame.bottomRight());
    p.drawLine(frame.topRight(), frame.bottomRight());
  }
}

}  // namespace wek::campanel::pages
