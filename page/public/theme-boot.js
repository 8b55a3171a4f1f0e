// Runs before the stylesheet and the module load (a classic script file: the
// page's security policy allows no inline script). Paints the saved theme's
// background, so the window never flashes white, and asks the launcher what the
// first view shows, so the answers are in when the module first draws it.
(function () {
  try {
    var root = document.documentElement;
    var theme = null;
    try {
      theme = localStorage.getItem("orvex-launcher.theme");
    } catch (e) {
      // Storage blocked: paint the desktop's scheme, as the module will.
    }
    if (theme !== "light" && theme !== "dark") {
      var light = window.matchMedia && window.matchMedia("(prefers-color-scheme: light)").matches;
      theme = light ? "light" : "dark";
    }
    root.setAttribute("data-theme", theme);
    root.style.background = theme === "light" ? "#eeeef5" : "#121419";
  } catch (e) {
    // Nothing to do: the stylesheet paints the background when it arrives.
  }
})();

// Each answer is kept under its message text; the module's first identical call
// takes it (lib/api.ts), and the frame drops the rest once the first view is up.
(function () {
  try {
    var ipc = window.webkit.messageHandlers.ipc;
    var ahead = {};
    var ask = function (cmd, args) {
      var text = JSON.stringify({ cmd: cmd, args: args });
      var answer = ipc.postMessage(text);
      // A failure belongs to the call that takes it, if any.
      answer.catch(function () {});
      ahead[text] = answer;
    };
    ask("overview", {});
    ask("rom_library", {});
    // Without a page in the address the first view is Play.
    if (!new URLSearchParams(location.search).has("page")) {
      var profile = null;
      try {
        profile = localStorage.getItem("orvex-launcher.profile");
      } catch (e) {
        // Storage blocked: the frame starts on Black.
      }
      ask("saves", { profile: profile || "Black" });
      ask("cover_art", { game: "white" });
      ask("cover_art", { game: "black" });
      ask("list_remote", {});
    }
    window.__orvexAhead = ahead;
  } catch (e) {
    // No command channel: the module asks for everything itself.
  }
})();
