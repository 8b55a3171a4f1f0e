// The views' one way to the launcher's data: command calls with the argument
// keys the launcher reads, the page-lifetime caches (release list, cartridge
// art), the page's version order and the language table.
import { invoke } from "./api";
import type { FolderWhat, Layout } from "./commands";
import type { BadgeArt, Game, PngBytes, Remote, RomView, SettingsInput } from "./types";

// ---------------------------------------------------------------- pictures

/** Turns PNG bytes into an object address for an image element; null stays null. */
export function pngUrl(bytes: PngBytes | null | undefined): string | null {
  if (!bytes || bytes.length === 0) return null;
  return URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: "image/png" }));
}

// ---------------------------------------------------------------- art caches

// Each entry is the pending answer of one call, so concurrent askers share it.
// A failure or a null answer is remembered as null for the page's life.
const speciesCache = new Map<string, Promise<string | null>>();
const itemCache = new Map<string, Promise<string | null>>();
const playerCache = new Map<string, Promise<string | null>>();
const badgeCache = new Map<string, Promise<BadgeArt | null>>();

function cached<T>(cache: Map<string, Promise<T | null>>, key: string, ask: () => Promise<T | null>): Promise<T | null> {
  let pending = cache.get(key);
  if (!pending) {
    pending = ask().catch(() => null);
    cache.set(key, pending);
  }
  return pending;
}

export function speciesArt(species: number, game: Game): Promise<string | null> {
  return cached(speciesCache, `${game}:${species}`, async () =>
    pngUrl(await invoke("species_art", { species, game })),
  );
}

export function itemArt(item: number): Promise<string | null> {
  return cached(itemCache, String(item), async () => pngUrl(await invoke("item_art", { item })));
}

export function playerArt(game: Game, female: boolean): Promise<string | null> {
  return cached(playerCache, `${game}:${female}`, async () =>
    pngUrl(await invoke("player_art", { game, female })),
  );
}

export function badgeArt(game: Game): Promise<BadgeArt | null> {
  return cached(badgeCache, game, async () => {
    const art = await invoke("badge_art", { game });
    if (!art) return null;
    return { badges: art.badges.map(pngUrl), outlines: art.outlines.map(pngUrl) };
  });
}

/** Asked afresh every time: the user may add or remove cartridge images. */
export async function coverArt(game: Game): Promise<string | null> {
  return pngUrl(await invoke("cover_art", { game }));
}

// ---------------------------------------------------------------- release list

export const RELEASES_FRESH_MS = 600_000;

let releases: { list: Remote[]; at: number } | null = null;

/** The release list held by the cache (possibly stale), or null. */
export function heldReleases(): Remote[] | null {
  return releases?.list ?? null;
}

/** The release list: from the cache when younger than ten minutes, unless forced. */
export async function releaseList(force = false): Promise<Remote[]> {
  if (!force && releases && Date.now() - releases.at < RELEASES_FRESH_MS) return releases.list;
  const list = await invoke("list_remote");
  releases = { list, at: Date.now() };
  return list;
}

// ---------------------------------------------------------------- commands

export const overview = () => invoke("overview");
export const oldSavesPending = () => invoke("old_saves_pending");
export const importOldSaves = () => invoke("import_old_saves");
export const tidySaves = () => invoke("tidy_saves");

// The launcher refuses a game on saves that the import or a tidy is writing, so
// a start waits for the page's own housekeeping rather than meet that refusal.
let savesWork: Promise<unknown> = Promise.resolve();
/** Runs `work` (the import and tidy of saves); `play` waits until it has ended. */
export function holdingSaves<T>(work: () => Promise<T>): Promise<T> {
  const running = work();
  savesWork = Promise.allSettled([savesWork, running]);
  return running;
}
export const takePendingJoin = () => invoke("take_pending_join");

export const saves = (profile: string) => invoke("saves", { profile });
export const setCurrentSave = (profile: string, slot: number) => invoke("set_current_save", { profile, slot });

export const createProfile = (name: string, version: string) => invoke("create_profile", { name, version });
export const renameProfile = (from: string, to: string) => invoke("rename_profile", { from, to });
export const duplicateProfile = (name: string) => invoke("duplicate_profile", { name });
export const deleteProfile = (name: string) => invoke("delete_profile", { name });
export const setProfileVersion = (name: string, version: string) => invoke("set_profile_version", { name, version });
export const moveProfileData = (name: string, to: string) => invoke("move_profile_data", { name, to });
export const setProfileDataRoot = (name: string, path: string) => invoke("set_profile_data_root", { name, path });
export const setProfileLanguage = (name: string, language: string) =>
  invoke("set_profile_language", { name, language });
