// The Material icons the chat column draws (header, composer, menu, overlays), by code point of
// the Material Icons font.
#pragma once

#include <QIcon>

namespace tzm {

enum class ChatColumnGlyph : char16_t {
  person = 0xe7fd,
  moreVert = 0xe5d4,
  arrowUpward = 0xe5d8,
  arrowDownward = 0xe5db,
  keyboard = 0xe312,
  attachFile = 0xe226,
  send = 0xe163,
  deleteForever = 0xe872,
  deleteSweep = 0xe16c,
  refresh = 0xe5d5,
  infoOutline = 0xe88f,
  settings = 0xe8b8,
  share = 0xe80d,
  label = 0xe892,
  dns = 0xe875,
  message = 0xe0c9,
  star = 0xe838,
  starBorder = 0xe83a,
  visibility = 0xe8f4,
  check = 0xe5ca,
  close = 0xe5cd,
};

// The glyph as a single-colour icon for tinting (empty when the font is not loaded).
QIcon chatColumnIcon(ChatColumnGlyph glyph);

}  // namespace tzm
