// Opens a modal route (sheet, popup, dialog) for the page of a context. The route closes with no
// result when that page goes away, so whoever awaits it always resumes; a caller that touches
// widgets afterwards checks them first (QPointer).
#pragma once

#include "tessamir/ui_utilz/route.h"

namespace tzm {

// Takes `content`. With no navigator above `context`, the content is dropped and the result is
// none at once.
RouteResult pushModalFor(QWidget* context, QWidget* content, ModalRoute::Options options);

// Closes the modal route that holds `content` with `result`; nothing when it is not open.
void closeModalOf(QWidget* content, const QVariant& result = {});

}  // namespace tzm
