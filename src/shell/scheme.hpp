// The "app" scheme: the embedded page's files, with their content type and
// security policy.
#pragma once

#include <webkit2/webkit2.h>

#include "config/config.hpp"

namespace orvex::shell::scheme {

// Serves app://localhost/... from the packed page of `ctx`, which outlives the context.
void register_app(WebKitWebContext* wc, const config::Context& ctx);

}  // namespace orvex::shell::scheme
