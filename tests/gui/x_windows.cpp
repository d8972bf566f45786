// x_windows count PID: prints how many windows of process PID are on screen.
// x_windows close PID: asks each of them to close, as a window manager does when its close
// button is pressed (WM_DELETE_WINDOW), and prints how many it asked.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Waits for the server's reply. The 0 (only_if_exists) makes the server create a name it doesn't
// know yet, so XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  // xcb replies are malloc'ed and owned by the caller, hence std::free as the deleter here and
  // below.
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool owned_by(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pid_atom, unsigned pid) {
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1),
                             nullptr),
      &std::free);
  // At most one 32-bit unit is requested. A window without the property gives length 0, so the
  // length test must come before the value is read.
  return reply && xcb_get_property_value_length(reply.get()) == 4 &&
         *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) == pid;
}

// Viewable means the window and all its ancestors are mapped. A window destroyed since the tree
// was listed gives no reply and counts as not viewable.
bool viewable(xcb_connection_t* c, xcb_window_t w) {
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "count" && std::string(argv[1]) != "close")) {
    std::fprintf(stderr, "usage: %s count|close PID\n", argv[0]);
    return 2;
  }
  const bool close = std::string(argv[1]) == "close";
  const unsigned pid = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) return 3;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t pid_atom = atom(c, "_NET_WM_PID");
  const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
  const xcb_atom_t delete_window = atom(c, "WM_DELETE_WINDOW");
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr), &std::free);
  int count = 0;
  if (tree) {
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      const xcb_window_t w = children[i];
      if (!viewable(c, w) || !owned_by(c, w, pid_atom, pid)) continue;
      ++count;
      if (!close) continue;
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = w;
      event.type = protocols;
      event.data.data32[0] = delete_window;
      event.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    }
  }
  // A round trip before the end: a server may drop what is still unread from a client that has
  // gone, and a close asked for would be lost.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  std::printf("%d\n", count);
  return 0;
}
