// Every view a person reaches, in every theme, light and dark, with long names, a long invite
// code and tags: each visible control and text is measured from the rendered pixels against
// what it is drawn on (text 4.5:1, 3:1 when large; icons and controls 3:1), and no plain label
// is cut without an ellipsis. A failure names the view, the theme and the widget.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTextDocument>
#include <QToolButton>
#include <cmath>

#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/channelz/channel_edit_w.h"
#include "tessamir/channelz/channel_list_page.h"
#include "tessamir/channelz/channel_share_w.h"
#include "tessamir/pagez/chat_responsive_page.h"
#include "tessamir/profilez/chat_profile_editor_form_w.h"
#include "tessamir/profilez/chat_profiles_page.h"
#include "tessamir/profilez/profile_card_w.h"
#include "tessamir/relayz/relay_add_w.h"
#include "tessamir/relayz/relay_list_page.h"
#include "tessamir/settingz/settings_page.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widget_chatz/alias_setup_card.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widget_chatz/chat_column_overlay_delete.h"
#include "tessamir/widget_chatz/chat_column_overlay_reaction_details.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/data/chat_profile_defaults.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Undoes the sRGB curve for one channel, 0 to 255, and gives light intensity from 0 to 1. Channel
// 119 is 0.467 of full scale but only about 0.184 in light, so contrast can't be computed from raw
// channel values.
double linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0, white gives 1 and a grey gives the linear value of
// its one channel. Alpha plays no part.
double luminance(QRgb c) {
  return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// The order of the arguments doesn't matter. The ratio runs from 1 for equal colours to 21 for
// black on white (1.05 / 0.05). Grey 119 on white gives 1.05 / 0.234, about 4.48, and just misses
// the 4.5 that normal text needs.
double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of `rect` have: what the widget is drawn on.
QRgb backgroundOf(const QImage& image, const QRect& rect) {
  // Counts exact colours, so antialiased edge pixels scatter over many small entries while a flat
  // fill gathers in one.
  QHash<QRgb, int> counts;
  QRgb best = 0;
  int bestCount = -1;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QRgb p = image.pixel(x, y) | 0xff000000u;
      // The winner is kept while counting, so no second pass is needed. On a tie the colour that
      // reached the count first stays, and an empty rectangle returns 0.
      if (int n = ++counts[p]; n > bestCount) {
        bestCount = n;
        best = p;
      }
    }
  }
  return best;
}

// The strongest contrast any pixel of `rect` has against `background`: a text's or an icon's
// own colour where its strokes are solid.
double inkContrast(const QImage& image, const QRect& rect, QRgb background) {
  // 1 is the lowest ratio there is, so a rectangle of one flat background colour, or an empty one,
  // reports 1 and fails each limit used here.
  double best = 1;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      best = std::max(best, contrast(image.pixel(x, y) | 0xff000000u, background));
    }
  }
  return best;
}

QString describe(const QWidget* w) {
  QString text;
  if (auto* label = qobject_cast<const QLabel*>(w))
    text = label->text();
  else if (auto* button = qobject_cast<const QAbstractButton*>(w))
    text = button->text();
  else if (auto* combo = qobject_cast<const QComboBox*>(w))
    text = combo->currentText();
  // A control without text of its own, such as an icon button, is named by its accessible name, or
  // by its tooltip when that is empty too.
  if (text.isEmpty()) text = w->accessibleName().isEmpty() ? w->toolTip() : w->accessibleName();
  QString name = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) name += QLatin1Char('#') + w->objectName();
  // Keeps each failure on a single line of the joined report.
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return name + QStringLiteral(" \"") + text.left(40) + QLatin1Char('"');
}

bool largeText(const QFont& font) {
  // pixelSize() is -1 for a font set in points, so its size is converted at 96 dpi: 18 pt gives 24
  // px, and 14 pt gives 18.67 px, which passes the bold limit of 18.66.
  const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
  return px >= 24 || (px >= 18.66 && font.weight() >= QFont::Bold);
}

