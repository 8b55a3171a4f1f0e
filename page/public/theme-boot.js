// Paints the saved theme's background before the stylesheet and the module
// load, so the window never flashes white. A classic script file: the page's
// security policy allows no inline script.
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
