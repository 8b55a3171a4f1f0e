// The page's two themes: night ("dark") and day ("light"), chosen by the user
// as one of four choices and applied as the root element's data-theme.
//
// Two storage keys carry the choice across starts. "orvex-launcher.theme" holds
// what to apply ("dark", "light" or "system"); while the theme follows the
// game it holds the last game theme, so the boot script of the next start
// paints the right background before anything else loads.
// "orvex-launcher.theme-follows-game" is "0" only when the user chose a fixed
// theme or the desktop's scheme.
//
// Storage may refuse reads or writes. The page then keeps the choice in memory
// for its own life, so a refused write never lets the desktop's scheme or the
// game override what the user just chose.

export type Theme = "dark" | "light";
export type StoredTheme = Theme | "system";
export type ThemeChoice = "game" | StoredTheme;

export const THEME_KEY = "orvex-launcher.theme";
export const FOLLOWS_GAME_KEY = "orvex-launcher.theme-follows-game";

/** The picker's choices, in the order the Settings view shows them. */
export const THEME_CHOICES: readonly { id: ThemeChoice; label: string }[] = [
  { id: "game", label: "Follow game" },
  { id: "dark", label: "Nocthorn (night)" },
  { id: "light", label: "Solvane (day)" },
  { id: "system", label: "Follow system" },
];

const LIGHT_QUERY = "(prefers-color-scheme: light)";

function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeKey(key: string, value: string) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Refused: the in-memory value below still holds for this page's life.
  }
}

const asStored = (value: string | null): StoredTheme => (value === "dark" || value === "light" ? value : "system");

// In memory; null until first read from storage.
let stored: StoredTheme | null = null;
let follows: boolean | null = null;
let gameTheme: Theme = "light";
let stopFollowingDesktop: (() => void) | null = null;

function storedTheme(): StoredTheme {
  if (stored === null) stored = asStored(readKey(THEME_KEY));
  return stored;
}

function followsGame(): boolean {
  if (follows === null) follows = readKey(FOLLOWS_GAME_KEY) !== "0";
  return follows;
}

function desktopQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === "function" ? window.matchMedia(LIGHT_QUERY) : null;
  } catch {
    return null;
  }
}

/** The theme a stored value stands for: "system" asks the desktop (dark when it cannot say). */
export function resolveTheme(theme: StoredTheme): Theme {
  if (theme !== "system") return theme;
  return desktopQuery()?.matches ? "light" : "dark";
}

function apply(theme: StoredTheme) {
  document.documentElement.setAttribute("data-theme", resolveTheme(theme));
}

function saveTheme(theme: StoredTheme) {
  stored = theme;
  writeKey(THEME_KEY, theme);
  apply(theme);
}

/** Applies the stored theme and follows the desktop's colour scheme from now on. */
export function initTheme() {
  stored = asStored(readKey(THEME_KEY));
  follows = readKey(FOLLOWS_GAME_KEY) !== "0";
  apply(stored);

  stopFollowingDesktop?.();
  stopFollowingDesktop = null;
  const query = desktopQuery();
  if (!query) return;
  // Only a stored "system" follows the desktop; a fixed theme, or the game
  // theme kept while following the game, stays as it is.
  const onChange = () => {
    if (storedTheme() === "system") apply("system");
  };
  if (typeof query.addEventListener === "function") {
    query.addEventListener("change", onChange);
    stopFollowingDesktop = () => query.removeEventListener("change", onChange);
  } else if (typeof query.addListener === "function") {
    query.addListener(onChange);
    stopFollowingDesktop = () => query.removeListener(onChange);
  }
}

/** The picker's current value. */
export function themeChoice(): ThemeChoice {
  return followsGame() ? "game" : storedTheme();
}

/** The picker changed. */
export function setThemeChoice(choice: ThemeChoice) {
  follows = choice === "game";
  writeKey(FOLLOWS_GAME_KEY, follows ? "1" : "0");
  saveTheme(choice === "game" ? gameTheme : choice);
}

/** The current profile's game theme ("black" plays in day, "white" in night). */
export function followGame(theme: Theme) {
  gameTheme = theme;
  if (followsGame()) saveTheme(theme);
}

/** Forgets everything held in memory; for tests, where one page life is one test. */
export function resetTheme() {
  stopFollowingDesktop?.();
  stopFollowingDesktop = null;
  stored = null;
  follows = null;
  gameTheme = "light";
  document.documentElement.removeAttribute("data-theme");
}
