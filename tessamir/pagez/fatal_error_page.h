// Shown instead of the first page when start-up failed: "Startup Failed", the error text in a
// framed box to select or copy, and "Close App", which closes the worker before the process ends.
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <chrono>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace tzm {

class FatalErrorPage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 520;
  static constexpr std::chrono::milliseconds kCopiedBanner{4000};

  // Without a text: "An unknown startup error occurred."
  explicit FatalErrorPage(std::optional<QString> errorText = std::nullopt,
                          QWidget* parent = nullptr);

  static QString unknownErrorText();

  QString errorText() const;
  QPlainTextEdit* textBox() const { return _text; }
  QPushButton* copyButton() const { return _copy; }
  QPushButton* closeButton() const { return _close; }

  // Puts `text` on the clipboard; a page still there shows the banner.
  static void _copyError(QWidget* context, const QString& text);
  // The app's close path (the worker closed within its limit), then exit code 0.
  static QCoro::Task<> _closeApp();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _placeContent();

  QString _errorText;
  QWidget* _content;
  QPlainTextEdit* _text;
  QPushButton* _copy;
  QPushButton* _close;
  bool _closing = false;
};

}  // namespace tzm
