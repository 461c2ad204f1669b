// The reaction popup's full emoji picker: a spinner while the catalogue loads, then a sideways
// scrolling tab bar ("Recent" and the catalogue's categories) over the tab pages, each page's grid
// built the first time its tab is shown.
//
// `_EmojiGrid` draws its cells itself (hundreds of emoji would cost a widget each): square cells
// 6 apart and 6 from the edges, 10 columns from 420 wide, 8 from 360, else 6, each emoji at 22 pt
// in the colour emoji face.
#pragma once

#include <QScrollArea>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "tessamir/widget_chatz/message_reaction_menu.h"

class QLabel;
class QStackedWidget;
class QTabBar;

namespace tzm {

using EmojiChosen = std::function<void(const QString& emoji)>;

class _EmojiGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGap = 6;
  static constexpr double kEmojiPoints = 22;
  static constexpr int kSplashRadius = 20;

  _EmojiGrid(QStringList emojis, QString emptyText, EmojiChosen chosen,
             QWidget* parent = nullptr);

  static int columnsFor(int width);
  const QStringList& emojis() const { return _emojis; }
  QScrollArea* scrollArea() const { return _scroll; }
  // The cell of emoji `index` in the scrolled content's coordinates.
  QRect cellRect(int index) const;
  // The cell under `pos` in the content, or -1.
  int cellAt(QPoint pos) const;
  QWidget* cells() const { return _cells; }
  QLabel* emptyLabel() const { return _empty; }

 private:
  friend class EmojiCellsW;
  int columns() const;
  double cellSize() const;

  QStringList _emojis;
  EmojiChosen _chosen;
  QScrollArea* _scroll = nullptr;
  QWidget* _cells = nullptr;
  QLabel* _empty = nullptr;
};

class _EmojiPickerBody : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTabGap = 6;
  static inline const QString kRecentTitle = QStringLiteral("Recent");
  static inline const QString kNoRecent = QStringLiteral("No recent emojis");
  static inline const QString kNoEmojis = QStringLiteral("No emojis");

  _EmojiPickerBody(OneShot<EmojiCatalogResult> catalog, QStringList recent, EmojiChosen chosen,
                   QWidget* parent = nullptr);

  bool isLoading() const { return _tabs == nullptr; }
  QTabBar* tabBar() const { return _tabs; }
  // The page of tab `index`, built on demand.
  _EmojiGrid* page(int index);
  // Pages built so far.
  int builtPages() const;

 private:
  void showCatalog(const EmojiCatalogResult& result);
  void showTab(int index);

  QStringList _recent;
  EmojiChosen _chosen;
  std::optional<EmojiCatalog> _catalog;
  QWidget* _spinner = nullptr;
  QTabBar* _tabs = nullptr;
  QStackedWidget* _pages = nullptr;
};

}  // namespace tzm
