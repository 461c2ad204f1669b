// The open share invites of a chat space as one painted column of cards: each card holds its code
// (wrapped, two lines at most) with a copy button beside it, and three facts side by side. One
// widget painting only the cards in view keeps a chat space with hundreds of invites as quick to
// open as one with a few. A button answers a click; the keyboard walks the cards' buttons with
// Tab and Shift+Tab and copies with Space or Enter.
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tzm {

class InviteListW : public QWidget {
  Q_OBJECT

 public:
  struct Fact {
    QString label;
    QString value;
  };
  struct Invite {
    QString code;
    std::array<Fact, 3> facts;
  };

  // `copy` runs with the code of the card whose button was used; every button shows `copyIcon`.
  InviteListW(QList<Invite> invites, const QIcon& copyIcon,
              std::function<void(const QString& code)> copy, QWidget* parent = nullptr);

  const QList<Invite>& invites() const { return _invites; }
  // Where card `index` and its copy button lie, for the current width.
  QRect cardRect(int index) const;
  QRect copyButtonRect(int index) const;
  // The card whose button the keyboard is on; -1 when the list has no focus.
  int focusedCard() const { return hasFocus() ? _focused : -1; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Fonts;
  // A card's parts, relative to its top left corner.
  struct CardGeometry {
    QRect code;
    std::array<QRect, 3> factLabels;
    std::array<QRect, 3> factValues;
    int height = 0;
  };

  // Lays the cards out for `width` unless that is the width laid out last.
  void layOut(int width) const;
  CardGeometry cardGeometry(int index, int width) const;
  // The card whose copy button holds `pos`; -1 when none does.
  int buttonAt(QPoint pos) const;
  void setHovered(int index);
  void updateButton(int index);
  void showFocused();
  void copy(int index) const;
  void paintCard(QPainter& painter, int index) const;

  QList<Invite> _invites;
  QIcon _copyIcon;
  std::function<void(const QString&)> _copy;
  std::shared_ptr<const Fonts> _fonts;
  int _hovered = -1;
  int _pressed = -1;
  int _focused = 0;
  // Each text's one-line width, measured once: only texts wider than their column wrap.
  mutable std::vector<std::array<int, 4>> _advances;
  struct Layout {
    // Card tops, then the bottom edge of the last card.
    std::vector<int> tops;
    std::vector<CardGeometry> cards;
  };
  mutable QHash<int, Layout> _layouts;
  mutable const Layout* _layout = nullptr;
  mutable int _laidOutWidth = -1;
};

}  // namespace tzm
