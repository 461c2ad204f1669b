// "What's New": the changes of each version, newest first, shown once until "Got it!" records the
// current version. Any other way out (a tap beside it) records nothing, so it comes again.
//
//   if (co_await ChangeLogDialog::shouldShowChangeLog()) co_await ChangeLogDialog::show(context);
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPushButton;

namespace tzm {

class ChangeLogDialog final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  static constexpr double kHeightShare = 0.6;

  struct VersionEntry {
    QString version;
    QStringList items;
  };
  // Newest first.
  static const QList<VersionEntry>& entries();

  explicit ChangeLogDialog(QWidget* parent = nullptr);

  // Re-opens the preferences; true while the recorded version is not the current one.
  static QCoro::Task<bool> shouldShowChangeLog();
  // Over the page of `context`; completes when the dialog has closed.
  static QCoro::Task<> show(QWidget* context);

  QPushButton* gotItButton() const { return _gotIt; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* _buildVersionEntry(const VersionEntry& entry);
  void _acknowledge();

  QPushButton* _gotIt;
};

}  // namespace tzm
