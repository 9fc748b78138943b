// The JSON value type used across the framework: objects keep their members ordered by key.
// Any thread.
#pragma once

#include <nlohmann/json.hpp>

namespace fw {
using json = nlohmann::json;
}
