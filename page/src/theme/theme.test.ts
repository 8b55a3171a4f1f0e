import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import bootSource from "../../public/theme-boot.js?raw";
import {
  FOLLOWS_GAME_KEY,
  THEME_CHOICES,
  THEME_KEY,
  followGame,
  initTheme,
  resetTheme,
  setThemeChoice,
  themeChoice,
  type Theme,
  type ThemeChoice,
} from "./theme";

// The desktop's colour scheme as the web view reports it through matchMedia.
class Desktop {
  light = false;
  private listeners = new Set<() => void>();
  install() {
    const desktop = this;
    vi.stubGlobal("matchMedia", (query: string) => ({
      media: query,
      get matches() {
        return query === "(prefers-color-scheme: light)" ? desktop.light : !desktop.light;
      },
      addEventListener: (_: string, f: () => void) => desktop.listeners.add(f),
      removeEventListener: (_: string, f: () => void) => desktop.listeners.delete(f),
    }));
    return this;
  }
  switchTo(scheme: "light" | "dark") {
    this.light = scheme === "light";
    for (const f of this.listeners) f();
  }
}

const applied = () => document.documentElement.getAttribute("data-theme");
const storage = () => [localStorage.getItem(THEME_KEY), localStorage.getItem(FOLLOWS_GAME_KEY)];

let desktop: Desktop;
beforeEach(() => {
  resetTheme();
  desktop = new Desktop().install();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

test("the picker offers the four choices in order", () => {
  expect(THEME_CHOICES).toEqual([
    { id: "game", label: "Follow game" },
    { id: "dark", label: "Nocthorn (night)" },
    { id: "light", label: "Solvane (day)" },
    { id: "system", label: "Follow system" },
  ]);
});

describe("start: what the stored keys apply and what the picker shows", () => {
  const cases: { stored: [string | null, string | null]; desktop: "light" | "dark"; theme: Theme; choice: ThemeChoice }[] =
    [
      { stored: [null, null], desktop: "dark", theme: "dark", choice: "game" },
      { stored: [null, null], desktop: "light", theme: "light", choice: "game" },
      { stored: ["dark", "1"], desktop: "light", theme: "dark", choice: "game" },
      { stored: ["light", null], desktop: "dark", theme: "light", choice: "game" },
      { stored: ["dark", "0"], desktop: "light", theme: "dark", choice: "dark" },
      { stored: ["light", "0"], desktop: "dark", theme: "light", choice: "light" },
      { stored: ["system", "0"], desktop: "light", theme: "light", choice: "system" },
      { stored: ["sepia", "0"], desktop: "dark", theme: "dark", choice: "system" },
      { stored: ["DARK", "0"], desktop: "light", theme: "light", choice: "system" },
      { stored: ["dark", "no"], desktop: "light", theme: "dark", choice: "game" },
    ];
  test.each(cases)("stored $stored on a $desktop desktop", ({ stored, desktop: scheme, theme, choice }) => {
    if (stored[0] !== null) localStorage.setItem(THEME_KEY, stored[0]);
    if (stored[1] !== null) localStorage.setItem(FOLLOWS_GAME_KEY, stored[1]);
    desktop.light = scheme === "light";
    initTheme();
    expect(applied()).toBe(theme);
    expect(themeChoice()).toBe(choice);
  });
});

describe("choosing stores both keys and applies the theme", () => {
  const cases: { choice: ThemeChoice; gameTheme: Theme | null; stored: [string, string]; theme: Theme }[] = [
    // The game theme is "light" until the frame reports the current profile's game.
    { choice: "game", gameTheme: null, stored: ["light", "1"], theme: "light" },
    { choice: "game", gameTheme: "dark", stored: ["dark", "1"], theme: "dark" },
    { choice: "dark", gameTheme: "light", stored: ["dark", "0"], theme: "dark" },
    { choice: "light", gameTheme: "dark", stored: ["light", "0"], theme: "light" },
    { choice: "system", gameTheme: "light", stored: ["system", "0"], theme: "dark" },
  ];
  test.each(cases)("$choice with game theme $gameTheme", ({ choice, gameTheme, stored, theme }) => {
    initTheme();
    // A fixed choice first, so following the game does not store anything yet.
    if (gameTheme !== null) {
      setThemeChoice("system");
      followGame(gameTheme);
    }
    setThemeChoice(choice);
    expect(storage()).toEqual(stored);
    expect(applied()).toBe(theme);
    expect(themeChoice()).toBe(choice);
  });
});

describe("following the game", () => {
  test("on by default: each current profile's game theme is applied and stored", () => {
    desktop.light = false;
    initTheme();
    expect(applied()).toBe("dark");
    followGame("light"); // the first overview: "Black" is selected
    expect([applied(), localStorage.getItem(THEME_KEY)]).toEqual(["light", "light"]);
    followGame("dark"); // a White profile
    expect([applied(), localStorage.getItem(THEME_KEY)]).toEqual(["dark", "dark"]);
    // While following the game the desktop has no say.
    desktop.switchTo("light");
    expect(applied()).toBe("dark");
  });

  test.each(["dark", "light", "system"] as const)("a fixed choice (%s) ignores the game", (choice) => {
    initTheme();
    setThemeChoice(choice);
    const before = [applied(), ...storage()];
    followGame(choice === "dark" ? "light" : "dark");
    expect([applied(), ...storage()]).toEqual(before);
  });

  test("the game theme seen while fixed is applied when the user goes back to following", () => {
    initTheme();
    setThemeChoice("light");
    followGame("dark");
    setThemeChoice("game");
    expect([applied(), ...storage()]).toEqual(["dark", "dark", "1"]);
  });
});

describe("a change of the desktop's scheme", () => {
  const cases: { choice: ThemeChoice; before: Theme; after: Theme }[] = [
    { choice: "system", before: "dark", after: "light" },
    { choice: "dark", before: "dark", after: "dark" },
    { choice: "light", before: "light", after: "light" },
    { choice: "game", before: "light", after: "light" },
  ];
  test.each(cases)("with $choice chosen", ({ choice, before, after }) => {
    initTheme();
    followGame("light");
    setThemeChoice(choice);
    expect(applied()).toBe(before);
    desktop.switchTo("light");
    expect(applied()).toBe(after);
  });

  test("a stored \"system\" at start follows the desktop back and forth without a reload", () => {
    localStorage.setItem(THEME_KEY, "system");
    localStorage.setItem(FOLLOWS_GAME_KEY, "0");
    initTheme();
    for (const scheme of ["light", "dark", "light"] as const) {
      desktop.switchTo(scheme);
      expect(applied()).toBe(scheme);
    }
  });

  test("initTheme run twice follows the desktop once", () => {
    const add = vi.fn();
    vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener: add, removeEventListener: vi.fn() }));
    initTheme();
    initTheme();
    expect(add).toHaveBeenCalledTimes(2);
    resetTheme(); // removes the second listener
  });

  test("without media queries \"system\" is dark", () => {
    vi.stubGlobal("matchMedia", undefined);
    localStorage.setItem(THEME_KEY, "system");
    initTheme();
    expect(applied()).toBe("dark");
  });
});

