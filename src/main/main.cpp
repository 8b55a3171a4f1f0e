// The launcher program: builds the built-in context on its own thread, then runs
// the shell with the core's set-up and command dispatcher.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/invite.hpp"
#include "core/setup.hpp"
#include "main/commands_table.hpp"
#include "main/features.hpp"
#include "orvex/expected.hpp"
#include "shell/shell.hpp"

namespace orvex::main {

// The generated context: the whole built-in configuration and the page assets.
std::optional<config::Context> inner(std::string* error) { return config::build_context(error); }

namespace {

struct ContextJob {
    std::optional<config::Context> ctx;
    std::string error;
};

// The context is built on a thread with a large stack, as the shell's generated
// context needs; start-up waits for it.
std::optional<config::Context> build_context_on_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, 8388608);
    ContextJob job;
    pthread_t thread;
    if (rc == 0)
        rc = pthread_create(
            &thread, &attr,
            [](void* p) -> void* {
                auto* j = static_cast<ContextJob*>(p);
                pthread_setname_np(pthread_self(), "create-context");
                j->ctx = main::inner(&j->error);
                return nullptr;
            },
            &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (!job.ctx) {
        std::fprintf(stderr, "the generated context failed during creation: %s\n", job.error.c_str());
        std::exit(101);
    }
    return std::move(job.ctx);
}

struct Launcher {
    std::vector<std::string> argv;
    // The hosting-service overrides are read once, here, at start-up.
    const releases::http::Client http;
    // One starter and one reader for the App's work and the shell's own.
    const std::shared_ptr<process::Starter> processes = std::make_shared<process::SystemStarter>();
    const files::Reader files;
    std::unique_ptr<core::App> app;
    std::optional<core::commands::Table> table;
    std::unique_ptr<core::commands::Executor> executor;
    std::unique_ptr<core::commands::Dispatcher> dispatcher;
    core::Host* host = nullptr;
};

}  // namespace

// Start-up: the context thread, then the shell's event loop; returns the exit status.
int run(int argc, char** argv) {
    // Lives as long as the process: the shell and worker threads refer to it.
    auto* l = new Launcher;
    l->argv.assign(argv, argv + argc);
    shell::Options options;
    options.argv = l->argv;
    options.web_host = l->http.hosts().web;
    options.processes = l->processes;
    options.files = l->files;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;

    shell::Hooks hooks;
    hooks.second_instance = [l](core::Host& host, const std::vector<std::string>& args, const std::string&) {
        // Before set-up there is no App: the invite is still announced and the
        // window raised, but no code is kept.
        core::handle_urls(l->app.get(), host, args);
    };
    hooks.setup = [l](core::Host& host) -> std::expected<void, std::string> {
        l->host = &host;
        ORVEX_TRY(table, main::make_table());
        l->table = std::move(*table);
        auto wired = main::wire(host, l->http);
        wired.processes = l->processes;
        wired.files = l->files;
        ORVEX_TRY(app, core::setup(l->argv, host, wired));
        l->app = std::move(*app);
        l->executor = core::commands::make_thread_pools();
        l->dispatcher = std::make_unique<core::commands::Dispatcher>(*l->app, host, *l->executor, *l->table);
        return {};
    };
    hooks.update_blocked = [l]() -> std::optional<std::string> {
        // Only games this launcher started count; set-up may not have run yet.
        if (!l->app) return std::nullopt;
        auto games = l->app->running->snapshot();
        if (games.empty()) return std::nullopt;
        return core::running_text(games.begin()->first);
    };
    hooks.command = [l](std::string_view name, nlohmann::json args, core::commands::Reply reply) {
        return l->dispatcher && l->dispatcher->dispatch(name, std::move(args), std::move(reply));
    };

    static const config::Context ctx = *build_context_on_thread();
    return shell::run(ctx, options, std::move(hooks));
}

}  // namespace orvex::main

using namespace orvex::main;

int main(int argc, char** argv) { return orvex::main::run(argc, argv); }
