#include <chrono>
#include <thread>

#include "src/sidecar/backend_connection.hpp"
#include "src/sidecar/backend_http.hpp"

namespace tornavel {
namespace {

using namespace std::chrono_literals;

constexpr auto PROBE_CONNECT_TIMEOUT = 300ms;
constexpr auto PROBE_PAUSE = 200ms;
constexpr int DOWN_PROBES = 25;
constexpr int UP_PROBES = 50;

// Probes until the port is in the wanted state; every probe that finds it otherwise is followed
// by a pause, the last one too.
void until_backend(bool wanted_up, int probes) {
    for (int probe = 0; probe < probes; ++probe) {
        if (backend_up() == wanted_up) return;
        std::this_thread::sleep_for(PROBE_PAUSE);
    }
}

}  // namespace

bool backend_up() {
    // The connection closes as the socket goes out of scope; nothing is sent or read.
    return connect_to_backend(backend_port(), PROBE_CONNECT_TIMEOUT).has_value();
}

void until_backend_down() { until_backend(false, DOWN_PROBES); }

void until_backend_up() { until_backend(true, UP_PROBES); }

}  // namespace tornavel