describe("storage that refuses", () => {
  test("writes: the choice holds for the page's life, the desktop and the game do not override it", () => {
    const kept = refusingStorage({ writes: true });
    initTheme();
    setThemeChoice("light");
    expect([applied(), themeChoice()]).toEqual(["light", "light"]);
    desktop.switchTo("dark");
    followGame("dark");
    expect(applied()).toBe("light");
    setThemeChoice("game");
    expect([applied(), themeChoice()]).toEqual(["dark", "game"]);
    expect(kept.size).toBe(0);
  });

  test("reads: the desktop's scheme and following the game, as on a first start", () => {
    refusingStorage({ reads: true });
    desktop.light = true;
    initTheme();
    expect([applied(), themeChoice()]).toEqual(["light", "game"]);
    followGame("dark");
    expect(applied()).toBe("dark");
  });
});

describe("the boot script", () => {
  const source = bootSource;
  const boot = () => new Function(source)();

  afterEach(() => {
    document.documentElement.removeAttribute("style");
  });

  const cases: { stored: string | null; desktop: "light" | "dark"; theme: Theme; background: string }[] = [
    { stored: "light", desktop: "dark", theme: "light", background: "#eeeef5" },
    { stored: "dark", desktop: "light", theme: "dark", background: "#121419" },
    { stored: "system", desktop: "light", theme: "light", background: "#eeeef5" },
    { stored: null, desktop: "dark", theme: "dark", background: "#121419" },
    { stored: "night", desktop: "light", theme: "light", background: "#eeeef5" },
  ];
  test.each(cases)("stored $stored on a $desktop desktop paints $theme", ({ stored, desktop: scheme, theme, background }) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    desktop.light = scheme === "light";
    boot();
    expect(applied()).toBe(theme);
    expect(rgbToHex(document.documentElement.style.background)).toBe(background);
  });

  test("blocked storage paints the desktop's scheme", () => {
    refusingStorage({ reads: true });
    desktop.light = true;
    expect(boot).not.toThrow();
    expect(applied()).toBe("light");
  });

  test("no media queries and nothing stored: dark", () => {
    vi.stubGlobal("matchMedia", undefined);
    boot();
    expect(applied()).toBe("dark");
  });

  test("is a plain script: no module syntax, nothing left in the global scope", () => {
    expect(source).not.toMatch(/^\s*(import|export)\s/m);
    const before = new Set(Object.keys(window));
    boot();
    expect(Object.keys(window).filter((k) => !before.has(k))).toEqual([]);
  });
});

// Local storage that throws on reads, writes or both, as a blocked one does.
function refusingStorage(refuse: { reads?: boolean; writes?: boolean }): Map<string, string> {
  const kept = new Map<string, string>();
  vi.stubGlobal("localStorage", {
    getItem(key: string) {
      if (refuse.reads) throw new DOMException("denied", "SecurityError");
      return kept.get(key) ?? null;
    },
    setItem(key: string, value: string) {
      if (refuse.writes) throw new DOMException("quota", "QuotaExceededError");
      kept.set(key, value);
    },
  });
  return kept;
}

function rgbToHex(css: string): string {
  const m = /rgb\((\d+),\s*(\d+),\s*(\d+)\)/.exec(css);
  if (!m) return css;
  return "#" + m.slice(1, 4).map((n) => Number(n).toString(16).padStart(2, "0")).join("");
}