// Checks every visible widget under `root` in the window's picture; each failure is a line.
QStringList sweep(QWidget* window, QWidget* root) {
  // One picture serves all measurements of this sweep, so nothing may move or repaint in between.
  // Widget coordinates are used as pixel positions, which needs a device pixel ratio of 1.
  const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QStringList failures;
  // Turns a rectangle in the widget's coordinates into window coordinates, cut to what is
  // unobscured. The last intersection keeps the pixel loops inside the image; a fully hidden part
  // comes back empty.
  auto visibleRect = [&](QWidget* w, QRect local) -> QRect {
    const QRect clipped = local & w->visibleRegion().boundingRect();
    if (clipped.isEmpty()) return {};
    return QRect(w->mapTo(window, clipped.topLeft()), clipped.size()) & image.rect();
  };
  auto check = [&](QWidget* w, QRect local, double needed, const QString& what) {
    const QRect r = visibleRect(w, local);
    // A sliver under 4 px, such as a row almost scrolled out of view, has too few pixels to show
    // its ink at full strength.
    if (r.width() < 4 || r.height() < 4) return;
    // The background is taken from the whole widget, not from the part being checked. A scroll bar
    // handle fills most of its own rectangle, so judged there it would be compared with itself and
    // score 1.
    const QRgb background = backgroundOf(image, visibleRect(w, w->rect()));
    const double measured = inkContrast(image, r, background);
    if (measured < needed) {
      failures << QStringLiteral("%1 %2 %3:1 (needs %4:1)")
                      .arg(describe(w), what)
                      .arg(measured, 0, 'f', 2)
                      .arg(needed, 0, 'f', 1);
    }
  };
  // A control or text wider than the scroll area it sits in, with no horizontal scrolling, is
  // hidden past the right edge (under the scroll bar).
  auto checkWithinScrollArea = [&](QWidget* w) {
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
      auto* area = qobject_cast<QScrollArea*>(up);
      if (!area) continue;
      // The nearest scroll area decides. Content that can be scrolled sideways is still reachable,
      // and the area's own scroll bars are not inside its viewport, so neither is reported.
      if (area->horizontalScrollBar()->isVisible() || !area->viewport()->isAncestorOf(w)) return;
      // The right edge in viewport coordinates, with 1 px of tolerance: in a viewport 380 px wide,
      // an edge at 381 passes and one at 382 is reported as 2 px over.
      const int right = w->mapTo(area->viewport(), QPoint(w->width(), 0)).x();
      if (right > area->viewport()->width() + 1) {
        failures << QStringLiteral("%1 runs %2 px past the right edge of its scroll area")
                        .arg(describe(w))
                        .arg(right - area->viewport()->width());
      }
      return;
    }
  };
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  // findChildren() leaves out the widget it is called on, and the root may itself be a control.
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (!w->isVisible() || !w->isEnabled() || w->window() != window) continue;
    // Must come before the visible region test: a widget wholly past the edge has an empty region
    // and would be skipped unreported. Only widgets without child widgets are checked, so one
    // overflow isn't repeated for each container around it.
    if (w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) checkWithinScrollArea(w);
    if (w->visibleRegion().isEmpty()) continue;
    const double textNeeded = largeText(w->font()) ? 3.0 : 4.5;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // Blank labels have no ink to measure, and labels showing a pixmap have no text to measure.
      if (label->text().trimmed().isEmpty() || !label->pixmap().isNull()) continue;
      check(w, label->contentsRect(), textNeeded, QStringLiteral("text"));
      // Rich text has had its contrast checked above, but its markup would count as characters in
      // the width measured below.
      if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) continue;
      const QRect cr = label->contentsRect();
      if (!label->wordWrap()) {
        int wide = 0;
        // A label breaks at newlines even without word wrap, so its widest line decides, not the
        // length of the whole text.
        for (const QString& line : label->text().split(QLatin1Char('\n'))) {
          wide = std::max(wide, label->fontMetrics().horizontalAdvance(line));
        }
        // An ellipsis in the text means it was already shortened to fit. 1 px of slack absorbs
        // rounding.
        if (wide > cr.width() + 1 && !label->text().contains(QChar(0x2026))) {
          failures << QStringLiteral("%1 cut: %2 px of text in %3 px")
                          .arg(describe(w))
                          .arg(wide)
                          .arg(cr.width());
        }
      } else if (label->heightForWidth(label->width()) > label->height() + 1) {
        // Wrapped text is cut at the bottom instead: at its present width the label needs more
        // height than its layout gave it.
        failures << QStringLiteral("%1 cut: %2 px of wrapped text in %3 px")
                        .arg(describe(w))
                        .arg(label->heightForWidth(label->width()))
                        .arg(label->height());
      }
    } else if (auto* toggle = qobject_cast<QAbstractButton*>(w);
               toggle && (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w))) {
      // Radio buttons and check boxes are also QAbstractButtons, so this branch has to precede the
      // general one. Indicator and text are measured apart, or strong text would hide a faint
      // indicator.
      QStyleOptionButton option;
      option.initFrom(w);
      const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
      const QRect indicator = w->style()->subElementRect(
          radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, w);
      check(w, indicator, 3.0, QStringLiteral("indicator"));
      if (!toggle->text().isEmpty()) {
        check(w,
              w->style()->subElementRect(
                  radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, w),
              textNeeded, QStringLiteral("text"));
      }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (button->text().isEmpty() && button->icon().isNull()) continue;
      // A button with both text and icon is held to the text limit; one with an icon alone needs
      // 3:1.
      check(w, w->rect(), button->text().isEmpty() ? 3.0 : textNeeded,
            button->text().isEmpty() ? QStringLiteral("icon") : QStringLiteral("text"));
    } else if (qobject_cast<QComboBox*>(w)) {
      check(w, w->rect(), textNeeded, QStringLiteral("text"));
    } else if (auto* bar = qobject_cast<QScrollBar*>(w)) {
      // QScrollBar's own initStyleOption() is protected, so the option is filled by hand. The
      // style derives the handle from range and page step: in Qt's common style, a range of 300
      // with a page step of 100 on a 200 px track gives 100 * 200 / 400 = 50 px.
      QStyleOptionSlider option;
      option.initFrom(bar);
      option.orientation = bar->orientation();
      option.minimum = bar->minimum();
      option.maximum = bar->maximum();
      option.sliderPosition = bar->sliderPosition();
      option.sliderValue = bar->value();
      option.pageStep = bar->pageStep();
      option.singleStep = bar->singleStep();
      option.upsideDown = false;
      // With an empty range there is nothing to scroll, so no handle is expected.
      if (bar->maximum() > bar->minimum()) {
        check(w,
              bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                           QStyle::SC_ScrollBarSlider, bar),
              3.0, QStringLiteral("handle"));
      }
    }
  }
  return failures;
}

