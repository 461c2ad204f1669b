// Watches the program's main window on an X display the way a person would see it, for the start-up
// test and the first-frame benchmark:
//
//   tzm_window_probe --program <tessamir> [--shots <dir>] [--close | --first-frame]
//                    [--expect-clip] [--timeout-ms N] [-- args...]
//
// Starts the program, then polls the X server every 2 ms for a viewable top-level window named
// "Tessamir". From the moment it is viewable it samples the window's pixels until they are drawn
// (not black), saves that screen as <dir>/first_shown.png, and waits for a drawing that is no
// longer the splash clip (<dir>/first_page.png). With --close it then sends WM_DELETE_WINDOW and
// waits for the program to end; with --first-frame it stops after the first drawing. Prints one
// line of key=value results (times from the program's start):
//
//   mapped_ms=.. drawn_ms=.. first_shown=clip|black|other geometry=WxH+X+Y page_ms=.. exit=..
//
// Exits 0 when every step it was asked for happened, 1 otherwise.
#include <xcb/xcb.h>

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Window {
  xcb_window_t id = 0;
  QRect geometry;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

QByteArray titleOf(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 256), nullptr);
  const QByteArray text =
      reply ? QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                         xcb_get_property_value_length(reply))
            : QByteArray();
  free(reply);
  return text;
}

std::optional<Window> viewableWindowNamed(xcb_connection_t* c, xcb_window_t root,
                                          const QByteArray& name) {
  static const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
  std::optional<Window> found;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  const int count = xcb_query_tree_children_length(tree);
  for (int i = 0; i < count && !found; ++i) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    if (!viewable) continue;
    if (titleOf(c, children[i], netWmName) != name &&
        titleOf(c, children[i], XCB_ATOM_WM_NAME) != name) {
      continue;
    }
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
    if (g) found = Window{children[i], QRect(g->x, g->y, g->width, g->height)};
    free(g);
  }
  free(tree);
  return found;
}

// What a drawn window shows: the clip is deep teal everywhere (green and blue well above red),
// black is nothing drawn yet.
enum class Look { black, clip, other };
const char* toString(Look look) {
  return look == Look::black ? "black" : look == Look::clip ? "clip" : "other";
}
// The 7 by 7 points the look is judged on, inside a w by h area.
QPoint samplePoint(int i, int j, int w, int h) {
  return {i * (w - 1) / 8, j * (h - 1) / 8};
}

Look lookOfSamples(const std::vector<QRgb>& pixels) {
  int black = 0, clip = 0;
  for (const QRgb p : pixels) {
    if (qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8) ++black;
    if (qGreen(p) > qRed(p) + 25 && qBlue(p) > qRed(p) + 25) ++clip;
  }
  if (black == static_cast<int>(pixels.size())) return Look::black;
  if (clip == static_cast<int>(pixels.size())) return Look::clip;
  return Look::other;
}

Look lookOf(const QImage& image) {
  std::vector<QRgb> pixels;
  for (int i = 1; i < 8; ++i) {
    for (int j = 1; j < 8; ++j) {
      pixels.push_back(image.pixel(samplePoint(i, j, image.width(), image.height())));
    }
  }
  return lookOfSamples(pixels);
}

// The same samples read straight from the X server: 49 one-pixel images asked for at once, so a
// look costs one round trip instead of a grab of the whole window (tens of milliseconds on a busy
// machine, which would blur when the first drawing arrived).
Look lookOnScreen(xcb_connection_t* c, xcb_window_t root, const QRect& g) {
  std::vector<xcb_get_image_cookie_t> cookies;
  for (int i = 1; i < 8; ++i) {
    for (int j = 1; j < 8; ++j) {
      const QPoint at = g.topLeft() + samplePoint(i, j, g.width(), g.height());
      cookies.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                                      static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 1,
                                      1, ~0u));
    }
  }
  std::vector<QRgb> pixels;
  for (const xcb_get_image_cookie_t cookie : cookies) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
    // A 24- or 32-bit screen: one pixel as B, G, R, X.
    if (reply && xcb_get_image_data_length(reply) >= 4) {
      const uint8_t* d = xcb_get_image_data(reply);
      pixels.push_back(qRgb(d[2], d[1], d[0]));
    } else {
      pixels.push_back(qRgb(0, 0, 0));
    }
    free(reply);
  }
  return lookOfSamples(pixels);
}

