// The desktop's colour scheme from the settings portal. GTK 3 does not read it,
// so without this the page's prefers-color-scheme never sees the desktop's
// dark-style switch.
#pragma once

#include <functional>
#include <optional>

#include <glib.h>

namespace orvex::shell::portal {

// The portal's "color-scheme" value (a uint32, possibly wrapped in variants)
// as a dark preference: 1 -> true, 2 -> false; nullopt for "no preference" and
// anything unknown, where the user's own GTK setting applies.
std::optional<bool> prefer_dark(GVariant* value);

// Reads the colour scheme from the session bus's portal without waiting, then
// follows its changes; each value arrives on the main context as prefer_dark()
// gives it. No bus or no portal: nothing is called, nothing is reported.
void follow(std::function<void(std::optional<bool>)> on_scheme);

// follow() applied to GtkSettings' gtk-application-prefer-dark-theme; "no
// preference" hands the setting back to the user's GTK configuration.
void follow_color_scheme();

}  // namespace orvex::shell::portal