// Supplies the views as pairs of open and close functions. They read `page` when they run, so the
// test must have pushed a page for the current theme before it opens one.
class ThemeSweepTest : public testui::ChannelViewsTest {
 protected:
  ThemeSweepTest() {
    // The size is set before any view opens, because several views copy the page's rectangle once
    // and would not follow a later resize.
    win->window->resize(1300, 900);
    advance(0ms);
  }

  // A chat space as people name theirs, with tags, members, an encryption profile and invites.
  std::shared_ptr<ChannelStateUI> realistic() {
    auto c = channel(3, {"u-ann", "u-bo"});
    // Name and alias are long on purpose: a cut label only shows once its text outgrows its space.
    c->_name = QStringLiteral(
        "Weekend hiking and climbing club of the northern valley, with friends of friends");
    c->alias = QStringLiteral("Bartholomew the Magnificent of Everything Elsewhere");
    c->shareEnabled = true;
    c->isAdmin = true;
    c->notifyAllowed = true;
    c->ccc = std::make_shared<CCCData>();
    c->ccc->combo = 5;
    c->media = std::make_shared<MediaSettingsData>(1, true, 2);
    c->tags = QStringLiteral("Friends,Starred,hiking,climbing,Work,family,weekend,northern valley");
    c->totalMsgCount = 123456;
    return c;
  }

