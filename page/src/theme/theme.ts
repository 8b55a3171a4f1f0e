// The page's two themes: the stored choice, following the desktop and
// following the selected profile's game.
export type Theme = "dark" | "light";
export type ThemeChoice = "game" | "dark" | "light" | "system";

const THEME_KEY = "orvex-launcher.theme";
const FOLLOWS_KEY = "orvex-launcher.theme-follows-game";
const LIGHT_QUERY = "(prefers-color-scheme: light)";

let gameTheme: Theme = "light";

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Storage blocked: the choice lasts for this page's life only.
  }
}

function storedTheme(): "dark" | "light" | "system" {
  const t = read(THEME_KEY);
  return t === "dark" || t === "light" ? t : "system";
}

function followsGame(): boolean {
  return read(FOLLOWS_KEY) !== "0";
}

function resolve(theme: "dark" | "light" | "system"): Theme {
  if (theme !== "system") return theme;
  return typeof matchMedia === "function" && matchMedia(LIGHT_QUERY).matches ? "light" : "dark";
}

function apply(theme: "dark" | "light" | "system") {
  document.documentElement.setAttribute("data-theme", resolve(theme));
}

function save(theme: "dark" | "light" | "system") {
  write(THEME_KEY, theme);
  apply(theme);
}

export function initTheme() {
  apply(storedTheme());
  if (typeof matchMedia !== "function") return;
  matchMedia(LIGHT_QUERY).addEventListener?.("change", () => {
    if (storedTheme() === "system") apply("system");
  });
}

export function themeChoice(): ThemeChoice {
  return followsGame() ? "game" : storedTheme();
}

export function setThemeChoice(choice: ThemeChoice) {
  write(FOLLOWS_KEY, choice === "game" ? "1" : "0");
  save(choice === "game" ? gameTheme : choice);
}

export function followGame(theme: Theme) {
  gameTheme = theme;
  if (followsGame()) save(theme);
}
