#include "x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace testing_x {

namespace {

// A window may go between the listing and the questions about it (the program closing
// it, or ending): Xlib's own handler would end the test's process at that BadWindow,
// leaving what the test started behind. Here such a window is passed over.
int PassOver(::Display*, XErrorEvent*) { return 0; }

}  // namespace

int CloseShownWindows(const std::string& display, const std::string& name) {
  ::Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return -1;
  const auto previous = XSetErrorHandler(PassOver);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  int closed = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      char* title = nullptr;
      XWindowAttributes attributes{};
      const bool named = XFetchName(x, children[i], &title) != 0 && title != nullptr && name == title;
      if (title != nullptr) XFree(title);
      if (!named || XGetWindowAttributes(x, children[i], &attributes) == 0 || attributes.map_state != IsViewable) {
        continue;
      }
      XEvent event;
      std::memset(&event, 0, sizeof event);
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(x, children[i], False, NoEventMask, &event);
      ++closed;
    }
    if (children != nullptr) XFree(children);
  }
  XSync(x, False);  // the errors of the requests sent, passed over here
  XSetErrorHandler(previous);
  XCloseDisplay(x);
  return closed;
}

}  // namespace testing_x