void sendDeleteWindow(xcb_connection_t* c, xcb_window_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(c, "WM_PROTOCOLS");
  event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({QStringLiteral("program"), QStringLiteral("program to start"), QStringLiteral("path")});
  parser.addOption({QStringLiteral("shots"), QStringLiteral("folder for PNGs"), QStringLiteral("dir")});
  parser.addOption({QStringLiteral("close"), QStringLiteral("close the window at the first page")});
  parser.addOption({QStringLiteral("first-frame"), QStringLiteral("stop at the first drawing")});
  parser.addOption({QStringLiteral("expect-clip"), QStringLiteral("fail unless the clip is drawn first")});
  parser.addOption({QStringLiteral("timeout-ms"), QStringLiteral("limit per step"),
                    QStringLiteral("ms"), QStringLiteral("60000")});
  parser.process(app);
  const QString program = parser.value(QStringLiteral("program"));
  const QString shots = parser.value(QStringLiteral("shots"));
  const qint64 limit = parser.value(QStringLiteral("timeout-ms")).toLongLong();
  if (program.isEmpty()) {
    std::fputs("usage: tzm_window_probe --program <path> [--shots <dir>] [--close] [-- args]\n", stderr);
    return 2;
  }
  if (!shots.isEmpty()) QDir().mkpath(shots);

  auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) {
    std::fputs("tzm_window_probe: needs an X display\n", stderr);
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  QScreen* screen = QGuiApplication::primaryScreen();

  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  QElapsedTimer clock;
  clock.start();
  child.start(program, parser.positionalArguments());

  QString result;
  bool ok = true;
  const auto fail = [&](const QString& why) {
    result += QStringLiteral(" failed=") + why;
    ok = false;
  };

  std::optional<Window> window;
  while (!window && clock.elapsed() < limit && child.state() != QProcess::NotRunning) {
    window = viewableWindowNamed(c, root, QByteArrayLiteral("Tessamir"));
    if (!window) QThread::msleep(2);
  }
  if (!window) {
    fail(QStringLiteral("no-window"));
  } else {
    const qint64 mappedMs = clock.elapsed();
    const QRect g = window->geometry;
    // Until the first drawing reaches the screen, the window shows what was under it (black).
    Look look = Look::black;
    while (clock.elapsed() - mappedMs < limit) {
      look = lookOnScreen(c, root, g);
      if (look != Look::black) break;
      QThread::msleep(2);
    }
    const qint64 drawnMs = clock.elapsed();
    if (!shots.isEmpty()) screen->grabWindow(0).save(shots + QStringLiteral("/first_shown.png"));
    result += QStringLiteral("mapped_ms=%1 drawn_ms=%2 first_shown=%3 geometry=%4x%5+%6+%7")
                  .arg(mappedMs)
                  .arg(drawnMs)
                  .arg(QString::fromLatin1(toString(look)))
                  .arg(g.width())
                  .arg(g.height())
                  .arg(g.x())
                  .arg(g.y());
    if (look != Look::clip && parser.isSet(QStringLiteral("expect-clip"))) {
      fail(QStringLiteral("not-the-clip-first"));
    }

    // The splash gives way to the first page.
    const bool firstFrameOnly = parser.isSet(QStringLiteral("first-frame"));
    bool paged = false;
    while (!firstFrameOnly && !paged && clock.elapsed() - drawnMs < limit) {
      QThread::msleep(20);
      paged = lookOf(screen->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage()) ==
              Look::other;
    }
    if (paged) {
      QThread::msleep(300);  // let it settle
      if (!shots.isEmpty()) screen->grabWindow(0).save(shots + QStringLiteral("/first_page.png"));
      result += QStringLiteral(" page_ms=%1").arg(clock.elapsed());
    } else if (!firstFrameOnly) {
      fail(QStringLiteral("no-first-page"));
    }
    if (parser.isSet(QStringLiteral("close"))) sendDeleteWindow(c, window->id);
  }

  if (parser.isSet(QStringLiteral("close")) || !ok) {
    if (!child.waitForFinished(static_cast<int>(limit)) && ok) fail(QStringLiteral("still-running"));
  }
  if (child.state() != QProcess::NotRunning) {
    child.terminate();
    if (!child.waitForFinished(3000)) child.kill();
    child.waitForFinished(3000);
  } else {
    result += QStringLiteral(" exit=%1").arg(child.exitStatus() == QProcess::NormalExit
                                                 ? child.exitCode()
                                                 : -1);
  }
  std::printf("%s\n", qPrintable(result.trimmed()));
  return ok ? 0 : 1;
}