  // `open` returns the widget that is swept and then handed to `close`, so it must stay alive in
  // between. `name` appears in failures and in the saved picture's file name.
  struct View {
    const char* name;
    std::function<QWidget*()> open;  // the view's root, shown
    std::function<void(QWidget*)> close;
  };

  QWidget* overPage(QWidget* view) {
    // setParent() hides a widget, so show() has to follow it. The wait gives the view time to
    // settle before it is pictured.
    view->setParent(page);
    view->setGeometry(page->rect());
    view->show();
    advance(300ms);
    return view;
  }
  QWidget* asSheet(QWidget* view) {
    sheet(view);
    return view;
  }
  QWidget* asDialog(QWidget* view) {
    pushModalFor(page, view, {.kind = RouteKind::dialog});
    advance(300ms);
    return view;
  }
  static void closeModal(QWidget* view) { closeModalOf(view); }
  // For views placed on the page by hand: they have no modal to close, and deleting a child widget
  // also takes it off its parent.
  static void destroy(QWidget* view) { delete view; }

  QList<View> views() {
    // Built anew on each call, so changes made under one theme don't reach the next. Within one
    // call the views share this one chat space.
    auto c = realistic();
    channel(4)->_name = QStringLiteral("Work");
    GetChannelDetailsResult details;
    details.success = true;
    // The invite belongs to chat space 3, the one built above. It is one hour old and lasts 90
    // minutes, so 30 minutes remain, far more than the waits of one theme use up.
    details.shareInvites =
        QList<QVariantMap>{{{"channelDbid", 3},
                            {"uuid", QStringLiteral("1b4e28ba-2fa1-41d2-883f-0016d3cca420")},
                            {"shareType", 1},
                            {"expirationMinutes", 90},
                            {"createdAt", time.nowMs() - 3600000}}};
    fake->answerAlways("getChannelDetails", details);
    fake->answerAlways("updateChannel", true);
    // The functions returned below run after views() has ended, so they hold `c` and this helper
    // by value; references to these locals would dangle.
    const auto after = [this](int ms) { advance(std::chrono::milliseconds(ms)); };
    return {
        {"wide page", [this] { return overPage(new ChatResponsivePage()); }, destroy},
        {"chat space list", [this] { return overPage(new ChannelListPage()); }, destroy},
        {"details card",
         [this, c, after] {
           auto* popup = new ChannelDetailsPopupContent(c, false, true, true, {});
           asDialog(popup);
           // The section is toggled once the dialog is up, then about one frame at 60 Hz passes
           // before the picture is taken.
           popup->content()->toggleSection(QStringLiteral("encryption"));
           after(16);
           return popup;
         },
         closeModal},
        {"share sheet", [this, c] { return asSheet(new ChannelShareW(c)); }, closeModal},
        {"tags sheet",
         [this, c] { return asSheet(new ChannelTagsSelectorW(c, store().channelStates)); },
         closeModal},
        {"edit sheet", [this, c] { return asSheet(new ChannelEditW(c)); }, closeModal},
        {"alias card",
         [this] {
           SomebodyStateUI me(QStringLiteral("member-uuid"),
                              QStringLiteral("Bartholomew the Magnificent"));
           auto* card = new AliasSetupCard(
               QStringLiteral("card-uuid"), me, [](const std::optional<SomebodyStateUI>&) {}, 400,
               true, {QStringLiteral("Ann")}, false, page);
           // At least 300 px high, and more when the card asks for it: a hint of 250 gives 300,
           // one of 420 gives 420.
           card->setGeometry(20, 20, 400, std::max(300, card->sizeHint().height()));
           card->show();
           advance(300ms);
           return card;
         },
         destroy},
        {"delete dialog",
         [this, c] {
           auto* d = new ChatColumnOverlayDelete(c, {}, {}, page);
           d->setGeometry(page->rect());
           d->show();
           advance(300ms);
           return d;
         },
         destroy},
        {"reaction details",
         [this] {
           auto* d = new ChatColumnOverlayReactionDetails(
               QStringLiteral("👍"), {QStringLiteral("Bartholomew the Magnificent"), "Ann"}, {},
               page);
           d->setGeometry(20, 20, 400, d->sizeHint().height());
           d->show();
           advance(300ms);
           return d;
         },
         destroy},
        {"profile editor",
         [this] {
           ChatProfileData p = ChatProfileData::blank();
           p.id = QStringLiteral("profile-1");
           p.name = QStringLiteral("Friends and family of the northern valley");
           p.tags = QStringLiteral("hiking,climbing,Work");
           auto* o = new ChatProfileEditorOverlay(p, false, {}, {}, page);
           o->setGeometry(page->rect());
           o->show();
           advance(300ms);
           // The sweep skips hidden widgets, so the controls in collapsed sections are measured
           // only once those are expanded. The second wait below lets the longer layout settle.
           if (auto* form = o->findChild<ChatProfileEditorFormW*>()) form->_setAllExpansion(true);
           if (auto* advanced = o->findChild<ProfileCardW*>(QStringLiteral("advanced"))) {
             advanced->setExpanded(true);
           }
           advance(300ms);
           return o;
         },
         destroy},
        {"chat profiles", [this] { return overPage(new ChatProfilesPage(true, {})); }, destroy},
        {"relays", [this] { return overPage(new RelayListPage()); }, destroy},
        {"add relay", [this] { return asSheet(new RelayAddW()); }, closeModal},
        {"settings", [this] { return overPage(new SettingsPage()); }, destroy},
    };
  }
};

