#include "tessamir/widgetz/std_widgetz.h"

#include <QPointer>

#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/widgetz/bottom_banner_alert_w.h"

namespace tzm {

void StdWidgetz::showBottomBannerAlertAnimate(const QString& text, const QColor& color,
                                              QWidget* context) {
  OverlayHost* host = overlayOf(context);
  if (!host) return;
  const std::optional<MediaQueryData> media = MediaQuery::of(context);
  auto* banner = new BottomBannerAlertW(text, color, media ? media->padding.bottom() : 0);
  OverlayEntry* entry = host->insert(banner, &BottomBannerAlertW::placement);
  banner->onGone = [host = QPointer<OverlayHost>(host), entry] {
    if (host) host->remove(entry);
  };
}

InputBoxW* StdWidgetz::inputBox(QWidget* context, const QString& label, QLineEdit* controller,
                                std::optional<QString> errorText, const QColor& fillColor,
                                const TextStyle& textStyle, KeyboardType keyboardType,
                                bool obscure) {
  return new InputBoxW(label, controller, std::move(errorText), fillColor, textStyle, keyboardType,
                       obscure, context);
}

}  // namespace tzm
