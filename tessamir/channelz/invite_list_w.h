// The open share invites of a chat space as one painted column of cards: each card holds its code
// (wrapped, two lines at most, then "…" and the whole code as its tooltip) with a copy button
// beside it, and three facts side by side. One widget painting only the cards in view keeps a chat
// space with hundreds of invites as quick to open as one with a few. A button answers a click; the
// keyboard walks the cards' buttons with Tab and Shift+Tab and copies with Space or Enter.
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "tessamir/widgetz/painted_items_w.h"

namespace tzm {

class InviteListW : public PaintedItemsW {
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
  int focusedCard() const { return focusedItem().value_or(-1); }

  // Items are the cards' copy buttons.
  int itemCount() const override { return static_cast<int>(_invites.size()); }
  // The card whose copy button holds `pos`; -1 when none does.
  int itemAt(QPoint pos) const override;
  QRect itemRect(int index) const override { return copyButtonRect(index); }
  void activateItem(int index) override;
  QString itemName(int) const override { return copyText(); }
  QString itemToolTip(int) const override { return copyText(); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  QRect itemScrollRect(int index) const override { return cardRect(index); }
  void paintEvent(QPaintEvent* event) override;
  // A cut code shows whole in a tooltip over it.
  bool event(QEvent* event) override;

 private:
  struct Fonts;
  // A card's parts, relative to its top left corner.
  struct CardGeometry {
    QRect code;
    // The code as shown: two lines at most, broken anywhere, the second ending in "…" when cut.
    QStringList codeLines;
    bool codeElided = false;
    std::array<QRect, 3> factLabels;
    std::array<QRect, 3> factValues;
    int height = 0;
  };

  // Lays the cards out for `width` unless that is the width laid out last.
  void layOut(int width) const;
  CardGeometry cardGeometry(int index, int width) const;
  static QString copyText() { return QStringLiteral("Copy to clipboard"); }
  void paintCard(QPainter& painter, int index) const;

  QList<Invite> _invites;
  QIcon _copyIcon;
  std::function<void(const QString&)> _copy;
  std::shared_ptr<const Fonts> _fonts;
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
