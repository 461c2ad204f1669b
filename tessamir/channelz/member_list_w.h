// The members of a chat space as one painted column: a person glyph, the display name (wrapped)
// and, when asked, the uuid below it; the own entry first and in bold. Painting only the rows in
// view keeps a chat space of thousands of members as quick to open as a small one.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <vector>

namespace tzm {

class MemberListW : public QWidget {
  Q_OBJECT

 public:
  struct Member {
    QString name;
    QString uuid;
    bool self = false;
  };

  MemberListW(QList<Member> members, bool showUuids, QWidget* parent = nullptr);

  const QList<Member>& members() const { return _members; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Row tops for `width`, plus the bottom edge last; kept for the width asked last.
  const std::vector<int>& rowTops(int width) const;

  QList<Member> _members;
  bool _showUuids;
  // Each name's width on one line, measured once: only names wider than the column wrap.
  mutable std::vector<int> _advances;
  mutable int _laidOutWidth = -1;
  mutable std::vector<int> _tops;
};

}  // namespace tzm
