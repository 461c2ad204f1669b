// The tags selector: parsing, the created tags fixed at opening, typed tags and their messages,
// and what each kind of caller gets back: a route's result, a chat space's view model through
// a close action, and the edit form's tags card.
#include <QLineEdit>

#include "tessamir/channelz/channel_edit_form.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widgetz/chip_flow_w.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Tags = ChannelTagsSelectorW;

QStringList labels(const QList<ChipFlowW::Chip>& chips) {
  QStringList out;
  for (const ChipFlowW::Chip& chip : chips) out << chip.label + (chip.selected ? "*" : "");
  return out;
}

TEST(ChannelTagsRules, ParsingCreatedTagsAndTypedTags) {
  EXPECT_EQ(Tags::_parseTagsFromString(QStringLiteral(" Work , Friends,, Work")),
            (QStringList{"Work", "Friends"}));
  EXPECT_TRUE(Tags::_parseTagsFromString(std::nullopt).isEmpty());
  EXPECT_TRUE(Tags::_parseTagsFromString(QStringLiteral(" , ")).isEmpty());
  EXPECT_EQ(Tags::_tagsToString({"Work", "Friends"}), QStringLiteral("Work,Friends"));
  EXPECT_EQ(Tags::_tagsToString({}), QString());

  struct Typed {
    const char* typed;
    QStringList assigned;
    std::optional<QString> tag;
    std::optional<QString> message;
  };
  const Typed cases[] = {
      {" a,b ", {}, QStringLiteral("ab"), std::nullopt},
      {",,,", {}, std::nullopt, QStringLiteral("Tag cannot contain only commas")},
      {"Starred", {"Starred"}, std::nullopt, QStringLiteral("Tag already added")},
      {"starred", {"Starred"}, QStringLiteral("starred"), std::nullopt},
      {"   ", {}, std::nullopt, std::nullopt},
      {"123456789012345678901234567890123",
       {},
       std::nullopt,
       QStringLiteral("Tag must be 32 characters or less")},
      {" 12345678901234567890123456789012 ",
       {},
       QStringLiteral("12345678901234567890123456789012"),
       std::nullopt},
  };
  for (const Typed& c : cases) {
    const Tags::CustomTag checked = Tags::checkCustomTag(QString::fromLatin1(c.typed), c.assigned);
    EXPECT_EQ(checked.tag, c.tag) << c.typed;
    EXPECT_EQ(checked.message, c.message) << c.typed;
  }
}

class ChannelTagsTest : public testui::ChannelViewsTest {
 protected:
  ChannelTagsTest() {
    c = channel(1);
    c->tags = QStringLiteral(" Work , Friends,, Work");
    auto other = channel(2);
    other->tags = QStringLiteral("work,Zeta,Friends,Starred,Alpha");
    channel(3)->tags = QStringLiteral("Alpha");
  }
  std::shared_ptr<ChannelStateUI> c;
};

