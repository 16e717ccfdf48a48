#pragma once

#include <cstdint>
#include <string>

struct xcb_connection_t;

// A client of its own on the X server that acts as the user and the window manager do: it asks a
// window to close as a window manager does when its close box is clicked, and presses keys
// through the server's XTEST extension, as a keyboard would.
class WindowSystemUser {
public:
    explicit WindowSystemUser(const std::string& display);
    ~WindowSystemUser();
    WindowSystemUser(const WindowSystemUser&) = delete;
    WindowSystemUser& operator=(const WindowSystemUser&) = delete;

    bool connected() const { return connection_ != nullptr; }
    // Sends `window` the WM_DELETE_WINDOW message of the WM_PROTOCOLS protocol; true when the
    // server took it.
    bool RequestClose(uint32_t window);
    // Presses and releases the key that bears `keysym`, into the window that has the focus; true
    // when the server took both.
    bool PressKey(uint32_t keysym);
    // Moves the pointer to (`x`, `y`) of the screen and clicks the first button there; true when
    // the server took every step.
    bool Click(int x, int y);

private:
    uint32_t Atom(const char* name);
    uint8_t KeycodeOf(uint32_t keysym);
    bool FakeInput(uint8_t type, uint8_t detail, int x = 0, int y = 0);

    xcb_connection_t* connection_ = nullptr;
};
