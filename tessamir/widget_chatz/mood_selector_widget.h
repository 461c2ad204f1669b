// The mood selector: under the title "Select one to start the day", a grid of twelve mood
// buttons (emoji over label), four across; a tap hands the mood on and then closes.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

#include "tessamir/widget_chatz/mood_label_strings.h"

namespace tzm {

class MoodSelectorWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumns = 4;
  static constexpr int kSpacing = 12;
  static constexpr int kPadding = 8;
  static constexpr double kCellAspect = 0.9;  // width / height

  using Chosen = std::function<void(const QString& label, const QString& emoji)>;

  MoodSelectorWidget(const MoodLabelStrings& labels, Chosen onChosen, std::function<void()> onClose,
                     QWidget* parent = nullptr);

  const QString& titleText() const { return _titleText; }
  const QList<std::pair<QString, QString>>& moods() const { return _moods; }
  // The cell buttons, in mood order.
  QList<QWidget*> cells() const { return _cells; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {360, heightForWidth(360)}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int titleHeight() const;
  QSize cellSize(int width) const;

  QString _titleText = QStringLiteral("Select one to start the day");
  QList<std::pair<QString, QString>> _moods;
  QList<QWidget*> _cells;
};

}  // namespace tzm
