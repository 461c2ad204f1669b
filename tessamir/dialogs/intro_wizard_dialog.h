// The app's tutorial: four concept slides, a decision page ("Begin Chatting" or "Learn more about
// the Tech"), and five technology slides that join the row once asked for. Shown full-screen as
// a dialog (first run, settings, admin page) or embedded in the multi-column page's last column.
//
//   bool finished = co_await IntroWizardDialog::show(context);   // false when skipped
//   new IntroWizardDialog(true, [] { /* the host closes the column view */ });
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>

#include "tessamir/widgetz/kit_icons.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tzm {

class IntroWizardDialog final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDecisionIndex = 4;
  // The progress bar counts against the full row, technology slides included.
  static constexpr int kProgressSteps = 10;
  static constexpr std::chrono::milliseconds kCrossFade{200};

  struct _Slide {
    QString title;
    MaterialGlyph icon;
    QString subtitle;
    QStringList keyPoints;
  };
  // The concept slides, the decision slide, then the technology slides, in order.
  static const QList<_Slide>& slides();

  // The close callback is used only when embedded: finishing, skipping and "Close" call it.
  explicit IntroWizardDialog(bool embedded = false, std::function<void()> onClose = {},
                             QWidget* parent = nullptr);

  // Full-screen over the window of `context`, not dismissible by a tap beside it; true when the
  // person finished, false when skipped or closed otherwise.
  static QCoro::Task<bool> show(QWidget* context);

  const bool embedded;

  int index() const { return _index; }
  bool showsTechnology() const { return _showTech; }
  int _pageCount() const;
  bool _isLastPage() const { return _index == _pageCount() - 1; }
  double progress() const { return static_cast<double>(_index + 1) / kProgressSteps; }
  // The page on screen ("intro_page_" and its index).
  QWidget* currentPage() const { return _page; }

  QPushButton* previousButton() const { return _previous; }
  QPushButton* nextButton() const { return _next; }
  QPushButton* getStartedButton() const { return _getStarted; }
  QPushButton* skipButton() const { return _skip; }
  // On the decision page only.
  QPushButton* beginChattingButton() const { return _beginChatting; }
  QPushButton* learnMoreButton() const { return _learnMore; }
  // Embedded only.
  QPushButton* closeButton() const { return _close; }
  QProgressBar* progressBar() const { return _progress; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _buildContent();
  QWidget* _buildProgressIndicator();
  QWidget* _buildDecisionPage();
  QWidget* _buildSlidePage(const _Slide& slide);
  // Shows the page of the current index, fading from the one before when `fade`.
  void _showPage(bool fade);

  void _goToNext();
  void _goToPrevious();
  void _handleShowMeTech();
  void _handleBeginChatting() { _finish(true); }
  void _handleFinish() { _finish(true); }
  void _handleSkip() { _finish(false); }
  void _finish(bool finished);

  std::function<void()> _onClose;
  int _index = 0;
  bool _showTech = false;

  QWidget* _body = nullptr;
  QVBoxLayout* _bodyLayout = nullptr;
  QPointer<QWidget> _page;
  QProgressBar* _progress = nullptr;
  QPushButton* _skip = nullptr;
  QPushButton* _previous = nullptr;
  QPushButton* _next = nullptr;
  QPushButton* _getStarted = nullptr;
  QPushButton* _close = nullptr;
  QPointer<QPushButton> _beginChatting;
  QPointer<QPushButton> _learnMore;
};

}  // namespace tzm
