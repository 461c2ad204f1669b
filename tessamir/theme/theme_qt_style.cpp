#include "tessamir/theme/theme_qt_style.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

namespace tzm {
namespace {

using R = ColorRole;

// Material's disabled containers: 12 % of on-surface.
constexpr double kDisabledContainerOpacity = 0.12;

double relativeLuminance(const QColor& c) {
  const auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// A style sheet draws a combo's or spin box's arrow only from an image file (its border trick
// draws a bar): a triangle in `color`, pointing down or up, written once per colour for the run.
QString arrowImage(const QColor& color, bool up) {
  // Removed with the process's statics: every run (and every test) left its folder behind.
  static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tzm-arrows"));
  static QHash<QString, QString> written;
  const QString name = QStringLiteral("%1-%2.png")
                           .arg(up ? "up" : "down")
                           .arg(color.rgba(), 8, 16, QLatin1Char('0'));
  if (auto found = written.constFind(name); found != written.cend()) return *found;
  // Drawn at twice the size it is shown: sharp on scaled screens.
  constexpr int kWidth = 20, kHeight = 12;
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPolygon(up ? QPolygonF{{0, kHeight}, {kWidth, kHeight}, {kWidth / 2.0, 0}}
                         : QPolygonF{{0, 0}, {kWidth, 0}, {kWidth / 2.0, kHeight}});
  painter.end();
  const QString path = folder.filePath(name);
  // Without a file the sheet names none and the arrow is missing, never a wrong colour.
  if (!folder.isValid() || !image.save(path)) return {};
  written.insert(name, path);
  return path;
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor firstReadableOn(const QColor& background, double needed,
                       std::initializer_list<QColor> inks) {
  QColor best;
  double bestRatio = 0;
  for (const QColor& ink : inks) {
    const double ratio = contrastRatio(alphaBlend(ink, background), background);
    if (ratio >= needed) return ink;
    if (ratio > bestRatio) {
      bestRatio = ratio;
      best = ink;
    }
  }
  return best;
}

QColor controlInkOn(const TzmTheme& theme, const QColor& preferred, const QColor& background) {
  return firstReadableOn(background, kControlContrast,
                         {preferred, theme.color(R::onSurfaceVariant), theme.color(R::onSurface),
                          theme.color(R::inverseOnSurface)});
}

QColor fieldIconInkOf(const TzmTheme& theme) {
  return controlInkOn(theme, theme.color(R::onSurfaceVariant),
                      theme.color(R::surfaceContainerHighest));
}

QColor textInkOn(const TzmTheme& theme, const QColor& preferred, const QColor& background) {
  // The surface's own text first; the inverse pair for a fill darker (or lighter) than the
  // theme's surfaces, such as a filled button or a coloured app bar.
  // Black or white last: on a mid-tone fill (cyberpunk's light primary) no role may reach 4.5:1.
  return firstReadableOn(background, kTextContrast,
                         {preferred, theme.color(R::onSurface), theme.color(R::onPrimaryContainer),
                          theme.color(R::inverseOnSurface), theme.color(R::surface),
                          QColor(Qt::black), QColor(Qt::white)});
}

QColor mutedTextOf(const TzmTheme& theme) {
  const QColor muted = theme.color(R::onSurfaceVariant);
  for (const QColor& under : {theme.color(R::surface), theme.scaffoldBackgroundColor}) {
    if (contrastRatio(alphaBlend(muted, under), under) < kTextContrast) {
      return theme.color(R::onSurface);
    }
  }
  return muted;
}

QColor buttonTextOf(const TzmTheme& theme) {
  return textInkOn(theme, theme.color(R::onPrimary), buttonColorOf(theme));
}

QColor buttonColorOf(const TzmTheme& theme) {
  // A theme without a button colour of its own fills buttons with its primary: the low surface
  // container it would take otherwise does not show on the surface ("Save" read as plain text).
  // A button colour no on-colour reads on (a mid teal) gives way to Material's tonal button.
  const QColor fill = theme.buttonColor.value_or(theme.color(R::primary));
  const QColor ink = textInkOn(theme, theme.color(R::onPrimary), fill);
  return contrastRatio(alphaBlend(ink, fill), fill) >= kTextContrast
             ? fill
             : theme.color(R::primaryContainer);
}

QString cssRgba(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

QColor pressedButtonColor(const TzmTheme& theme) {
  return alphaBlend(theme.highlightColor, buttonColorOf(theme));
}

QPalette paletteFor(const TzmTheme& theme) {
  const auto role = [&theme](ColorRole r) { return theme.color(r); };
  QPalette p;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, theme.scaffoldBackgroundColor);
    p.setColor(group, QPalette::WindowText, role(R::onSurface));
    p.setColor(group, QPalette::Base, role(R::surface));
    p.setColor(group, QPalette::AlternateBase, role(R::surfaceContainerLow));
    p.setColor(group, QPalette::Text, role(R::onSurface));
    p.setColor(group, QPalette::PlaceholderText, role(R::onSurfaceVariant));
    p.setColor(group, QPalette::Button, buttonColorOf(theme));
    p.setColor(group, QPalette::ButtonText, buttonTextOf(theme));
    p.setColor(group, QPalette::BrightText, role(R::error));
    p.setColor(group, QPalette::Highlight, role(R::primary));
    p.setColor(group, QPalette::HighlightedText, role(R::onPrimary));
    p.setColor(group, QPalette::ToolTipBase, role(R::inverseSurface));
    p.setColor(group, QPalette::ToolTipText, role(R::inverseOnSurface));
    p.setColor(group, QPalette::Link, role(R::primary));
    p.setColor(group, QPalette::LinkVisited, role(R::tertiary));
    p.setColor(group, QPalette::Light, role(R::surfaceBright));
    p.setColor(group, QPalette::Midlight, role(R::surfaceContainerHigh));
    p.setColor(group, QPalette::Mid, role(R::outlineVariant));
    p.setColor(group, QPalette::Dark, role(R::outline));
    p.setColor(group, QPalette::Shadow, role(R::shadow));
  }
  const QColor disabledText = withOpacity(role(R::onSurface), kDisabledContentOpacity);
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, r, disabledText);
  }
  p.setColor(QPalette::Disabled, QPalette::Button,
             withOpacity(role(R::onSurface), kDisabledContainerOpacity));
  return p;
}

QString styleSheetFor(const TzmTheme& theme) {
  const auto role = [&theme](ColorRole r) { return cssRgba(theme.color(r)); };
  const QString disabledText =
      cssRgba(withOpacity(theme.color(R::onSurface), kDisabledContentOpacity));
  const QString disabledContainer =
      cssRgba(withOpacity(theme.color(R::onSurface), kDisabledContainerOpacity));
  QString sheet;
  sheet += QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: none;"
               " border-radius: 20px; min-height: 20px; padding: 10px 24px; }\n"
               "QPushButton:pressed { background-color: %3; }\n"
               "QPushButton:disabled { background-color: %4; color: %5; }\n")
               .arg(cssRgba(buttonColorOf(theme)), cssRgba(buttonTextOf(theme)),
                    cssRgba(pressedButtonColor(theme)), disabledContainer, disabledText);
  // A flat button is the secondary action beside a filled one ("Cancel" beside "Save"): outlined,
  // its text in primary where primary reads on the surface.
  sheet += QStringLiteral(
               "QPushButton:flat { background-color: transparent; color: %1;"
               " border: 1px solid %2; }\n"
               "QPushButton:flat:pressed { background-color: %3; }\n"
               "QPushButton:flat:disabled { background-color: transparent; color: %4;"
               " border-color: %5; }\n")
               .arg(cssRgba(textInkOn(theme, theme.color(R::primary), theme.color(R::surface))),
                    role(R::outline), cssRgba(theme.highlightColor), disabledText,
                    disabledContainer);
  sheet += QStringLiteral(
               "QLineEdit, QTextEdit, QPlainTextEdit { background-color: %1; color: %2;"
               " border: none; border-bottom: 1px solid %3; padding: 8px;"
               " selection-background-color: %4; selection-color: %5; }\n"
               "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus {"
               " border-bottom: 2px solid %4; }\n"
               "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { color: %6; }\n")
               .arg(role(R::surfaceContainerHighest), role(R::onSurface), role(R::onSurfaceVariant),
                    role(R::primary), role(R::onPrimary), disabledText);
  sheet += QStringLiteral(
               "QAbstractItemView { background-color: %1; color: %2; border: none; }\n"
               "QAbstractItemView::item:selected { background-color: %3; color: %4; }\n"
               "QAbstractItemView::item:pressed { background-color: %5; }\n")
               .arg(role(R::surface), role(R::onSurface), role(R::secondaryContainer),
                    role(R::onSecondaryContainer),
                    cssRgba(alphaBlend(theme.highlightColor, theme.color(R::surface))));
  sheet += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; }\n")
               .arg(role(R::inverseSurface), role(R::inverseOnSurface));
  // Scrollbars: a rounded thumb in outline over no track, no step arrows.
  sheet += QStringLiteral(
               "QScrollBar { background: transparent; border: none; margin: 0; }\n"
               "QScrollBar:vertical { width: 10px; }\n"
               "QScrollBar:horizontal { height: 10px; }\n"
               "QScrollBar::handle { background-color: %1; border-radius: 3px; margin: 2px; }\n"
               "QScrollBar::handle:vertical { min-height: 32px; }\n"
               "QScrollBar::handle:horizontal { min-width: 32px; }\n"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background-color: %2; }\n"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none;"
               " background: none; }\n"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
               .arg(cssRgba(controlInkOn(theme, theme.color(R::outline), theme.color(R::surface))),
                    role(R::onSurfaceVariant));
  const QColor arrowInk = fieldIconInkOf(theme);
  const QColor arrowDisabled = withOpacity(theme.color(R::onSurface), kDisabledContentOpacity);
  // Combo boxes and spin boxes are filled fields like the text inputs; the list a combo opens
  // is a menu surface. A combo's height follows its entries (two-line entries fit).
  sheet += QStringLiteral(
               "QComboBox, QAbstractSpinBox { background-color: %1; color: %2; border: none;"
               " border-bottom: 1px solid %3; border-radius: 0; padding: 6px 8px;"
               " selection-background-color: %4; selection-color: %5; }\n"
               "QComboBox:focus, QAbstractSpinBox:focus { border-bottom: 2px solid %4; }\n"
               "QComboBox:disabled, QAbstractSpinBox:disabled { color: %6; }\n"
               "QComboBox::drop-down { border: none; width: 28px; }\n"
               "QComboBox::down-arrow, QAbstractSpinBox::down-arrow { image: url(%11);"
               " width: 10px; height: 6px; }\n"
               "QComboBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:disabled {"
               " image: url(%12); }\n"
               "QAbstractSpinBox::up-arrow { image: url(%13); width: 10px; height: 6px; }\n"
               "QAbstractSpinBox::up-arrow:disabled { image: url(%14); }\n"
               "QComboBox QAbstractItemView { background-color: %7; color: %2;"
               " border: 1px solid %8; selection-background-color: %9;"
               " selection-color: %10; outline: none; }\n"
               "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { border: none;"
               " width: 20px; background: transparent; }\n")
               .arg(role(R::surfaceContainerHighest), role(R::onSurface), role(R::onSurfaceVariant),
                    role(R::primary), role(R::onPrimary), disabledText, role(R::surfaceContainer),
                    role(R::outlineVariant), role(R::secondaryContainer))
               .arg(role(R::onSecondaryContainer), arrowImage(arrowInk, false),
                    arrowImage(arrowDisabled, false), arrowImage(arrowInk, true),
                    arrowImage(arrowDisabled, true));
  // Check boxes and radio buttons: their text here, their indicators drawn by the theme's style.
  sheet += QStringLiteral(
               "QCheckBox, QRadioButton { color: %1; spacing: 8px; background: transparent; }\n"
               "QCheckBox:disabled, QRadioButton:disabled { color: %2; }\n")
               .arg(role(R::onSurface), disabledText);
  // Sliders: the active part and the thumb in primary, the rest of the track in outline.
  sheet += QStringLiteral(
               "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n"
               "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }\n"
               "QSlider::handle:horizontal { background: %2; width: 16px; margin: -6px 0;"
               " border-radius: 8px; }\n"
               "QSlider::handle:horizontal:disabled, QSlider::sub-page:horizontal:disabled {"
               " background: %3; }\n")
               .arg(role(R::outline), role(R::primary), disabledText);
  // Icon buttons keep their own look; the scroll arrows of tab bars are drawn in the text role.
  sheet += QStringLiteral(
               "QTabBar QToolButton { background-color: %1; color: %2; border: none; }\n"
               "QTabBar QToolButton:disabled { color: %3; }\n")
               .arg(role(R::surfaceContainerHigh), role(R::onSurface), disabledText);
  return sheet;
}

}  // namespace tzm
