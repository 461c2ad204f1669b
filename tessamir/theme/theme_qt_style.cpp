#include "tessamir/theme/theme_qt_style.h"

namespace tzm {
namespace {

using R = ColorRole;

// Material's disabled state: content at 38 %, containers at 12 % of on-surface.
constexpr double kDisabledContentOpacity = 0.38;
constexpr double kDisabledContainerOpacity = 0.12;

QColor buttonTextOf(const TzmTheme& theme) {
  return theme.buttonColor ? theme.color(R::onPrimary) : theme.color(R::primary);
}

}  // namespace

QColor buttonColorOf(const TzmTheme& theme) {
  return theme.buttonColor.value_or(theme.color(R::surfaceContainerLow));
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
  return sheet;
}

}  // namespace tzm
