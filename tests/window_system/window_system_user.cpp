/*
 * Connects a client of its own to the X server at the given display and drives it as the user and
 * the window manager would. RequestClose sends a window the close request; PressKey and Click
 * inject input through XTEST by way of FakeInput. Each request is checked at once with
 * xcb_request_check, so false means the server refused that step. With no connection, each public
 * call returns false.
 */
#include "window_system_user.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

WindowSystemUser::WindowSystemUser(const std::string& display)
{
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns a connection object even when it fails, so that object is freed here and
    // connection_ stays null, which connected() reports.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
}

WindowSystemUser::~WindowSystemUser()
{
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
}

uint32_t WindowSystemUser::Atom(const char* name)
{
    // With only_if_exists 0, the server creates the atom if it does not know it yet; a failed
    // reply yields XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const uint32_t atom = reply != nullptr ? reply->atom : uint32_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The message a window manager sends when the user clicks a window's close box (ICCCM 4.2.8.1).
bool WindowSystemUser::RequestClose(uint32_t window)
{
    if (connection_ == nullptr) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("WM_PROTOCOLS");
    message.data.data32[0] = Atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the window itself with an empty event mask, so the event goes to the client that
    // created the window.
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_send_event_checked(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                            reinterpret_cast<const char*>(&message)));
    const bool taken = error == nullptr;
    std::free(error);
    return taken;
}

// The first key of the keyboard's map that bears `keysym`; 0 when none does.
uint8_t WindowSystemUser::KeycodeOf(uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // Keycodes run inclusively from min to max; for example, 8 to 255 gives 248 keys.
    const uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
    if (reply == nullptr) {
        return 0;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perKey = reply->keysyms_per_keycode;
    uint8_t keycode = 0;
    // The reply holds perKey keysyms for each key, row after row, so key k, column c sits at k *
    // perKey + c; the search stops at the first matching key.
    for (int key = 0; key < count && keycode == 0 && perKey > 0; ++key) {
        for (int column = 0; column < perKey; ++column) {
            if (keysyms[key * perKey + column] == keysym) {
                keycode = static_cast<uint8_t>(setup->min_keycode + key);
                break;
            }
        }
    }
    std::free(reply);
    return keycode;
}

bool WindowSystemUser::FakeInput(uint8_t type, uint8_t detail, int x, int y)
{
    // Pointer coordinates are taken on the first screen's root window.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_test_fake_input_checked(connection_, type, detail, XCB_CURRENT_TIME, root,
                                                 static_cast<int16_t>(x), static_cast<int16_t>(y), 0));
    const bool taken = error == nullptr;
    std::free(error);
    return taken;
}

bool WindowSystemUser::PressKey(uint32_t keysym)
{
    if (connection_ == nullptr) {
        return false;
    }
    const uint8_t keycode = KeycodeOf(keysym);
    // The release is sent only after the server took the press.
    return keycode != 0 && FakeInput(XCB_KEY_PRESS, keycode) && FakeInput(XCB_KEY_RELEASE, keycode);
}

bool WindowSystemUser::Click(int x, int y)
{
    constexpr uint8_t kFirstButton = 1;
    // The pointer moves first, so the press lands at (x, y); detail 0 makes the motion absolute.
    return connection_ != nullptr && FakeInput(XCB_MOTION_NOTIFY, 0, x, y) &&
           FakeInput(XCB_BUTTON_PRESS, kFirstButton) && FakeInput(XCB_BUTTON_RELEASE, kFirstButton);
}
