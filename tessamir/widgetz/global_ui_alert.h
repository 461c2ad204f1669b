// The UI context's one alert service. Any UI code reports a short message with a severity; the
// service logs it in the alert log, queues it and shows one alert at a time, in call order, through
// the title of the multi-column chat page while that title is mounted, else through an overlay at
// the top of the current page.
//
//   GlobalUIAlert::showError("Relay unreachable");
//   GlobalUIAlert::showSuccess("Saved", 5s);
//
// Alerts need a page context (a widget of a mounted page) for colours and the overlay; the pages
// register theirs. Without one, a report is dropped: no log line, no queue entry. All state is
// static, made on first use and kept for the run; everything runs on the UI thread.
#pragma once

#include <QList>
#include <QStringList>
#include <chrono>
#include <utility>

#include "tessamir/theme/tzm_theme.h"
#include "tessamir/ui_utilz/alert_data.h"
#include "tessamir/ui_utilz/alert_notifier.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir_core/utilz/logger.h"

namespace tzm {

class GlobalUIAlert {
 public:
  static constexpr std::chrono::milliseconds kDefaultDuration{3000};
  static constexpr int kAppBarHeight = 56;

  static void showError(const QString& text, std::chrono::milliseconds duration = kDefaultDuration);
  static void showWarning(const QString& text,
                          std::chrono::milliseconds duration = kDefaultDuration);
  static void showInfo(const QString& text, std::chrono::milliseconds duration = kDefaultDuration);
  static void showSuccess(const QString& text,
                          std::chrono::milliseconds duration = kDefaultDuration);

  // The background and text colours of an alert of `severity` in `theme`.
  static std::pair<QColor, QColor> colorsOf(const TzmTheme& theme, AlertSeverity severity);

  // Page contexts, registered in order, each once; the last registered is the current one.
  static void registerPageContext(QWidget* context);
  static void unregisterPageContext(QWidget* context);
  static QWidget* currentContext();
  static QList<QWidget*> contextStack();

  // For the presenters.
  static void onDesktopAlertComplete();
  static void onMobileAlertComplete();
  static void removeMobileOverlay();
  // Alerts waiting; the one on screen does not count.
  static bool hasQueuedAlerts();
  // An alert is on its way to the screen or on it.
  static bool isShowing();
  static AlertNotifier& desktopAlertNotifier();
  static AlertNotifier& mobileAlertNotifier();
  static bool isDesktopTitleMounted();
  static void setDesktopTitleMounted(bool mounted);
  static bool isMobileOverlayMounted();
  static void setMobileOverlayMounted(bool mounted);

  // The alert log: one line per accepted alert, no cap. The Alert Log Viewer reads and clears it.
  static const QStringList& alertList();
  static void clearAlertList();

  // Forgets contexts, queue, log and presenters (between tests).
  static void resetForTesting();

 private:
  static LoggerPtr log();
  static void report(AlertSeverity severity, const QString& text,
                     std::chrono::milliseconds duration);
  static void _queAlert(AlertData alert);
  static void _processQueue();
  static void _showAlertNow(const AlertData& alert);
  static void _showMobileAlertNow(const AlertData& alert);
  static void _skipCurrentAlert();
  static bool _showMobileTopBanner(const AlertData& alert, int topOffset);
  static void _findValidContext();
};

}  // namespace tzm