TEST_F(ThemeSweepTest, EveryControlAndTextReadsInEveryTheme) {
  // The font a Debian desktop gives: wider than the suite's default, as people see it.
  const QFont suiteFont = QApplication::font();
  // The font belongs to the whole application, so it is put back before the result is checked and
  // later tests keep the suite's own.
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
  QStringList failures;
  TzmThemeApplier applier;
  for (const ThemeChoice& choice : testui::allThemeChoices()) {
    const QString theme = testui::themeChoiceName(choice);
    applier.apply(choice);
    advance(0ms);
    // Comes after the theme is applied, because the surface colour is looked up here and passed on
    // as a value.
    page = win->pushPage({}, KitTheme::color(ColorRole::surface));
    for (const View& view : views()) {
      QWidget* root = view.open();
      for (const QString& f : sweep(win->window, root)) {
        // arg() with several strings fills all places in one pass, so a percent sign and digit
        // inside a widget's text is not taken for a place.
        failures << QStringLiteral("%1 / %2 / %3").arg(view.name, theme, f);
      }
      testui::saveGrab(win->window, QString::fromLatin1(view.name).replace(' ', '_') + '_' +
                                        QString(theme).replace(' ', '_'));
      view.close(root);
      // Gives the closed view time to go, so that it doesn't show in the next view's picture.
      advance(400ms);
    }
    win->navigator->pop();
    advance(400ms);
  }
  QApplication::setFont(suiteFont);
  // Failures are gathered over all themes and views and reported together, so one run gives the
  // complete list.
  EXPECT_TRUE(failures.isEmpty()) << failures.size() << " failures:\n"
                                  << failures.join('\n').toStdString();
}

}  // namespace
}  // namespace tzm
