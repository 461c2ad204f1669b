// How the alert presenters change from one face to the next, for a transition value v from 0
// (outgoing face) to 1 (incoming face).
//
// Flip: the outgoing face turns by v·π while v < 0.5, the incoming one by (v − 1)·π from v = 0.5,
// each about its own centre with perspective, about the vertical axis (flipHorizontal) or the
// horizontal one (flipVertical). Fade: the presenters blend; see their paint code.
#pragma once

#include <QColor>
#include <QPointF>
#include <QTransform>
#include <functional>

#include "tessamir/ui_utilz/alert_data.h"

class QPainter;

namespace tzm {

// The person's style, read at every frame through the source the UI's state installs (the kit
// lies below that state); flipVertical while none is installed.
AlertAnimation currentAlertAnimation();
// Where currentAlertAnimation reads the style's stored index.
void setAlertAnimationSource(std::function<qint64()> source);

// The ease-in-out curve of the transitions (cubic 0.42, 0, 0.58, 1).
double alertEaseInOut(double t);

// The perspective turn of a face by `radians` about its centre: a 4 × 4 transform from the identity
// with entry (3, 2) = 0.001, rotated about the style's axis, projected to 2D.
QTransform flipTransform(AlertAnimation style, double radians, const QPointF& centre);

// The linear blend of two colours channel by channel, alpha included.
QColor lerpColor(const QColor& a, const QColor& b, double t);

using FacePainter = std::function<void(QPainter&)>;

// Paints the flip at v: `outgoing` about `outgoingCentre` or `incoming` about `incomingCentre`.
void paintFlip(QPainter& painter, AlertAnimation style, double v, const FacePainter& outgoing,
               const QPointF& outgoingCentre, const FacePainter& incoming,
               const QPointF& incomingCentre);

}  // namespace tzm