export const setProfileGame = (name: string, game: Game) => invoke("set_profile_game", { name, game });

export const installVersion = (tag: string) => invoke("install_version", { tag });
export const removeVersion = (id: string) => invoke("remove_version", { id });

export type { FolderWhat, Layout } from "./commands";
export const play = async (name: string, join: string | null = null, layout: Layout = "classic") => {
  await savesWork;
  return invoke("play", { name, join, layout });
};

export const modsList = (profile: string) => invoke("mods_list", { profile });
export const modsSetEnabled = (profile: string, folder: string, enabled: boolean) =>
  invoke("mods_set_enabled", { profile, folder, enabled });
export const modsRemove = (profile: string, folder: string) => invoke("mods_remove", { profile, folder });
export const modsInspect = (path: string) => invoke("mods_inspect", { path });
export const modsAdd = (profile: string, path: string) => invoke("mods_add", { profile, path });
export const catalogList = () => invoke("catalog_list");
/** `id` lets the launcher refuse when the row at `index` is no longer that mod. */
export const catalogInstall = (profile: string, index: number, id: string) =>
  invoke("catalog_install", { profile, index, id });

export const openFolder = (what: FolderWhat, profile: string | null = null) => invoke("open_folder", { what, profile });

export const getSettings = () => invoke("get_settings");
export const saveSettings = (settings: SettingsInput) => invoke("save_settings", settings);
export const romLibrary = () => invoke("rom_library");
export const addRoms = (paths: string[]) => invoke("add_roms", { paths });
export const removeRom = (path: string) => invoke("remove_rom", { path });
export const locateRom = (path: string, to: string) => invoke("locate_rom", { path, to });

// ---------------------------------------------------------------- versions

function pieces(version: string): number[] {
  return version
    .replace(/^[vV]/, "")
    .split(/[.-]/)
    .map((piece) => {
      const digits = /^\d+/.exec(piece);
      return digits ? Number(digits[0]) : 0;
    });
}

/** -1, 0 or 1: the page's own order of version texts (not the launcher's). */
export function compareVersions(a: string, b: string): number {
  const pa = pieces(a);
  const pb = pieces(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}

export const isNewer = (a: string, b: string) => compareVersions(a, b) > 0;

/** Whether a resolved version can start in the one-screen layout. */
export function offersOneScreen(version: string | null | undefined): boolean {
  if (!version) return false;
  if (version === "local") return true;
  return compareVersions(version, "0.1.6") >= 0;
}

// ---------------------------------------------------------------- languages

export type Language = { rom: string; code: string; label: string; note?: string };

export const LANGUAGES: readonly Language[] = [
  { rom: "English", code: "en", label: "English" },
  { rom: "French", code: "fr", label: "Français" },
  { rom: "German", code: "de", label: "Deutsch" },
  { rom: "Italian", code: "it", label: "Italiano" },
  { rom: "Spanish", code: "es", label: "Español" },
  { rom: "Japanese", code: "ja-kana", label: "日本語", note: "ひらがな" },
  { rom: "Japanese", code: "ja-kanji", label: "日本語", note: "漢字" },
];

const display = (l: Language) => (l.note ? `${l.label} (${l.note})` : l.label);

/** The display text of a language code; an unknown code is shown as itself. */
export function languageText(code: string): string {
  const entry = LANGUAGES.find((l) => l.code === code);
  return entry ? display(entry) : code;
}

const usable = (rows: RomView[]) => rows.filter((r) => r.status === "verified" || r.status === "modified");

/** The games the user's usable cartridge images allow, Black first. */
export function usableGames(rows: RomView[]): Game[] {
  const games = new Set(usable(rows).map((r) => r.game));
  return (["black", "white"] as const).filter((g) => games.has(g));
}

/** The language entries the user's usable cartridge images allow, in table order. */
export function usableLanguages(rows: RomView[]): Language[] {
  const names = new Set(usable(rows).map((r) => r.language));
  return LANGUAGES.filter((l) => names.has(l.rom));
}

/** Forgets every cache; for tests only, where one page life is one test. */
export function resetDataCaches() {
  speciesCache.clear();
  itemCache.clear();
  playerCache.clear();
  badgeCache.clear();
  releases = null;
  savesWork = Promise.resolve();
}
