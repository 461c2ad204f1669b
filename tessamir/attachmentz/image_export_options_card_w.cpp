/*
 * Builds the options card and keeps its controls in step with four values given by the host: mode,
 * strip, resize and whether a HEIC/HEIF image is chosen. A person's change goes out through a
 * handler and leaves the card's own values alone; they change when the host calls setValues. The
 * setters end in _refresh, which derives the control states, warnings, subtitle and visibility
 * from the fields. While it does so, _updating keeps the controls' signals from being reported as
 * new choices. Colours are applied apart from this, at construction and on each theme change.
 */
#include "tessamir/attachmentz/image_export_options_card_w.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

constexpr int kRadius = 12;
// This and the next value are opacities that paintEvent puts on theme colours, so the card tints
// what lies behind it.
constexpr double kSurfaceTint = 0.35;
constexpr double kOutlineAlpha = 0.20;

// A small information icon and the text, in the error colour.
QWidget* warningRow(const QString& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  // The object names set in this function matter beyond styling: _refresh and _applyColors find
  // the icon and the text of a row by them. The icon stays without a picture until _applyColors
  // tints one.
  row->setObjectName(QStringLiteral("export-warning"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->setSpacing(6);
  auto* icon = new QLabel(row);
  icon->setObjectName(QStringLiteral("warning-icon"));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* label = KitLabels::plain(text, row);
  label->setObjectName(QStringLiteral("warning-text"));
  label->setFont(KitLabels::pixelFont(11));
  layout->addWidget(label, 1);
  return row;
}

}  // namespace

ImageExportOptionsCardW::ImageExportOptionsCardW(MediaImageExportMode mode, bool stripMetadata,
                                                 MediaImageResizeOption resize,
                                                 MediaExportOptionCallbacks handlers,
                                                 bool collapsible, bool heicHeif, QWidget* parent)
    : QWidget(parent),
      _modeValue(mode),
      _stripValue(stripMetadata),
      _resizeValue(resize),
      _heicHeif(heicHeif),
      _collapsible(collapsible),
      _handlers(std::move(handlers)) {
  setObjectName(QStringLiteral("image-export-options"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(6);

  // _header, _subtitle and _chevron exist only in this branch and stay null otherwise, so later
  // code has to test _collapsible or the pointer before using them. _title is created in both
  // branches.
  if (_collapsible) {
    _header = new QToolButton(this);
    _header->setObjectName(QStringLiteral("export-options-row"));
    _header->setAutoRaise(true);
    _header->setCursor(Qt::PointingHandCursor);
    _header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(4, 4, 4, 4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    _title = KitLabels::plain(QStringLiteral("Image Export Options"), _header);
    _title->setFont(KitLabels::pixelFont(14, true));
    // The labels lie on top of the button and would take the mouse events themselves; with this
    // attribute a click on the text or the chevron reaches the button and toggles the row.
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    _subtitle = KitLabels::plain(QString(), _header);
    _subtitle->setObjectName(QStringLiteral("export-summary"));
    _subtitle->setFont(KitLabels::pixelFont(12));
    _subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    _chevron = new QLabel(_header);
    _chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_chevron);
    // The button has no text or icon of its own to give it height, so the room for the two lines
    // of labels is set here.
    _header->setMinimumHeight(44);
    connect(_header, &QToolButton::clicked, this, [this] { setExpanded(!_expanded); });
    layout->addWidget(_header);
  } else {
    _title = KitLabels::plain(QStringLiteral("Image Export Options"), this);
    _title->setFont(KitLabels::pixelFont(14, true));
    layout->addWidget(_title);
  }

  _body = new QWidget(this);
  auto* body = new QVBoxLayout(_body);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(4);
  _modeLabel = KitLabels::plain(QStringLiteral("Heic/Heif Export Mode"), _body);
  _modeLabel->setFont(KitLabels::pixelFont(12));
  body->addWidget(_modeLabel);
  _mode = new QComboBox(_body);
  _mode->setObjectName(QStringLiteral("export-mode"));
  // The order has to follow the enum's numbers, because _refresh selects an entry by using the
  // enum value as the index: originalOnly is 2 and must be the third entry.
  for (auto m : {MediaImageExportMode::compatibleJpgOnly,
                 MediaImageExportMode::hybridOriginalPlusJpg, MediaImageExportMode::originalOnly}) {
    _mode->addItem(mediaImageExportModeLabel(m), static_cast<int>(m));
  }
  body->addWidget(_mode);
  auto* resizeLabel = KitLabels::plain(QStringLiteral("Resize before send/export"), _body);
  resizeLabel->setFont(KitLabels::pixelFont(12));
  body->addWidget(resizeLabel);
  _resize = new QComboBox(_body);
  _resize->setObjectName(QStringLiteral("resize-option"));
  // The same rule as for the modes: original is entry 0 and fit720 is entry 4, matching the
  // indexes that _refresh uses.
  for (auto o : {MediaImageResizeOption::original, MediaImageResizeOption::fit2048,
                 MediaImageResizeOption::fit1280, MediaImageResizeOption::fit1024,
                 MediaImageResizeOption::fit720}) {
    _resize->addItem(mediaImageResizeOptionLabel(o), static_cast<int>(o));
  }
  body->addWidget(_resize);
  _strip = new QCheckBox(QStringLiteral("Strip metadata"), _body);
  _strip->setObjectName(QStringLiteral("strip-metadata"));
  body->addWidget(_strip);
  _heicWarning = warningRow(kHeicWarning, _body);
  body->addWidget(_heicWarning);
  // Starts without text, since the names are not known yet; _refresh fills it in and shows or
  // hides the row.
  _unchangedWarning = warningRow(QString(), _body);
  body->addWidget(_unchangedWarning);
  layout->addWidget(_body);

  // QComboBox emits activated for a person's choice, even when the same entry is picked again, and
  // not for setCurrentIndex.
  connect(_mode, &QComboBox::activated, this, [this](int index) {
    const QVariant value = _mode->itemData(index);
    // An index without an entry yields an invalid QVariant, which would otherwise convert to 0 and
    // pass for the first mode. An unset handler is skipped because calling an empty std::function
    // throws.
    if (_updating || !value.isValid() || !_handlers.onImageExportModeChanged) return;
    _handlers.onImageExportModeChanged(static_cast<MediaImageExportMode>(value.toInt()));
  });
  connect(_resize, &QComboBox::activated, this, [this](int index) {
    const QVariant value = _resize->itemData(index);
    if (_updating || !value.isValid() || !_handlers.onImageResizeOptionChanged) return;
    _handlers.onImageResizeOptionChanged(static_cast<MediaImageResizeOption>(value.toInt()));
  });
  // Unlike activated, toggled is also emitted when code calls setChecked. Without the _updating
  // test, a value set by the host would come back to it as a change and be stored again.
  connect(_strip, &QCheckBox::toggled, this, [this](bool on) {
    if (_updating || !_handlers.onStripMetadataChanged) return;
    _handlers.onStripMetadataChanged(on);
  });

  // Colours are set from the theme: a new theme sets them again.
  connect(&CurrentTheme::instance(), &CurrentTheme::changed, this, [this] {
    // Both calls are needed: _applyColors covers the texts and warning icons, while the chevron
    // gets its tinted picture in _refresh.
    _applyColors();
    _refresh();
  });
  _applyColors();
  _refresh();
}

void ImageExportOptionsCardW::setValues(MediaImageExportMode mode, bool stripMetadata,
                                        MediaImageResizeOption resize, bool heicHeif) {
  _modeValue = mode;
  _stripValue = stripMetadata;
  _resizeValue = resize;
  _heicHeif = heicHeif;
  // One refresh after all four assignments, so the controls never show a mixture of old and new
  // values. No handler is called from here.
  _refresh();
}

void ImageExportOptionsCardW::setUnchangedNames(QStringList names) {
  _unchanged = std::move(names);
  _refresh();
}

QString ImageExportOptionsCardW::summary() const {
  if (!_collapsible) return {};
  // With a HEIC/HEIF image chosen the mode stands in the subtitle, and strip and resize are left
  // out: originalOnly with strip and fit2048 reads "Original only".
  return _heicHeif ? mediaImageExportModeLabel(_modeValue)
                   : stripResizeSummary(_stripValue, _resizeValue);
}

QStringList ImageExportOptionsCardW::warnings() const {
  QStringList shown;
  if (_heicHeif) shown.append(kHeicWarning);
  // Names alone do not cause this warning. With strip off and the original size nothing is asked
  // of the pictures, so the list stays empty even for "a.gif"; either option on its own is enough
  // to show it.
  if ((_stripValue || _resizeValue != MediaImageResizeOption::original) && !_unchanged.isEmpty()) {
    shown.append(kUnchangedWarning + _unchanged.join(QStringLiteral(", ")));
  }
  return shown;
}

void ImageExportOptionsCardW::setExpanded(bool expanded) {
  // Without an expandable row the body stays visible, and _expanded keeps its initial false.
  if (!_collapsible) return;
  _expanded = expanded;
  _refresh();
}

void ImageExportOptionsCardW::_refresh() {
  // Raised around the three setters below, and lowered before anything else is touched, so that
  // the signal handlers ignore what they emit.
  _updating = true;
  _mode->setCurrentIndex(static_cast<int>(_modeValue));
  _resize->setCurrentIndex(static_cast<int>(_resizeValue));
  _strip->setChecked(_stripValue);
  _updating = false;
  // The label is hidden together with its list; otherwise a heading would stand over nothing.
  _modeLabel->setVisible(_heicHeif);
  _mode->setVisible(_heicHeif);
  const QStringList shown = warnings();
  _heicWarning->setVisible(shown.contains(kHeicWarning));
  // filter keeps the entries that contain the fixed opening text, so the one with the names is
  // found whatever its position. When there is none, value(0) gives an empty string instead of
  // reading past the end.
  const QStringList unchanged = shown.filter(kUnchangedWarning);
  _unchangedWarning->findChild<QLabel*>(QStringLiteral("warning-text"))
      ->setText(unchanged.value(0));
  _unchangedWarning->setVisible(!unchanged.isEmpty());
  if (_collapsible) {
    _subtitle->setText(summary());
    _chevron->setPixmap(
        KitIcons::tinted(_expanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore, 22,
                         KitTheme::color(ColorRole::onSurfaceVariant)));
    // Touched only for a collapsible card; in the other form the body is never hidden.
    _body->setVisible(_expanded);
  }
  // Showing or hiding rows changes the size the card asks for, so the layout around it is told to
  // measure again.
  updateGeometry();
}

void ImageExportOptionsCardW::_applyColors() {
  const QColor error = KitTheme::color(ColorRole::error);
  for (QWidget* row : {_heicWarning, _unchangedWarning}) {
    auto* text = row->findChild<QLabel*>(QStringLiteral("warning-text"));
    QPalette palette = text->palette();
    // Changes one role in a copy of the label's palette, so its other colours stay as they were.
    palette.setColor(QPalette::WindowText, error);
    text->setPalette(palette);
    row->findChild<QLabel*>(QStringLiteral("warning-icon"))
        ->setPixmap(KitIcons::tinted(MaterialGlyph::infoOutline, 14, error));
  }
  // Inside the expandable row the button's style would colour them: set their own.
  _title->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                            .arg(cssRgba(KitTheme::color(ColorRole::onSurface))));
  // Null when the card is not collapsible.
  if (_subtitle) {
    _subtitle->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                 .arg(cssRgba(KitTheme::color(ColorRole::onSurfaceVariant))));
  }
}

void ImageExportOptionsCardW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TzmTheme& theme = KitTheme::current();
  QColor fill = theme.color(ColorRole::surfaceContainerHighest);
  fill.setAlphaF(kSurfaceTint);
  QColor outline = theme.color(ColorRole::outline);
  outline.setAlphaF(kOutlineAlpha);
  QPainterPath path;
  // A pen 1 wide is centred on the path, so the path is drawn in by half a pixel on each side. For
  // a card 200 wide it runs from 0.5 to 199.5, and the outline covers 0 to 1 and 199 to 200
  // without being cut off at the edge.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  painter.fillPath(path, fill);
  painter.setPen(QPen(outline, 1));
  painter.drawPath(path);
}

}  // namespace tzm
