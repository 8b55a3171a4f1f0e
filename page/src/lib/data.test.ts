import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeLauncher, Failure, settle } from "../../test/fake";
import {
  badgeArt,
  compareVersions,
  heldReleases,
  holdingSaves,
  isNewer,
  languageText,
  offersOneScreen,
  play,
  releaseList,
  speciesArt,
  tidySaves,
  usableGames,
  usableLanguages,
} from "./data";
import type { RomView } from "./types";

describe("page version order", () => {
  it.each([
    ["0.2.10", "0.2.9", 1],
    ["v0.2.10", "0.2.9", 1],
    ["0.2.10", "V0.2.9", 1],
    ["0.2", "0.2.0", 0],
    ["0.2.0-beta.1", "0.2.0", 1],
    ["0.2.0-beta", "0.2.0", 0],
    ["1.x", "1.0", 0],
    ["0.1.5", "0.1.6", -1],
  ])("%s against %s", (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want);
    expect(isNewer(a, b)).toBe(want > 0);
  });

  it.each([
    [null, false],
    ["", false],
    ["local", true],
    ["0.1.6", true],
    ["0.1.5", false],
    ["0.1.6.1", true],
    ["v0.2.0", true],
  ])("one-screen layout for %s: %s", (version, want) => {
    expect(offersOneScreen(version)).toBe(want);
  });
});

describe("languages and games from cartridge images", () => {
  const row = (game: "black" | "white", language: string, status: RomView["status"]): RomView => ({
    path: `/r/${game}-${language}-${status}.nds`,
    game,
    language,
    status,
    name: null,
    inUse: false,
  });

  it("counts only verified and modified images", () => {
    const rows = [
      row("white", "Japanese", "verified"),
      row("black", "French", "damaged"),
      row("black", "German", "unsupported"),
      row("black", "Italian", "missing"),
    ];
    expect(usableGames(rows)).toEqual(["white"]);
    expect(usableLanguages(rows).map((l) => l.code)).toEqual(["ja-kana", "ja-kanji"]);
  });

  it("lists games Black first and languages in table order", () => {
    const rows = [row("white", "Spanish", "modified"), row("black", "English", "verified")];
    expect(usableGames(rows)).toEqual(["black", "white"]);
    expect(usableLanguages(rows).map((l) => l.code)).toEqual(["en", "es"]);
  });

  it.each([
    ["ja-kana", "日本語 (ひらがな)"],
    ["ja-kanji", "日本語 (漢字)"],
    ["fr", "Français"],
    ["xx", "xx"],
  ])("language text of %s", (code, want) => {
    expect(languageText(code)).toBe(want);
  });
});

describe("release list cache", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["Date"] }));
  afterEach(() => vi.useRealTimers());

  it("answers from a list younger than ten minutes, even an empty one; force always asks", async () => {
    const fake = new FakeLauncher({ list_remote: [] });
    expect(heldReleases()).toBeNull();
    await releaseList();
    vi.advanceTimersByTime(9 * 60_000);
    expect(await releaseList()).toEqual([]);
    expect(fake.callsOf("list_remote")).toHaveLength(1);
    await releaseList(true);
    expect(fake.callsOf("list_remote")).toHaveLength(2);
    vi.advanceTimersByTime(10 * 60_000);
    await releaseList();
    expect(fake.callsOf("list_remote")).toHaveLength(3);
  });

  it("keeps the held list when a call fails", async () => {
    const fake = new FakeLauncher({ list_remote: [{ tag: "v1" }] });
    await releaseList();
    fake.answer("list_remote", new Failure("offline"));
    await expect(releaseList(true)).rejects.toThrow("offline");
    expect(heldReleases()).toEqual([{ tag: "v1" }]);
  });
});

describe("art caches", () => {
  it("shares one pending call per key and keys by game", async () => {
    const fake = new FakeLauncher({ species_art: [137, 80, 78, 71] });
    const [a, b] = await Promise.all([speciesArt(495, "black"), speciesArt(495, "black")]);
    await speciesArt(495, "white");
    expect(a).toBe(b);
    expect(a).toMatch(/^blob:/);
    expect(fake.callsOf("species_art")).toEqual([
      { species: 495, game: "black" },
      { species: 495, game: "white" },
    ]);
  });

  it("remembers a null answer and a failure for the page's life", async () => {
    const fake = new FakeLauncher({ badge_art: null, species_art: new Failure("broken image") });
    expect(await badgeArt("black")).toBeNull();
    expect(await badgeArt("black")).toBeNull();
    expect(await speciesArt(1, "black")).toBeNull();
    expect(await speciesArt(1, "black")).toBeNull();
    expect(fake.commands()).toEqual(["badge_art", "species_art"]);
  });

  it("turns each badge picture into its own address, in order", async () => {
    const png = [137, 80, 78, 71];
    new FakeLauncher({ badge_art: { badges: Array(8).fill(png), outlines: Array(8).fill(png) } });
    const art = await badgeArt("white");
    expect(art?.badges).toHaveLength(8);
    expect(new Set(art?.badges).size).toBe(8);
  });
});

it("play waits for the import and tidy of saves under way, however they end", async () => {
  const fake = new FakeLauncher({ play: { version: "1.0.0" } });
  const tidy = fake.hold("tidy_saves");
  const work = holdingSaves(() => tidySaves()).catch(() => "failed");
  const started = play("Black");
  await settle();
  expect(fake.commands()).toEqual(["tidy_saves"]);
  await tidy.release(new Failure("The game failed."));
  expect(await work).toBe("failed");
  expect(await started).toEqual({ version: "1.0.0" });
  expect(fake.commands()).toEqual(["tidy_saves", "play"]);
});

it("play sends null for no join and the classic layout by default", async () => {
  const fake = new FakeLauncher({ play: { version: "1.0.0" } });
  await play("Black");
  expect(fake.callsOf("play")).toEqual([{ name: "Black", join: null, layout: "classic" }]);
});
