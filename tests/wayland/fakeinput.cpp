// Presses and releases keys in KWin through its fake-input protocol, which
// KWin offers only to programs a desktop file allows it to (the Wayland test
// session writes one for this program). Usage:
//   wayland_fakeinput press:CODE | release:CODE | sleep:SECONDS | stamp:NAME ...
// with evdev key codes; inject.py turns key names into these. A stamp prints
// "stamp NAME MS", the wall clock in milliseconds, as the next step goes
// out, for timing what a key sets off.
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace {

struct KeyStep
{
    std::uint32_t code;
    bool pressed;
};
struct Stamp
{
    std::string name;
};

using Step = std::variant<KeyStep, std::chrono::milliseconds, Stamp>;

// Long enough for a client to see a press and its release as two events.
constexpr auto keyGap = std::chrono::milliseconds(20);

bool parse(std::string_view argument, std::vector<Step> &steps)
{
    const auto colon = argument.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string kind(argument.substr(0, colon));
    const std::string value(argument.substr(colon + 1));
    char *end = nullptr;
    if (kind == "stamp") {
        steps.emplace_back(Stamp { value });
        return true;
    }
    if (kind == "sleep") {
        const double seconds = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || seconds < 0) {
            return false;
        }
        steps.emplace_back(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
        return true;
    }
    const unsigned long code = std::strtoul(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || code == 0 || code > 767 || (kind != "press" && kind != "release")) {
        return false;
    }
    steps.emplace_back(KeyStep { static_cast<std::uint32_t>(code), kind == "press" });
    return true;
}

org_kde_kwin_fake_input *fakeInput = nullptr;
// keyboard_key came with version 4.
constexpr std::uint32_t keyboardVersion = 4;

void announce(void *, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        if (version >= keyboardVersion) {
            fakeInput = static_cast<org_kde_kwin_fake_input *>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, keyboardVersion));
        }
    }
}

void announceRemoval(void *, wl_registry *, std::uint32_t)
{
}

const wl_registry_listener registryListener = { announce, announceRemoval };

}

int main(int argc, char *argv[])
{
    std::vector<Step> steps;
    for (int i = 1; i < argc; ++i) {
        if (!parse(argv[i], steps)) {
            std::fprintf(stderr, "wayland_fakeinput: not a step: %s\n", argv[i]);
            return 2;
        }
    }

    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("wayland_fakeinput: no Wayland display\n", stderr);
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fputs("wayland_fakeinput: the compositor does not offer org_kde_kwin_fake_input version 4 to this program\n", stderr);
        wl_display_disconnect(display);
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Tralvento tests", "Keys for the test fields");

    int status = 0;
    for (const Step &step : steps) {
        if (const auto *key = std::get_if<KeyStep>(&step)) {
            org_kde_kwin_fake_input_keyboard_key(
                fakeInput, key->code, key->pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
            if (wl_display_roundtrip(display) < 0) {
                std::fputs("wayland_fakeinput: the compositor closed the connection\n", stderr);
                status = 1;
                break;
            }
            std::this_thread::sleep_for(keyGap);
        } else if (const auto *stamp = std::get_if<Stamp>(&step)) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("stamp %s %lld\n", stamp->name.c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
            std::fflush(stdout);
        } else {
            std::this_thread::sleep_for(std::get<std::chrono::milliseconds>(step));
        }
    }
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
