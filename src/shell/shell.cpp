// The shell's start: one instance, the display, the window, set-up and the loop.
// Its rooms: events.cpp (events and the launcher's host), channel.cpp (the page's
// command channel), plugins.cpp (the "plugin:" messages by name), update.cpp (the
// updater's commands), scheme.cpp (the page's files), drop.cpp (dropped files),
// window.cpp (the window and its view).
#include "shell/shell.hpp"

#include <cstdio>

#include "orvex/process.hpp"
#include "portal.hpp"
#include "single_instance.hpp"
#include "state.hpp"
#include "ui.hpp"

namespace orvex::shell {

bool automation_allowed() {
#ifdef ORVEX_AUTOMATION
    return true;
#else
    return false;
#endif
}

int run(const config::Context& ctx, const Options& options, Hooks hooks) {
    mark_ui_thread();
    // The view never composites (build_window); saying so before WebKit starts
    // also spares the GL display set-up it would otherwise do before the page's
    // first load, 90 to 150 ms of every start. A value the user set is kept. It is
    // the launcher's alone: the programs it starts (the game, xdg-open and what it
    // opens, the restarted launcher) get the variable only as the user set it.
    // Set first, while no other thread (the session bus's among them) can read
    // the environment.
    process::set_for_launcher_only("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    // Lives until the process ends: worker threads may still post events.
    auto* s = new Shell;
    s->ctx = &ctx;
    s->opts = options;
    s->opts.automation = options.automation && automation_allowed();
    s->hooks = std::move(hooks);
    if (g_autofree char* exe = g_file_read_link("/proc/self/exe", nullptr)) s->program = exe;
    g_set_prgname(ctx.identity.package_name.c_str());
    g_set_application_name(ctx.identity.product_name.c_str());

    // Driven sessions claim the name too, so tests can check that a second launch
    // hands its invite link over; each test runs on a private session bus.
    {
        auto claimed = single_instance::claim(ctx.identity.identifier, options.argv,
                                              [s](const std::vector<std::string>& argv, const std::string& cwd) {
                                                  if (s->hooks.second_instance)
                                                      s->hooks.second_instance(s->host, argv, cwd);
                                              });
        if (!claimed) {
            std::fprintf(stderr, "the launcher could not start: %s\n", claimed.error().c_str());
            return 101;
        }
        if (*claimed == single_instance::Outcome::forwarded) return 0;
    }

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "the launcher could not start: cannot open the display\n");
        return 101;
    }
    if (ctx.windows.empty()) {
        std::fprintf(stderr, "the launcher could not start: no window is configured\n");
        return 101;
    }
    portal::follow_color_scheme();
    build_window(s);
    g_idle_add(run_setup, s);
    gtk_main();
    // The shell is never freed (workers may still post to it): a download that
    // was not installed goes now.
    if (s->updates) s->updates->discard();
    return s->status;
}

}  // namespace orvex::shell