TEST_F(ChannelTagsTest, StartsFromTheChatSpaceAndFixesTheCreatedTags) {
  auto* view = new Tags(
      c, store().channelStates, std::nullopt, [] {}, page);
  view->resize(380, 700);
  view->show();
  EXPECT_EQ(view->selectedTags(), (QStringList{"Work", "Friends"}));
  // "work" is not the suggested "Work"; assigned and suggested tags are left out; code units.
  EXPECT_EQ(view->createdTags(), (QStringList{"Alpha", "Zeta", "work"}));
  EXPECT_EQ(labels(view->chips("assigned")), (QStringList{"Work*", "Friends*"}));
  EXPECT_EQ(labels(view->chips("suggested")).mid(0, 4),
            (QStringList{"Starred", "Friends*", "Family", "Work*"}));
  testui::saveGrab(win->window, QStringLiteral("start"));

  // A created tag toggles; an assigned suggestion does not react; removal is in "Assigned".
  view->_toggleTag("Zeta");
  view->_assignSuggested("Work");
  view->_assignSuggested("Starred");
  EXPECT_EQ(view->selectedTags(), (QStringList{"Work", "Friends", "Zeta", "Starred"}));
  view->_toggleTag("Work");
  EXPECT_EQ(view->createdTags(), (QStringList{"Alpha", "Zeta", "work"}));
  EXPECT_EQ(labels(view->chips("created")), (QStringList{"Alpha", "Zeta*", "work"}));

  // Typed tags, and their messages in the bottom banner for 4 s.
  view->customField()->setText(QStringLiteral(" a,b "));
  view->_addCustomTag();
  EXPECT_EQ(view->selectedTags().last(), QStringLiteral("ab"));
  EXPECT_TRUE(view->customField()->text().isEmpty());
  view->customField()->setText(QStringLiteral("Starred"));
  view->_addCustomTag();
  EXPECT_EQ(banners(), QStringList{QStringLiteral("Tag already added")});
  EXPECT_EQ(view->customField()->text(), QStringLiteral("Starred"));
  view->customField()->setText(QStringLiteral(",,,"));
  view->_addCustomTag();
  EXPECT_TRUE(banners().contains(QStringLiteral("Tag cannot contain only commas")));
  view->customField()->clear();
  view->_addCustomTag();
  EXPECT_TRUE(logged(QStringLiteral("[ChannelTagsDialog] Custom tag is empty")));
  EXPECT_EQ(view->customField()->maxLength(), 32);
  advance(3500ms);
  EXPECT_FALSE(banners().isEmpty());
  advance(1500ms);
  EXPECT_TRUE(banners().isEmpty());
}

TEST_F(ChannelTagsTest, EachCallerGetsItsOutcome) {
  // The chat-profile editor: no chat space, its tags as initialTags, the text as result.
  {
    RouteResult saved = sheet(new Tags(nullptr, store().channelStates, QStringLiteral("Family")));
    auto* view = win->window->findChild<Tags*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedTags(), QStringList{"Family"});
    EXPECT_EQ(view->createdTags(), (QStringList{"Alpha", "Zeta", "work"}));
    view->_assignSuggested("Starred");
    view->_assignSuggested("Starred");
    view->_buttonPressedSave();
    advance(400ms);
    ASSERT_TRUE(saved.isSet());
    EXPECT_EQ(saved.value()->toString(), QStringLiteral("Family,Starred"));
    EXPECT_EQ(c->tags, QStringLiteral(" Work , Friends,, Work"));
  }
  // The menu's sheet: Cancel gives none and changes nothing; Save removing all gives "".
  {
    RouteResult cancelled = sheet(new Tags(c, store().channelStates));
    win->window->findChild<Tags*>()->_closeSheet();
    advance(400ms);
    ASSERT_TRUE(cancelled.isSet());
    EXPECT_FALSE(cancelled.value()->isValid());
    RouteResult emptied = sheet(new Tags(c, store().channelStates));
    auto* view = win->window->findChild<Tags*>();
    view->_toggleTag("Work");
    view->_toggleTag("Friends");
    view->_buttonPressedSave();
    advance(400ms);
    EXPECT_EQ(*emptied.value(), QVariant(QString()));
    EXPECT_EQ(c->tags, std::nullopt);
  }
  // A column overlay: the close action runs and the host reads the view model.
  {
    int closed = 0;
    auto* view = new Tags(
        c, store().channelStates, std::nullopt, [&closed] { ++closed; }, page);
    view->_assignSuggested("School");
    view->_buttonPressedSave();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(c->tags, QStringLiteral("School"));
    delete view;
  }
  // The edit form's own tags sheet: its card shows the result.
  {
    auto* form =
        new ChannelEditForm(c, ChannelEditFormConfig::editSheet(*c), {}, std::nullopt, page);
    form->show();
    advance(0ms);
    EXPECT_EQ(form->tagChips(), QStringList{"School"});
    form->_openTagsDialog();
    advance(400ms);
    auto* view = win->window->findChild<Tags*>();
    ASSERT_NE(view, nullptr);
    view->_assignSuggested("Archive");
    view->_buttonPressedSave();
    advance(400ms);
    EXPECT_EQ(form->tagChips(), (QStringList{"School", "Archive"}));
    EXPECT_EQ(form->getFormValues().value("tags").toString(), QStringLiteral("School,Archive"));
    // Nothing was stored: the form's host does that.
    EXPECT_EQ(asked("updateChannel"), 0);
  }
}

}  // namespace
}  // namespace tzm
