#include "tessamir/widgetz/font_warm_up.h"

#include <QFontMetricsF>
#include <QString>

#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

void warmFontEngines() {
  const TzmTheme& theme = KitTheme::current();
  for (const TextStyle& style : {theme.textTheme.bodyMedium, theme.textTheme.bodyLarge}) {
    const QFontMetricsF metrics(EmojiText::emojiFont(theme.font(style)));
    (void)metrics.leading();
    (void)metrics.horizontalAdvance(QStringLiteral("Aa \U0001F600"));
  }
  (void)KitIcons::glyph(MaterialGlyph::moreVert);
}

}  // namespace tzm
