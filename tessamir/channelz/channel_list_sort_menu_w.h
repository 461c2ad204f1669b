// The home list's sort button: a menu headed "Sort By" (bold, disabled) with one entry per sort
// option, the chosen one checked and the others behind a blank of the check's width. The page
// moves the mark with setChosen().
#pragma once

#include <QToolButton>
#include <functional>

#include "tessamir/bloc/sort_option.h"

class QMenu;

namespace tzm {

class ChannelListSortMenuW final : public QToolButton {
  Q_OBJECT

 public:
  using Chosen = std::function<void(SortOption)>;

  ChannelListSortMenuW(SortOption chosen, Chosen onChosen, QWidget* parent = nullptr);

  void setChosen(SortOption chosen);
  QMenu* sortMenu() const { return _menu; }

 private:
  void fill();
  void mark();

  SortOption _chosen;
  Chosen _onChosen;
  QMenu* _menu;
};

}  // namespace tzm
