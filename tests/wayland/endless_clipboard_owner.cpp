// Owns the Wayland clipboard through the wlr data-control protocol and
// answers every request with bytes that never end, until the reader closes
// its end. Usage:
//   wayland_endless_clipboard_owner TYPE...
// Prints "owned" once the compositor has the selection, and runs until
// another program takes it or it is ended.
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <unistd.h>
#include <wayland-client.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Globals
{
    zwlr_data_control_manager_v1 *manager = nullptr;
    wl_seat *seat = nullptr;
    bool cancelled = false;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !globals->manager) {
        globals->manager
            = static_cast<zwlr_data_control_manager_v1 *>(wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
        globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
    (void)version;
}

void globalRemove(void *, wl_registry *, uint32_t)
{
}

// Writes on a thread of its own, so every reader is served at once.
void send(void *, zwlr_data_control_source_v1 *, const char *, int32_t fd)
{
    std::thread([fd] {
        const std::vector<char> bytes(64 * 1024, 'x');
        while (::write(fd, bytes.data(), bytes.size()) > 0) { }
        ::close(fd);
    }).detach();
}

void cancelled(void *data, zwlr_data_control_source_v1 *)
{
    static_cast<Globals *>(data)->cancelled = true;
}

}

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: wayland_endless_clipboard_owner TYPE...\n", stderr);
        return 2;
    }
    // A reader that gives up closes its end: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("wayland_endless_clipboard_owner: no Wayland display\n", stderr);
        return 1;
    }
    Globals globals;
    static const wl_registry_listener registryListener { &global, &globalRemove };
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager || !globals.seat) {
        std::fputs("wayland_endless_clipboard_owner: the compositor offers no data-control clipboard\n", stderr);
        return 1;
    }
    zwlr_data_control_device_v1 *device = zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat);
    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(globals.manager);
    static const zwlr_data_control_source_v1_listener sourceListener { &send, &cancelled };
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &globals);
    for (int i = 1; i < argc; ++i) {
        zwlr_data_control_source_v1_offer(source, argv[i]);
    }
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    std::puts("owned");
    std::fflush(stdout);
    while (!globals.cancelled && wl_display_dispatch(display) >= 0) { }
    wl_display_disconnect(display);
    return 0;
}
