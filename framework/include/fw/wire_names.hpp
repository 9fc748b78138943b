// The names by which a page's scripts and the native bridge find each other.
// Any thread: plain data, fixed by the application before it runs.
#pragma once

#include <string>

namespace fw {

// Pages can see these names, so the application chooses them; the page scripts and the bridge use
// nothing else. The defaults name only the framework.
struct wire_names {
    std::string global_object = "__FW__";          // the page API object on `window`
    std::string bridge_world = "fw-ipc";           // the script world of the bridge
    std::string message_handler = "fwIpc";         // the bridge world's message handler
    std::string request_event = "__fw_request";    // page world -> bridge world
    std::string response_event = "__fw_response";  // bridge world -> page world
};

}  // namespace fw
