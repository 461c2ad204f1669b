/*
 * Lays the chat-space sections out as one flat run of rows and makes the widgets a dynamic list
 * shows for them. Both new sections and a toggled header go through layRows() and then notify(),
 * so the rows are complete before listeners hear of the change. Row objects are carried over from
 * one layout to the next, so an item that stays keeps its identity. The widget methods read the
 * rows by index, so an index is valid only for the latest layout.
 */
#include "tessamir/channelz/channel_sections_notify.h"

#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

ChannelSectionsNotify::ChannelSectionsNotify(ChannelRowLook look, Actions actions,
                                             int trailingSpace, QObject* parent)
    : DynamicListNotifier(parent),
      _look(look),
      _actions(std::move(actions)),
      _trailingSpace(trailingSpace) {}

void ChannelSectionsNotify::setSections(ChannelSorting::Sections sections) {
  _sections = std::move(sections);
  layRows();
  notify();
}

void ChannelSectionsNotify::toggleSection(const QString& title) {
  // The state is kept by title and setSections() does not clear it, so a section stays open or
  // closed when the sections are rebuilt.
  _expanded.insert(title, !isExpanded(title));
  layRows();
  notify();
}

void ChannelSectionsNotify::layRows() {
  QHash<QString, std::shared_ptr<Row>> headers;
  QHash<QString, QHash<const ChannelStateUI*, std::shared_ptr<Row>>> channelRows;
  std::vector<std::shared_ptr<Row>> rows;
  qsizetype total = 0;
  for (const ChannelSection& section : std::as_const(_sections)) {
    // One more per section for its header. This is an upper bound, since collapsed sections add
    // only the header.
    total += section.channels.size() + 1;
  }
  rows.reserve(total + 1);
  for (const ChannelSection& section : std::as_const(_sections)) {
    if (section.hasHeader()) {
      std::shared_ptr<Row> header = _headers.value(section.title);
      if (!header) header = std::make_shared<Row>();
      header->title = section.title;
      header->icon = section.icon;
      header->header = true;
      header->collapsible = section.collapsible;
      headers.insert(section.title, header);
      rows.push_back(header);
      if (section.collapsible && !isExpanded(section.title)) continue;
    }
    // A collapsed section's rows are made anew when it opens again.
    const QHash<const ChannelStateUI*, std::shared_ptr<Row>> previous =
        _channelRows.value(section.title);
    // Rows are grouped by section title because a chat space with two tags appears in two sections
    // and needs a separate row in each.
    QHash<const ChannelStateUI*, std::shared_ptr<Row>>& kept = channelRows[section.title];
    kept.reserve(section.channels.size());
    for (const ChannelPtr& channel : section.channels) {
      std::shared_ptr<Row> row = previous.value(channel.get());
      if (!row) {
        row = std::make_shared<Row>();
        row->title = section.title;
      }
      row->channel = channel;
      kept.insert(channel.get(), row);
      rows.push_back(row);
    }
  }
  if (_trailingSpace > 0) rows.push_back(_space);
  // The old maps are replaced only here, since the loop above still looks up earlier rows in them.
  // Rows not carried over are released.
  _headers = std::move(headers);
  _channelRows = std::move(channelRows);
  _rows = std::move(rows);
}

bool ChannelSectionsNotify::isCurrent(const ChannelPtr& channel) const {
  return _currentUuid && channel && channel->uuid == *_currentUuid;
}

QWidget* ChannelSectionsNotify::genWidget(QWidget* context, int index, const QVariantMap&, int) {
  (void)context;
  const Row& row = *_rows[index];
  if (_rows[index] == _space) {
    auto* space = new QWidget();
    space->setFixedHeight(_trailingSpace);
    return space;
  }
  if (row.header) {
    // The callback holds a bare `this`, so the header must not call it after the notifier is gone.
    return new ChannelSectionHeaderW(_look, row.title, row.icon, row.collapsible,
                                     isExpanded(row.title),
                                     [this](const QString& title) { toggleSection(title); });
  }
  return new ChannelSpaceRowW(_look, row.channel, isCurrent(row.channel), _actions.onTap,
                              _actions.onMenu);
}

void ChannelSectionsNotify::updateWidget(QWidget* widget, int index, const QVariantMap&, int) {
  const Row& row = *_rows[index];
  // The casts pick the widget's kind, and the trailing space matches neither, so it is left as it
  // was built.
  if (auto* header = qobject_cast<ChannelSectionHeaderW*>(widget)) {
    header->setSection(row.title, row.icon, row.collapsible, isExpanded(row.title));
  } else if (auto* item = qobject_cast<ChannelSpaceRowW*>(widget)) {
    item->setChannel(row.channel, isCurrent(row.channel));
  }
}

}  // namespace tzm
