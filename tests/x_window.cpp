#include "x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <vector>

namespace testing_x {

namespace {

// A window may go between the listing and the questions about it (the program closing
// it, or ending): Xlib's own handler would end the test's process at that BadWindow,
// leaving what the test started behind. While a connection of ours is open, such a
// window is passed over.
int PassOver(::Display*, XErrorEvent*) { return 0; }

class Connection {
 public:
  explicit Connection(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
    if (x_ != nullptr) previous_ = XSetErrorHandler(PassOver);
  }
  ~Connection() {
    if (x_ == nullptr) return;
    XSync(x_, False);  // the errors of what was sent, passed over too
    XSetErrorHandler(previous_);
    XCloseDisplay(x_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ::Display* get() const { return x_; }

 private:
  ::Display* x_;
  XErrorHandler previous_ = nullptr;
};

// The top-level windows named `name` that are shown on `x`.
std::vector<Window> ShownWindows(::Display* x, const std::string& name) {
  std::vector<Window> shown;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return shown;
  for (unsigned i = 0; i < count; ++i) {
    char* title = nullptr;
    XWindowAttributes attributes{};
    const bool named = XFetchName(x, children[i], &title) != 0 && title != nullptr && name == title;
    if (title != nullptr) XFree(title);
    if (named && XGetWindowAttributes(x, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
      shown.push_back(children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return shown;
}

}  // namespace

bool LooksOfShownWindow(const std::string& display, const std::string& name, WindowLooks& looks) {
  const Connection connection(display);
  ::Display* x = connection.get();
  if (x == nullptr) return false;
  const std::vector<Window> shown = ShownWindows(x, name);
  if (!shown.empty()) {
    XClassHint hint{};
    if (XGetClassHint(x, shown[0], &hint) != 0) {
      looks.res_name = hint.res_name != nullptr ? hint.res_name : "";
      looks.res_class = hint.res_class != nullptr ? hint.res_class : "";
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, shown[0], XInternAtom(x, "_NET_WM_ICON", False), 0, 1 << 20, False, AnyPropertyType,
                           &type, &format, &items, &left, &data) == Success &&
        data != nullptr && format == 32 && items >= 2) {
      // Format 32 comes as longs: the width, the height, then the pixels, each ARGB.
      const auto* words = reinterpret_cast<const unsigned long*>(data);
      looks.icon_width = static_cast<int>(words[0]);
      looks.icon_height = static_cast<int>(words[1]);
      for (unsigned long i = 2; i < items; ++i) looks.icon.push_back(static_cast<uint32_t>(words[i]));
    }
    if (data != nullptr) XFree(data);
  }
  return !shown.empty();
}

int CloseShownWindows(const std::string& display, const std::string& name) {
  const Connection connection(display);
  ::Display* x = connection.get();
  if (x == nullptr) return -1;
  int closed = 0;
  for (const Window window : ShownWindows(x, name)) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    ++closed;
  }
  return closed;
}

}  // namespace testing_x
