// The app bar of the main pages: 56 high, the title centred, the actions at the right and, when
// the page's route can be popped, a back button 80 in from the left in a 136 wide leading area.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "tessamir/widgetz/kit_icons.h"

class QToolButton;

namespace tzm {

class DesktopAwareAppBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 56;
  static constexpr int kBackInset = 80;
  static constexpr int kBackLeadingWidth = 136;
  static constexpr int kDefaultLeadingWidth = 56;

  DesktopAwareAppBar(QWidget* title, QList<QWidget*> actions, QWidget* parent = nullptr);

  // An action: the glyph in the app bar's icon colour (followed across theme changes).
  static QToolButton* actionButton(MaterialGlyph glyph, const QString& tip);
  static QIcon actionIcon(MaterialGlyph glyph);

  QWidget* backButton() const;
  int leadingWidth() const;
  // Re-reads whether the page's route can be popped (also done whenever the bar is shown and
  // whenever its navigator's history changes).
  void refreshLeading();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool routeCanPop() const;
  void placeChildren();
  // The title in the app bar's title colour, or the theme's text colour where that does not read
  // on the bar.
  void inkForeground();

  QPointer<QWidget> _title;
  QList<QPointer<QWidget>> _actions;
  QWidget* _back;
};

}  // namespace tzm
